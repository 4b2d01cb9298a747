// The frame buffers of the two exports, from a replaceable allocator so that tests can make
// each allocation fail in turn. No Windows header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace framesnap {

struct Allocator {
    void *(*allocate)(size_t size);
    void (*release)(void *p);
};
// The C runtime's malloc and free.
extern const Allocator kCrtAllocator;

// The buffers of one export, released when it goes. A request that cannot be met in full
// holds nothing, so a failed export keeps no half of its memory.
class ExportBuffers {
  public:
    explicit ExportBuffers(const Allocator &allocator = kCrtAllocator) : allocator_(allocator) {}
    ~ExportBuffers() { release(); }
    ExportBuffers(const ExportBuffers &) = delete;
    ExportBuffers &operator=(const ExportBuffers &) = delete;

    // The plain export: one frame in the 24-bit layout. False when its size does not fit or
    // memory runs out.
    bool takePlain(int width, int height);
    // The alpha export: the picture (width x height x 4 bytes), then a frame in the 24-bit
    // layout for the render over white. False when either cannot be had.
    bool takeAlpha(int width, int height);

    uint8_t *frame() const { return frame_; }
    uint8_t *picture() const { return picture_; }
    void release();

  private:
    uint8_t *take(int stride, int rows);

    const Allocator &allocator_;
    uint8_t *frame_ = nullptr;
    uint8_t *picture_ = nullptr;
};

} // namespace framesnap
