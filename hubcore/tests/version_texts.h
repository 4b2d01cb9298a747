// Every host and exedit version text with its index, written out independently of the hub's
// own tables, so that a wrong text, a wrong order or an index off by one shows.
//
// '.' is written as '_': the Wine tests' executables play the host, and the hub reads them for
// the host's version, so they must not carry a version text of their own. version() turns an
// entry into the real text at run time.
#pragma once

#include <cstddef>
#include <string>

namespace hubtest {

struct VersionText {
    const char *text; // '_' for '.'
    int index;
};

// "1_10" -> "1.10"
inline std::string version(std::string text) {
    for (char &c : text)
        if (c == '_') c = '.';
    return text;
}

// In the order the host's versions are listed, newest first.
inline constexpr VersionText kHostVersionTexts[] = {
    {"1_10", 56},   {"1_10rc2", 55}, {"1_10rc1", 54}, {"1_00", 53},   {"0_99m", 52},
    {"0_99l", 51},  {"0_99k2", 50},  {"0_99k", 49},   {"0_99j2", 48}, {"0_99j", 47},
    {"0_99i9", 46}, {"0_99i8", 45},  {"0_99i7", 44},  {"0_99i6", 43}, {"0_99i5", 42},
    {"0_99i4", 41}, {"0_99i3", 40},  {"0_99i2", 39},  {"0_99i", 38},  {"0_99h4", 37},
    {"0_99h3", 36}, {"0_99h2", 35},  {"0_99h", 34},   {"0_99g4", 33}, {"0_99g3", 32},
    {"0_99g2", 31}, {"0_99g", 30},   {"0_99f", 29},   {"0_99e2", 28}, {"0_99e", 27},
    {"0_99d3", 26}, {"0_99d2", 25},  {"0_99d", 24},   {"0_99c3", 23}, {"0_99c2", 22},
    {"0_99c", 21},  {"0_99b", 20},   {"0_99a3", 19},  {"0_99a2", 18}, {"0_99a", 17},
    {"0_99", 16},   {"0_98d", 15},   {"0_98c", 14},   {"0_98b", 13},  {"0_98a", 12},
    {"0_98", 11},   {"0_97f", 10},   {"0_97e", 9},    {"0_97d", 8},   {"0_97c", 7},
    {"0_97b", 6},   {"0_97a", 5},    {"0_97", 4},     {"0_96i", 3},   {"0_96h", 2},
    {"0_96g", 1},
};

// In the order they are tried, newest first.
inline constexpr VersionText kExeditVersionTexts[] = {
    {"0_92", 52},   {"0_91c", 51},  {"0_91b", 50},  {"0_91a", 49},  {"0_91", 48},   {"0_90e5", 47},
    {"0_90e4", 46}, {"0_90e3", 45}, {"0_90e2", 44}, {"0_90e", 43},  {"0_90d3", 42}, {"0_90d2", 41},
    {"0_90d", 40},  {"0_90c4", 39}, {"0_90c3", 38}, {"0_90c2", 37}, {"0_90c", 36},  {"0_90b", 35},
    {"0_90a4", 34}, {"0_90a3", 33}, {"0_90a2", 32}, {"0_90a", 31},  {"0_90", 30},   {"0_89p2", 29},
    {"0_89p", 28},  {"0_89o", 27},  {"0_89n", 26},  {"0_89m2", 25}, {"0_89m", 24},  {"0_89l3", 23},
    {"0_89l2", 22}, {"0_89l", 21},  {"0_89k", 20},  {"0_89j2", 19}, {"0_89j", 18},  {"0_89i", 17},
    {"0_89h", 16},  {"0_89g", 15},  {"0_89f", 14},  {"0_89e", 13},  {"0_89d", 12},  {"0_89c", 11},
    {"0_89b", 10},  {"0_89a2", 9},  {"0_89a", 8},   {"0_89", 7},    {"0_88b", 6},   {"0_88a", 5},
    {"0_88", 4},    {"0_87i", 3},   {"0_87h", 2},   {"0_87g", 1},
};

// Index of a real version text in one of the lists above, or 0.
template <size_t N> int indexIn(const VersionText (&list)[N], const std::string &text) {
    for (const VersionText &v : list)
        if (version(v.text) == text) return v.index;
    return 0;
}

static_assert(sizeof kHostVersionTexts / sizeof kHostVersionTexts[0] == 56);
static_assert(sizeof kExeditVersionTexts / sizeof kExeditVersionTexts[0] == 52);

} // namespace hubtest
