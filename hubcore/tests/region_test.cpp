#include "hubcore/region.h"

#include "hubcore/colour.h"
#include "hubcore/tests/region_blocks.h"
#include "hubcore/tests/region_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using region::PixelEntry;
using region::Rect;
using region_blocks::Blocks;

// The cases that reach the prepared hue and saturation tests run on both kinds of blocks.
using RegionBlocksTest = region_blocks::Fixture<Blocks>;
INSTANTIATE_TEST_SUITE_P(RegionTest, RegionBlocksTest, region_blocks::kBoth,
                         region_blocks::testName);

struct Colour {
    uint8_t r, g, b, a;
};

// BGRA image built from RGBA colours.
struct Image {
    int w, h;
    std::vector<uint8_t> px;
    Image(int w, int h, Colour c = {0, 0, 0, 255}) : w(w), h(h), px(4 * w * h) {
        for (int i = 0; i < w * h; ++i)
            set(i % w, i / w, c);
    }
    void set(int x, int y, Colour c) {
        uint8_t *p = &px[4 * (x + w * y)];
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = c.a;
    }
};

// Alpha 255 passes kind 0 with T = 128; alpha 0 fails.
constexpr Colour kPass{0, 0, 0, 255};
constexpr Colour kFail{0, 0, 0, 0};

struct Result {
    uint8_t *mask = nullptr;
    PixelEntry *list = nullptr;
    Rect rect{-7, -7, -7, -7};
    ~Result() {
        std::free(mask);
        std::free(list);
    }
    std::vector<std::pair<int, int>> points() const {
        std::vector<std::pair<int, int>> out;
        for (const PixelEntry *e = list; e && e->index != -1; ++e)
            out.emplace_back(e->x, e->y);
        return out;
    }
};

void select(Result &res, const Image &img, int x, int y, uint32_t kind = 0, int t = 128) {
    res.mask =
        static_cast<uint8_t *>(FileArea(img.px.data(), img.w, img.h, x, y, kind, t,
                                        reinterpret_cast<void **>(&res.list), &res.rect.left));
}

using Points = std::vector<std::pair<int, int>>;

TEST(RegionTest, ListOrderOfAFullImage) {
    Image img(6, 4, kPass);
    Result res;
    select(res, img, 2, 1);
    ASSERT_NE(res.mask, nullptr);
    Points expected = {{2, 1}, {1, 1}, {0, 1}, {3, 1}, {4, 1}, {5, 1}};
    for (int y : {0, 2, 3})
        for (int x = 0; x < 6; ++x)
            expected.emplace_back(x, y);
    EXPECT_EQ(res.points(), expected);
    EXPECT_EQ(res.rect.left, 0);
    EXPECT_EQ(res.rect.top, 0);
    EXPECT_EQ(res.rect.width, 6);
    EXPECT_EQ(res.rect.height, 4);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(res.mask[i], 1) << i;
    // The terminator is (-1, -1, -1) and every index is x + width * y.
    const PixelEntry *end = res.list + 24;
    EXPECT_EQ(end->x, -1);
    EXPECT_EQ(end->y, -1);
    EXPECT_EQ(end->index, -1);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(res.list[i].index, res.list[i].x + 6 * res.list[i].y);
}

TEST(RegionTest, DiagonalNeighboursAreNotConnected) {
    Image img(3, 3, kPass);
    img.set(1, 0, kFail);
    img.set(0, 1, kFail);
    Result res;
    select(res, img, 0, 0);
    ASSERT_NE(res.mask, nullptr);
    EXPECT_EQ(res.points(), (Points{{0, 0}}));
    EXPECT_EQ(res.rect.left, 0);
    EXPECT_EQ(res.rect.top, 0);
    EXPECT_EQ(res.rect.width, 1);
    EXPECT_EQ(res.rect.height, 1);
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(res.mask[i], 0) << i; // no working values left
}

TEST(RegionTest, RowBeyondTheSpanFollowsWhenItsSpanIsPopped) {
    // Row 0 full; row 1 only x = 2 and 3; start in row 1.
    Image img(6, 2, kPass);
    for (int x : {0, 1, 4, 5})
        img.set(x, 1, kFail);
    Result res;
    select(res, img, 2, 1);
    ASSERT_NE(res.mask, nullptr);
    EXPECT_EQ(res.points(),
              (Points{{2, 1}, {3, 1}, {2, 0}, {3, 0}, {1, 0}, {0, 0}, {4, 0}, {5, 0}}));
    EXPECT_EQ(res.rect.left, 0);
    EXPECT_EQ(res.rect.width, 6);
    EXPECT_EQ(res.rect.height, 2);
}

TEST(RegionTest, SpansAreTakenLastInFirstOut) {
    // X X X X X X     row 0
    // . X . . X .     row 1: two runs, pushed left then right
    // X X X X X X     row 2: start at (0, 2)
    // The right run is taken first, so row 0 is reached through x = 4.
    Image img(6, 3, kPass);
    for (int x : {0, 2, 3, 5})
        img.set(x, 1, kFail);
    Result res;
    select(res, img, 0, 2);
    ASSERT_NE(res.mask, nullptr);
    EXPECT_EQ(res.points(), (Points{{0, 2},
                                    {1, 2},
                                    {2, 2},
                                    {3, 2},
                                    {4, 2},
                                    {5, 2},
                                    {1, 1},
                                    {4, 1},
                                    {4, 0},
                                    {3, 0},
                                    {2, 0},
                                    {1, 0},
                                    {0, 0},
                                    {5, 0}}));
}

