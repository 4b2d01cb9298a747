// Hue and saturation must be the very numbers that RGB2HSV gives, so the same
// double-precision arithmetic is used here (see colour.cpp).
#pragma GCC target("sse2", "fpmath=sse")

#include "hubcore/region.h"

#include "hubcore/colour.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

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

// Pixel tests, one type per measure so the fill loop is compiled for each.
struct AlphaTest {
    bool pass[256];
    bool operator()(const uint8_t *p) const { return pass[p[3]]; }
};
struct ValueTest { // V depends on the largest channel only
    bool pass[256];
    bool operator()(const uint8_t *p) const {
        uint8_t m = p[0] > p[1] ? p[0] : p[1];
        return pass[m > p[2] ? m : p[2]];
    }
};
struct SaturationTest {
    Range range;
    bool operator()(const uint8_t *p) const {
        colour::Chroma c = colour::chromaOf(p[2], p[1], p[0]);
        return range.holds(c.max == c.min ? 0.0 : colour::saturationOf(c));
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

// The hue test remembered per colour, for large images: hue and saturation depend only on
// the differences r - b and g - b, which pictures repeat, so each pair is converted at most
// once per call.
template <class One> struct MemoHueTest {
    static constexpr size_t kSize = 511 * 512; // (r - b + 255) * 512 + (g - b + 255)
    const One &one;
    uint8_t *memo; // per pair: 0 not yet known, 1 passes, 2 fails
    bool operator()(const uint8_t *p) const {
        int b = p[0];
        size_t i = static_cast<size_t>((p[2] - b + 255) * 512 + (p[1] - b + 255));
        uint8_t known = memo[i];
        if (known == 0) [[unlikely]] {
            known = one(p) ? 1 : 2;
            memo[i] = known;
        }
        return known == 1;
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

// From this many pixels on, the hue test is prepared once per call (see IntervalHueTest)
// and remembered per colour (MemoHueTest).
constexpr uint64_t kIntervalsFrom = 64 * 64;

struct Span {
    int32_t y, x0, x1;
};

// Span fill. The hot loops work on local copies of the pointers: a store into the byte
// mask could otherwise alias every member and force reloads.
class Filler {
  public:
    Filler(const uint8_t *image, int w, int h, const Allocator &a)
        : image_(image), w_(w), h_(h), alloc_(a) {}
    ~Filler() {
        alloc_.release(stack_);
        alloc_.release(list_);
        alloc_.release(mask_);
    }

    bool start(int x, int y, bool wantList) {
        mask_ = static_cast<uint8_t *>(alloc_.zeroed(static_cast<size_t>(w_) * h_, 1));
        if (!mask_) return false;
        if (wantList) {
            list_ = static_cast<PixelEntry *>(alloc_.resize(nullptr, 100 * sizeof(PixelEntry)));
            if (!list_) return false;
            listCap_ = 100;
        }
        stack_ = static_cast<Span *>(alloc_.resize(nullptr, 10 * sizeof(Span)));
        if (!stack_) return false;
        stackCap_ = 10;
        mask_[x + static_cast<size_t>(w_) * y] = kIn;
        left_ = right_ = x;
        top_ = bottom_ = y;
        return add(x, y);
    }

    template <class Test> bool fill(int x, int y, const Test &test) {
        return list_ ? fillWith<true>(x, y, test) : fillWith<false>(x, y, test);
    }

    // Hands the results over; the filler then owns nothing.
    uint8_t *finish(PixelEntry **list, Rect *rect) {
        if (rejected_) clearRejected();
        if (list_) {
            // The list is sized in whole steps of 100 entries, terminator included.
            size_t used = listSize_;
            if (!add(-1, -1, -1)) return nullptr;
            size_t stepped = (used / 100 + 1) * 100;
            if (stepped < listCap_) {
                void *p = alloc_.resize(list_, stepped * sizeof(PixelEntry));
                if (p) list_ = static_cast<PixelEntry *>(p);
            }
            *list = list_;
            list_ = nullptr;
        }
        if (rect) *rect = {left_, top_, right_ - left_ + 1, bottom_ - top_ + 1};
        uint8_t *mask = mask_;
        mask_ = nullptr;
        return mask;
    }

  private:
    template <bool List, class Test> bool fillWith(int x, int y, const Test &test) {
        Span span{y, x, x};
        for (;;) {
            if (!grow<List>(span, test)) return false;
            if (span.y > 0 && !scanRow<List>(span, span.y - 1, test)) return false;
            if (span.y + 1 < h_ && !scanRow<List>(span, span.y + 1, test)) return false;
            if (stackSize_ == 0) return true;
            span = stack_[--stackSize_];
        }
    }

    bool add(int x, int y) { return list_ ? add(x, y, x + w_ * y) : true; }

    bool add(int x, int y, int32_t index) {
        if (listSize_ == listCap_ && !growList()) return false;
        list_[listSize_++] = {static_cast<int16_t>(x), static_cast<int16_t>(y), index};
        return true;
    }

    // Grown geometrically to keep large regions linear; trimmed to whole steps of 100
    // entries at the end.
    bool growList() {
        size_t cap = listCap_ * 2;
        if (cap > SIZE_MAX / sizeof(PixelEntry)) return false;
        void *p = alloc_.resize(list_, cap * sizeof(PixelEntry));
        if (!p) return false;
        list_ = static_cast<PixelEntry *>(p);
        listCap_ = cap;
        return true;
    }

    bool push(const Span &s) {
        if (stackSize_ == stackCap_) {
            size_t more = stackCap_ < 20 ? 20 : stackCap_ / 20 * 20;
            size_t cap = stackCap_ + more;
            if (cap > SIZE_MAX / sizeof(Span)) return false;
            void *p = alloc_.resize(stack_, cap * sizeof(Span));
            if (!p) return false;
            stack_ = static_cast<Span *>(p);
            stackCap_ = cap;
        }
        stack_[stackSize_++] = s;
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

    // Extends the span to the left (nearest first), then to the right.
    template <bool List, class Test> bool grow(Span &s, const Test &test) {
        size_t row = static_cast<size_t>(w_) * s.y;
        uint8_t *mask = mask_ + row;
        const uint8_t *pixels = image_ + 4 * row;
        bool rejected = false;
        int x0 = s.x0, x1 = s.x1;
        while (x0 > 0 && take(mask, pixels, x0 - 1, test, rejected)) {
            --x0;
            if (List && !add(x0, s.y)) return false;
        }
        while (x1 + 1 < w_ && take(mask, pixels, x1 + 1, test, rejected)) {
            ++x1;
            if (List && !add(x1, s.y)) return false;
        }
        s.x0 = x0;
        s.x1 = x1;
        if (x0 < left_) left_ = x0;
        if (x1 > right_) right_ = x1;
        rejected_ |= rejected;
        return true;
    }

    // Every run of newly taken pixels of row y under or over the span becomes a span.
    template <bool List, class Test> bool scanRow(const Span &s, int y, const Test &test) {
        size_t row = static_cast<size_t>(w_) * y;
        uint8_t *mask = mask_ + row;
        const uint8_t *pixels = image_ + 4 * row;
        bool rejected = false, found = false;
        const int end = s.x1;
        for (int x = s.x0; x <= end; ++x) {
            // Rows already filled are the common case: step over marked bytes eight at a
            // time.
            while (x + 8 <= end + 1 && !hasZeroByte(load8(mask + x)))
                x += 8;
            if (x > end) break;
            if (!take(mask, pixels, x, test, rejected)) continue;
            int first = x;
            if (List && !add(x, y)) return false;
            while (x + 1 <= end && take(mask, pixels, x + 1, test, rejected)) {
                ++x;
                if (List && !add(x, y)) return false;
            }
            if (!push({y, first, x})) return false;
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
    static bool hasZeroByte(uint64_t v) {
        return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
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
    PixelEntry *list_ = nullptr;
    size_t listSize_ = 0, listCap_ = 0;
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
        AlphaTest t;
        for (int a = 0; a < 256; ++a)
            t.pass[a] = range.holds(a);
        return run(f, startX, startY, t, list, rect);
    }
    case Measure::Value: {
        ValueTest t;
        for (int v = 0; v < 256; ++v)
            t.pass[v] = range.holds(colour::rgbToHsv(v, 0, 0).v);
        return run(f, startX, startY, t, list, rect);
    }
    case Measure::Saturation: return run(f, startX, startY, SaturationTest{range}, list, rect);
    case Measure::Hue: {
        HueTest t{range, kind == 9};
        if (static_cast<uint64_t>(width) * height < kIntervalsFrom)
            return run(f, startX, startY, t, list, rect);
        IntervalHueTest one(t);
        // Without room for the memo the prepared test alone gives the same region.
        auto *memo = static_cast<uint8_t *>(alloc.zeroed(MemoHueTest<IntervalHueTest>::kSize, 1));
        if (!memo) return run(f, startX, startY, one, list, rect);
        uint8_t *mask = run(f, startX, startY, MemoHueTest<IntervalHueTest>{one, memo}, list, rect);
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
