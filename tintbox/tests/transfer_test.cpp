// Colours carried into exedit: its palette, the object-settings dialog and the timeline.
#include "tintbox/tests/session.h"

#include "sim/host/failing_imports.h"
#include "sim/host/gdi_ledger.h"
#include "sim/host/handle_ledger.h"
#include "sim/host/import_patch.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using tbtest::Session;

namespace {

HMODULE exedit() {
    return GetModuleHandleA("exedit.auf");
}
template <class F> F exeditFn(const char *name) {
    return sim::procAddress<F>(exedit(), name);
}

void writePalette(const std::string &path, const std::string &text) {
    ASSERT_TRUE(sim::writeFile(path, text)) << path;
}

void withFolder(const std::string &d) {
    CreateDirectoryA(d.c_str(), nullptr);
    std::string t = "FF8040;橙,000001\r\n";
    writePalette(d + "warm.cpe", t);
    CreateDirectoryA((d + "A").c_str(), nullptr);
    writePalette(d + "A\\inA.cpe", t);
}

// The filter window at the left, exedit's windows to the right of it.
void arrange(Session &s) {
    SetWindowPos(s.timeline(), HWND_TOP, 420, 500, 500, 300, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    SetWindowPos(s.objectDialog(), HWND_TOP, 700, 0, 400, 450, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    if (HWND my = s.myPalette())
        SetWindowPos(my, HWND_TOP, 420, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    sim::Host::pump(30);
}

// Whether the tree lists a top-level palette of that name.
bool listsPalette(Session &s, const std::string &name) {
    for (const tbtest::TreeItem &item : s.treeItems())
        if (!item.folder && item.text == name) return true;
    return false;
}

POINT dialogPoint(Session &s, int x, int y) {
    POINT p{x, y};
    ClientToScreen(s.objectDialog(), &p);
    return p;
}

} // namespace

TEST(TintboxTransfer, ApplyAndTakeTheEditorPalette) {
    Session s("apply_take", withFolder);
    uint32_t *pal = s.editorPalette();
    ASSERT_NE(s.offsetOf(117), 0u);
    std::memset(pal, 0, 32 * 4);
    // パレット反映 acts only while a palette item is selected: DEFAULT is.
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
    EXPECT_EQ(pal[1], 0x0000FFu); // red FF0000 as 0x00BBGGRR
    EXPECT_EQ(pal[5], 0xFF0000u); // blue
    EXPECT_EQ(pal[31], 0x202020u);
    ASSERT_TRUE(s.select("", "warm"));
    s.host().send(s.fp, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(pal[0], 0x4080FFu);
    EXPECT_EQ(pal[8], 0x010000u);

    // AviUtlパレット取得 with a palette of folder A selected writes into A.
    for (int j = 0; j < 32; ++j)
        pal[j] = 0x010203u * j;
    ASSERT_TRUE(s.select("A", "inA"));
    sim::Dialogs::get().answer([](HWND dlg) {
        SetDlgItemTextA(dlg, 300, "taken");
        sim::clickButton(dlg, IDOK);
    });
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0);
    std::string text = sim::readFile(s.paletteDir + "A\\taken.cpe");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "000000,181008,302010,483018");
    EXPECT_EQ(s.selectedText(), "taken");

    // The same name again: asked, No keeps the dialog open, then CANCEL.
    sim::Dialogs::get().clear();
    // OK, answered No, then CANCEL: the dialog stayed open for the CANCEL.
    sim::Dialogs::get().answer([](HWND dlg) {
        SetDlgItemTextA(dlg, 300, "TAKEN");
        sim::clickButton(dlg, IDOK);
        sim::clickButton(dlg, IDCANCEL);
    });
    sim::Dialogs::get().press(IDNO);
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0);
    auto asked = tbtest::dialogsWithCaption("確認");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              "同一のファイルがあります(大文字小文字の区別はしていません)\n上書きしますか?");
    EXPECT_EQ(sim::readFile(s.paletteDir + "A\\taken.cpe"), text);

    // Reserved names are refused with the name as listed.
    sim::Dialogs::get().clear();
    sim::Dialogs::get().answer([](HWND dlg) {
        SetDlgItemTextA(dlg, 300, "Com1");
        sim::clickButton(dlg, IDOK);
        sim::clickButton(dlg, IDCANCEL);
    });
    sim::Dialogs::get().press(IDOK);
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0);
    auto refused = tbtest::dialogsWithCaption("caution");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].text, "COM1は名前に使うことができません");
    // Nothing new in the folder (a device name cannot be tested with a file query).
    std::vector<std::string> files;
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((s.paletteDir + "A\\*.cpe").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    do
        files.push_back(fd.cFileName);
    while (FindNextFileA(f, &fd));
    FindClose(f);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"inA.cpe", "taken.cpe"}));

    // The folder item itself selected: into that folder; a top-level palette: to the top.
    auto take = [&](const char *name) {
        sim::Dialogs::get().answer([name](HWND dlg) {
            SetDlgItemTextA(dlg, 300, name);
            sim::clickButton(dlg, IDOK);
        });
        s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0);
    };
    ASSERT_TRUE(s.select("", "A"));
    take("viaFolder");
    EXPECT_TRUE(sim::fileExists(s.paletteDir + "A\\viaFolder.cpe"));
    EXPECT_FALSE(sim::fileExists(s.paletteDir + "viaFolder.cpe"));
    ASSERT_TRUE(s.select("", "warm"));
    take("atTop");
    EXPECT_TRUE(sim::fileExists(s.paletteDir + "atTop.cpe"));
    EXPECT_FALSE(sim::fileExists(s.paletteDir + "A\\atTop.cpe"));
    EXPECT_TRUE(listsPalette(s, "atTop"));
}

TEST(TintboxTransfer, ApplyAtStartOption) {
    Session s("apply_start", [](const std::string &d) {
        withFolder(d);
        std::string ini = sim::Host::get().iniPath();
        WritePrivateProfileStringA("カラーパレット", "check0", "1", ini.c_str());
        WritePrivateProfileStringA("カラーパレット", "select", "warm", ini.c_str());
    });
    EXPECT_EQ(s.editorPalette()[0], 0x4080FFu);
    EXPECT_EQ(IsDlgButtonChecked(s.window, 103), BST_CHECKED);
}

