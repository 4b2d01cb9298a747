#include "tintbox/palette_store.h"
#include "tintbox/tests/native_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace tintbox;
using tintbox::testing::bytesOf;
using tintbox::testing::nativeCodec;
using tintbox::testing::readFixture;

namespace {

Palette parse(const std::string &text, TextEncoding *enc = nullptr) {
    Palette p = defaultPalette();
    std::vector<uint8_t> b = bytesOf(text);
    TextEncoding e = parsePalette(b.data(), b.size(), nativeCodec(), p);
    if (enc) *enc = e;
    return p;
}

void expectDefaultsFrom(const Palette &p, int row) {
    for (int r = row; r < 8; ++r)
        for (int f = 0; f < 4; ++f) {
            EXPECT_EQ(p.entries[r + 8 * f].colour, defaultColour(r + 8 * f)) << r + 8 * f;
            EXPECT_STREQ(p.entries[r + 8 * f].name, "") << r + 8 * f;
        }
}

} // namespace

TEST(ParseHexColour, Table) {
    struct Case {
        const char *text;
        int index;
        uint32_t want;
    } cases[] = {
        {"", 1, 0xFF0000},
        {"", 31, 0x202020},
        {"FF0000", 0, 0xFF0000},
        {"ff0000", 0, 0xFF0000},
        {"F", 0, 0x00000F},
        {"FFF", 0, 0x000FFF},
        {"1234567", 0, 0x234567},
        {"12G456", 0, 0x120456},
        {"12345G", 0, 0x123400},
        {"FFFFF\r", 0, 0xFFFF00},
        {"G", 5, 0},
        {"zzzzzzzzAB", 0, 0x0000AB},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseHexColour(c.text, c.index), c.want) << c.text;
}

// One line, then the four entries of its row.
TEST(ReadPalette, NormalisationTable) {
    struct Want {
        uint32_t colour;
        const char *name;
    };
    struct Case {
        const char *line;
        Want e[4];
    } cases[] = {
        {"FF0000,00FF00,0000FF,FFFF00",
         {{0xFF0000, ""}, {0x00FF00, ""}, {0x0000FF, ""}, {0xFFFF00, ""}}},
        {" FF 00 00 ,\t00ff00", {{0xFF0000, ""}, {0x00FF00, ""}, {0x808080, ""}, {0x404040, ""}}},
        {"ＦＦ００００，ａｂｃｄｅｆ、１２３４５６",
         {{0xFF0000, ""}, {0xABCDEF, ""}, {0x123456, ""}, {0x404040, ""}}},
        {"　FF0000　", {{0xFF0000, ""}, {0xE0E0E0, ""}, {0x808080, ""}, {0x404040, ""}}},
        {"FF0000；赤,00FF00：緑",
         {{0xFF0000, "赤"}, {0x00FF00, "緑"}, {0x808080, ""}, {0x404040, ""}}},
        {"FF0000: dark red,1;  x y ",
         {{0xFF0000, "dark red"}, {0x000001, "x y "}, {0x808080, ""}, {0x404040, ""}}},
        {"FF0000;　名前、0000FF;a，000001",
         {{0xFF0000, "名前"}, {0x0000FF, "a"}, {0x000001, ""}, {0x404040, ""}}},
        {"FF0000;a:b;c,1", {{0xFF0000, "a:b;c"}, {0x000001, ""}, {0x808080, ""}, {0x404040, ""}}},
        {"FF0000,,00FF00", {{0xFF0000, ""}, {0xE0E0E0, ""}, {0x00FF00, ""}, {0x404040, ""}}},
        {"1,2,3,4,5,6", {{1, ""}, {2, ""}, {3, ""}, {4, ""}}},
        {"", {{0xFFFFFF, ""}, {0xE0E0E0, ""}, {0x808080, ""}, {0x404040, ""}}},
        {";,;", {{0xFFFFFF, ""}, {0xE0E0E0, ""}, {0x808080, ""}, {0x404040, ""}}},
        // A name starting with a blank loses it; "、" in a name ends it.
        {"1; \t表、2", {{1, "表"}, {2, ""}, {0x808080, ""}, {0x404040, ""}}},
        // Trail bytes equal to '\\' or '|' stay inside their character ("表" is 95 5C).
        {"1;表示|ソ", {{1, "表示|ソ"}, {0xE0E0E0, ""}, {0x808080, ""}, {0x404040, ""}}},
    };
    for (const Case &c : cases) {
        Palette p = parse(std::string(c.line) + "\r\n");
        for (int f = 0; f < 4; ++f) {
            EXPECT_EQ(p.entries[8 * f].colour, c.e[f].colour) << c.line << " field " << f;
            EXPECT_STREQ(p.entries[8 * f].name, c.e[f].name) << c.line << " field " << f;
        }
        expectDefaultsFrom(p, 1);
    }
}

