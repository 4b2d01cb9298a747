// The stack check of the host's calls: each kind of broken convention is reported, and
// nothing is reported for a callee that keeps it.
#include "sim/exedit/patch_sites.h"
#include "sim/host/simhost.h"
#include "sim/host/stack_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
int fixtureClobberEbx(int, int);
int fixtureClobberEsiEdi(int, int);
int fixtureClobberEbp(int, int);
int fixtureLeaveDirection(int, int);
int fixtureLeaveX87(int, int);
int fixturePopX87(int, int);
uint32_t fixtureEntryStack();
}

// Each returns the sum of its two arguments, so a wrong argument order shows as well.
asm(R"(
    .intel_syntax noprefix
    .text
    .globl _fixtureClobberEbx, _fixtureClobberEsiEdi, _fixtureClobberEbp
    .globl _fixtureLeaveDirection, _fixtureLeaveX87, _fixturePopX87
_fixtureClobberEbx:
    mov eax, [esp + 4]
    add eax, [esp + 8]
    mov ebx, 0x0BADF00D
    ret
_fixtureClobberEsiEdi:
    mov eax, [esp + 4]
    add eax, [esp + 8]
    xor esi, 0x5A5A
    xor edi, 0xA5A5
    ret
_fixtureClobberEbp:
    mov eax, [esp + 4]
    add eax, [esp + 8]
    lea ebp, [esp - 64]
    ret
_fixtureLeaveDirection:
    mov eax, [esp + 4]
    add eax, [esp + 8]
    std
    ret
_fixtureLeaveX87:
    mov eax, [esp + 4]
    add eax, [esp + 8]
    fld1
    ret
_fixturePopX87:
    mov eax, [esp + 4]
    add eax, [esp + 8]
    fstp st(0)
    ret
    .globl _fixtureEntryStack
_fixtureEntryStack:
    lea eax, [esp + 4]
    ret
    .att_syntax prefix
)");

namespace {

int sumC(int a, int b) {
    return a * 100 + b;
}
int __stdcall sumStd(int a, int b) {
    return a * 100 + b;
}
int __stdcall sumStdThree(int a, int b, int c) {
    return a * 100 + b + c;
}
int64_t wide(int a, int b) {
    return (static_cast<int64_t>(a) << 32) | static_cast<uint32_t>(b);
}

// Collects the faults of the calls made while it lives, instead of failing the test.
struct CapturedFaults {
    CapturedFaults() : saved(sim::StackCheck::get().onFault) {
        sim::StackCheck::get().onFault = [this](const sim::StackFault &f) { faults.push_back(f); };
    }
    ~CapturedFaults() { sim::StackCheck::get().onFault = saved; }
    std::vector<sim::StackFault> faults;
    std::function<void(const sim::StackFault &)> saved;
};

struct ConventionCase {
    const char *name;
    const void *fn;
    sim::Cleanup cleanup;
    int expected; // result of (3, 4)
    int espShift;
    const char *registers;
    bool directionFlag;
    int x87Shift;
};

TEST(StackCheck, EachBrokenConventionIsReported) {
    using sim::Cleanup;
    auto fn = [](auto f) { return reinterpret_cast<const void *>(f); };
    const ConventionCase cases[] = {
        {"cdecl as cdecl", fn(sumC), Cleanup::Caller, 304, 0, "", false, 0},
        {"stdcall as stdcall", fn(sumStd), Cleanup::Callee, 304, 0, "", false, 0},
        // The callee removes the arguments the caller removes again: 8 bytes too far up.
        {"stdcall as cdecl", fn(sumStd), Cleanup::Caller, 304, 8, "", false, 0},
        // Nobody removes them: 8 bytes left below.
        {"cdecl as stdcall", fn(sumC), Cleanup::Callee, 304, -8, "", false, 0},
        {"ebx", fn(fixtureClobberEbx), Cleanup::Caller, 7, 0, "ebx", false, 0},
        {"esi and edi", fn(fixtureClobberEsiEdi), Cleanup::Caller, 7, 0, "esi edi", false, 0},
        {"ebp", fn(fixtureClobberEbp), Cleanup::Caller, 7, 0, "ebp", false, 0},
        {"direction flag", fn(fixtureLeaveDirection), Cleanup::Caller, 7, 0, "", true, 0},
        {"x87 pushed", fn(fixtureLeaveX87), Cleanup::Caller, 7, 0, "", false, 1},
        {"x87 popped", fn(fixturePopX87), Cleanup::Caller, 7, 0, "", false, -1},
    };
    for (const ConventionCase &c : cases) {
        SCOPED_TRACE(c.name);
        CapturedFaults captured;
        uint32_t words[2] = {3, 4};
        long before = sim::StackCheck::get().calls;
        int r = static_cast<int>(sim::checkedCall(c.name, c.fn, c.cleanup, words, 2));
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(sim::StackCheck::get().calls, before + 1);
        bool clean = !c.espShift && !*c.registers && !c.directionFlag && !c.x87Shift;
        if (clean) {
            EXPECT_TRUE(captured.faults.empty());
            continue;
        }
        ASSERT_EQ(captured.faults.size(), 1u);
        const sim::StackFault &f = captured.faults[0];
        EXPECT_EQ(f.what, c.name);
        EXPECT_EQ(f.espShift, c.espShift);
        EXPECT_EQ(f.registers, c.registers);
        EXPECT_EQ(f.directionFlag, c.directionFlag);
        EXPECT_EQ(f.x87Shift, c.x87Shift);
    }
}

TEST(StackCheck, ArgumentsResultsAndNestedCalls) {
    CapturedFaults captured;
    // Arguments in order, of every width; a 64-bit result in edx:eax.
    EXPECT_EQ(sim::callC<int>("sum", sumC, 3, 4), 304);
    EXPECT_EQ(sim::callStd<int>("sum", sumStdThree, 3, 4, 5), 309);
    EXPECT_EQ(sim::callC<int64_t>("wide", wide, 0x12345678, -2), 0x12345678FFFFFFFEll);
    EXPECT_EQ(sim::callC<int>(
                  "no arguments", +[]() { return 42; }),
              42);
    // The arguments start 8 bytes off a 16-byte boundary, however many there are.
    for (int n = 0; n <= 5; ++n) {
        uint32_t words[5] = {};
        uint32_t args = static_cast<uint32_t>(
            sim::checkedCall("alignment", reinterpret_cast<const void *>(fixtureEntryStack),
                             sim::Cleanup::Caller, words, n));
        EXPECT_EQ(args % 16, 8u) << n << " words";
    }
    EXPECT_TRUE(captured.faults.empty());

    // A callee that itself makes a broken call: the inner one is reported, the outer one
    // is not, and both return.
    static int inner = 0;
    auto outer = +[](int a) {
        inner = sim::callC<int>("inner", sumStd, a, 1);
        return a + 1;
    };
    EXPECT_EQ(sim::callC<int>("outer", outer, 9), 10);
    EXPECT_EQ(inner, 901);
    ASSERT_EQ(captured.faults.size(), 1u);
    EXPECT_EQ(captured.faults[0].describe(), "inner: the stack pointer is 8 bytes off");
}

// The host's own calls into a plug-in go through the check: a test plug-in whose
// callbacks break the convention is caught at each of them.
TEST(StackCheck, HostCallbacksOfAMisfitPlugin) {
    CapturedFaults captured;
    sim::Host &h = sim::Host::get();
    h.setFolder(sim::freshDir("misfit"));
    sim::Plugin *p = h.load(sim::simDir() + "\\plugins\\misfit.auf");
    ASSERT_TRUE(p->error.empty()) << p->error;
    h.start();
    h.newProject({});
    std::string project = sim::scratchDir() + "\\misfit.simproj";
    ASSERT_TRUE(h.saveProject(project));
    ASSERT_TRUE(h.loadProject(project));
    h.stop();
    std::vector<std::string> seen;
    for (const sim::StackFault &f : captured.faults)
        seen.push_back(f.describe());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "init callback: the stack pointer is 4 bytes off",
                        "project-load callback: the stack pointer is 16 bytes off",
                        "window procedure of a Static window in misfit.auf: the stack pointer "
                        "is -16 bytes off",
                        "exit callback: ebx not kept",
                    }));
}

