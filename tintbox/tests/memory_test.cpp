// Memory running out at each allocation in turn while a palette file is read: the read
// either completes as without failures or throws std::bad_alloc leaving the palette as it
// was, and nothing leaks (the sanitizer checks at exit).
#include "host/tests/alloc_failure.h"
#include "tintbox/palette_store.h"
#include "tintbox/tests/native_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

using namespace tintbox;

namespace {

bool same(const Palette &a, const Palette &b) {
    for (int j = 0; j < kPaletteSize; ++j)
        if (a.entries[j].colour != b.entries[j].colour ||
            std::strcmp(a.entries[j].name, b.entries[j].name) != 0)
            return false;
    return true;
}

} // namespace

TEST(PaletteMemory, ReadingWithEachAllocationFailing) {
    for (const char *fixture : {"ansi.cpe", "utf16le.cpe", "utf16be.cpe", "utf8_mark.cpe"}) {
        std::vector<uint8_t> bytes = tintbox::testing::readFixture(fixture);
        ASSERT_FALSE(bytes.empty()) << fixture;
        Palette before = defaultPalette();
        std::strcpy(before.entries[5].name, "before");
        Palette whole = before;
        parsePalette(bytes.data(), bytes.size(), tintbox::testing::nativeCodec(), whole);
        ASSERT_FALSE(same(whole, before)) << fixture;
        for (size_t k = 1;; ++k) {
            Palette p = before;
            bool threw = false, reached;
            {
                allocfail::Failing f(k);
                try {
                    parsePalette(bytes.data(), bytes.size(), tintbox::testing::nativeCodec(), p);
                } catch (const std::bad_alloc &) {
                    threw = true;
                }
                reached = f.failed();
            }
            EXPECT_EQ(threw, reached) << fixture << " " << k;
            EXPECT_TRUE(same(p, threw ? before : whole)) << fixture << " " << k;
            if (!reached) break;
        }
    }
}
