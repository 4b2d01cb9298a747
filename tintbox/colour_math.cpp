/*
 * Holds the arithmetic behind the colour dialog: conversion between RGB and HSV, between a colour
 * and its marker positions, and the pixels of the two gradients. A ColourState carries both forms
 * and the packed value. Whichever form is written, rgbToHsv or hsvToRgb must follow to bring the
 * rest into line, as setRgb, setComponent and colourFromMarkers do. Apart from the StepRun given
 * to stepValue, the functions keep no state between calls.
 */
#include "tintbox/colour_math.h"

namespace tintbox {

namespace {

int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

uint32_t pack(int r, int g, int b) {
    return (static_cast<uint32_t>(clampInt(r, 0, 255)) << 16) |
           (static_cast<uint32_t>(clampInt(g, 0, 255)) << 8) |
           static_cast<uint32_t>(clampInt(b, 0, 255));
}

uint32_t hsvPixel(int h, int s, int v) {
    ColourState c{0, 0, 0, 0, h, s, v};
    hsvToRgb(c);
    return c.rgb;
}

} // namespace

// Only the packed value uses the clamped components; r, g and b stay as entered. For 255, 128, 0
// the spread d is 255, so S and V are 100 and H is (60 * 255 + 60 * (128 - 255)) / 255 = 30.
void rgbToHsv(ColourState &c) {
    int r = clampInt(c.r, 0, 255), g = clampInt(c.g, 0, 255), b = clampInt(c.b, 0, 255);
    c.rgb = pack(r, g, b);
    int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    // Exact rational arithmetic, truncated: every numerator below is non-negative.
    c.v = mx * 100 / 255;
    // A grey has no hue, so h keeps its earlier value and is there again when saturation returns.
    // Black also leaves here, which keeps mx from being 0 in the division below.
    if (mx == mn) {
        c.s = 0;
        return;
    }
    int d = mx - mn;
    c.s = d * 100 / mx;
    // The smallest component picks the branch: green here, then red, then blue.
    if (g < r && g < b)
        c.h = (300 * d + 60 * (r - b)) / d;
    else if (b > r)
        c.h = (180 * d + 60 * (b - g)) / d;
    else
        c.h = (60 * d + 60 * (g - r)) / d;
}

// Leaves h, s and v as entered and works on wrapped and clamped copies, so H 360 gives the same
// colour as 0.
void hsvToRgb(ColourState &c) {
    int h = c.h % 360;
    if (h < 0) h += 360;
    int s = clampInt(c.s, 0, 100);
    // Single precision, as the dialog has always computed it (V 50 gives 127, from 127.5).
    volatile float mx = c.v < 0 ? 0.0f : c.v > 100 ? 255.0f : static_cast<float>(c.v) * 2.55f;
    volatile float mn = mx * static_cast<float>(100 - s) * 0.01f;
    double span = static_cast<double>(mx) - static_cast<double>(mn);
    double hh = h / 60.0, lo = mn, hi = mx;
    double r, g, b;
    // Each 60 degrees has one component at the top, one at the bottom and one moving between them.
    // H 90 with full S and V gives hh 1.5: green is 255, red is 0.5 * 255 = 127.5, cut to 127, and
    // blue is 0.
    switch (static_cast<int>(hh)) {
    case 0: r = hi, g = lo + hh * span, b = lo; break;
    case 1: g = hi, r = lo + (2 - hh) * span, b = lo; break;
    case 2: g = hi, r = lo, b = lo + (hh - 2) * span; break;
    case 3: b = hi, r = lo, g = lo + (4 - hh) * span; break;
    case 4: b = hi, g = lo, r = lo + (hh - 4) * span; break;
    default: r = hi, g = lo, b = lo + (6 - hh) * span; break;
    }
    c.r = static_cast<int>(r);
    c.g = static_cast<int>(g);
    c.b = static_cast<int>(b);
    c.rgb = pack(c.r, c.g, c.b);
}

void setColourValue(ColourState &c, uint32_t rgb) {
    setRgb(c, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void setRgb(ColourState &c, int r, int g, int b) {
    c.r = r, c.g = g, c.b = b;
    rgbToHsv(c);
}

// Mirrors each component within the colour's own range: 255, 128, 0 becomes 0, 127, 255. A grey
// comes back unchanged.
uint32_t complementOf(uint32_t rgb) {
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    return pack(mx + mn - r, mx + mn - g, mx + mn - b);
}

uint32_t inverseOf(uint32_t rgb) {
    return ~rgb & 0xFFFFFF;
}

int componentMax(int index) {
    return index < 3 ? 255 : index == 3 ? 360 : 100;
}

int component(const ColourState &c, int index) {
    switch (index) {
    case 0: return c.r;
    case 1: return c.g;
    case 2: return c.b;
    case 3: return c.h;
    case 4: return c.s;
    default: return c.v;
    }
}

// The value is stored unclamped, so a typed R of 300 is kept while the colour uses 255.
void setComponent(ColourState &c, int index, int value) {
    switch (index) {
    case 0: c.r = value; break;
    case 1: c.g = value; break;
    case 2: c.b = value; break;
    case 3: c.h = value; break;
    case 4: c.s = value; break;
    default: c.v = value; break;
    }
    if (index < 3)
        rgbToHsv(c);
    else
        hsvToRgb(c);
}

// Gives client coordinates in the dialog. The vertical part is subtracted because y grows
// downwards: with H on the strip, H 180, S 100 and V 100 give strip x 225 and square (325, 60).
Markers markersFor(const ColourState &c, int axis) {
    switch (axis) {
    case AxisR: return {125 + c.r * 200 / 255, 235 + c.b * 90 / 255, 150 - c.g * 90 / 255};
    case AxisG: return {125 + c.g * 200 / 255, 235 + c.r * 90 / 255, 150 - c.b * 90 / 255};
    case AxisB: return {125 + c.b * 200 / 255, 235 + c.g * 90 / 255, 150 - c.r * 90 / 255};
    case AxisH: return {125 + c.h * 200 / 360, 235 + c.s * 90 / 100, 150 - c.v * 90 / 100};
    case AxisS: return {125 + 2 * c.s, 235 + c.v * 90 / 100, 150 - c.h / 4};
    default: return {125 + 2 * c.v, 235 + c.s * 90 / 100, 150 - c.h / 4};
    }
}

void colourFromMarkers(ColourState &c, int axis, const Markers &m) {
    // A marker outside its area counts as being on the nearest edge.
    int sx = clampInt(m.stripX, kStripLeft, kStripRight);
    int qx = clampInt(m.squareX, kSquareLeft, kSquareRight);
    int qy = clampInt(m.squareY, kSquareTop, kSquareBottom);
    int strip = sx - 125, across = qx - 235, up = 150 - qy;
    switch (axis) {
    case AxisR: setRgb(c, strip * 255 / 200, up * 255 / 90, across * 255 / 90); return;
    case AxisG: setRgb(c, across * 255 / 90, strip * 255 / 200, up * 255 / 90); return;
    case AxisB: setRgb(c, up * 255 / 90, across * 255 / 90, strip * 255 / 200); return;
    // Multiplying before dividing keeps the precision: 45 across is 450 / 9 = 50, and the full 90
    // reaches 100.
    case AxisH: c.h = strip * 36 / 20, c.s = across * 10 / 9, c.v = up * 10 / 9; break;
    case AxisS: c.s = strip / 2, c.v = across * 10 / 9, c.h = up * 4; break;
    default: c.v = strip / 2, c.s = across * 10 / 9, c.h = up * 4; break;
    }
    hsvToRgb(c);
}

uint32_t stripPixel(int axis, int i) {
    int level = i * 255 / 199;
    switch (axis) {
    case AxisR: return pack(level, 0, 0);
    case AxisG: return pack(0, level, 0);
    case AxisB: return pack(0, 0, level);
    case AxisH: return hsvPixel(i * 360 / 199, 100, 100);
    default: return pack(level, level, level);
    }
}

uint32_t squarePixel(const ColourState &c, int axis, int n, int r) {
    // Position 0 is the full value and 89 is zero, so the top right corner is the maximum of both
    // components.
    auto part = [](int k, int full) { return (89 - k) * full / 89; };
    switch (axis) {
    case AxisR: return pack(c.r, part(r, 255), part(n, 255));
    case AxisG: return pack(part(n, 255), c.g, part(r, 255));
    case AxisB: return pack(part(r, 255), part(n, 255), c.b);
    case AxisH: return hsvPixel(c.h, part(n, 100), part(r, 100));
    case AxisS: return hsvPixel(part(r, 360), c.s, part(n, 100));
    default: return hsvPixel(part(r, 360), part(n, 100), c.v);
    }
}

// Steps no more than 99 ms apart form a run. From the 42nd step on it moves by 5, but only from a
// multiple of 5: a value of 7 first goes up to 10 by ones, then to 15. The result is held between
// 0 and max.
int stepValue(StepRun &run, uint32_t now, int value, bool up, int max) {
    if (!run.started || now - run.lastTick > 99)
        run.count = 1;
    else
        ++run.count;
    run.started = true;
    run.lastTick = now;
    int step = (run.count >= 42 && value % 5 == 0) ? 5 : 1;
    // Wide enough for any number an edit can hold.
    const long long next =
        up ? static_cast<long long>(value) + step : static_cast<long long>(value) - step;
    return next < 0 ? 0 : next > max ? max : static_cast<int>(next);
}

} // namespace tintbox
