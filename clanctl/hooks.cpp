#include "clanctl/hooks.h"
#include "clanctl/layer_rule.h"

#include <cstring>

namespace clanctl {

State g_state;

namespace {

// The editor's own memory, addressed by 32-bit values.
struct ProcessMemory {
    static uint32_t word(uint32_t addr) { return *reinterpret_cast<const uint32_t *>(addr); }
    static int32_t i32(uint32_t addr) { return *reinterpret_cast<const int32_t *>(addr); }
    static uint8_t byte(uint32_t addr) { return *reinterpret_cast<const uint8_t *>(addr); }
    static void setWord(uint32_t addr, uint32_t v) { *reinterpret_cast<uint32_t *>(addr) = v; }
};

uint32_t exeditWord(uint32_t offset) {
    return *reinterpret_cast<const uint32_t *>(g_state.base + offset);
}

bool switchedOn() {
    FILTER *own = g_state.own;
    return own && own->exfunc && own->exfunc->query_filter_active &&
           own->exfunc->query_filter_active(own);
}

} // namespace

// exedit calls the hooks with whatever stack alignment its compiler left.
__attribute__((force_align_arg_pointer)) int __cdecl layerRoutine(uint32_t a, uint32_t b,
                                                                  uint32_t record, uint32_t d) {
    if (switchedOn()) {
        ProcessMemory mem;
        LayerRule<ProcessMemory> rule(mem, exeditWord(OBJECT_ARRAY_CELL),
                                      exeditWord(VALUE_AREA_CELL));
        rule.apply(record);
    }
    return g_state.replacedTarget(a, b, record, d);
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl registerRoutine(uint32_t *saved) {
    uint32_t s = saved[ESP];
    uint32_t f = saved[EDX];
    uint32_t m = f ^ 0xFFFF;
    auto stackWord = [s](uint32_t off) { return reinterpret_cast<uint32_t *>(s + off); };
    bool skip = false;
    if (switchedOn() && (f & 2)) {
        int32_t x = static_cast<int32_t>(*stackWord(0x3C));
        uint32_t record = *stackWord(0x1C);
        int32_t y = *reinterpret_cast<const int32_t *>(record + 0x0C);
        skip = y < x;
    }
    if (!skip) {
        saved[ESI] &= m;
        *stackWord(0x10) &= m;
        *stackWord(0x4C) &= m;
        *stackWord(0x38) &= m;
    }
    saved[EBP] = *stackWord(0x38);
    return reinterpret_cast<uint32_t>(g_state.base + MASK_CONTINUE);
}

BOOL wndProcWrapper(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, EDIT_HANDLE edit, FILTER *fp) {
    uint8_t on = switchedOn() ? 1 : 0;
    bool changed = on != g_state.lastOn;
    // Stored before the redraw: a redraw that repaints at once sends its messages back
    // through this wrapper, which would otherwise redraw again without end.
    g_state.lastOn = on;
    if (changed && g_state.exedit && g_state.exedit->hwnd)
        reinterpret_cast<RedrawFn>(g_state.base + REDRAW_ROUTINE)(g_state.exedit->hwnd);
    return g_state.previousWndProc ? g_state.previousWndProc(hwnd, msg, wp, lp, edit, fp) : FALSE;
}

namespace {

// mov [save+4k], reg (eax has the short form A3); push save; call registerRoutine;
// add esp, 4; mov [continuation], eax; mov reg, [save+4k]; jmp [continuation].
// Zero words are the operands filled in by buildStub.
const uint8_t kStubTemplate[STUB_SAVE_AREA] = {
    0xA3, 0,    0,    0,    0,          // eax
    0x89, 0x0D, 0,    0,    0,    0,    // ecx
    0x89, 0x15, 0,    0,    0,    0,    // edx
    0x89, 0x1D, 0,    0,    0,    0,    // ebx
    0x89, 0x25, 0,    0,    0,    0,    // esp
    0x89, 0x2D, 0,    0,    0,    0,    // ebp
    0x89, 0x35, 0,    0,    0,    0,    // esi
    0x89, 0x3D, 0,    0,    0,    0,    // edi
    0x68, 0,    0,    0,    0,          // push save area
    0xE8, 0,    0,    0,    0,          // call registerRoutine
    0x81, 0xC4, 0x04, 0x00, 0x00, 0x00, // add esp, 4
    0xA3, 0,    0,    0,    0,          // mov [continuation], eax
    0xA1, 0,    0,    0,    0,          // eax
    0x8B, 0x0D, 0,    0,    0,    0,    // ecx
    0x8B, 0x15, 0,    0,    0,    0,    // edx
    0x8B, 0x1D, 0,    0,    0,    0,    // ebx
    0x8B, 0x25, 0,    0,    0,    0,    // esp
    0x8B, 0x2D, 0,    0,    0,    0,    // ebp
    0x8B, 0x35, 0,    0,    0,    0,    // esi
    0x8B, 0x3D, 0,    0,    0,    0,    // edi
    0xFF, 0x25, 0,    0,    0,    0,    // jmp [continuation]
};
const uint8_t kStoreOperands[SAVED_REGISTERS] = {1, 7, 13, 19, 25, 31, 37, 43};
constexpr size_t kPushOperand = 48, kCallOperand = 53, kResultOperand = 64;
const uint8_t kLoadOperands[SAVED_REGISTERS] = {69, 75, 81, 87, 93, 99, 105, 111};
constexpr size_t kJumpOperand = 117;

void putWord(uint8_t *at, uint32_t v) {
    std::memcpy(at, &v, 4);
}

} // namespace

void buildStub(uint8_t *stub) {
    std::memcpy(stub, kStubTemplate, sizeof kStubTemplate);
    std::memset(stub + STUB_SAVE_AREA, 0, STUB_SIZE - STUB_SAVE_AREA);
    uint32_t save = reinterpret_cast<uint32_t>(stub + STUB_SAVE_AREA);
    uint32_t continuation = reinterpret_cast<uint32_t>(stub + STUB_CONTINUATION);
    for (int r = 0; r < SAVED_REGISTERS; ++r) {
        putWord(stub + kStoreOperands[r], save + 4 * r);
        putWord(stub + kLoadOperands[r], save + 4 * r);
    }
    putWord(stub + kPushOperand, save);
    putWord(stub + kCallOperand, reinterpret_cast<uint32_t>(&registerRoutine) -
                                     reinterpret_cast<uint32_t>(stub + kCallOperand + 4));
    putWord(stub + kResultOperand, continuation);
    putWord(stub + kJumpOperand, continuation);
}

} // namespace clanctl
