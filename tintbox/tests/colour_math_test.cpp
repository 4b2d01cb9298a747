#include "tintbox/colour_math.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tintbox;

namespace {
ColourState fromRgb(uint32_t rgb, int h = 0) {
    ColourState c{0, 0, 0, 0, h, 0, 0};
    setColourValue(c, rgb);
    return c;
}
ColourState fromHsv(int h, int s, int v) {
    ColourState c{0, 0, 0, 0, h, s, v};
    hsvToRgb(c);
    return c;
}
} // namespace

TEST(ColourMath, RgbToHsvTable) {
    struct Case {
        uint32_t rgb;
        int h, s, v;
    } cases[] = {
        {0xFF0000, 0, 100, 100},   {0xFFFF00, 60, 100, 100},  {0x00FF00, 120, 100, 100},
        {0x00FFFF, 180, 100, 100}, {0x0000FF, 240, 100, 100}, {0xFF00FF, 300, 100, 100},
        {0x800000, 0, 100, 50},    {0xFF8040, 20, 74, 100},   {0x64475B, 318, 29, 39},
    };
    for (const Case &c : cases) {
        ColourState st = fromRgb(c.rgb);
        EXPECT_EQ(st.h, c.h) << std::hex << c.rgb;
        EXPECT_EQ(st.s, c.s) << std::hex << c.rgb;
        EXPECT_EQ(st.v, c.v) << std::hex << c.rgb;
    }
    // A grey keeps the hue it had.
    ColourState grey = fromRgb(0x808080, 77);
    EXPECT_EQ(grey.h, 77);
    EXPECT_EQ(grey.s, 0);
    EXPECT_EQ(grey.v, 50);
    // Components from the edits are clamped for the value only.
    ColourState typed{0, 300, -4, 10, 0, 0, 0};
    rgbToHsv(typed);
    EXPECT_EQ(typed.rgb, 0xFF000Au);
    EXPECT_EQ(typed.r, 300);
}

