// Test-only plug-in whose callbacks break the host's calling convention on purpose, so the
// host's tests can see the stack check catch each kind of fault.
#include "host/filter.h"

#include <cstring>

extern "C" {
BOOL misfitExit(FILTER *);
}

// Returns 1 with ebx changed, which the caller relied on.
asm(R"(
    .intel_syntax noprefix
    .text
    .globl _misfitExit
_misfitExit:
    mov eax, 1
    mov ebx, 0x0BADF00D
    ret
    .att_syntax prefix
)");

namespace {

int g_inits = 0;
WNDPROC g_staticProc = nullptr;

// A subclass procedure of the C convention: it leaves its four arguments to the platform,
// which expects the callee to remove them.
LRESULT cdeclSubclass(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    return CallWindowProcA(g_staticProc, w, msg, wp, lp);
}

// The callee removes its argument, as the platform's callbacks do.
BOOL __stdcall misfitInit(FILTER *fp) {
    ++g_inits;
    HWND label = CreateWindowExA(0, "STATIC", "misfit", WS_CHILD, 0, 0, 40, 20, fp->hwnd, nullptr,
                                 nullptr, nullptr);
    g_staticProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(cdeclSubclass)));
    return TRUE;
}

// Right: the caller removes the arguments.
BOOL misfitSave(FILTER *, EDIT_HANDLE, void *data, int *size) {
    if (data) std::memcpy(data, "misfit", 6);
    *size = 6;
    return TRUE;
}

// Removes its four arguments as well.
BOOL __stdcall misfitLoad(FILTER *, EDIT_HANDLE, void *, int) {
    return TRUE;
}

FILTER g_filter = {
    .flag = 0,
    .name = "misfit",
    .func_init = reinterpret_cast<FilterInitFn>(misfitInit),
    .func_exit = misfitExit,
    .information = "misfit filter",
    .func_project_load = reinterpret_cast<FilterProjectLoadFn>(misfitLoad),
    .func_project_save = misfitSave,
};

} // namespace

extern "C" {
__declspec(dllexport) FILTER *GetFilterTable() {
    return &g_filter;
}
__declspec(dllexport) int Misfit_Inits() {
    return g_inits;
}
}
