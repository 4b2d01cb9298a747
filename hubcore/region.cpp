// Hue and saturation must be the very numbers that RGB2HSV gives, so the same
// double-precision arithmetic is used here (see colour.cpp).
#pragma GCC target("sse2", "fpmath=sse")

#include "hubcore/region.h"

#include "hubcore/colour.h"

#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include <emmintrin.h>

namespace region {

const Allocator kCrtAllocator = {std::calloc, std::realloc, std::free};

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Mask values while filling. Rejected pixels are remembered so that no pixel is
// converted and tested twice; they are cleared to 0 before the mask is returned.
constexpr uint8_t kIn = 1;
constexpr uint8_t kRejected = 2;

struct Range {
    double lo, hi;
    bool holds(double m) const { return lo <= m && m <= hi; }
};

enum class Measure { Alpha, Hue, Saturation, Value, Luminance, None };

// What a kind compares: 0-4 alpha, 5-9 hue, 10-14 saturation, 15-19 value, 20-24 luminance;
// within each five: >= T, <= T, >= start, <= start, start +- T.
Measure measureOf(uint32_t kind) {
    return kind < 25 ? static_cast<Measure>(kind / 5) : Measure::None;
}

bool hasStartTest(uint32_t kind) {
    return kind < 25 && kind % 5 < 2;
}

Range rangeOf(uint32_t kind, double start, int32_t t) {
    double scale = measureOf(kind) == Measure::Luminance && kind % 5 < 2 ? 100.0 : 1.0;
    double td = static_cast<double>(t);
    switch (kind % 5) {
    case 0: return {scale * td, kInf};
    case 1: return {-kInf, scale * td};
    case 2: return {start, kInf};
    case 3: return {-kInf, start};
    default: return {start - td, start + td};
    }
}

struct Bgra {
    int b, g, r, a;
};
Bgra at(const uint8_t *p) {
    return {p[0], p[1], p[2], p[3]};
}

double lumOf(const uint8_t *p) {
    return 29.9 * p[2] + 58.7 * p[1] + 11.4 * p[0];
}

double measure(Measure m, const uint8_t *p) {
    Bgra c = at(p);
    switch (m) {
    case Measure::Alpha: return c.a;
    case Measure::Hue: return colour::rgbToHsv(c.r, c.g, c.b).h;
    case Measure::Saturation: return colour::rgbToHsv(c.r, c.g, c.b).s;
    case Measure::Value: return colour::rgbToHsv(c.r, c.g, c.b).v;
    case Measure::Luminance: return lumOf(p);
    default: return 0;
    }
}

// Pixel tests, one type per measure so the fill loop is compiled for each. Each has
// operator() for one pixel; those that can test 16 pixels at once with SSE2 also have
// block(), which returns bit i set where pixel i passes.
[[gnu::always_inline]] inline __m128i load16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// One byte per pixel from the low byte of each of 16 pixels' words.
[[gnu::always_inline]] inline __m128i lowBytes(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i low = _mm_set1_epi32(0xFF);
    __m128i ab = _mm_packs_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low));
    __m128i cd = _mm_packs_epi32(_mm_and_si128(c, low), _mm_and_si128(d, low));
    return _mm_packus_epi16(ab, cd);
}

// Measures that pass on an interval of byte values: [lo, hi], empty when lo > hi.
struct ByteInterval {
    uint8_t lo = 1, hi = 0;
    template <class Holds> static ByteInterval of(Holds holds) {
        ByteInterval iv;
        int first = -1, last = -1;
        for (int v = 0; v < 256; ++v)
            if (holds(v)) {
                if (first < 0) first = v;
                last = v;
            }
        if (first >= 0) iv = {static_cast<uint8_t>(first), static_cast<uint8_t>(last)};
        return iv;
    }
    bool holds(int v) const { return lo <= v && v <= hi; }
    [[gnu::always_inline]] uint32_t bits(__m128i v) const {
        __m128i ge = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(lo))), v);
        __m128i le = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(hi))), v);
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(ge, le)));
    }
};

struct AlphaTest {
    ByteInterval pass;
    bool operator()(const uint8_t *p) const { return pass.holds(p[3]); }
    [[gnu::always_inline]] uint32_t block(const uint8_t *p) const {
        return pass.bits(lowBytes(_mm_srli_epi32(load16(p), 24), _mm_srli_epi32(load16(p + 16), 24),
                                  _mm_srli_epi32(load16(p + 32), 24),
                                  _mm_srli_epi32(load16(p + 48), 24)));
    }
};
struct ValueTest { // V rises with the largest channel, and depends on nothing else
    ByteInterval pass;
    bool operator()(const uint8_t *p) const {
        uint8_t m = p[0] > p[1] ? p[0] : p[1];
        return pass.holds(m > p[2] ? m : p[2]);
    }
    [[gnu::always_inline]] static __m128i largest(__m128i v) {
        return _mm_max_epu8(_mm_max_epu8(v, _mm_srli_epi32(v, 8)), _mm_srli_epi32(v, 16));
    }
    [[gnu::always_inline]] uint32_t block(const uint8_t *p) const {
        return pass.bits(lowBytes(largest(load16(p)), largest(load16(p + 16)),
                                  largest(load16(p + 32)), largest(load16(p + 48))));
    }
};
struct SaturationTest {
    Range range;
    bool operator()(const uint8_t *p) const {
        colour::Chroma c = colour::chromaOf(p[2], p[1], p[0]);
        return range.holds(c.max == c.min ? 0.0 : colour::saturationOf(c));
    }
};

// The same test without a division per pixel, for large images. For a given largest
// channel, S falls as the smallest one rises (each step of the formula is monotonic), so
// the smallest channels that pass form one interval, found by bisection with the formula.
struct IntervalSaturationTest {
    struct Interval {
        int16_t lo, hi;
    };
    Interval table[256];

