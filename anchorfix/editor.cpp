/*
 * Fetches the addresses of exedit's tables from the memory hub and checks memory before the object
 * walk reads it. open must succeed first, since the other members follow its pointers unchecked.
 * It keeps pointers to the cells, not their contents, so each walk sees the current tables.
 */
#include "anchorfix/editor.h"

#include "host/hub_memory_data.h"
#include "host/memory_ids.h"

#include <windows.h>

#include <cstring>

namespace anchorfix {

int exeditVersion() {
    return static_cast<int>(PelkoGetMemoryData(MEM_EXEDIT_VERSION));
}

// Copied bytewise, so p + at need not be aligned.
uint32_t Objects::word(const uint8_t *p, size_t at) {
    uint32_t w;
    std::memcpy(&w, p + at, 4);
    return w;
}

// Steps through adjoining regions until one is unreadable or max is reached. From 0x1ff0, with
// readable memory ending at 0x2000, it gives 16.
size_t Objects::readableFrom(const void *p, size_t max) {
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    uintptr_t start = reinterpret_cast<uintptr_t>(p), at = start;
    while (at - start < max) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(reinterpret_cast<const void *>(at), &mbi, sizeof mbi) ||
            mbi.State != MEM_COMMIT || (mbi.Protect & PAGE_GUARD) || !(mbi.Protect & readable))
            break;
        uintptr_t end = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
        // A region end that wraps past the top of the address space would otherwise move `at`
        // backwards.
        if (end <= at) break;
        at = end;
    }
    return at - start < max ? at - start : max;
}

bool Objects::open() {
    if (exeditVersion() < MIN_EXEDIT_VERSION) return false;
    arrayCell_ = reinterpret_cast<uint8_t *const *>(PelkoGetMemoryData(MEM_OBJECT_ARRAY_CELL));
    extendedCell_ = reinterpret_cast<uint8_t *const *>(PelkoGetMemoryData(MEM_EXTENDED_DATA_CELL));
    countCell_ = reinterpret_cast<const int32_t *>(PelkoGetMemoryData(MEM_SORTED_COUNT_CELL));
    sorted_ = reinterpret_cast<uint8_t *const *>(PelkoGetMemoryData(MEM_SORTED_OBJECTS));
    size_ = PelkoGetMemoryData(MEM_OBJECT_SIZE);
    extendedField_ = PelkoGetMemoryData(MEM_EXTENDED_OFFSET_FIELD);
    // The record must hold its slots, the last two words and the extended-data field.
    return arrayCell_ && extendedCell_ && countCell_ && sorted_ &&
           size_ >= OBJECT_SLOTS + SLOT_SIZE + 8 && extendedField_ + 4 <= size_;
}

int Objects::count() const {
    // A negative count would become huge as a size_t in forEachFilter.
    int n = *countCell_;
    return n > 0 ? n : 0;
}

bool Objects::isFirstPiece(const uint8_t *object) const {
    int32_t index = static_cast<int32_t>(word(object, OBJECT_INDEX));
    if (index == -1) return true;
    // With index 3, only the record at array + 3 * size_ counts as first.
    return index >= 0 && *arrayCell_ + static_cast<size_t>(index) * size_ == object;
}

} // namespace anchorfix
