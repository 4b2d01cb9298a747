// libFuzzer: FileArea's arguments and image of any content. The mask, the pixel list and
// the rectangle describe the same region, the start pixel is in it, and an allocation that
// fails anywhere gives null and leaks nothing. Where the processor has AVX2 the call is made
// with the AVX2 blocks and again with the SSE2 ones, and both give the same.
#include "hubcore/region.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using region::PixelEntry;
using region::Rect;

namespace {

size_t failFrom = 0; // the allocation with this number and every later one fail; 0: none
size_t allocations = 0;

bool allowed() {
    return !failFrom || ++allocations < failFrom;
}
void *zeroed(size_t count, size_t size) {
    return allowed() ? std::calloc(count, size) : nullptr;
}
void *resize(void *p, size_t size) {
    return allowed() ? std::realloc(p, size) : nullptr;
}
void release(void *p) {
    std::free(p);
}
const region::Allocator kCounted{zeroed, resize, release};

int32_t le32(const uint8_t *p) {
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// 1-32 mostly; 64-95 reaches the hue kinds' prepared tests; a negative one is refused.
int side(uint8_t b) {
    if (b >= 0x80) return static_cast<int8_t>(b);
    return b < 0x60 ? 1 + b % 32 : 64 + (b - 0x60);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t n) {
    // Header: width, height, start x and y (signed), kind, threshold (32-bit), options,
    // allocation failure; then the pixels.
    if (n < 11) return 0;
    int width = side(bytes[0]), height = side(bytes[1]);
    int sx = static_cast<int8_t>(bytes[2]), sy = static_cast<int8_t>(bytes[3]);
    uint32_t kind = bytes[4] < 0xF0 ? bytes[4] % 26 : 0xFFFFFF00u | bytes[4];
    int32_t threshold = le32(bytes + 5);
    uint8_t options = bytes[9];
    failFrom = bytes[10] < 0xC0 ? 0 : bytes[10] - 0xBF;
    bytes += 11;
    n -= 11;

    // The image is exactly width x height pixels on the heap, filled from the input.
    bool good = width > 0 && height > 0;
    size_t pixels = good ? static_cast<size_t>(width) * height : 0;
    std::vector<uint8_t> image(pixels * 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = n ? bytes[i % n] ^ static_cast<uint8_t>(i / n) : 0;

    auto select = [&](bool avx2, PixelEntry *&list, Rect &rect) {
        region::useAvx2Blocks(avx2);
        allocations = 0;
        list = reinterpret_cast<PixelEntry *>(1);
        rect = {-7, -7, -7, -7};
        return region::selectRegion(good ? image.data() : nullptr, width, height, sx, sy, kind,
                                    threshold, options & 1 ? &list : nullptr,
                                    options & 2 ? &rect : nullptr, kCounted);
    };
    PixelEntry *list, *otherList;
    Rect rect, otherRect;
    uint8_t *mask = select(true, list, rect);
    if (region::useAvx2Blocks(true)) {
        uint8_t *other = select(false, otherList, otherRect);
        if ((mask == nullptr) != (other == nullptr) || (mask && std::memcmp(mask, other, pixels)))
            __builtin_trap();
        if (std::memcmp(&rect, &otherRect, sizeof rect)) __builtin_trap();
        if (mask && options & 1) {
            size_t i = 0;
            for (; list[i].index != -1; ++i)
                if (std::memcmp(&list[i], &otherList[i], sizeof *list)) __builtin_trap();
            if (otherList[i].index != -1) __builtin_trap();
        } else if (options & 1 && list != otherList) {
            __builtin_trap();
        }
        if (mask && options & 1) std::free(otherList);
        std::free(other);
    }
    if (!mask) {
        if (options & 1 && list && list != reinterpret_cast<PixelEntry *>(1)) __builtin_trap();
        if (rect.left != -7 || rect.top != -7 || rect.width != -7 || rect.height != -7)
            __builtin_trap();
        return 0;
    }
    if (!good || sx < 0 || sy < 0 || sx >= width || sy >= height) __builtin_trap();
    if (mask[sx + static_cast<size_t>(width) * sy] != 1) __builtin_trap();
    size_t marked = 0;
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t m = mask[x + static_cast<size_t>(width) * y];
            if (m > 1) __builtin_trap();
            if (!m) continue;
            ++marked;
            left = x < left ? x : left;
            right = x > right ? x : right;
            top = y < top ? y : top;
            bottom = y > bottom ? y : bottom;
        }
    if (options & 2 && (rect.left != left || rect.top != top || rect.width != right - left + 1 ||
                        rect.height != bottom - top + 1))
        __builtin_trap();
    if (options & 1) {
        if (!list) __builtin_trap();
        std::vector<uint8_t> seen(pixels);
        size_t i = 0;
        for (; list[i].index != -1; ++i) {
            const PixelEntry &e = list[i];
            if (e.x < 0 || e.y < 0 || e.x >= width || e.y >= height) __builtin_trap();
            size_t at = e.x + static_cast<size_t>(width) * e.y;
            if (static_cast<size_t>(e.index) != at || !mask[at] || seen[at]++) __builtin_trap();
        }
        if (list[i].x != -1 || list[i].y != -1 || i != marked) __builtin_trap();
        if (list[0].x != sx || list[0].y != sy) __builtin_trap();
        std::free(list);
    }
    std::free(mask);
    return 0;
}
