// FileArea as other plug-ins call it: the export of the built hubcore.auf, nine arguments
// on the stack; the mask and the list are released with the C runtime's free.
#include "bench/filearea_pictures.h"
#include "hubcore/tests/hub_session.h"
#include "hubcore/tests/region_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

typedef uint8_t *(*FileAreaFn)(const void *, int, int, int, int, uint32_t, int32_t, void **,
                               int32_t *);

struct Entry {
    int16_t x, y;
    int32_t index;
};

struct RegionExport : hubtest::Session {
    void SetUp() override {
        hubtest::Session::SetUp();
        loadExedit();
        loadHub();
        sim::Host::get().start();
        fileArea = hubtest::exportOf<FileAreaFn>(hub->module, "FileArea");
        ASSERT_NE(fileArea, nullptr);
        rgbToHsv = hubtest::exportOf<region_reference::HsvFn>(hub->module, "RGB2HSV");
        ASSERT_NE(rgbToHsv, nullptr);
    }
    FileAreaFn fileArea = nullptr;
    region_reference::HsvFn rgbToHsv = nullptr;
};

TEST_F(RegionExport, ListMaskAndRectangle) {
    // 6 x 4, opaque everywhere but (0, 3).
    std::vector<uint8_t> img(6 * 4 * 4, 255);
    img[4 * (0 + 6 * 3) + 3] = 0;
    Entry *list = nullptr;
    int32_t rect[4] = {};
    uint8_t *mask =
        fileArea(img.data(), 6, 4, 2, 1, 0, 128, reinterpret_cast<void **>(&list), rect);
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(list, nullptr);
    const int first[][2] = {{2, 1}, {1, 1}, {0, 1}, {3, 1}, {4, 1}, {5, 1}, {0, 0}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(list[i].x, first[i][0]) << i;
        EXPECT_EQ(list[i].y, first[i][1]) << i;
        EXPECT_EQ(list[i].index, list[i].x + 6 * list[i].y);
    }
    EXPECT_EQ(list[23].index, -1) << "23 pixels, then the terminator";
    EXPECT_EQ(list[23].x, -1);
    EXPECT_EQ(mask[0 + 6 * 3], 0);
    EXPECT_EQ(mask[1 + 6 * 3], 1);
    const int32_t want[4] = {0, 0, 6, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rect[i], want[i]);
    std::free(mask);
    std::free(list);
}

// The 32-bit build must compare the same doubles as the formulas: neighbours just inside
// and just outside the window of a luminance and a hue kind.
TEST_F(RegionExport, ThresholdEdgesInThePlugin) {
    struct Case {
        uint32_t kind;
        int32_t t;
        uint8_t start[4], other[4]; // B, G, R, A
        bool taken;
    } cases[] = {
        {24, 30, {0, 0, 0, 255}, {0, 0, 1, 255}, true},       // Y differs by 29.9
        {24, 30, {13, 0, 0, 255}, {0, 1, 4, 255}, false},     // by 30.1
        {9, 10, {0, 20, 255, 255}, {20, 0, 255, 255}, true},  // hue 4.7 vs 355.3
        {9, 10, {20, 0, 255, 255}, {0, 20, 255, 255}, false}, // does not wrap upwards
        {14, 10, {100, 100, 200, 255}, {85, 85, 200, 255}, true},
        {19, 2, {0, 100, 0, 255}, {105, 0, 0, 255}, true},
        {19, 2, {0, 100, 0, 255}, {106, 0, 0, 255}, false},
    };
    for (const Case &c : cases) {
        uint8_t img[8];
        std::memcpy(img, c.start, 4);
        std::memcpy(img + 4, c.other, 4);
        uint8_t *mask = fileArea(img, 2, 1, 0, 0, c.kind, c.t, nullptr, nullptr);
        ASSERT_NE(mask, nullptr) << c.kind;
        EXPECT_EQ(mask[1], c.taken ? 1 : 0) << "kind " << c.kind << " T " << c.t;
        std::free(mask);
    }
}

