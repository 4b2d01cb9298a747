/*
 * Walks byte strings one character at a time, so a double-byte character is neither split nor
 * matched by its second byte. The scans and fitLength step by charLength, which must be given a
 * character boundary. copyBounded chains boundedLength and fitLength.
 */
#include "host/sjis.h"

namespace sjis {

size_t find(const char *s, size_t n, char ch) {
    for (size_t i = 0; i < n; i += charLength(s, i, n))
        if (s[i] == ch) return i;
    return n;
}

size_t findLast(const char *s, size_t n, char ch) {
    size_t last = n;
    for (size_t i = 0; i < n; i += charLength(s, i, n))
        if (s[i] == ch) last = i;
    return last;
}

size_t fitLength(const char *s, size_t n, size_t maxBytes) {
    if (n <= maxBytes) return n;
    size_t i = 0;
    while (i < n) {
        size_t step = charLength(s, i, n);
        // For 61 95 5C 62 and maxBytes 2, the pair at i = 1 would end at 3, so 1 is returned.
        if (i + step > maxBytes) break;
        i += step;
    }
    return i;
}

size_t copyBounded(char *dst, size_t cap, const char *s) {
    size_t n = boundedLength(s, cap);
    size_t len = fitLength(s, n, cap - 1);
    for (size_t i = 0; i < len; ++i) dst[i] = s[i];
    dst[len] = '\0';
    return len;
}

bool equal(const char *a, const char *b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == '\0') return true;
    }
}

static char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equalIgnoreAsciiCase(const char *a, const char *b) {
    while (*a && *b) {
        // A lead byte just before the NUL counts as one byte; otherwise a += 2 would jump past the
        // terminator.
        if (isLeadByte(static_cast<unsigned char>(*a)) && a[1] != '\0') {
            if (a[0] != b[0] || a[1] != b[1]) return false;
            a += 2;
            b += 2;
            continue;
        }
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
        ++a;
        ++b;
    }
    return *a == *b;
}

size_t boundedLength(const char *s, size_t max) {
    size_t n = 0;
    while (n < max && s[n] != '\0') ++n;
    return n;
}

} // namespace sjis
