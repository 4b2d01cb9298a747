// rollrow in the simulated host: the wheel call of the simulated exedit runs through the
// patched displacement with the cursor placed over the real timeline window.
#include "sim/exedit/patch_sites.h"
#include "sim/host/import_patch.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <cstring>

using sim::Host;

namespace {

constexpr char kNotFound[] = "拡張編集0.92が見つかりませんでした";

class Rollrow : public ::testing::Test {
  protected:
    void TearDown() override {
        Host::get().stop(); // also frees modules of a session never started
        sim::Dialogs::get().clear();
    }

    void load(const char *exeditVersion = "0.92") {
        sim::Dialogs::get().clear();
        Host &h = Host::get();
        h.setFolder(sim::freshDir("host"));
        if (exeditVersion) {
            sim::Plugin *p = h.load(sim::simDir() + "/" + exeditVersion + "/exedit.auf");
            ASSERT_TRUE(p->module) << p->error;
            base_ = reinterpret_cast<uint8_t *>(p->module);
            exedit_ = p->filters.at(0);
            log_ = simsites::patchLog(p->module);
            ASSERT_TRUE(log_);
        }
        sim::Plugin *p = h.load(sim::distDir() + "/rollrow.auf");
        ASSERT_TRUE(p->module) << p->error;
        rollrow_ = p->filters.at(0);
        module_ = p->module;
    }

    std::string callBytes() const {
        return std::string(reinterpret_cast<const char *>(base_ + simsites::WHEEL_CALL_DISP - 1),
                           5);
    }

    // Shows the timeline at a known place and puts the cursor at client (x, 10).
    void cursorAtClientX(int x) {
        HWND tl = exedit_->hwnd;
        SetWindowPos(tl, HWND_TOP, 200, 150, 500, 300, SWP_SHOWWINDOW);
        Host::pump(10);
        POINT origin{0, 0};
        ClientToScreen(tl, &origin);
        ASSERT_TRUE(SetCursorPos(origin.x + x, origin.y + 10));
        POINT now;
        GetCursorPos(&now);
        ScreenToClient(tl, &now);
        ASSERT_EQ(now.x, x);
    }

    void setCells(int current, int firstVisible) {
        std::memcpy(base_ + simsites::WHEEL_CURRENT, &current, 4);
        std::memcpy(base_ + simsites::FIRST_VISIBLE_LAYER, &firstVisible, 4);
    }

    uint8_t *base_ = nullptr;
    FILTER *exedit_ = nullptr;
    FILTER *rollrow_ = nullptr;
    HMODULE module_ = nullptr;
    simsites::Log *log_ = nullptr;
};

TEST_F(Rollrow, DescriptorAsTheHostReadsIt) {
    ASSERT_NO_FATAL_FAILURE(load());
    const uint32_t *w = reinterpret_cast<const uint32_t *>(rollrow_);
    EXPECT_EQ(rollrow_->flag, 0x100004u);
    EXPECT_STREQ(rollrow_->name, "Rowspin");
    EXPECT_TRUE(rollrow_->func_init);
    for (size_t off = 0; off < sizeof(FILTER); off += 4) {
        if (off == 0x00 || off == 0x0C || off == 0x34) continue;
        if (off >= 0x60 && off <= 0x68) continue; // the host's words
        EXPECT_EQ(w[off / 4], 0u) << "word " << std::hex << off;
    }
}

TEST_F(Rollrow, DisplacementReachesTheHandlerAndProtectionIsGivenBack) {
    ASSERT_NO_FATAL_FAILURE(load());
    Host::get().start();
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
    EXPECT_EQ(base_[simsites::WHEEL_CALL_DISP - 1], 0xE8);
    int32_t disp;
    std::memcpy(&disp, base_ + simsites::WHEEL_CALL_DISP, 4);
    MEMORY_BASIC_INFORMATION mbi;
    ASSERT_TRUE(VirtualQuery(base_ + simsites::WHEEL_CALL_DISP + 4 + disp, &mbi, sizeof mbi));
    EXPECT_EQ(mbi.AllocationBase, module_);
    // The patched page matches an untouched page of the same section.
    ASSERT_TRUE(VirtualQuery(base_ + 0x1000, &mbi, sizeof mbi));
    DWORD untouched = mbi.Protect;
    ASSERT_TRUE(VirtualQuery(base_ + simsites::WHEEL_CALL_DISP, &mbi, sizeof mbi));
    EXPECT_EQ(mbi.Protect, untouched);
}

struct WheelCase {
    const char *name;
    int x;         // client x of the cursor
    int requested; // the wheel call's argument; the current value is 10, first layer 20
    bool scrolls;
    int firstLayer; // passed to the layer-scroll routine
};

class RollrowWheel : public Rollrow, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(RollrowWheel, ScrollsInTheStripElseExeditsOwnRoutine) {
    const WheelCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(load());
    Host::get().start();
    cursorAtClientX(c.x);
    setCells(10, 20);
    log_->wheelCalls = log_->scrollCalls = 0;
    int result = log_->wheel(c.requested);
    if (c.scrolls) {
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
        std::string before = version ? callBytes() : "";
        Host::get().start();
        ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
        const sim::DialogRecord &d = sim::Dialogs::get().seen()[0];
        EXPECT_EQ(d.caption, "Rowspin");
        EXPECT_EQ(d.text, kNotFound);
        EXPECT_EQ(d.owner, rollrow_->hwnd);
        if (version) {
            EXPECT_EQ(callBytes(), before);
        }
        Host::get().stop();
    }
}

TEST_F(Rollrow, ModifiedCallSiteIsLeftAlone) {
    struct Tamper {
        const char *name;
        uint32_t offset;
        uint8_t byte;
    } tampers[] = {{"displacement elsewhere", simsites::WHEEL_CALL_DISP, 0x11},
                   {"not a call", simsites::WHEEL_CALL_DISP - 1, 0xE9}};
    for (const Tamper &t : tampers) {
        SCOPED_TRACE(t.name);
        ASSERT_NO_FATAL_FAILURE(load());
        base_[t.offset] ^= t.byte;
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

const uint8_t *g_refuseProtectAt;

BOOL WINAPI refusingVirtualProtect(LPVOID at, SIZE_T n, DWORD prot, PDWORD old) {
    if (at == g_refuseProtectAt) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return VirtualProtect(at, n, prot, old);
}

TEST_F(Rollrow, RefusedProtectionLeavesExeditUntouchedWithoutAMessage) {
    ASSERT_NO_FATAL_FAILURE(load());
    g_refuseProtectAt = base_ + simsites::WHEEL_CALL_DISP;
    ASSERT_TRUE(sim::replaceImport(module_, "kernel32.dll", "VirtualProtect",
                                   reinterpret_cast<void *>(refusingVirtualProtect)));
    std::string before = callBytes();
    Host::get().start();
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
    EXPECT_EQ(callBytes(), before);
    ASSERT_NO_FATAL_FAILURE(cursorAtClientX(10));
    log_->wheelCalls = log_->scrollCalls = 0;
    log_->wheel(3);
    EXPECT_EQ(log_->wheelCalls, 1);
    EXPECT_EQ(log_->scrollCalls, 0);
}

} // namespace
