// Magic-wand region selection over a BGRA image. No Windows header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace region {

// One entry of the pixel list handed to the caller; the last one is (-1, -1, -1).
struct PixelEntry {
    int16_t x;
    int16_t y;
    int32_t index; // x + width * y
};
static_assert(sizeof(PixelEntry) == 8);
static_assert(offsetof(PixelEntry, x) == 0 && offsetof(PixelEntry, y) == 2);
static_assert(offsetof(PixelEntry, index) == 4);

struct Rect {
    int32_t left, top, width, height;
};
static_assert(sizeof(Rect) == 16);
static_assert(offsetof(Rect, left) == 0 && offsetof(Rect, top) == 4);
static_assert(offsetof(Rect, width) == 8 && offsetof(Rect, height) == 12);

// The caller frees what it gets with the C runtime's free, so the C runtime allocates;
// tests substitute failing functions here.
struct Allocator {
    void *(*zeroed)(size_t count, size_t size);
    void *(*resize)(void *p, size_t size);
    void (*release)(void *p);
};
extern const Allocator kCrtAllocator;

// Null on bad arguments (null image, empty size, start outside, size too large), when
// the start pixel fails its test or when memory runs out; *list and *rect are then
// untouched, except that *list is cleared once the arguments are known to be good.
uint8_t *selectRegion(const uint8_t *bgra, int width, int height, int startX, int startY,
                      uint32_t kind, int32_t threshold, PixelEntry **list, Rect *rect,
                      const Allocator &alloc = kCrtAllocator);

// The hue and saturation kinds decide 16 pixels at a time with AVX2 where the processor and
// the system have it (asked when the module loads), otherwise with SSE2; the results are the
// same. For tests, which run both: wanted = false keeps to SSE2. Answers whether AVX2 is now
// used (never where it is missing). Not exported.
bool useAvx2Blocks(bool wanted);

} // namespace region

extern "C" uint8_t *FileArea(const void *image, int width, int height, int startX, int startY,
                             uint32_t kind, int32_t threshold, void **list, int32_t *rect);
