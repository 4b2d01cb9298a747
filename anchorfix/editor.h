// exedit's timeline objects as this plug-in reads and writes them, through the addresses
// the memory hub hands out. The only place that forms addresses into exedit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anchorfix/paths.h"

namespace anchorfix {

inline constexpr int MIN_EXEDIT_VERSION = 48; // 0.91

// Fields of an object record.
inline constexpr size_t OBJECT_WORD_08 = 0x08;
inline constexpr size_t OBJECT_NAME = 0x10;
inline constexpr size_t OBJECT_INDEX = 0x50; // -1, or the first piece of a split object
inline constexpr size_t OBJECT_SLOTS = 0x54;
inline constexpr size_t SLOT_SIZE = 12;
inline constexpr size_t SLOT_TYPE = 0;
inline constexpr size_t SLOT_DATA_OFFSET = 8;
// More than any filter's path field reaches: readable memory beyond it is not asked about.
inline constexpr size_t MAX_FILTER_DATA = 4096;

int exeditVersion();

// One filter of an object, as the walk meets it.
struct FilterRef {
    uint8_t *object;
    uint32_t slot;
    int type;
    uint8_t *data;
    size_t dataSize; // UNKNOWN_SIZE unless the next slot's data bounds it
    size_t readable; // bytes from data that can be read at all (at most MAX_FILTER_DATA)

    DataExtent extent() const { return DataExtent(dataSize, readable); }
    // Whether n bytes at `at` lie inside the filter's data as far as it is known or readable.
    bool holds(size_t at, size_t n) const {
        size_t bound = dataSize != UNKNOWN_SIZE ? dataSize : readable;
        return at <= bound && n <= bound - at;
    }
};

class Objects {
  public:
    // False when the hub gives no address for any of the ids (exedit missing or too old).
    bool open();
    int count() const;
    // Calls visit(FilterRef) for every filter of every object in timeline order, pieces of
    // split objects other than the first skipped.
    template <typename Visit> void forEachFilter(Visit visit) const;

    uint32_t word08(const uint8_t *o) const { return word(o, OBJECT_WORD_08); }
    uint32_t wordBeforeLast(const uint8_t *o) const { return word(o, size_ - 8); }
    uint32_t lastWord(const uint8_t *o) const { return word(o, size_ - 4); }

  private:
    static uint32_t word(const uint8_t *p, size_t at);
    // Bytes readable from p, at most max: exedit's memory is written by other plug-ins too,
    // so a count, a table cell or an offset may lead anywhere.
    static size_t readableFrom(const void *p, size_t max);
    bool isFirstPiece(const uint8_t *object) const;
    size_t slotCount() const { return (size_ - 8 - OBJECT_SLOTS) / SLOT_SIZE; }

    uint8_t *const *arrayCell_ = nullptr;
    uint8_t *const *extendedCell_ = nullptr;
    const int32_t *countCell_ = nullptr;
    uint8_t *const *sorted_ = nullptr;
    size_t size_ = 0;
    size_t extendedField_ = 0;
};

template <typename Visit> void Objects::forEachFilter(Visit visit) const {
    uint8_t *extended = *extendedCell_;
    if (!extended || !*arrayCell_) return;
    size_t n = static_cast<size_t>(count());
    size_t tableBytes = n > SIZE_MAX / sizeof(uint8_t *) ? SIZE_MAX : n * sizeof(uint8_t *);
    size_t listed = readableFrom(sorted_, tableBytes) / sizeof(uint8_t *);
    if (listed < n) n = listed;
    for (size_t p = 0; p < n; ++p) {
        uint8_t *o = sorted_[p];
        if (!o || readableFrom(o, size_) < size_ || !isFirstPiece(o)) continue;
        uint8_t *objectData = extended + static_cast<int32_t>(word(o, extendedField_));
        size_t slots = slotCount();
        for (size_t s = 0; s < slots; ++s) {
            const uint8_t *slot = o + OBJECT_SLOTS + s * SLOT_SIZE;
            int type = static_cast<int32_t>(word(slot, SLOT_TYPE));
            if (type == -1) break;
            uint32_t at = word(slot, SLOT_DATA_OFFSET);
            size_t dataSize = UNKNOWN_SIZE;
            if (s + 1 < slots) {
                const uint8_t *next = slot + SLOT_SIZE;
                uint32_t nextAt = word(next, SLOT_DATA_OFFSET);
                // Filter data lie one after the other; the next filter's data end ours.
                if (static_cast<int32_t>(word(next, SLOT_TYPE)) != -1 && nextAt > at)
                    dataSize = nextAt - at;
            }
            // Never past what can be read there. What can be read narrows what is known to be
            // the filter's, but does not make it known: past the filter's data lies another's.
            size_t readable = readableFrom(objectData + at, MAX_FILTER_DATA);
            if (readable == 0) continue;
            if (dataSize != UNKNOWN_SIZE && readable < dataSize) dataSize = readable;
            visit(
                FilterRef{o, static_cast<uint32_t>(s), type, objectData + at, dataSize, readable});
        }
    }
}

} // namespace anchorfix
