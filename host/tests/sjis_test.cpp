#include "host/sjis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Sjis, LeadByteRanges) {
    struct Case {
        unsigned char c;
        bool lead;
    } cases[] = {{0x00, false}, {0x5c, false}, {0x7f, false}, {0x80, true},
                 {0x81, true},  {0x9f, true},  {0xa0, true},  {0xa1, false},
                 {0xdf, false}, {0xe0, true},  {0xfc, true},  {0xff, true}};
    for (const Case &k : cases)
        EXPECT_EQ(sjis::isLeadByte(k.c), k.lead) << int(k.c);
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
    // Text without a NUL after it: nothing past its end is read.
    std::vector<char> exact(s.begin(), s.begin() + 2);
    EXPECT_EQ(sjis::find(exact.data(), exact.size(), '\\'), 2u);
    EXPECT_EQ(sjis::findLast(exact.data(), exact.size(), '\\'), 2u);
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
    EXPECT_EQ(sjis::copyBounded(dst, sizeof dst, "abc"), 2u); // the NUL takes the last byte
    EXPECT_STREQ(dst, "ab");
}

TEST(Sjis, Comparisons) {
    EXPECT_TRUE(sjis::equal("拡張編集", "拡張編集"));
    EXPECT_FALSE(sjis::equal("拡張編集", "拡張編"));
    EXPECT_TRUE(sjis::equalIgnoreAsciiCase("@Test.ANM", "@test.anm"));
    EXPECT_FALSE(sjis::equalIgnoreAsciiCase("@表.anm", "@\x95\x7c.anm")); // only ASCII folds
    EXPECT_FALSE(sjis::equalIgnoreAsciiCase("abc", "abcd"));
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"AZ", "az", true},
        {"@[", "`{", false}, // the bytes either side of A-Z do not fold
        // ア is 83 41 and ヂ 83 61: a trail byte is never folded, and the text goes on
        // after the character in step.
        {"ア", "ヂ", false},
        {"アB表c", "アb表C", true},
        {"アB", "アC", false},
        {"a\x83", "A\x83", true}, // a lead byte that ends the text is one byte
    };
    for (const Case &c : cases) {
        // exact copies, so the sanitizer sees a read past either NUL
        std::vector<char> a(c.a, c.a + std::strlen(c.a) + 1), b(c.b, c.b + std::strlen(c.b) + 1);
        EXPECT_EQ(sjis::equalIgnoreAsciiCase(a.data(), b.data()), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(sjis::equalIgnoreAsciiCase(b.data(), a.data()), c.equal) << c.b << " " << c.a;
    }
    EXPECT_EQ(sjis::boundedLength("abc", 2), 2u);
    EXPECT_EQ(sjis::boundedLength("abc", 10), 3u);
    EXPECT_EQ(sjis::boundedLength("abc", 0), 0u);
}

} // namespace
