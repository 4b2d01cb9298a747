// HSV2RGB and RGB2HSV as other plug-ins call them: exports of the built hubcore.auf, whose
// 32-bit code must give the very numbers of the double-precision formulas.
#include "hubcore/tests/hub_session.h"

#include "hubcore/tests/data/colour_grid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using colourgrid::HsvToRgbCase;
using colourgrid::kHsvGrid;
using colourgrid::kRgbGrid;
using colourgrid::RgbToHsvCase;

typedef void (*Hsv2RgbFn)(double, double, double, int *, int *, int *);
typedef void (*Rgb2HsvFn)(int, int, int, double *, double *, double *);

// SetUp has to load the hub before it asks hub->module for the two addresses. If either is null,
// the fatal assertion keeps googletest from running the test body, so no test calls through a null
// pointer.
struct ColourExports : hubtest::Session {
    void SetUp() override {
        hubtest::Session::SetUp();
        loadExedit();
        loadHub();
        sim::Host::get().start();
        hsv2rgb = hubtest::exportOf<Hsv2RgbFn>(hub->module, "HSV2RGB");
        rgb2hsv = hubtest::exportOf<Rgb2HsvFn>(hub->module, "RGB2HSV");
        ASSERT_NE(hsv2rgb, nullptr);
        ASSERT_NE(rgb2hsv, nullptr);
    }
    Hsv2RgbFn hsv2rgb = nullptr;
    Rgb2HsvFn rgb2hsv = nullptr;
};

TEST_F(ColourExports, HsvToRgbMatchesFormulaGrid) {
    for (const auto &c : kHsvGrid) {
        // No colour channel is -1, so an output the export leaves unwritten cannot pass for a
        // result.
        int r = -1, g = -1, b = -1;
        hsv2rgb(c.h, c.s, c.v, &r, &g, &b);
        ASSERT_TRUE(r == c.r && g == c.g && b == c.b)
            << "hsv " << c.h << "," << c.s << "," << c.v << " gave " << r << "," << g << "," << b
            << " expected " << c.r << "," << c.g << "," << c.b;
    }
    int r, g, b;
    hsv2rgb(50, 0, 50, &r, &g, &b); // 50 x 2.55 = 127.49999999999999, rounded up
    EXPECT_EQ(r, 128);
    // A negative hue wraps by a full circle: -60 + 360 = 300, which is magenta, 255,0,255.
    hsv2rgb(-60, 100, 100, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);
}

TEST_F(ColourExports, RgbToHsvMatchesFormulaGrid) {
    for (const auto &c : kRgbGrid) {
        double h = -1, s = -1, v = -1;
        rgb2hsv(c.r, c.g, c.b, &h, &s, &v);
        // Compared with == and no tolerance: 32-bit x87 code may carry intermediate values in more
        // than double precision, and a last bit rounded differently must fail here.
        ASSERT_TRUE(h == c.h && s == c.s && v == c.v)
            << "rgb " << c.r << "," << c.g << "," << c.b << " gave " << h << "," << s << "," << v
            << " expected " << c.h << "," << c.s << "," << c.v;
    }
}

} // namespace
