// Palette files of every malformed kind, read by the plug-in when the user selects them:
// the grid shows what the format's rules make of the bytes, no message is shown, and the
// files stay byte for byte as they were.
#include "tintbox/palette_store.h"
#include "tintbox/tests/session.h"
#include "tintbox/win_files.h"

#include <gtest/gtest.h>

#include <cstdio>

using tbtest::Session;

namespace {

// A linear congruential generator whose unsigned arithmetic wraps, so a seed gives the same bytes
// on each run. The top eight bits are taken because the low ones repeat after short periods.
std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char &c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

struct File {
    const char *name;
    std::string bytes;
};

std::vector<File> malformedFiles() {
    std::string longLine(1000, 'A');
    std::string manyLines;
    // Each line is 1000 + 1 + 300 + 2 = 1303 bytes, and there are more lines than the grid has
    // rows.
    for (int i = 0; i < 40; ++i)
        manyLines += longLine + ";" + std::string(300, 'n') + "\r\n";
    // Contents with a NUL inside are given a length, as a plain literal would end at the first
    // NUL. The utf16le_odd file is 2 + 6 + 1 = 9 bytes, which leaves half a unit at its end.
    return {
        {"noise", noise(3000, 1)},
        {"noise_lines", noise(200, 2) + "\n" + noise(200, 3) + "\n" + noise(999, 4)},
        {"utf16le_odd", std::string("\xFF\xFE", 2) + std::string("F\0F\0;\0", 6) + "x"},
        {"utf16le_noise", std::string("\xFF\xFE", 2) + noise(777, 5)},
        {"utf16be_one", std::string("\xFE\xFF", 2) + "A"},
        {"utf8_bad", "\xEF\xBB\xBF"
                     "FF0000;\xC3\x28\xE2\x82,\xF0\x9F\x98;x\r\n\xFF\xFE\n"},
        {"nul_inside", std::string("FF0000;a\0b,00FF00\r\n123456\r\n", 28)},
        {"lead_at_end", "FF0000;\x81"},
        {"bom_only", "\xFF\xFE"},
        {"long_lines", manyLines},
        {"empty", ""},
    };
}

// SendMessageA returns once the window has handled the right click, so the clipboard can be read
// at once.
std::string copied(Session &s, int j) {
    SendMessageA(s.cell(j), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    return tbtest::clipboardText();
}

} // namespace

TEST(TintboxMalformed, PaletteFilesOfAnyBytes) {
    const std::vector<File> files = malformedFiles();
    Session s("malformed", [&](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        for (const File &f : files)
            ASSERT_TRUE(sim::writeFile(d + f.name + ".cpe", f.bytes)) << f.name;
    });
    for (const File &f : files) {
        sim::Dialogs::get().clear();
        ASSERT_TRUE(s.select("", f.name)) << f.name;
        EXPECT_TRUE(sim::Dialogs::get().seen().empty()) << f.name;
        // The expected colours come from the same parser, so this compares the window with the
        // parser and does not judge the parser's own rules.
        tintbox::Palette want = tintbox::defaultPalette();
        tintbox::parsePalette(reinterpret_cast<const uint8_t *>(f.bytes.data()), f.bytes.size(),
                              tintbox::systemCodec(), want);
        for (int j = 0; j < tintbox::kPaletteSize; ++j) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(want.entries[j].colour));
            EXPECT_EQ(copied(s, j), hex) << f.name << " cell " << j;
        }
    }
    // Stopped before the files are read back, so that a write during shutdown shows up too.
    s.host().stop();
    for (const File &f : files)
        EXPECT_EQ(sim::readFile(s.paletteFile(f.name)), f.bytes) << f.name;
}
