// addrbook loaded into the simulated host, as the editor loads it.
#include "host/exedit.h"
#include "sim/host/simhost.h"
#include "sim/host/stack_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Kept in step with the exports by hand: they are looked up by name, so the compiler cannot notice
// a signature that differs.
typedef int32_t (*InitFn)(FILTER *);
typedef const char *(*ErrorStringFn)(int32_t);
typedef uint32_t (*AddressFn)();

struct Address {
    const char *name;
    uint32_t offset;
};
// Written out again instead of shared with addrbook.cpp, so an offset changed on one side only
// fails the tests.
const Address kAddresses[] = {
    {"Exedit_AliasNameBuffer", 0x135c70},
    {"Exedit_CameraZBuffer", 0x1ec7ac},
    {"Exedit_LayerSetting", 0x188498},
    {"Exedit_LoadedFilterTable", 0x187c98},
    {"Exedit_LuaState", 0x1baca8},
    {"Exedit_ObjDlg_CommandTarget", 0x14965c},
    {"Exedit_ObjDlg_FilterStatus", 0x158d38},
    {"Exedit_ObjDlg_ObjectIndex", 0x177a10},
    {"Exedit_ObjectBufferInfo", 0x1e0f9c},
    {"Exedit_SceneDisplaying", 0x1a5310},
    {"Exedit_SceneSetting", 0x177a50},
    {"Exedit_ScriptProcessingFilter", 0x1b2b10},
    {"Exedit_SortedObjectTable", 0x168fa8},
    {"Exedit_SortedObjectTable_LayerIndexBegin", 0x149670},
    {"Exedit_SortedObjectTable_LayerIndexEnd", 0x135ac8},
    {"Exedit_StaticFilterTable", 0xa3e28},
    {"Exedit_TextBuffer", 0x1a6bd0},
    {"Exedit_TraScript_ProcessingObjectIndex", 0x1b2b04},
    {"Exedit_TraScript_ProcessingTrackBarIndex", 0x1b21f4},
    {"Exedit_UndoInfo", 0x244e08},
};

std::string exeditFile(const char *version) {
    return sim::simDir() + "\\" + version + "\\exedit.auf";
}
std::string namesakeFile() {
    return sim::simDir() + "\\plugins\\namesake.auf";
}

// A host session: `before` loaded first (in index order), then addrbook.
struct Session {
    // The folder and build number are set before anything is loaded, and the exports are looked up
    // before h.start(). By the time the constructor returns, the host has run addrbook's
    // func_init, so tests see the state after a first Init.
    Session(const std::string &name, int build, const std::vector<std::string> &before) {
        sim::Host &h = sim::Host::get();
        h.setFolder(sim::freshDir(name));
        h.setBuildNumber(build);
        for (const auto &f : before) {
            sim::Plugin *p = h.load(f);
            EXPECT_TRUE(p && p->error.empty()) << f;
            // Keeps the first plug-in with filters whose path contains "exedit". Its module is the
            // base that InitCodesUnderTheHost expects the addresses to start from; it stays null
            // when none was loaded.
            if (p && p->filters.size() && !exedit && p->path.find("exedit") != std::string::npos)
                exedit = p;
        }
        plugin = h.load(sim::distDir() + "\\addrbook.auf");
        EXPECT_TRUE(plugin && plugin->error.empty());
        initFn = sim::procAddress<InitFn>(plugin->module, "Init");
        errorStringFn = sim::procAddress<ErrorStringFn>(plugin->module, "GetErrorString");
        h.start();
    }
    // The host is one shared object, so a session must end before the next one begins.
    ~Session() { sim::Host::get().stop(); }
    FILTER *filter() const { return plugin->filters.at(0); }
    uint32_t address(const char *name) const {
        AddressFn f = sim::procAddress<AddressFn>(plugin->module, name);
        EXPECT_NE(f, nullptr) << name;
        // A missing export must not pass for the 0 expected before a successful Init, hence a
        // value that stands out.
        return f ? sim::callC<uint32_t>(name, f) : 0xdeadbeef;
    }
    // Every address is exedit base + its offset, or 0 for all of them.
    void expectAddresses(uint32_t base) const {
        // A base of 0 asks for plain 0 everywhere, not for the bare offsets, which is the promise
        // addressOf makes.
        for (const Address &a : kAddresses)
            EXPECT_EQ(address(a.name), base ? base + a.offset : 0) << a.name;
    }
    sim::Plugin *plugin = nullptr;
    sim::Plugin *exedit = nullptr;
    // The exports, called as other plug-ins call them, with the host's stack check.
    int32_t init(FILTER *fp) const { return sim::callC<int32_t>("Init", initFn, fp); }
    const char *errorString(int32_t code) const {
        return sim::callC<const char *>("GetErrorString", errorStringFn, code);
    }
    InitFn initFn = nullptr;
    ErrorStringFn errorStringFn = nullptr;
};