TEST(ColourMath, HsvToRgbTable) {
    struct Case {
        int h, s, v;
        uint32_t rgb;
    } cases[] = {
        {0, 100, 100, 0xFF0000},   {0, 0, 50, 0x7F7F7F},      {120, 100, 100, 0x00FF00},
        {240, 100, 100, 0x0000FF}, {360, 100, 100, 0xFF0000}, {-120, 100, 100, 0x0000FF},
        {60, 150, 100, 0xFFFF00},  {0, -5, 100, 0xFFFFFF},    {0, 100, 150, 0xFF0000},
        {0, 100, -1, 0x000000},    {30, 100, 100, 0xFF7F00},  {300, 50, 100, 0xFF7FFF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fromHsv(c.h, c.s, c.v).rgb, c.rgb) << c.h << "," << c.s << "," << c.v;
}

TEST(ColourMath, ComplementAndInverse) {
    EXPECT_EQ(complementOf(0xFF8040), 0x40BFFFu);
    EXPECT_EQ(inverseOf(0xFF8040), 0x007FBFu);
    EXPECT_EQ(complementOf(0x808080), 0x808080u);
}

TEST(ColourMath, MarkersRoundTripPerAxis) {
    ColourState c = fromRgb(0xFF0000);
    Markers m = markersFor(c, AxisH);
    EXPECT_EQ(m.stripX, 125);
    EXPECT_EQ(m.squareX, 325);
    EXPECT_EQ(m.squareY, 60);
    // 336699 is R 51, G 102, B 153, H 210, S 66, V 60: every component tells apart.
    struct Place {
        int axis;
        Markers m;
    } places[] = {
        {AxisR, {165, 289, 114}}, {AxisG, {205, 253, 96}}, {AxisB, {245, 271, 132}},
        {AxisH, {241, 294, 96}},  {AxisS, {257, 289, 98}}, {AxisV, {245, 294, 98}},
    };
    const ColourState blue = fromRgb(0x336699);
    ASSERT_EQ(blue.h, 210);
    for (const Place &p : places) {
        Markers got = markersFor(blue, p.axis);
        EXPECT_EQ(got.stripX, p.m.stripX) << p.axis;
        EXPECT_EQ(got.squareX, p.m.squareX) << p.axis;
        EXPECT_EQ(got.squareY, p.m.squareY) << p.axis;
    }
    struct Case {
        int axis;
        Markers m;
        uint32_t rgb;
    } cases[] = {
        {AxisR, {325, 235, 150}, 0xFF0000}, {AxisG, {325, 325, 150}, 0xFFFF00},
        {AxisB, {125, 325, 60}, 0xFFFF00},  {AxisH, {125, 325, 60}, 0xFF0000},
        {AxisS, {125, 325, 150}, 0xFFFFFF}, {AxisV, {125, 325, 150}, 0x000000},
        {AxisH, {325, 325, 60}, 0xFF0000},  {AxisS, {325, 325, 120}, 0x00FF00},
    };
    for (const Case &k : cases) {
        ColourState st = fromRgb(0x123456);
        colourFromMarkers(st, k.axis, k.m);
        EXPECT_EQ(st.rgb, k.rgb) << k.axis << " " << k.m.stripX;
    }
    // Outside the strip the mouse is clamped into it.
    ColourState st = fromRgb(0);
    colourFromMarkers(st, AxisR, {1000, -5, 999});
    EXPECT_EQ(st.rgb, 0xFF0000u);
}

TEST(ColourMath, GradientPixels) {
    EXPECT_EQ(stripPixel(AxisR, 199), 0xFF0000u);
    EXPECT_EQ(stripPixel(AxisG, 0), 0x000000u);
    EXPECT_EQ(stripPixel(AxisS, 199), 0xFFFFFFu);
    EXPECT_EQ(stripPixel(AxisH, 0), 0xFF0000u);
    ColourState c = fromRgb(0xFF0000);
    EXPECT_EQ(squarePixel(c, AxisR, 0, 0), 0xFFFFFFu);   // top right: B and G full
    EXPECT_EQ(squarePixel(c, AxisR, 89, 89), 0xFF0000u); // bottom left: only R
    EXPECT_EQ(squarePixel(c, AxisH, 0, 0), 0xFF0000u);
    EXPECT_EQ(squarePixel(c, AxisH, 89, 0), 0xFFFFFFu); // S 0, V 100
    EXPECT_EQ(stripPixel(AxisG, 199), 0x00FF00u);
    EXPECT_EQ(stripPixel(AxisB, 199), 0x0000FFu);
    EXPECT_EQ(stripPixel(AxisH, 100), 0x00FFFFu); // hue 180
    EXPECT_EQ(stripPixel(AxisV, 100), 0x808080u);
    // Which component runs across and which down: n = 0 is the right edge, r = 89 the bottom.
    const ColourState blue = fromRgb(0x336699);
    EXPECT_EQ(squarePixel(blue, AxisR, 0, 89), 0x3300FFu); // B across, G down
    EXPECT_EQ(squarePixel(blue, AxisG, 0, 89), 0xFF6600u); // R across, B down
    EXPECT_EQ(squarePixel(blue, AxisB, 0, 89), 0x00FF99u); // G across, R down
    for (int k = 0; k < 90; k += 11) {
        EXPECT_EQ(squarePixel(blue, AxisH, k, 89), 0x000000u) << k; // V 0 at the bottom
        EXPECT_EQ(squarePixel(blue, AxisS, 89, k), 0x000000u) << k; // V 0 at the left
        EXPECT_EQ(squarePixel(blue, AxisV, 89, k), 0x999999u) << k; // S 0 at the left
    }
}

TEST(ColourMath, HeldKeyStepping) {
    StepRun run;
    uint32_t t = 1000;
    int v = 0;
    // 41 quick steps of one, then steps of five once the number is a multiple of five.
    for (int i = 0; i < 41; ++i, t += 40)
        v = stepValue(run, t, v, true, 255);
    EXPECT_EQ(v, 41);
    v = stepValue(run, t, v, true, 255); // 42nd: 41 is no multiple of 5
    EXPECT_EQ(v, 42);
    for (int i = 0; i < 3; ++i, t += 40)
        v = stepValue(run, t += 40, v, true, 255);
    EXPECT_EQ(v, 45);
    v = stepValue(run, t += 40, v, true, 255);
    EXPECT_EQ(v, 50);
    // A pause of more than 99 ms restarts the run; 99 ms does not.
    v = stepValue(run, t += 99, v, true, 255);
    EXPECT_EQ(v, 55);
    v = stepValue(run, t += 100, v, true, 255);
    EXPECT_EQ(v, 56);
    // Bounds.
    StepRun r2;
    EXPECT_EQ(stepValue(r2, 0, 100, true, 100), 100);
    EXPECT_EQ(stepValue(r2, 500, 0, false, 100), 0);
    EXPECT_EQ(stepValue(r2, 1000, 300, true, 255), 255);
    // Whatever was typed: the longest numbers an edit can hold still stop at the bounds.
    EXPECT_EQ(stepValue(r2, 2000, INT_MAX, true, 255), 255);
    EXPECT_EQ(stepValue(r2, 3000, INT_MIN, false, 100), 0);
}