TEST(ReadPalette, RowsFillTheGridByRow) {
    std::string text;
    for (int r = 0; r < 8; ++r) {
        char line[64];
        std::snprintf(line, sizeof line, "%06X,%06X,%06X,%06X;n%d\r\n", r, 0x10 + r, 0x20 + r,
                      0x30 + r, r);
        text += line;
    }
    text += "FFFFFF,FFFFFF\r\n"; // a ninth line is not read
    Palette p = parse(text);
    for (int r = 0; r < 8; ++r) {
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(p.entries[r + 8 * f].colour, static_cast<uint32_t>(0x10 * f + r));
        EXPECT_EQ(std::string(p.entries[r + 24].name), "n" + std::to_string(r));
    }
}

TEST(ReadPalette, OldNamesAreClearedAndMissingRowsTakeDefaults) {
    Palette p = defaultPalette();
    std::strcpy(p.entries[3].name, "old");
    std::vector<uint8_t> b = bytesOf("000001;one");
    parsePalette(b.data(), b.size(), nativeCodec(), p);
    EXPECT_EQ(p.entries[0].colour, 1u);
    EXPECT_STREQ(p.entries[0].name, "one");
    expectDefaultsFrom(p, 1);
    // The built-in names are not part of a stored palette.
    Palette empty = defaultPalette();
    parsePalette(nullptr, 0, nativeCodec(), empty);
    expectDefaultsFrom(empty, 0);
}

TEST(ReadPalette, EveryEncodingReadsTheSameFixture) {
    struct Case {
        const char *file;
        TextEncoding enc;
    } cases[] = {
        {"ansi.cpe", TextEncoding::Ansi},       {"ansi_lf.cpe", TextEncoding::Ansi},
        {"utf8_mark.cpe", TextEncoding::Utf8},  {"utf16le.cpe", TextEncoding::Utf16Le},
        {"utf16be.cpe", TextEncoding::Utf16Be},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = readFixture(c.file);
        Palette p = defaultPalette();
        EXPECT_EQ(parsePalette(b.data(), b.size(), nativeCodec(), p), c.enc) << c.file;
        EXPECT_EQ(p.entries[0].colour, 0xFF0000u) << c.file;
        EXPECT_STREQ(p.entries[0].name, "赤") << c.file;
        EXPECT_EQ(p.entries[8].colour, 0x00FF00u);
        EXPECT_STREQ(p.entries[8].name, "緑");
        EXPECT_EQ(p.entries[16].colour, 0x0000FFu);
        EXPECT_STREQ(p.entries[16].name, "青");
        EXPECT_EQ(p.entries[24].colour, 0xFFFF00u);
        EXPECT_STREQ(p.entries[24].name, "黄色い") << c.file;
        EXPECT_EQ(p.entries[1].colour, 0xFF8080u) << c.file;
        EXPECT_STREQ(p.entries[1].name, "薄い赤") << c.file;
        EXPECT_EQ(p.entries[9].colour, 0x123456u) << c.file;
        EXPECT_EQ(p.entries[17].colour, defaultColour(17));
        expectDefaultsFrom(p, 2);
    }
}