    explicit IntervalSaturationTest(const SaturationTest &t) {
        for (int max = 0; max < 256; ++max) {
            auto s = [&](int min) {
                colour::Chroma c{max, min, colour::Chroma::B};
                return min == max ? 0.0 : colour::saturationOf(c);
            };
            int a = 0, b = max + 1; // first smallest channel with S <= hi
            while (a < b) {
                int m = a + (b - a) / 2;
                if (s(m) <= t.range.hi)
                    b = m;
                else
                    a = m + 1;
            }
            table[max].lo = static_cast<int16_t>(a);
            a = -1, b = max; // last smallest channel with S >= lo
            while (a < b) {
                int m = a + (b - a + 1) / 2;
                if (s(m) >= t.range.lo)
                    a = m;
                else
                    b = m - 1;
            }
            table[max].hi = static_cast<int16_t>(a);
        }
    }
    bool operator()(const uint8_t *p) const {
        int b = p[0], g = p[1], r = p[2];
        int max = r > g ? r : g, min = r < g ? r : g;
        max = max > b ? max : b;
        min = min < b ? min : b;
        const Interval &iv = table[max];
        return (min >= iv.lo) & (min <= iv.hi);
    }
};
struct HueTest {
    Range range;
    bool wrap; // start +- T: the window also catches H - 360
    bool holds(double h) const { return range.holds(h) || (wrap && range.holds(h - 360)); }
    bool operator()(const uint8_t *p) const {
        colour::Chroma c = colour::chromaOf(p[2], p[1], p[0]);
        if (c.max == c.min) return false; // S = 0
        return holds(colour::hueOf(p[2], p[1], p[0], c));
    }
};

// The same test without a division per pixel, for large images. For a given lowest
// channel and d = max - min, the hue rises with the numerator (every step of the formula
// is monotonic), so the numerators that pass form at most two intervals, found once by
// bisection with the very formula of the hue.
struct IntervalHueTest {
    struct Interval {
        int16_t lo[2], hi[2];
    };
    Interval table[3][256];

    explicit IntervalHueTest(const HueTest &t) {
        for (int l = 0; l < 3; ++l)
            for (int d = 1; d < 256; ++d) {
                auto lowest = static_cast<colour::Chroma::Lowest>(l);
                auto hue = [&](int num) { return colour::hueFrom(lowest, num, d); };
                Interval &iv = table[l][d];
                bounds(t.range, d, hue, 0, iv.lo[0], iv.hi[0]);
                if (t.wrap)
                    bounds(t.range, d, hue, 360, iv.lo[1], iv.hi[1]);
                else
                    iv.lo[1] = 1, iv.hi[1] = 0;
            }
        for (auto &row : table)
            row[0] = {{1, 1}, {0, 0}}; // grey: never
    }

    // Numerators in [-d, d] whose hue - shift lies in the range: [lo, hi] (empty: lo > hi).
    template <class Hue>
    static void bounds(const Range &r, int d, const Hue &hue, double shift, int16_t &lo,
                       int16_t &hi) {
        int a = -d, b = d + 1; // first numerator with hue - shift >= r.lo
        while (a < b) {
            int m = a + (b - a) / 2;
            if (hue(m) - shift >= r.lo)
                b = m;
            else
                a = m + 1;
        }
        lo = static_cast<int16_t>(a);
        a = -d - 1, b = d; // last numerator with hue - shift <= r.hi
        while (a < b) {
            int m = a + (b - a + 1) / 2;
            if (hue(m) - shift <= r.hi)
                a = m;
            else
                b = m - 1;
        }
        hi = static_cast<int16_t>(a);
    }

    // Written without branches: which channel is lowest is as random as the picture.
    bool operator()(const uint8_t *p) const {
        int b = p[0], g = p[1], r = p[2];
        int rb = b > r ? r : b;
        bool lowG = g < rb, lowR = !lowG && b > r;
        int low = lowG ? g : rb;
        int high = r > g ? r : g;
        high = high > b ? high : b;
        int lowest = lowG ? colour::Chroma::G : lowR ? colour::Chroma::R : colour::Chroma::B;
        int num = lowG ? r - b : lowR ? b - g : g - r;
        const Interval &iv = table[lowest][high - low];
        return ((num >= iv.lo[0]) & (num <= iv.hi[0])) | ((num >= iv.lo[1]) & (num <= iv.hi[1]));
    }
};

// The prepared hue test, prepared when a pixel first needs it: where every hue lies clear of
// the bounds, none does.
struct LazyHueTest {
    const HueTest &t;
    mutable std::optional<IntervalHueTest> one;
    bool operator()(const uint8_t *p) const {
        if (!one) [[unlikely]]
            one.emplace(t);
        return (*one)(p);
    }
};

// The hue test remembered per colour, for large images: hue and saturation depend only on
// the differences r - b and g - b, which pictures repeat, so each pair is converted at most
// once per call.
template <class One> struct MemoHueTest {
    static constexpr size_t kSize = 511 * 512; // (r - b + 255) * 512 + (g - b + 255)
    const One &one;
    uint8_t *memo; // per pair: 0 not yet known, 1 passes, 2 fails
    bool known(const uint8_t *p, size_t i) const {
        uint8_t k = memo[i];
        if (k == 0) [[unlikely]] {
            k = one(p) ? 1 : 2;
            memo[i] = k;
        }
        return k == 1;
    }
    bool operator()(const uint8_t *p) const {
        int b = p[0];
        return known(p, static_cast<size_t>((p[2] - b + 255) * 512 + (p[1] - b + 255)));
    }
    // The 16 memo places at once; then one look-up each.
    [[gnu::always_inline]] uint32_t block(const uint8_t *p) const {
        alignas(16) uint32_t at[16];
        const __m128i low = _mm_set1_epi32(0xFF), bias = _mm_set1_epi32(255 * 512 + 255);
        for (int k = 0; k < 4; ++k) {
            __m128i v = load16(p + 16 * k);
            __m128i b = _mm_and_si128(v, low), g = _mm_and_si128(_mm_srli_epi32(v, 8), low),
                    r = _mm_and_si128(_mm_srli_epi32(v, 16), low);
            __m128i i = _mm_add_epi32(_mm_slli_epi32(_mm_sub_epi32(r, b), 9), _mm_sub_epi32(g, b));
            _mm_store_si128(reinterpret_cast<__m128i *>(at + 4 * k), _mm_add_epi32(i, bias));
        }
        uint32_t lo = 0, hi = 0;
        for (int i = 0; i < 8; ++i) {
            lo |= static_cast<uint32_t>(known(p + 4 * i, at[i])) << i;
            hi |= static_cast<uint32_t>(known(p + 32 + 4 * i, at[8 + i])) << i;
        }
        return lo | hi << 8;
    }
};

