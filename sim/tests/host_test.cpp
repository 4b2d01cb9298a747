// The simulated host itself, seen from a probe plug-in loaded from its file.
#include "sim/host/simhost.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string probePath() {
    return sim::simDir() + "\\plugins\\probe.auf";
}

// F appears only in the return type, so callers have to spell it out. The pointer obtained this
// way is good only while the module stays loaded.
template <class F> F probeExport(sim::Plugin *p, const char *name) {
    return sim::procAddress<F>(p->module, name);
}

// Loads the probe but does not start the host, so that a test can still create a project or set
// things up before calling start. fp and log point into the plug-in's module and must not be used
// after stop.
struct ProbeSession : testing::Test {
    void SetUp() override {
        sim::Host &h = sim::Host::get();
        h.setFolder(sim::freshDir(testing::UnitTest::GetInstance()->current_test_info()->name()));
        plugin = h.load(probePath());
        // A fatal failure here makes gtest skip the test body, while TearDown still stops the
        // host. It also comes before at(0), which would throw on an empty filter list.
        ASSERT_TRUE(plugin->error.empty()) << plugin->error;
        fp = plugin->filters.at(0);
        log = probeExport<const char *(*)()>(plugin, "Probe_Log");
    }
    void TearDown() override { sim::Host::get().stop(); }
    sim::Plugin *plugin = nullptr;
    FILTER *fp = nullptr;
    const char *(*log)() = nullptr;
};

TEST_F(ProbeSession, CallOrderAndFields) {
    sim::Host &h = sim::Host::get();
    EXPECT_EQ(plugin->entry, "GetFilterTable");
    h.start();
    EXPECT_EQ(fp->exfunc, h.funcs());
    EXPECT_EQ(fp->dll_hinst, plugin->module);
    RECT r;
    GetClientRect(fp->hwnd, &r);
    // 200 and 120 are the width and height in the probe's own filter table. They are compared with
    // the client rectangle, so the window's frame has to come on top of them.
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 120);
    h.start(); // a second start does not init again
    h.broadcast(HOST_MSG_UPDATE);
    std::string l = log();
    // The whole log is compared, so a second init or a stray message would show up as an extra
    // entry. edit=1 holds although no project was created: the edit handle exists without one.
    EXPECT_EQ(l, "init exfunc=1 hwnd=1 hinst=1;msg 467 0 edit=1;msg 464 0 edit=1;");
}

TEST_F(ProbeSession, CheckItemsAndMenuItems) {
    sim::Host &h = sim::Host::get();
    h.start();
    // Ids follow the order of the probe's check table: item 0, with default -1, is the push button
    // 12004, and item 1, with default 1, is the check box 12005, which therefore starts checked.
    HWND button = GetDlgItem(fp->hwnd, 12004);
    HWND check = GetDlgItem(fp->hwnd, 12005);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    // A real click on the button reaches the window procedure as WM_COMMAND 12004.
    SendMessageA(button, BM_CLICK, 0, 0);
    // The index counts from 0, so item 1 shows up in the log as command 12005.
    h.clickCheckItem(fp, 1);
    // The 7 given here comes back as the low word of wParam when the item is chosen, hence "msg
    // 471 7" below.
    h.funcs()->menu_add_item(fp, "項目", fp->hwnd, 7, 0, 0);
    ASSERT_EQ(h.menuItems().size(), 1u);
    h.chooseMenuItem(h.menuItems()[0]);
    std::string l = log();
    // Searched for rather than compared whole, because start has logged entries of its own first.
    // The three entries must still be adjacent and in this order.
    EXPECT_NE(l.find("command 12004;command 12005;msg 471 7 edit=1;"), std::string::npos) << l;
}