TEST(ReadPalette, Utf8WithoutMarkIsReadAsAnsiBytes) {
    std::vector<uint8_t> b = readFixture("utf8_nomark.cpe");
    Palette p = defaultPalette();
    EXPECT_EQ(parsePalette(b.data(), b.size(), nativeCodec(), p), TextEncoding::Ansi);
    EXPECT_EQ(p.entries[0].colour, 0xFF0000u);
    // The name keeps the file's bytes as they are.
    EXPECT_EQ(std::string(p.entries[0].name), std::string("\xE8\xB5\xA4"));
}

TEST(ReadPalette, BadInputStaysInBoundsAndKeepsTheRows) {
    // A line of 300 bytes: cut at the limit; the next line is still row 1.
    std::string longLine = "000001;" + std::string(300, 'x');
    Palette p = parse(longLine + "\n000002\n");
    EXPECT_EQ(p.entries[0].colour, 1u);
    EXPECT_EQ(std::strlen(p.entries[0].name), kNameMax);
    EXPECT_EQ(p.entries[1].colour, 2u);

    // A name of 200 double-byte characters is cut on a character boundary.
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "色";
    p = parse("1;" + wide + "\n");
    EXPECT_EQ(std::strlen(p.entries[0].name), 126u);

    // The 260-byte cut does not split a double-byte character into the colour text.
    p = parse(std::string(259, ' ') + "色\n3\n");
    EXPECT_EQ(p.entries[0].colour, defaultColour(0));
    EXPECT_EQ(p.entries[1].colour, 3u);

    // NUL ends a line's text; the following lines keep their rows.
    p = parse(std::string("000001,000002\0,000003\n000004\n", 29));
    EXPECT_EQ(p.entries[0].colour, 1u);
    EXPECT_EQ(p.entries[8].colour, 2u);
    EXPECT_EQ(p.entries[16].colour, defaultColour(16));
    EXPECT_EQ(p.entries[1].colour, 4u);

    // A lead byte at the very end of the file.
    p = parse("1;a\x81");
    EXPECT_EQ(p.entries[0].colour, 1u);
    EXPECT_STREQ(p.entries[0].name, "a\x81");

    // UTF-16 with an odd number of bytes: the odd byte is dropped.
    std::string u16("\xFF\xFE"
                    "1\0;\0x\0\n\0"
                    "2\0A",
                    13);
    p = parse(u16);
    EXPECT_EQ(p.entries[0].colour, 1u);
    EXPECT_STREQ(p.entries[0].name, "x");
    EXPECT_EQ(p.entries[1].colour, 2u);
    // Only a mark.
    p = parse("\xFE\xFF");
    expectDefaultsFrom(p, 0);
    p = parse("\xFF"); // a lone lead byte is colour text that reads as 0
    EXPECT_EQ(p.entries[0].colour, 0u);
    expectDefaultsFrom(p, 1);

    // Invalid UTF-8 after the mark becomes replacement characters, not an overread.
    p = parse("\xEF\xBB\xBF"
              "1;a\xC3\n2;\xF0\x9F\n");
    EXPECT_EQ(p.entries[0].colour, 1u);
    EXPECT_EQ(p.entries[0].name[0], 'a');
    EXPECT_EQ(p.entries[1].colour, 2u);
}