// Saturation decided by a table of every largest and smallest channel, filled from the
// intervals once per call, for large images; the two channels of 16 pixels at once.
struct TableSaturationTest {
    static constexpr size_t kSize = 256 * 256; // largest * 256 + smallest
    uint8_t *pass;
    TableSaturationTest(const IntervalSaturationTest &t, uint8_t *table) : pass(table) {
        for (int max = 0; max < 256; ++max) {
            const auto &iv = t.table[max];
            if (iv.lo <= iv.hi)
                std::memset(pass + 256 * max + iv.lo, 1, static_cast<size_t>(iv.hi - iv.lo + 1));
        }
    }
    bool operator()(const uint8_t *p) const {
        int b = p[0], g = p[1], r = p[2];
        int max = r > g ? r : g, min = r < g ? r : g;
        max = max > b ? max : b;
        min = min < b ? min : b;
        return pass[256 * max + min];
    }
    [[gnu::always_inline]] static __m128i smallest(__m128i v) {
        return _mm_min_epu8(_mm_min_epu8(v, _mm_srli_epi32(v, 8)), _mm_srli_epi32(v, 16));
    }
    [[gnu::always_inline]] uint32_t block(const uint8_t *p) const {
        __m128i v[4] = {load16(p), load16(p + 16), load16(p + 32), load16(p + 48)};
        __m128i max = lowBytes(ValueTest::largest(v[0]), ValueTest::largest(v[1]),
                               ValueTest::largest(v[2]), ValueTest::largest(v[3]));
        __m128i min = lowBytes(smallest(v[0]), smallest(v[1]), smallest(v[2]), smallest(v[3]));
        alignas(16) uint16_t at[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(at), _mm_unpacklo_epi8(min, max));
        _mm_store_si128(reinterpret_cast<__m128i *>(at + 8), _mm_unpackhi_epi8(min, max));
        uint32_t lo = 0, hi = 0;
        for (int i = 0; i < 8; ++i) {
            lo |= static_cast<uint32_t>(pass[at[i]]) << i;
            hi |= static_cast<uint32_t>(pass[at[8 + i]]) << i;
        }
        return lo | hi << 8;
    }
};

// Certain verdicts from integers, 16 pixels at once, with the exact test only near a bound.
// Both measures compare an integer with a product: s >= L exactly when
// min <= max * (1 - L / 100), h >= L exactly when n >= d * (L - 180) / 60 (n, d below). The
// product is taken in fixed point with a 16-bit multiply, which puts it less than 1.25 from
// the real one; where the integer lies clearly beyond that, the real measure is at least
// 0.04 from L, while the formula's double lies within 1e-13 of the real measure, so both
// compare alike. A measure's doubles all lie in [least, most], so a bound outside that holds
// or fails whatever the pixel and is left out.
struct FixedWindow {
    int32_t lo = 0, hi = 0; // the bounds' factors, 16 bits each
    bool useLo, useHi, never;

    // The factor of bound l: scale * factorOf(l), clamped to [low, high].
    template <class Factor>
    FixedWindow(const Range &r, double least, double most, Factor factorOf, double scale,
                double low, double high)
        : useLo(r.lo > least), useHi(r.hi < most), never(r.lo > most || r.hi<least || r.lo> r.hi) {
        auto fixed = [&](double l) {
            double f = factorOf(l) * scale;
            f = f < low ? low : f > high ? high : f;
            return static_cast<int32_t>(std::lround(f));
        };
        if (useLo) lo = fixed(r.lo);
        if (useHi) hi = fixed(r.hi);
    }
};

// 16 pixels from bits of certain verdicts: the others are tested exactly.
template <class Exact>
[[gnu::always_inline]] inline uint32_t settle(uint32_t yes, uint32_t no, const Exact &exact,
                                              const uint8_t *p) {
    for (uint32_t unsure = ~(yes | no) & 0xFFFF; unsure; unsure &= unsure - 1) {
        int i = __builtin_ctz(unsure);
        yes |= static_cast<uint32_t>(exact(p + 4 * i)) << i;
    }
    return yes;
}

