/*
 * Sizes and obtains an export's pixel buffers; each request first gives back the previous one's,
 * then ends with all it needs or none.
 */
#include "framesnap/export_buffers.h"

#include "framesnap/alpha.h"

#include <climits>
#include <cstdlib>

namespace framesnap {

namespace {

void *crtAllocate(size_t size) {
    return std::malloc(size);
}
void crtRelease(void *p) {
    std::free(p);
}

} // namespace

const Allocator kCrtAllocator = {crtAllocate, crtRelease};

uint8_t *ExportBuffers::take(int stride, int rows) {
    size_t bytes = 0;
    // Also catches the stride of 0 that rowStride24 returns for an unusable width.
    if (!bufferBytes(stride, rows, bytes)) return nullptr;
    return static_cast<uint8_t *>(allocator_.allocate(bytes));
}

void ExportBuffers::release() {
    // Either pointer may be null here, so an allocator's release must accept null, as free does.
    allocator_.release(frame_);
    allocator_.release(picture_);
    frame_ = picture_ = nullptr;
}

bool ExportBuffers::takePlain(int width, int height) {
    release();
    frame_ = take(rowStride24(width), height);
    return frame_ != nullptr;
}

bool ExportBuffers::takeAlpha(int width, int height) {
    release();
    // Keeps 4 * width within int: 536870911 gives 2147483644, one more would overflow.
    if (width > INT_MAX / 4) return false;
    picture_ = take(4 * width, height);
    frame_ = picture_ ? take(rowStride24(width), height) : nullptr;
    if (frame_) return true;
    release();
    return false;
}

} // namespace framesnap