TEST(TintboxTransfer, CellOntoTheSettingsDialog) {
    Session s("settings_drop", withFolder);
    arrange(s);
    ASSERT_TRUE(s.select("", "warm"));
    // One object with a figure filter (type 3) and a type-75 filter; the dialog shows it.
    s.objects.clear();
    int obj = s.objects.addObject("figure");
    uint8_t zeros[400] = {};
    // First parameter controls 5, 20 and 30.
    ASSERT_EQ(s.objects.addFilter(obj, 3, 5, zeros, sizeof zeros), 0);
    ASSERT_EQ(s.objects.addFilter(obj, 75, 20, zeros, sizeof zeros), 1);
    ASSERT_EQ(s.objects.addFilter(obj, 4, 30, zeros, sizeof zeros), 2);
    // The simulated exedit keeps it where the plug-in reads it: 16 bits at slot + 6.
    int16_t stored;
    std::memcpy(&stored, s.objects.object(obj) + 0x54 + 12 + 6, 2);
    ASSERT_EQ(stored, 20);
    s.objects.publish(nullptr, 0);
    *reinterpret_cast<int32_t *>(s.exeditBase() + s.offsetOf(107)) = obj;
    const int tops[2] = {10, 200};
    exeditFn<void (*)(int, const int *, int)>("SimExedit_SetSections")(2, tops, 40);
    auto rowText = exeditFn<const char *(*)(int)>("SimExedit_RowText");
    auto rowAtF5 = exeditFn<const char *(*)(int)>("SimExedit_RowTextAtF5");
    auto f5 = exeditFn<int (*)()>("SimExedit_F5Count");
    auto clearRows = exeditFn<void (*)()>("SimExedit_ClearRows");

    struct Case {
        int y; // client y in the dialog
        bool ctrl;
        int slot, offset, row;
    } cases[] = {
        {15, false, 0, 12, 5}, // upper half of section 1
        {15, true, 0, 16, 6},  // Ctrl: the second colour of a figure
        {40, false, 1, 8, 22}, // lower half of section 1: the second filter
        {40, true, 1, 12, 23},
        {215, false, 1, 8, 22}, // above the middle of the second marker
        {300, true, 2, 8, 31},  // below it: the third filter (type 4 ignores Ctrl)
        // A cursor on a marker's middle line goes with the part above it (the markers span
        // y 10-50 and 200-240).
        {30, false, 0, 12, 5},
        {31, false, 1, 8, 22},
        {220, false, 1, 8, 22},
        {221, false, 2, 8, 31},
    };
    for (const Case &c : cases) {
        std::memset(s.objects.filterData(obj, 0), 0, 32);
        std::memset(s.objects.filterData(obj, 1), 0, 32);
        std::memset(s.objects.filterData(obj, 2), 0, 32);
        clearRows();
        s.dragTo(s.cell(0), dialogPoint(s, 100, c.y),
                 c.ctrl ? std::vector<WORD>{VK_CONTROL} : std::vector<WORD>{});
        const uint8_t *data = s.objects.filterData(obj, c.slot);
        const uint8_t want[4] = {0xFF, 0x80, 0x40, 0};
        EXPECT_EQ(std::memcmp(data + c.offset, want, 4), 0) << c.y << " " << c.ctrl;
        EXPECT_EQ(f5(), 1) << c.y;
        EXPECT_STREQ(rowText(c.row), "RGB ( 255 , 128 , 64 )") << c.y << " " << c.ctrl;
        EXPECT_STREQ(rowAtF5(c.row), "") << "the text follows the F5 key";
    }

    // A filter type without a colour: nothing is written.
    s.objects.clear();
    obj = s.objects.addObject("other");
    s.objects.addFilter(obj, 2, 0, zeros, sizeof zeros);
    s.objects.publish(nullptr, 0);
    *reinterpret_cast<int32_t *>(s.exeditBase() + s.offsetOf(107)) = obj;
    exeditFn<void (*)(int, const int *, int)>("SimExedit_SetSections")(0, tops, 40);
    clearRows();
    s.dragTo(s.cell(0), dialogPoint(s, 100, 15));
    EXPECT_EQ(f5(), 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(s.objects.filterData(obj, 0)[i], 0);

    // A hidden dialog is no target.
    ShowWindow(s.objectDialog(), SW_HIDE);
    s.dragTo(s.cell(0), dialogPoint(s, 100, 15));
    EXPECT_EQ(f5(), 0);
}

// Where each kind of filter keeps its colour and which of its rows shows it: a wrong place
// writes into another parameter of the user's object.
TEST(TintboxTransfer, SettingsDialogDropPlacesTheColourByFilterType) {
    Session s("settings_types", withFolder);
    arrange(s);
    ASSERT_TRUE(s.select("", "warm"));
    const int tops[1] = {10};
    exeditFn<void (*)(int, const int *, int)>("SimExedit_SetSections")(1, tops, 40);
    auto rowText = exeditFn<const char *(*)(int)>("SimExedit_RowText");
    auto f5 = exeditFn<int (*)()>("SimExedit_F5Count");
    auto clearRows = exeditFn<void (*)()>("SimExedit_ClearRows");
    constexpr int kFirstRow = 10;
    constexpr uint32_t kDataSize = 400;
    const uint8_t colour[4] = {0xFF, 0x80, 0x40, 0};

    struct Case {
        int type, offset, row; // offset -1: the type has no colour
    } cases[] = {
        {6, 296, 1},
        {23, 4, 0},
        {24, 4, 0},
        {35, 4, 0},
        {73, 4, 0},
        {74, 4, 0},
        {25, 4, 1},
        {28, 4, 1},
        {29, 4, 1},
        {33, 4, 1},
        {34, 4, 1},
        {37, 4, 2},
        // Their neighbours carry no colour.
        {5, -1, 0},
        {7, -1, 0},
        {22, -1, 0},
        {26, -1, 0},
        {36, -1, 0},
        {76, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("filter type " + std::to_string(c.type));
        s.objects.clear();
        const int obj = s.objects.addObject("typed");
        uint8_t zeros[kDataSize] = {};
        ASSERT_EQ(s.objects.addFilter(obj, c.type, kFirstRow, zeros, sizeof zeros), 0);
        s.objects.publish(nullptr, 0);
        *reinterpret_cast<int32_t *>(s.exeditBase() + s.offsetOf(107)) = obj;
        clearRows();
        s.dragTo(s.cell(0), dialogPoint(s, 100, 15));
        uint8_t want[kDataSize] = {};
        if (c.offset >= 0) std::memcpy(want + c.offset, colour, sizeof colour);
        EXPECT_EQ(std::memcmp(s.objects.filterData(obj, 0), want, kDataSize), 0);
        EXPECT_EQ(f5(), c.offset >= 0 ? 1 : 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_STREQ(rowText(kFirstRow + k),
                         c.offset >= 0 && k == c.row ? "RGB ( 255 , 128 , 64 )" : "")
                << "row " << k;
    }
}

TEST(TintboxTransfer, SettingsDialogDropFindsTheShownObjectAndItsRedirect) {
    Session s("settings_objects", withFolder);
    arrange(s);
    ASSERT_TRUE(s.select("", "warm"));
    s.objects.clear();
    uint8_t zeros[400] = {};
    // Object 0 fills the start of the extended data, so object 1's data lie at a non-zero
    // offset; object 2 names object 1 in its +0x50 field.
    int first = s.objects.addObject("first");
    ASSERT_EQ(s.objects.addFilter(first, 3, 2, zeros, sizeof zeros), 0);
    int second = s.objects.addObject("second");
    ASSERT_EQ(s.objects.addFilter(second, 3, 7, zeros, sizeof zeros), 0);
    int redirected = s.objects.addObject("redirected");
    ASSERT_EQ(s.objects.addFilter(redirected, 4, 11, zeros, sizeof zeros), 0);
    std::memcpy(s.objects.object(redirected) + 0x50, &second, 4);
    uint32_t extOffset;
    std::memcpy(&extOffset, s.objects.object(second) + 0x4b8, 4);
    ASSERT_EQ(extOffset, sizeof zeros);
    s.objects.publish(nullptr, 0);
    const int tops[1] = {10};
    exeditFn<void (*)(int, const int *, int)>("SimExedit_SetSections")(1, tops, 40);
    auto rowText = exeditFn<const char *(*)(int)>("SimExedit_RowText");
    auto clearRows = exeditFn<void (*)()>("SimExedit_ClearRows");
    const uint8_t colour[4] = {0xFF, 0x80, 0x40, 0};

    for (int shown : {second, redirected}) {
        SCOPED_TRACE(shown);
        for (int o : {first, second, redirected})
            std::memset(s.objects.filterData(o, 0), 0, 32);
        clearRows();
        *reinterpret_cast<int32_t *>(s.exeditBase() + s.offsetOf(107)) = shown;
        s.dragTo(s.cell(0), dialogPoint(s, 100, 15));
        // Both land in object 1's figure: its colour at +12, shown in its row 7.
        EXPECT_EQ(std::memcmp(s.objects.filterData(second, 0) + 12, colour, 4), 0);
        EXPECT_STREQ(rowText(7), "RGB ( 255 , 128 , 64 )");
        for (int o : {first, redirected})
            for (int i = 0; i < 32; ++i)
                ASSERT_EQ(s.objects.filterData(o, 0)[i], 0) << "object " << o << " byte " << i;
        EXPECT_STREQ(rowText(2), "");
        EXPECT_STREQ(rowText(12), "");
    }
}

// exedit's tables with implausible values (other plug-ins write them too): the drop on the
// settings dialog writes nothing into exedit and changes no row unless the shown object's
// record, the colour's place and its row can all be reached.
TEST(TintboxTransfer, SettingsDialogDropChecksExeditsTablesFirst) {
    Session s("settings_implausible", withFolder);
    arrange(s);
    ASSERT_TRUE(s.select("", "warm"));
    s.objects.clear();
    uint8_t zeros[400] = {};
    // Three figures; the count says two, so object 2 is there but past the count.
    for (const char *name : {"zero", "one", "past"}) {
        int o = s.objects.addObject(name);
        ASSERT_EQ(s.objects.addFilter(o, 3, 4, zeros, sizeof zeros), 0);
    }
    const int order[2] = {0, 1};
    s.objects.publish(order, 2);
    auto cell = [&](int id) -> uint32_t & {
        return *reinterpret_cast<uint32_t *>(s.exeditBase() + s.offsetOf(id));
    };
    ASSERT_EQ(cell(147), 2u);
    const int tops[1] = {10};
    exeditFn<void (*)(int, const int *, int)>("SimExedit_SetSections")(1, tops, 40);
    auto rowText = exeditFn<const char *(*)(int)>("SimExedit_RowText");
    auto f5 = exeditFn<int (*)()>("SimExedit_F5Count");
    auto clearRows = exeditFn<void (*)()>("SimExedit_ClearRows");

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    auto *pages = static_cast<uint8_t *>(
        VirtualAlloc(nullptr, 2 * si.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    uint8_t *unreadable = pages + si.dwPageSize;
    DWORD old;
    ASSERT_TRUE(VirtualProtect(unreadable, si.dwPageSize, PAGE_NOACCESS, &old));
    // A record whose first bytes are readable and whose redirect says "none".
    uint8_t *tail = unreadable - 0x100;
    std::memset(pages, 0, si.dwPageSize);
    std::memset(tail + 0x50, 0xFF, 4);
    std::memcpy(tail + 0x54, s.objects.object(0) + 0x54, 12);

    const uint32_t arrayAt = cell(108), extAt = cell(123);
    auto setShown = [&](int32_t v) { std::memcpy(&cell(107), &v, 4); };
    uint8_t *record0 = s.objects.object(0), *record1 = s.objects.object(1);
    // Object 0 is shown and names another object in its +0x50 field.
    auto setRedirect = [&](int32_t v) {
        setShown(0);
        std::memcpy(record0 + 0x50, &v, 4);
    };
    struct Case {
        const char *what;
        std::function<void()> spoil;
        bool written; // into object 1's figure, shown in its row 4
    };
    const std::vector<Case> cases = {
        {"as built", [] {}, true},
        {"last object within the count", [&] { setShown(1); }, true},
        {"index at the count", [&] { setShown(2); }, false},
        {"negative index", [&] { setShown(-2); }, false},
        {"null array cell", [&] { cell(108) = 0; }, false},
        {"array at unreadable memory",
         [&] { cell(108) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unreadable)); },
         false},
        {"record running into unreadable memory",
         [&] {
             cell(108) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tail));
             setShown(0);
         },
         false},
        {"redirect to the last object", [&] { setRedirect(1); }, true},
        {"redirect at the count", [&] { setRedirect(2); }, false},
        {"negative redirect", [&] { setRedirect(-7); }, false},
        {"extended data at unreadable memory",
         [&] { cell(123) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unreadable)); },
         false},
        {"extended-data offset leading nowhere",
         [&] {
             uint32_t nowhere = 0x7ff00000;
             std::memcpy(record1 + simexedit::OBJECT_EXTENDED_OFFSET, &nowhere, 4);
         },
         false},
        {"row index below the table",
         [&] {
             int16_t first = -1;
             std::memcpy(record1 + 0x54 + 6, &first, 2);
         },
         false},
    };
    const uint8_t colour[4] = {0xFF, 0x80, 0x40, 0};
    uint8_t *extended = s.objects.extendedData();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Object 1 shown, no redirect, the tables as built; then the case's spoiling.
        s.objects.clear();
        for (const char *name : {"zero", "one", "past"})
            s.objects.addFilter(s.objects.addObject(name), 3, 4, zeros, sizeof zeros);
        s.objects.publish(order, 2);
        ASSERT_EQ(cell(108), arrayAt);
        ASSERT_EQ(cell(123), extAt);
        setShown(1);
        c.spoil();
        clearRows();
        std::vector<uint8_t> before(extended, extended + 3 * sizeof zeros);
        std::vector<uint8_t> records(s.objects.object(0),
                                     s.objects.object(0) + 3 * simexedit::OBJECT_SIZE);
        s.dragTo(s.cell(0), dialogPoint(s, 100, 15));
        if (c.written) {
            EXPECT_EQ(std::memcmp(s.objects.filterData(1, 0) + 12, colour, 4), 0);
            EXPECT_EQ(f5(), 1);
            EXPECT_STREQ(rowText(4), "RGB ( 255 , 128 , 64 )");
            continue;
        }
        EXPECT_EQ(std::vector<uint8_t>(extended, extended + 3 * sizeof zeros), before);
        EXPECT_EQ(std::vector<uint8_t>(s.objects.object(0),
                                       s.objects.object(0) + 3 * simexedit::OBJECT_SIZE),
                  records);
        EXPECT_EQ(f5(), 0);
        EXPECT_STREQ(rowText(3), "");
        EXPECT_STREQ(rowText(4), "");
    }
    cell(108) = arrayAt;
    cell(123) = extAt;
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(TintboxTransfer, CellOntoTheTimeline) {
    Session s("timeline_drop", withFolder);
    arrange(s);
    ASSERT_TRUE(s.select("", "warm"));
    auto count = exeditFn<int (*)()>("SimExedit_DropCount");
    auto text = exeditFn<const char *(*)(int)>("SimExedit_DropText");
    auto point = exeditFn<POINT (*)(int)>("SimExedit_DropPoint");
    exeditFn<void (*)()>("SimExedit_ClearDrops")();
    exeditFn<void (*)()>("SimExedit_ClearTimeline")();
    POINT target{600, 620};
    const int offsets[8] = {0, 50, 100, 150, -150, -100, -50, 0};
    for (int i = 0; i < 8; ++i) {
        s.dragTo(s.cell(0), target);
        ASSERT_EQ(count(), i + 1);
        std::string t = text(i);
        std::string x = "\r\nX=" + std::to_string(offsets[i]) + ".0\r\n";
        EXPECT_NE(t.find(x), std::string::npos) << i << t;
    }
    std::string first = text(0);
    EXPECT_EQ(first.substr(0, first.find("[0]")),
              "[exedit]\r\nwidth=640\r\nheight=360\r\nrate=30\r\nscale=1\r\nlength=10\r\n"
              "audio_rate=44100\r\naudio_ch=2\r\n");
    EXPECT_EQ(first.substr(first.find("[0]")),
              "[0]\r\nstart=1\r\nend=10\r\nlayer=1\r\noverlay=1\r\ncamera=0\r\n"
              "[0.0]\r\n_name=図形\r\nサイズ=100\r\n縦横比=0.0\r\nライン幅=4000\r\n"
              "type=2\r\ncolor=ff8040\r\nname=\r\n[0.1]\r\n_name=標準描画\r\nX=0.0\r\n"
              "Y=0.0\r\nZ=0.0\r\n拡大率=100.00\r\n透明度=0.0\r\n回転=0.00\r\nblend=0\r\n");
    POINT p = point(0), client = target;
    ScreenToClient(s.timeline(), &client);
    EXPECT_EQ(p.x, client.x);
    EXPECT_EQ(p.y, client.y);
    EXPECT_FALSE(sim::fileExists(s.paletteDir + "dropcolor.exo"));
    // The block as a file drop of the NT family, and a file exedit takes as it reads it.
    DROPFILES header{};
    ASSERT_TRUE(exeditFn<bool (*)(int, DROPFILES *)>("SimExedit_TimelineDropHeader")(0, &header));
    EXPECT_EQ(header.pFiles, 20u);
    EXPECT_EQ(header.fNC, FALSE);
    EXPECT_EQ(header.fWide, TRUE);
    EXPECT_STREQ(exeditFn<const char *(*)(int)>("SimExedit_TimelineError")(0), "");

    // Shift: a filter object; Ctrl: with overlay; neither advances the figure turn.
    s.dragTo(s.cell(0), target, {VK_SHIFT});
    s.dragTo(s.cell(0), target, {VK_CONTROL});
    ASSERT_EQ(count(), 10);
    std::string shift = text(8), ctrl = text(9);
    EXPECT_EQ(shift.substr(shift.find("[0]")),
              "[0]\r\nstart=1\r\nend=10\r\nlayer=1\r\n[0.0]\r\n_name=単色化\r\n強さ=100.0"
              "\r\n輝度を保持する=1\r\ncolor=ff8040\r\n");
    EXPECT_EQ(ctrl.substr(ctrl.find("[0]")),
              "[0]\r\nstart=1\r\nend=10\r\nlayer=1\r\noverlay=1\r\n[0.0]\r\n_name=単色化\r\n"
              "強さ=100.0\r\n輝度を保持する=1\r\ncolor=ff8040\r\n");
    // Figure keys: each alone, and each with the next, which it comes before.
    struct Keys {
        std::vector<WORD> held;
        int type;
    } keys[] = {
        {{'C'}, 1},      {{'T'}, 3},      {{'P'}, 4},      {{'H'}, 5},      {{'S'}, 6},
        {{'B'}, 0},      {{}, 2},         {{'C', 'T'}, 1}, {{'T', 'P'}, 3}, {{'P', 'H'}, 4},
        {{'H', 'S'}, 5}, {{'S', 'B'}, 6}, {{'B', 'C'}, 1},
    };
    int drop = 10;
    for (const Keys &k : keys) {
        s.dragTo(s.cell(0), target, k.held);
        ASSERT_EQ(count(), drop + 1);
        std::string figure = text(drop++);
        EXPECT_NE(figure.find("\r\ntype=" + std::to_string(k.type) + "\r\n"), std::string::npos)
            << k.type << figure;
    }
    EXPECT_NE(std::string(text(10)).find("X=50.0\r\n"), std::string::npos);
}