// Hue as h = n * 60 / d + 180, with d = max - min and n the formula's numerator moved by the
// lowest channel's offset (-2d for blue, 0 for red, +2d for green), so one factor serves every
// pixel. t = floor(4d * (L - 180) / 60) from the factor, within (4 * real - 1.25, 4 * real + 0.25];
// 4n >= t + 2 is then sure above L, 4n <= t - 1 sure below.
template <class Exact> struct SplitHueTest {
    // h >= above and h <= below, or (either) h >= above or h <= below: the kind that wraps
    // takes hues near 360 for a window that reaches below 0. A bound left out has the factor
    // that every pixel passes (or, where no hue can pass, fails), so no branch tests for it.
    int32_t above, below;
    bool either = false;
    const Exact &exact;

    static constexpr int32_t kLow = -7168, kHigh = 7168; // 2048 * -3.5 and 2048 * 3.5
    static int32_t factor(double l) {
        double f = (l - 180) / 60 * 2048;
        return static_cast<int32_t>(std::lround(f < kLow ? kLow : f > kHigh ? kHigh : f));
    }
    // The doubles of h lie in [0, 360], those of h - 360 in [-360, 0].
    static int32_t atLeast(double l) { return l <= 0 ? kLow : l > 360 ? kHigh : factor(l); }
    static int32_t atMost(double l) { return l >= 360 ? kHigh : l < 0 ? kLow : factor(l); }

    SplitHueTest(const HueTest &t, const Exact &e) : exact(e) {
        double lo = t.range.lo, hi = t.range.hi;
        above = atLeast(lo);
        below = atMost(hi);
        if (lo > hi) {
            above = kHigh;
        } else if (t.wrap && lo <= 0) { // h - 360 >= lo can hold: h >= lo + 360
            if (hi >= 0) {              // h - 360 <= hi always: either window
                above = atLeast(lo + 360);
                either = true;
            } else { // h <= hi never: the moved window alone
                above = atLeast(lo + 360);
                below = atMost(hi + 360);
            }
        }
    }
    bool operator()(const uint8_t *p) const { return exact(p); }

    // Blue, green and red of 8 pixels in 16-bit lanes: the pixels' low and high halves
    // sign-extended and packed without saturating, then split into bytes.
    [[gnu::always_inline]] static void channels(__m128i v0, __m128i v1, __m128i &b, __m128i &g,
                                                __m128i &r) {
        const __m128i low = _mm_set1_epi16(0xFF);
        __m128i gb = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(v0, 16), 16),
                                     _mm_srai_epi32(_mm_slli_epi32(v1, 16), 16));
        b = _mm_and_si128(gb, low);
        g = _mm_srli_epi16(gb, 8);
        r = _mm_and_si128(_mm_packs_epi32(_mm_srai_epi32(v0, 16), _mm_srai_epi32(v1, 16)), low);
    }
    [[gnu::always_inline]] static __m128i pick(__m128i m, __m128i a, __m128i other) {
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, other));
    }
    template <bool Either>
    [[gnu::always_inline]] void verdict(__m128i v0, __m128i v1, __m128i &yes, __m128i &no) const {
        __m128i b, g, r;
        channels(v0, v1, b, g, r);
        // the lowest channel with the formula's ties: blue over red, green only when lower
        __m128i rb = _mm_min_epi16(r, b);
        __m128i lowG = _mm_cmpgt_epi16(rb, g);
        __m128i lowR = _mm_andnot_si128(lowG, _mm_cmpgt_epi16(b, r));
        __m128i d = _mm_sub_epi16(_mm_max_epi16(_mm_max_epi16(r, g), b), _mm_min_epi16(rb, g));
        __m128i d2 = _mm_add_epi16(d, d);
        __m128i n = pick(lowG, _mm_add_epi16(_mm_sub_epi16(r, b), d2),
                         pick(lowR, _mm_sub_epi16(b, g), _mm_sub_epi16(_mm_sub_epi16(g, r), d2)));
        __m128i n4 = _mm_slli_epi16(n, 2), d7 = _mm_slli_epi16(d, 7);
        __m128i n4less = _mm_sub_epi16(n4, _mm_set1_epi16(1));
        __m128i tAbove = _mm_mulhi_epi16(d7, _mm_set1_epi16(static_cast<int16_t>(above)));
        __m128i tBelow = _mm_mulhi_epi16(d7, _mm_set1_epi16(static_cast<int16_t>(below)));
        __m128i yesAbove = _mm_cmpgt_epi16(n4less, tAbove), noAbove = _mm_cmpgt_epi16(tAbove, n4);
        __m128i yesBelow = _mm_cmpgt_epi16(tBelow, n4), noBelow = _mm_cmpgt_epi16(n4less, tBelow);
        if (Either) {
            yes = _mm_or_si128(yesAbove, yesBelow);
            no = _mm_and_si128(noAbove, noBelow);
        } else {
            yes = _mm_and_si128(yesAbove, yesBelow);
            no = _mm_or_si128(noAbove, noBelow);
        }
        __m128i grey = _mm_cmpeq_epi16(d, _mm_setzero_si128()); // S = 0 never passes
        yes = _mm_andnot_si128(grey, yes);
        no = _mm_or_si128(no, grey);
    }
    template <bool Either> [[gnu::always_inline]] uint32_t blockOf(const uint8_t *p) const {
        __m128i yes0, no0, yes1, no1;
        verdict<Either>(load16(p), load16(p + 16), yes0, no0);
        verdict<Either>(load16(p + 32), load16(p + 48), yes1, no1);
        return settle(static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(yes0, yes1))),
                      static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(no0, no1))), exact,
                      p);
    }
    [[gnu::always_inline]] uint32_t block(const uint8_t *p) const {
        return either ? blockOf<true>(p) : blockOf<false>(p);
    }
};

// Saturation: t = floor(max * (1 - L / 100)) from the factor, within (real - 1.004, real +
// 0.004]; min <= t - 1 is then sure above L, min >= t + 2 sure below.
template <class Exact> struct SplitSaturationTest {
    FixedWindow window; // the doubles of s lie in [0, 100]
    const Exact &exact;

    SplitSaturationTest(const SaturationTest &t, const Exact &e)
        : window(
              t.range, 0, 100, [](double l) { return 1 - l / 100; }, 65536, 0, 65535),
          exact(e) {}
    bool operator()(const uint8_t *p) const { return exact(p); }

    // Bit i set where min < t, and where min >= t + 2 (the bytes of t from the factor).
    [[gnu::always_inline]] static void compare(__m128i max, __m128i min, int32_t factor,
                                               uint32_t &below, uint32_t &above) {
        const __m128i zero = _mm_setzero_si128(),
                      f = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(factor)));
        __m128i t = _mm_packus_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(max, zero), f),
                                     _mm_mulhi_epu16(_mm_unpackhi_epi8(max, zero), f));
        below =
            ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(t, min), zero))) &
            0xFFFF;
        __m128i t1 = _mm_adds_epu8(t, _mm_set1_epi8(1));
        above = ~static_cast<uint32_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(min, t1), zero))) &
                0xFFFF;
    }

    [[gnu::always_inline]] uint32_t block(const uint8_t *p) const {
        if (window.never) return 0;
        __m128i most[4], least[4];
        for (int k = 0; k < 4; ++k) {
            __m128i v = load16(p + 16 * k), g = _mm_srli_epi32(v, 8), r = _mm_srli_epi32(v, 16);
            most[k] = _mm_max_epu8(_mm_max_epu8(v, g), r);
            least[k] = _mm_min_epu8(_mm_min_epu8(v, g), r);
        }
        __m128i max = lowBytes(most[0], most[1], most[2], most[3]);
        __m128i min = lowBytes(least[0], least[1], least[2], least[3]);
        uint32_t yes = 0xFFFF, no = 0, below, above;
        if (window.useLo) { // s >= L: min below the product
            compare(max, min, window.lo, below, above);
            yes = below;
            no = above;
        }
        if (window.useHi) {
            compare(max, min, window.hi, below, above);
            yes &= above;
            no |= below;
        }
        return settle(yes, no, exact, p);
    }
};

