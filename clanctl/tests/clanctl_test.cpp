// clanctl loaded into the simulated host beside the simulated exedit, whose code sites are
// real machine code: the patches are run, not inspected.
#include "clanctl/tests/layer_cases.h"
#include "sim/exedit/code_write_guard.h"
#include "sim/exedit/patch_sites.h"
#include "sim/host/import_patch.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace clanctl_test;
using sim::Host;

namespace {

// These texts repeat the ones in clanctl.cpp and are compared whole with what the dialog showed,
// so a wording change has to be made in both places.
constexpr char kNotFound[] = "拡張編集が見つかりませんでした。";
constexpr char kOtherVersion[] = "このバージョンの拡張編集には対応していません。";
constexpr char kInert[] = "拡張編集のコードが想定と異なるため、Clangateは動作しません。"
                          "拡張編集を書き換える他のプラグインと併用していないか確認してください。";

// A snapshot of what init may change in exedit. Five bytes are the length of one call or jump (an
// opcode and a 32-bit displacement), which is what each patch writes. Tests take one before the
// start and compare it afterwards.
struct Sites {
    uint8_t draw[5], mask[5];
    FilterWndProcFn wndProc;
    bool operator==(const Sites &o) const {
        return !std::memcmp(draw, o.draw, 5) && !std::memcmp(mask, o.mask, 5) &&
               wndProc == o.wndProc;
    }
};

// Memory services as clanctl sees them: stand-ins put into its import table before its init,
// recording what it asks for and refusing where a test says so.
struct ProtectCall {
    const uint8_t *at;
    SIZE_T size;
    DWORD requested, old;
    DWORD pageAfter; // the page's protection once the call returned
};
struct MemoryServices {
    // Compared with the exact start address of a call. The null default refuses none of clanctl's
    // calls, as it passes real site addresses.
    const uint8_t *refuseProtectAt = nullptr; // VirtualProtect fails for this address
    bool refuseAlloc = false;                 // VirtualAlloc fails
    void *allocated = nullptr;                // what VirtualAlloc returned
    void *released = nullptr;                 // what VirtualFree released
    // A patch that succeeds adds two entries, first the one that opens the page and then the one
    // that restores it. Refused calls add none.
    std::vector<ProtectCall> protects;        // VirtualProtect calls that succeeded
} g_memory;

// Only clanctl's import table is redirected, so the VirtualProtect call in here still reaches the
// system and does not come back to this function.
BOOL WINAPI standInVirtualProtect(LPVOID at, SIZE_T n, DWORD prot, PDWORD old) {
    if (at == g_memory.refuseProtectAt) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!VirtualProtect(at, n, prot, old)) return FALSE;
    // The page is queried after the change, so the record holds the protection in force and not
    // merely the one asked for.
    MEMORY_BASIC_INFORMATION mbi{};
    VirtualQuery(at, &mbi, sizeof mbi);
    g_memory.protects.push_back({static_cast<const uint8_t *>(at), n, prot, *old, mbi.Protect});
    return TRUE;
}
LPVOID WINAPI standInVirtualAlloc(LPVOID at, SIZE_T n, DWORD type, DWORD prot) {
    if (g_memory.refuseAlloc) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // One pointer is enough, since clanctl allocates once, for the stub. On a refusal the field
    // stays null, which a test uses to see that no allocation was made.
    return g_memory.allocated = VirtualAlloc(at, n, type, prot);
}
BOOL WINAPI standInVirtualFree(LPVOID at, SIZE_T n, DWORD type) {
    g_memory.released = at;
    return VirtualFree(at, n, type);
}

// Compares whole values, so a protection combined with a modifier flag would not count as
// writable.
bool writable(DWORD protection) {
    return protection == PAGE_READWRITE || protection == PAGE_EXECUTE_READWRITE ||
           protection == PAGE_WRITECOPY || protection == PAGE_EXECUTE_WRITECOPY;
}