HGLOBAL WINAPI failingGlobalAlloc(UINT, SIZE_T) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

TEST(TintboxTransfer, FailedTimelineDropsDoNotMoveTheNextFigure) {
    Session s("timeline_failed", withFolder);
    arrange(s);
    auto count = exeditFn<int (*)()>("SimExedit_DropCount");
    auto text = exeditFn<const char *(*)(int)>("SimExedit_DropText");
    exeditFn<void (*)()>("SimExedit_ClearDrops")();
    const POINT target{600, 620};
    const std::string exo = s.paletteDir + "dropcolor.exo";
    s.dragTo(s.cell(0), target);
    ASSERT_EQ(count(), 1);
    EXPECT_NE(std::string(text(0)).find("\r\nX=0.0\r\n"), std::string::npos);

    // The object file cannot be created: a folder stands in its place.
    ASSERT_TRUE(CreateDirectoryA(exo.c_str(), nullptr));
    s.dragTo(s.cell(0), target);
    EXPECT_EQ(count(), 1);
    ASSERT_TRUE(RemoveDirectoryA(exo.c_str()));

    // The drop block cannot be had: nothing is dropped and the object file goes.
    HMODULE tintbox = GetModuleHandleA("tintbox.auf");
    void *real = sim::replaceImport(tintbox, "kernel32.dll", "GlobalAlloc",
                                    reinterpret_cast<void *>(&failingGlobalAlloc));
    ASSERT_NE(real, nullptr);
    s.dragTo(s.cell(0), target);
    sim::replaceImport(tintbox, "kernel32.dll", "GlobalAlloc", real);
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(sim::fileExists(exo));

    // The next figure that is dropped takes the second place.
    s.dragTo(s.cell(0), target);
    ASSERT_EQ(count(), 2);
    EXPECT_NE(std::string(text(1)).find("\r\nX=50.0\r\n"), std::string::npos) << text(1);
}