// exedit's own calls into what plug-ins put at its call sites are checked too: a hook
// that removes its arguments, or one that changes ebx, is reported with the site, and exedit
// goes on with its stack as it was.
int __stdcall drawRemovingItsArguments(uint32_t, uint32_t, uint32_t, uint32_t) {
    return 77;
}

TEST(StackCheck, ExeditCallSitesOfHooks) {
    sim::Host &h = sim::Host::get();
    h.setFolder(sim::freshDir("misfit-hooks"));
    sim::Plugin *p = h.load(sim::simDir() + "\\0.92\\exedit.auf");
    h.start();
    simsites::Log *log = simsites::patchLog(p->module);
    ASSERT_TRUE(log);
    uint8_t *base = reinterpret_cast<uint8_t *>(p->module);
    auto redirect = [](uint8_t *call, const void *to) {
        int32_t disp = static_cast<int32_t>(reinterpret_cast<uintptr_t>(to) -
                                            reinterpret_cast<uintptr_t>(call + 5));
        int32_t old;
        std::memcpy(&old, call + 1, 4);
        simsites::writeCode(call + 1, &disp, 4);
        return old;
    };
    std::vector<std::string> seen;
    {
        CapturedFaults captured;
        // The hooks as they stand (exedit's own routines) keep the convention.
        EXPECT_EQ(sim::callC<int>("layer call", log->draw, 1u, 2u, 0u, 4u), log->drawResult);
        EXPECT_EQ(sim::callC<int>("wheel call", log->wheel, 5), log->wheelResult);
        EXPECT_TRUE(captured.faults.empty());

        uint8_t *draw = base + simsites::DRAW_CALL, *wheel = base + simsites::WHEEL_CALL_DISP - 1;
        int32_t drawWas = redirect(draw, reinterpret_cast<const void *>(drawRemovingItsArguments));
        int32_t wheelWas = redirect(wheel, reinterpret_cast<const void *>(fixtureClobberEbx));
        // The blobs and the calls around them come back whole: the outer checks see nothing.
        EXPECT_EQ(sim::callC<int>("layer call", log->draw, 1u, 2u, 0u, 4u), 77);
        sim::callC<int>("wheel call", log->wheel, 5);
        simsites::writeCode(draw + 1, &drawWas, 4);
        simsites::writeCode(wheel + 1, &wheelWas, 4);
        for (const sim::StackFault &f : captured.faults)
            seen.push_back(f.describe());
    }
    h.stop();
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "exedit's call at exedit base + 0x48e99: the stack pointer is 16 bytes off",
                        "exedit's call at exedit base + 0x3df39: ebx not kept",
                    }));
}

} // namespace
