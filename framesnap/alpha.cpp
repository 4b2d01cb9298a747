#include "framesnap/alpha.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace framesnap {

// Pixels are stored as one little-endian word: blue in the lowest byte.
static_assert(std::endian::native == std::endian::little);

namespace {

// K * 255 / a by multiplication: floor(2^32 / a) + 1 is exact for every numerator below
// 2^16 and divisor below 2^8; the entry for 0 gives the 0 that a_c = 0 asks for, so
// random coverage costs no mispredicted branches.
struct Reciprocals {
    uint64_t of[256] = {};
    constexpr Reciprocals() {
        for (uint32_t a = 1; a < 256; ++a)
            of[a] = (uint64_t{1} << 32) / a + 1;
    }
};
constexpr Reciprocals kReciprocals;

inline uint32_t quotient(unsigned k, unsigned a) {
    const uint64_t n = k * 255u;
    return static_cast<uint8_t>((n * kReciprocals.of[a]) >> 32);
}

} // namespace

int rowStride24(int width) {
    if (width <= 0) return 0;
    int64_t stride = (3 * static_cast<int64_t>(width) + 3) & ~int64_t{3};
    return stride > std::numeric_limits<int>::max() ? 0 : static_cast<int>(stride);
}

bool bufferBytes(int stride, int rows, size_t &bytes) {
    if (stride <= 0 || rows <= 0) return false;
    uint64_t n = static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows);
    if (n > std::numeric_limits<size_t>::max()) return false;
    bytes = static_cast<size_t>(n);
    return true;
}

void deriveAlpha(uint8_t *normal, const uint8_t *white, int width, int height) {
    const size_t stride = static_cast<size_t>(rowStride24(width));
    const size_t w = static_cast<size_t>(width);
    // Backwards: a pixel's 32-bit slot never lies below its 24-bit bytes, so every
    // 24-bit pixel still unread sits below the slots written so far.
    for (size_t y = static_cast<size_t>(height); y-- > 0;) {
        const uint8_t *row24 = normal + y * stride;
        const uint8_t *rowWhite = white + y * stride;
        uint8_t *row32 = normal + y * w * 4;
        for (size_t x = w; x-- > 0;) {
            const uint8_t *k = row24 + 3 * x, *wh = rowWhite + 3 * x;
            const unsigned k0 = k[0], k1 = k[1], k2 = k[2];
            const unsigned a0 = static_cast<uint8_t>(k0 - wh[0] - 1);
            const unsigned a1 = static_cast<uint8_t>(k1 - wh[1] - 1);
            const unsigned a2 = static_cast<uint8_t>(k2 - wh[2] - 1);
            // A render brighter than its alpha allows keeps the low 8 bits.
            const uint32_t pixel = quotient(k0, a0) | quotient(k1, a1) << 8 |
                                   quotient(k2, a2) << 16 | ((a0 + a1 + a2) / 3) << 24;
            std::memcpy(row32 + 4 * x, &pixel, 4); // after the reads: the slot overlaps them
        }
    }
}

} // namespace framesnap
