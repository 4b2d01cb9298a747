#include "hubcore/version_scan.h"

#include <cstring>
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hub {

constexpr char kHostVersions[kHostVersionCount][kVersionTextSize] = {
    "1.10",   "1.10rc2", "1.10rc1", "1.00",   "0.99m",  "0.99l",  "0.99k2", "0.99k",
    "0.99j2", "0.99j",   "0.99i9",  "0.99i8", "0.99i7", "0.99i6", "0.99i5", "0.99i4",
    "0.99i3", "0.99i2",  "0.99i",   "0.99h4", "0.99h3", "0.99h2", "0.99h",  "0.99g4",
    "0.99g3", "0.99g2",  "0.99g",   "0.99f",  "0.99e2", "0.99e",  "0.99d3", "0.99d2",
    "0.99d",  "0.99c3",  "0.99c2",  "0.99c",  "0.99b",  "0.99a3", "0.99a2", "0.99a",
    "0.99",   "0.98d",   "0.98c",   "0.98b",  "0.98a",  "0.98",   "0.97f",  "0.97e",
    "0.97d",  "0.97c",   "0.97b",   "0.97a",  "0.97",   "0.96i",  "0.96h",  "0.96g",
};

constexpr char kExeditVersions[kExeditVersionCount][kVersionTextSize] = {
    "0.92",   "0.91c",  "0.91b",  "0.91a",  "0.91",   "0.90e5", "0.90e4", "0.90e3", "0.90e2",
    "0.90e",  "0.90d3", "0.90d2", "0.90d",  "0.90c4", "0.90c3", "0.90c2", "0.90c",  "0.90b",
    "0.90a4", "0.90a3", "0.90a2", "0.90a",  "0.90",   "0.89p2", "0.89p",  "0.89o",  "0.89n",
    "0.89m2", "0.89m",  "0.89l3", "0.89l2", "0.89l",  "0.89k",  "0.89j2", "0.89j",  "0.89i",
    "0.89h",  "0.89g",  "0.89f",  "0.89e",  "0.89d",  "0.89c",  "0.89b",  "0.89a2", "0.89a",
    "0.89",   "0.88b",  "0.88a",  "0.88",   "0.87i",  "0.87h",  "0.87g",
};

namespace {

// The texts are shorter than kVersionTextSize and padded with NULs, so a text equals one of
// them exactly when its padded bytes, read as one number, do. The numbers are sorted when
// the module is built, and a text is looked up in a few compares: a file of text can hold a
// candidate every few hundred bytes.
constexpr uint64_t keyOf(const char *text) {
    uint64_t key = 0;
    for (size_t i = 0; i < kVersionTextSize && text[i] != '\0'; ++i)
        key |= uint64_t{static_cast<uint8_t>(text[i])} << (8 * i);
    return key;
}

template <int Count> struct SortedTable {
    uint64_t keys[Count];
    int indexes[Count];
};

template <int Count>
constexpr SortedTable<Count> sortedTable(const char (&table)[Count][kVersionTextSize]) {
    SortedTable<Count> sorted{};
    for (int p = 0; p < Count; ++p) {
        uint64_t key = keyOf(table[p]);
        int i = p;
        for (; i > 0 && sorted.keys[i - 1] > key; --i) {
            sorted.keys[i] = sorted.keys[i - 1];
            sorted.indexes[i] = sorted.indexes[i - 1];
        }
        sorted.keys[i] = key;
        sorted.indexes[i] = Count - p;
    }
    return sorted;
}

template <int Count> constexpr bool eachKeyOnce(const SortedTable<Count> &table) {
    for (int i = 1; i < Count; ++i)
        if (table.keys[i - 1] >= table.keys[i]) return false;
    return true;
}

constexpr SortedTable<kHostVersionCount> kHostSorted = sortedTable(kHostVersions);
constexpr SortedTable<kExeditVersionCount> kExeditSorted = sortedTable(kExeditVersions);
static_assert(eachKeyOnce(kHostSorted) && eachKeyOnce(kExeditSorted));

template <int Count> int indexIn(const SortedTable<Count> &table, const char *text) {
    for (size_t i = 0; text[i] != '\0'; ++i)
        if (i == kVersionTextSize - 1) return 0; // longer than every entry
    uint64_t key = keyOf(text);
    int low = 0, high = Count; // the first key at or above `key` lies in [low, high]
    while (low < high) {
        int middle = (low + high) / 2;
        if (table.keys[middle] < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low < Count && table.keys[low] == key ? table.indexes[low] : 0;
}

} // namespace

int hostVersionIndexOf(const char *text) {
    return indexIn(kHostSorted, text);
}

int exeditVersionIndexOf(const char *text) {
    return indexIn(kExeditSorted, text);
}

namespace {

bool isDigit01(uint8_t c) {
    return c == '0' || c == '1';
}

// Appends data[from..to) to a bounded text, remembering when it did not fit.
void appendBounded(char *text, size_t capacity, size_t &length, bool &tooLong, const uint8_t *data,
                   size_t from, size_t to) {
    size_t n = to - from;
    size_t room = capacity - length;
    if (n > room) {
        tooLong = true;
        n = room;
    }
    std::memcpy(text + length, data + from, n);
    length += n;
}

// A load across two cache lines costs two, so a search steps back from `base` to a 32-byte
// boundary of the memory where the block reaches that far; what lies before the tested
// position is passed over anyway.
inline size_t alignedBack(const uint8_t *data, size_t base) {
    size_t back = reinterpret_cast<uintptr_t>(data + base) & 31;
    return base >= back ? base - back : base;
}

namespace plain {
inline uint64_t candidateMask(const uint8_t *data, size_t n, bool before, bool) {
    uint64_t m = 0;
    for (size_t i = 0; i < n && i < 64; ++i)
        if (data[i] == '.' && (i ? isDigit01(data[i - 1]) : before)) m |= uint64_t{1} << i;
    return m;
}
inline size_t skipToPair(const uint8_t *, size_t base, size_t) {
    return base;
}
inline size_t skipToCandidate(const uint8_t *, size_t base, size_t) {
    return base;
}
inline uint64_t pairMask(const uint8_t *data, size_t n) {
    uint64_t m = 0;
    for (size_t i = 0; i < n && i < 64; ++i)
        if (data[i] == kVersionSignature[0] && i + 1 < n && data[i + 1] == kVersionSignature[1])
            m |= uint64_t{1} << i;
    return m;
}
#include "hubcore/version_scan_loops.inc"
} // namespace plain

#if defined(__i386__) || defined(__x86_64__)
// The same loops with SSE2 compares, taken when the processor has them. The 32-bit build
// may not assume SSE2 elsewhere, so only this stretch is compiled for it.
#pragma GCC push_options
#pragma GCC target("sse2")
namespace sse2 {
// 64 bits from 4 compares of 16 bytes.
inline uint64_t bits(__m128i e0, __m128i e1, __m128i e2, __m128i e3) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e0))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e1))) << 16 |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e2))) << 32 |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e3))) << 48;
}
inline __m128i load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Both masks compare each 16 bytes with the byte before it (or after it) loaded a byte
// apart, and build the bits only for the rare stretch that holds a candidate.
inline uint64_t candidateMask(const uint8_t *data, size_t n, bool before, bool lookBack) {
    if (n < 64 || !lookBack) return plain::candidateMask(data, n, before, lookBack);
    const __m128i dot = _mm_set1_epi8('.');
    // '0' and '1' are the bytes that read '1' with the low bit set
    const __m128i one = _mm_set1_epi8(1), digit = _mm_set1_epi8('1');
    __m128i e[4];
    for (int k = 0; k < 4; ++k) {
        __m128i isDot = _mm_cmpeq_epi8(load(data + 16 * k), dot);
        __m128i after = _mm_cmpeq_epi8(_mm_or_si128(load(data + 16 * k - 1), one), digit);
        e[k] = _mm_and_si128(isDot, after);
    }
    if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(e[0], e[1]), _mm_or_si128(e[2], e[3]))))
        return 0;
    return bits(e[0], e[1], e[2], e[3]);
}

