// The simulated exedit: its file, its memory section and its windows.
#include "host/exedit.h"
#include "sim/exedit/code_write_guard.h"
#include "sim/exedit/patch_sites.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks simulated exedit builds from outside, as a plug-in under the shared test host. Apart from
// the first test, which reads the plug-in files as bytes, the tests open an ExeditSession: its
// constructor gives the host a fresh folder, loads one version's exedit.auf and then starts the
// host, and its destructor stops the host. With the session up, a test reads the module's memory
// by offset through cell(), sends messages to its windows or calls its exported functions by name.
// Sessions share the one host from Host::get(), so they must follow one another and not overlap.
struct ExeditSession {
    explicit ExeditSession(const char *version) {
        sim::Host &h = sim::Host::get();
        h.setFolder(sim::freshDir(std::string("exedit-") + version));
        plugin = h.load(sim::simDir() + "\\" + version + "\\exedit.auf");
        h.start();
    }
    ~ExeditSession() { sim::Host::get().stop(); }
    // The module handle is the address the image was loaded at, so offsets into the image can be
    // added to it directly.
    uint8_t *base() const { return reinterpret_cast<uint8_t *>(plugin->module); }
    // Reads a T at an offset from the module base with no range or type check: the caller must
    // know what this version keeps there. In 0.92, cell<HWND>(0x177a44) reads address 0x10177a44.
    template <class T> T cell(uint32_t off) const { return *reinterpret_cast<T *>(base() + off); }
    // Set from Host::load and not freed here; the destructor only stops the host.
    sim::Plugin *plugin;
};

TEST(SimExedit, FileCarriesSignatureAndVersion) {
    struct Case {
        const char *version;
    } cases[] = {{"0.92"}, {"0.91"}, {"0.91c"}, {"0.90e4"}, {"0.89j"}, {"0.89i"}, {"0.93"}};
    // The leading bytes are escapes, so they stay the same whatever encoding this source is saved
    // in. The space after \x57 also ends that escape, which would otherwise take in any hex digit
    // that followed.
    const std::string signature = "\x8a\x67\x92\xa3\x95\xd2\x8f\x57 version ";
    for (const Case &c : cases) {
        std::string file = sim::readFile(sim::simDir() + "\\" + c.version + "\\exedit.auf");
        size_t at = file.find(signature);
        ASSERT_NE(at, std::string::npos) << c.version;
        // Searching from at + 1 finds any further copy, so a reader that takes the first match
        // can't land on the wrong one.
        EXPECT_EQ(file.find(signature, at + 1), std::string::npos) << "signature twice";
        // The comparison runs to a zero byte, so the version must be followed by one in the file:
        // "0.91c" where "0.91" is due fails.
        EXPECT_STREQ(file.c_str() + at + signature.size(), c.version);
    }
}

TEST(SimExedit, BannerAndWindowsOf092) {
    ExeditSession s("0.92");
    FILTER *fp = s.plugin->filters.at(0);
    EXPECT_STREQ(fp->name, EXEDIT_FILTER_NAME);
    EXPECT_STREQ(fp->information, EXEDIT_092_BANNER);
    EXPECT_EQ(s.base(), reinterpret_cast<uint8_t *>(0x10000000));
    // Timeline window (id 119) is the filter's window; object dialog (id 118) a real one.
    EXPECT_EQ(s.cell<HWND>(0x177a44), fp->hwnd);
    // IsWindow is false for null and for a destroyed window, so the cell must hold a live handle
    // and not just some value.
    HWND dialog = s.cell<HWND>(0x1539c8);
    EXPECT_TRUE(IsWindow(dialog));
}

