// The 1920 x 1080 pictures FileArea is measured on, shared by the native benchmark and the
// one of the built plug-in under Wine so both select the same regions. No Windows header.
//
// Region pixels: reddish, opaque, bright; the rest: greyish blue, transparent, darker, less
// saturated. So every kind below selects the same region: the whole picture, or one with
// ragged right borders and one pixel in twenty punched out.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace filearea_bench {

constexpr int kW = 1920, kH = 1080;

struct Picture {
    std::vector<uint8_t> bgra;
    std::vector<uint8_t> alpha; // the alpha plane, for OpenCV
    int startX, startY;
};

inline Picture makePicture(bool ragged) {
    Picture p{std::vector<uint8_t>(4 * kW * kH), std::vector<uint8_t>(kW * kH), 10, kH / 2};
    std::mt19937 rng(42);
    for (int y = 0; y < kH; ++y) {
        int end = ragged ? 960 + static_cast<int>(rng() % 801) - 400 : kW;
        for (int x = 0; x < kW; ++x) {
            bool in = x < end && !(ragged && x > 10 && rng() % 20 == 0);
            uint8_t *px = &p.bgra[4 * (x + kW * y)];
            if (in) {
                px[0] = 0;
                px[1] = static_cast<uint8_t>(rng() % 20);
                px[2] = static_cast<uint8_t>(200 + rng() % 50);
                px[3] = 255;
            } else {
                px[0] = 200;
                px[1] = 120;
                px[2] = 120;
                px[3] = 0;
            }
            p.alpha[x + kW * y] = px[3];
        }
    }
    return p;
}

struct Kind {
    const char *name;
    uint32_t kind;
    int32_t t;
};
// alpha >= 128; hue within 30 degrees of the start; saturation within 30 of the start;
// luminance within 4000 of the start.
constexpr Kind kKinds[] = {
    {"alpha", 0, 128}, {"hue", 9, 30}, {"saturation", 14, 30}, {"luminance", 24, 4000}};

} // namespace filearea_bench