// The first stretch of 64 bytes from data[base] that may hold a pair (a multiple of 64
// further on), passing over the many that hold none at full speed, 128 bytes at a time.
inline size_t skipToPair(const uint8_t *data, size_t base, size_t n) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(kVersionSignature[0]));
    const __m128i b = _mm_set1_epi8(static_cast<char>(kVersionSignature[1]));
    auto at = [&](const uint8_t *p) {
        return _mm_and_si128(_mm_cmpeq_epi8(load(p), a), _mm_cmpeq_epi8(load(p + 1), b));
    };
    auto any64 = [&](const uint8_t *p) {
        return _mm_or_si128(_mm_or_si128(at(p), at(p + 16)), _mm_or_si128(at(p + 32), at(p + 48)));
    };
    for (; base + 129 <= n; base += 128) {
        const uint8_t *p = data + base;
        if (_mm_movemask_epi8(_mm_or_si128(any64(p), any64(p + 64)))) break;
    }
    for (; base + 65 <= n; base += 64)
        if (_mm_movemask_epi8(any64(data + base))) break;
    return base;
}

// The same for a '.' after a '0' or '1'; data[base - 1] must be readable.
inline size_t skipToCandidate(const uint8_t *data, size_t base, size_t n) {
    const __m128i dot = _mm_set1_epi8('.'), one = _mm_set1_epi8(1), digit = _mm_set1_epi8('1');
    auto at = [&](const uint8_t *p) {
        return _mm_and_si128(_mm_cmpeq_epi8(load(p), dot),
                             _mm_cmpeq_epi8(_mm_or_si128(load(p - 1), one), digit));
    };
    auto any64 = [&](const uint8_t *p) {
        return _mm_or_si128(_mm_or_si128(at(p), at(p + 16)), _mm_or_si128(at(p + 32), at(p + 48)));
    };
    for (; base + 128 <= n; base += 128) {
        const uint8_t *p = data + base;
        if (_mm_movemask_epi8(_mm_or_si128(any64(p), any64(p + 64)))) break;
    }
    for (; base + 64 <= n; base += 64)
        if (_mm_movemask_epi8(any64(data + base))) break;
    return base;
}