TEST(WritePalette, DefaultLineAndLayout) {
    std::vector<uint8_t> b = formatPalette(defaultPalette(), TextEncoding::Ansi, nativeCodec());
    std::string text(b.begin(), b.end());
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "FFFFFF;白,E0E0E0,808080,404040");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
    EXPECT_NE(text.find("202020\r\n"), std::string::npos);
    // The whole built-in palette, row by row as the grid shows it.
    EXPECT_EQ(text, "FFFFFF;白,E0E0E0,808080,404040\r\n"
                    "FF0000;赤,FF8080,800000,400000\r\n"
                    "FFFF00;黄色,FFFF80,808000,404000\r\n"
                    "00FF00;緑,80FF80,008000,004000\r\n"
                    "00FFFF;水色,80FFFF,008080,004040\r\n"
                    "0000FF;青,8080FF,000080,000040\r\n"
                    "FF00FF;紫,FF80FF,800080,400040\r\n"
                    "000000;黒,C0C0C0,606060,202020\r\n");
}

TEST(WritePalette, RoundTripKeepsTheEncoding) {
    const char *files[] = {"ansi.cpe", "utf8_mark.cpe", "utf16le.cpe", "utf16be.cpe"};
    for (const char *file : files) {
        std::vector<uint8_t> in = readFixture(file);
        Palette p = defaultPalette();
        TextEncoding e = parsePalette(in.data(), in.size(), nativeCodec(), p);
        setEntryName(p.entries[5], "新しい");
        p.entries[5].colour = 0xABCDEF;
        std::vector<uint8_t> out = formatPalette(p, e, nativeCodec());
        size_t mark;
        EXPECT_EQ(detectEncoding(out.data(), out.size(), &mark), e) << file;
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + mark, out.begin())) << file;
        Palette back = defaultPalette();
        parsePalette(out.data(), out.size(), nativeCodec(), back);
        for (int j = 0; j < kPaletteSize; ++j) {
            EXPECT_EQ(back.entries[j].colour, p.entries[j].colour) << file << j;
            EXPECT_STREQ(back.entries[j].name, p.entries[j].name) << file << j;
        }
    }
    // Big-endian units, CR LF included.
    std::vector<uint8_t> be = formatPalette(defaultPalette(), TextEncoding::Utf16Be, nativeCodec());
    ASSERT_GE(be.size(), 4u);
    EXPECT_EQ(be[0], 0xFE);
    EXPECT_EQ(be[2], 0x00);
    EXPECT_EQ(be[3], 'F');
    EXPECT_EQ(be[be.size() - 1], '\n');
    EXPECT_EQ(be[be.size() - 2], 0x00);
}