// Memory running out at each allocation of a drop on the timeline: the figure is dropped
// whole or not at all, and the object file never stays beside the plug-in.
TEST(TintboxTransfer, MemoryRunningOutAtEachAllocationOfATimelineDrop) {
    Session s("timeline_memory", withFolder);
    arrange(s);
    auto count = exeditFn<int (*)()>("SimExedit_DropCount");
    exeditFn<void (*)()>("SimExedit_ClearDrops")();
    const POINT target{600, 620};
    const std::string exo = s.paletteDir + "dropcolor.exo";
    sim::FailingImports heap(GetModuleHandleA("tintbox.auf"));
    ASSERT_TRUE(heap.heapPatched() && heap.globalPatched());
    heap.arm(0);
    s.dragTo(s.cell(0), target);
    heap.disarm();
    ASSERT_EQ(count(), 1);
    const size_t allocations = heap.allocations();
    ASSERT_GT(allocations, 2u);
    size_t k = 1;
    for (;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " failing");
        const int before = count();
        heap.arm(k);
        s.dragTo(s.cell(0), target);
        heap.disarm();
        if (!heap.failed()) break;
        EXPECT_LE(count(), before + 1);
        EXPECT_FALSE(sim::fileExists(exo)) << "refused " << heap.refusedSize() << " bytes";
        // A block the timeline did not take is given back.
        EXPECT_EQ(heap.heldGlobalBlocks(), static_cast<size_t>(count() - before));
    }
    EXPECT_EQ(k, allocations + 1) << "every allocation of the drop was made to fail once";
}

