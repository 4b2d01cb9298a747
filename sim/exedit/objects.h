// Timeline objects of the simulated exedit, as tests build them: object records with names,
// filter slots and extended data, the sorted object table and the object count (ids 108,
// 123, 147, 174), laid out as the 0.91/0.92 records are (size 0x5c8, extended-data offset
// at +0x4b8). Tests reach them through the exports below, resolved from the loaded
// exedit.auf by sim::ExeditObjects.
#pragma once

#include <windows.h>

#include <cstdint>
#include <type_traits>

namespace simexedit {

inline constexpr uint32_t OBJECT_SIZE = 0x5c8;
inline constexpr uint32_t OBJECT_EXTENDED_OFFSET = 0x4b8;
inline constexpr uint32_t OBJECT_WORD_08 = 0x08;
inline constexpr uint32_t OBJECT_NAME = 0x10;
inline constexpr uint32_t OBJECT_INDEX = 0x50;
inline constexpr uint32_t OBJECT_SLOTS = 0x54;
inline constexpr uint32_t SLOT_SIZE = 12;
inline constexpr int MAX_SLOTS = 12;
inline constexpr int MAX_OBJECTS = 256;
inline constexpr uint32_t EXTENDED_SIZE = 0x100000;

} // namespace simexedit

namespace sim {

// The test side: the exports of the loaded exedit.auf.
struct ExeditObjects {
    void (*clear)();                    // no objects, count 0
    int (*addObject)(const char *name); // index; not yet in the table
    int (*addFilter)(int object, int type, int firstControl, const void *data,
                     uint32_t size);             // slot index, -1 when full
    int (*addPiece)(int first, uint32_t word08); // a further piece of a split object
    void (*setWords)(int object, uint32_t word08, uint32_t wordBeforeLast, uint32_t lastWord);
    void (*publish)(const int *order, int n); // sorted table and count; null: all
    uint8_t *(*object)(int index);
    uint8_t *(*filterData)(int object, int slot);
    uint8_t *(*extendedData)(); // the whole buffer
    int (*objectCount)();       // objects built

    bool resolve() {
        HMODULE m = GetModuleHandleA("exedit.auf");
        if (!m) return false;
        auto get = [m](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                reinterpret_cast<void *>(GetProcAddress(m, name)));
            return fn != nullptr;
        };
        return get(clear, "SimExedit_ClearObjects") && get(addObject, "SimExedit_AddObject") &&
               get(addFilter, "SimExedit_AddFilter") && get(addPiece, "SimExedit_AddPiece") &&
               get(setWords, "SimExedit_SetObjectWords") &&
               get(publish, "SimExedit_PublishObjects") && get(object, "SimExedit_Object") &&
               get(filterData, "SimExedit_FilterData") &&
               get(extendedData, "SimExedit_ExtendedData") &&
               get(objectCount, "SimExedit_BuiltObjectCount");
    }
};

} // namespace sim