TEST(RegionTest, StartTestsAndOtherKinds) {
    Image img(2, 1, {0, 0, 0, 100});
    struct Case {
        uint32_t kind;
        int t;
        bool selected;
    } cases[] = {
        {0, 101, false}, {0, 100, true},  {1, 99, false},         {1, 100, true},
        {2, 255, true},  {3, -5, true},   {4, -1000, true}, // no start test
        {15, 50, false}, {16, -1, false}, {20, 1, false},         {21, -1, false},
        {10, 1, false},  {11, -1, false}, {5, 1, false},          {6, -1, false},
        {25, 0, true},   {30, 0, true},   {0xFFFFFFFFu, 0, true},
    };
    for (const auto &c : cases) {
        Result res;
        select(res, img, 0, 0, c.kind, c.t);
        EXPECT_EQ(res.mask != nullptr, c.selected) << "kind " << c.kind << " T " << c.t;
        if (!c.selected) {
            EXPECT_EQ(res.list, nullptr);
            EXPECT_EQ(res.rect.left, -7) << "rectangle untouched";
        } else if (c.kind >= 25) {
            EXPECT_EQ(res.points(), (Points{{0, 0}})) << "only the start pixel";
        }
    }
}

// Each kind decides for one neighbour of the start pixel.
TEST(RegionTest, EachKindTestsANeighbour) {
    struct Case {
        uint32_t kind;
        int t;
        Colour start, other;
        bool taken;
    } cases[] = {
        // alpha
        {0, 50, {0, 0, 0, 60}, {0, 0, 0, 50}, true},
        {0, 50, {0, 0, 0, 60}, {0, 0, 0, 49}, false},
        {1, 50, {0, 0, 0, 40}, {0, 0, 0, 50}, true},
        {1, 50, {0, 0, 0, 40}, {0, 0, 0, 51}, false},
        {2, 0, {0, 0, 0, 40}, {0, 0, 0, 40}, true},
        {2, 0, {0, 0, 0, 40}, {0, 0, 0, 39}, false},
        {3, 0, {0, 0, 0, 40}, {0, 0, 0, 41}, false},
        {3, 0, {0, 0, 0, 40}, {0, 0, 0, 0}, true},
        {4, 5, {0, 0, 0, 40}, {0, 0, 0, 45}, true},
        {4, 5, {0, 0, 0, 40}, {0, 0, 0, 46}, false},
        {4, 5, {0, 0, 0, 40}, {0, 0, 0, 35}, true},
        {4, 5, {0, 0, 0, 40}, {0, 0, 0, 34}, false},
        // hue (red 0, yellow 60, green 120, blue 240, magenta 300); grey has no hue
        {5, 100, {0, 255, 0, 255}, {255, 255, 0, 255}, false},
        {5, 100, {0, 255, 0, 255}, {0, 0, 255, 255}, true},
        {5, 0, {128, 128, 128, 255}, {128, 128, 128, 255}, false}, // grey start: H >= 0 only
        {6, 100, {255, 0, 0, 255}, {255, 255, 0, 255}, true},
        {6, 100, {255, 0, 0, 255}, {0, 255, 0, 255}, false},
        {7, 0, {0, 255, 0, 255}, {0, 0, 255, 255}, true},
        {7, 0, {0, 255, 0, 255}, {255, 255, 0, 255}, false},
        {8, 0, {0, 255, 0, 255}, {255, 255, 0, 255}, true},
        {8, 0, {0, 255, 0, 255}, {128, 128, 128, 255}, false}, // S = 0
        {9, 20, {0, 255, 0, 255}, {0, 255, 85, 255}, true},    // H = 140
        {9, 20, {0, 255, 0, 255}, {0, 255, 128, 255}, false},  // H = 150.1
        {9, 10, {255, 20, 0, 255}, {255, 0, 20, 255}, true},   // H 4.7 vs 355.3: wraps down
        {9, 10, {255, 0, 20, 255}, {255, 20, 0, 255}, false},  // but not upwards
        // saturation
        {10, 50, {255, 0, 0, 255}, {255, 128, 128, 255}, false},
        {10, 50, {255, 0, 0, 255}, {255, 127, 127, 255}, true},
        {11, 50, {255, 255, 255, 255}, {255, 128, 128, 255}, true},
        {12, 0, {255, 128, 128, 255}, {255, 0, 0, 255}, true},
        {13, 0, {255, 128, 128, 255}, {255, 0, 0, 255}, false},
        {14, 10, {200, 100, 100, 255}, {200, 85, 85, 255}, true},  // S 50 vs 57.5
        {14, 10, {200, 100, 100, 255}, {200, 70, 70, 255}, false}, // S 65
        // value
        {15, 50, {200, 0, 0, 255}, {0, 0, 128, 255}, true},
        {15, 50, {200, 0, 0, 255}, {0, 127, 0, 255}, false},
        {16, 50, {0, 0, 0, 255}, {0, 0, 127, 255}, true},
        {17, 0, {0, 100, 0, 255}, {100, 0, 50, 255}, true},
        {18, 0, {0, 100, 0, 255}, {101, 0, 0, 255}, false},
        {19, 2, {0, 100, 0, 255}, {0, 0, 105, 255}, true},  // V 39.2 vs 41.2
        {19, 2, {0, 100, 0, 255}, {0, 0, 106, 255}, false}, // 41.6
        // luminance: T of kinds 20 and 21 is in units of Y / 100
        {20, 1, {4, 0, 0, 255}, {0, 0, 9, 255}, true},  // 102.6
        {20, 1, {4, 0, 0, 255}, {0, 0, 8, 255}, false}, // 91.2
        {21, 1, {0, 0, 0, 255}, {3, 0, 0, 255}, true},  // 89.7
        {22, 0, {0, 1, 0, 255}, {2, 0, 0, 255}, true},  // 59.8 >= 58.7
        {23, 0, {0, 1, 0, 255}, {2, 0, 0, 255}, false},
        {24, 30, {0, 0, 0, 255}, {1, 0, 0, 255}, true},   // differs by 29.9
        {24, 30, {0, 0, 13, 255}, {4, 1, 0, 255}, false}, // differs by 30.1
        {24, 30, {4, 1, 0, 255}, {0, 0, 13, 255}, false}, // and by -30.1
        {24, 30, {1, 0, 0, 255}, {0, 0, 0, 255}, true},   // -29.9
        {40, 0, {0, 0, 0, 255}, {0, 0, 0, 255}, false},
    };
    for (const auto &c : cases) {
        Image img(2, 1);
        img.set(0, 0, c.start);
        img.set(1, 0, c.other);
        Result res;
        select(res, img, 0, 0, c.kind, c.t);
        ASSERT_NE(res.mask, nullptr) << "kind " << c.kind;
        EXPECT_EQ(res.mask[0], 1);
        EXPECT_EQ(res.mask[1], c.taken ? 1 : 0)
            << "kind " << c.kind << " T " << c.t << " other " << int(c.other.r) << ","
            << int(c.other.g) << "," << int(c.other.b) << "," << int(c.other.a);
    }
}

