// Code-page-932 text helpers used by the catalogue and the object-file writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <climits>
#include <string>
#include <string_view>

namespace anmshelf {

// First byte of a double-byte character, as the script sorter has always judged it.
inline bool isLeadByte(unsigned char c) {
    return (c >= 0x80 && c <= 0xA0) || c >= 0xE0;
}

// Length of the character at s[i]: 2 for a lead byte with a byte after it, else 1.
inline size_t charLengthAt(std::string_view s, size_t i) {
    return isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Removes every single-byte character found in bytes, stepping over double-byte
// characters whole. Returns whether anything was removed.
inline bool removeSingleBytes(std::string &text, std::string_view bytes) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = charLengthAt(text, i);
        if (n == 2 || bytes.find(text[i]) == std::string_view::npos) out.append(text, i, n);
        i += n;
    }
    if (out.size() == text.size()) return false;
    text.swap(out);
    return true;
}

// Length of the longest prefix of s[0, n) that ends on a character boundary and holds at
// most max bytes.
inline size_t fitWholeCharacters(const char *s, size_t n, size_t max) {
    size_t i = 0;
    while (i < n) {
        size_t step = (isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < n) ? 2 : 1;
        if (i + step > max) break;
        i += step;
    }
    return i;
}

// Leading-number parse in the manner of atoi, clamped to the int range instead of
// overflowing.
inline int32_t leadingNumber(const char *s) {
    long long v = std::strtoll(s, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Opening a file in text mode turns CR LF into LF; the files are read in binary and
// converted the same way so that both builds see the same text.
inline std::string textModeView(const std::string &bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out.push_back(bytes[i]);
    }
    return out;
}

bool readWholeFile(const char *path, std::string &out);

} // namespace anmshelf
