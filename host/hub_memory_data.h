// The hub's memory-data export: one 32-bit id in, one 32-bit address or number out, 0 for
// "none". Declared here once for the hub that defines it and for every plug-in that imports it
// by name from "hubcore.auf".
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(SUITE_HUB_DEFINES_MEMORY_DATA)
#define SUITE_HUB_IMPORT __declspec(dllimport)
#else
#define SUITE_HUB_IMPORT
#endif

extern "C" SUITE_HUB_IMPORT uint32_t PelkoGetMemoryData(int32_t id);

// The export as bound at run time with GetProcAddress.
typedef uint32_t (*PelkoGetMemoryDataFn)(int32_t id);
