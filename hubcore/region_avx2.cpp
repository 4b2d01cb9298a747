// The hue and saturation fills for processors with AVX2: the certain verdicts of 16 pixels in
// one pass of 16-bit lanes instead of two, with the same integer arithmetic as the SSE2 tests
// of region_fill.inc, so every verdict, and so every result, is the same. Everything here is
// compiled for AVX2, the shared fill included (again, in this file's own anonymous
// namespace); region.cpp calls in only after asking the processor. The headers come first,
// so their inline functions keep the baseline target.
#pragma GCC target("sse2", "fpmath=sse")

#include "hubcore/region_avx2.h"

#include "hubcore/colour.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2", "fpmath=sse")
#endif

namespace region::avx2 {
namespace {

#include "hubcore/region_fill.inc"

// 16 pixels as bytes in each 16-byte lane: blue of 8 pixels then green (bg), red then alpha
// (ra); lane 0 holds pixels 0-7, lane 1 pixels 8-15.
[[gnu::always_inline]] inline void planes(const uint8_t *p, __m256i &bg, __m256i &ra) {
    // pixels 0-3 beside 8-11, 4-7 beside 12-15: the interleave below puts them in order
    __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p)), load16(p + 32), 1);
    __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p + 16)), load16(p + 48), 1);
    const __m256i byChannel =
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                         13, 2, 6, 10, 14, 3, 7, 11, 15);
    a = _mm256_shuffle_epi8(a, byChannel);
    b = _mm256_shuffle_epi8(b, byChannel);
    bg = _mm256_unpacklo_epi32(a, b);
    ra = _mm256_unpackhi_epi32(a, b);
}

// Verdict masks of 16 pixels in 16-bit lanes as bits: yes in the low half, no in the high.
[[gnu::always_inline]] inline uint32_t bitsOf(__m256i yes, __m256i no) {
    // the pack interleaves the lanes' halves: yes 0-7, no 0-7, yes 8-15, no 8-15
    __m256i both = _mm256_permute4x64_epi64(_mm256_packs_epi16(yes, no), 0xD8);
    return static_cast<uint32_t>(_mm256_movemask_epi8(both));
}

template <class Exact> struct WideHueTest : SplitHueTest<Exact> {
    __m256i above16, below16; // the factors in every lane

    WideHueTest(const HueTest &t, const Exact &e)
        : SplitHueTest<Exact>(t, e), above16(_mm256_set1_epi16(static_cast<int16_t>(this->above))),
          below16(_mm256_set1_epi16(static_cast<int16_t>(this->below))) {}

    // Blue, green and red of 16 pixels in 16-bit lanes, in order: `lo` holds pixels 0-3 and
    // 8-11, `hi` 4-7 and 12-15, each half shuffled to blue and green (and to red), and the
    // halves' quarters interleaved.
    [[gnu::always_inline]] static void channels(const uint8_t *p, __m256i &b, __m256i &g,
                                                __m256i &r) {
        __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p)), load16(p + 32), 1);
        __m256i hi =
            _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p + 16)), load16(p + 48), 1);
        const __m256i bg = _mm256_setr_epi8(0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1, 13,
                                            -1, 0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1,
                                            13, -1),
                      rr = _mm256_setr_epi8(2, -1, 6, -1, 10, -1, 14, -1, 2, -1, 6, -1, 10, -1, 14,
                                            -1, 2, -1, 6, -1, 10, -1, 14, -1, 2, -1, 6, -1, 10, -1,
                                            14, -1);
        __m256i loBg = _mm256_shuffle_epi8(lo, bg), hiBg = _mm256_shuffle_epi8(hi, bg);
        b = _mm256_unpacklo_epi64(loBg, hiBg);
        g = _mm256_unpackhi_epi64(loBg, hiBg);
        r = _mm256_unpacklo_epi64(_mm256_shuffle_epi8(lo, rr), _mm256_shuffle_epi8(hi, rr));
    }

    template <bool Either> [[gnu::always_inline]] uint32_t blockOf(const uint8_t *p) const {
        __m256i b, g, r;
        channels(p, b, g, r);
        // as SplitHueTest::verdict; where green is lowest its blend comes last and wins, so the
        // other needs only blue against red
        __m256i rb = _mm256_min_epi16(r, b);
        __m256i lowG = _mm256_cmpgt_epi16(rb, g), lowR = _mm256_cmpgt_epi16(b, r);
        __m256i d =
            _mm256_sub_epi16(_mm256_max_epi16(_mm256_max_epi16(r, g), b), _mm256_min_epi16(rb, g));
        __m256i d2 = _mm256_add_epi16(d, d);
        __m256i n =
            _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_sub_epi16(_mm256_sub_epi16(g, r), d2),
                                                  _mm256_sub_epi16(b, g), lowR),
                               _mm256_add_epi16(_mm256_sub_epi16(r, b), d2), lowG);
        __m256i n4 = _mm256_slli_epi16(n, 2), d7 = _mm256_slli_epi16(d, 7);
        __m256i n4less = _mm256_sub_epi16(n4, _mm256_set1_epi16(1));
        __m256i tAbove = _mm256_mulhi_epi16(d7, above16), tBelow = _mm256_mulhi_epi16(d7, below16);
        __m256i yesAbove = _mm256_cmpgt_epi16(n4less, tAbove),
                yesBelow = _mm256_cmpgt_epi16(tBelow, n4);
        __m256i yes =
            Either ? _mm256_or_si256(yesAbove, yesBelow) : _mm256_and_si256(yesAbove, yesBelow);
        // Inside a region every pixel passes for certain, and nothing else is needed.
        if (_mm256_testc_si256(yes, _mm256_set1_epi8(-1))) return 0xFFFF;
        __m256i noAbove = _mm256_cmpgt_epi16(tAbove, n4),
                noBelow = _mm256_cmpgt_epi16(n4less, tBelow);
        __m256i no =
            Either ? _mm256_and_si256(noAbove, noBelow) : _mm256_or_si256(noAbove, noBelow);
        // Grey (d = 0) has n = 0 and both products 0, so neither yes bit; S = 0 never passes.
        no = _mm256_or_si256(no, _mm256_cmpeq_epi16(d, _mm256_setzero_si256()));
        uint32_t bits = bitsOf(yes, no);
        return settle(bits & 0xFFFF, bits >> 16, this->exact, p);
    }
    [[gnu::always_inline]] uint32_t block(const uint8_t *p) const {
        return this->either ? blockOf<true>(p) : blockOf<false>(p);
    }
};

