/*
 * Turns path records into the bytes of a stored block and back. Records filled by fillRecord are
 * copied by writeBlock as raw memory behind the mode byte, so the layout of PathRecord is the
 * stored format. readBlock checks what it takes back, since its input may be cut short or damaged.
 */
#include "anchorfix/block.h"

#include <cstring>

namespace anchorfix {

bool fillRecord(PathRecord &record, uint32_t lastWord, uint32_t wordBeforeLast, uint32_t word08,
                uint32_t slot, uint32_t audioWord264, uint32_t audioWord272, const char *relative) {
    size_t len = strnlen(relative, RELATIVE_PATH_SIZE);
    if (len == 0 || len >= RELATIVE_PATH_SIZE) return false;
    // Also supplies the path's NUL, as only len bytes are copied below.
    std::memset(&record, 0, sizeof record);
    record.lastWord = lastWord;
    record.wordBeforeLast = wordBeforeLast;
    record.word08 = word08;
    record.slot = slot;
    record.audioWord264 = audioWord264;
    record.audioWord272 = audioWord272;
    std::memcpy(record.relative, relative, len);
    return true;
}

void writeBlock(uint8_t *out, uint8_t mode, const PathRecord *records, size_t n) {
    out[0] = mode;
    if (n) std::memcpy(out + 1, records, n * RECORD_SIZE);
}

bool readBlock(const uint8_t *data, size_t size, uint8_t &mode, PathRecord *out, size_t &n) {
    n = 0;
    if (!data || size < 1) return false;
    if (data[0] != MODE_PROGRAM && data[0] != MODE_PROJECT) return false;
    // Set only once accepted, so a refused block leaves the caller's mode alone.
    mode = data[0];
    size_t room = recordRoom(size);
    for (size_t i = 0; i < room; ++i) {
        const uint8_t *at = data + 1 + i * RECORD_SIZE;
        if (!std::memchr(at + offsetof(PathRecord, relative), 0, RELATIVE_PATH_SIZE)) continue;
        std::memcpy(&out[n++], at, RECORD_SIZE);
    }
    return true;
}

} // namespace anchorfix
