// The code sites that clanctl and rollrow patch: the driver blobs below copied to their
// offsets, and recording routines behind the calls. Placed when exedit.auf loads, so
// plug-ins initialised before exedit find them in place too.
#include "sim/exedit/patch_sites.h"
#include "sim/exedit/sim_exedit.h"

#include <cstring>

// The blobs are copied into exedit's memory at load, so they refer to nothing outside
// themselves; the call displacements are filled in after copying.
asm(R"(
    .intel_syntax noprefix
    .section .rdata$simsites,"dr"

# int draw(a, b, record, d): the per-frame call at DRAW_CALL, between the stack check's
# two calls (site_check.cpp).
    .globl _simDrawBlob, _simDrawEnter, _simDrawCall, _simDrawReturn, _simDrawEnd
_simDrawBlob:
    push ebp
    mov ebp, esp
    push dword ptr [ebp + 0x14]
    push dword ptr [ebp + 0x10]
    push dword ptr [ebp + 0x0C]
    push dword ptr [ebp + 0x08]
_simDrawEnter:
    .byte 0xE8
    .long 0
_simDrawCall:
    .byte 0xE8
    .long 0
_simDrawReturn:
    .byte 0xE8
    .long 0
    add esp, 16
    pop ebp
    ret
_simDrawEnd:

# void mask(const MaskIn *in, MaskOut *out): builds the frame S, loads the registers, runs
# the 24 bytes at MASK_SITE and records at MASK_CONTINUE what they left.
    .globl _simMaskBlob, _simMaskSite, _simMaskContinue, _simMaskEnd
_simMaskBlob:
    push ebx
    push esi
    push edi
    push ebp
    mov eax, [esp + 0x14]
    mov ecx, [esp + 0x18]
    sub esp, 0x50
    mov [esp], ecx
    mov [ecx + 0x34], esp
    mov edx, [eax + 0x00]
    mov [esp + 0x10], edx
    mov edx, [eax + 0x04]
    mov [esp + 0x1C], edx
    mov edx, [eax + 0x08]
    mov [esp + 0x38], edx
    mov edx, [eax + 0x0C]
    mov [esp + 0x3C], edx
    mov edx, [eax + 0x10]
    mov [esp + 0x4C], edx
    mov ebx, [eax + 0x14]
    mov esi, [eax + 0x18]
    mov edi, [eax + 0x1C]
    mov ebp, [eax + 0x20]
    mov ecx, [eax + 0x24]
    mov edx, [eax + 0x28]
    mov eax, [eax + 0x2C]
_simMaskSite:
    # exedit's own work: clear the bits of edx's low word from esi and three stack words.
    xor edx, 0xFFFF
    and esi, edx
    and [esp + 0x10], edx
    and [esp + 0x4C], edx
    and [esp + 0x38], edx
    mov ebp, [esp + 0x38]
_simMaskContinue:
    push eax
    mov eax, [esp + 4]
    pop dword ptr [eax + 0x00]
    mov [eax + 0x04], ecx
    mov [eax + 0x08], edx
    mov [eax + 0x0C], ebx
    mov [eax + 0x10], esp
    mov [eax + 0x14], ebp
    mov [eax + 0x18], esi
    mov [eax + 0x1C], edi
    mov ecx, [esp + 0x10]
    mov [eax + 0x20], ecx
    mov ecx, [esp + 0x1C]
    mov [eax + 0x24], ecx
    mov ecx, [esp + 0x38]
    mov [eax + 0x28], ecx
    mov ecx, [esp + 0x3C]
    mov [eax + 0x2C], ecx
    mov ecx, [esp + 0x4C]
    mov [eax + 0x30], ecx
    mov dword ptr [eax + 0x38], 1
    add esp, 0x50
    pop ebp
    pop edi
    pop esi
    pop ebx
    ret
_simMaskEnd:

# int wheel(arg): the mouse-wheel call whose displacement stands at WHEEL_CALL_DISP,
# checked as the layer call is.
    .globl _simWheelBlob, _simWheelEnter, _simWheelCall, _simWheelReturn, _simWheelEnd
_simWheelBlob:
    push dword ptr [esp + 4]
_simWheelEnter:
    .byte 0xE8
    .long 0
_simWheelCall:
    .byte 0xE8
    .long 0
_simWheelReturn:
    .byte 0xE8
    .long 0
    add esp, 4
    ret
_simWheelEnd:
    .att_syntax prefix
    .text
)");

