// Region selection with each allocation failing in turn, over every group of kinds, with and
// without the pixel list: a refusal gives null, releases everything and leaves the list
// pointer null and the rectangle as it was; only a refused table that merely speeds up the
// tests may be gone without, and then the result is the one without failures.
#include "hubcore/region.h"

#include "host/tests/failing_heap.h"
#include "hubcore/tests/region_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using region::PixelEntry;
using region::Rect;

const region::Allocator kFailing = {failheap::zeroed, failheap::resize, failheap::release};

// Odd sides, so that no other block has the mask's size; above the size from which the hue
// and saturation tests prepare tables.
constexpr int kW = 67, kH = 73;

// A comb of bright red, opaque teeth between dull blue, transparent gaps, joined at alternate
// ends, with holes in the teeth's middle columns: many spans, so that the stack and the
// list both grow.
std::vector<uint8_t> combImage() {
    std::vector<uint8_t> px(4 * kW * kH);
    std::mt19937 random(17);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            bool gap = x % 4 == 3 && ((x / 4) % 2 ? y >= 1 : y < kH - 1);
            gap = gap || (x % 4 == 1 && y > 0 && y < kH - 1 && random() % 3 == 0);
            uint8_t *p = &px[4 * (x + kW * y)];
            int noise = static_cast<int>(random() % 9);
            if (gap) {
                p[0] = 90, p[1] = 40, p[2] = 70, p[3] = 0;
            } else {
                p[0] = 30, p[1] = static_cast<uint8_t>(30 + noise), p[2] = 200, p[3] = 255;
            }
        }
    return px;
}

struct Outcome {
    std::vector<uint8_t> mask; // empty: null
    std::vector<PixelEntry> list;
    bool listNull = false;
    Rect rect{5, 6, 7, 8};
};

Outcome select(const std::vector<uint8_t> &img, uint32_t kind, int32_t t, bool wantList) {
    Outcome o;
    auto *list = reinterpret_cast<PixelEntry *>(0x1234); // cleared when a list is wanted
    uint8_t *mask = region::selectRegion(img.data(), kW, kH, 0, 0, kind, t,
                                         wantList ? &list : nullptr, &o.rect, kFailing);
    if (mask) o.mask.assign(mask, mask + kW * kH);
    if (wantList) {
        o.listNull = list == nullptr;
        for (const PixelEntry *e = list; e && failheap::heldSize(list); ++e) {
            o.list.push_back(*e);
            if (e->index == -1) break;
        }
        failheap::release(list);
    }
    failheap::release(mask);
    return o;
}

bool sameRect(const Rect &a, const Rect &b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}
bool sameList(const std::vector<PixelEntry> &a, const std::vector<PixelEntry> &b) {
    return a.size() == b.size() && (a.empty() || !std::memcmp(a.data(), b.data(), a.size() * 8));
}

// With either kind of blocks for the hue and saturation kinds.
using RegionMemory = region_blocks::Fixture<region_blocks::Blocks>;
INSTANTIATE_TEST_SUITE_P(RegionMemory, RegionMemory, region_blocks::kBoth, region_blocks::testName);

TEST_P(RegionMemory, EachAllocationFailingInTurn) {
    const std::vector<uint8_t> img = combImage();
    struct Case {
        uint32_t kind;
        int32_t t;
        bool tables; // the hue and saturation tests may prepare a table
    } cases[] = {{0, 128, false}, {4, 10, false},  {9, 20, true},
                 {14, 10, true},  {19, 10, false}, {24, 1000, false}};
    for (const Case &c : cases)
        for (bool wantList : {true, false}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << (wantList ? ", list" : ""));
            failheap::reset(0);
            const Outcome whole = select(img, c.kind, c.t, wantList);
            const size_t total = failheap::calls();
            ASSERT_FALSE(whole.mask.empty());
            size_t region = 0;
            for (uint8_t m : whole.mask)
                region += m;
            ASSERT_GT(region, 1000u) << "the fixture must make a large ragged region";
            if (wantList) {
                ASSERT_EQ(whole.list.size(), region + 1);
                ASSERT_GT(total, 3u) << "the fixture must make the list or the stack grow";
            }
            ASSERT_EQ(failheap::held(), 0u);

            size_t withoutTable = 0;
            for (size_t k = 1; k <= total; ++k) {
                failheap::reset(k);
                const Outcome o = select(img, c.kind, c.t, wantList);
                const std::string at = "failing allocation " + std::to_string(k) + " of " +
                                       std::to_string(total) + " (" +
                                       std::to_string(failheap::refusedSize()) + " bytes)";
                ASSERT_TRUE(failheap::refused()) << at;
                EXPECT_EQ(failheap::held(), 0u) << at;
                if (o.mask.empty()) {
                    EXPECT_TRUE(!wantList || o.listNull) << at;
                    EXPECT_TRUE(sameRect(o.rect, Rect{5, 6, 7, 8})) << at;
                    continue;
                }
                // Done without the refused block: only a table may be, and the result must
                // not show it.
                ++withoutTable;
                EXPECT_NE(failheap::refusedSize(), size_t{kW * kH}) << at << ": the mask";
                EXPECT_EQ(o.mask, whole.mask) << at;
                EXPECT_TRUE(sameList(o.list, whole.list)) << at;
                EXPECT_TRUE(sameRect(o.rect, whole.rect)) << at;
            }
            EXPECT_LE(withoutTable, c.tables ? 1u : 0u);
        }
}

} // namespace