TEST_F(ProbeSession, ProfileRoundTripsInTheHostFolder) {
    sim::Host &h = sim::Host::get();
    h.start();
    HOST_FUNCS *f = h.funcs();
    // The folder is new for this test, so "n" has no stored value yet and the default comes back.
    EXPECT_EQ(f->profile_read_int(fp, "n", 42), 42);
    EXPECT_TRUE(f->profile_write_int(fp, "n", -7));
    EXPECT_EQ(f->profile_read_int(fp, "n", 42), -7);
    // profile_read_text is given no buffer size, so the buffer must hold the longest text the host
    // returns: 260 characters and the terminator, 261 of these 300 bytes.
    char buf[300];
    f->profile_read_text(fp, "t", buf, "既定");
    EXPECT_STREQ(buf, "既定");
    EXPECT_TRUE(f->profile_write_text(fp, "t", "テキスト\\値"));
    // The default is now empty, so the text compared next can only have come from the stored
    // value.
    f->profile_read_text(fp, "t", buf, "");
    EXPECT_STREQ(buf, "テキスト\\値");
    std::string ini = sim::readFile(h.iniPath());
    EXPECT_NE(ini.find("[probe]"), std::string::npos);
    // Longer texts are cut to what the host hands out.
    std::string longText(400, 'x');
    f->profile_write_text(fp, "long", longText.c_str());
    f->profile_read_text(fp, "long", buf, "");
    EXPECT_EQ(std::strlen(buf), 260u);
}

TEST_F(ProbeSession, ProjectBlocksRoundTrip) {
    sim::Host &h = sim::Host::get();
    h.newProject();
    h.start();
    std::string file = h.folder() + "\\p.simproj";
    // Five letters and two control bytes make 7 bytes, the size in "load 7" below. The text
    // travels through C strings at both ends, so it could not contain a zero byte.
    probeExport<void (*)(const char *)>(plugin, "Probe_SetSaved")("block\x01\x02");
    ASSERT_TRUE(h.saveProject(file));
    auto blocks = sim::Host::readProjectBlocks(file);
    ASSERT_EQ(blocks.size(), 1u);
    // A block is filed under the filter's name, which is how it finds its plug-in again on
    // loading.
    EXPECT_EQ(blocks[0].first, "probe");
    EXPECT_EQ(blocks[0].second, "block\x01\x02");
    ASSERT_TRUE(h.loadProject(file));
    EXPECT_STREQ(probeExport<const char *(*)()>(plugin, "Probe_Loaded")(), "block\x01\x02");
    std::string l = log();
    // Saving takes two calls, first with no buffer to learn the size and then with one to fill.
    // Message 465 has to arrive after the data has been loaded.
    EXPECT_NE(l.find("save size;save data;load 7;msg 465 0 edit=1;"), std::string::npos) << l;
}

TEST_F(ProbeSession, ExitOnceAfterTheHostFilter) {
    sim::Host &h = sim::Host::get();
    h.start();
    std::string before = log();
    // TearDown calls stop once more after this, so stopping a host that is already stopped has to
    // be harmless.
    h.stop();
    EXPECT_EQ(h.hostFilterExitCalls(), 1);
    // The module is freed at stop, so the log is read from the copy taken above plus the
    // one call that must have happened: the probe cannot be asked any more.
    EXPECT_EQ(before.find("exit"), std::string::npos);
}

TEST(HostSystem, ServicesAnswerAsTheEditor) {
    sim::Host &h = sim::Host::get();
    h.setFolder(sim::freshDir("services"));
    h.setBuildNumber(9999);
    h.setProjectPath("C:\\p\\a.aup");
    h.start();
    HOST_SYS_INFO si{};
    ASSERT_TRUE(h.funcs()->query_system_info(nullptr, &si));
    EXPECT_EQ(si.build, 9999);
    EXPECT_STREQ(si.project_name, "C:\\p\\a.aup");
    // No plug-in is loaded in this test, so the count is 0 and index 0 is already out of range,
    // which must give null.
    EXPECT_EQ(si.filter_n, 0);
    EXPECT_EQ(h.funcs()->filter_at_index(0), nullptr);
    // The handle is valid before there is a project; only newProject makes it count as open.
    EXPECT_FALSE(h.funcs()->query_edit_open(h.edit()));
    h.newProject();
    EXPECT_TRUE(h.funcs()->query_edit_open(h.edit()));
    int w = 0, ht = 0;
    // With a null third argument the call still succeeds and reports just the size, here that of a
    // project made with newProject's defaults.
    ASSERT_TRUE(h.funcs()->frame_read_filtered(h.edit(), 0, nullptr, &w, &ht));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(ht, 480);
    h.stop();
}