// Names may be 127 bytes each, but a line is read only up to 260 bytes (UTF-8 files: the
// file's bytes): what is written must read back with every colour, and with names that are
// at worst shortened.
TEST(WritePalette, LongNamesNeverCostAColourOnTheNextRead) {
    auto repeat = [](const char *s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    Palette p = defaultPalette();
    for (int j = 0; j < kPaletteSize; ++j)
        p.entries[j].colour = 0x010101u * static_cast<uint32_t>(j + 1);
    for (int f = 0; f < 4; ++f) {
        // Row 0: 127 bytes each; row 1: 100 bytes of double-byte text each (150 in UTF-8).
        setEntryName(p.entries[0 + 8 * f], std::string(127, static_cast<char>('a' + f)).c_str());
        setEntryName(p.entries[1 + 8 * f], repeat("赤", 50).c_str());
        // Row 2: the line is exactly 260 bytes (4 x 6 hex, 3 commas, 4 semicolons, 229).
        setEntryName(p.entries[2 + 8 * f], std::string(f ? 57 : 58, 'n').c_str());
        // Row 3: one byte more.
        setEntryName(p.entries[3 + 8 * f], std::string(f < 2 ? 58 : 57, 'm').c_str());
        // Row 4: short names, kept as they are.
        setEntryName(p.entries[4 + 8 * f], repeat("緑", f + 1).c_str());
    }
    for (TextEncoding e :
         {TextEncoding::Ansi, TextEncoding::Utf8, TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
        SCOPED_TRACE(static_cast<int>(e));
        std::vector<uint8_t> out = formatPalette(p, e, nativeCodec());
        Palette back = defaultPalette();
        parsePalette(out.data(), out.size(), nativeCodec(), back);
        size_t lost[8] = {};
        for (int j = 0; j < kPaletteSize; ++j) {
            EXPECT_EQ(back.entries[j].colour, p.entries[j].colour) << j;
            std::string was = p.entries[j].name, got = back.entries[j].name;
            EXPECT_EQ(was.compare(0, got.size(), got), 0) << j << " reads back " << got;
            lost[j % 8] += was.size() - got.size();
        }
        EXPECT_GT(lost[0], 0u);
        EXPECT_GT(lost[1], 0u);
        EXPECT_EQ(lost[2], 0u) << "a line of exactly 260 bytes is read whole";
        EXPECT_EQ(lost[3], 1u) << "one byte over the limit costs one byte of a name";
        EXPECT_EQ(lost[4], 0u);
    }
    // A line that ended in half a character: its name loses that byte, not the next colour.
    std::vector<uint8_t> half = bytesOf("000001,000002;a\x81\r\n");
    Palette cut = defaultPalette();
    parsePalette(half.data(), half.size(), nativeCodec(), cut);
    ASSERT_STREQ(cut.entries[8].name, "a\x81");
    std::vector<uint8_t> again = formatPalette(cut, TextEncoding::Ansi, nativeCodec());
    Palette back = defaultPalette();
    parsePalette(again.data(), again.size(), nativeCodec(), back);
    EXPECT_EQ(back.entries[16].colour, defaultColour(16));
    EXPECT_STREQ(back.entries[8].name, "a");
    EXPECT_EQ(back.entries[0].colour, 1u);
    EXPECT_EQ(back.entries[8].colour, 2u);

    // Lines that fit are written as they always were.
    std::vector<uint8_t> out = formatPalette(p, TextEncoding::Ansi, nativeCodec());
    std::string text(out.begin(), out.end());
    std::string row4 = "050505;緑,0D0D0D;緑緑,151515;緑緑緑,1D1D1D;緑緑緑緑\r\n";
    EXPECT_NE(text.find("\r\n" + row4), std::string::npos) << text;
}

TEST(PaletteName, CleaningAndReservedNames) {
    struct Case {
        const char *typed;
        bool accepted;
        const char *name;
        const char *reserved;
    } cases[] = {
        {"a.b/c", true, "abc", nullptr},
        {"x\"y,z:;=[]\\|\t\x01w", true, "xyzw", nullptr},
        {"con", false, "con", "CON"},
        {"Com1", false, "Com1", "COM1"},
        {"lpt9", false, "lpt9", "LPT9"},
        {"default", false, "default", "DEFAULT"},
        {"clock$", false, "clock$", "CLOCK$"},
        {"con.", false, "con", "CON"},
        {"COM10", true, "COM10", nullptr},
        {"My Pal", true, "My Pal", nullptr},
        // "表" ends in 0x5C: stepped over whole, so it is not taken for a backslash.
        {"表示", true, "表示", nullptr},
        {"ａｂｃ", true, "ａｂｃ", nullptr},
    };
    for (const Case &c : cases) {
        NameCheck r = validatePaletteName(c.typed);
        EXPECT_EQ(r.accepted, c.accepted) << c.typed;
        EXPECT_EQ(r.name, c.name) << c.typed;
        if (c.reserved)
            EXPECT_STREQ(r.reserved, c.reserved) << c.typed;
        else
            EXPECT_EQ(r.reserved, nullptr) << c.typed;
    }
}

TEST(Settings, MyPaletteRoundTripAndShortValues) {
    uint32_t my[kMyPaletteSize];
    std::copy(kDefaultMyPalette, kDefaultMyPalette + kMyPaletteSize, my);
    std::string text = formatMyPalette(my);
    EXPECT_EQ(text.size(), 105u);
    EXPECT_EQ(text.substr(0, 14), "FF0000,FF8080,");
    EXPECT_EQ(text, "FF0000,FF8080,800000,400000,00FF00,80FF80,008000,004000,"
                    "0000FF,8080FF,000080,000040,FFFFFF,808080,000000,");
    EXPECT_EQ(kDefaultMyPalette[15], 0u); // the previous-colour slot starts black
    uint32_t back[kMyPaletteSize] = {};
    parseMyPalette(text.c_str(), back);
    for (int k = 0; k < kMyPaletteStored; ++k)
        EXPECT_EQ(back[k], my[k]);

    uint32_t partial[kMyPaletteSize];
    std::fill(partial, partial + kMyPaletteSize, 0x111111u);
    parseMyPalette("123456,ABCDEF,12", partial); // two whole groups and a fragment
    EXPECT_EQ(partial[0], 0x123456u);
    EXPECT_EQ(partial[1], 0xABCDEFu);
    EXPECT_EQ(partial[2], 0x111111u);
    parseMyPalette("ABCDEF", partial); // the last group needs no comma
    EXPECT_EQ(partial[0], 0xABCDEFu);
    parseMyPalette("", partial);
    EXPECT_EQ(partial[0], 0xABCDEFu);
}

TEST(Settings, SelectSplitsAtTheFirstBackslash) {
    std::string folder, name;
    splitSelect("DEFAULT", folder, name);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(name, "DEFAULT");
    splitSelect("A\\b\\c", folder, name);
    EXPECT_EQ(folder, "A");
    EXPECT_EQ(name, "b\\c");
    splitSelect("表\\x", folder, name); // the trail byte of 表 is not a separator
    EXPECT_EQ(folder, "表");
    EXPECT_EQ(name, "x");
    EXPECT_EQ(joinSelect("A", "b"), "A\\b");
    EXPECT_EQ(joinSelect("", "b"), "b");
}

// Blanks at either end and enclosing quotes are what the profile strips from a value.
TEST(Settings, SelectIsQuotedWhereTheProfileWouldChangeIt) {
    const struct {
        const char *folder, *name, *stored;
    } cases[] = {
        {"", " a", "\" a\""},
        {"", "a ", "\"a \""},
        {"", "a\t", "\"a\t\""},
        {" F", "a", "\" F\\a\""},
        {"F", "a ", "\"F\\a \""},
        {"", "'a'", "\"'a'\""},
        {"'F", "a'", "\"'F\\a'\""},
        {"", "'", "'"},
        {"", "'a", "'a"},
        {"", "a'", "a'"},
        {"", "a b", "a b"},
        {"", "表", "表"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("[") + c.folder + "][" + c.name + "]");
        EXPECT_EQ(joinSelect(c.folder, c.name), c.stored);
        std::string folder = "x", name = "x";
        splitSelect(c.stored, folder, name);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(name, c.name);
    }
    // A lone quote encloses nothing.
    std::string folder, name;
    splitSelect("\"", folder, name);
    EXPECT_EQ(name, "\"");
    splitSelect("\"\"", folder, name);
    EXPECT_EQ(name, "");
}

TEST(Settings, DeleteListLines) {
    struct Case {
        std::string file;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"", {}},
        {"C:\\p\\a.cpe\n", {"C:\\p\\a.cpe"}},
        {"a\nb", {"a", "b"}},           // the last line needs no line feed
        {"a\r\n\n\r\nb\n", {"a", "b"}}, // CR LF and empty lines
        {"a\r\r\n", {"a\r"}},           // only the CR before the line feed goes
        {std::string("x\0y\nz", 5), {"x", "z"}},
        {"表\\x\n", {"表\\x"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseDeleteList(reinterpret_cast<const uint8_t *>(c.file.data()), c.file.size()),
                  c.paths)
            << c.file;
}

TEST(Colours, RedBlueExchange) {
    EXPECT_EQ(swapRedBlue(0x123456), 0x563412u);
    EXPECT_EQ(swapRedBlue(swapRedBlue(0xABCDEF)), 0xABCDEFu);
}