TEST(RegionTest, BadArgumentsGiveNullAndTouchNothing) {
    Image img(4, 4, kPass);
    struct Case {
        const void *image;
        int w, h, x, y;
    } cases[] = {
        {nullptr, 4, 4, 0, 0},
        {img.px.data(), 0, 4, 0, 0},
        {img.px.data(), 4, 0, 0, 0},
        {img.px.data(), -4, 4, 0, 0},
        {img.px.data(), 4, -1, 0, 0},
        {img.px.data(), 4, 4, -1, 0},
        {img.px.data(), 4, 4, 4, 0},
        {img.px.data(), 4, 4, 0, 4},
        {img.px.data(), 4, 4, 0, -1},
        {img.px.data(), 0x10000, 0x10000, 0, 0},
        {img.px.data(), 0x7fffffff, 2, 0, 0},
    };
    for (const auto &c : cases) {
        PixelEntry *list = reinterpret_cast<PixelEntry *>(0x1234);
        int32_t rect[4] = {9, 9, 9, 9};
        void *mask =
            FileArea(c.image, c.w, c.h, c.x, c.y, 0, 0, reinterpret_cast<void **>(&list), rect);
        EXPECT_EQ(mask, nullptr) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
        EXPECT_EQ(list, reinterpret_cast<PixelEntry *>(0x1234));
        EXPECT_EQ(rect[0], 9);
        EXPECT_EQ(rect[3], 9);
    }
}

TEST(RegionTest, ListAndRectangleAreOptional) {
    Image img(5, 3, kPass);
    uint8_t *mask = FileArea(img.px.data(), 5, 3, 4, 2, 0, 128, nullptr, nullptr);
    ASSERT_NE(mask, nullptr);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(mask[i], 1);
    std::free(mask);
}

// Allocator that records block sizes and can fail its n-th call.
struct CountingAllocator {
    static inline int calls = 0;
    static inline int failAt = 0; // 0: never
    static inline std::map<void *, size_t> sizes;
    static bool fail() { return ++calls == failAt; }
    static void *zeroed(size_t n, size_t s) {
        if (fail()) return nullptr;
        void *p = std::calloc(n, s);
        sizes[p] = n * s;
        return p;
    }
    static void *resize(void *p, size_t s) {
        if (fail()) return nullptr;
        void *q = std::realloc(p, s);
        sizes.erase(p);
        sizes[q] = s;
        return q;
    }
    static void release(void *p) {
        if (p) sizes.erase(p);
        std::free(p);
    }
    static void reset(int at) {
        calls = 0;
        failAt = at;
        sizes.clear();
    }
};
constexpr region::Allocator kCounting = {CountingAllocator::zeroed, CountingAllocator::resize,
                                         CountingAllocator::release};

TEST(RegionTest, ListIsSizedInStepsOfAHundredEntries) {
    // A one-row region of n pixels: n entries and the terminator.
    for (int n : {1, 99, 100, 101, 250, 399, 400, 1000}) {
        Image img(n, 1, kPass);
        CountingAllocator::reset(0);
        PixelEntry *list = nullptr;
        uint8_t *mask =
            region::selectRegion(img.px.data(), n, 1, 0, 0, 0, 128, &list, nullptr, kCounting);
        ASSERT_NE(mask, nullptr);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(CountingAllocator::sizes[list], (n / 100 + 1) * 100 * sizeof(PixelEntry))
            << n << " pixels";
        EXPECT_EQ(list[n].index, -1);
        CountingAllocator::release(list);
        CountingAllocator::release(mask);
    }
}