TEST_F(RegionExport, BadArgumentsAreRefused) {
    std::vector<uint8_t> img(4 * 4 * 4, 255);
    void *list = reinterpret_cast<void *>(0x1234);
    int32_t rect[4] = {7, 7, 7, 7};
    EXPECT_EQ(fileArea(nullptr, 4, 4, 0, 0, 0, 0, &list, rect), nullptr);
    EXPECT_EQ(fileArea(img.data(), 0, 4, 0, 0, 0, 0, &list, rect), nullptr);
    EXPECT_EQ(fileArea(img.data(), 4, -1, 0, 0, 0, 0, &list, rect), nullptr);
    EXPECT_EQ(fileArea(img.data(), 4, 4, 4, 0, 0, 0, &list, rect), nullptr);
    EXPECT_EQ(fileArea(img.data(), 4, 4, 0, -1, 0, 0, &list, rect), nullptr);
    // Too large to allocate in a 32-bit process: refused, nothing read.
    EXPECT_EQ(fileArea(img.data(), 0x8000, 0x8000, 0, 0, 0, 0, &list, rect), nullptr);
    EXPECT_EQ(list, reinterpret_cast<void *>(0x1234));
    EXPECT_EQ(rect[0], 7);
    // A start pixel that fails its start test: null, the list pointer cleared.
    EXPECT_EQ(fileArea(img.data(), 4, 4, 0, 0, 1, 100, &list, rect), nullptr);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(rect[0], 7);
}

// The 32-bit build against the fill written out one pixel at a time, on pictures large
// enough for every prepared test and for a list that bypasses the caches (over 8 MB).
TEST_F(RegionExport, LargePicturesMatchThePlainSpanFill) {
    std::mt19937 rng(99);
    struct Case {
        int w, h;
        uint32_t kind;
    } cases[] = {{300, 200, 0},  {300, 200, 9}, {300, 200, 14},
                 {257, 130, 19}, {301, 97, 24}, {1100, 1000, 2}};
    for (const Case &c : cases) {
        std::vector<uint8_t> img = region_reference::patchyPicture(c.w, c.h, rng);
        if (c.w >= 1000) // nearly all opaque: one region of about a million pixels
            for (size_t i = 0; i < img.size(); i += 4)
                img[i + 3] = rng() % 50 ? 200 : 100;
        int sx = c.w / 2, sy = c.h / 2;
        uint8_t *start = &img[4 * (sx + c.w * sy)];
        if (c.w >= 1000) start[3] = 200;
        int32_t t = region_reference::thresholdFor(rgbToHsv, c.kind, start, rng);
        region_reference::Result want =
            region_reference::select(rgbToHsv, img.data(), c.w, c.h, sx, sy, c.kind, t);
        Entry *list = nullptr;
        int32_t rect[4] = {};
        uint8_t *mask = fileArea(img.data(), c.w, c.h, sx, sy, c.kind, t,
                                 reinterpret_cast<void **>(&list), rect);
        ASSERT_EQ(mask != nullptr, want.selected) << c.kind;
        if (!mask) continue;
        EXPECT_EQ(std::memcmp(mask, want.mask.data(), want.mask.size()), 0) << c.kind;
        size_t n = want.list.size();
        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE(list[i].x == want.list[i].x && list[i].y == want.list[i].y &&
                        list[i].index == want.list[i].index)
                << "kind " << c.kind << " entry " << i;
        EXPECT_EQ(list[n].index, -1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rect[i], want.rect[i]) << c.kind;
        if (c.w >= 1000) {
            EXPECT_GT(n, size_t{1} << 20) << "the list must exceed 8 MB";
        }
        std::free(mask);
        std::free(list);
    }
}

