// Hue and saturation must be the very numbers that RGB2HSV gives, so the same
// double-precision arithmetic is used here (see colour.cpp).
#pragma GCC target("sse2", "fpmath=sse")

#include "hubcore/region.h"

#include "hubcore/colour.h"
#include "hubcore/region_avx2.h"

#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include <emmintrin.h>

namespace region {

// The extern declaration in region.h gives this constant external linkage; a plain const at
// namespace scope would be private to this unit. calloc fits the slot that must return zeroed
// memory.
const Allocator kCrtAllocator = {std::calloc, std::realloc, std::free};

namespace {

// Asked when the module is loaded: a function's static would be set up on first use, which
// shipped DLLs must not do. The processor's answer includes whether the system saves the
// 32-byte registers.
const bool g_haveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
bool g_avx2 = g_haveAvx2;

constexpr double kInf = std::numeric_limits<double>::infinity();

#include "hubcore/region_fill.inc"

// The order is tied to the kind numbers: measureOf casts kind / 5 straight to this type, so kind 9
// gives 1, Hue. Moving an enumerator would change what a kind compares.
enum class Measure { Alpha, Hue, Saturation, Value, Luminance, None };

// What a kind compares: 0-4 alpha, 5-9 hue, 10-14 saturation, 15-19 value, 20-24 luminance;
// within each five: >= T, <= T, >= start, <= start, start +- T.
Measure measureOf(uint32_t kind) {
    return kind < 25 ? static_cast<Measure>(kind / 5) : Measure::None;
}

bool hasStartTest(uint32_t kind) {
    // In the other three forms the bounds are built from the start value itself; only >= T and <=
    // T compare it with an independent number.
    return kind < 25 && kind % 5 < 2;
}

Range rangeOf(uint32_t kind, double start, int32_t t) {
    // lumOf uses weights that add up to 100, so an absolute luminance threshold is scaled to
    // match: kind 20 with T = 60 gets the lower bound 6000.
    double scale = measureOf(kind) == Measure::Luminance && kind % 5 < 2 ? 100.0 : 1.0;
    double td = static_cast<double>(t);
    switch (kind % 5) {
    case 0: return {scale * td, kInf};
    case 1: return {-kInf, scale * td};
    case 2: return {start, kInf};
    case 3: return {-kInf, start};
    // The bounds are not clamped or wrapped here: start 350 with T = 20 gives 330 to 370. For hue,
    // selectRegion sets the wrap flag of the test for this form.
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

} // namespace

uint8_t *selectRegion(const uint8_t *bgra, int width, int height, int startX, int startY,
                      uint32_t kind, int32_t threshold, PixelEntry **list, Rect *rect,
                      const Allocator &alloc) {
    // Callers pass their own buffers and sizes; anything that cannot describe an image
    // with the start pixel inside it is refused before memory is touched.
    if (!bgra || width <= 0 || height <= 0) return nullptr;
    if (startX < 0 || startX >= width || startY < 0 || startY >= height) return nullptr;
    // PixelEntry::index holds x + width * y in 32 signed bits, so the pixel count must stay within
    // INT32_MAX.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > INT32_MAX) return nullptr;
    // Matters where size_t has 32 bits: 40000 by 30000 pixels pass the check above, but their
    // 4,800,000,000 bytes could not be addressed.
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
        // The range is in the units of rgbToHsv's v, so a byte goes through valueOf before it is
        // compared; alpha above is compared as the raw byte.
        ValueTest t{ByteInterval::of([&](int v) { return range.holds(colour::valueOf(v)); })};
        return run(f, startX, startY, t, list, rect);
    }
    case Measure::Saturation: {
        SaturationTest t{range};
        if (static_cast<uint64_t>(width) * height < kIntervalsFrom)
            return run(f, startX, startY, t, list, rect);
        // Only the bounds cross over, not the test object: region_avx2.cpp includes
        // region_fill.inc in its own anonymous namespace, so its SaturationTest is a different
        // type.
        if (g_avx2)
            return avx2::saturationRegion(bgra, width, height, startX, startY, range.lo, range.hi,
                                          list, rect, alloc);
        return preparedSaturation<SplitSaturationTest>(f, startX, startY, t, list, rect, alloc);
    }
    case Measure::Hue: {
        HueTest t{range, kind == 9};
        if (static_cast<uint64_t>(width) * height < kIntervalsFrom)
            return run(f, startX, startY, t, list, rect);
        if (g_avx2)
            return avx2::hueRegion(bgra, width, height, startX, startY, range.lo, range.hi, t.wrap,
                                   list, rect, alloc);
        return preparedHue<SplitHueTest>(f, startX, startY, t, list, rect, alloc);
    }
    case Measure::Luminance: {
        LuminanceTest t;
        // The products use the same constants as lumOf, which measured the start pixel; r[255],
        // for example, is 7624.5.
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

bool useAvx2Blocks(bool wanted) {
    g_avx2 = wanted && g_haveAvx2;
    return g_avx2;
}

} // namespace region

extern "C" uint8_t *FileArea(const void *image, int width, int height, int startX, int startY,
                             uint32_t kind, int32_t threshold, void **list, int32_t *rect) {
    region::Rect r;
    uint8_t *mask = region::selectRegion(
        static_cast<const uint8_t *>(image), width, height, startX, startY, kind, threshold,
        reinterpret_cast<region::PixelEntry **>(list), rect ? &r : nullptr);
    // The caller's four numbers stay as they were when the selection fails, since r then holds
    // nothing to copy.
    if (mask && rect) {
        rect[0] = r.left;
        rect[1] = r.top;
        rect[2] = r.width;
        rect[3] = r.height;
    }
    return mask;
}
