/*
 * Checks HSV2RGB and RGB2HSV by calling them directly, with hand-picked colours whose results can
 * be worked out on paper and over the grids of colour_grid.h. The last tests cover inputs the
 * formulas alone do not settle: a hue that rounds to 360, a NaN hue and null output pointers.
 * Results are compared exactly, doubles included, so reordering the arithmetic in the conversions
 * can fail a test through the last bit alone.
 */
#include "hubcore/colour.h"

#include "hubcore/tests/data/colour_grid.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

using colourgrid::HsvToRgbCase;
using colourgrid::kHsvGrid;
using colourgrid::kRgbGrid;
using colourgrid::RgbToHsvCase;

TEST(ColourTest, HsvToRgbKnownColours) {
    // Saturation and value are clamped to 0 to 100, while hue wraps: saturation -5 gives white as
    // 0 would, and 150 gives the same red as 100.
    const HsvToRgbCase cases[] = {
        {0, 100, 100, 255, 0, 0},     {120, 100, 100, 0, 255, 0},   {240, 100, 100, 0, 0, 255},
        {360, 100, 100, 255, 0, 0},   {-60, 100, 100, 255, 0, 255}, // same as 300
        {300, 100, 100, 255, 0, 255}, {50, 0, 50, 128, 128, 128},   // M = 127.49999999999999
        {0, 0, 100, 255, 255, 255},   {0, 0, 0, 0, 0, 0},           {0, -5, 100, 255, 255, 255},
        {0, 150, 100, 255, 0, 0},     {0, 100, 150, 255, 0, 0},     {0, 100, -1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        int r = -1, g = -1, b = -1;
        HSV2RGB(c.h, c.s, c.v, &r, &g, &b);
        EXPECT_EQ(r, c.r) << c.h << "," << c.s << "," << c.v;
        EXPECT_EQ(g, c.g) << c.h << "," << c.s << "," << c.v;
        EXPECT_EQ(b, c.b) << c.h << "," << c.s << "," << c.v;
    }
}

TEST(ColourTest, HsvToRgbMatchesFormulaGrid) {
    for (const auto &c : kHsvGrid) {
        int r = -1, g = -1, b = -1;
        HSV2RGB(c.h, c.s, c.v, &r, &g, &b);
        ASSERT_TRUE(r == c.r && g == c.g && b == c.b)
            << "hsv " << c.h << "," << c.s << "," << c.v << " gave " << r << "," << g << "," << b
            << " expected " << c.r << "," << c.g << "," << c.b;
    }
}

TEST(ColourTest, RgbToHsvKnownColours) {
    // Channels are not clamped; at the ends of the int range their differences do not fit an
    // int, and the formulas still hold.
    constexpr int lo = INT_MIN, hi = INT_MAX;
    // Saturation is not capped at 100: with a minimum below zero, span / hi * 100 comes to just
    // over 200.
    const double span = 4294967295.0, ends = span / hi * 100, top = hi * 100.0 / 255;
    // The tie in the first row matters: with B as the minimum, the hue of red is (0 - 255) * 60 /
    // 255 + 60 = 0, whereas taking G would give 255 * 60 / 255 + 300 = 360.
    const RgbToHsvCase cases[] = {
        {255, 0, 0, 0, 100, 100},     // G ties with B: B is the minimum
        {255, 0, 255, 300, 100, 100}, // minimum G
        {0, 255, 0, 120, 100, 100},
        {0, 0, 255, 240, 100, 100},
        {128, 128, 128, 0, 0, 128 * 100.0 / 255},
        {0, 0, 0, 0, 0, 0},
        {lo, hi, lo, 120, ends, top},                              // minimum B: G - R = span
        {lo, lo, hi, 240, ends, top},                              // minimum R: B - G = span
        {hi, lo, lo + 1, (span - 1) * 60 / span + 300, ends, top}, // minimum G: R - B
    };
    for (const auto &c : cases) {
        double h = -1, s = -1, v = -1;
        RGB2HSV(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_EQ(h, c.h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(s, c.s) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(v, c.v) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(ColourTest, RgbToHsvMatchesFormulaGrid) {
    for (const auto &c : kRgbGrid) {
        double h = -1, s = -1, v = -1;
        RGB2HSV(c.r, c.g, c.b, &h, &s, &v);
        ASSERT_TRUE(h == c.h && s == c.s && v == c.v)
            << "rgb " << c.r << "," << c.g << "," << c.b << " gave " << h << "," << s << "," << v
            << " expected " << c.h << "," << c.s << "," << c.v;
    }
}

TEST(ColourTest, HueThatRoundsToFullCircleAndNanAreHueZero) {
    int r = -1, g = -1, b = -1;
    // -1e-15 + 360 is 360.0 in double precision: no sector 6, so it must read as red.
    HSV2RGB(-1e-15, 100, 100, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // Reset, since the call above left red here, the very colour expected next.
    r = g = b = -1;
    HSV2RGB(std::nan(""), 100, 100, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
}

// A null output must not keep the others from being written: the one pointer given still gets its
// value.
TEST(ColourTest, NullOutputsAreSkipped) {
    int g = -1;
    HSV2RGB(120, 100, 100, nullptr, &g, nullptr);
    EXPECT_EQ(g, 255);
    double v = -1;
    RGB2HSV(255, 255, 255, nullptr, nullptr, &v);
    EXPECT_EQ(v, 100);
}

} // namespace