struct LuminanceTest { // same sum, in the same order, from per-channel products
    double r[256], g[256], b[256];
    Range range;
    bool operator()(const uint8_t *p) const { return range.holds(r[p[2]] + g[p[1]] + b[p[0]]); }
};
struct NoneTest {
    bool operator()(const uint8_t *) const { return false; }
};

// From this many pixels on, the hue and saturation tests are prepared once per call (see
// IntervalHueTest, IntervalSaturationTest) and hue is remembered per colour (MemoHueTest).
constexpr uint64_t kIntervalsFrom = 64 * 64;

// A stretch of the pixel list: row y from x = from to x = to, one step at a time either way.
struct Run {
    int32_t y, from, to;
};

struct Span {
    int32_t y, x0, x1;
    int32_t parent; // the row whose scan found the span (marked over x0..x1), or -1
};

template <class Test>
concept BlockTest = requires(const Test &t, const uint8_t *p) {
    t.block(p);
};

// Bit i set where pixel i of the 16 at p passes; `candidates` are the ones that matter.
template <class Test>
[[gnu::always_inline]] inline uint32_t passBits(const Test &test, const uint8_t *p,
                                                uint32_t candidates) {
    if constexpr (BlockTest<Test>) {
        return test.block(p);
    } else {
        if (candidates != 0xFFFF) {
            uint32_t bits = 0;
            for (uint32_t c = candidates; c; c &= c - 1) {
                int i = __builtin_ctz(c);
                bits |= static_cast<uint32_t>(test(p + 4 * i)) << i;
            }
            return bits;
        }
        // All 16: independent tests the processor can overlap.
        uint32_t lo = 0, hi = 0;
        for (int i = 0; i < 8; ++i) {
            lo |= static_cast<uint32_t>(test(p + 4 * i)) << i;
            hi |= static_cast<uint32_t>(test(p + 32 + 4 * i)) << i;
        }
        return lo | hi << 8;
    }
}

// Bit i set where mask byte i of 16 is 0 (not yet tested).
[[gnu::always_inline]] inline uint32_t unmarkedBits(const uint8_t *mask) {
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(load16(mask), _mm_setzero_si128())));
}

// 0xFF in byte i where bit i is set.
[[gnu::always_inline]] inline __m128i bytesOf(uint32_t bits) {
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(bits));
    v = _mm_unpacklo_epi8(v, v);
    v = _mm_unpacklo_epi16(v, v);
    v = _mm_unpacklo_epi32(v, v); // bytes 0-7: low byte of bits, 8-15: high byte
    const __m128i select =
        _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    return _mm_cmpeq_epi8(_mm_and_si128(v, select), select);
}

// Span fill. The hot loops work on local copies of the pointers: a store into the byte
// mask could otherwise alias every member and force reloads. Rows are tested 16 pixels at
// a time where the span allows; every pixel is still tested and marked exactly as one at a
// time would, so the region, the list and the rectangle do not depend on it.
//
// The list is kept as runs of entries while filling and written out once at the end, at
// its final size: growing a list of millions of entries would copy it and touch fresh
// memory at every step.
class Filler {
  public:
    Filler(const uint8_t *image, int w, int h, const Allocator &a)
        : image_(image), w_(w), h_(h), alloc_(a) {}
    ~Filler() {
        alloc_.release(stack_);
        alloc_.release(runs_);
        alloc_.release(mask_);
    }

    bool start(int x, int y, bool wantList) {
        mask_ = static_cast<uint8_t *>(alloc_.zeroed(static_cast<size_t>(w_) * h_, 1));
        if (!mask_) return false;
        if (wantList) {
            runs_ = static_cast<Run *>(alloc_.resize(nullptr, 64 * sizeof(Run)));
            if (!runs_) return false;
            runCap_ = 64;
            listWanted_ = true;
        }
        stack_ = static_cast<Span *>(alloc_.resize(nullptr, 10 * sizeof(Span)));
        if (!stack_) return false;
        stackCap_ = 10;
        mask_[x + static_cast<size_t>(w_) * y] = kIn;
        left_ = right_ = x;
        top_ = bottom_ = y;
        return !wantList || record(y, x, x);
    }

    template <class Test> bool fill(int x, int y, const Test &test) {
        return listWanted_ ? fillWith<true>(x, y, test) : fillWith<false>(x, y, test);
    }

    // Hands the results over; the filler then owns nothing.
    uint8_t *finish(PixelEntry **list, Rect *rect) {
        if (rejected_) clearRejected();
        if (listWanted_) {
            PixelEntry *out = writeList();
            if (!out) return nullptr;
            *list = out;
        }
        if (rect) *rect = {left_, top_, right_ - left_ + 1, bottom_ - top_ + 1};
        uint8_t *mask = mask_;
        mask_ = nullptr;
        return mask;
    }