// Running out of memory at any allocation gives null and releases everything. Ragged columns
// make many spans, so the stack grows as well as the list's runs. The comb's columns of one
// pixel make a run of every pixel below its first row, enough runs to fill more than
// seventeen of the blocks they are kept in, so further blocks and the table of them are
// allocated too; its list must still be the plain fill's, across the blocks' borders.
TEST(RegionTest, RunningOutOfMemoryAnywhereReleasesEverything) {
    Image ragged(64, 40, kPass);
    for (int x = 1; x < 64; x += 2)
        for (int y = 0; y < 39; ++y)
            ragged.set(x, (x / 2) % 2 ? y + 1 : y, kFail);
    Image comb(1024, 600, kFail);
    for (int x = 0; x < comb.w; ++x)
        for (int y = 0; y < comb.h; ++y)
            if (y == 0 || x % 2 == 0) comb.set(x, y, kPass);
    const struct {
        const char *name;
        const Image &img;
        size_t entries; // at least
    } cases[] = {{"ragged columns", ragged, 0}, {"comb", comb, 17 * 16384 + 1024}};
    for (const auto &c : cases) {
        const int w = c.img.w, h = c.img.h;
        region_reference::Result want =
            region_reference::select(RGB2HSV, c.img.px.data(), w, h, 0, 0, 0, 128);
        ASSERT_GE(want.list.size(), c.entries) << c.name;
        CountingAllocator::reset(0);
        PixelEntry *list = nullptr;
        uint8_t *mask =
            region::selectRegion(c.img.px.data(), w, h, 0, 0, 0, 128, &list, nullptr, kCounting);
        ASSERT_NE(mask, nullptr) << c.name;
        for (size_t i = 0; i <= want.list.size(); ++i) {
            region_reference::Entry e{list[i].x, list[i].y, list[i].index};
            ASSERT_TRUE(i < want.list.size() ? e == want.list[i] : e.index == -1)
                << c.name << " entry " << i << ": " << e.x << "," << e.y;
        }
        int total = CountingAllocator::calls;
        ASSERT_GT(total, 5) << c.name << ": the fixture must make the list and the stack grow";
        CountingAllocator::release(mask);
        CountingAllocator::release(list);
        for (int k = 1; k <= total; ++k) {
            CountingAllocator::reset(k);
            list = reinterpret_cast<PixelEntry *>(0x1234);
            Rect rect{5, 5, 5, 5};
            mask =
                region::selectRegion(c.img.px.data(), w, h, 0, 0, 0, 128, &list, &rect, kCounting);
            if (k == total && mask) { // the last call only trims the list
                CountingAllocator::release(mask);
                CountingAllocator::release(list);
                continue;
            }
            EXPECT_EQ(mask, nullptr) << c.name << ", failing call " << k;
            EXPECT_EQ(list, nullptr) << c.name << ", failing call " << k;
            EXPECT_EQ(rect.left, 5) << c.name;
            EXPECT_TRUE(CountingAllocator::sizes.empty())
                << c.name << ": leak after failing call " << k;
        }
    }
}

// Reference: breadth-first 4-connected flood with the kinds' tests written out plainly.
bool referencePasses(uint32_t kind, int t, const uint8_t *s, const uint8_t *p) {
    double sa = s[3], a = p[3];
    colour::Hsv sh = colour::rgbToHsv(s[2], s[1], s[0]), h = colour::rgbToHsv(p[2], p[1], p[0]);
    double sy = 29.9 * s[2] + 58.7 * s[1] + 11.4 * s[0],
           y = 29.9 * p[2] + 58.7 * p[1] + 11.4 * p[0];
    switch (kind) {
    case 0: return a >= t;
    case 2: return a >= sa;
    case 4: return sa - t <= a && a <= sa + t;
    case 7: return h.s > 0 && h.h >= sh.h;
    case 9:
        return h.s > 0 && ((sh.h - t <= h.h && h.h <= sh.h + t) ||
                           (sh.h - t <= h.h - 360 && h.h - 360 <= sh.h + t));
    case 14: return sh.s - t <= h.s && h.s <= sh.s + t;
    case 19: return sh.v - t <= h.v && h.v <= sh.v + t;
    case 24: return sy - t <= y && y <= sy + t;
    default: return false;
    }
}

// Hue kinds on images large enough for the prepared test, in colours of every kind.
TEST_P(RegionBlocksTest, LargeImagesGiveTheSameHueRegions) {
    std::mt19937 rng(11);
    const int w = 96, h = 64;
    for (uint32_t kind : {5u, 6u, 7u, 8u, 9u}) {
        for (int t : {0, 7, 45, 200, 359, -20}) {
            Image img(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Greys and ties between channels too, not only distinct channels.
                    uint8_t r = rng() % 256, g = rng() % 4 ? rng() % 256 : r, b = rng() % 256;
                    img.set(x, y, {r, g, b, 255});
                }
            int sx = w / 2, sy = h / 2;
            img.set(sx, sy, {255, 0, 0, 255});
            const uint8_t *s = &img.px[4 * (sx + w * sy)];
            Result res;
            select(res, img, sx, sy, kind, t);
            if ((kind == 5 && t > 0) || (kind == 6 && t < 0)) { // start hue 0 fails
                EXPECT_EQ(res.mask, nullptr);
                continue;
            }
            ASSERT_NE(res.mask, nullptr) << kind << " " << t;
            // Every pixel next to the region passes exactly when it is in the region.
            for (int j = 0; j < w * h; ++j) {
                int x = j % w, y = j / w;
                bool touches = (x > 0 && res.mask[j - 1]) || (x + 1 < w && res.mask[j + 1]) ||
                               (y > 0 && res.mask[j - w]) || (y + 1 < h && res.mask[j + w]);
                if (!touches || j == sx + w * sy) continue;
                colour::Hsv hsv =
                    colour::rgbToHsv(img.px[4 * j + 2], img.px[4 * j + 1], img.px[4 * j]);
                colour::Hsv sh = colour::rgbToHsv(s[2], s[1], s[0]);
                bool pass;
                switch (kind) {
                case 5: pass = hsv.h >= t; break;
                case 6: pass = hsv.h <= t; break;
                case 7: pass = hsv.h >= sh.h; break;
                case 8: pass = hsv.h <= sh.h; break;
                default:
                    pass = (sh.h - t <= hsv.h && hsv.h <= sh.h + t) ||
                           (sh.h - t <= hsv.h - 360 && hsv.h - 360 <= sh.h + t);
                }
                pass = pass && hsv.s > 0;
                ASSERT_EQ(res.mask[j], pass ? 1 : 0)
                    << "kind " << kind << " T " << t << " at " << x << "," << y;
            }
        }
    }
}