// The host's settings lie beside its program, and every shard of this executable runs the same
// program: the case runs in a copy of it in a folder of its own, so that the other shards'
// drops keep the defaults.
TEST(TintboxTransfer, ProjectInformationFromTheProjectOrTheHostSettings) {
    EXPECT_EQ(sim::runHostVariant(sim::hostVersionText(),
                                  "--gtest_also_run_disabled_tests --gtest_filter="
                                  "TintboxTransfer.DISABLED_ProjectInformationInAFolderOfItsOwn"),
              0);
}

TEST(TintboxTransfer, DISABLED_ProjectInformationInAFolderOfItsOwn) {
    std::string ini = sim::executablePath();
    ini = ini.substr(0, ini.size() - 3) + "ini";
    WritePrivateProfileStringA("拡張編集", "new_w", "1920", ini.c_str());
    WritePrivateProfileStringA("拡張編集", "new_hz", "48000", ini.c_str());
    {
        Session s("project_info", withFolder);
        arrange(s);
        exeditFn<void (*)()>("SimExedit_ClearDrops")();
        s.dragTo(s.cell(0), {600, 620});
        std::string t = exeditFn<const char *(*)(int)>("SimExedit_DropText")(0);
        EXPECT_NE(t.find("width=1920\r\nheight=360\r\n"), std::string::npos) << t;
        EXPECT_NE(t.find("audio_rate=48000\r\n"), std::string::npos);
        // An open project's values take over on the host's message 0x464.
        sim::Project p;
        p.width = 1280, p.height = 720, p.rate = 60000, p.scale = 1001, p.audio_rate = 22050;
        p.audio_ch = 1;
        s.host().newProject(p);
        s.host().broadcast(HOST_MSG_UPDATE);
        s.dragTo(s.cell(0), {600, 620});
        t = exeditFn<const char *(*)(int)>("SimExedit_DropText")(1);
        EXPECT_NE(t.find("width=1280\r\nheight=720\r\nrate=60000\r\nscale=1001\r\nlength=10\r\n"
                         "audio_rate=22050\r\naudio_ch=1\r\n"),
                  std::string::npos)
            << t;
    }
    DeleteFileA(ini.c_str());
}

