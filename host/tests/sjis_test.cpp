#include "host/sjis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Sjis, LeadByteRanges) {
    struct Case {
        unsigned char c;
        bool lead;
    } cases[] = {{0x00, false}, {0x5c, false}, {0x7f, false}, {0x80, true},  {0x81, true},
                 {0x9f, true},  {0xa0, true},  {0xa1, false}, {0xdf, false}, {0xe0, true},
                 {0xfc, true},  {0xff, true}};
    for (const Case &k : cases) EXPECT_EQ(sjis::isLeadByte(k.c), k.lead) << int(k.c);
}

// "表" is 0x95 0x5C: its trail byte is a backslash that must not be found.
TEST(Sjis, FindStepsOverTrailBytes) {
    std::string s = "表\\a表";
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(sjis::find(s.data(), s.size(), '\\'), 2u);
    EXPECT_EQ(sjis::findLast(s.data(), s.size(), '\\'), 2u);
    std::string only = "表表";
    EXPECT_EQ(sjis::find(only.data(), only.size(), '\\'), only.size());
    EXPECT_EQ(sjis::findLast(only.data(), only.size(), '\\'), only.size());
}

TEST(Sjis, FitLengthNeverCutsACharacter) {
    std::string s = "a表b"; // 61 95 5C 62
    EXPECT_EQ(sjis::fitLength(s.data(), s.size(), 4), 4u);
    EXPECT_EQ(sjis::fitLength(s.data(), s.size(), 3), 3u);
    EXPECT_EQ(sjis::fitLength(s.data(), s.size(), 2), 1u);
    EXPECT_EQ(sjis::fitLength(s.data(), s.size(), 0), 0u);
}

TEST(Sjis, CopyBoundedCutsAtBoundaryAndTerminates) {
    char dst[3];
    std::memset(dst, 'x', sizeof dst);
    EXPECT_EQ(sjis::copyBounded(dst, sizeof dst, "a表"), 1u);
    EXPECT_STREQ(dst, "a");
    char big[8];
    EXPECT_EQ(sjis::copyBounded(big, sizeof big, "表a"), 3u);
    EXPECT_STREQ(big, "表a");
}

TEST(Sjis, Comparisons) {
    EXPECT_TRUE(sjis::equal("拡張編集", "拡張編集"));
    EXPECT_FALSE(sjis::equal("拡張編集", "拡張編"));
    EXPECT_TRUE(sjis::equalIgnoreAsciiCase("@Test.ANM", "@test.anm"));
    EXPECT_FALSE(sjis::equalIgnoreAsciiCase("@表.anm", "@\x95\x7c.anm")); // only ASCII folds
    EXPECT_FALSE(sjis::equalIgnoreAsciiCase("abc", "abcd"));
    EXPECT_EQ(sjis::boundedLength("abc", 2), 2u);
    EXPECT_EQ(sjis::boundedLength("abc", 10), 3u);
}

} // namespace