// The figures of the shipped file for bench/run.sh: the mask alone and with the pixel list,
// on the benchmark's pictures, in the 32-bit plug-in and its C runtime's allocator. The cases
// take turns in a shuffled order each round, so a load on the machine hits all of them alike;
// each figure is the median of its rounds, a call and the release of what it returned.
TEST_F(RegionExport, DISABLED_BenchMaskAndList) {
    using namespace filearea_bench;
    const Picture pictures[2] = {makePicture(false), makePicture(true)};
    const char *pictureNames[2] = {"full", "ragged"};
    struct Case {
        int picture;
        Kind kind;
        bool list;
        std::vector<double> ms;
        size_t selected = 0;
    };
    std::vector<Case> cases;
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 3; ++k) // alpha, hue, saturation
            for (bool list : {false, true})
                cases.push_back({p, kKinds[k], list, {}});
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    auto msSince = [&](const LARGE_INTEGER &t0) {
        LARGE_INTEGER t1;
        QueryPerformanceCounter(&t1);
        return 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) /
               static_cast<double>(frequency.QuadPart);
    };
    // What the full picture's list costs as memory alone, in the same rounds: its bytes
    // written into a block fresh from the C runtime (malloc, write, free, as a call and its
    // caller do), and into a block kept between rounds.
    const size_t listBytes = (size_t(kW) * kH / 100 + 1) * 100 * sizeof(Entry);
    std::vector<uint8_t> kept(listBytes, 1);
    std::vector<double> freshMs, keptMs;
    std::mt19937 rng(5);
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int round = 0; round < 25; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i : order) {
            Case &c = cases[i];
            const Picture &p = pictures[c.picture];
            void *list = nullptr;
            int32_t rect[4];
            LARGE_INTEGER t0, t1;
            QueryPerformanceCounter(&t0);
            uint8_t *mask = fileArea(p.bgra.data(), kW, kH, p.startX, p.startY, c.kind.kind,
                                     c.kind.t, c.list ? &list : nullptr, rect);
            QueryPerformanceCounter(&t1);
            ASSERT_NE(mask, nullptr) << c.kind.name;
            ASSERT_EQ(list != nullptr, c.list);
            size_t selected = 0;
            if (round == 0)
                for (size_t j = 0; j < size_t(kW) * kH; ++j)
                    selected += mask[j];
            LARGE_INTEGER t2, t3;
            QueryPerformanceCounter(&t2);
            std::free(mask);
            std::free(list);
            QueryPerformanceCounter(&t3);
            if (round == 0) {
                c.selected = selected; // the first round warms up and counts; not kept
                continue;
            }
            double ticks =
                static_cast<double>(t3.QuadPart - t2.QuadPart + t1.QuadPart - t0.QuadPart);
            c.ms.push_back(1000.0 * ticks / static_cast<double>(frequency.QuadPart));
        }
        LARGE_INTEGER t0;
        QueryPerformanceCounter(&t0);
        void *block = std::malloc(listBytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, round, listBytes);
        asm volatile("" : : "r"(block) : "memory"); // the writes are not dead
        std::free(block);
        double fresh = msSince(t0);
        QueryPerformanceCounter(&t0);
        std::memset(kept.data(), round, listBytes);
        asm volatile("" : : "r"(kept.data()) : "memory");
        double reused = msSince(t0);
        if (round > 0) {
            freshMs.push_back(fresh);
            keptMs.push_back(reused);
        }
    }
    for (auto *ms : {&freshMs, &keptMs})
        std::sort(ms->begin(), ms->end());
    std::printf("bench: wine.crt.list.fresh %.3f ms\n", freshMs[freshMs.size() / 2]);
    std::printf("bench: wine.crt.list.kept %.3f ms\n", keptMs[keptMs.size() / 2]);
    for (Case &c : cases) {
        // The same region for every kind and both outputs, or the ratios mean nothing.
        EXPECT_EQ(c.selected, cases[c.picture * 6].selected) << c.kind.name;
        std::sort(c.ms.begin(), c.ms.end());
        std::printf("bench: wine.filearea.%s.%s.%s %.3f ms\n", c.kind.name, pictureNames[c.picture],
                    c.list ? "list" : "mask", c.ms[c.ms.size() / 2]);
    }
}

} // namespace