inline uint64_t pairMask(const uint8_t *data, size_t n) {
    if (n < 65) return plain::pairMask(data, n);
    const __m128i a = _mm_set1_epi8(static_cast<char>(kVersionSignature[0]));
    const __m128i b = _mm_set1_epi8(static_cast<char>(kVersionSignature[1]));
    __m128i e[4];
    for (int k = 0; k < 4; ++k)
        e[k] = _mm_and_si128(_mm_cmpeq_epi8(load(data + 16 * k), a),
                             _mm_cmpeq_epi8(load(data + 16 * k + 1), b));
    if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(e[0], e[1]), _mm_or_si128(e[2], e[3]))))
        return 0;
    return bits(e[0], e[1], e[2], e[3]);
}
#include "hubcore/version_scan_loops.inc"
} // namespace sse2
#pragma GCC pop_options
#endif

#if defined(__i386__) || defined(__x86_64__)
// The same loops 32 bytes at a time, for processors that have AVX2: passing over the bytes
// that hold nothing is most of a scan. (The fuzzing build's compiler takes the target its own
// way.)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
inline __m256i load(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
inline uint64_t bits(__m256i e0, __m256i e1) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(e0))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(e1))) << 32;
}
inline bool none(__m256i e) {
    return _mm256_testz_si256(e, e);
}

// A '.' after a '0' or '1' at each of the 32 bytes from p; p[-1] must be readable.
inline __m256i candidates(const uint8_t *p) {
    const __m256i dot = _mm256_set1_epi8('.'), one = _mm256_set1_epi8(1),
                  digit = _mm256_set1_epi8('1');
    return _mm256_and_si256(_mm256_cmpeq_epi8(load(p), dot),
                            _mm256_cmpeq_epi8(_mm256_or_si256(load(p - 1), one), digit));
}
// The signature's first two bytes at each of the 32 bytes from p; p[32] must be readable.
inline __m256i pairs(const uint8_t *p) {
    const __m256i a = _mm256_set1_epi8(static_cast<char>(kVersionSignature[0]));
    const __m256i b = _mm256_set1_epi8(static_cast<char>(kVersionSignature[1]));
    return _mm256_and_si256(_mm256_cmpeq_epi8(load(p), a), _mm256_cmpeq_epi8(load(p + 1), b));
}

inline uint64_t candidateMask(const uint8_t *data, size_t n, bool before, bool lookBack) {
    if (n < 64 || !lookBack) return plain::candidateMask(data, n, before, lookBack);
    __m256i e0 = candidates(data), e1 = candidates(data + 32);
    return none(_mm256_or_si256(e0, e1)) ? 0 : bits(e0, e1);
}
inline uint64_t pairMask(const uint8_t *data, size_t n) {
    if (n < 65) return plain::pairMask(data, n);
    __m256i e0 = pairs(data), e1 = pairs(data + 32);
    return none(_mm256_or_si256(e0, e1)) ? 0 : bits(e0, e1);
}