// A comb: even rows and column 0 hold the start colour, so every pixel of the odd rows is
// tested next to the region and is in the mask exactly when its colour passes. Large enough
// for the prepared hue test; the colours mix random ones, repeats, the same channel
// differences at other levels, greys, saturated colours and hues on and beside the
// thresholds' edges.
TEST_P(RegionBlocksTest, PreparedHueTestAgreesWithTheFormulaPixelByPixel) {
    std::mt19937 rng(23);
    std::vector<Colour> edges;
    for (int r : {0, 1, 100, 127, 128, 200, 254, 255})
        for (int g : {0, 1, 100, 127, 128, 200, 254, 255})
            for (int b : {0, 1, 100, 128, 255})
                edges.push_back({uint8_t(r), uint8_t(g), uint8_t(b), 255});
    // Whole-degree hues: 30 is (200, 100, 0), 90 is (100, 200, 0) and so on.
    for (int level : {0, 55})
        for (Colour c : {Colour{200, 100, 0}, Colour{100, 200, 0}, Colour{0, 200, 100},
                         Colour{0, 100, 200}, Colour{100, 0, 200}, Colour{200, 0, 100}})
            for (int step : {-1, 0, 1}) {
                auto ch = [&](int v) { return uint8_t(v + level); };
                edges.push_back({ch(c.r), ch(c.g + (c.g == 100 ? step : 0)), ch(c.b), 255});
            }
    const int w = 256, h = 96;
    auto randomColour = [&]() -> Colour {
        switch (rng() % 4) {
        case 0: return edges[rng() % edges.size()];
        case 1: { // greys and ties
            uint8_t v = rng() % 256, u = rng() % 256;
            return rng() % 2 ? Colour{v, v, v, 255} : Colour{v, v, u, 255};
        }
        default: return {uint8_t(rng() % 256), uint8_t(rng() % 256), uint8_t(rng() % 256), 255};
        }
    };
    struct Case {
        uint32_t kind;
        Colour start;
        int t;
    };
    std::vector<Case> cases;
    for (int t : {0, 30, 60, 90, 120, 180, 300, 359}) {
        cases.push_back({5, {255, 0, 1}, t}); // start hue 359.76
        cases.push_back({6, {255, 0, 0}, t}); // start hue 0
    }
    for (Colour s : {Colour{200, 100, 0}, Colour{255, 0, 0}, Colour{200, 0, 100},
                     Colour{0, 100, 200}, Colour{13, 200, 77}}) {
        cases.push_back({7, s, 0});
        cases.push_back({8, s, 0});
        for (int t : {0, 1, 29, 30, 60, 90, 200, 400})
            cases.push_back({9, s, t});
    }
    for (const Case &c : cases) {
        Image img(w, h, c.start);
        for (int y = 1; y < h; y += 2)
            for (int x = 1; x < w; ++x)
                img.set(x, y, randomColour());
        Result res;
        select(res, img, 0, 0, c.kind, c.t);
        ASSERT_NE(res.mask, nullptr) << "kind " << c.kind << " T " << c.t;
        colour::Hsv sh = colour::rgbToHsv(c.start.r, c.start.g, c.start.b);
        for (int y = 1; y < h; y += 2)
            for (int x = 1; x < w; ++x) {
                const uint8_t *p = &img.px[4 * (x + w * y)];
                colour::Hsv hsv = colour::rgbToHsv(p[2], p[1], p[0]);
                double t = c.t;
                bool pass;
                switch (c.kind) {
                case 5: pass = hsv.h >= t; break;
                case 6: pass = hsv.h <= t; break;
                case 7: pass = hsv.h >= sh.h; break;
                case 8: pass = hsv.h <= sh.h; break;
                default:
                    pass = (sh.h - t <= hsv.h && hsv.h <= sh.h + t) ||
                           (sh.h - t <= hsv.h - 360 && hsv.h - 360 <= sh.h + t);
                }
                pass = pass && hsv.s > 0;
                ASSERT_EQ(res.mask[x + w * y], pass ? 1 : 0)
                    << "kind " << c.kind << " T " << c.t << " colour " << int(p[2]) << ","
                    << int(p[1]) << "," << int(p[0]);
            }
        // Without memory beyond the result's own, the region is the same.
        CountingAllocator::reset(1);
        uint8_t *mask = region::selectRegion(img.px.data(), w, h, 0, 0, c.kind, c.t, nullptr,
                                             nullptr, kCounting);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(std::memcmp(mask, res.mask, size_t(w) * h), 0) << "kind " << c.kind;
        CountingAllocator::release(mask);
    }
}