// Host memory: the version slot at the start of the section at RVA 0x1000, and the cells
// of ids 3 and 30 at the offsets of the running version.
TEST(HostMemory, VersionSlotAndCells) {
    sim::Host &h = sim::Host::get();
    h.setFolder(sim::freshDir("memory"));
    h.start();
    uint8_t *base = sim::hostBase();
    // The cell offsets below are relative to this fixed base: for 1.10, cell 3 lies at 0x400000 +
    // 0x8717c = 0x48717c.
    EXPECT_EQ(base, reinterpret_cast<uint8_t *>(0x400000));
    EXPECT_STREQ(reinterpret_cast<const char *>(base + 0x1000), sim::hostVersionText());
    const char *v = sim::hostVersionText();
    // Expected offsets for the three versions the suite's tests run as.
    uint32_t cell3 = 0, cell30 = 0;
    if (!std::strcmp(v, "1.10")) cell3 = 0x8717c, cell30 = 0x27984c;
    if (!std::strcmp(v, "0.99i6")) cell3 = 0x7112c, cell30 = 0x24324c;
    EXPECT_EQ(sim::editHandleCellOffset(), cell3);
    EXPECT_EQ(sim::hostFilterCellOffset(), cell30);
    // A version that matches neither line above, such as 0.99i5, expects offset 0 for both cells.
    // Reading through that would hit the start of the image, so the contents are compared only for
    // known offsets.
    if (cell3) {
        EXPECT_EQ(*reinterpret_cast<EDIT_HANDLE *>(base + cell3), h.edit());
        EXPECT_EQ(*reinterpret_cast<FILTER **>(base + cell30), h.hostFilter());
    }
    h.stop();
}

TEST(HostMemory, VariantsRunWithTheirVersion) {
    // Variants are started from the 1.10 process alone; without this, a variant running the whole
    // suite would start further variants.
    if (std::strcmp(sim::hostVersionText(), "1.10") != 0) GTEST_SKIP() << "inside a variant";
    // Each variant runs the single case above in a process of its own, and 0 means it passed
    // there. 0.99i6 covers the second set of offsets, 0.99i5 the case without any.
    for (const char *v : {"0.99i6", "0.99i5"})
        EXPECT_EQ(sim::runHostVariant(v, "--gtest_filter=HostMemory.VersionSlotAndCells"), 0) << v;
}

// Runs in a variant only: leaves the variant's version text where the parent asked.
TEST(HostMemory, DISABLED_VariantLeavesAMark) {
    // The path comes through the environment inherited from the parent. The DISABLED_ prefix keeps
    // the case out of ordinary runs, where the variable is not set and the assertion would fail.
    const char *mark = std::getenv("SIM_VARIANT_MARK");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(sim::writeFile(mark, sim::hostVersionText()));
}

// A test executable run as one shard of its cases hands a variant the case it names, not
// its own shard of them: the variant's only case would lie in another shard than the last.
TEST(HostMemory, VariantsRunTheirCaseWhateverShardStartedThem) {
    if (std::strcmp(sim::hostVersionText(), "1.10") != 0) GTEST_SKIP() << "inside a variant";
    auto value = [](const char *name) {
        char v[64] = "";
        // The result is 0 for an unset or empty variable and the size needed when the buffer is
        // too small, so v is used only if n is above 0 and below 64.
        DWORD n = GetEnvironmentVariableA(name, v, sizeof v);
        return n && n < sizeof v ? std::string(v) : std::string("(none)");
    };
    std::string total = value("GTEST_TOTAL_SHARDS"), index = value("GTEST_SHARD_INDEX");
    std::string mark = sim::freshDir("variant-mark") + "\\mark.txt";
    SetEnvironmentVariableA("SIM_VARIANT_MARK", mark.c_str());
    // Shard indexes count from 0, so index 3 is the last of 4. A lone selected case falls to shard
    // 0, and a variant that inherited these values would run nothing.
    SetEnvironmentVariableA("GTEST_TOTAL_SHARDS", "4");
    SetEnvironmentVariableA("GTEST_SHARD_INDEX", "3");
    int rc = sim::runHostVariant("0.99i6", "--gtest_also_run_disabled_tests "
                                           "--gtest_filter=HostMemory.DISABLED_VariantLeavesAMark");
    // This process keeps its own values.
    EXPECT_EQ(value("GTEST_TOTAL_SHARDS"), "4");
    EXPECT_EQ(value("GTEST_SHARD_INDEX"), "3");
    SetEnvironmentVariableA("SIM_VARIANT_MARK", nullptr);
    // Puts back what was saved above. "(none)" becomes a null pointer, which removes the variable
    // instead of setting it to that text.
    for (auto [name, v] : {std::pair{"GTEST_TOTAL_SHARDS", &total}, {"GTEST_SHARD_INDEX", &index}})
        SetEnvironmentVariableA(name, *v == "(none)" ? nullptr : v->c_str());
    EXPECT_EQ(rc, 0);
    // The return code alone proves little, since a run that selects no case can also end with 0.
    // Only the mark shows that the case really ran, and as which version.
    EXPECT_EQ(sim::readFile(mark), "0.99i6");
}