  private:
    template <bool List, class Test> bool fillWith(int x, int y, const Test &test) {
        Span span{y, x, x, -1};
        for (;;) {
            const int x0 = span.x0, x1 = span.x1;
            if (!grow<List>(span, test)) return false;
            if (span.y > 0 && !scanAround<List>(span, span.y - 1, x0, x1, test)) return false;
            if (span.y + 1 < h_ && !scanAround<List>(span, span.y + 1, x0, x1, test)) return false;
            if (stackSize_ == 0) return true;
            span = stack_[--stackSize_];
        }
    }

    // Scans row y over the grown span. The row the span was found from is marked over the
    // span as it was found (x0..x1), so only what the span grew by needs a scan there: it
    // finds the same runs, in the same order.
    template <bool List, class Test>
    bool scanAround(const Span &s, int y, int x0, int x1, const Test &test) {
        if (y != s.parent) return scanRow<List>(s.y, y, s.x0, s.x1, test);
        if (s.x0 < x0 && !scanRow<List>(s.y, y, s.x0, x0 - 1, test)) return false;
        return s.x1 <= x1 || scanRow<List>(s.y, y, x1 + 1, s.x1, test);
    }

    // Entries from..to of row y join the list.
    bool record(int y, int from, int to) {
        if (runCount_ == runCap_) {
            size_t cap = runCap_ * 2;
            if (cap > SIZE_MAX / sizeof(Run)) return false;
            void *p = alloc_.resize(runs_, cap * sizeof(Run));
            if (!p) return false;
            runs_ = static_cast<Run *>(p);
            runCap_ = cap;
        }
        runs_[runCount_++] = {y, from, to};
        listSize_ += static_cast<size_t>(from < to ? to - from : from - to) + 1;
        return true;
    }

