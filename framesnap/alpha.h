// Pixel arithmetic of the frame export, free of Windows headers so it also runs natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace framesnap {

// Bytes per row of a 24-bit bottom-up buffer: 3 per pixel, padded to a multiple of 4.
// 0 when the width is not positive or the row would not fit an int.
int rowStride24(int width);

// stride * rows as a byte count; false when either is not positive or the product does
// not fit a size_t (a 32-bit process must not allocate a wrapped-around size).
bool bufferBytes(int stride, int rows, size_t &bytes);

// Turns two renders of one frame into a 32-bit picture with alpha, in place.
// `normal` (width * height * 4 bytes) holds the ordinary render in the 24-bit layout;
// `white` (stride24 * height bytes) holds the render over a white frame. Afterwards
// `normal` holds blue, green, red, alpha per pixel in unpadded rows.
void deriveAlpha(uint8_t *normal, const uint8_t *white, int width, int height);

// Paints a frame in the host's pixel format white (Y 4096, Cb 0, Cr 0).
template <class Pixel> void fillWhite(Pixel *pixels, int width, int height, int pitch) {
    for (int y = 0; y < height; ++y) {
        Pixel *row = pixels + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            row[x].y = 4096;
            row[x].cb = 0;
            row[x].cr = 0;
        }
    }
}

} // namespace framesnap
