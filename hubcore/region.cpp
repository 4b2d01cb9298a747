// Hue and saturation must be the very numbers that RGB2HSV gives, so the same
// double-precision arithmetic is used here (see colour.cpp).
#pragma GCC target("sse2", "fpmath=sse")

#include "hubcore/region.h"

#include "hubcore/colour.h"

#include <cstdint>
#include <cstdlib>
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
        return range.holds(colour::rgbToHsv(p[2], p[1], p[0]).s);
    }
};
struct HueTest {
    Range range;
    bool wrap; // start +- T: the window also catches H - 360
    bool operator()(const uint8_t *p) const {
        colour::Hsv hsv = colour::rgbToHsv(p[2], p[1], p[0]);
        if (!(hsv.s > 0)) return false;
        return range.holds(hsv.h) || (wrap && range.holds(hsv.h - 360));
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

struct Span {
    int32_t y, x0, x1;
};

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
        Span span{y, x, x};
        for (;;) {
            if (!grow(span, test)) return false;
            if (span.y > 0 && !scanRow(span, span.y - 1, test)) return false;
            if (span.y + 1 < h_ && !scanRow(span, span.y + 1, test)) return false;
            if (stackSize_ == 0) return true;
            span = stack_[--stackSize_];
        }
    }

    // Hands the results over; the filler then owns nothing.
    uint8_t *finish(PixelEntry **list, Rect *rect) {
        clearRejected();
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
    bool add(int x, int y) { return list_ ? add(x, y, x + w_ * y) : true; }

    bool add(int x, int y, int32_t index) {
        if (listSize_ == listCap_) {
            // Grown geometrically to keep large regions linear; trimmed to whole steps
            // of 100 entries at the end.
            size_t cap = listCap_ * 2;
            if (cap > SIZE_MAX / sizeof(PixelEntry)) return false;
            void *p = alloc_.resize(list_, cap * sizeof(PixelEntry));
            if (!p) return false;
            list_ = static_cast<PixelEntry *>(p);
            listCap_ = cap;
        }
        list_[listSize_++] = {static_cast<int16_t>(x), static_cast<int16_t>(y), index};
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

    // Marks the pixel when it is unmarked and passes; remembers a failure.
    template <class Test> bool take(size_t index, const Test &test) {
        if (mask_[index]) return false;
        if (test(image_ + 4 * index)) {
            mask_[index] = kIn;
            return true;
        }
        mask_[index] = kRejected;
        return false;
    }

    // Extends the span to the left (nearest first), then to the right.
    template <class Test> bool grow(Span &s, const Test &test) {
        size_t row = static_cast<size_t>(w_) * s.y;
        while (s.x0 > 0 && take(row + s.x0 - 1, test)) {
            --s.x0;
            if (!add(s.x0, s.y)) return false;
        }
        while (s.x1 + 1 < w_ && take(row + s.x1 + 1, test)) {
            ++s.x1;
            if (!add(s.x1, s.y)) return false;
        }
        if (s.x0 < left_) left_ = s.x0;
        if (s.x1 > right_) right_ = s.x1;
        return true;
    }

    // Every run of newly taken pixels of row y under or over the span becomes a span.
    template <class Test> bool scanRow(const Span &s, int y, const Test &test) {
        size_t row = static_cast<size_t>(w_) * y;
        for (int x = s.x0; x <= s.x1; ++x) {
            if (!take(row + x, test)) continue;
            int first = x;
            if (!add(x, y)) return false;
            while (x + 1 <= s.x1 && take(row + x + 1, test)) {
                ++x;
                if (!add(x, y)) return false;
            }
            if (!push({y, first, x})) return false;
            if (y < top_) top_ = y;
            if (y > bottom_) bottom_ = y;
        }
        return true;
    }

    // Rejected pixels can only lie next to the region, inside the rectangle grown by one.
    void clearRejected() {
        int x0 = left_ > 0 ? left_ - 1 : 0, x1 = right_ + 1 < w_ ? right_ + 1 : w_ - 1;
        int y0 = top_ > 0 ? top_ - 1 : 0, y1 = bottom_ + 1 < h_ ? bottom_ + 1 : h_ - 1;
        for (int y = y0; y <= y1; ++y) {
            uint8_t *row = mask_ + static_cast<size_t>(w_) * y;
            for (int x = x0; x <= x1; ++x)
                row[x] &= kIn;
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
    case Measure::Hue: return run(f, startX, startY, HueTest{range, kind == 9}, list, rect);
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