TEST(TintboxTransfer, MyPaletteButtonDrags) {
    Session s("my_drags", withFolder);
    arrange(s);
    ASSERT_TRUE(s.select("", "warm"));
    // Onto a grid cell: the cell takes the colour in memory and loses its name (the tooltip
    // shows it), the file keeps the entry with its name, and the old colour is the previous
    // one.
    std::string before = sim::readFile(s.paletteFile("warm"));
    ASSERT_EQ(before.substr(0, before.find(',')), "FF8040;橙");
    s.dragTo(s.myButton(2), Session::centre(s.cell(0)));
    SendMessageA(s.cell(0), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(tbtest::clipboardText(), "800000");
    EXPECT_EQ(tbtest::gridTool(s.window), std::make_pair(s.cell(0), std::string("#800000")));
    EXPECT_EQ(sim::readFile(s.paletteFile("warm")), before);
    SendMessageA(s.myButton(15), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));
    EXPECT_EQ(tbtest::clipboardText(), "FF8040");
    // The same onto DEFAULT: taken in memory, refused nowhere, written nowhere.
    ASSERT_TRUE(s.select("", "DEFAULT"));
    sim::Dialogs::get().clear();
    s.dragTo(s.myButton(3), Session::centre(s.cell(1)));
    SendMessageA(s.cell(1), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(tbtest::clipboardText(), "400000");
    EXPECT_EQ(tbtest::gridTool(s.window), std::make_pair(s.cell(1), std::string("#400000")));
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
    EXPECT_FALSE(sim::fileExists(s.paletteFile("DEFAULT")));
    ASSERT_TRUE(s.select("", "warm"));
    // Onto another button: swapped.
    s.dragTo(s.myButton(0), Session::centre(s.myButton(1)));
    SendMessageA(s.myButton(0), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));
    EXPECT_EQ(tbtest::clipboardText(), "FF8080");
    // Onto the timeline.
    exeditFn<void (*)()>("SimExedit_ClearDrops")();
    s.dragTo(s.myButton(0), {600, 620});
    ASSERT_EQ(exeditFn<int (*)()>("SimExedit_DropCount")(), 1);
    EXPECT_NE(
        std::string(exeditFn<const char *(*)(int)>("SimExedit_DropText")(0)).find("color=ff8080"),
        std::string::npos);
    s.host().stop();
    std::string ini = sim::readFile(s.host().iniPath());
    // Entry 15 (the previous colour) is not stored; entries 0 and 1 were swapped.
    EXPECT_NE(ini.find("mypalette=FF8080,FF0000,800000,400000,"), std::string::npos) << ini;
}

// exedit's palette where the hub says it is, but without memory this process may use there
// (another version's layout, a plug-in that freed it): applying writes nothing, taking takes
// nothing, and the editor goes on.
TEST(TintboxTransfer, EditorPaletteInMemoryThatCannotBeUsed) {
    Session s("apply_unusable", withFolder);
    uint32_t *pal = s.editorPalette();
    std::memset(pal, 0, 32 * 4);
    for (DWORD protect : {DWORD(PAGE_NOACCESS), DWORD(PAGE_READONLY)}) {
        DWORD old;
        ASSERT_TRUE(VirtualProtect(pal, 32 * 4, protect, &old));
        s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
        sim::Dialogs::get().clear();
        sim::Dialogs::get().answer([](HWND dlg) {
            SetDlgItemTextA(dlg, 300, "taken");
            sim::clickButton(dlg, IDOK);
        });
        s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0);
        ASSERT_TRUE(VirtualProtect(pal, 32 * 4, old, &old));
        EXPECT_EQ(pal[1], 0u) << protect;
        if (protect == PAGE_READONLY) { // readable: taking works
            EXPECT_TRUE(sim::fileExists(s.paletteDir + "taken.cpe"));
        } else {
            EXPECT_FALSE(sim::fileExists(s.paletteDir + "taken.cpe"));
        }
    }
    // Usable again: applying reaches it.
    ASSERT_TRUE(s.select("", "warm"));
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
    EXPECT_EQ(pal[0], 0x4080FFu);
}

