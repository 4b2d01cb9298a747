// Scripts depend on the exact numbers, so the arithmetic must be plain double precision:
// x87 registers would keep extra bits and can move a ceil across an integer.
#pragma GCC target("sse2", "fpmath=sse")

#include "hubcore/colour.h"

#include <climits>
#include <cmath>

namespace colour {
namespace {

// The truncating conversion of the hardware (INT_MIN for NaN and out-of-range values),
// written out so it is defined behaviour in C++ as well.
int toInt(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT_MIN;
    return static_cast<int>(x);
}

int ceilInt(double x) {
    return toInt(std::ceil(x));
}

} // namespace

void hsvToRgb(double h, double s, double v, int *r, int *g, int *b) {
    if (h < 0 || h >= 360) h = h - 360 * std::floor(h / 360);
    double w;
    if (s < 0)
        w = 100;
    else if (s > 100)
        w = 0;
    else
        w = 100 - s;
    double max;
    int maxi;
    if (v < 0) {
        max = 0;
        maxi = 0;
    } else if (v > 100) {
        max = 100 * 2.55;
        maxi = 255;
    } else {
        max = v * 2.55;
        maxi = ceilInt(max);
    }
    double min = w * max * 0.01;
    int mini = ceilInt(min);
    int sector = toInt(h / 60);
    // A hue just below 0 wraps to exactly 360.0 after rounding, and NaN has no sector;
    // both are read as hue 0 rather than leaving the outputs unset.
    if (sector < 0 || sector > 5) {
        h = 0;
        sector = 0;
    }
    double f;
    switch (sector) {
    case 0: f = h / 60; break;
    case 1: f = (120 - h) / 60; break;
    case 2: f = (h - 120) / 60; break;
    case 3: f = (240 - h) / 60; break;
    case 4: f = (h - 240) / 60; break;
    default: f = (360 - h) / 60; break;
    }
    int mid = ceilInt(min + (max - min) * f);
    int rgb[6][3] = {
        {maxi, mid, mini}, {mid, maxi, mini}, {mini, maxi, mid},
        {mini, mid, maxi}, {mid, mini, maxi}, {maxi, mini, mid},
    };
    *r = rgb[sector][0];
    *g = rgb[sector][1];
    *b = rgb[sector][2];
}

Hsv rgbToHsv(int r, int g, int b) {
    Chroma c = chromaOf(r, g, b);
    if (c.max == c.min) return {0, 0, valueOf(c.max)};
    return {hueOf(r, g, b, c), saturationOf(c), valueOf(c.max)};
}

} // namespace colour

extern "C" void HSV2RGB(double h, double s, double v, int *r, int *g, int *b) {
    int rgb[3];
    colour::hsvToRgb(h, s, v, &rgb[0], &rgb[1], &rgb[2]);
    if (r) *r = rgb[0];
    if (g) *g = rgb[1];
    if (b) *b = rgb[2];
}

extern "C" void RGB2HSV(int r, int g, int b, double *h, double *s, double *v) {
    colour::Hsv hsv = colour::rgbToHsv(r, g, b);
    if (h) *h = hsv.h;
    if (s) *s = hsv.s;
    if (v) *v = hsv.v;
}
