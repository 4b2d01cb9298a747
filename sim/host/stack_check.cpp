#include "sim/host/stack_check.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// One checked call, in the offsets the routine below uses.
struct CallFrame {
    const void *fn;                              // 0
    const uint32_t *words;                       // 4
    uint32_t count;                              // 8
    uint32_t unused;                             // 12
    uint32_t ebx, esi, edi, ebp;                 // 16: before the call
    uint32_t espAtCall;                          // 32: ESP at the call instruction
    uint32_t espBack;                            // 36: ESP once the callee returned
    uint32_t ebxBack, esiBack, ediBack, ebpBack; // 40
    uint32_t flagsBack;                          // 56
    uint32_t eax, edx;                           // 60
    uint32_t espEntry;                           // 68: the routine's own, to go back to
    CallFrame *outer;                            // 72: the call this one is nested in
    uint16_t fpuBefore, fpuBack;                 // 76: x87 status words
    uint16_t fpuControl;                         // 80: x87 control word before the call
};
static_assert(offsetof(CallFrame, ebx) == 16 && offsetof(CallFrame, espAtCall) == 32 &&
              offsetof(CallFrame, ebxBack) == 40 && offsetof(CallFrame, flagsBack) == 56 &&
              offsetof(CallFrame, eax) == 60 && offsetof(CallFrame, espEntry) == 68 &&
              offsetof(CallFrame, outer) == 72 && offsetof(CallFrame, fpuBefore) == 76);

} // namespace

extern "C" {
// The innermost call in progress. After the callee returns no register can be trusted, so
// the frame is found again through this cell; one thread only (see checkedCall).
CallFrame *g_simStackTop = nullptr;
uint32_t g_simStackEax = 0;
void simStackCall(CallFrame *frame);
uint64_t simPlainCall(const void *fn, const uint32_t *words, uint32_t count);
}

asm(R"(
    .intel_syntax noprefix
    .text
    .globl _simStackCall
_simStackCall:
    push ebp
    push ebx
    push esi
    push edi
    mov eax, [esp + 20]
    mov ecx, [_g_simStackTop]
    mov [eax + 72], ecx
    mov [_g_simStackTop], eax
    mov [eax + 16], ebx
    mov [eax + 20], esi
    mov [eax + 24], edi
    mov [eax + 28], ebp
    mov [eax + 68], esp
    fnstsw word ptr [eax + 76]
    fnstcw word ptr [eax + 80]
    mov ecx, [eax + 8]
    lea edx, [ecx * 4]
    mov ecx, esp
    sub ecx, edx
    and ecx, -16
    lea esp, [ecx + edx - 8]
    mov ecx, [eax + 8]
    mov edx, [eax + 4]
    test ecx, ecx
    jz 2f
1:  push dword ptr [edx + ecx * 4 - 4]
    dec ecx
    jnz 1b
2:  mov [eax + 32], esp
    call dword ptr [eax]
    mov [_g_simStackEax], eax
    mov eax, [_g_simStackTop]
    mov [eax + 36], esp
    mov [eax + 40], ebx
    mov [eax + 44], esi
    mov [eax + 48], edi
    mov [eax + 52], ebp
    mov [eax + 64], edx
    mov edx, [_g_simStackEax]
    mov [eax + 60], edx
    mov esp, [eax + 68]
    pushfd
    pop dword ptr [eax + 56]
    cld
    fnstsw word ptr [eax + 78]
    mov ecx, [eax + 72]
    mov [_g_simStackTop], ecx
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret

    .globl _simPlainCall
_simPlainCall:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    mov ecx, [ebp + 16]
    mov edx, [ebp + 12]
    test ecx, ecx
    jz 4f
3:  push dword ptr [edx + ecx * 4 - 4]
    dec ecx
    jnz 3b
4:  call dword ptr [ebp + 8]
    lea esp, [ebp - 12]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
    .att_syntax prefix
)");

