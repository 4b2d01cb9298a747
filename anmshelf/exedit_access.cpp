/*
 * Looks up exedit's memory through ids and reads what lies there. PelkoGetMemoryData yields either
 * a number used as it is, such as the version index or record size, or an address to read through;
 * 0 counts as unknown. The page checks rest on VirtualQuery, and both queries about the shown
 * object go through shownObjectRecord. Nothing is cached here, so a result holds only for the
 * moment of the call.
 */
#include "exedit_access.h"

#include "host/hub_memory_data.h"
#include "host/memory_ids.h"

namespace anmshelf::exedit {

namespace {

// Two steps: the id gives the cell's address, the cell gives the value. An unknown id gives T(),
// so a null window or 0; T must have the cell's width.
template <class T> T readCell(int32_t id) {
    uint32_t address = PelkoGetMemoryData(id);
    if (!address) return T();
    return *reinterpret_cast<const T *>(static_cast<uintptr_t>(address));
}

// PAGE_GUARD is a modifier set beside an access bit, so it has to be ruled out before the access
// bits are tested.
bool readable(DWORD protect) {
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                      PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY);
}

// Bytes that can be read from p on, over adjacent committed regions; a list without its
// end inside them is not walked.
size_t readableFrom(const char *p) {
    const size_t kLimit = 64u << 20;
    size_t total = 0;
    const char *at = p;
    while (total < kLimit) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(at, &mbi, sizeof mbi)) break;
        if (mbi.State != MEM_COMMIT || !readable(mbi.Protect)) break;
        // The region starts at or before at, so only the part from at on counts: at 0x10234 in a
        // region 0x10000 to 0x12000 adds 0x1DCC bytes.
        const char *end = static_cast<const char *>(mbi.BaseAddress) + mbi.RegionSize;
        total += static_cast<size_t>(end - at);
        at = end;
    }
    return total < kLimit ? total : kLimit;
}

bool readableRange(uintptr_t address, size_t n) {
    return address && readableFrom(reinterpret_cast<const char *>(address)) >= n;
}

constexpr uint32_t kObjectRedirect = 0x50, kObjectFirstFilterType = 0x54;

} // namespace

// Each region that the range touches must pass; n = 0 passes without a query.
bool writable(char *p, size_t n) {
    char *at = p, *end = p + n;
    while (at < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(at, &mbi, sizeof mbi) || mbi.State != MEM_COMMIT) return false;
        if ((mbi.Protect & (PAGE_GUARD | PAGE_NOACCESS)) ||
            !(mbi.Protect &
              (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)))
            return false;
        at = static_cast<char *>(mbi.BaseAddress) + mbi.RegionSize;
    }
    return true;
}

int versionIndex() {
    return static_cast<int>(PelkoGetMemoryData(MEM_EXEDIT_VERSION));
}

char *scriptNameList(size_t *readableBytes) {
    *readableBytes = 0;
    uint32_t address = PelkoGetMemoryData(MEM_SCRIPT_NAMES);
    if (!address) return nullptr;
    char *list = reinterpret_cast<char *>(static_cast<uintptr_t>(address));
    *readableBytes = readableFrom(list);
    return *readableBytes ? list : nullptr;
}

uint32_t builtInCount() {
    return readCell<uint32_t>(MEM_BUILT_IN_COUNT_CELL);
}
HWND objectDialog() {
    return readCell<HWND>(MEM_OBJECT_DIALOG_CELL);
}
HWND timeline() {
    return readCell<HWND>(MEM_TIMELINE_CELL);
}

namespace {

// The shown object's record after the redirect, and its index; a record that cannot be read
// gives 0 with the index as the cell holds it.
uintptr_t shownObjectRecord(int32_t *index) {
    const uint32_t indexAt = PelkoGetMemoryData(MEM_SHOWN_OBJECT_INDEX);
    // Returning here leaves *index as the caller set it.
    if (!indexAt || !readableRange(indexAt, 4)) return 0;
    *index = *reinterpret_cast<const int32_t *>(static_cast<uintptr_t>(indexAt));
    const uint32_t size = PelkoGetMemoryData(MEM_OBJECT_SIZE);
    const uint32_t countCell = PelkoGetMemoryData(MEM_SORTED_COUNT_CELL);
    const uintptr_t objects = readCell<uint32_t>(MEM_OBJECT_ARRAY_CELL);
    // A record shorter than 0x58 bytes could not hold both fields read below.
    if (!size || !countCell || !objects || size < kObjectFirstFilterType + 4 ||
        !readableRange(countCell, 4))
        return 0;
    const int32_t count = *reinterpret_cast<const int32_t *>(static_cast<uintptr_t>(countCell));
    auto recordOf = [&](int32_t i) -> uintptr_t {
        if (i < 0 || i >= count) return 0;
        uintptr_t r = objects + static_cast<uintptr_t>(i) * size;
        return readableRange(r, kObjectFirstFilterType + 4) ? r : 0;
    };
    uintptr_t record = recordOf(*index);
    if (!record) return 0;
    const int32_t redirect = *reinterpret_cast<const int32_t *>(record + kObjectRedirect);
    if (redirect == -1) return record;
    *index = redirect;
    // One redirect is followed at most; the target's own redirect field is not looked at.
    return recordOf(redirect);
}

} // namespace

bool shownObjectFirstFilterType(int32_t *type) {
    int32_t index = -1;
    uintptr_t record = shownObjectRecord(&index);
    if (!record) return false;
    *type = *reinterpret_cast<const int32_t *>(record + kObjectFirstFilterType);
    return true;
}

bool shownObjectIndex(int32_t *index) {
    *index = -1;
    // True means only that the cell is known: *index stays -1 if the cell cannot be read.
    if (!PelkoGetMemoryData(MEM_SHOWN_OBJECT_INDEX)) return false;
    shownObjectRecord(index);
    return true;
}

} // namespace anmshelf::exedit
