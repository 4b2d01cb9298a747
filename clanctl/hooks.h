// What clanctl puts into exedit 0.92: the layer routine behind the per-frame drawing call,
// the register routine behind the masking jump, and the wrapper of exedit's window procedure.
#pragma once

#include "host/filter.h"

#include <cstdint>

namespace clanctl {

// exedit 0.92 offsets.
inline constexpr uint32_t DRAW_CALL_SITE = 0x48E99; // E8 rel32
inline constexpr uint32_t MASK_SITE = 0x38555;      // 24 bytes the register routine replaces
inline constexpr uint32_t MASK_CONTINUE = 0x3856D;
inline constexpr uint32_t REDRAW_ROUTINE = 0x387F0; // (timeline window), C convention
inline constexpr uint32_t OBJECT_ARRAY_CELL = 0x1E0FA4;
inline constexpr uint32_t VALUE_AREA_CELL = 0x1E0FA8;

typedef int(__cdecl *DrawCallFn)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef int(__cdecl *RedrawFn)(HWND);

// Written once by init, read by the hooks.
struct State {
    FILTER *own; // set only when init succeeded
    FILTER *exedit;
    uint8_t *base;             // exedit base
    DrawCallFn replacedTarget; // original target of the drawing call
    FilterWndProcFn previousWndProc;
    uint8_t lastOn; // switched-on state the wrapper saw last
};
extern State g_state;

// Saved registers as the stub stores them.
enum SavedRegister { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI, SAVED_REGISTERS };

int __cdecl layerRoutine(uint32_t a, uint32_t b, uint32_t record, uint32_t d);
uint32_t __cdecl registerRoutine(uint32_t *saved);
BOOL wndProcWrapper(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, EDIT_HANDLE edit, FILTER *fp);

// The stub of the masking jump: 121 bytes of code, the save area at +121, the continuation
// word at +153.
inline constexpr size_t STUB_SIZE = 157;
inline constexpr size_t STUB_SAVE_AREA = 121;
inline constexpr size_t STUB_CONTINUATION = 153;
// Fills `stub` (STUB_SIZE bytes, at its final address) from the template.
void buildStub(uint8_t *stub);

} // namespace clanctl