class Clanctl : public ::testing::Test {
  protected:
    void TearDown() override {
        // The scene comes from VirtualAlloc and belongs to the fixture, so the host's stop does
        // not free it.
        if (scene_) VirtualFree(scene_, 0, MEM_RELEASE);
        Host::get().stop(); // also frees modules of a session never started
        sim::Dialogs::get().clear();
        guard_.watch(nullptr);
        // Read after the stop, so that code writes made during shutdown count as well.
        EXPECT_EQ(guard_.faults(), 0)
            << "exedit's code written without a protection change, "
            << "first at offset 0x" << std::hex << guard_.firstFaultOffset();
    }

    // Loads exedit (a version folder, or none) and clanctl, in either order.
    void load(const char *exeditVersion = "0.92", bool clanctlFirst = false,
              bool withClanctl = true) {
        // The dialog record and the folder start afresh on each call, which lets one test load
        // twice, provided it stops the host in between.
        sim::Dialogs::get().clear();
        Host &h = Host::get();
        h.setFolder(sim::freshDir("host"));
        // With clanctlFirst set, clanctl is loaded whatever withClanctl says; that argument
        // matters only for the other order.
        if (clanctlFirst) loadClanctl();
        // Without a version, base_, exedit_ and log_ stay null in a new fixture, so sites,
        // placeScene and the log must not be used.
        if (exeditVersion) {
            sim::Plugin *p = h.load(sim::simDir() + "/" + exeditVersion + "/exedit.auf");
            // A failed ASSERT leaves only the function it stands in, which is why tests wrap their
            // call of load in ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(p->module) << p->error;
            // A module handle is the address the module is mapped at, so the site offsets can be
            // added to it directly.
            base_ = reinterpret_cast<uint8_t *>(p->module);
            exedit_ = p->filters.at(0);
            log_ = simsites::patchLog(p->module);
            ASSERT_TRUE(log_);
            // Watching begins before the host starts, so the writes of clanctl's init fall under
            // the guard in either load order.
            guard_.watch(p->module);
        }
        if (!clanctlFirst && withClanctl) loadClanctl();
    }
    void loadClanctl() {
        sim::Plugin *p = Host::get().load(sim::distDir() + "/clanctl.auf");
        ASSERT_TRUE(p->module) << p->error;
        clanctl_ = p->filters.at(0);
        module_ = p->module;
    }

    // Puts the memory stand-ins into clanctl's import table; call between load and start.
    void standInMemoryServices(MemoryServices m = {}) {
        g_memory = std::move(m);
        for (auto [name, fake] :
             {std::pair<const char *, void *>{"VirtualProtect",
                                              reinterpret_cast<void *>(standInVirtualProtect)},
              {"VirtualAlloc", reinterpret_cast<void *>(standInVirtualAlloc)},
              {"VirtualFree", reinterpret_cast<void *>(standInVirtualFree)}})
            ASSERT_TRUE(sim::replaceImport(module_, "kernel32.dll", name, fake)) << name;
    }

    Sites sites() const {
        Sites s;
        std::memcpy(s.draw, base_ + simsites::DRAW_CALL, 5);
        std::memcpy(s.mask, base_ + simsites::MASK_SITE, 5);
        s.wndProc = exedit_->func_WndProc;
        return s;
    }

    // For an address inside a mapped module, AllocationBase equals the module handle. An address
    // that cannot be queried gives false.
    bool inClanctl(uint32_t addr) const {
        MEMORY_BASIC_INFORMATION mbi;
        return VirtualQuery(reinterpret_cast<void *>(addr), &mbi, sizeof mbi) &&
               mbi.AllocationBase == module_;
    }

