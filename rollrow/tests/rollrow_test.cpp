// rollrow in the simulated host: the wheel call of the simulated exedit runs through the
// patched displacement with the cursor placed over the real timeline window.
#include "sim/exedit/code_write_guard.h"
#include "sim/exedit/patch_sites.h"
#include "sim/host/import_patch.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using sim::Host;

namespace {

constexpr char kNotFound[] = "拡張編集0.92が見つかりませんでした";

// VirtualProtect as rollrow calls it, with the page's protection after each call; refused
// for one address when a test says so.
struct ProtectCall {
    const uint8_t *at;
    SIZE_T size;
    DWORD requested, old, pageAfter;
};
// Matched against the exact start address of a call, not against the range it covers.
const uint8_t *g_refuseProtectAt;
std::vector<ProtectCall> g_protects;

// Only rollrow's import entry is redirected here. The VirtualProtect call below goes through the
// test's own import, so it reaches the system function and does not recurse.
BOOL WINAPI standInVirtualProtect(LPVOID at, SIZE_T n, DWORD prot, PDWORD old) {
    if (at == g_refuseProtectAt) {
        // A refused call returns before the push_back, so g_protects holds successful calls only.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!VirtualProtect(at, n, prot, old)) return FALSE;
    MEMORY_BASIC_INFORMATION mbi{};
    VirtualQuery(at, &mbi, sizeof mbi);
    g_protects.push_back({static_cast<const uint8_t *>(at), n, prot, *old, mbi.Protect});
    return TRUE;
}

// gtest builds a new fixture object for each test, so the pointers start null and the guard counts
// from zero. Host and Dialogs are shared singletons, which is why TearDown has to reset them.
class Rollrow : public ::testing::Test {
  protected:
    void TearDown() override {
        Host::get().stop(); // also frees modules of a session never started
        sim::Dialogs::get().clear();
        // Stopping comes first so that writes made while the plug-ins shut down are still counted.
        // Passing null then drops the pointers into the module but keeps the count checked next.
        guard_.watch(nullptr);
        EXPECT_EQ(guard_.faults(), 0)
            << "exedit's code written without a protection change, "
            << "first at offset 0x" << std::hex << guard_.firstFaultOffset();
    }

    // A null version loads rollrow alone and leaves base_, exedit_ and log_ untouched. The ASSERTs
    // return from this function only, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end the
    // test as well.
    void load(const char *exeditVersion = "0.92") {
        sim::Dialogs::get().clear();
        Host &h = Host::get();
        h.setFolder(sim::freshDir("host"));
        if (exeditVersion) {
            sim::Plugin *p = h.load(sim::simDir() + "/" + exeditVersion + "/exedit.auf");
            ASSERT_TRUE(p->module) << p->error;
            // A module handle is the image's load address, so the simsites offsets can be added to
            // it directly.
            base_ = reinterpret_cast<uint8_t *>(p->module);
            exedit_ = p->filters.at(0);
            log_ = simsites::patchLog(p->module);
            ASSERT_TRUE(log_);
            // Watching begins before rollrow is loaded, so its writes are covered from its load
            // onwards.
            guard_.watch(p->module);
        }
        sim::Plugin *p = h.load(sim::distDir() + "/rollrow.auf");
        ASSERT_TRUE(p->module) << p->error;
        rollrow_ = p->filters.at(0);
        module_ = p->module;
    }

    // Puts the VirtualProtect stand-in into rollrow's import table; call before start.
    void standInVirtualProtect(const uint8_t *refuseAt = nullptr) {
        // These are globals that outlive a test, so both are reset before the import is switched
        // over.
        g_refuseProtectAt = refuseAt;
        g_protects.clear();
        // The leading :: is needed because this member function hides the free function of the
        // same name.
        ASSERT_TRUE(sim::replaceImport(module_, "kernel32.dll", "VirtualProtect",
                                       reinterpret_cast<void *>(::standInVirtualProtect)));
    }

    // Five bytes make up the whole call: the opcode one byte before the displacement, then the
    // four displacement bytes.
    std::string callBytes() const {
        return std::string(reinterpret_cast<const char *>(base_ + simsites::WHEEL_CALL_DISP - 1),
                           5);
    }

    // Shows the timeline at a known place and puts the cursor at client (x, 10).
    void cursorAtClientX(int x) {
        HWND tl = exedit_->hwnd;
        SetWindowPos(tl, HWND_TOP, 200, 150, 500, 300, SWP_SHOWWINDOW);
        // Lets the window handle its move and show messages before its client origin is read.
        Host::pump(10);
        POINT origin{0, 0};
        ClientToScreen(tl, &origin);
        ASSERT_TRUE(SetCursorPos(origin.x + x, origin.y + 10));
        POINT now;
        // Reads the position back, so a cursor that did not land where it was put fails here and
        // not as a misleading wheel result.
        GetCursorPos(&now);
        ScreenToClient(tl, &now);
        ASSERT_EQ(now.x, x);
    }

    // The handler reads both cells anew on each call, so they can be set after the session has
    // started.
    void setCells(int current, int firstVisible) {
        std::memcpy(base_ + simsites::WHEEL_CURRENT, &current, 4);
        std::memcpy(base_ + simsites::FIRST_VISIBLE_LAYER, &firstVisible, 4);
    }

    uint8_t *base_ = nullptr;
    FILTER *exedit_ = nullptr;
    FILTER *rollrow_ = nullptr;
    HMODULE module_ = nullptr;
    simsites::Log *log_ = nullptr;
    simsites::CodeWriteGuard guard_;
};

TEST_F(Rollrow, DescriptorAsTheHostReadsIt) {
    ASSERT_NO_FATAL_FAILURE(load());
    const uint32_t *w = reinterpret_cast<const uint32_t *>(rollrow_);
    EXPECT_EQ(rollrow_->flag, 0x100004u);
    EXPECT_STREQ(rollrow_->name, "Rowspin");
    EXPECT_TRUE(rollrow_->func_init);
    for (size_t off = 0; off < sizeof(FILTER); off += 4) {
        // The skipped words are flag, name and func_init, which are checked by name above. The
        // rest must be zero, so an accidentally filled field shows up by its offset.
        if (off == 0x00 || off == 0x0C || off == 0x34) continue;
        if (off >= 0x60 && off <= 0x68) continue; // the host's words
        EXPECT_EQ(w[off / 4], 0u) << "word " << std::hex << off;
    }
}

TEST_F(Rollrow, DisplacementReachesTheHandlerAndProtectionIsGivenBack) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(standInVirtualProtect());
    Host::get().start();
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
    EXPECT_EQ(base_[simsites::WHEEL_CALL_DISP - 1], 0xE8);
    int32_t disp;
    std::memcpy(&disp, base_ + simsites::WHEEL_CALL_DISP, 4);
    MEMORY_BASIC_INFORMATION mbi;
    // Follows the call as the processor does, from the end of the four displacement bytes. The
    // handler has internal linkage, so the test asks which module owns the target instead of
    // comparing addresses.
    ASSERT_TRUE(VirtualQuery(base_ + simsites::WHEEL_CALL_DISP + 4 + disp, &mbi, sizeof mbi));
    EXPECT_EQ(mbi.AllocationBase, module_);
    // The four bytes are made writable and executable, written, and the page gets back the
    // protection it had: execute-read.
    const uint8_t *site = base_ + simsites::WHEEL_CALL_DISP;
    ASSERT_EQ(g_protects.size(), 2u);
    EXPECT_EQ(g_protects[0].at, site);
    EXPECT_EQ(g_protects[0].size, 4u);
    EXPECT_EQ(g_protects[0].requested, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
    EXPECT_EQ(g_protects[0].old, simsites::CODE_PROTECTION);
    EXPECT_EQ(g_protects[1].at, site);
    EXPECT_EQ(g_protects[1].size, 4u);
    EXPECT_EQ(g_protects[1].requested, g_protects[0].old);
    EXPECT_EQ(g_protects[1].pageAfter, simsites::CODE_PROTECTION);
    ASSERT_TRUE(VirtualQuery(site, &mbi, sizeof mbi));
    EXPECT_EQ(mbi.Protect, simsites::CODE_PROTECTION);
}

struct WheelCase {
    const char *name;
    int x;         // client x of the cursor
    int requested; // the wheel call's argument; the current value is 10, first layer 20
    bool scrolls;
    // Not looked at when scrolls is false, so those cases pass 0.
    int firstLayer; // passed to the layer-scroll routine
};

class RollrowWheel : public Rollrow, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(RollrowWheel, ScrollsInTheStripElseExeditsOwnRoutine) {
    const WheelCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(load());
    Host::get().start();
    cursorAtClientX(c.x);
    setCells(10, 20);
    // Cleared just before the call, so the counts below belong to that one call.
    log_->wheelCalls = log_->scrollCalls = 0;
    int result = log_->wheel(c.requested);
    if (c.scrolls) {
        // The handler has to hand back the result of whichever routine it chose, here the layer
        // scroll's.
        EXPECT_EQ(result, log_->scrollResult);
        EXPECT_EQ(log_->wheelCalls, 0);
        ASSERT_EQ(log_->scrollCalls, 1);
        EXPECT_EQ(log_->scrollArgs[0], c.firstLayer);
        EXPECT_EQ(log_->scrollArgs[1], 1);
    } else {
        EXPECT_EQ(result, log_->wheelResult);
        EXPECT_EQ(log_->scrollCalls, 0);
        ASSERT_EQ(log_->wheelCalls, 1);
        EXPECT_EQ(log_->wheelArg, c.requested);
    }
}

// 63 is the last x inside the strip and 64 the first outside. There is no lower bound, so -20
// still counts as inside. The step is one layer however far apart the values are: 500 against 10
// gives 20 + 1 = 21. An equal value is not greater, so 10 against 10 steps back to 19.
INSTANTIATE_TEST_SUITE_P(Cases, RollrowWheel,
                         ::testing::Values(WheelCase{"X63Above", 63, 11, true, 21},
                                           WheelCase{"X63Below", 63, 9, true, 19},
                                           WheelCase{"X63Equal", 63, 10, true, 19},
                                           WheelCase{"X0Above", 0, 500, true, 21},
                                           WheelCase{"LeftOfWindow", -20, 11, true, 21},
                                           WheelCase{"LeftOfWindowBelow", -20, -3, true, 19},
                                           WheelCase{"X64", 64, 11, false, 0},
                                           WheelCase{"FarRight", 400, 9, false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Rollrow, WithoutExeditTellsTheUserAndChangesNothing) {
    for (const char *version : {static_cast<const char *>(nullptr), "0.91"}) {
        SCOPED_TRACE(version ? version : "no exedit");
        ASSERT_NO_FATAL_FAILURE(load(version));
        // callBytes reads through base_, which is not set in the round without an exedit.
        std::string before = version ? callBytes() : "";
        Host::get().start();
        ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
        const sim::DialogRecord &d = sim::Dialogs::get().seen()[0];
        EXPECT_EQ(d.caption, "Rowspin");
        EXPECT_EQ(d.text, kNotFound);
        EXPECT_EQ(d.owner, rollrow_->hwnd);
        EXPECT_EQ(d.buttons, std::vector<int>{IDOK});
        if (version) {
            EXPECT_EQ(callBytes(), before);
        }
        // Ends the round here, because TearDown runs only after both rounds and the next load
        // needs a stopped host.
        Host::get().stop();
    }
}

TEST_F(Rollrow, ModifiedCallSiteIsLeftAlone) {
    struct Tamper {
        const char *name;
        uint32_t offset;
        // An XOR mask, not the new value, so any non-zero mask changes the byte. For the opcode,
        // 0xE8 ^ 0xE9 leaves 0x01, which is no longer a call.
        uint8_t byte;
    } tampers[] = {{"displacement elsewhere", simsites::WHEEL_CALL_DISP, 0x11},
                   {"not a call", simsites::WHEEL_CALL_DISP - 1, 0xE9}};
    for (const Tamper &t : tampers) {
        SCOPED_TRACE(t.name);
        ASSERT_NO_FATAL_FAILURE(load());
        uint8_t changed = base_[t.offset] ^ t.byte;
        simsites::writeCode(base_ + t.offset, &changed, 1);
        // Taken after the tampering: the changed bytes themselves must survive the start, not the
        // original ones.
        std::string before = callBytes();
        Host::get().start();
        ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
        const sim::DialogRecord &d = sim::Dialogs::get().seen()[0];
        EXPECT_EQ(d.caption, "Rowspin");
        EXPECT_NE(d.text.find("Rowspin"), std::string::npos);
        EXPECT_EQ(d.owner, rollrow_->hwnd);
        EXPECT_EQ(callBytes(), before);
        Host::get().stop();
    }
}

TEST_F(Rollrow, RefusedProtectionLeavesExeditUntouchedWithoutAMessage) {
    ASSERT_NO_FATAL_FAILURE(load());
    // The refused address is the one rollrow passes for its first protection change, so init
    // returns before writing.
    ASSERT_NO_FATAL_FAILURE(standInVirtualProtect(base_ + simsites::WHEEL_CALL_DISP));
    std::string before = callBytes();
    Host::get().start();
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
    EXPECT_EQ(callBytes(), before);
    ASSERT_NO_FATAL_FAILURE(cursorAtClientX(10));
    log_->wheelCalls = log_->scrollCalls = 0;
    // The cursor is inside the strip, where a patched call would scroll. Reaching the wheel
    // routine therefore shows that the call still goes to its old target.
    log_->wheel(3);
    EXPECT_EQ(log_->wheelCalls, 1);
    EXPECT_EQ(log_->scrollCalls, 0);
}

} // namespace
