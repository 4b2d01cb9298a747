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

int exeditVersion();

// One filter of an object, as the walk meets it.
struct FilterRef {
    uint8_t *object;
    uint32_t slot;
    int type;
    uint8_t *data;
    size_t dataSize; // UNKNOWN_SIZE unless the next slot's data bounds it
    size_t readable; // without a bound: bytes from data that can be read at all

    DataExtent extent() const { return DataExtent(dataSize, readable); }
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
    // Bytes from p on in committed, readable memory, up to a limit far beyond any filter's
    // data.
    static size_t readableBytes(const uint8_t *p);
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
    int n = count();
    for (int p = 0; p < n; ++p) {
        uint8_t *o = sorted_[p];
        if (!o || !isFirstPiece(o)) continue;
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
            uint8_t *data = objectData + at;
            size_t readable = dataSize == UNKNOWN_SIZE ? readableBytes(data) : dataSize;
            visit(FilterRef{o, static_cast<uint32_t>(s), type, data, dataSize, readable});
        }
    }
}

} // namespace anchorfix