// Whether any of the 256 bytes from p equals c.
inline bool anyByte(const uint8_t *p, uint8_t c) {
    const __m256i v = _mm256_set1_epi8(static_cast<char>(c));
    auto at = [&](int k) { return _mm256_cmpeq_epi8(load(p + 32 * k), v); };
    __m256i a = _mm256_or_si256(_mm256_or_si256(at(0), at(1)), _mm256_or_si256(at(2), at(3)));
    __m256i b = _mm256_or_si256(_mm256_or_si256(at(4), at(5)), _mm256_or_si256(at(6), at(7)));
    return !none(_mm256_or_si256(a, b));
}

// Passes over the stretches of 256 bytes from data[base] in which `hit(p)` finds nothing, while
// base + 256 + reach <= n. Every hit holds the byte `rare`, which machine code seldom has, so a
// stretch without it is passed over on that byte alone; where it keeps coming up (text, random
// bytes), the test of the byte is left out for the more stretches the longer it does, and a
// stretch without it halves that run rather than ending it (in random bytes a third of the
// stretches lack it, too few to pay for the test). The full test runs in a loop of its own so
// that the 32-bit build keeps its constants in registers.
template <class Hit>
inline size_t skipStretches(const uint8_t *data, size_t base, size_t n, size_t reach, uint8_t rare,
                            Hit hit) {
    unsigned streak = 0;
    while (base + 256 + reach <= n) {
        if (!anyByte(data + base, rare)) {
            streak /= 2;
            base += 256;
            continue;
        }
        streak = streak < 32 ? 2 * streak + 1 : 63;
        // this stretch and the next `streak` ones take the full test alone
        for (unsigned k = 0; k <= streak && base + 256 + reach <= n; ++k, base += 256)
            if (hit(data + base)) return base;
    }
    return base;
}

// As the SSE2 ones: the first stretch of 64 bytes from data[base] that may hold a hit.
inline size_t skipToCandidate(const uint8_t *data, size_t base, size_t n) {
    auto any128 = [&](const uint8_t *p) {
        return _mm256_or_si256(_mm256_or_si256(candidates(p), candidates(p + 32)),
                               _mm256_or_si256(candidates(p + 64), candidates(p + 96)));
    };
    base = skipStretches(data, base, n, 0, '.', [&](const uint8_t *p) {
        return !none(_mm256_or_si256(any128(p), any128(p + 128)));
    });
    for (; base + 64 <= n; base += 64)
        if (!none(_mm256_or_si256(candidates(data + base), candidates(data + base + 32)))) break;
    return base;
}
inline size_t skipToPair(const uint8_t *data, size_t base, size_t n) {
    auto any128 = [&](const uint8_t *p) {
        return _mm256_or_si256(_mm256_or_si256(pairs(p), pairs(p + 32)),
                               _mm256_or_si256(pairs(p + 64), pairs(p + 96)));
    };
    base = skipStretches(data, base, n, 1, kVersionSignature[0], [&](const uint8_t *p) {
        return !none(_mm256_or_si256(any128(p), any128(p + 128)));
    });
    for (; base + 65 <= n; base += 64)
        if (!none(_mm256_or_si256(pairs(data + base), pairs(data + base + 32)))) break;
    return base;
}
#include "hubcore/version_scan_loops.inc"
} // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Asked when the module is loaded: a function's static would be set up on first use, and the
// C++ runtime's set-up for that crashes when its allocation fails.
const ScanLoops g_bestLoops = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"))
                                  ? ScanLoops::Avx2
                              : __builtin_cpu_supports("sse2") ? ScanLoops::Sse2
                                                               : ScanLoops::Plain;
#endif

size_t findCandidateDot(ScanLoops loops, const uint8_t *data, size_t pos, size_t n,
                        bool *digitAtEnd) {
#if defined(__i386__) || defined(__x86_64__)
    if (loops == ScanLoops::Avx2) return avx2::findCandidateDot(data, pos, n, digitAtEnd);
    if (loops == ScanLoops::Sse2) return sse2::findCandidateDot(data, pos, n, digitAtEnd);
#endif
    return plain::findCandidateDot(data, pos, n, digitAtEnd);
}

size_t findSignature(ScanLoops loops, const uint8_t *data, size_t pos, size_t n, size_t *matched) {
#if defined(__i386__) || defined(__x86_64__)
    if (loops == ScanLoops::Avx2) return avx2::findSignature(data, pos, n, matched);
    if (loops == ScanLoops::Sse2) return sse2::findSignature(data, pos, n, matched);
#endif
    return plain::findSignature(data, pos, n, matched);
}

} // namespace

