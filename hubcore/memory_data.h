// The memory-data service as the hub's own code calls it.
#pragma once

#include <cstdint>

namespace hub {

// Answer of PelkoGetMemoryData for `id`: an address inside the host or exedit, a plain
// number for the running versions, one of the hub's own values, or 0 for "none". Runs the
// version detection first if it has not run yet.
uint32_t memoryData(int32_t id);

// The 32-bit word at an address of the editor, if the memory there can be read: exedit's
// tables hold addresses that other plug-ins write too.
bool readEditorWord(uint32_t address, uint32_t &word);

} // namespace hub