TEST(RegionTest, MatchesAPlainFloodOnNoisyImages) {
    std::mt19937 rng(7);
    for (uint32_t kind : {0u, 2u, 4u, 7u, 9u, 14u, 19u, 24u}) {
        for (int round = 0; round < 5; ++round) {
            int w = 17 + round * 5, h = 13 + round * 3;
            Image img(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    img.set(x, y,
                            {uint8_t(rng() % 64 + 96), uint8_t(rng() % 64 + 96),
                             uint8_t(rng() % 64 + 96), uint8_t(rng() % 64 + 96)});
            int t = kind == 24 ? 800 : kind == 0 ? 110 : 12;
            int sx = w / 2, sy = h / 2;
            const uint8_t *s = &img.px[4 * (sx + w * sy)];
            if (kind == 0 && s[3] < t) img.set(sx, sy, {100, 100, 100, 255});
            std::vector<uint8_t> want(w * h);
            std::vector<int> queue{sx + w * sy};
            want[queue[0]] = 1;
            for (size_t i = 0; i < queue.size(); ++i) {
                int x = queue[i] % w, y = queue[i] / w;
                const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h) continue;
                    int j = nx[k] + w * ny[k];
                    if (!want[j] && referencePasses(kind, t, s, &img.px[4 * j])) {
                        want[j] = 1;
                        queue.push_back(j);
                    }
                }
            }
            Result res;
            select(res, img, sx, sy, kind, t);
            ASSERT_NE(res.mask, nullptr);
            int left = w, top = h, right = -1, bottom = -1;
            std::set<int> listed;
            for (const PixelEntry *e = res.list; e->index != -1; ++e) {
                EXPECT_EQ(e->index, e->x + w * e->y);
                EXPECT_TRUE(listed.insert(e->index).second) << "listed twice";
            }
            for (int j = 0; j < w * h; ++j) {
                ASSERT_EQ(res.mask[j], want[j]) << "kind " << kind << " pixel " << j;
                EXPECT_EQ(listed.count(j), want[j]);
                if (want[j]) {
                    left = std::min(left, j % w);
                    right = std::max(right, j % w);
                    top = std::min(top, j / w);
                    bottom = std::max(bottom, j / w);
                }
            }
            EXPECT_EQ(res.rect.left, left);
            EXPECT_EQ(res.rect.top, top);
            EXPECT_EQ(res.rect.width, right - left + 1);
            EXPECT_EQ(res.rect.height, bottom - top + 1);
        }
    }
}

// Every kind against the fill written out one pixel at a time: the same mask, the same list
// in the same order, the list's block in steps of 100 entries, the same rectangle. Sizes
// below, at and above 16 and 32 pixels (the rows are tested in blocks of 16), above 64 x 64
// (where the hue and saturation tests are prepared) and rows of more than 32 blocks (which
// those tests decide a stretch at a time), and widths on both sides of 0x10000 (below it the
// list's x, y and index are written packed).
TEST_P(RegionBlocksTest, EveryKindMatchesThePlainSpanFill) {
    std::mt19937 rng(2024);
    const int sizes[][2] = {{1, 1},     {3, 2},    {16, 3},    {17, 5},   {31, 8},
                            {32, 9},    {33, 17},  {64, 64},   {65, 9},   {97, 61},
                            {150, 100}, {600, 37}, {65536, 2}, {65537, 2}};
    int selected = 0, large = 0, fallbacks = 0;
    for (const auto &size : sizes) {
        const int w = size[0], h = size[1];
        for (uint32_t kind = 0; kind <= 25; ++kind) {
            std::vector<uint8_t> img = region_reference::patchyPicture(w, h, rng);
            int sx = static_cast<int>(rng() % w), sy = static_cast<int>(rng() % h);
            int32_t t = region_reference::thresholdFor(RGB2HSV, kind, &img[4 * (sx + w * sy)], rng);
            region_reference::Result want =
                region_reference::select(RGB2HSV, img.data(), w, h, sx, sy, kind, t);
            CountingAllocator::reset(0);
            PixelEntry *list = nullptr;
            Rect rect{-7, -7, -7, -7};
            uint8_t *mask =
                region::selectRegion(img.data(), w, h, sx, sy, kind, t, &list, &rect, kCounting);
            std::string what = std::to_string(w) + "x" + std::to_string(h) + " kind " +
                               std::to_string(kind) + " T " + std::to_string(t);
            ASSERT_EQ(mask != nullptr, want.selected) << what;
            if (!mask) {
                EXPECT_EQ(list, nullptr) << what;
                EXPECT_EQ(rect.left, -7) << what;
                continue;
            }
            ++selected;
            large += want.list.size() > 200;
            EXPECT_EQ(std::memcmp(mask, want.mask.data(), want.mask.size()), 0) << what;
            size_t n = want.list.size();
            EXPECT_EQ(CountingAllocator::sizes[list], (n / 100 + 1) * 100 * sizeof(PixelEntry))
                << what;
            for (size_t i = 0; i < n; ++i) {
                region_reference::Entry e{list[i].x, list[i].y, list[i].index};
                ASSERT_TRUE(e == want.list[i])
                    << what << " entry " << i << ": " << e.x << "," << e.y << " instead of "
                    << want.list[i].x << "," << want.list[i].y;
            }
            EXPECT_EQ(list[n].x, -1) << what;
            EXPECT_EQ(list[n].y, -1) << what;
            EXPECT_EQ(list[n].index, -1) << what;
            EXPECT_EQ(rect.left, want.rect[0]) << what;
            EXPECT_EQ(rect.top, want.rect[1]) << what;
            EXPECT_EQ(rect.width, want.rect[2]) << what;
            EXPECT_EQ(rect.height, want.rect[3]) << what;
            CountingAllocator::release(mask);
            CountingAllocator::release(list);
            // The tables prepared for large images are the first allocation; without them
            // the region is the same.
            CountingAllocator::reset(1);
            mask = region::selectRegion(img.data(), w, h, sx, sy, kind, t, nullptr, nullptr,
                                        kCounting);
            if (!mask) continue; // the mask itself was the first allocation
            EXPECT_EQ(std::memcmp(mask, want.mask.data(), want.mask.size()), 0)
                << what << ", without the prepared tables";
            ++fallbacks;
            CountingAllocator::release(mask);
        }
    }
    // The pictures make most kinds select something, and often a lot.
    EXPECT_GT(selected, 150);
    EXPECT_GT(large, 40);
    EXPECT_GT(fallbacks, 10); // hue and saturation kinds on the three large sizes
}

