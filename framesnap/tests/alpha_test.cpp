#include "framesnap/alpha.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using framesnap::bufferBytes;
using framesnap::deriveAlpha;
using framesnap::rowStride24;

TEST(RowStride24, PadsToFourBytes) {
    struct Case {
        int width, stride;
    } cases[] = {{1, 4},   {2, 8},       {3, 12}, {4, 12}, {5, 16},
                 {17, 52}, {1920, 5760}, {0, 0},  {-3, 0}, {std::numeric_limits<int>::max(), 0}};
    for (const Case &c : cases)
        EXPECT_EQ(rowStride24(c.width), c.stride) << c.width;
}

TEST(BufferBytes, RefusesEmptyAndOverflowingSizes) {
    size_t n = 7;
    EXPECT_FALSE(bufferBytes(0, 3, n));
    EXPECT_FALSE(bufferBytes(4, -1, n));
    // The plug-in's size_t has 32 bits: the last size it can allocate and the first it
    // cannot, on either side of 4 GB; a 64-bit build takes them all.
    struct Case {
        int stride, rows;
        uint64_t bytes;
    };
    const Case cases[] = {
        {52, 3, 156},
        {65535, 65537, 0xFFFFFFFFull},
        {65536, 65536, 0x100000000ull},
        {160000, 40000, 6400000000ull},
        {INT_MAX, INT_MAX, uint64_t{INT_MAX} * INT_MAX},
    };
    for (const Case &c : cases) {
        n = 7;
        const bool fits = bufferBytes(c.stride, c.rows, n);
        if (c.bytes > SIZE_MAX) {
            EXPECT_FALSE(fits) << c.stride << " x " << c.rows;
        } else {
            EXPECT_TRUE(fits) << c.stride << " x " << c.rows;
            EXPECT_EQ(n, c.bytes) << c.stride << " x " << c.rows;
        }
    }
}

// One pixel through the derivation: normal render K, white render W, per channel.
struct PixelCase {
    const char *what;
    uint8_t k[3], w[3];
    uint8_t out[4]; // blue, green, red, alpha
};

TEST(DeriveAlpha, SinglePixelCases) {
    const PixelCase cases[] = {
        {"untouched: black over black, white over white", {0, 0, 0}, {255, 255, 255}, {0, 0, 0, 0}},
        {"fully covered: same in both renders",
         {10, 128, 250},
         {10, 128, 250},
         {10, 128, 250, 255}},
        // Half-covered mid grey: K = 64, W = 64 + 127 = 191; a = (64-191-1) mod 256 = 128.
        {"half covered", {64, 64, 64}, {191, 191, 191}, {127, 127, 127, 128}},
        // Per channel alphas 255, 128, 0 average to 127; the uncovered channel gives 0.
        {"channels differ", {200, 64, 0}, {200, 191, 255}, {200, 127, 0, 127}},
        // K*255/a above 255 keeps the low 8 bits: 100*255/50 = 510 -> 0xFE.
        {"brighter than alpha allows", {100, 0, 0}, {49, 255, 255}, {0xFE, 0, 0, 16}},
    };
    for (const PixelCase &c : cases) {
        uint8_t normal[4] = {c.k[0], c.k[1], c.k[2], 0xEE};
        uint8_t white[4] = {c.w[0], c.w[1], c.w[2], 0xEE};
        deriveAlpha(normal, white, 1, 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(normal[i], c.out[i]) << c.what << " byte " << i;
    }
}

// Reference: the same formula computed out of place, straight from both 24-bit buffers.
std::vector<uint8_t> reference(const std::vector<uint8_t> &k, const std::vector<uint8_t> &w,
                               int width, int height) {
    int stride = rowStride24(width);
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int c = 0; c < 3; ++c) {
                int kk = k[y * stride + 3 * x + c], ww = w[y * stride + 3 * x + c];
                int a = ((kk - ww - 1) % 256 + 256) % 256;
                sum += a;
                out[(y * width + x) * 4 + c] = a ? static_cast<uint8_t>(kk * 255 / a) : 0;
            }
            out[(y * width + x) * 4 + 3] = static_cast<uint8_t>(sum / 3);
        }
    return out;
}

// In place over padded rows is where an ordering mistake would show: every width class
// modulo 4 and a few heights, against the out-of-place reference.
TEST(DeriveAlpha, InPlaceMatchesOutOfPlaceForOddSizes) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (int width : {1, 2, 3, 4, 5, 17, 64})
        for (int height : {1, 2, 7}) {
            int stride = rowStride24(width);
            std::vector<uint8_t> k(static_cast<size_t>(stride) * height);
            std::vector<uint8_t> w(k.size());
            for (auto &b : k)
                b = next();
            for (auto &b : w)
                b = next();
            std::vector<uint8_t> a(static_cast<size_t>(width) * height * 4, 0xCD);
            std::copy(k.begin(), k.end(), a.begin());
            deriveAlpha(a.data(), w.data(), width, height);
            EXPECT_EQ(a, reference(k, w, width, height)) << width << "x" << height;
        }
}

// Every (K, W) pair of one channel against the plain formula, so that no quotient of the
// faster arithmetic can differ from integer division.
TEST(DeriveAlpha, EveryChannelValuePair) {
    for (int k = 0; k < 256; ++k) {
        std::vector<uint8_t> normal(256 * 4), white(rowStride24(256));
        for (int x = 0; x < 256; ++x) {
            normal[3 * x] = normal[3 * x + 1] = normal[3 * x + 2] = static_cast<uint8_t>(k);
            white[3 * x] = white[3 * x + 1] = white[3 * x + 2] = static_cast<uint8_t>(x);
        }
        deriveAlpha(normal.data(), white.data(), 256, 1);
        for (int x = 0; x < 256; ++x) {
            int a = ((k - x - 1) % 256 + 256) % 256;
            uint8_t want = a ? static_cast<uint8_t>(k * 255 / a) : 0;
            ASSERT_EQ(normal[4 * x], want) << "K " << k << " W " << x;
            ASSERT_EQ(normal[4 * x + 3], a) << "K " << k << " W " << x;
        }
    }
}

struct Yc {
    int16_t y, cb, cr;
};

TEST(FillWhite, PaintsTheVisibleAreaOnly) {
    // Pitch wider than the width: the columns beyond it are not part of the frame.
    const int w = 3, h = 2, pitch = 5;
    std::vector<Yc> px(pitch * h, Yc{-1, -1, -1});
    framesnap::fillWhite(px.data(), w, h, pitch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < pitch; ++x) {
            const Yc &p = px[y * pitch + x];
            if (x < w) {
                EXPECT_EQ(p.y, 4096);
                EXPECT_EQ(p.cb, 0);
                EXPECT_EQ(p.cr, 0);
            } else {
                EXPECT_EQ(p.y, -1) << x << "," << y;
            }
        }
}

} // namespace
