/*
 * Checks the colour-name code on file bytes held in memory: lookup gives the value's hex text or
 * nothing, and registering gives the whole rewritten file or nothing. The files come from literals
 * or fixtures, and both go through the code page 932 codec. ScriptedPrompt takes the user's place:
 * a test sets the answer before a call and afterwards reads which questions were asked.
 * Registering leaves the input bytes alone, so several calls in one test start from the same file
 * and their results do not add up.
 */
#include "tintbox/colour_names.h"
#include "tintbox/tests/native_codec.h"

#include <gtest/gtest.h>

using namespace tintbox;
using tintbox::testing::bytesOf;
using tintbox::testing::nativeCodec;
using tintbox::testing::readFixture;

namespace {

// The answer stays in force until a test changes it, and the questions pile up across calls, each
// kept as caption, bar and text.
struct ScriptedPrompt : Prompt {
    bool answer = true;
    std::vector<std::string> asked;
    bool askYesNo(const std::string &text, const char *caption) override {
        asked.push_back(std::string(caption) + "|" + text);
        return answer;
    }
    void tell(const std::string &, const char *) override {}
};

std::optional<std::string> lookup(const std::string &file, const char *name) {
    std::vector<uint8_t> b = bytesOf(file);
    return lookupColourName(b.data(), b.size(), nativeCodec(), name);
}

} // namespace

TEST(ColourNames, DefaultText) {
    // The literals here are code page 932 bytes, two for each kanji, and the lengths below rely on
    // it: 2 + 1 + 6 = 9 for the last line. Fifteen line feeds with none at the end make sixteen
    // lines.
    std::string t = defaultColourNameText();
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 15);
    EXPECT_EQ(t.substr(t.size() - 9), "白=FFFFFF");
    // Ties the first line feed to a carriage return right before it. With no line break at all,
    // npos + 1 wraps to 0 and the check still fails.
    EXPECT_EQ(t.find("\n"), t.find("\r\n") + 1);
    EXPECT_EQ(t.substr(0, 6), ";色名=");
}

TEST(ColourNames, LookupTable) {
    const std::string def = defaultColourNameText();
    struct Case {
        std::string file;
        const char *name;
        const char *want; // null: not found
    } cases[] = {
        {def, "赤色", "FF0000"},
        {def, "赤", "FF0000"},
        {def, "red", "FF0000"},
        {def, "re", nullptr},         // a prefix is not a name
        {def, "色", nullptr},         // "色" alone has no shorter form; "色色" is absent
        {"=123456\n", "色", nullptr}, // nor is an entry without a name its shorter form
        {def, "例 red", nullptr},     // comment lines never match
        {"赤色=111111\n赤=222222\n", "赤", "111111"}, // first matching line, either form
        {"赤=222222\n赤色=111111\n", "赤色", "222222"},
        {"a=1\r\nb=2", "b", "2"},
        {"x=123\n", "", nullptr},
        {"", "red", nullptr},
    };
    for (const Case &c : cases) {
        auto got = lookup(c.file, c.name);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, c.want) << c.name;
        } else {
            EXPECT_FALSE(got.has_value()) << c.name;
        }
    }
}

TEST(ColourNames, LookupInEveryEncoding) {
    for (const char *file : {"names_utf16be.txt", "names_utf8.txt"}) {
        std::vector<uint8_t> b = readFixture(file);
        // Both files hold the entry as 赤色, so a match needs the decoding as well as the shorter
        // form without 色.
        auto got = lookupColourName(b.data(), b.size(), nativeCodec(), "赤");
        ASSERT_TRUE(got.has_value()) << file;
        EXPECT_EQ(*got, "CC0000") << file;
        EXPECT_FALSE(lookupColourName(b.data(), b.size(), nativeCodec(), ";comment"));
    }
}