TEST(TintboxTransfer, EditorPaletteOfAnotherVersionAndEscapedDrags) {
    Session s("apply_091c", withFolder, "0.91c");
    ASSERT_EQ(s.offsetOf(117), 0xa1a10u);
    uint32_t *pal = s.editorPalette();
    std::memset(pal, 0, 32 * 4);
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
    EXPECT_EQ(pal[1], 0x0000FFu);
    EXPECT_EQ(pal[2], 0x00FFFFu); // yellow

    // Escape ends a cell drag: the release drops nothing.
    arrange(s);
    auto count = exeditFn<int (*)()>("SimExedit_DropCount");
    exeditFn<void (*)()>("SimExedit_ClearDrops")();
    HWND cell = s.cell(0);
    POINT start = Session::centre(cell);
    SetCursorPos(start.x, start.y);
    SendMessageA(cell, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(cell, WM_KEYDOWN, VK_ESCAPE, 0);
    SetCursorPos(600, 620);
    sim::Host::pump(20);
    SendMessageA(cell, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    sim::Host::pump(10);
    EXPECT_EQ(count(), 0);
    s.dragTo(cell, {600, 620});
    EXPECT_EQ(count(), 1);
}

// Memory running out at each allocation in turn while the editor's palette is taken into a
// new file, and while the list is reloaded: afterwards, selecting a palette in the tree still
// loads it (the tree's selection changes are ignored only while the window itself selects).
TEST(TintboxTransfer, MemoryRunningOutWhileTakingOrReloadingKeepsTheTreeWorking) {
    // A name long enough that reading it back from the tree allocates.
    const std::string longName = "a palette with a long name";
    Session s("take_memory", [&](const std::string &d) {
        withFolder(d);
        writePalette(d + longName + ".cpe", "000001\r\n");
    });
    sim::FailingImports heap(GetModuleHandleA("tintbox.auf"));
    ASSERT_TRUE(heap.heapPatched());
    sim::HandleLedger ledger(GetModuleHandleA("tintbox.auf"));
    std::optional<size_t> settled; // what the ledger holds after the first failure
    uint32_t *pal = s.editorPalette();
    // Whether choosing warm in the tree loads it: its first colour then reaches the editor.
    auto selectionLoads = [&] {
        std::memset(pal, 0, 32 * 4);
        if (!s.select("", "DEFAULT") || !s.select("", "warm")) return false;
        s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
        return pal[0] == 0x4080FFu;
    };
    ASSERT_TRUE(selectionLoads());
    struct Operation {
        const char *what;
        std::function<void(size_t)> run;
    };
    const Operation operations[] = {
        {"taking the editor's palette",
         [&](size_t k) {
             std::memset(pal, 0, 32 * 4);
             std::string name = "taken" + std::to_string(k);
             sim::Dialogs::get().answer([name](HWND dlg) {
                 SetDlgItemTextA(dlg, 300, name.c_str());
                 sim::clickButton(dlg, IDOK);
                 sim::clickButton(dlg, IDCANCEL); // still open when memory ran out
             });
             s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0);
         }},
        {"reloading", [&](size_t) { s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, 0), 0); }},
    };
    for (const Operation &op : operations) {
        size_t k = 1;
        for (;; ++k) {
            SCOPED_TRACE(std::string(op.what) + ", allocation " + std::to_string(k) + " failing");
            sim::Dialogs::get().clear();
            heap.arm(k);
            op.run(k);
            heap.disarm();
            const bool reached = heap.failed();
            sim::Dialogs::get().seen(); // a save that failed says so
            // A reload cut short may not have listed the palettes again; the next one does.
            if (reached && !(listsPalette(s, "warm") && listsPalette(s, "DEFAULT"))) {
                s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, 0), 0);
                continue;
            }
            EXPECT_TRUE(selectionLoads());
            // No file or search stays open, and nothing else grows: the C++ runtime makes its
            // semaphores at the first exception and keeps them.
            EXPECT_EQ(ledger.count("CreateFileA") + ledger.count("FindFirstFileA"), 0u)
                << ledger.describe();
            if (!settled) settled = ledger.count();
            EXPECT_EQ(ledger.count(), *settled) << ledger.describe();
            if (!reached) break;
        }
        EXPECT_GT(k, 1u) << op.what << ": no allocation was made to fail";
    }
    // No search of the palette folder was left open, which would keep the folder.
    const std::string folder = s.paletteDir.substr(0, s.paletteDir.size() - 1);
    sim::removeFolder(folder);
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The object file of a drop onto the timeline is closed whether it was written or could not
// be made: one left open would keep the next drop from replacing it.
TEST(TintboxLeaks, DropsOntoTheTimelineKeepNoFileOpen) {
    std::unique_ptr<sim::HandleLedger> ledger;
    Session s("leaks_drop", withFolder, "0.92",
              [&](HMODULE tintbox) { ledger = std::make_unique<sim::HandleLedger>(tintbox); });
    ASSERT_TRUE(ledger);
    ASSERT_TRUE(ledger->watches("CreateFileA"));
    arrange(s);
    ASSERT_TRUE(s.select("", "warm"));
    auto count = exeditFn<int (*)()>("SimExedit_DropCount");
    const std::string exo = s.paletteDir + "dropcolor.exo";
    struct Case {
        const char *what;
        bool blocked; // a folder stands where the object file goes
    } cases[] = {{"written", false}, {"not made", true}};
    for (const Case &c : cases) {
        if (c.blocked) {
            ASSERT_TRUE(CreateDirectoryA(exo.c_str(), nullptr));
        }
        EXPECT_EQ(ledger->growth([&] {
            int before = count();
            s.dragTo(s.cell(0), {600, 620});
            EXPECT_EQ(count(), c.blocked ? before : before + 1) << c.what;
            sim::Dialogs::get().seen();
        }),
                  "")
            << c.what;
        EXPECT_EQ(ledger->count(), 0u) << c.what << ": " << ledger->describe();
    }
    RemoveDirectoryA(exo.c_str());
    EXPECT_EQ(sim::heldAtExit(ledger), "");
}