ScanLoops bestScanLoops() {
#if defined(__i386__) || defined(__x86_64__)
    return g_bestLoops;
#else
    return ScanLoops::Plain;
#endif
}

ScanLoops usableScanLoops(ScanLoops wanted) {
    ScanLoops best = bestScanLoops();
    return static_cast<int>(wanted) < static_cast<int>(best) ? wanted : best;
}

// ---- host ----------------------------------------------------------------------------

void HostVersionScan::startCandidate(uint8_t digit) {
    candidate_[0] = static_cast<char>(digit);
    candidate_[1] = '.';
    candidateLength_ = 2;
    candidateTooLong_ = false;
    state_ = State::InCandidate;
}

size_t HostVersionScan::readCandidate(const uint8_t *data, size_t pos, size_t n) {
    const void *nul = std::memchr(data + pos, 0, n - pos);
    size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : n;
    appendBounded(candidate_, 15, candidateLength_, candidateTooLong_, data, pos, end);
    if (!nul) return n;
    endCandidate();
    return end + 1;
}

void HostVersionScan::endCandidate() {
    state_ = State::Testing;
    if (candidateTooLong_) return;
    candidate_[candidateLength_] = '\0';
    int index = hostVersionIndexOf(candidate_);
    if (index == 0) return;
    index_ = index;
    std::memcpy(text_, candidate_, candidateLength_ + 1);
    state_ = State::Done;
}

size_t HostVersionScan::testDots(const uint8_t *data, size_t pos, size_t n) {
    while (pos < n) {
        bool digitAtEnd = false;
        size_t d = findCandidateDot(loops_, data, pos, n, &digitAtEnd);
        if (d == n) {
            if (digitAtEnd) {
                digit_ = data[n - 1];
                state_ = State::AfterDigit;
            }
            return n;
        }
        startCandidate(data[d - 1]);
        pos = readCandidate(data, d + 1, n);
        if (state_ != State::Testing) return pos; // found, or the block ended in it
    }
    return pos;
}

bool HostVersionScan::feed(const uint8_t *data, size_t n) {
    size_t pos = 0;
    while (pos < n && state_ != State::Done) {
        switch (state_) {
        case State::AfterDigit:
            // The byte after a tested digit is consumed either way.
            if (data[pos] == '.')
                startCandidate(digit_);
            else
                state_ = State::Testing;
            ++pos;
            break;
        case State::InCandidate: pos = readCandidate(data, pos, n); break;
        case State::Testing: pos = testDots(data, pos, n); break;
        case State::Done: break;
        }
    }
    return state_ == State::Done;
}

int HostVersionScan::finish() {
    if (state_ == State::InCandidate) endCandidate();
    if (state_ != State::Done) state_ = State::Done;
    return index_;
}

// ---- exedit --------------------------------------------------------------------------

void ExeditVersionScan::endText() {
    done_ = true;
    if (versionTooLong_) return;
    version_[versionLength_] = '\0';
    int index = exeditVersionIndexOf(version_);
    if (index == 0) return;
    index_ = index;
    std::memcpy(text_, version_, versionLength_ + 1);
}

size_t ExeditVersionScan::findStart(const uint8_t *data, size_t pos, size_t n) {
    size_t matched = 0;
    size_t next = findSignature(loops_, data, pos, n, &matched);
    matched_ = matched;
    return next;
}

bool ExeditVersionScan::feed(const uint8_t *data, size_t n) {
    constexpr size_t kSignatureLength = sizeof kVersionSignature;
    size_t pos = 0;
    while (pos < n && !done_) {
        if (matched_ == 0) {
            pos = findStart(data, pos, n);
        } else if (matched_ < kSignatureLength) {
            matched_ = data[pos] == kVersionSignature[matched_] ? matched_ + 1 : 0;
            ++pos;
        } else {
            const void *nul = std::memchr(data + pos, 0, n - pos);
            size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : n;
            appendBounded(version_, 7, versionLength_, versionTooLong_, data, pos, end);
            if (nul) endText();
            pos = end;
        }
    }
    return done_;
}

int ExeditVersionScan::finish() {
    if (!done_ && matched_ == sizeof kVersionSignature) endText();
    done_ = true;
    return index_;
}

} // namespace hub
