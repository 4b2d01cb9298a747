// The version-dependent answers of the memory-data service: the host table (ids up to 99)
// and the exedit table (ids from 100 on), kept as data. No Windows header.
#pragma once

#include <cstdint>

namespace hub {

enum class EntryKind : uint8_t {
    None,          // no entry: the answer is 0
    HostAddress,   // host module + value
    ExeditAddress, // exedit base + value
    Number,        // value as it stands
};

struct MemoryEntry {
    EntryKind kind = EntryKind::None;
    uint32_t value = 0;
};

// First and last version indexes that have a table.
inline constexpr int kFirstHostTableIndex = 43;   // 0.99i6
inline constexpr int kLastHostTableIndex = 56;    // 1.10
inline constexpr int kFirstExeditTableIndex = 18; // 0.89j
inline constexpr int kLastExeditTableIndex = 52;  // 0.92

// Entry of a host id (0..99) for a host version index; None without a column or entry.
MemoryEntry hostEntry(int32_t id, int hostIndex);
// Entry of an exedit id (100 and up) for an exedit version index.
MemoryEntry exeditEntry(int32_t id, int exeditIndex);

// The answer for a version-dependent id: an address formed from its base, a number, or 0.
// An address is never formed from a base of 0.
uint32_t versionAnswer(int32_t id, int hostIndex, int exeditIndex, uint32_t hostModule,
                       uint32_t exeditBase);

} // namespace hub
