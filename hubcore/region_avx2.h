// The hue and saturation kinds of region selection on large images, with 16 pixels decided
// in one pass of 32-byte registers (region_avx2.cpp). Only for a processor and system with
// AVX2: selectRegion calls these when useAvx2Blocks allows. The window is the kind's range
// of the measure (lo, hi), as selectRegion works it out; the results are those of
// selectRegion bit for bit. No Windows header.
#pragma once

#include "hubcore/region.h"

#include <cstdint>

namespace region::avx2 {

uint8_t *hueRegion(const uint8_t *bgra, int width, int height, int startX, int startY, double lo,
                   double hi, bool wrap, PixelEntry **list, Rect *rect, const Allocator &alloc);

uint8_t *saturationRegion(const uint8_t *bgra, int width, int height, int startX, int startY,
                          double lo, double hi, PixelEntry **list, Rect *rect,
                          const Allocator &alloc);

} // namespace region::avx2