    // The list in whole steps of 100 entries, terminator included, as the caller expects.
    PixelEntry *writeList() {
        size_t stepped = (listSize_ / 100 + 1) * 100;
        if (stepped > SIZE_MAX / sizeof(PixelEntry)) return nullptr;
        auto *list =
            static_cast<PixelEntry *>(alloc_.resize(nullptr, stepped * sizeof(PixelEntry)));
        if (!list) return nullptr;
        // A list larger than the caches goes past them: written without reading its lines in.
        const bool stream = stepped * sizeof(PixelEntry) >= (size_t{8} << 20);
        PixelEntry *out = list, *const end = list + stepped;
        for (size_t i = 0; i < runCount_; ++i) {
            const Run &r = runs_[i];
            int32_t index = r.from + w_ * r.y;
            int n = (r.from < r.to ? r.to - r.from : r.from - r.to) + 1;
            if (w_ > 0x10000) {
                int dx = r.from <= r.to ? 1 : -1;
                for (int k = 0; k < n; ++k)
                    out[k] = {static_cast<int16_t>(r.from + dx * k), static_cast<int16_t>(r.y),
                              index + dx * k};
                out += n;
                continue;
            }
            // x, y and the index packed as the entry's 8 bytes: a step adds 1 to x and to the
            // index (or takes 1 off), and x stays below 0x10000, so nothing carries over.
            uint64_t v = static_cast<uint16_t>(r.from) |
                         static_cast<uint64_t>(static_cast<uint16_t>(r.y)) << 16 |
                         static_cast<uint64_t>(static_cast<uint32_t>(index)) << 32;
            const uint64_t step =
                r.from <= r.to ? 1 | uint64_t{1} << 32 : 0 - (1 | uint64_t{1} << 32);
            const __m128i twice = _mm_set1_epi64x(static_cast<long long>(2 * step));
            if (n <= 16 && end - out >= 16) {
                // A short run: 16 entries whatever its length, which costs no branch on the
                // length; what lies past the run is written over by what follows.
                __m128i pair =
                    _mm_set_epi64x(static_cast<long long>(v + step), static_cast<long long>(v));
                for (int j = 0; j < 8; ++j, pair = _mm_add_epi64(pair, twice))
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * j), pair);
                out += n;
                continue;
            }
            int k = 0;
            if (n >= 8) {
                if (reinterpret_cast<uintptr_t>(out) & 15) {
                    std::memcpy(out, &v, 8);
                    v += step;
                    k = 1;
                }
                __m128i pair =
                    _mm_set_epi64x(static_cast<long long>(v + step), static_cast<long long>(v));
                auto *dst = reinterpret_cast<__m128i *>(out + k);
                int pairs = (n - k) / 2;
                if (stream)
                    for (int j = 0; j < pairs; ++j, pair = _mm_add_epi64(pair, twice))
                        _mm_stream_si128(dst + j, pair);
                else
                    for (int j = 0; j < pairs; ++j, pair = _mm_add_epi64(pair, twice))
                        _mm_store_si128(dst + j, pair);
                k += 2 * pairs;
                v += static_cast<uint64_t>(2 * pairs) * step;
            }
            for (; k < n; ++k, v += step)
                std::memcpy(out + k, &v, 8);
            out += n;
        }
        if (stream) _mm_sfence();
        *out = {-1, -1, -1};
        return list;
    }

    bool push(const Span &s) {
        if (stackSize_ == stackCap_ && !growStack()) return false;
        stack_[stackSize_++] = s;
        return true;
    }

    [[gnu::noinline]] bool growStack() {
        size_t more = stackCap_ < 20 ? 20 : stackCap_ / 20 * 20;
        size_t cap = stackCap_ + more;
        if (cap > SIZE_MAX / sizeof(Span)) return false;
        void *p = alloc_.resize(stack_, cap * sizeof(Span));
        if (!p) return false;
        stack_ = static_cast<Span *>(p);
        stackCap_ = cap;
        return true;
    }

    // Marks mask[x] when unmarked and passing; remembers a failure.
    template <class Test>
    static bool take(uint8_t *mask, const uint8_t *pixels, int x, const Test &test,
                     bool &rejected) {
        if (mask[x]) return false;
        if (test(pixels + 4 * static_cast<size_t>(x))) {
            mask[x] = kIn;
            return true;
        }
        mask[x] = kRejected;
        rejected = true;
        return false;
    }

    // Extends the span to the left (nearest first), then to the right, 16 pixels at a time
    // where the row allows: the pixels up to the first one that is marked or fails are
    // taken, and that one is marked rejected if it failed, as one at a time would. Inlined
    // into the fill loop, which the compiler stops doing by itself as the file grows.
    template <bool List, class Test> [[gnu::always_inline]] bool grow(Span &s, const Test &test) {
        size_t row = static_cast<size_t>(w_) * s.y;
        uint8_t *mask = mask_ + row;
        const uint8_t *pixels = image_ + 4 * row;
        bool rejected = false;
        int x0 = s.x0, x1 = s.x1;
        // Mostly the neighbours are marked already: the span came from a scan of the row.
        while (x0 >= 16 && !mask[x0 - 1]) {
            int x = x0 - 16;
            uint32_t open = unmarkedBits(mask + x);
            uint32_t taken = open ? open & passBits(test, pixels + 4 * x, open) : 0;
            // taken pixels counted down from bit 15; the one below them is tested and failed
            // when it was open
            int n = taken == 0xFFFF ? 16 : 15 - (31 - __builtin_clz(~taken & 0xFFFF));
            uint32_t failed = n < 16 ? open & 1u << (15 - n) : 0;
            mark(mask + x, ((1u << n) - 1) << (16 - n), failed);
            rejected |= failed != 0;
            x0 -= n;
            if (n < 16) break;
        }
        if (x0 < 16)
            while (x0 > 0 && take(mask, pixels, x0 - 1, test, rejected))
                --x0;
        while (x1 + 16 < w_ && !mask[x1 + 1]) {
            int x = x1 + 1;
            uint32_t open = unmarkedBits(mask + x);
            uint32_t taken = open ? open & passBits(test, pixels + 4 * x, open) : 0;
            int n = __builtin_ctz(~taken); // taken pixels counted up from bit 0
            uint32_t failed = n < 16 ? open & 1u << n : 0;
            mark(mask + x, (1u << n) - 1, failed);
            rejected |= failed != 0;
            x1 += n;
            if (n < 16) break;
        }
        if (x1 + 16 >= w_)
            while (x1 + 1 < w_ && take(mask, pixels, x1 + 1, test, rejected))
                ++x1;
        if (List && x0 < s.x0 && !record(s.y, s.x0 - 1, x0)) return false;
        if (List && x1 > s.x1 && !record(s.y, s.x1 + 1, x1)) return false;
        s.x0 = x0;
        s.x1 = x1;
        if (x0 < left_) left_ = x0;
        if (x1 > right_) right_ = x1;
        rejected_ |= rejected;
        return true;
    }

    // Every run of newly taken pixels of row y from x0 to x1 becomes a span, found from row
    // `from`.
    template <bool List, class Test>
    bool scanRow(int from, int y, int x0, int x1, const Test &test) {
        size_t row = static_cast<size_t>(w_) * y;
        uint8_t *mask = mask_ + row;
        const uint8_t *pixels = image_ + 4 * row;
        bool rejected = false, found = false;
        const int end = x1;
        int first = -1; // start of a run still going at x
        // The runs of taken pixels among n from x (bit i for x + i), continuing `first`.
        auto runs = [&](uint32_t taken, int x, int n) __attribute__((always_inline)) {
            int i = 0;
            while (i < n) {
                if (first < 0) {
                    uint32_t rest = taken >> i;
                    if (!rest) return true;
                    i += __builtin_ctz(rest);
                    first = x + i;
                }
                i += __builtin_ctz(~(taken >> i)); // the run's taken pixels from i
                if (i >= n) return true;
                if (!push({y, first, x + i - 1, from})) return false;
                if (List && !record(y, first, x + i - 1)) return false;
                found = true;
                first = -1;
            }
            return true;
        };
        int x = x0;
        for (; x + 16 <= end + 1; x += 16) {
            uint32_t open = unmarkedBits(mask + x);
            if (!open) { // rows already filled are the common case
                if (first >= 0 && !runs(0, x, 1)) return false;
                continue;
            }
            uint32_t pass = passBits(test, pixels + 4 * x, open);
            uint32_t taken = open & pass, failed = open & ~pass;
            mark(mask + x, taken, failed);
            rejected |= failed != 0;
            if (!runs(taken, x, 16)) return false;
        }
        if (x <= end) {
            // The last few pixels: through a block of 16 that lies inside the row, where
            // the row is that wide, with the pixels outside the span left as they are.
            int n = end + 1 - x;
            uint32_t taken = 0;
            int base = x + 16 <= w_ ? x : w_ - 16;
            if (base >= 0) {
                int shift = x - base;
                uint32_t open = unmarkedBits(mask + base) & ((1u << n) - 1) << shift;
                if (open) {
                    uint32_t pass = passBits(test, pixels + 4 * base, open);
                    uint32_t failed = open & ~pass;
                    mark(mask + base, open & pass, failed);
                    rejected |= failed != 0;
                    taken = (open & pass) >> shift;
                }
            } else {
                for (int i = 0; i < n; ++i)
                    if (take(mask, pixels, x + i, test, rejected)) taken |= 1u << i;
            }
            if (!runs(taken, x, n)) return false;
        }
        if (first >= 0) {
            if (!push({y, first, end, from})) return false;
            if (List && !record(y, first, end)) return false;
            found = true;
        }
        if (found) {
            if (y < top_) top_ = y;
            if (y > bottom_) bottom_ = y;
        }
        rejected_ |= rejected;
        return true;
    }

    static uint64_t load8(const uint8_t *p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }

    // Marks 16 mask bytes: taken ones in, failed ones rejected, the others as they are.
    [[gnu::always_inline]] static void mark(uint8_t *mask, uint32_t taken, uint32_t failed) {
        __m128i m = _mm_or_si128(_mm_and_si128(bytesOf(taken), _mm_set1_epi8(kIn)),
                                 _mm_and_si128(bytesOf(failed), _mm_set1_epi8(kRejected)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(mask), _mm_or_si128(load16(mask), m));
    }

    // Rejected pixels can only lie next to the region, inside the rectangle grown by one.
    // Cleared eight bytes at a time: the values are 0, 1 and 2, and 1 is kept.
    [[gnu::noinline]] void clearRejected() {
        int x0 = left_ > 0 ? left_ - 1 : 0, x1 = right_ + 1 < w_ ? right_ + 1 : w_ - 1;
        int y0 = top_ > 0 ? top_ - 1 : 0, y1 = bottom_ + 1 < h_ ? bottom_ + 1 : h_ - 1;
        size_t n = static_cast<size_t>(x1 - x0 + 1);
        int rows = y1 - y0 + 1;
        if (n == static_cast<size_t>(w_)) { // whole rows: one block
            n *= rows;
            rows = 1;
        }
        for (int r = 0; r < rows; ++r) {
            uint8_t *p = mask_ + static_cast<size_t>(w_) * (y0 + r) + x0;
            size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                uint64_t v = load8(p + i) & 0x0101010101010101ull;
                std::memcpy(p + i, &v, 8);
            }
            for (; i < n; ++i)
                p[i] &= kIn;
        }
    }

    const uint8_t *image_;
    int w_, h_;
    const Allocator &alloc_;
    uint8_t *mask_ = nullptr;
    bool listWanted_ = false;
    Run *runs_ = nullptr;
    size_t runCount_ = 0, runCap_ = 0, listSize_ = 0;
    Span *stack_ = nullptr;
    size_t stackSize_ = 0, stackCap_ = 0;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    bool rejected_ = false;
};