// Runs in a variant only: becomes 1.00 and tells the parent what its memory and its file
// then hold.
TEST(HostMemory, DISABLED_VariantBecomesAnother) {
    const char *mark = std::getenv("SIM_VARIANT_MARK");
    ASSERT_NE(mark, nullptr);
    std::string exe = sim::executablePath();
    bool became = sim::becomeHostVariant("1.00");
    // After the change the old path holds the new version, and the file that was running is found
    // beside it with ".1" added.
    std::string file = sim::readFile(exe), renamed = sim::readFile(exe + ".1");
    char slot[] = "1.00\0\0\0\0";
    // The length 8 is passed explicitly because a string built from a plain char pointer would
    // stop at the first zero. The padding is part of what is searched for: 4 characters and 4
    // zeros.
    size_t at = file.find(std::string(slot, 8));
    // Each word stands for one check, so the parent sees which one failed. " renamed" needs the
    // old version text in the ".1" file at the very offset where the new file has 1.00.
    EXPECT_TRUE(sim::writeFile(
        mark, std::string(became ? "became " : "stayed ") + sim::hostVersionText() +
                  (at != std::string::npos && file.size() == renamed.size() ? " file" : "") +
                  (renamed.find(std::string("0.99i6\0\0", 8)) == at ? " renamed" : "")));
}

// Only a copy replaces its file: this executable is the build's, which others run meanwhile.
TEST(HostMemory, OnlyACopyBecomesAnotherVersion) {
    if (std::strcmp(sim::hostVersionText(), "1.10") != 0) GTEST_SKIP() << "inside a variant";
    std::string exe = sim::executablePath(), before = sim::readFile(exe);
    EXPECT_FALSE(sim::becomeHostVariant("1.00"));
    EXPECT_STREQ(sim::hostVersionText(), "1.10");
    // Compared inside EXPECT_TRUE so that a failure does not print two whole executables.
    EXPECT_TRUE(sim::readFile(exe) == before) << "the file changed";
    EXPECT_FALSE(sim::fileExists(exe + ".1"));

    std::string mark = sim::freshDir("variant-becomes") + "\\mark.txt";
    SetEnvironmentVariableA("SIM_VARIANT_MARK", mark.c_str());
    int rc =
        sim::runHostVariant("0.99i6", "--gtest_also_run_disabled_tests "
                                      "--gtest_filter=HostMemory.DISABLED_VariantBecomesAnother");
    SetEnvironmentVariableA("SIM_VARIANT_MARK", nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sim::readFile(mark), "became 1.00 file renamed");
}

TEST(Dialogs, MessageBoxesAreRecordedAndAnswered) {
    sim::Dialogs &d = sim::Dialogs::get();
    d.clear();
    EXPECT_EQ(MessageBoxA(nullptr, "本文", "題", MB_OK), IDOK);
    // The answer is queued beforehand, because MessageBoxA does not return until the box has been
    // answered.
    d.press(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "質問", "確認", MB_YESNO), IDNO);
    ASSERT_EQ(d.seen().size(), 2u);
    EXPECT_EQ(d.seen()[0].caption, "題");
    EXPECT_EQ(d.seen()[0].text, "本文");
    EXPECT_EQ(d.seen()[1].text, "質問");
    for (const sim::DialogRecord &r : d.seen())
        EXPECT_EQ(r.kind, sim::DialogRecord::MessageBox);
    EXPECT_EQ(d.seen()[0].buttons, std::vector<int>{IDOK});
    EXPECT_EQ(d.seen()[1].buttons, (std::vector<int>{IDYES, IDNO}));

    // The icon and the buttons of a box, as the plug-ins' boxes are checked.
    const struct {
        UINT style, icon;
        std::vector<int> buttons;
    } looks[] = {
        {MB_OK, 0, {IDOK}},
        {MB_OK | MB_ICONERROR, MB_ICONERROR, {IDOK}},
        {MB_OKCANCEL | MB_ICONWARNING, MB_ICONWARNING, {IDOK, IDCANCEL}},
        {MB_YESNO | MB_ICONQUESTION, MB_ICONQUESTION, {IDYES, IDNO}},
        {MB_OK | MB_ICONINFORMATION, MB_ICONINFORMATION, {IDOK}},
    };
    // The icon expected is the icon part of the style alone, 0 if there is none, and the buttons
    // are listed in order. MB_OKCANCEL | MB_ICONWARNING gives MB_ICONWARNING with IDOK, IDCANCEL.
    for (const auto &l : looks) {
        d.clear();
        d.press(l.buttons[0]);
        MessageBoxA(nullptr, "本文", "題", l.style);
        ASSERT_EQ(d.seen().size(), 1u) << l.style;
        EXPECT_EQ(d.seen()[0].icon, l.icon) << l.style;
        EXPECT_EQ(d.seen()[0].buttons, l.buttons) << l.style;
    }
}

