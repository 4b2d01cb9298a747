// Code-page-932 text helpers. No Windows header: also built natively under the sanitizers.
// Text is a byte string; a lead byte and the byte after it form one character and are
// always stepped over together, so a trail byte is never taken for '\\', '/', ',' or '"'.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sjis {

// The lead-byte ranges used throughout the suite: 0x80–0xA0 and 0xE0–0xFF.
constexpr bool isLeadByte(unsigned char c) { return (c >= 0x80 && c <= 0xA0) || c >= 0xE0; }

// Length in bytes of the character starting at s[i] within n bytes: 1, or 2 for a lead byte
// followed by another byte (a lead byte as the last byte counts as one).
constexpr size_t charLength(const char *s, size_t i, size_t n) {
    return (i + 1 < n && isLeadByte(static_cast<unsigned char>(s[i])) && s[i + 1] != '\0') ? 2
                                                                                            : 1;
}

// Position of the first ch (a single-byte character) in s[0..n), or n.
size_t find(const char *s, size_t n, char ch);
// Position of the last ch in s[0..n), or n when absent.
size_t findLast(const char *s, size_t n, char ch);
// Largest length <= maxBytes that does not cut a double-byte character of s[0..n).
size_t fitLength(const char *s, size_t n, size_t maxBytes);
// Copies s (NUL-terminated) into dst of capacity cap (> 0), cut at a character boundary;
// returns the bytes copied without the NUL.
size_t copyBounded(char *dst, size_t cap, const char *s);
// Byte-wise equality over NUL-terminated texts.
bool equal(const char *a, const char *b);
// Equality ignoring ASCII case only; double-byte characters compare byte for byte.
bool equalIgnoreAsciiCase(const char *a, const char *b);
// Length of a NUL-terminated text within at most max bytes (max when no NUL).
size_t boundedLength(const char *s, size_t max);

} // namespace sjis