template <class Test>
uint8_t *run(Filler &f, int x, int y, const Test &test, PixelEntry **list, Rect *rect) {
    if (!f.start(x, y, list != nullptr) || !f.fill(x, y, test)) return nullptr;
    return f.finish(list, rect);
}

} // namespace

uint8_t *selectRegion(const uint8_t *bgra, int width, int height, int startX, int startY,
                      uint32_t kind, int32_t threshold, PixelEntry **list, Rect *rect,
                      const Allocator &alloc) {
    // Callers pass their own buffers and sizes; anything that cannot describe an image
    // with the start pixel inside it is refused before memory is touched.
    if (!bgra || width <= 0 || height <= 0) return nullptr;
    if (startX < 0 || startX >= width || startY < 0 || startY >= height) return nullptr;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > INT32_MAX) return nullptr;
    if (static_cast<uint64_t>(width) * height * 4 > SIZE_MAX) return nullptr;
    if (list) *list = nullptr;

    const uint8_t *startPixel = bgra + 4 * (startX + static_cast<size_t>(width) * startY);
    Measure m = measureOf(kind);
    double start = measure(m, startPixel);
    Range range = rangeOf(kind, start, threshold);
    if (hasStartTest(kind) && !range.holds(start)) return nullptr;

    Filler f(bgra, width, height, alloc);
    switch (m) {
    case Measure::Alpha: {
        AlphaTest t{ByteInterval::of([&](int a) { return range.holds(a); })};
        return run(f, startX, startY, t, list, rect);
    }
    case Measure::Value: {
        ValueTest t{ByteInterval::of([&](int v) { return range.holds(colour::valueOf(v)); })};
        return run(f, startX, startY, t, list, rect);
    }
    case Measure::Saturation: {
        SaturationTest t{range};
        if (static_cast<uint64_t>(width) * height < kIntervalsFrom)
            return run(f, startX, startY, t, list, rect);
        IntervalSaturationTest one(t);
        // Without room for the table the intervals alone give the same region.
        auto *table = static_cast<uint8_t *>(alloc.zeroed(TableSaturationTest::kSize, 1));
        if (!table)
            return run(f, startX, startY, SplitSaturationTest<IntervalSaturationTest>(t, one), list,
                       rect);
        TableSaturationTest exact(one, table);
        uint8_t *mask =
            run(f, startX, startY, SplitSaturationTest<TableSaturationTest>(t, exact), list, rect);
        alloc.release(table);
        return mask;
    }
    case Measure::Hue: {
        HueTest t{range, kind == 9};
        if (static_cast<uint64_t>(width) * height < kIntervalsFrom)
            return run(f, startX, startY, t, list, rect);
        LazyHueTest one{t, {}};
        // Without room for the memo the prepared test alone gives the same region.
        auto *memo = static_cast<uint8_t *>(alloc.zeroed(MemoHueTest<LazyHueTest>::kSize, 1));
        if (!memo) return run(f, startX, startY, SplitHueTest<LazyHueTest>(t, one), list, rect);
        MemoHueTest<LazyHueTest> exact{one, memo};
        uint8_t *mask =
            run(f, startX, startY, SplitHueTest<MemoHueTest<LazyHueTest>>(t, exact), list, rect);
        alloc.release(memo);
        return mask;
    }
    case Measure::Luminance: {
        LuminanceTest t;
        for (int c = 0; c < 256; ++c) {
            t.r[c] = 29.9 * c;
            t.g[c] = 58.7 * c;
            t.b[c] = 11.4 * c;
        }
        t.range = range;
        return run(f, startX, startY, t, list, rect);
    }
    default: return run(f, startX, startY, NoneTest{}, list, rect);
    }
}

} // namespace region

extern "C" uint8_t *FileArea(const void *image, int width, int height, int startX, int startY,
                             uint32_t kind, int32_t threshold, void **list, int32_t *rect) {
    region::Rect r;
    uint8_t *mask = region::selectRegion(
        static_cast<const uint8_t *>(image), width, height, startX, startY, kind, threshold,
        reinterpret_cast<region::PixelEntry **>(list), rect ? &r : nullptr);
    if (mask && rect) {
        rect[0] = r.left;
        rect[1] = r.top;
        rect[2] = r.width;
        rect[3] = r.height;
    }
    return mask;
}