extern "C" {
// Arrays of unknown bound, so each label's name yields its address and the difference of two
// labels is a byte distance within the blob. The assembler spells them with the leading underscore
// that 32-bit C names carry.
extern const uint8_t simDrawBlob[], simDrawEnter[], simDrawCall[], simDrawReturn[], simDrawEnd[];
extern const uint8_t simMaskBlob[], simMaskSite[], simMaskContinue[], simMaskEnd[];
extern const uint8_t simWheelBlob[], simWheelEnter[], simWheelCall[], simWheelReturn[],
    simWheelEnd[];
// The blobs call both with the site's arguments already pushed. The second runs while the checked
// call's result is in eax, so that result reaches the blob's caller only if eax is preserved.
void simSiteEnter();
void simSiteReturn();
}

namespace {

using namespace simsites;

// Zero-initialised before any dynamic initialiser runs, so placeSites starts with no code ranges
// and all counters at 0.
Log g_log;

// This module's base, found through the address of one of its functions (the module may be
// loaded under any file name).
uint8_t *imageBase() {
    HMODULE self = nullptr;
    // No reference is taken on the module, so there is none to release.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char *>(&imageBase), &self);
    return reinterpret_cast<uint8_t *>(self);
}

void writeCall(uint8_t *at, const void *target) {
    at[0] = 0xE8;
    // The displacement counts from the next instruction, five bytes on. For the wheel call at
    // 0x3DF39 to 0x38C70 it is 0x38C70 - 0x3DF3E = -0x52CE; the unsigned difference wraps and the
    // cast makes it negative.
    int32_t disp = static_cast<int32_t>(reinterpret_cast<uintptr_t>(target) -
                                        reinterpret_cast<uintptr_t>(at + 5));
    std::memcpy(at + 1, &disp, 4);
}

void writeJump(uint8_t *at, const void *target) {
    // E9 has the same length and displacement form as E8. A jump pushes nothing, so the target
    // finds the original caller's return address and arguments and returns straight to that
    // caller.
    writeCall(at, target);
    at[0] = 0xE9;
}

// Copies a blob so that its label `mark` lands at `offset`; returns where the blob starts.
uint8_t *place(const uint8_t *blob, const uint8_t *end, const uint8_t *mark, uint32_t offset) {
    // The bytes before the mark go in front of the offset. In the draw blob 20 bytes precede
    // simDrawCall, so the copy starts at 0x48E99 - 0x14 = 0x48E85.
    uint8_t *start = imageBase() + offset - (mark - blob);
    std::memcpy(start, blob, end - blob);
    return start;
}

// Fills the calls of the stack check around a call site of a placed blob.
void checkAround(uint8_t *start, const uint8_t *blob, const uint8_t *enter, const uint8_t *back) {
    // Must follow place: displacements depend on the final address, and copying the blob again
    // would put the zero ones back.
    writeCall(start + (enter - blob), reinterpret_cast<const void *>(simSiteEnter));
    writeCall(start + (back - blob), reinterpret_cast<const void *>(simSiteReturn));
}

int __cdecl drawLayers(uint32_t a, uint32_t b, uint32_t record, uint32_t d) {
    ++g_log.drawCalls;
    uint32_t args[4] = {a, b, record, d};
    std::memcpy(g_log.drawArgs, args, sizeof args);
    // Copied during the call, so later changes to the record don't alter what was logged. The 400
    // bytes fill the 100 words of drawGoverning; a zero record leaves the previous copy there.
    if (record) std::memcpy(g_log.drawGoverning, reinterpret_cast<void *>(record + 0x1B0), 400);
    return g_log.drawResult;
}

int __cdecl wheelTarget(int arg) {
    ++g_log.wheelCalls;
    g_log.wheelArg = arg;
    return g_log.wheelResult;
}

int __cdecl scrollLayers(int first, int one) {
    ++g_log.scrollCalls;
    g_log.scrollArgs[0] = first;
    g_log.scrollArgs[1] = one;
    // Besides logging, the scroll takes effect in the cell, so code that reads the first visible
    // layer afterwards sees the new value, stored as passed without a range check.
    simexedit::put<int32_t>(FIRST_VISIBLE_LAYER, first);
    return g_log.scrollResult;
}

int __cdecl redraw(HWND timeline) {
    ++g_log.redrawCalls;
    g_log.redrawWindow = timeline;
    return 1;
}

constexpr uint32_t PAGE = 0x1000;
constexpr uint32_t SECTION_START = 0x1000, SECTION_SIZE = 0x260000;

// Adds the pages of [offset, offset + size) to the code ranges, merging with a range they
// touch.
void addCode(uint32_t offset, uint32_t size) {
    // Rounds outwards to whole pages, since protection applies per page: the 35-byte draw blob at
    // 0x48E85 gives 0x48000 to 0x49000.
    uint32_t first = offset & ~(PAGE - 1), end = (offset + size + PAGE - 1) & ~(PAGE - 1);
    for (int i = 0; i < g_log.codeRanges; ++i) {
        Log::CodeRange &r = g_log.code[i];
        // The comparisons include equality, so adjacent ranges merge as well as overlapping ones.
        // The mask blob and the three jump targets all share page 0x38000 and end up in one range.
        if (first <= r.offset + r.size && r.offset <= end) {
            uint32_t lo = first < r.offset ? first : r.offset;
            uint32_t hi = end > r.offset + r.size ? end : r.offset + r.size;
            r = {lo, hi - lo};
            return;
        }
    }
    // placeSites calls this six times, so the eight entries of code suffice; further sites must
    // keep within that bound.
    g_log.code[g_log.codeRanges++] = {first, end - first};
}

uint32_t offsetIn(const uint8_t *at) {
    return static_cast<uint32_t>(at - imageBase());
}

bool placeSites() {
    uint8_t *base = imageBase();
    DWORD old;
    // The section can't be executed while it is being written, so the code running here must lie
    // outside it. Pages that addCode doesn't list stay read-write.
    VirtualProtect(base + SECTION_START, SECTION_SIZE, PAGE_READWRITE, &old);

    uint8_t *draw = place(simDrawBlob, simDrawEnd, simDrawCall, DRAW_CALL);
    writeCall(base + DRAW_CALL, reinterpret_cast<const void *>(drawLayers));
    checkAround(draw, simDrawBlob, simDrawEnter, simDrawReturn);
    uint8_t *mask = place(simMaskBlob, simMaskEnd, simMaskSite, MASK_SITE);
    uint8_t *wheel = place(simWheelBlob, simWheelEnd, simWheelCall, WHEEL_CALL_DISP - 1);
    // The opcode stands one byte before the displacement. Unlike the draw call, this one goes
    // through WHEEL_TARGET, where a jump leads on to the recorder, so both the call and its target
    // exist at their offsets.
    writeCall(base + WHEEL_CALL_DISP - 1, base + WHEEL_TARGET);
    checkAround(wheel, simWheelBlob, simWheelEnter, simWheelReturn);
    writeJump(base + WHEEL_TARGET, reinterpret_cast<const void *>(wheelTarget));
    writeJump(base + SCROLL_LAYERS, reinterpret_cast<const void *>(scrollLayers));
    writeJump(base + REDRAW, reinterpret_cast<const void *>(redraw));

    // From here on the code is exedit's code: execute-read, as a loaded DLL's code is, so a
    // plug-in that writes it without changing the protection faults here as it would there.
    addCode(offsetIn(draw), static_cast<uint32_t>(simDrawEnd - simDrawBlob));
    addCode(offsetIn(mask), static_cast<uint32_t>(simMaskEnd - simMaskBlob));
    addCode(offsetIn(wheel), static_cast<uint32_t>(simWheelEnd - simWheelBlob));
    for (uint32_t jump : {WHEEL_TARGET, SCROLL_LAYERS, REDRAW})
        addCode(jump, 5);
    bool protectedCode = true;
    // The compound assignment doesn't short-circuit, so the remaining ranges are still protected
    // after one fails.
    for (int i = 0; i < g_log.codeRanges; ++i)
        protectedCode &= VirtualProtect(base + g_log.code[i].offset, g_log.code[i].size,
                                        CODE_PROTECTION, &old) != 0;
    // Needed after writing instructions, so that the processor doesn't run stale bytes.
    FlushInstructionCache(GetCurrentProcess(), base + SECTION_START, SECTION_SIZE);

    // These point to the placed copies, not the templates in .rdata, so a call through them runs
    // whatever bytes stand at the sites now.
    g_log.draw = reinterpret_cast<DrawFn>(draw);
    g_log.mask = reinterpret_cast<MaskFn>(mask);
    g_log.wheel = reinterpret_cast<WheelFn>(wheel);
    // Distinct defaults show which recorder's result came back; they can be changed through the
    // log.
    g_log.drawResult = 0x600D;
    g_log.wheelResult = 0x3EE1;
    g_log.scrollResult = 0x5C01;
    // place aligned only simMaskSite. The length of 24, which is 0x3856D - 0x38555, is what makes
    // simMaskContinue land on MASK_CONTINUE.
    return protectedCode && simMaskContinue - simMaskSite == 24;
}

// Runs as a dynamic initialiser while the module loads; the result decides whether
// SimExedit_PatchLog hands out the log.
const bool g_placed = placeSites();

const bool g_recordMessages =
    simexedit::onWndProc([](HWND h, UINT m, WPARAM wp, LPARAM lp, BOOL &) {
        // Counts each message but keeps the details of the latest one only.
        ++g_log.messages;
        g_log.lastHwnd = h;
        g_log.lastMessage = m;
        g_log.lastWparam = wp;
        g_log.lastLparam = lp;
        return false;
    });

} // namespace

// Returns the live log, not a snapshot. Nothing here resets its counters, so callers should
// compare with earlier values or clear them.
extern "C" __declspec(dllexport) Log *SimExedit_PatchLog() {
    return g_placed ? &g_log : nullptr;
}
