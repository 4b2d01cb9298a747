/*
 * Walks text character by character to find a pattern, and runs that test over the catalogue's
 * names or memos as a ring that the next call can resume through start.
 */
#include "search.h"

#include "text.h"

namespace anmshelf {

namespace {

unsigned char fold(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool matchesAt(std::string_view text, size_t at, std::string_view pattern) {
    // The caller keeps at below text.size(), so the subtraction can't wrap, and text[at + i] stays
    // in bounds in the loop.
    if (pattern.size() > text.size() - at) return false;
    for (size_t i = 0; i < pattern.size();) {
        size_t n = charLengthAt(pattern, i);
        if (n == 2) {
            if (text[at + i] != pattern[i] || text[at + i + 1] != pattern[i + 1]) return false;
        } else if (fold(static_cast<unsigned char>(text[at + i])) !=
                   fold(static_cast<unsigned char>(pattern[i]))) {
            return false;
        }
        i += n;
    }
    return true;
}

} // namespace

bool containsFolded(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return false;
    // Steps over whole characters, so a match never begins on the trail byte of a double-byte one.
    for (size_t at = 0; at < text.size(); at += charLengthAt(text, at))
        if (matchesAt(text, at, pattern)) return true;
    return false;
}

int searchEntries(const std::vector<ScriptEntry> &entries, int mode, std::string_view pattern,
                  size_t &start) {
    const size_t n = entries.size();
    if (n == 0) return -1;
    if (start >= n) start = 0;
    for (size_t tried = 0; tried < n; ++tried) {
        size_t row = start;
        // Moved on before the test, so a hit leaves start past it: with three rows and start 2,
        // row 2 is tried and start becomes 0.
        start = row + 1 == n ? 0 : row + 1;
        const ScriptEntry &e = entries[row];
        bool found = mode == kSearchMemos ? e.memo && containsFolded(*e.memo, pattern)
                                          : containsFolded(e.name, pattern);
        if (found) return static_cast<int>(row);
    }
    return -1;
}

bool removeBreaks(std::string &text) {
    return removeSingleBytes(text, "\t\n\r");
}

} // namespace anmshelf