// Each of the palette window's cycles, repeated, holds no more pens, brushes, bitmaps, DCs or
// cursors than after the first; at the exit everything tintbox made is released.
TEST(TintboxLeaks, PaletteWindowCyclesHoldNoMoreObjects) {
    std::unique_ptr<sim::GdiLedger> ledger;
    Session s("leaks_palette", withFolder, "0.92",
              [&](HMODULE tintbox) { ledger = std::make_unique<sim::GdiLedger>(tintbox); });
    ASSERT_TRUE(ledger);
    arrange(s);
    ASSERT_TRUE(s.select("", "warm"));
    HWND my = s.myPalette();
    ASSERT_NE(my, nullptr);
    // The settings dialog shows one figure object.
    s.objects.clear();
    int figure = s.objects.addObject("figure");
    uint8_t zeros[400] = {};
    ASSERT_EQ(s.objects.addFilter(figure, 3, 5, zeros, sizeof zeros), 0);
    s.objects.publish(nullptr, 0);
    *reinterpret_cast<int32_t *>(s.exeditBase() + s.offsetOf(107)) = figure;
    const int tops[1] = {10};
    exeditFn<void (*)(int, const int *, int)>("SimExedit_SetSections")(1, tops, 40);
    auto f5 = exeditFn<int (*)()>("SimExedit_F5Count");
    auto redraw = [](HWND w) {
        RedrawWindow(w, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    };
    auto press = [](HWND w) {
        POINT p = Session::centre(w);
        SetCursorPos(p.x, p.y);
        SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        SendMessageA(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(9, 9));
    };
    sim::GdiLedger::Cycle cycles[] = {
        {"repaint of the grid, the tree and my-palette",
         [&] {
             redraw(s.window);
             redraw(my);
         }},
        {"tooltip over every cell",
         [&] {
             for (int j = 0; j < 32; ++j)
                 s.host().send(s.fp, WM_SETCURSOR, reinterpret_cast<WPARAM>(s.cell(j)),
                               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
         }},
        {"tooltip over every my-palette button",
         [&] {
             for (int k = 0; k < 16; ++k)
                 SendMessageA(my, WM_SETCURSOR, reinterpret_cast<WPARAM>(s.myButton(k)),
                              MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
         }},
        {"palette switch and reload",
         [&] {
             s.select("A", "inA");
             s.select("", "warm");
             s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0);
             s.select("", "warm");
         }},
        {"cell swapped there and back",
         [&] {
             s.dragTo(s.cell(0), Session::centre(s.cell(8)));
             s.dragTo(s.cell(0), Session::centre(s.cell(8)));
         }},
        {"cell onto my-palette", [&] { s.dragTo(s.cell(1), Session::centre(s.myButton(3))); }},
        {"cell onto the timeline",
         [&] {
             s.dragTo(s.cell(0), {600, 620});
         }},
        {"cell and my-palette button onto the settings dialog",
         [&] {
             s.dragTo(s.cell(0), dialogPoint(s, 100, 15));
             s.dragTo(s.myButton(1), dialogPoint(s, 100, 15));
         }},
        {"cell drag ended by escape",
         [&] {
             press(s.cell(2));
             SendMessageA(s.cell(2), WM_KEYDOWN, VK_ESCAPE, 0);
         }},
        {"cell drag whose capture is taken",
         [&] {
             press(s.cell(3));
             SetCapture(s.window);
             ReleaseCapture();
             SendMessageA(s.cell(3), WM_LBUTTONUP, 0, 0);
         }},
        {"cell drag begun twice",
         [&] {
             press(s.cell(4));
             press(s.cell(4));
             SendMessageA(s.cell(4), WM_KEYDOWN, VK_ESCAPE, 0);
         }},
        {"my-palette button onto a cell, a button and the timeline",
         [&] {
             s.dragTo(s.myButton(2), Session::centre(s.cell(5)));
             s.dragTo(s.myButton(0), Session::centre(s.myButton(1)));
             s.dragTo(s.myButton(0), {600, 620});
         }},
        {"my-palette drag ended by escape",
         [&] {
             press(s.myButton(4));
             SendMessageA(s.myButton(4), WM_KEYDOWN, VK_ESCAPE, 0);
         }},
    };
    // The ledger sees what tintbox makes: the tree's image list for the window's life, the
    // drag cursor for the drag's.
    EXPECT_EQ(ledger->count("ImageList_Create"), 1u) << ledger->describe();
    press(s.cell(2));
    EXPECT_EQ(ledger->count("CreateIconIndirect"), 1u) << ledger->describe();
    SendMessageA(s.cell(2), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(ledger->count("CreateIconIndirect"), 0u) << ledger->describe();
    for (const sim::GdiLedger::Cycle &c : cycles)
        EXPECT_EQ(ledger->growth(c.run), "") << c.what;
    EXPECT_GE(f5(), 42) << "the drops reached the settings dialog";
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(sim::heldAtExit(ledger), "");
}

// With an exedit older than 0.91 (or one not recognised) the window stays empty: what the host
// sends it, repeated, holds nothing, and the exit, which still stores the settings, leaves
// nothing behind.
TEST(TintboxLeaks, ExitUnderAnOlderExeditLeavesNothing) {
    for (const char *version : {"0.90e4", "0.89j", "0.89i"}) {
        SCOPED_TRACE(version);
        std::unique_ptr<sim::GdiLedger> ledger;
        Session s(std::string("leaks_old_") + version, withFolder, version,
                  [&](HMODULE tintbox) { ledger = std::make_unique<sim::GdiLedger>(tintbox); });
        ASSERT_TRUE(ledger);
        ASSERT_TRUE(ledger->watches("CreateSolidBrush"));
        ASSERT_EQ(s.tree(), nullptr);
        EXPECT_EQ(ledger->growth([&] {
            RedrawWindow(s.window, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            s.host().send(s.fp, HOST_MSG_UPDATE);
            s.host().send(s.fp, WM_SHOWWINDOW, FALSE);
            s.host().send(s.fp, WM_SHOWWINDOW, TRUE);
            s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0);
            s.host().send(s.fp, WM_KEYDOWN, VK_RETURN, 0);
        }),
                  "");
        EXPECT_EQ(sim::heldAtExit(ledger), "");
        EXPECT_EQ(GetPrivateProfileIntA("カラーパレット", "check4", -1,
                                        sim::Host::get().iniPath().c_str()),
                  3)
            << "the settings were stored";
    }
}