// Like a loaded DLL: the pages holding code are execute-read, so writing them without a
// protection change faults; the rest of the memory section is read-write data.
TEST(SimExedit, CodePagesAreExecuteReadDataPagesReadWrite) {
    ExeditSession s("0.92");
    // The log is needed again at the end, where its list of code ranges is added up.
    simsites::Log *log = simsites::patchLog(s.plugin->module);
    ASSERT_TRUE(log);
    MEMORY_BASIC_INFORMATION mbi;
    for (uint32_t off : {simsites::DRAW_CALL, simsites::MASK_SITE, simsites::MASK_CONTINUE,
                         simsites::WHEEL_CALL_DISP, simsites::WHEEL_TARGET, simsites::SCROLL_LAYERS,
                         simsites::REDRAW}) {
        // VirtualQuery returns 0 on failure and otherwise describes the page that holds the
        // address, so one offset speaks for its whole page.
        ASSERT_TRUE(VirtualQuery(s.base() + off, &mbi, sizeof mbi));
        EXPECT_EQ(mbi.Protect, simsites::CODE_PROTECTION) << std::hex << off;
        EXPECT_TRUE(IsBadWritePtr(s.base() + off, 1)) << std::hex << off;
    }
    for (uint32_t off : {0x1000u, simsites::WHEEL_CURRENT, simsites::FIRST_VISIBLE_LAYER,
                         simsites::OBJECT_ARRAY_CELL, 0x244e08u, 0x260ffcu}) {
        ASSERT_TRUE(VirtualQuery(s.base() + off, &mbi, sizeof mbi));
        EXPECT_TRUE(simsites::isDataProtection(mbi.Protect))
            << std::hex << off << " " << mbi.Protect;
        // Four bytes from 0x260ffc end exactly at 0x261000, so this check stays within its page.
        EXPECT_FALSE(IsBadWritePtr(s.base() + off, 4)) << std::hex << off;
    }
    // Only the pages of the code: three pages here.
    uint32_t codeBytes = 0;
    for (int i = 0; i < log->codeRanges; ++i) {
        // Protection is set by whole pages, so a range must start on a page boundary.
        EXPECT_EQ(log->code[i].offset % 0x1000, 0u);
        codeBytes += log->code[i].size;
    }
    // The sizes are summed, so the three pages (0x3000 bytes) may be logged as one range or as
    // several.
    EXPECT_EQ(codeBytes, 3 * 0x1000u);
}

// The guard the patching tests rely on: a plain write into the code is counted, with its
// offset, instead of ending the test process.
TEST(SimExedit, GuardCountsAWriteIntoCodeWithoutProtectionChange) {
    ExeditSession s("0.92");
    // Declared after the session, so it is destroyed first, while the host is still running.
    simsites::CodeWriteGuard guard;
    ASSERT_TRUE(guard.installed());
    guard.watch(s.plugin->module);
    // Volatile makes the compiler keep the read and the write of the self-assignment below;
    // without it both could be dropped and nothing would be tested.
    volatile uint8_t *data = s.base() + simsites::FIRST_VISIBLE_LAYER;
    *data = *data;
    EXPECT_EQ(guard.faults(), 0);
    // The byte already at the site is written back, so the code stays as it was while the write
    // itself still takes place.
    const uint8_t same = s.base()[simsites::MASK_SITE];
    simsites::writeCode(s.base() + simsites::MASK_SITE, &same, 1);
    EXPECT_EQ(guard.faults(), 0);
    // This page is execute-read, so the plain write below faults. The test can reach the next line
    // only because the guard handles the fault.
    volatile uint8_t *code = s.base() + simsites::DRAW_CALL;
    *code = *code;
    EXPECT_EQ(guard.faults(), 1);
    EXPECT_EQ(guard.firstFaultOffset(), simsites::DRAW_CALL);
    guard.watch(nullptr);
}

TEST(SimExedit, OtherVersionsPlaceTheirCells) {
    ExeditSession s("0.91");
    FILTER *fp = s.plugin->filters.at(0);
    EXPECT_STREQ(fp->information, "拡張編集(exedit) version 0.91 by ＫＥＮくん");
    EXPECT_EQ(s.cell<HWND>(0x176924), fp->hwnd);
    // The offset that holds the window in 0.92 must be empty in 0.91, so using one version's
    // offsets on another shows up as a null window.
    EXPECT_EQ(s.cell<HWND>(0x177a44), nullptr);
}