// Kind 9 with T = 60 against colours whose exact hue lies exactly 60 degrees from the start's
// (both with the same max - min), so that only the rounding of the doubles decides: hues one
// ulp below, on and one ulp above each bound of the window and of the window moved down by
// 360, for every lowest channel of the colour tested, each on an image large enough for the
// prepared tests.
TEST_P(RegionBlocksTest, HuesOnAndBesideTheWindowsBounds) {
    struct Pair {
        Colour start, other;
    };
    struct Hued {
        Colour c;
        double h;
    };
    // [lowest channel of the other colour][lower bound, upper bound, moved lower bound]
    // [one ulp below, on, one ulp above]
    std::vector<Pair> found[3][3][3];
    std::vector<Hued> byRange[65];
    for (int r = 0; r <= 64; ++r)
        for (int g = 0; g <= 64; ++g)
            for (int b = 0; b <= 64; ++b) {
                int max = std::max({r, g, b});
                if (std::min({r, g, b}) != 0 || max == 0) continue;
                double h, sat, v;
                RGB2HSV(r, g, b, &h, &sat, &v);
                byRange[max].push_back({{uint8_t(r), uint8_t(g), uint8_t(b), 255}, h});
            }
    for (const auto &colours : byRange)
        for (const Hued &s : colours)
            for (const Hued &o : colours) {
                const double hue[3] = {o.h, o.h, o.h - 360},
                             bound[3] = {s.h - 60, s.h + 60, s.h - 60};
                for (int k = 0; k < 3; ++k) {
                    int side = hue[k] == bound[k]                         ? 1
                               : hue[k] == std::nextafter(bound[k], 1e9)  ? 2
                               : hue[k] == std::nextafter(bound[k], -1e9) ? 0
                                                                          : -1;
                    if (side < 0) continue;
                    auto &cases = found[colour::chromaOf(o.c.r, o.c.g, o.c.b).lowest][k][side];
                    if (cases.size() < 3) cases.push_back({s.c, o.c});
                }
            }
    const char *bounds[3] = {"lower", "upper", "moved lower"};
    int tested = 0;
    for (int lowest = 0; lowest < 3; ++lowest)
        for (int k = 0; k < 3; ++k)
            for (int side = 0; side < 3; ++side) {
                std::string what = "lowest channel " + std::to_string(lowest) + ", " + bounds[k] +
                                   " bound, side " + std::to_string(side);
                // Only hues of 300 and more lie near the moved bound, and only green is lowest
                // there.
                if (k < 2 || lowest == colour::Chroma::G) {
                    EXPECT_FALSE(found[lowest][k][side].empty()) << what;
                }
                for (const Pair &pair : found[lowest][k][side]) {
                    Image img(64, 64, pair.start);
                    img.set(1, 1, pair.other);
                    bool pass =
                        region_reference::passes(RGB2HSV, 9, 60, &img.px[0], &img.px[4 * (1 + 64)]);
                    // below the lower bounds and above the upper one fail, the rest pass
                    ASSERT_EQ(pass, k == 1 ? side < 2 : side > 0) << what;
                    Result res;
                    select(res, img, 0, 0, 9, 60);
                    ASSERT_NE(res.mask, nullptr) << what;
                    EXPECT_EQ(res.mask[1 + 64], pass ? 1 : 0)
                        << what << ": " << int(pair.start.r) << "," << int(pair.start.g) << ","
                        << int(pair.start.b) << " against " << int(pair.other.r) << ","
                        << int(pair.other.g) << "," << int(pair.other.b);
                    ++tested;
                }
            }
    EXPECT_GE(tested, 3 * 3 * 2 * 3);
}
} // namespace

namespace exhaustive {

// A comb as above, wider: the start colour on the even rows and in column 0, the colours to
// test one after another on the odd rows.
struct Comb {
    Image img;
    std::vector<int> at; // pixel index of each colour
    Comb(const std::vector<Colour> &colours, Colour start, int w)
        : img(w, 2 * static_cast<int>((colours.size() + w - 2) / (w - 1)) + 1, start) {
        for (size_t i = 0; i < colours.size(); ++i) {
            int x = 1 + static_cast<int>(i % (w - 1)), y = 1 + 2 * static_cast<int>(i / (w - 1));
            img.set(x, y, colours[i]);
            at.push_back(x + w * y);
        }
    }
};

struct Case {
    uint32_t kind;
    Colour start;
    int t;
};

// The long lists of cases run in parts, every kParts-th case each: the parts stand next to
// each other in the case list, so the shards of the executable share them out.
constexpr int kParts = 4;

// Every colour of the comb is in the mask exactly when the formula passes it, and so in a
// sample of the cases without the memory for the prepared tables; a start pixel that fails
// its own test gives null. Part `part` runs cases part, part + kParts, ...; the sample is
// that of the whole list, whichever part a case falls to.
void expectEveryColourDecidedAsTheFormula(const std::vector<Colour> &colours,
                                          const std::vector<Case> &cases, int w, int part) {
    int tested = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        Image start(1, 1, c.start);
        bool startPasses =
            region_reference::passes(RGB2HSV, c.kind, c.t, &start.px[0], &start.px[0], true);
        tested += startPasses;
        if (static_cast<int>(k % kParts) != part) continue;
        Comb comb(colours, c.start, w);
        const Image &img = comb.img;
        const uint8_t *st = &img.px[0];
        std::string what = "kind " + std::to_string(c.kind) + " T " + std::to_string(c.t) +
                           " start " + std::to_string(c.start.r) + "," + std::to_string(c.start.g) +
                           "," + std::to_string(c.start.b);
        Result res;
        select(res, img, 0, 0, c.kind, c.t);
        if (!startPasses) {
            EXPECT_EQ(res.mask, nullptr) << what;
            continue;
        }
        ASSERT_NE(res.mask, nullptr) << what;
        for (size_t i = 0; i < colours.size(); ++i) {
            int j = comb.at[i];
            bool pass = region_reference::passes(RGB2HSV, c.kind, c.t, st, &img.px[4 * j]);
            ASSERT_EQ(res.mask[j], pass ? 1 : 0) << what << ", colour " << int(colours[i].r) << ","
                                                 << int(colours[i].g) << "," << int(colours[i].b);
        }
        if (tested % 4 != 1) continue; // the fallback decides alike; a sample suffices
        CountingAllocator::reset(1);
        uint8_t *mask = region::selectRegion(img.px.data(), img.w, img.h, 0, 0, c.kind, c.t,
                                             nullptr, nullptr, kCounting);
        ASSERT_NE(mask, nullptr) << what;
        EXPECT_EQ(std::memcmp(mask, res.mask, img.px.size() / 4), 0)
            << what << ", without the prepared tables";
        CountingAllocator::release(mask);
    }
    EXPECT_GT(tested, static_cast<int>(cases.size()) / 2);
}

} // namespace exhaustive

