// The memory-data service as the hub's own code calls it.
#pragma once

#include <cstdint>

namespace hub {

// Answer of PelkoGetMemoryData for `id`: an address inside the host or exedit, a plain
// number for the running versions, one of the hub's own values, or 0 for "none". Runs the
// version detection first if it has not run yet.
uint32_t memoryData(int32_t id);

} // namespace hub
