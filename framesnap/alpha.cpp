#include "framesnap/alpha.h"

#include <cstdint>
#include <limits>

namespace framesnap {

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
        for (size_t x = w; x-- > 0;) {
            const size_t from = y * stride + 3 * x;
            uint8_t k[3] = {normal[from], normal[from + 1], normal[from + 2]};
            unsigned sum = 0;
            uint8_t *out = normal + (y * w + x) * 4;
            for (int c = 0; c < 3; ++c) {
                unsigned a = static_cast<uint8_t>(k[c] - white[from + c] - 1);
                sum += a;
                // A render brighter than its alpha allows keeps the low 8 bits.
                out[c] = a ? static_cast<uint8_t>(k[c] * 255u / a) : 0;
            }
            out[3] = static_cast<uint8_t>(sum / 3);
        }
    }
}

} // namespace framesnap
