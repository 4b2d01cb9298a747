// The stack check of exedit's own calls into code that plug-ins put at its call sites: the
// call sites' code calls simSiteEnter right before such a call and simSiteReturn right after
// it, which record the stack pointer and the registers the callee must keep, put them back
// as the caller-cleans convention leaves them, and report a difference to the host.
#include "sim/host/stack_check.h"

#include <windows.h>

#include <cstdint>

#include <cstdio>
#include <string>

namespace {

struct SiteFrame {
    uint32_t espAtCall;                          // 0
    uint32_t ebx, esi, edi, ebp;                 // 4
    uint32_t espBack;                            // 20
    uint32_t ebxBack, esiBack, ediBack, ebpBack; // 24
    uint32_t flagsBack;                          // 40
    uint32_t returnTo;                           // 44: the call site, just after the call
    uint32_t pad[4];
};
static_assert(sizeof(SiteFrame) == 64);

} // namespace

extern "C" {
// exedit's calls nest only as deep as its own code does; eight is more than it has.
SiteFrame g_siteFrames[8];
uint32_t g_siteDepth = 0;
uint32_t g_siteEax = 0, g_siteEdx = 0;
void simSiteCheck(const SiteFrame *frame);
}

asm(R"(
    .intel_syntax noprefix
    .text
    .globl _simSiteEnter, _simSiteReturn
_simSiteEnter:
    push eax
    push ecx
    mov eax, [_g_siteDepth]
    inc dword ptr [_g_siteDepth]
    and eax, 7
    shl eax, 6
    lea eax, [_g_siteFrames + eax]
    lea ecx, [esp + 12]
    mov [eax + 0], ecx
    mov [eax + 4], ebx
    mov [eax + 8], esi
    mov [eax + 12], edi
    mov [eax + 16], ebp
    pop ecx
    pop eax
    ret

_simSiteReturn:
    mov [_g_siteEax], eax
    mov [_g_siteEdx], edx
    pushfd
    pop edx
    mov eax, [_g_siteDepth]
    dec eax
    mov [_g_siteDepth], eax
    and eax, 7
    shl eax, 6
    lea eax, [_g_siteFrames + eax]
    mov [eax + 40], edx
    lea edx, [esp + 4]
    mov [eax + 20], edx
    mov [eax + 24], ebx
    mov [eax + 28], esi
    mov [eax + 32], edi
    mov [eax + 36], ebp
    mov edx, [esp]
    mov [eax + 44], edx
    mov ebx, [eax + 4]
    mov esi, [eax + 8]
    mov edi, [eax + 12]
    mov ebp, [eax + 16]
    mov esp, [eax + 0]
    cld
    push dword ptr [eax + 44]
    push eax
    call _simSiteCheck
    add esp, 4
    mov eax, [_g_siteEax]
    mov edx, [_g_siteEdx]
    ret
    .att_syntax prefix
)");

extern "C" void simSiteCheck(const SiteFrame *f) {
    std::string regs = sim::changedRegisters(&f->ebx, &f->ebxBack);
    int shift = static_cast<int>(f->espBack - f->espAtCall);
    bool direction = (f->flagsBack & 0x400) != 0;
    if (!shift && regs.empty() && !direction) return;
    // The call site: the checked call and this routine's own call before the return point.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char *>(&simSiteCheck), &self);
    char what[96];
    std::snprintf(what, sizeof what, "exedit's call at exedit base + 0x%x",
                  static_cast<unsigned>(f->returnTo - 10 - reinterpret_cast<uintptr_t>(self)));
    typedef void (*Report)(const char *, int, const char *, int);
    auto report = reinterpret_cast<Report>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA(nullptr), "SimHost_StackFault")));
    if (report)
        report(what, shift, regs.c_str(), direction);
    else
        std::fprintf(stderr, "stack check: %s\n", what);
}