TEST(ColourNames, RegisterAsksAndRewrites) {
    const std::string file = ";c\r\nred=FF0000\r\nblue=0000FF";
    std::vector<uint8_t> b = bytesOf(file);
    ScriptedPrompt prompt;

    // Same value: no question, no change.
    EXPECT_FALSE(registerColourName(b.data(), b.size(), nativeCodec(), "red", 0xFF0000, prompt));
    // The prompt would have answered Yes here, so the empty result comes from the equal value and
    // not from a refusal.
    EXPECT_TRUE(prompt.asked.empty());

    // Different value, answered No, then Yes.
    prompt.answer = false;
    EXPECT_FALSE(registerColourName(b.data(), b.size(), nativeCodec(), "red", 0x00FF00, prompt));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0],
              "確認|同名の色(red)がありますが、値が違います\n#FF0000を#00FF00で上書きしますか?");
    prompt.answer = true;
    auto out = registerColourName(b.data(), b.size(), nativeCodec(), "red", 0x00FF00, prompt);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out->begin(), out->end()), ";c\r\nred=00FF00\r\nblue=0000FF");

    // A replaced last line is written as every entry line is, with CR LF.
    out = registerColourName(b.data(), b.size(), nativeCodec(), "blue", 0x000080, prompt);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out->begin(), out->end()), ";c\r\nred=FF0000\r\nblue=000080\r\n");

    // New name: No leaves it, Yes appends after adding the missing line break.
    prompt.asked.clear();
    prompt.answer = false;
    EXPECT_FALSE(registerColourName(b.data(), b.size(), nativeCodec(), "朱", 0xEB6101, prompt));
    // Three questions were asked before the list was cleared; without that the count would be 4.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "確認|新しく色名(朱)、値(#EB6101)を登録しますか?");
    prompt.answer = true;
    out = registerColourName(b.data(), b.size(), nativeCodec(), "朱", 0xEB6101, prompt);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out->begin(), out->end()), file + "\r\n朱=EB6101\r\n");

    // "red" inside a comment or as a prefix of another name is not the entry line.
    std::vector<uint8_t> c = bytesOf(";red=000000\nreddish=111111\n");
    out = registerColourName(c.data(), c.size(), nativeCodec(), "red", 0xFF0000, prompt);
    ASSERT_TRUE(out);
    // The kept lines had bare line feeds and come out with CR LF.
    EXPECT_EQ(std::string(out->begin(), out->end()),
              ";red=000000\r\nreddish=111111\r\nred=FF0000\r\n");
}

TEST(ColourNames, RegisterKeepsUtf16AndUtf8) {
    ScriptedPrompt prompt;
    std::vector<uint8_t> be = readFixture("names_utf16be.txt");
    auto out = registerColourName(be.data(), be.size(), nativeCodec(), "赤色", 0x990000, prompt);
    ASSERT_TRUE(out);
    std::vector<uint8_t> want = {0xFE, 0xFF};
    appendUnits(want, u";comment\r\nred=FF0000\r\n赤色=990000\r\n", true);
    EXPECT_EQ(*out, want);

    out = registerColourName(be.data(), be.size(), nativeCodec(), "緑", 0x00FF00, prompt);
    ASSERT_TRUE(out);
    want = {0xFE, 0xFF};
    appendUnits(want, u";comment\r\nred=FF0000\r\n赤色=CC0000\r\n緑=00FF00\r\n", true);
    EXPECT_EQ(*out, want);

    std::vector<uint8_t> u8 = readFixture("names_utf8.txt");
    out = registerColourName(u8.data(), u8.size(), nativeCodec(), "緑", 0x00FF00, prompt);
    ASSERT_TRUE(out);
    std::string text(out->begin(), out->end());
    // 緑 goes in as two code page 932 bytes and is stored as the three UTF-8 bytes E7 B7 91, behind
    // the kept mark EF BB BF.
    EXPECT_EQ(text, "\xEF\xBB\xBF;c\r\nred=FF0000\r\n\xE8\xB5\xA4\xE8\x89\xB2=CC0000\r\n"
                    "\xE7\xB7\x91=00FF00\r\n");
}