TEST(AddrbookTest, Descriptor) {
    Session s("descriptor", 11003, {});
    FILTER *fp = s.filter();
    EXPECT_EQ(s.plugin->entry, "GetFilterTable");
    EXPECT_EQ(fp->flag, 0x140004u);
    EXPECT_STREQ(fp->name, "メモリ参照");
    EXPECT_STREQ(fp->information, "Zorvメモリ参照 for 1.00~/0.92");
    // The callback is private to the plug-in, so the test has no address to compare it with.
    EXPECT_NE(fp->func_init, nullptr);
    // Everything else is zero.
    FILTER copy = *fp;
    // Blanks the four fields checked above, then exfunc, hwnd and dll_hinst, which g_filter does
    // not list and the host may have filled in. The comparison covers the whole struct, so a
    // callback added to g_filter fails here until the test names it.
    copy.flag = 0;
    copy.name = nullptr;
    copy.information = nullptr;
    copy.func_init = nullptr;
    copy.exfunc = nullptr;
    copy.hwnd = nullptr;
    copy.dll_hinst = nullptr;
    static const FILTER zero{};
    EXPECT_EQ(std::memcmp(&copy, &zero, sizeof zero), 0);
}

TEST(AddrbookTest, ErrorStrings) {
    Session s("errors", 11003, {});
    const char *texts[] = {
        "[メモリ参照プラグイン]\r\nエラーはありません。",
        "[メモリ参照プラグイン]\r\n初期化に失敗しました。",
        "[メモリ参照プラグイン]\r\n対応していないバージョンのAviUtlです。",
        "[メモリ参照プラグイン]\r\n拡張編集プラグインが見つかりませんでした。",
        "[メモリ参照プラグイン]\r\n対応していないバージョンの拡張編集プラグインです。",
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(s.errorString(i), texts[i]) << i;
    // 5 is the first code past the table; the negative ones check that the index is compared as
    // unsigned.
    for (int bad : {5, -1, 1000, INT32_MIN})
        EXPECT_EQ(s.errorString(bad), nullptr) << bad;
}

TEST(AddrbookTest, InitCodesUnderTheHost) {
    // The builds 9999 and 10000 sit on either side of the lowest one accepted. `code` is what Init
    // must answer with the plug-ins in `before` loaded.
    struct Case {
        const char *name;
        int build;
        std::vector<std::string> before;
        int32_t code;
    } cases[] = {
        {"build-9999", 9999, {exeditFile("0.92")}, 2},
        {"build-10000", 10000, {exeditFile("0.92")}, 0},
        {"no-exedit", 11003, {}, 3},
        {"exedit-0.91", 11003, {exeditFile("0.91")}, 4},
        // Two filters named like exedit: the one with the higher index counts.
        {"namesake-first", 11003, {namesakeFile(), exeditFile("0.92")}, 0},
        {"namesake-last", 11003, {exeditFile("0.92"), namesakeFile()}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, so the host is stopped before the next case loads its
        // plug-ins.
        Session s(c.name, c.build, c.before);
        // s.exedit is followed only for code 0, since the case without exedit leaves it null.
        uint32_t base =
            c.code == 0 ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s.exedit->module)) : 0;
        // The host's initialisation already ran Init with addrbook's own FILTER.
        s.expectAddresses(base);
        // For code 0 this takes the early return; for the others it repeats the checks and must
        // fail the same way without changing any address.
        EXPECT_EQ(s.init(s.filter()), c.code);
        s.expectAddresses(base);
        EXPECT_EQ(s.init(s.filter()), c.code) << "a second call answers the same";
    }
}

// Moves the build number from 9999 to 10000 and back. Init answers 2, then 0, then still 0,
// because a failure is not remembered but a success is.
TEST(AddrbookTest, FailedInitCanSucceedLater) {
    Session s("later", 9999, {exeditFile("0.92")});
    ASSERT_EQ(s.init(s.filter()), 2);
    s.expectAddresses(0);
    sim::Host::get().setBuildNumber(10000);
    // Any valid FILTER will do, e.g. exedit's own.
    EXPECT_EQ(s.init(s.exedit->filters.at(0)), 0);
    // The base is written out here, so the test relies on exedit being loaded at 0x10000000;
    // Exedit_AliasNameBuffer, for one, must then give 0x10135c70.
    s.expectAddresses(0x10000000);
    sim::Host::get().setBuildNumber(9999);
    EXPECT_EQ(s.init(s.filter()), 0) << "once initialised, Init answers 0 at once";
}

// No exedit is loaded, so a usable FILTER would give 3. Getting 1 shows that the pointer checks
// come before the search.
TEST(AddrbookTest, BadFilterIsAnInitialisationFailure) {
    Session s("bad-filter", 11003, {});
    EXPECT_EQ(s.init(nullptr), 1);
    // All zero, so its exfunc is null and Init stops there.
    FILTER noHost{};
    EXPECT_EQ(s.init(&noHost), 1);
    s.expectAddresses(0);
}

} // namespace
