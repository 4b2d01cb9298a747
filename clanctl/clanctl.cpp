// Clangate: replaces the rule by which exedit 0.92 decides which layers a group-control
// object governs, by patching exedit's code in memory at init.
#include "clanctl/hooks.h"
#include "host/exedit.h"

#include <cstring>

namespace {

using namespace clanctl;

constexpr char kName[] = "Clangate";
constexpr char kCodeChanged[] =
    "拡張編集のコードが想定と異なるため、Clangateは動作しません。"
    "拡張編集を書き換える他のプラグインと併用していないか確認してください。";

void showError(const char *text) {
    MessageBoxA(nullptr, text, kName, MB_OK | MB_ICONERROR);
}

// Writes `n` bytes over exedit's code; false (nothing written) when the bytes cannot be made
// writable, since writing to a read-only page would bring the editor down.
bool patchBytes(uint8_t *at, const uint8_t *bytes, size_t n, DWORD writable) {
    DWORD old;
    if (!VirtualProtect(at, n, writable, &old)) return false;
    std::memcpy(at, bytes, n);
    DWORD ignored;
    VirtualProtect(at, n, old, &ignored);
    FlushInstructionCache(GetCurrentProcess(), at, n);
    return true;
}

int32_t displacement(const void *target, const uint8_t *next) {
    return static_cast<int32_t>(reinterpret_cast<uint32_t>(target) -
                                reinterpret_cast<uint32_t>(next));
}

// Patch 1: the drawing call goes to the layer routine; its old target is kept first. False
// when the call could not be written.
bool redirectDrawCall(uint8_t *base) {
    uint8_t *site = base + DRAW_CALL_SITE;
    int32_t old;
    std::memcpy(&old, site + 1, 4);
    g_state.replacedTarget = reinterpret_cast<DrawCallFn>(site + 5 + old);
    uint8_t call[5] = {0xE8};
    int32_t disp = displacement(reinterpret_cast<const void *>(&layerRoutine), site + 5);
    std::memcpy(call + 1, &disp, 4);
    return patchBytes(site, call, sizeof call, PAGE_READWRITE);
}

// Patch 2: the 24 masking bytes become a jump to a stub that hands the registers to the
// register routine. Left out when memory or protection is refused.
void redirectMasking(uint8_t *base) {
    auto *stub = static_cast<uint8_t *>(
        VirtualAlloc(nullptr, STUB_SIZE, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!stub) return;
    buildStub(stub);
    uint8_t *site = base + MASK_SITE;
    uint8_t jump[5] = {0xE9};
    int32_t disp = displacement(stub, site + 5);
    std::memcpy(jump + 1, &disp, 4);
    if (!patchBytes(site, jump, sizeof jump, PAGE_EXECUTE_READWRITE))
        VirtualFree(stub, 0, MEM_RELEASE);
}

BOOL init(FILTER *fp) {
    ExeditMatch found = findExeditByNameThenBanner(fp->exfunc);
    if (found.result == ExeditSearch::NotFound) {
        showError("拡張編集が見つかりませんでした。");
        return TRUE;
    }
    uint8_t *base = exeditBaseOf(found.filter);
    if (found.result != ExeditSearch::Found || !base) {
        showError("このバージョンの拡張編集には対応していません。");
        return TRUE;
    }
    // Another plug-in or a modified file may have changed the call already; a displacement
    // written over unknown code would crash the editor.
    if (base[DRAW_CALL_SITE] != 0xE8) {
        showError(kCodeChanged);
        return TRUE;
    }
    g_state.exedit = found.filter;
    g_state.base = base;
    // Without the layer routine, the masking patch would make exedit skip its own clearing
    // while the governing table stays exedit's: nothing further is changed.
    if (!redirectDrawCall(base)) {
        g_state = State{};
        showError(kCodeChanged);
        return TRUE;
    }
    g_state.own = fp;
    redirectMasking(base);
    g_state.previousWndProc = found.filter->func_WndProc;
    found.filter->func_WndProc = wndProcWrapper;
    return TRUE;
}

FILTER g_filter = {
    .flag = 0x140000,
    .name = kName,
    .func_init = init,
    .information = "Clangate v1.1.0",
};

} // namespace

extern "C" FILTER *GetFilterTable() {
    return &g_filter;
}
