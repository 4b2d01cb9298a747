// Region selection written out plainly, one pixel at a time, as described: the kinds' tests
// straight from the formulas and the span fill with its stack. The plug-in's fill must give
// the same mask, list (in order), list size and rectangle. Hue, saturation and value come
// from an RGB2HSV function: the hub's own natively, the plug-in's export under Wine. No
// Windows header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace region_reference {

struct Entry {
    int16_t x, y;
    int32_t index;
    bool operator==(const Entry &o) const { return x == o.x && y == o.y && index == o.index; }
};

using HsvFn = void (*)(int r, int g, int b, double *h, double *s, double *v);

struct Result {
    bool selected = false;
    std::vector<uint8_t> mask;
    std::vector<Entry> list; // without the terminator
    int32_t rect[4] = {};
};

inline double measureOf(HsvFn hsv, int group, const uint8_t *p, double *s) {
    double h, v;
    hsv(p[2], p[1], p[0], &h, s, &v);
    switch (group) {
    case 0: return p[3];
    case 1: return h;
    case 2: return *s;
    case 3: return v;
    default: return 29.9 * p[2] + 58.7 * p[1] + 11.4 * p[0];
    }
}

// The test of a pixel p against the start pixel st; `start` leaves out hue's S > 0.
inline bool passes(HsvFn hsv, uint32_t kind, int32_t t, const uint8_t *st, const uint8_t *p,
                   bool start = false) {
    if (kind >= 25) return false;
    int group = static_cast<int>(kind / 5), op = static_cast<int>(kind % 5);
    double ss, ps;
    double ms = measureOf(hsv, group, st, &ss), m = measureOf(hsv, group, p, &ps);
    double td = t, scaled = group == 4 ? 100.0 * t : td;
    bool holds;
    switch (op) {
    case 0: holds = m >= scaled; break;
    case 1: holds = m <= scaled; break;
    case 2: holds = m >= ms; break;
    case 3: holds = m <= ms; break;
    default:
        holds = (ms - td <= m && m <= ms + td) ||
                (group == 1 && ms - td <= m - 360 && m - 360 <= ms + td);
    }
    return group == 1 && !start ? ps > 0 && holds : holds;
}

inline Result select(HsvFn hsv, const uint8_t *img, int w, int h, int sx, int sy, uint32_t kind,
                     int32_t t) {
    Result r;
    const uint8_t *st = img + 4 * (sx + w * sy);
    if (kind < 25 && kind % 5 < 2 && !passes(hsv, kind, t, st, st, true)) return r;
    r.selected = true;
    r.mask.assign(static_cast<size_t>(w) * h, 0);
    int left = sx, right = sx, top = sy, bottom = sy;
    auto take = [&](int x, int y) {
        size_t i = x + static_cast<size_t>(w) * y;
        if (r.mask[i] || !passes(hsv, kind, t, st, img + 4 * i)) return false;
        r.mask[i] = 1;
        r.list.push_back(
            {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int32_t>(i)});
        return true;
    };
    r.mask[sx + static_cast<size_t>(w) * sy] = 1;
    r.list.push_back({static_cast<int16_t>(sx), static_cast<int16_t>(sy), sx + w * sy});
    struct Span {
        int y, x0, x1;
    };
    std::vector<Span> stack;
    Span s{sy, sx, sx};
    for (;;) {
        while (s.x0 > 0 && take(s.x0 - 1, s.y))
            --s.x0;
        while (s.x1 + 1 < w && take(s.x1 + 1, s.y))
            ++s.x1;
        left = std::min(left, s.x0);
        right = std::max(right, s.x1);
        for (int y : {s.y - 1, s.y + 1}) {
            if (y < 0 || y >= h) continue;
            for (int x = s.x0; x <= s.x1; ++x) {
                if (!take(x, y)) continue;
                int first = x;
                while (x + 1 <= s.x1 && take(x + 1, y))
                    ++x;
                stack.push_back({y, first, x});
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        if (stack.empty()) break;
        s = stack.back();
        stack.pop_back();
    }
    r.rect[0] = left;
    r.rect[1] = top;
    r.rect[2] = right - left + 1;
    r.rect[3] = bottom - top + 1;
    return r;
}

// A picture of a few colours in patches, with single pixels of other colours strewn in, so
// that most kinds select sizeable ragged regions. BGRA.
inline std::vector<uint8_t> patchyPicture(int w, int h, std::mt19937 &rng) {
    uint8_t palette[6][4];
    for (auto &c : palette)
        for (uint8_t &v : c)
            v = static_cast<uint8_t>(rng() % 256);
    palette[0][3] = 255;
    std::vector<uint8_t> img(4 * static_cast<size_t>(w) * h);
    int patch = 1 + static_cast<int>(rng() % 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &img[4 * (x + static_cast<size_t>(w) * y)];
            int c = ((x / patch) * 7 + (y / patch) * 3) % 6 < 4 ? 0 : 1 + (x / patch + y) % 5;
            for (int k = 0; k < 4; ++k)
                p[k] = palette[c][k];
            if (rng() % 9 == 0) // near the patch's colour, or anything
                for (int k = 0; k < 4; ++k)
                    p[k] = rng() % 2 ? static_cast<uint8_t>(p[k] + rng() % 7 - 3)
                                     : static_cast<uint8_t>(rng() % 256);
        }
    return img;
}

// A threshold that makes the kind select part of the picture: near the start's measure for
// the kinds against T, small for the windows.
inline int32_t thresholdFor(HsvFn hsv, uint32_t kind, const uint8_t *st, std::mt19937 &rng) {
    double s;
    int group = static_cast<int>(kind % 25 / 5);
    double m = measureOf(hsv, group, st, &s);
    int jitter = static_cast<int>(rng() % 21) - 10;
    switch (kind % 5) {
    case 0: return static_cast<int32_t>((group == 4 ? m / 100 : m) - 5 + jitter);
    case 1: return static_cast<int32_t>((group == 4 ? m / 100 : m) + 5 + jitter);
    case 4: return group == 4 ? 1500 + 100 * jitter : 12 + jitter;
    default: return jitter;
    }
}

} // namespace region_reference
