#include "search.h"

#include "text.h"

namespace anmshelf {

namespace {

unsigned char fold(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

size_t charLength(std::string_view s, size_t i) {
    return isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

bool matchesAt(std::string_view text, size_t at, std::string_view pattern) {
    if (pattern.size() > text.size() - at) return false;
    for (size_t i = 0; i < pattern.size();) {
        size_t n = charLength(pattern, i);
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
    for (size_t at = 0; at < text.size(); at += charLength(text, at))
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
        start = row + 1 == n ? 0 : row + 1;
        const ScriptEntry &e = entries[row];
        bool found = mode == kSearchMemos ? e.memo && containsFolded(*e.memo, pattern)
                                          : containsFolded(e.name, pattern);
        if (found) return static_cast<int>(row);
    }
    return -1;
}

bool removeBreaks(std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (isLeadByte(c) && i + 1 < text.size()) {
            out.push_back(text[i]);
            out.push_back(text[++i]);
        } else if (c != '\t' && c != '\n' && c != '\r') {
            out.push_back(text[i]);
        }
    }
    if (out.size() == text.size()) return false;
    text.swap(out);
    return true;
}

} // namespace anmshelf
