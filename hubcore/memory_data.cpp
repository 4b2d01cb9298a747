// PelkoGetMemoryData: the hub's own values, the version tables, and the object-dialog
// subclass of ids 165 and 166.
#include "hubcore/memory_data.h"
// The export is defined here, so its shared declaration must not ask for an import.
#define SUITE_HUB_DEFINES_MEMORY_DATA
#include "host/hub_memory_data.h"
#include "hubcore/hub_internal.h"
#include "hubcore/memory_tables.h"

#include <cstdint>
#include <cstring>

namespace hub {

namespace {

const char kHubVersion[] = "0.6b";

// Cells of ids 200, 201 and 206: the hub never touches them; plug-ins share values there.
uint32_t g_sharedCells[3];

// Whether [at, end) lies in committed, readable memory; if so, the span of the regions that
// hold it.
bool readableSpan(uintptr_t at, uintptr_t end, uintptr_t &spanBegin, uintptr_t &spanEnd) {
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    bool first = true;
    while (at < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(reinterpret_cast<const void *>(at), &mbi, sizeof mbi) ||
            mbi.State != MEM_COMMIT || (mbi.Protect & PAGE_GUARD) || !(mbi.Protect & readable))
            return false;
        uintptr_t next = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
        if (next <= at) return false;
        if (first) spanBegin = reinterpret_cast<uintptr_t>(mbi.BaseAddress);
        first = false;
        spanEnd = next;
        at = next;
    }
    return true;
}

// ---- object-dialog subclass ------------------------------------------------------------

struct ObjectDialogHook {
    bool installed = false;
    WNDPROC previous = nullptr;
    bool fetched = false;
    uint32_t cell161 = 0, cell107 = 0, cell3 = 0, objectSize = 0, cell108 = 0;
} g_dialogHook;

// Has the host read the frame of the object shown in the dialog, so the host's view
// follows the object when the dialog is activated.
void readShownObjectFrame() {
    ObjectDialogHook &d = g_dialogHook;
    FILTER *fp = hubState().filter;
    HOST_FUNCS *funcs = fp ? fp->exfunc : nullptr;
    if (!d.cell3 || !funcs || !funcs->frame_read_format || !d.cell107 || !d.cell108) return;
    auto objects = *reinterpret_cast<const uint32_t *>(d.cell108);
    int32_t index = *reinterpret_cast<const int32_t *>(d.cell107);
    // No object shown (a negative index) or no array: there is no frame to read.
    if (!objects || index < 0) return;
    // An index or array that leads past the address space or into memory that is not
    // there has no frame either.
    uint64_t field = objects + static_cast<uint64_t>(index) * d.objectSize + 8;
    uint32_t frame = 0;
    if (field > UINT32_MAX || !readEditorWord(static_cast<uint32_t>(field), frame)) return;
    EDIT_HANDLE edit = *reinterpret_cast<EDIT_HANDLE *>(d.cell3);
    funcs->frame_read_format(edit, static_cast<int>(frame), nullptr, nullptr, nullptr, 0);
}

LRESULT CALLBACK objectDialogProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    ObjectDialogHook &d = g_dialogHook;
    if (!d.fetched) {
        d.fetched = true;
        d.cell161 = memoryData(161);
        d.cell107 = memoryData(107);
        d.cell3 = memoryData(3);
        d.objectSize = memoryData(109);
        d.cell108 = memoryData(108);
    }
    if (message == WM_NCACTIVATE && d.cell161) {
        HWND watched = *reinterpret_cast<HWND *>(d.cell161);
        if (watched && reinterpret_cast<HWND>(lp) == watched) readShownObjectFrame();
    }
    return CallWindowProcA(d.previous, hwnd, message, wp, lp);
}

void installObjectDialogHook() {
    ObjectDialogHook &d = g_dialogHook;
    if (d.installed) return;
    uint32_t cell = memoryData(118);
    if (!cell) return;
    HWND dialog = *reinterpret_cast<HWND *>(cell);
    if (!dialog || !IsWindow(dialog)) return;
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(objectDialogProc)));
    if (!previous) return;
    d.previous = previous;
    d.installed = true;
}

uint32_t address(const void *p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// A host service by slot, read through the hub's FILTER; 0 before the initialisation.
uint32_t hostSlot(int slot) {
    FILTER *fp = hubState().filter;
    if (!fp || !fp->exfunc) return 0;
    return address(reinterpret_cast<void *const *>(fp->exfunc)[slot]);
}

} // namespace

bool EditorReader::word(uint32_t address, uint32_t &out) {
    uintptr_t at = address;
    if (at > UINTPTR_MAX - sizeof out) return false;
    bool known = at >= begin_ && at + sizeof out <= end_;
    if (!known && !readableSpan(at, at + sizeof out, begin_, end_)) return false;
    std::memcpy(&out, reinterpret_cast<const void *>(at), sizeof out);
    return true;
}

bool readEditorWord(uint32_t address, uint32_t &word) {
    return EditorReader().word(address, word);
}

uint32_t memoryData(int32_t id) {
    ensureDetected();
    const HubState &s = hubState();
    switch (id) {
    case 0: return address(kHubVersion);
    case 1: return static_cast<uint32_t>(s.hostVersionIndex > 0 ? s.hostVersionIndex : 0);
    case 2: return address(s.hostVersionText);
    case 21: return hostSlot(30);
    case 22: return hostSlot(31);
    case 23: return hostSlot(27);
    case 24: return hostSlot(49);
    case 27: return address(s.filter);
    case 100: return s.exeditVersionIndex;
    case 101: return address(s.exeditVersionText);
    case 162:
    case 163:
    case 164:
    case 183: return 0;
    case 165: return g_dialogHook.installed ? 1 : 0;
    case 166: installObjectDialogHook(); return 0;
    case 200: return address(&g_sharedCells[0]);
    case 201: return address(&g_sharedCells[1]);
    case 206: return address(&g_sharedCells[2]);
    default: break;
    }
    return versionAnswer(id, s.hostVersionIndex, s.exeditVersionIndex,
                         static_cast<uint32_t>(s.hostModule), static_cast<uint32_t>(s.exeditBase));
}

} // namespace hub

extern "C" uint32_t PelkoGetMemoryData(int32_t id) {
    return hub::memoryData(id);
}