namespace sim {

namespace {

int x87Top(uint16_t status) {
    return (status >> 11) & 7;
}

} // namespace

std::string StackFault::describe() const {
    std::string s = what + ":";
    if (espShift) s += " the stack pointer is " + std::to_string(espShift) + " bytes off";
    if (!registers.empty()) s += " " + registers + " not kept";
    if (directionFlag) s += " direction flag left set";
    if (x87Shift) s += " x87 stack " + std::to_string(x87Shift) + " registers off";
    return s;
}

StackCheck &StackCheck::get() {
    static StackCheck check;
    return check;
}

void StackCheck::report(const StackFault &fault) {
    faults.push_back(fault);
    if (onFault)
        onFault(fault);
    else
        std::fprintf(stderr, "stack check: %s\n", fault.describe().c_str());
}

uint64_t checkedCall(const char *what, const void *fn, Cleanup cleanup, const uint32_t *words,
                     int count) {
    static const DWORD owner = GetCurrentThreadId();
    CallFrame f{};
    f.fn = fn;
    f.words = words;
    f.count = static_cast<uint32_t>(count);
    // The cells above belong to the owner's calls; elsewhere the check is skipped, not the call.
    if (GetCurrentThreadId() != owner) return simPlainCall(fn, words, f.count);
    simStackCall(&f);
    StackCheck &check = StackCheck::get();
    ++check.calls;
    uint32_t pops = cleanup == Cleanup::Callee ? 4u * f.count : 0u;
    StackFault fault;
    fault.what = what;
    fault.espShift = static_cast<int>(f.espBack - (f.espAtCall + pops));
    fault.registers = changedRegisters(&f.ebx, &f.ebxBack);
    fault.directionFlag = (f.flagsBack & 0x400) != 0;
    // TOP counts down as registers are pushed.
    fault.x87Shift = (x87Top(f.fpuBefore) - x87Top(f.fpuBack) + 8) % 8;
    if (fault.x87Shift > 4) fault.x87Shift -= 8;
    // The stack was empty at the call, as the convention has it: make it so again, so the
    // caller's own arithmetic is not hit by the fault.
    if (fault.x87Shift) asm volatile("fninit\n\tfldcw %0" : : "m"(f.fpuControl));
    if (fault.espShift || !fault.registers.empty() || fault.directionFlag || fault.x87Shift)
        check.report(fault);
    return static_cast<uint64_t>(f.edx) << 32 | f.eax;
}

namespace {

struct ProcedureWalk {
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges; // [start, end) of each module
};

std::string moduleOf(const ProcedureWalk &walk, uintptr_t address) {
    for (const auto &[start, end] : walk.ranges)
        if (address >= start && address < end) {
            char path[MAX_PATH] = "";
            GetModuleFileNameA(reinterpret_cast<HMODULE>(start), path, sizeof path);
            const char *name = std::strrchr(path, '\\');
            return name ? name + 1 : path;
        }
    return "";
}

void checkWindow(HWND w, ProcedureWalk &walk) {
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    const struct {
        const char *kind;
        int index;
    } procs[] = {{"window procedure", GWLP_WNDPROC}, {"dialog procedure", DWLP_DLGPROC}};
    for (const auto &p : procs) {
        if (p.index == DWLP_DLGPROC && std::strcmp(cls, "#32770") != 0) continue;
        auto proc = static_cast<uintptr_t>(GetWindowLongPtrA(w, p.index));
        std::string module = proc ? moduleOf(walk, proc) : "";
        if (module.empty()) continue;
        std::string what = std::string(p.kind) + " of a " + cls + " window in " + module;
        callStd<LRESULT>(what.c_str(), reinterpret_cast<WNDPROC>(proc), w, WM_NULL, WPARAM(0),
                         LPARAM(0));
    }
}

BOOL CALLBACK visitChild(HWND w, LPARAM walk) {
    checkWindow(w, *reinterpret_cast<ProcedureWalk *>(walk));
    return TRUE;
}

BOOL CALLBACK visitTop(HWND w, LPARAM walk) {
    checkWindow(w, *reinterpret_cast<ProcedureWalk *>(walk));
    EnumChildWindows(w, visitChild, walk);
    return TRUE;
}

} // namespace

void checkWindowProcedures(const std::vector<HMODULE> &modules) {
    ProcedureWalk walk;
    for (HMODULE m : modules) {
        if (!m) continue;
        auto *base = reinterpret_cast<uint8_t *>(m);
        auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(
            base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
        walk.ranges.emplace_back(reinterpret_cast<uintptr_t>(base),
                                 reinterpret_cast<uintptr_t>(base) +
                                     nt->OptionalHeader.SizeOfImage);
    }
    if (!walk.ranges.empty())
        EnumThreadWindows(GetCurrentThreadId(), visitTop, reinterpret_cast<LPARAM>(&walk));
}

} // namespace sim

// The simulated exedit reports the calls its own code makes through here (it finds this
// with GetProcAddress on the executable).
extern "C" __declspec(dllexport) void SimHost_StackFault(const char *what, int espShift,
                                                         const char *registers, int directionFlag) {
    sim::StackFault fault;
    fault.what = what ? what : "exedit";
    fault.espShift = espShift;
    fault.registers = registers ? registers : "";
    fault.directionFlag = directionFlag != 0;
    sim::StackCheck::get().report(fault);
}