void box(const char *text) {
    MessageBoxA(nullptr, text, "題", MB_OK);
}

TEST(Dialogs, ABoxOnlyTheSimulationAnsweredFailsTheTest) {
    sim::Dialogs &d = sim::Dialogs::get();
    d.clear();
    box("誰も答えない");
    ASSERT_EQ(d.seen().size(), 1u);
    EXPECT_TRUE(d.seen()[0].byDefault);
    // No failure is expected here although the box was answered by default: reading seen() above
    // has already covered it.
    d.clear();

    box("誰も答えない");
    // The macro passes only if the call raises exactly one non-fatal failure containing this text.
    EXPECT_NONFATAL_FAILURE(d.checkAnswered(), "message box \"題\": \"誰も答えない\"");
    d.checkAnswered(); // reported once

    d.press(IDOK);
    box("答えた");
    d.checkAnswered();

    // Reading the records covers those that came before, not the next one.
    box("読んだ");
    EXPECT_EQ(d.seen().back().text, "読んだ");
    box("後から");
    EXPECT_NONFATAL_FAILURE(d.checkAnswered(), "後から");

    box("捨てた");
    // Clearing reports an unanswered box before dropping it, so a test cannot lose one by clearing
    // the records.
    EXPECT_NONFATAL_FAILURE(d.clear(), "捨てた");
    EXPECT_TRUE(d.seen().empty());
}

// The id given to EndDialog becomes the result of the modal call, which is how the test sees
// IDCANCEL. Returning TRUE for WM_INITDIALOG leaves the initial focus to the system.
INT_PTR CALLBACK plainDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        EndDialog(dlg, LOWORD(wp));
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

TEST(Dialogs, ModalDialogsAreCancelledModelessOnesLeftOpen) {
    // An empty dialog template: no controls, no menu, default class, no title.
    alignas(4) WORD tmpl[16] = {};
    // The header takes 18 bytes, and the three zero words after it stand for the menu, class and
    // title: 24 of the 32 bytes. Dialog templates must start on a 4-byte boundary.
    auto *t = reinterpret_cast<DLGTEMPLATE *>(tmpl);
    t->style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    t->cx = 100;
    t->cy = 50;
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    sim::Dialogs::get().clear();
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t, owner, plainDialogProc, 0), IDCANCEL);
    EXPECT_NONFATAL_FAILURE(sim::Dialogs::get().checkAnswered(), "modal dialog");
    HWND modeless = CreateDialogIndirectParamA(nullptr, t, owner, plainDialogProc, 0);
    ASSERT_NE(modeless, nullptr);
    // Gives a cancellation time to arrive, so that a window still there afterwards was really left
    // alone.
    sim::Host::pump(20);
    EXPECT_TRUE(IsWindow(modeless));
    const auto &seen = sim::Dialogs::get().seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, sim::DialogRecord::Modal);
    EXPECT_EQ(seen[1].kind, sim::DialogRecord::Modeless);
    EXPECT_FALSE(seen[1].byDefault);
    // Nothing else closes the modeless dialog, so the test has to destroy it itself.
    DestroyWindow(modeless);
    DestroyWindow(owner);
}

} // namespace