// Hue depends only on the channels less the smallest, so the colours whose smallest channel
// is 0 stand for every colour: all 195,841 of them, against bounds on and beside the sectors'
// edges and whole degrees, and against start hues that many colours share exactly.
struct HueOfEveryColour : region_blocks::Fixture<std::tuple<int, Blocks>> {};
TEST_P(HueOfEveryColour, DecidedAsTheFormula) {
    std::vector<Colour> colours;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
                if (r == 0 || g == 0 || b == 0)
                    colours.push_back({uint8_t(r), uint8_t(g), uint8_t(b), 255});
    ASSERT_EQ(colours.size(), 195841u);
    std::vector<exhaustive::Case> cases;
    for (int t : {-1,  0,   1,   29,  30,  31,  59,  60,  61,  90,  119, 120, 121,
                  179, 180, 181, 239, 240, 241, 299, 300, 301, 330, 359, 360}) {
        cases.push_back({5, {255, 0, 1}, t}); // start hue 359.76
        cases.push_back({6, {255, 0, 0}, t}); // start hue 0
    }
    // hues 30, 90, 150, 210, 270, 330, one beside 60 and 300, 0 and random ones
    for (Colour s :
         {Colour{200, 100, 0}, Colour{100, 200, 0}, Colour{0, 200, 100}, Colour{0, 100, 200},
          Colour{100, 0, 200}, Colour{200, 0, 100}, Colour{255, 254, 0}, Colour{255, 0, 254},
          Colour{9, 0, 0}, Colour{13, 200, 77}, Colour{250, 7, 3}}) {
        cases.push_back({7, s, 0});
        cases.push_back({8, s, 0});
        for (int t : {0, 1, 30, 45, 200})
            cases.push_back({9, s, t});
    }
    exhaustive::expectEveryColourDecidedAsTheFormula(colours, cases, 1024,
                                                     std::get<int>(GetParam()));
}
INSTANTIATE_TEST_SUITE_P(RegionTest, HueOfEveryColour,
                         testing::Combine(testing::Range(0, exhaustive::kParts),
                                          region_blocks::kBoth),
                         region_blocks::partName);

// Saturation depends on the largest and the smallest channel: every pair of them, against
// every whole percent and against start saturations that many pairs share exactly. The
// pairs take the six orders of the channels in turn, with the third channel between them,
// so that each channel is the largest and the smallest of some.
struct SaturationOfEveryColour : region_blocks::Fixture<std::tuple<int, Blocks>> {};
TEST_P(SaturationOfEveryColour, DecidedAsTheFormula) {
    std::vector<Colour> colours;
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int max = 0; max < 256; ++max)
        for (int min = 0; min <= max; ++min) {
            const int *order = orders[colours.size() % 6];
            uint8_t c[3];
            c[order[0]] = uint8_t(max);
            c[order[1]] = uint8_t((max + min) / 2);
            c[order[2]] = uint8_t(min);
            colours.push_back({c[0], c[1], c[2], 255});
        }
    std::vector<exhaustive::Case> cases;
    for (int t = -1; t <= 101; ++t) {
        cases.push_back({10, {255, 0, 0}, t});     // start saturation 100
        cases.push_back({11, {128, 128, 128}, t}); // start saturation 0
    }
    // saturations 50, 100/3, 100/255, 75, 0, 100 and others
    for (Colour s : {Colour{2, 1, 1}, Colour{3, 2, 2}, Colour{255, 254, 254}, Colour{4, 1, 1},
                     Colour{7, 7, 7}, Colour{1, 0, 0}, Colour{200, 13, 77}, Colour{255, 1, 0}}) {
        cases.push_back({12, s, 0});
        cases.push_back({13, s, 0});
        for (int t : {0, 1, 25, 30})
            cases.push_back({14, s, t});
    }
    exhaustive::expectEveryColourDecidedAsTheFormula(colours, cases, 256,
                                                     std::get<int>(GetParam()));
}
INSTANTIATE_TEST_SUITE_P(RegionTest, SaturationOfEveryColour,
                         testing::Combine(testing::Range(0, exhaustive::kParts),
                                          region_blocks::kBoth),
                         region_blocks::partName);
