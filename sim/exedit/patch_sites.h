// The code sites of exedit 0.92 that clanctl and rollrow patch, as the simulated exedit
// carries them: real machine code at the real offsets, with drivers a test can call and
// recording routines behind the calls. Shared by the simulated exedit and the tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace simsites {

// Offsets from exedit base.
inline constexpr uint32_t DRAW_CALL = 0x48E99;       // E8 rel32: the per-frame layer call
inline constexpr uint32_t MASK_SITE = 0x38555;       // 24 bytes clanctl replaces by a jump
inline constexpr uint32_t MASK_CONTINUE = 0x3856D;   // where exedit goes on after them
inline constexpr uint32_t WHEEL_CALL_DISP = 0x3df3a; // rel32 of the wheel call
inline constexpr uint32_t WHEEL_TARGET = 0x38c70;
inline constexpr uint32_t SCROLL_LAYERS = 0x38b70;
inline constexpr uint32_t REDRAW = 0x387F0;
inline constexpr uint32_t WHEEL_CURRENT = 0x1a52f0;
inline constexpr uint32_t FIRST_VISIBLE_LAYER = 0x1a5308;
inline constexpr uint32_t OBJECT_ARRAY_CELL = 0x1e0fa4;
inline constexpr uint32_t VALUE_AREA_CELL = 0x1e0fa8;

// What the masking path starts from: the stack words and registers it reads.
struct MaskIn {
    uint32_t w10, w1c, w38, w3c, w4c; // words at S + 0x10, 0x1C, 0x38, 0x3C, 0x4C
    uint32_t ebx, esi, edi, ebp, ecx, edx, eax;
};
// What the continuation at MASK_CONTINUE found.
struct MaskOut {
    uint32_t eax, ecx, edx, ebx, esp, ebp, esi, edi;
    uint32_t w10, w1c, w38, w3c, w4c;
    uint32_t entryEsp; // S as the path set it up
    uint32_t reached;  // 1 once the continuation ran
};
static_assert(sizeof(MaskIn) == 0x30 && sizeof(MaskOut) == 0x3C);

typedef int(__cdecl *DrawFn)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef void(__cdecl *MaskFn)(const MaskIn *, MaskOut *);
typedef int(__cdecl *WheelFn)(int);

// Calls that reached the recording routines.
struct Log {
    // Entry points of the drivers, inside exedit's memory.
    DrawFn draw;   // runs the call at DRAW_CALL with its four arguments
    MaskFn mask;   // sets up S and the registers, runs MASK_SITE.., returns from MASK_CONTINUE
    WheelFn wheel; // runs the call whose displacement is at WHEEL_CALL_DISP

    int drawCalls;
    uint32_t drawArgs[4];
    uint32_t drawGoverning[100]; // the record's governing table when the call arrived
    int drawResult;              // what the drawing routine returns

    int wheelCalls;
    int wheelArg;
    int wheelResult;

    int scrollCalls;
    int scrollArgs[2];
    int scrollResult;

    int redrawCalls;
    HWND redrawWindow;

    int messages; // messages the timeline window procedure received
    HWND lastHwnd;
    UINT lastMessage;
    WPARAM lastWparam;
    LPARAM lastLparam;

    // Pages of exedit's image that hold the machine code above (offset and size, page
    // aligned); they are execute-read, like the code of any loaded DLL.
    struct CodeRange {
        uint32_t offset, size;
    } code[8];
    int codeRanges;
};

// The protection of exedit's code pages once it has placed its code.
inline constexpr DWORD CODE_PROTECTION = PAGE_EXECUTE_READ;
// Its data pages (everything else of the memory section) are read-write: PAGE_READWRITE
// once written, PAGE_WRITECOPY while they are still the file's, as any DLL's data.
inline bool isDataProtection(DWORD protection) {
    return protection == PAGE_READWRITE || protection == PAGE_WRITECOPY;
}

// Exported by the simulated exedit as "SimExedit_PatchLog"; null when the sites could not
// be placed.
typedef Log *(*PatchLogFn)();
inline Log *patchLog(HMODULE exedit) {
    auto fn = reinterpret_cast<PatchLogFn>(
        reinterpret_cast<void *>(GetProcAddress(exedit, "SimExedit_PatchLog")));
    return fn ? fn() : nullptr;
}

// Test access: overwrites code bytes of exedit as a tampering plug-in would, through the
// protection change every writer of code needs.
inline void writeCode(uint8_t *at, const void *bytes, size_t n) {
    DWORD old, ignored;
    VirtualProtect(at, n, PAGE_EXECUTE_READWRITE, &old);
    std::memcpy(at, bytes, n);
    VirtualProtect(at, n, old, &ignored);
    FlushInstructionCache(GetCurrentProcess(), at, n);
}

} // namespace simsites
