// FileArea as other plug-ins call it: the export of the built hubcore.auf, nine arguments
// on the stack; the mask and the list are released with the C runtime's free.
#include "hubcore/tests/hub_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
    }
    FileAreaFn fileArea = nullptr;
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

} // namespace