    // Places a scene in fresh memory and points exedit's object array and value area at it.
    Scene placeScene(const LayerCase &c) {
        // Placing a new scene frees the one before, so addresses held in an earlier Scene are dead
        // from here on.
        if (scene_) VirtualFree(scene_, 0, MEM_RELEASE);
        scene_ = static_cast<uint8_t *>(
            VirtualAlloc(nullptr, sceneSize(c), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        // The same memory is passed as a pointer to write through and as the 32-bit address the
        // records refer to, because the rule follows those addresses directly in this process.
        Scene s = buildScene(c, scene_, reinterpret_cast<uint32_t>(scene_));
        // layerRoutine reads both cells anew on each call while switched on, so a scene can be
        // swapped after init without starting again.
        std::memcpy(base_ + simsites::OBJECT_ARRAY_CELL, &s.objects, 4);
        std::memcpy(base_ + simsites::VALUE_AREA_CELL, &s.values, 4);
        return s;
    }

    std::vector<uint32_t> governing(const Scene &s) const {
        std::vector<uint32_t> t(layout::kLayers);
        // 400 bytes are 100 layers of one 32-bit word. The vector must have at least that many
        // words, and the scene must still be allocated.
        std::memcpy(t.data(), reinterpret_cast<void *>(s.record + layout::kGoverning), 400);
        return t;
    }

    uint8_t *base_ = nullptr;
    FILTER *exedit_ = nullptr;
    FILTER *clanctl_ = nullptr;
    HMODULE module_ = nullptr;
    simsites::Log *log_ = nullptr;
    uint8_t *scene_ = nullptr;
    simsites::CodeWriteGuard guard_;
};

TEST_F(Clanctl, DescriptorAsTheHostReadsIt) {
    ASSERT_NO_FATAL_FAILURE(load());
    const uint32_t *w = reinterpret_cast<const uint32_t *>(clanctl_);
    EXPECT_EQ(clanctl_->flag, 0x140000u);
    EXPECT_STREQ(clanctl_->name, "Clangate");
    EXPECT_STREQ(clanctl_->information, "Clangate v1.1.0");
    EXPECT_TRUE(clanctl_->func_init);
    for (size_t off = 0; off < sizeof(FILTER); off += 4) {
        // The four words clanctl fills in, checked by name above. The designated initialiser
        // leaves the other members zero, so a value elsewhere means a member was set or has moved.
        if (off == 0x00 || off == 0x0C || off == 0x34 || off == 0x54) continue;
        if (off >= 0x60 && off <= 0x68) continue; // the host's words
        EXPECT_EQ(w[off / 4], 0u) << "word " << std::hex << off;
    }
}

TEST_F(Clanctl, InitPatchesBothSitesAndWrapsTheWindowProcedure) {
    // Both orders have to work because clanctl looks for exedit in its init and not when it is
    // loaded.
    for (bool clanctlFirst : {false, true}) {
        SCOPED_TRACE(clanctlFirst ? "clanctl loaded first" : "exedit loaded first");
        ASSERT_NO_FATAL_FAILURE(load("0.92", clanctlFirst));
        ASSERT_NO_FATAL_FAILURE(standInMemoryServices());
        Sites before = sites();
        Host::get().start();
        EXPECT_TRUE(sim::Dialogs::get().seen().empty());

        const uint8_t *call = base_ + simsites::DRAW_CALL;
        int32_t disp;
        EXPECT_EQ(call[0], 0xE8);
        std::memcpy(&disp, call + 1, 4);
        // A displacement counts from the end of the five-byte instruction. With exedit at
        // 0x10000000 the call ends at 0x10048E9E, so a displacement of 0x0FFB8162 leads to
        // 0x20001000. A target below the site works too, as the sum wraps at 32 bits.
        EXPECT_TRUE(inClanctl(reinterpret_cast<uint32_t>(call) + 5 + disp));

        const uint8_t *mask = base_ + simsites::MASK_SITE;
        EXPECT_EQ(mask[0], 0xE9);
        std::memcpy(&disp, mask + 1, 4);
        MEMORY_BASIC_INFORMATION mbi;
        ASSERT_TRUE(VirtualQuery(mask + 5 + disp, &mbi, sizeof mbi));
        // The stub lies in memory of its own, outside clanctl's module, so inClanctl would not
        // find it. It has to be executable and writable at once, because its code stores the
        // registers in its own tail.
        EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));

        // Each patch makes its five bytes writable (the drawing call as PAGE_READWRITE),
        // writes them and gives the page back the protection it had: execute-read.
        ASSERT_EQ(g_memory.protects.size(), 4u);
        // Entries 0 and 1 belong to the drawing call, 2 and 3 to the masking site, in the order
        // init applies the patches.
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "drawing call" : "masking site");
            const uint8_t *site = base_ + (k == 0 ? simsites::DRAW_CALL : simsites::MASK_SITE);
            const ProtectCall &open = g_memory.protects[2 * k],
                              &close = g_memory.protects[2 * k + 1];
            EXPECT_EQ(open.at, site);
            EXPECT_EQ(open.size, 5u);
            if (k == 0) {
                EXPECT_EQ(open.requested, static_cast<DWORD>(PAGE_READWRITE));
            } else {
                EXPECT_TRUE(writable(open.requested)) << open.requested;
            }
            EXPECT_EQ(open.old, simsites::CODE_PROTECTION);
            EXPECT_EQ(close.at, site);
            EXPECT_EQ(close.size, 5u);
            EXPECT_EQ(close.requested, open.old);
            EXPECT_EQ(close.pageAfter, simsites::CODE_PROTECTION);
            ASSERT_TRUE(VirtualQuery(site, &mbi, sizeof mbi));
            EXPECT_EQ(mbi.Protect, simsites::CODE_PROTECTION);
        }

        EXPECT_NE(exedit_->func_WndProc, before.wndProc);
        EXPECT_TRUE(inClanctl(reinterpret_cast<uint32_t>(exedit_->func_WndProc)));
        // Ends the session so that the second round loads both modules unpatched.
        Host::get().stop();
    }
}

