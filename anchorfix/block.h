// The plug-in's block in the project file: a mode byte, then 288-byte path records.
// No Windows header: also built natively under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace anchorfix {

enum Mode : uint8_t {
    MODE_PROGRAM = 0, // paths relative to the host program file
    MODE_PROJECT = 1, // paths relative to the project file
    MODE_OFF = 2,
};

inline constexpr size_t RELATIVE_PATH_SIZE = 264;

struct PathRecord {
    uint32_t lastWord;       // the object's word at S - 4
    uint32_t wordBeforeLast; // the object's word at S - 8
    uint32_t word08;         // the object's word at +0x08
    uint32_t slot;           // filter slot within the object, 0-based
    uint32_t audioWord264;   // type 2 only: filter data + 264
    uint32_t audioWord272;   // type 2 only: filter data + 272
    char relative[RELATIVE_PATH_SIZE];
};
static_assert(sizeof(PathRecord) == 288);
static_assert(offsetof(PathRecord, lastWord) == 0);
static_assert(offsetof(PathRecord, wordBeforeLast) == 4);
static_assert(offsetof(PathRecord, word08) == 8);
static_assert(offsetof(PathRecord, slot) == 12);
static_assert(offsetof(PathRecord, audioWord264) == 16);
static_assert(offsetof(PathRecord, audioWord272) == 20);
static_assert(offsetof(PathRecord, relative) == 24);

inline constexpr size_t RECORD_SIZE = sizeof(PathRecord);

// Bytes of a block holding n records (0 when there are none: nothing is stored).
inline size_t blockSize(size_t n) {
    return n ? 1 + n * RECORD_SIZE : 0;
}

// Records a stored block of `size` bytes can hold at most.
inline size_t recordRoom(size_t size) {
    return size > 1 ? (size - 1) / RECORD_SIZE : 0;
}

// Fills a record; false when the relative path does not fit with its NUL.
bool fillRecord(PathRecord &record, uint32_t lastWord, uint32_t wordBeforeLast, uint32_t word08,
                uint32_t slot, uint32_t audioWord264, uint32_t audioWord272, const char *relative);

// Writes mode and records into out (blockSize(n) bytes).
void writeBlock(uint8_t *out, uint8_t mode, const PathRecord *records, size_t n);

// Reads a stored block as far as it is well formed: a block too short or whose mode byte
// is neither 0 nor 1 gives false; otherwise whole records only, and records whose path has
// no NUL are dropped. out must have room for recordRoom(size) records.
bool readBlock(const uint8_t *data, size_t size, uint8_t &mode, PathRecord *out, size_t &n);

} // namespace anchorfix