TEST(SimExedit, TimelineRecordsDroppedFiles) {
    ExeditSession s("0.92");
    FILTER *fp = s.plugin->filters.at(0);
    std::string file = sim::scratchDir() + "\\drop.exo";
    ASSERT_TRUE(sim::writeFile(file, "[exedit]\r\nwidth=640\r\n"));
    // The two extra bytes are the zero that ends the path and the second zero that ends the list
    // of paths.
    size_t bytes = sizeof(DROPFILES) + file.size() + 2;
    // GHND gives zeroed memory, so both end bytes are already in place and fWide is 0, which marks
    // the path as ANSI text.
    HGLOBAL g = GlobalAlloc(GHND, bytes);
    auto *df = static_cast<DROPFILES *>(GlobalLock(g));
    // pFiles is the distance from the start of the structure to the first path, not a pointer.
    df->pFiles = sizeof(DROPFILES);
    df->pt = {30, 40};
    std::memcpy(reinterpret_cast<char *>(df) + sizeof(DROPFILES), file.c_str(), file.size());
    GlobalUnlock(g);
    // A posted message waits in the queue until pump() runs. The block goes with it: the receiver
    // of WM_DROPFILES is the one to free it, so the test doesn't touch it again.
    PostMessageA(fp->hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(g), 0);
    sim::Host::pump(10);
    auto count = sim::procAddress<int (*)()>(s.plugin->module, "SimExedit_DropCount");
    auto text = sim::procAddress<const char *(*)(int)>(s.plugin->module, "SimExedit_DropText");
    // Asserted, since text(0) below needs a recorded drop.
    ASSERT_EQ(count(), 1);
    EXPECT_STREQ(text(0), "[exedit]\r\nwidth=640\r\n");
}

// The timeline reads a dropped object file as exedit does: lines ending in CR LF, objects and
// sections numbered in order, every other line a key and a value. Anything else is refused,
// so a writer's slip shows in the tests instead of in the user's editor.
TEST(SimExedit, TimelineParsesOrRefusesObjectFiles) {
    ExeditSession s("0.92");
    HMODULE m = s.plugin->module;
    FILTER *fp = s.plugin->filters.at(0);
    auto error = sim::procAddress<const char *(*)(int)>(m, "SimExedit_TimelineError");
    auto objects = sim::procAddress<int (*)(int)>(m, "SimExedit_TimelineObjectCount");
    auto sections = sim::procAddress<int (*)(int, int)>(m, "SimExedit_TimelineSectionCount");
    auto value = sim::procAddress<const char *(*)(int, int, int, const char *)>(
        m, "SimExedit_TimelineValue");
    const std::string file = sim::scratchDir() + "\\parse.exo";
    int drops = 0;
    // Writes the text to the file, drops it on the timeline and returns the drop's index, counted
    // from 0, for the query functions. SendMessageA returns after the window has handled the drop,
    // so no pump() is needed.
    auto drop = [&](const std::string &text) {
        // EXPECT and not ASSERT: ASSERT returns without a value, which a lambda returning an int
        // can't do.
        EXPECT_TRUE(sim::writeFile(file, text));
        HGLOBAL g = GlobalAlloc(GHND, sizeof(DROPFILES) + file.size() + 2);
        auto *df = static_cast<DROPFILES *>(GlobalLock(g));
        df->pFiles = sizeof(DROPFILES);
        std::memcpy(reinterpret_cast<char *>(df) + sizeof(DROPFILES), file.c_str(), file.size());
        GlobalUnlock(g);
        SendMessageA(fp->hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(g), 0);
        // Refused files take an index too, so the counter must go up whatever the timeline made of
        // the text.
        return drops++;
    };
    const std::string head = "[exedit]\r\nwidth=640\r\n";
    int d = drop(head + "[0]\r\nlayer=1\r\n[0.0]\r\n_name=a\r\n[0.1]\r\n_name=b\r\n[1]\r\n"
                        "layer=2\r\n[1.0]\r\n_name=c\r\n");
    EXPECT_STREQ(error(d), "");
    EXPECT_EQ(objects(d), 2);
    EXPECT_EQ(sections(d, 0), 2);
    EXPECT_EQ(sections(d, 1), 1);
    // -1 for both object and section means the [exedit] header; -1 for the section alone means the
    // object's own lines.
    EXPECT_STREQ(value(d, -1, -1, "width"), "640");
    EXPECT_STREQ(value(d, 1, -1, "layer"), "2");
    EXPECT_STREQ(value(d, 0, 1, "_name"), "b");
    // The layer belongs to [0], not to [0.1]: a lookup doesn't fall back to the enclosing object,
    // and a missing key gives null.
    EXPECT_EQ(value(d, 0, 1, "layer"), nullptr);
    struct Case {
        const char *what;
        std::string text;
    } refused[] = {
        {"LF alone", "[exedit]\nwidth=640\n"},
        {"a last line without its end", head + "[0]\r\nlayer=1"},
        {"no header", "[0]\r\nlayer=1\r\n"},
        {"header not first", "[0]\r\n[exedit]\r\n"},
        {"object 1 first", head + "[1]\r\nlayer=1\r\n"},
        {"section skipped", head + "[0]\r\n[0.0]\r\n_name=a\r\n[0.2]\r\n_name=b\r\n"},
        {"section of another object", head + "[0]\r\n[1.0]\r\n_name=a\r\n"},
        {"a section number that is no number", head + "[0]\r\n[0.0]\r\n[0.x]\r\n"},
        {"a line without a key", head + "[0]\r\nlayer\r\n"},
        {"an empty line", head + "\r\n[0]\r\n"},
    };
    // Just the presence of an error is checked, so its wording may change freely.
    for (const Case &c : refused)
        EXPECT_STRNE(error(drop(c.text)), "") << c.what;
}

} // namespace