class ClanctlLayerRule : public Clanctl, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(ClanctlLayerRule, ThroughThePatchedDrawingCall) {
    ASSERT_NO_FATAL_FAILURE(load());
    Host::get().start();
    const LayerCase &c = GetParam();
    // Switching on again at the end shows that the state is asked for at each call and that a
    // spell switched off leaves nothing behind.
    for (bool on : {true, false, true}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        Host::get().setFilterActive(clanctl_, on);
        Scene s = placeScene(c);
        log_->drawCalls = 0;
        // A different result for each state, so a value left from the round before cannot pass for
        // the forwarded one. The four arguments differ as well, which would expose a swapped pair.
        log_->drawResult = on ? 0x1234 : 0x4321;
        int result = log_->draw(0xA1, 0xB2, s.record, 0xD4);

        EXPECT_EQ(result, log_->drawResult);
        ASSERT_EQ(log_->drawCalls, 1);
        EXPECT_EQ(log_->drawArgs[0], 0xA1u);
        EXPECT_EQ(log_->drawArgs[1], 0xB2u);
        EXPECT_EQ(log_->drawArgs[2], s.record);
        EXPECT_EQ(log_->drawArgs[3], 0xD4u);
        std::vector<uint32_t> got = governing(s);
        // The table as exedit's own routine saw it. Comparing it as well as the final table proves
        // the rule ran before the call was passed on, not after.
        std::vector<uint32_t> atCall(log_->drawGoverning, log_->drawGoverning + layout::kLayers);
        for (int l = 0; l < layout::kLayers; ++l) {
            // Switched off, each layer must still hold the mark the scene was built with.
            uint32_t want = on ? s.expected[l] : keepMark(l);
            EXPECT_EQ(got[l], want) << "layer " << l;
            EXPECT_EQ(atCall[l], want) << "layer " << l << " when exedit's routine ran";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ClanctlLayerRule, ::testing::ValuesIn(layerCases()),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names. Two scene names that differ only in punctuation would become
                             // the same name, which it rejects.
                             std::string n;
                             for (char ch : info.param.name)
                                 n += (std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
                             return n;
                         });

// The register routine through the stub: what exedit's code finds at the continuation.
struct MaskCase {
    const char *name;
    bool on;
    // Bit 1 enables the skip test, and the value XOR 0xFFFF is the mask that clearing applies.
    uint32_t edx;
    int32_t x, y; // word at S + 0x3C, and the word at 0x0C of the record at S + 0x1C
    bool skipped;
};

class ClanctlMask : public Clanctl, public ::testing::WithParamInterface<MaskCase> {};

simsites::MaskOut runMask(simsites::Log *log, const MaskCase &c, uint32_t *record) {
    // Word 3 is the field at byte 0x0C that registerRoutine compares with the stack word at 0x3C.
    record[3] = static_cast<uint32_t>(c.y);
    simsites::MaskIn in{};
    // Registers and stack words get values that differ from one another, so one restored into the
    // wrong place shows up. All ones here make the cleared word equal to the mask itself.
    in.w10 = 0xFFFFFFFF;
    in.w1c = reinterpret_cast<uint32_t>(record);
    in.w38 = 0x12345678;
    in.w3c = static_cast<uint32_t>(c.x);
    in.w4c = 0xCAFEBABE;
    in.ebx = 0xB0B0B0B0;
    in.esi = 0x0F0FFFFF;
    in.edi = 0xD1D1D1D1;
    in.ebp = 0xEBEBEBEB;
    in.ecx = 0xC1C1C1C1;
    in.edx = c.edx;
    in.eax = 0xA0A0A0A0;
    simsites::MaskOut out{};
    log->mask(&in, &out);
    return out;
}

TEST_P(ClanctlMask, SavedRegistersAndStackWordsAtTheContinuation) {
    const MaskCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(load());
    Host::get().start();
    Host::get().setFilterActive(clanctl_, c.on);
    uint32_t record[4] = {};
    simsites::MaskOut out = runMask(log_, c, record);

    ASSERT_EQ(out.reached, 1u) << "exedit did not go on at its continuation";
    // For edx 0x00F2 the mask is 0x0000FF0D, so 0x12345678 becomes 0x00005608. The upper half is
    // cleared too, since the XOR touches only the low 16 bits.
    uint32_t m = c.edx ^ 0xFFFF;
    // The stub pushes an argument and switches back to the saved esp; exedit must go on with the
    // stack pointer it came with.
    EXPECT_EQ(out.esp, out.entryEsp);
    EXPECT_EQ(out.eax, 0xA0A0A0A0u);
    EXPECT_EQ(out.ecx, 0xC1C1C1C1u);
    EXPECT_EQ(out.edx, c.edx);
    EXPECT_EQ(out.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(out.edi, 0xD1D1D1D1u);
    EXPECT_EQ(out.w1c, reinterpret_cast<uint32_t>(record));
    EXPECT_EQ(out.w3c, static_cast<uint32_t>(c.x));
    if (c.skipped) {
        EXPECT_EQ(out.esi, 0x0F0FFFFFu);
        EXPECT_EQ(out.w10, 0xFFFFFFFFu);
        EXPECT_EQ(out.w38, 0x12345678u);
        EXPECT_EQ(out.w4c, 0xCAFEBABEu);
    } else {
        EXPECT_EQ(out.esi, 0x0F0FFFFFu & m);
        EXPECT_EQ(out.w10, 0xFFFFFFFFu & m);
        EXPECT_EQ(out.w38, 0x12345678u & m);
        EXPECT_EQ(out.w4c, 0xCAFEBABEu & m);
    }
    // ebp is loaded from the stack word in both branches, so even a skipped case ends with
    // 0x12345678 and not the 0xEBEBEBEB it entered with.
    EXPECT_EQ(out.ebp, out.w38);
}

// 0x00F2 has bit 1 set and 0x00F1 has not. The two signed cases would swap results under an
// unsigned comparison, where -1 is 0xFFFFFFFF and the largest value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClanctlMask,
    ::testing::Values(MaskCase{"SkipWhenOnBitSetAndYBelowX", true, 0x00F2, 5, 4, true},
                      MaskCase{"ClearWhenYEqualsX", true, 0x00F2, 5, 5, false},
                      MaskCase{"ClearWhenYAboveX", true, 0x00F2, 5, 6, false},
                      MaskCase{"ClearWithoutBit1", true, 0x00F1, 5, 4, false},
                      MaskCase{"ClearWhenSwitchedOff", false, 0x00F2, 5, 4, false},
                      MaskCase{"CompareIsSignedSkip", true, 0x0002, 0, -1, true},
                      MaskCase{"CompareIsSignedClear", true, 0x0002, -1, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Switched off, the patched path leaves what exedit's own 24 bytes leave (but for edx,
// which those bytes use as scratch).
TEST_F(Clanctl, SwitchedOffMatchesExeditsOwnCode) {
    // Bit 1 is set in 0x3C5A and 1 is below 7, so switched on this input would skip the clearing.
    // Only the switch makes it clear here.
    MaskCase c{"", false, 0x3C5A, 7, 1, false};
    uint32_t record[4] = {};
    ASSERT_NO_FATAL_FAILURE(load("0.92", false, false));
    Host::get().start();
    simsites::MaskOut own = runMask(log_, c, record);
    Host::get().stop();

    ASSERT_NO_FATAL_FAILURE(load());
    Host::get().start();
    Host::get().setFilterActive(clanctl_, false);
    simsites::MaskOut patched = runMask(log_, c, record);
    ASSERT_EQ(own.reached, 1u);
    ASSERT_EQ(patched.reached, 1u);
    EXPECT_EQ(patched.esi, own.esi);
    EXPECT_EQ(patched.ebp, own.ebp);
    EXPECT_EQ(patched.w10, own.w10);
    EXPECT_EQ(patched.w38, own.w38);
    EXPECT_EQ(patched.w4c, own.w4c);
    // The two runs may enter at different stack depths, so the change since entry is compared and
    // not esp itself.
    EXPECT_EQ(patched.esp - patched.entryEsp, own.esp - own.entryEsp);
}

TEST_F(Clanctl, WrapperRedrawsOncePerChangeAndPassesMessagesOn) {
    ASSERT_NO_FATAL_FAILURE(load());
    Host &h = Host::get();
    h.start(); // the window-init message already saw the filter switched on
    // lastOn starts at 0, so the first message that finds the filter on already counts as a
    // change.
    EXPECT_EQ(log_->redrawCalls, 1);
    EXPECT_EQ(log_->redrawWindow, exedit_->hwnd);

    struct Step {
        bool on;
        // One redraw has happened before the steps. Repeating a state adds none, each flip adds
        // one, so the six steps run 1, 1, 2, 2, 3, 4.
        int redraws; // total after the message
    } steps[] = {{true, 1}, {true, 1}, {false, 2}, {false, 2}, {true, 3}, {false, 4}};
    int messages = log_->messages;
    int total = 1;
    for (const Step &s : steps) {
        h.setFilterActive(clanctl_, s.on);
        EXPECT_EQ(log_->redrawCalls, total) << "the switch alone must not redraw";
        total = s.redraws;
        h.send(exedit_, WM_USER + 7, 0x77, 0x66);
        EXPECT_EQ(log_->redrawCalls, s.redraws);
        EXPECT_EQ(log_->messages, ++messages);
        EXPECT_EQ(log_->lastHwnd, exedit_->hwnd);
        EXPECT_EQ(log_->lastMessage, static_cast<UINT>(WM_USER + 7));
        EXPECT_EQ(log_->lastWparam, 0x77u);
        EXPECT_EQ(log_->lastLparam, 0x66);
    }
}

// A redraw that repaints the timeline at once: its paint message comes back through the
// wrapper while the redraw still runs. Bounded, so that a wrapper redrawing again from
// inside fails the test instead of overflowing the stack.
struct PaintingRedraw {
    int calls = 0;
    HWND window = nullptr;
} g_paintingRedraw;

// Reached by a jump, which leaves the caller's return address on the stack, so it must share
// RedrawFn's convention and returns straight to the wrapper.
int __cdecl paintingRedraw(HWND timeline) {
    g_paintingRedraw.window = timeline;
    if (++g_paintingRedraw.calls > 5) return 1;
    // RDW_UPDATENOW delivers the paint message before this call returns, which is what makes the
    // wrapper run again inside its own redraw.
    RedrawWindow(timeline, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return 1;
}

TEST_F(Clanctl, RedrawThatRepaintsAtOnceRunsOncePerChange) {
    ASSERT_NO_FATAL_FAILURE(load());
    uint8_t *routine = base_ + simsites::REDRAW;
    uint8_t own[5], jump[5] = {0xE9};
    std::memcpy(own, routine, 5);
    int32_t disp = static_cast<int32_t>(reinterpret_cast<uint32_t>(&paintingRedraw) -
                                        reinterpret_cast<uint32_t>(routine + 5));
    std::memcpy(jump + 1, &disp, 4);
    simsites::writeCode(routine, jump, 5);

    Host &h = Host::get();
    h.start();
    // A hidden window gets no paint message, so without this the repaint would never happen.
    // Pumping then works off the messages of showing it before counting begins.
    SetWindowPos(exedit_->hwnd, HWND_TOP, 100, 100, 400, 300, SWP_SHOWWINDOW);
    Host::pump(10);
    // Begins with off because the start has left the wrapper's last state at on, so both rounds
    // are real changes.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        h.setFilterActive(clanctl_, on);
        g_paintingRedraw = {};
        int messages = log_->messages;
        h.send(exedit_, WM_USER + 3);
        EXPECT_EQ(g_paintingRedraw.calls, 1);
        // At least two: the message sent here and the paint that arrives while the redraw is
        // running.
        EXPECT_GE(log_->messages - messages, 2) << "the repaint did not come back through exedit";
        EXPECT_EQ(g_paintingRedraw.window, exedit_->hwnd);
    }
    simsites::writeCode(routine, own, 5);
}

// Refused: a message box, and no byte of exedit changed.
TEST_F(Clanctl, NoExedit) {
    ASSERT_NO_FATAL_FAILURE(load(nullptr));
    Host::get().start();
    ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
    EXPECT_EQ(sim::Dialogs::get().seen()[0].caption, "Clangate");
    EXPECT_EQ(sim::Dialogs::get().seen()[0].text, kNotFound);
    EXPECT_EQ(sim::Dialogs::get().seen()[0].owner, nullptr);
    EXPECT_EQ(sim::Dialogs::get().seen()[0].icon, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(sim::Dialogs::get().seen()[0].buttons, std::vector<int>{IDOK});
    // Even without exedit init reports success to the host; the dialog is the only sign of the
    // refusal.
    EXPECT_EQ(clanctl_->func_init(clanctl_), TRUE);
    // Each initialisation without exedit says so again.
    ASSERT_EQ(sim::Dialogs::get().seen().size(), 2u);
    EXPECT_EQ(sim::Dialogs::get().seen()[1].text, kNotFound);
}

TEST_F(Clanctl, OtherExeditVersionIsLeftAlone) {
    ASSERT_NO_FATAL_FAILURE(load("0.91"));
    Sites before = sites();
    Host::get().start();
    ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
    EXPECT_EQ(sim::Dialogs::get().seen()[0].caption, "Clangate");
    EXPECT_EQ(sim::Dialogs::get().seen()[0].text, kOtherVersion);
    EXPECT_EQ(sim::Dialogs::get().seen()[0].owner, nullptr);
    EXPECT_EQ(sim::Dialogs::get().seen()[0].icon, static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(sites() == before);
}

TEST_F(Clanctl, ModifiedDrawCallIsLeftAlone) {
    ASSERT_NO_FATAL_FAILURE(load());
    // Another plug-in has turned the call into a jump of its own.
    const uint8_t jump = 0xE9;
    // Only the opcode changes. It is also the only byte init checks, and the snapshot below is
    // taken afterwards so that it includes the foreign jump.
    simsites::writeCode(base_ + simsites::DRAW_CALL, &jump, 1);
    Sites before = sites();
    Host::get().start();
    ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
    EXPECT_EQ(sim::Dialogs::get().seen()[0].caption, "Clangate");
    EXPECT_NE(sim::Dialogs::get().seen()[0].text.find("Clangate"), std::string::npos);
    EXPECT_TRUE(sites() == before);
    // Inert: the switch no longer makes exedit redraw.
    int redraws = log_->redrawCalls;
    Host::get().setFilterActive(clanctl_, false);
    Host::get().send(exedit_, WM_USER + 1);
    EXPECT_EQ(log_->redrawCalls, redraws);
}

class ClanctlRefused : public Clanctl {
  protected:
    // Goes between load and the first init, since the refusals must be in the import table before
    // clanctl asks for memory or protection.
    void start(MemoryServices m) {
        ASSERT_NO_FATAL_FAILURE(standInMemoryServices(std::move(m)));
        Host::get().start();
    }

    // The masking path: true when exedit's own bytes ran (they leave edx inverted).
    bool maskRanExeditsOwnCode() {
        uint32_t record[4] = {};
        // Input for which a working patch would skip. Exedit's bytes leave edx as 0xFF0D, while
        // the stub restores 0x00F2, so edx tells which path ran. runMask does not read the last
        // member.
        simsites::MaskOut out = runMask(log_, MaskCase{"", true, 0x00F2, 5, 4, true}, record);
        EXPECT_EQ(out.reached, 1u);
        return out.edx == (0x00F2u ^ 0xFFFF);
    }

    // The drawing call: true when the layer rule ran before exedit's routine.
    bool drawRanTheRule() {
        // A group on layer 0 whose count 0 is read as 100 covers layers 1 to 100, so the rule must
        // name it as governor of layer 1. If only exedit's routine runs, the entry keeps the
        // scene's mark.
        LayerCase c{"", {{.layer = 0, .group = true, .count = 0}, {.layer = 1}}};
        Scene s = placeScene(c);
        log_->drawCalls = 0;
        log_->draw(1, 2, s.record, 4);
        EXPECT_EQ(log_->drawCalls, 1);
        return log_->drawGoverning[1] == s.objectAt(0);
    }
};

TEST_F(ClanctlRefused, NoMemoryForTheStubLeavesOutOnlyTheMaskingPatch) {
    ASSERT_NO_FATAL_FAILURE(load());
    Sites before = sites();
    // Init gives up the masking patch before it touches the site and shows no message; the drawing
    // call and the window procedure are still taken over.
    ASSERT_NO_FATAL_FAILURE(start({.refuseAlloc = true}));
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
    EXPECT_EQ(std::memcmp(sites().mask, before.mask, 5), 0);
    EXPECT_TRUE(maskRanExeditsOwnCode());
    EXPECT_TRUE(drawRanTheRule());
    EXPECT_NE(exedit_->func_WndProc, before.wndProc);
}

TEST_F(ClanctlRefused, ProtectionRefusedAtTheMaskingSiteFreesTheStub) {
    ASSERT_NO_FATAL_FAILURE(load());
    Sites before = sites();
    ASSERT_NO_FATAL_FAILURE(start({.refuseProtectAt = base_ + simsites::MASK_SITE}));
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
    EXPECT_EQ(std::memcmp(sites().mask, before.mask, 5), 0);
    // Without this check, two null pointers would satisfy the comparison below.
    EXPECT_TRUE(g_memory.allocated);
    EXPECT_EQ(g_memory.released, g_memory.allocated);
    EXPECT_TRUE(maskRanExeditsOwnCode());
    EXPECT_TRUE(drawRanTheRule());
    EXPECT_NE(exedit_->func_WndProc, before.wndProc);
}

// Without the layer routine, the masking patch alone would make exedit skip its own
// clearing under its own governing table: nothing is changed, and the user is told that
// Clangate does not work.
TEST_F(ClanctlRefused, ProtectionRefusedAtTheDrawingCallChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(load());
    Sites before = sites();
    ASSERT_NO_FATAL_FAILURE(start({.refuseProtectAt = base_ + simsites::DRAW_CALL}));
    ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
    const sim::DialogRecord &d = sim::Dialogs::get().seen()[0];
    EXPECT_EQ(d.caption, "Clangate");
    EXPECT_EQ(d.text, kInert);
    EXPECT_EQ(d.owner, nullptr);
    EXPECT_TRUE(sites() == before);
    // Init returned before it came to the masking patch, so no stub was ever requested. The list
    // of protection changes is empty because a refused call is not recorded.
    EXPECT_EQ(g_memory.allocated, nullptr);
    EXPECT_TRUE(g_memory.protects.empty());
    EXPECT_FALSE(drawRanTheRule());
    EXPECT_TRUE(maskRanExeditsOwnCode());
    // Inert: the switch no longer makes exedit redraw.
    int redraws = log_->redrawCalls;
    Host::get().setFilterActive(clanctl_, false);
    Host::get().send(exedit_, WM_USER + 1);
    EXPECT_EQ(log_->redrawCalls, redraws);
}

} // namespace