template <class Exact> struct WideSaturationTest : SplitSaturationTest<Exact> {
    using SplitSaturationTest<Exact>::SplitSaturationTest;

    // As SplitSaturationTest::compare, in 16-bit lanes: min < t, and min >= t + 2.
    [[gnu::always_inline]] static void compare(__m256i max, __m256i min, int32_t factor,
                                               __m256i &below, __m256i &above) {
        const __m256i f = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(factor)));
        __m256i t = _mm256_mulhi_epu16(max, f);
        below = _mm256_cmpgt_epi16(t, min);
        above = _mm256_cmpgt_epi16(min, _mm256_add_epi16(t, _mm256_set1_epi16(1)));
    }
    [[gnu::always_inline]] uint32_t block(const uint8_t *p) const {
        const FixedWindow &window = this->window;
        if (window.never) return 0;
        __m256i bg, ra;
        planes(p, bg, ra);
        __m256i g = _mm256_srli_si256(bg, 8); // green under blue and red, in each lane
        __m256i most = _mm256_max_epu8(_mm256_max_epu8(bg, ra), g),
                least = _mm256_min_epu8(_mm256_min_epu8(bg, ra), g);
        const __m256i zero = _mm256_setzero_si256();
        __m256i max = _mm256_unpacklo_epi8(most, zero), min = _mm256_unpacklo_epi8(least, zero);
        __m256i yes = _mm256_set1_epi16(-1), no = zero, below, above;
        if (window.useLo) { // s >= L: min below the product
            compare(max, min, window.lo, below, above);
            yes = below;
            no = above;
        }
        if (window.useHi) {
            compare(max, min, window.hi, below, above);
            yes = _mm256_and_si256(yes, above);
            no = _mm256_or_si256(no, below);
        }
        // Inside a region every pixel passes for certain, and the rest is not needed.
        if (_mm256_testc_si256(yes, _mm256_set1_epi8(-1))) return 0xFFFF;
        uint32_t bits = bitsOf(yes, no);
        return settle(bits & 0xFFFF, bits >> 16, this->exact, p);
    }
};

// The fills themselves, kept out of line: their callers below keep the baseline target.
[[gnu::noinline]] uint8_t *hueFill(const uint8_t *bgra, int width, int height, int startX,
                                   int startY, const HueTest &t, PixelEntry **list, Rect *rect,
                                   const Allocator &alloc) {
    Filler f(bgra, width, height, alloc);
    return preparedHue<WideHueTest>(f, startX, startY, t, list, rect, alloc);
}

[[gnu::noinline]] uint8_t *saturationFill(const uint8_t *bgra, int width, int height, int startX,
                                          int startY, const SaturationTest &t, PixelEntry **list,
                                          Rect *rect, const Allocator &alloc) {
    Filler f(bgra, width, height, alloc);
    return preparedSaturation<WideSaturationTest>(f, startX, startY, t, list, rect, alloc);
}

} // namespace
} // namespace region::avx2

// The entries as region_avx2.h declares them, with the target of every other function there:
// a declaration with another target than its definition would make the definition another
// version of the function, and the callers would find none.
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace region::avx2 {

uint8_t *hueRegion(const uint8_t *bgra, int width, int height, int startX, int startY, double lo,
                   double hi, bool wrap, PixelEntry **list, Rect *rect, const Allocator &alloc) {
    return hueFill(bgra, width, height, startX, startY, HueTest{{lo, hi}, wrap}, list, rect, alloc);
}

uint8_t *saturationRegion(const uint8_t *bgra, int width, int height, int startX, int startY,
                          double lo, double hi, PixelEntry **list, Rect *rect,
                          const Allocator &alloc) {
    return saturationFill(bgra, width, height, startX, startY, SaturationTest{{lo, hi}}, list, rect,
                          alloc);
}

} // namespace region::avx2
