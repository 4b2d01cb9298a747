// Timeline objects: an object array and an extended-data buffer owned here, published to
// the cells of ids 108 and 123, and a sorted table with its count (ids 174 and 147).
#include "sim/exedit/objects.h"
#include "sim/exedit/sim_exedit.h"

#include <cstring>

using namespace simexedit;

namespace {

uint8_t *g_objects = nullptr;  // MAX_OBJECTS records
uint8_t *g_extended = nullptr; // EXTENDED_SIZE bytes
int g_built = 0;
uint32_t g_extendedUsed = 0;

uint8_t *record(int i) {
    return g_objects + static_cast<size_t>(i) * OBJECT_SIZE;
}

template <class T> void store(uint8_t *p, uint32_t at, T v) {
    std::memcpy(p + at, &v, sizeof v);
}
template <class T> T load(const uint8_t *p, uint32_t at) {
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

void publishCells() {
    if (uint32_t off = offsetOf(108)) put<uint8_t *>(off, g_objects);
    if (uint32_t off = offsetOf(123)) put<uint8_t *>(off, g_extended);
}

void clearObjects() {
    if (!g_objects) {
        g_objects = static_cast<uint8_t *>(
            VirtualAlloc(nullptr, MAX_OBJECTS * OBJECT_SIZE, MEM_COMMIT, PAGE_READWRITE));
        g_extended = static_cast<uint8_t *>(
            VirtualAlloc(nullptr, EXTENDED_SIZE, MEM_COMMIT, PAGE_READWRITE));
    }
    std::memset(g_objects, 0, MAX_OBJECTS * OBJECT_SIZE);
    std::memset(g_extended, 0, EXTENDED_SIZE);
    g_built = 0;
    g_extendedUsed = 0;
    publishCells();
    if (uint32_t off = offsetOf(147)) put<int32_t>(off, 0);
    if (uint32_t off = offsetOf(174)) std::memset(at<uint8_t>(off), 0, MAX_OBJECTS * 4);
}

const bool registered = onInit([] { clearObjects(); });

int slotCount(const uint8_t *o) {
    int n = 0;
    while (n < MAX_SLOTS && load<int32_t>(o, OBJECT_SLOTS + n * SLOT_SIZE) != -1)
        ++n;
    return n;
}

} // namespace

extern "C" {

__declspec(dllexport) void SimExedit_ClearObjects() {
    clearObjects();
}

__declspec(dllexport) int SimExedit_AddObject(const char *name) {
    if (!g_objects) clearObjects();
    if (g_built == MAX_OBJECTS) return -1;
    int i = g_built++;
    uint8_t *o = record(i);
    std::memset(o, 0, OBJECT_SIZE);
    std::strncpy(reinterpret_cast<char *>(o + OBJECT_NAME), name ? name : "", 63);
    store<int32_t>(o, OBJECT_INDEX, -1);
    for (int s = 0; s < MAX_SLOTS; ++s)
        store<int32_t>(o, OBJECT_SLOTS + s * SLOT_SIZE, -1);
    store<uint32_t>(o, OBJECT_EXTENDED_OFFSET, g_extendedUsed);
    // Distinct identifying words by default; tests may set their own.
    store<uint32_t>(o, OBJECT_WORD_08, 100u * i);
    store<uint32_t>(o, OBJECT_SIZE - 8, 0x8000u + i);
    store<uint32_t>(o, OBJECT_SIZE - 4, 0x4000u + i);
    return i;
}

// Filter data are appended to the buffer, so an object's filters lie one after the other
// when the object is built before the next one.
__declspec(dllexport) int SimExedit_AddFilter(int object, int type, int firstControl,
                                              const void *data, uint32_t size) {
    if (object < 0 || object >= g_built || size > EXTENDED_SIZE - g_extendedUsed) return -1;
    uint8_t *o = record(object);
    int s = slotCount(o);
    if (s == MAX_SLOTS) return -1;
    uint32_t objectBase = load<uint32_t>(o, OBJECT_EXTENDED_OFFSET);
    uint32_t slot = OBJECT_SLOTS + s * SLOT_SIZE;
    store<int32_t>(o, slot, type);
    // The index of the filter's first parameter control is a 16-bit word at slot + 6.
    store<int16_t>(o, slot + 6, static_cast<int16_t>(firstControl));
    store<uint32_t>(o, slot + 8, g_extendedUsed - objectBase);
    if (data) std::memcpy(g_extended + g_extendedUsed, data, size);
    g_extendedUsed += size;
    return s;
}

// A split object: the first piece and every further piece name the first one's index.
__declspec(dllexport) int SimExedit_AddPiece(int first, uint32_t word08) {
    if (first < 0 || first >= g_built || g_built == MAX_OBJECTS) return -1;
    int i = g_built++;
    std::memcpy(record(i), record(first), OBJECT_SIZE);
    store<int32_t>(record(first), OBJECT_INDEX, first);
    store<int32_t>(record(i), OBJECT_INDEX, first);
    store<uint32_t>(record(i), OBJECT_WORD_08, word08);
    return i;
}

__declspec(dllexport) void SimExedit_SetObjectWords(int object, uint32_t word08,
                                                    uint32_t wordBeforeLast, uint32_t lastWord) {
    if (object < 0 || object >= g_built) return;
    store(record(object), OBJECT_WORD_08, word08);
    store(record(object), OBJECT_SIZE - 8, wordBeforeLast);
    store(record(object), OBJECT_SIZE - 4, lastWord);
}

// The sorted table in the given order (all objects in index order when null) and its count.
__declspec(dllexport) void SimExedit_PublishObjects(const int *order, int n) {
    publishCells();
    uint32_t table = offsetOf(174), count = offsetOf(147);
    if (!table || !count) return;
    if (!order) n = g_built;
    int placed = 0;
    for (int p = 0; p < n && p < MAX_OBJECTS; ++p) {
        int i = order ? order[p] : p;
        if (i < 0 || i >= g_built) continue;
        put<uint8_t *>(table + 4 * placed++, record(i));
    }
    put<int32_t>(count, placed);
}

__declspec(dllexport) uint8_t *SimExedit_Object(int index) {
    return index >= 0 && index < g_built ? record(index) : nullptr;
}

__declspec(dllexport) uint8_t *SimExedit_FilterData(int object, int slot) {
    if (object < 0 || object >= g_built || slot < 0 || slot >= slotCount(record(object)))
        return nullptr;
    const uint8_t *o = record(object);
    return g_extended + load<uint32_t>(o, OBJECT_EXTENDED_OFFSET) +
           load<uint32_t>(o, OBJECT_SLOTS + slot * SLOT_SIZE + 8);
}

__declspec(dllexport) uint8_t *SimExedit_ExtendedData() {
    return g_extended;
}
__declspec(dllexport) int SimExedit_BuiltObjectCount() {
    return g_built;
}
}
