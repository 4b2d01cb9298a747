// The memory-data service as the hub's own code calls it.
#pragma once

#include <cstdint>

namespace hub {

// Answer of PelkoGetMemoryData for `id`: an address inside the host or exedit, a plain
// number for the running versions, one of the hub's own values, or 0 for "none". Runs the
// version detection first if it has not run yet.
uint32_t memoryData(int32_t id);

// Reads words of the editor where the memory can be read: exedit's tables hold addresses
// that other plug-ins write too. The system is asked once per region of memory read from,
// so a reader serves one operation only (memory may be freed or protected in between).
class EditorReader {
  public:
    bool word(uint32_t address, uint32_t &out);

  private:
    uintptr_t begin_ = 0, end_ = 0; // found readable
};

// One word, with a reader of its own.
bool readEditorWord(uint32_t address, uint32_t &word);

} // namespace hub