// Script selectors: filled from the script-name list without the groups, one per animation
// effect of the shown object, and each object keeps its own selections.
TEST(SimExedit, ScriptSelectorsFollowTheShownObject) {
    ExeditSession s("0.92");
    HMODULE m = s.plugin->module;
    auto show = sim::procAddress<void (*)(int32_t)>(m, "SimExedit_ShowObject");
    auto add = sim::procAddress<HWND (*)(int)>(m, "SimExedit_AddScriptSelector");
    auto count = sim::procAddress<int (*)()>(m, "SimExedit_ScriptSelectorCount");
    auto selector = sim::procAddress<HWND (*)(int)>(m, "SimExedit_ScriptSelector");
    // Called at once: builtIns is the number itself, while the names above it hold functions.
    auto builtIns = sim::procAddress<int (*)()>(m, "SimExedit_BuiltInScriptCount")();
    auto offsetOf = sim::procAddress<uint32_t (*)(int)>(m, "SimExedit_OffsetOf");
    HWND dialog = sim::procAddress<HWND (*)()>(m, "SimExedit_ObjectDialog")();
    // CB_GETLBTEXT copies the whole item without knowing the buffer's size, so items must be
    // shorter than 256 bytes. On a bad index the buffer stays zeroed and the result is an empty
    // string.
    auto text = [](HWND combo, int i) {
        char t[256] = {};
        SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(t));
        return std::string(t);
    };
    show(2);
    EXPECT_EQ(s.cell<int32_t>(offsetOf(107)), 2);
    EXPECT_EQ(count(), 0);
    HWND a = add(0);
    ASSERT_TRUE(a);
    EXPECT_EQ(GetParent(a), dialog);
    char cls[32] = {};
    GetClassNameA(a, cls, sizeof cls);
    EXPECT_STREQ(cls, "ComboBox");
    // The default folder: 6 user scripts after the built-ins; the group is not shown.
    ASSERT_EQ(SendMessageA(a, CB_GETCOUNT, 0, 0), builtIns + 6);
    EXPECT_EQ(text(a, 0), "震える");
    std::vector<std::string> users;
    for (int i = builtIns; i < builtIns + 6; ++i)
        users.push_back(text(a, i));
    EXPECT_EQ(users, (std::vector<std::string>{"揺れ@効果集", "回転@効果集", "波紋風", "一@パック",
                                               "二@パック", "単体"}));
    EXPECT_EQ(SendMessageA(a, CB_GETCURSEL, 0, 0), 0);
    // The third user script. CB_SETCURSEL sends the parent no CBN_SELCHANGE, so the choice has to
    // be picked up without one to be restored later.
    SendMessageA(a, CB_SETCURSEL, builtIns + 2, 0);
    HWND b = add(builtIns);
    EXPECT_EQ(count(), 2);
    EXPECT_NE(GetDlgCtrlID(a), GetDlgCtrlID(b));
    // Another object has selectors of its own; coming back restores the first one's.
    show(5);
    EXPECT_EQ(s.cell<int32_t>(offsetOf(107)), 5);
    EXPECT_EQ(count(), 0);
    // Showing another object destroys the old combo boxes, so a and b must not be used from here
    // on.
    EXPECT_FALSE(IsWindow(a));
    add(1);
    show(2);
    ASSERT_EQ(count(), 2);
    // The boxes were made anew, so they are fetched by index. The first has the choice made by
    // hand, not the 0 it was added with.
    EXPECT_EQ(SendMessageA(selector(0), CB_GETCURSEL, 0, 0), builtIns + 2);
    EXPECT_EQ(SendMessageA(selector(1), CB_GETCURSEL, 0, 0), builtIns);
    show(5);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(SendMessageA(selector(0), CB_GETCURSEL, 0, 0), 1);
}
