// The script sorter's window: fill, sorting, hiding, double-click actions and settings.
#include "sorter_session.h"

#include "sim/host/failing_imports.h"
#include "sim/host/handle_ledger.h"

#include <algorithm>
#include <map>
#include <memory>

using namespace sorter_test;

namespace {

std::string localDate() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return std::to_string(now.wYear) + "/" + std::to_string(now.wMonth) + "/" +
           std::to_string(now.wDay);
}

} // namespace

TEST(SorterWindow, FillsFromExeditAndTheCatalogueFile) {
    const std::string startDay = localDate();
    Session s("fill", [](const std::string &folder) {
        sim::writeFile(folder + "anmshelf.lst",
                       catalogueWith({"回転\t@効果集\t回す\thttp://example.jp/\t1\t4\t1522",
                                      "gone\t\t\t\t0\t9\t10", "単体\t\t\t\t0\t2\t61"}));
    });
    ASSERT_TRUE(s.list);
    char title[128] = {};
    GetWindowTextA(s.window, title, sizeof title);
    EXPECT_STREQ(title, "スクリプト並び替え(6)");
    ASSERT_EQ(s.rows(), 6);
    EXPECT_EQ(s.column(1),
              (std::vector<std::string>{"回転", "単体", "揺れ", "波紋風", "一", "二"}));
    EXPECT_EQ(s.column(2),
              (std::vector<std::string>{"@効果集", "", "@効果集", "", "@パック", "@パック"}));
    EXPECT_EQ(s.column(3), (std::vector<std::string>{"", "パック", "", "", "パック", "パック"}));
    EXPECT_EQ(s.column(0)[0], "非表示");
    EXPECT_EQ(s.stateImage(0), 2);
    EXPECT_EQ(s.stateImage(1), 1);
    EXPECT_EQ(s.cell(0, 4), "回す");
    EXPECT_EQ(s.cell(0, 5), "4");
    EXPECT_EQ(s.cell(0, 6), "http://example.jp/");
    EXPECT_EQ(s.cell(0, 7), "2004/3/1");
    EXPECT_EQ(s.cell(1, 7), "2000/3/1");
    // A script the file does not know is registered on today's local date (the day the
    // session started, should midnight fall in between).
    EXPECT_EQ(s.cell(2, 1), "揺れ");
    EXPECT_TRUE(s.cell(2, 7) == startDay || s.cell(2, 7) == localDate())
        << s.cell(2, 7) << " " << startDay;
    const char *headers[] = {"表示状態", "スクリプト名△", "所属△", "グループ△",
                             "メモ△",    "使用回数△",     "URL",   "登録日△"};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(s.header(c), headers[c]);
    // The hidden script is gone from exedit's list; the rest stand in the catalogue's order.
    EXPECT_EQ(s.exeditUserNames(),
              (std::vector<std::string>{"単体\x01パック", "揺れ@効果集", "波紋風",
                                        "一@パック\x01パック", "二@パック\x01パック"}));
    s.stop();
    std::string saved = sim::readFile(s.folder + "anmshelf.lst");
    EXPECT_EQ(saved.find("gone"), std::string::npos);
    EXPECT_EQ(saved.substr(0, saved.find("\r\n") + 2),
              "回転\t@効果集\t回す\thttp://example.jp/\t1\t4\t1522\r\n");
}

namespace {

// The windows the plug-in creates, as it asked for them.
struct Created {
    std::string className, text;
    DWORD exStyle, style;
    int x, y, width, height;
    HWND parent;
    INT_PTR id;
};
std::vector<Created> g_created;
HWND WINAPI recordCreateWindow(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x,
                               int y, int width, int height, HWND parent, HMENU menu,
                               HINSTANCE instance, LPVOID param) {
    const bool named = className && !IS_INTRESOURCE(className);
    g_created.push_back({named ? className : "", text ? text : "", exStyle, style, x, y, width,
                         height, parent, reinterpret_cast<INT_PTR>(menu)});
    return CreateWindowExA(exStyle, className, text, style, x, y, width, height, parent, menu,
                           instance, param);
}

} // namespace

// The controls as the window builds them: what the user sees (check boxes, full-row select,
// columns that can be dragged, the edit boxes over the list) hangs on these bits.
TEST(SorterWindow, ControlsAndDefaultColumns) {
    g_created.clear();
    Session s("controls", {}, "0.92", "", [](sim::Plugin *p) {
        EXPECT_TRUE(patchImport(p->module, "user32.dll", "CreateWindowExA",
                                reinterpret_cast<void *>(recordCreateWindow)));
    });
    ASSERT_TRUE(s.list);
    RECT client{};
    GetClientRect(s.window, &client);
    auto createdWith = [&](INT_PTR id) -> const Created * {
        for (const Created &c : g_created)
            if (c.parent == s.window && c.id == id) return &c;
        return nullptr;
    };
    const Created *list = createdWith(1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->className, "SysListView32");
    EXPECT_EQ(list->exStyle, 0u);
    EXPECT_EQ(list->style, 0x50000009u);
    EXPECT_EQ(list->x, 0);
    EXPECT_EQ(list->y, 0);
    EXPECT_EQ(list->width, client.right);
    EXPECT_EQ(list->height, client.bottom);
    EXPECT_EQ(SendMessageA(s.list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x35);
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = 340;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, 340, &metrics, 0));
    for (int id : {100, 101}) {
        SCOPED_TRACE(id);
        const Created *box = createdWith(id);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->className, "EDIT");
        EXPECT_EQ(box->text, "");
        EXPECT_EQ(box->exStyle, 0x8u);
        EXPECT_EQ(box->style, 0x508000C4u);
        EXPECT_EQ(box->x | box->y | box->width | box->height, 0);
        LOGFONTA font{};
        HWND made = GetDlgItem(s.window, id);
        ASSERT_TRUE(GetObjectA(reinterpret_cast<HFONT>(SendMessageA(made, WM_GETFONT, 0, 0)),
                               sizeof font, &font));
        EXPECT_STREQ(font.lfFaceName, metrics.lfMenuFont.lfFaceName);
        EXPECT_EQ(font.lfHeight, metrics.lfMenuFont.lfHeight);
    }
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(s.window, 100))) << "the value editor starts hidden";
    const int widths[] = {60, 180, 120, 100, 120, 80, 100, 86};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(SendMessageA(s.list, LVM_GETCOLUMNWIDTH, c, 0), widths[c]) << c;
    UpdateWindow(s.list);
    s.stop();
    std::string ini = sim::Host::get().iniPath();
    for (int c = 0; c < 8; ++c) {
        const std::string key = "width" + std::to_string(c);
        EXPECT_EQ(GetPrivateProfileIntA(kSorterName, key.c_str(), -1, ini.c_str()), widths[c])
            << key;
    }
}

TEST(SorterWindow, SortsEachColumnDescendingFirst) {
    Session s("sort");
    ASSERT_EQ(s.rows(), 6);
    struct Case {
        int column;
        const char *descendingHeader, *ascendingHeader;
        std::vector<std::string> descendingNames;
    } cases[] = {
        // Names compare as CP932 bytes: 一 88 EA < 回転 89 F1 < 単体 92 50 < 二 93 F1 <
        // 波紋風 94 67 < 揺れ 97 68; files "@パック" 40 83 < "@効果集" 40 8C.
        {1, "スクリプト名▽", "スクリプト名△", {"揺れ", "波紋風", "二", "単体", "回転", "一"}},
        {2, "所属▽", "所属△", {"揺れ", "回転", "二", "一", "波紋風", "単体"}},
        {3, "グループ▽", "グループ△", {"二", "単体", "一", "揺れ", "波紋風", "回転"}},
    };
    // The focused script stays focused, and alone selected, wherever the sort puts it.
    auto rowOf = [&](const std::string &name) {
        auto names = s.column(1);
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    auto focusOn = [&](const std::string &name) {
        LVITEMA item{};
        item.stateMask = item.state = LVIS_SELECTED;
        SendMessageA(s.list, LVM_SETITEMSTATE, -1, reinterpret_cast<LPARAM>(&item));
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(s.list, LVM_SETITEMSTATE, rowOf(name), reinterpret_cast<LPARAM>(&item));
    };
    auto expectFocusOn = [&](const std::string &name) {
        EXPECT_EQ(SendMessageA(s.list, LVM_GETNEXTITEM, -1, LVNI_FOCUSED), rowOf(name)) << name;
        EXPECT_EQ(SendMessageA(s.list, LVM_GETNEXTITEM, -1, LVNI_SELECTED), rowOf(name)) << name;
        EXPECT_EQ(SendMessageA(s.list, LVM_GETSELECTEDCOUNT, 0, 0), 1) << name;
    };
    for (const Case &c : cases) {
        focusOn("単体");
        s.clickHeader(c.column);
        EXPECT_EQ(s.header(c.column), c.descendingHeader);
        EXPECT_EQ(s.column(1), c.descendingNames) << "column " << c.column;
        expectFocusOn("単体");
        focusOn("揺れ");
        s.clickHeader(c.column);
        EXPECT_EQ(s.header(c.column), c.ascendingHeader);
        auto ascending = c.descendingNames;
        std::reverse(ascending.begin(), ascending.end());
        EXPECT_EQ(s.column(1), ascending) << "column " << c.column;
        expectFocusOn("揺れ");
        // exedit shows the same order.
        auto names = s.exeditUserNames();
        ASSERT_EQ(names.size(), 6u);
        EXPECT_EQ(names[0].substr(0, ascending[0].size()), ascending[0]);
    }
    // Shown first, hidden after, each part in its order; the header stays as it is.
    s.tick(0, true);
    s.tick(3, true);
    auto hiddenOnes = std::vector<std::string>{s.cell(0, 1), s.cell(3, 1)};
    auto shownOnes =
        std::vector<std::string>{s.cell(1, 1), s.cell(2, 1), s.cell(4, 1), s.cell(5, 1)};
    for (int round = 0; round < 2; ++round) {
        s.clickHeader(0);
        EXPECT_EQ(s.column(1),
                  (std::vector<std::string>{shownOnes[0], shownOnes[1], shownOnes[2], shownOnes[3],
                                            hiddenOnes[0], hiddenOnes[1]}));
        EXPECT_EQ(s.header(0), "表示状態");
    }
    // URL: no sort, only the selection is cleared.
    auto before = s.column(1);
    LVITEMA item{};
    item.stateMask = item.state = LVIS_SELECTED;
    SendMessageA(s.list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&item));
    s.clickHeader(6);
    EXPECT_EQ(s.column(1), before);
    EXPECT_EQ(SendMessageA(s.list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    s.stop();
    // The direction flags are settings.
    std::string ini = sim::readFile(sim::Host::get().iniPath());
    EXPECT_NE(ini.find("sort1=0"), std::string::npos) << ini;
}

TEST(SorterWindow, CheckBoxHidesAScriptFromExedit) {
    Session s("check");
    ASSERT_EQ(s.rows(), 6);
    ShowWindow(s.objectDialog(), SW_SHOWNA);
    int before = s.dialogCommands(1116);
    s.tick(0, true);
    EXPECT_EQ(s.cell(0, 0), "非表示");
    EXPECT_EQ(s.exeditUserNames().size(), 5u);
    EXPECT_EQ(s.exeditUserNames()[0], kDefaultNames[1]);
    EXPECT_EQ(s.dialogCommands(1116), before + 1) << "the visible dialog re-reads the list";
    EXPECT_EQ(SendMessageA(s.list, LVM_GETNEXTITEM, -1, LVNI_SELECTED), 0);
    s.tick(0, false);
    EXPECT_EQ(s.cell(0, 0), "表示");
    EXPECT_EQ(s.exeditUserNames(), kDefaultNames);
    // With the dialog hidden nothing is sent to it.
    ShowWindow(s.objectDialog(), SW_HIDE);
    before = s.dialogCommands(1116);
    s.tick(1, true);
    EXPECT_EQ(s.dialogCommands(1116), before);
}

// Space ticks the focused row's box wherever the pointer rests: the script is hidden (and
// shown again) all the same, not left ticked and still in exedit's list.
TEST(SorterWindow, SpaceTicksTheFocusedRowWhereverThePointerIs) {
    Session s("space");
    ASSERT_EQ(s.rows(), 6);
    RECT outside{};
    GetWindowRect(s.window, &outside);
    struct Case {
        const char *pointer;
        int pointedRow; // -1: outside the window
    } cases[] = {{"outside the window", -1}, {"over another row", 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pointer);
        SetFocus(s.list);
        LVITEMA item{};
        item.stateMask = item.state = LVIS_FOCUSED | LVIS_SELECTED;
        SendMessageA(s.list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&item));
        if (c.pointedRow < 0)
            SetCursorPos(outside.right + 40, outside.bottom + 40);
        else
            s.pointAt(c.pointedRow, 1);
        SendMessageA(s.list, WM_KEYDOWN, VK_SPACE, 0);
        ASSERT_EQ(s.stateImage(2), 2) << "the list ticked the box";
        EXPECT_EQ(s.cell(2, 0), "非表示");
        EXPECT_EQ(s.exeditUserNames().size(), 5u);
        EXPECT_EQ(s.cell(c.pointedRow < 0 ? 4 : c.pointedRow, 0), "表示");
        SendMessageA(s.list, WM_KEYDOWN, VK_SPACE, 0);
        ASSERT_EQ(s.stateImage(2), 1);
        EXPECT_EQ(s.cell(2, 0), "表示");
        EXPECT_EQ(s.exeditUserNames(), kDefaultNames);
    }
}

TEST(SorterWindow, DoubleClickActions) {
    Session s("dblclk");
    ASSERT_EQ(s.rows(), 6);
    // Column 0: the row flips; with Shift every row takes the clicked row's state.
    s.doubleClick(2, 0);
    EXPECT_EQ(s.cell(2, 0), "非表示");
    s.doubleClick(4, 0);
    EXPECT_EQ(s.exeditUserNames().size(), 4u);
    s.doubleClick(0, 0, {VK_SHIFT});
    EXPECT_EQ(s.column(0), std::vector<std::string>(6, "表示"));
    // Every selected row flips with the clicked one.
    LVITEMA sel{};
    sel.stateMask = LVIS_SELECTED;
    SendMessageA(s.list, LVM_SETITEMSTATE, -1, reinterpret_cast<LPARAM>(&sel));
    sel.state = LVIS_SELECTED;
    SendMessageA(s.list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
    s.doubleClick(3, 0);
    EXPECT_EQ(s.column(0),
              (std::vector<std::string>{"表示", "非表示", "表示", "非表示", "表示", "表示"}));
    EXPECT_EQ(s.exeditUserNames().size(), 4u);
    s.doubleClick(3, 0, {VK_SHIFT});
    EXPECT_EQ(s.column(0), std::vector<std::string>(6, "非表示"))
        << "Shift on a hidden row hides all";
    EXPECT_TRUE(s.exeditUserNames().empty());
    sel.state = 0;
    SendMessageA(s.list, LVM_SETITEMSTATE, -1, reinterpret_cast<LPARAM>(&sel));
    s.doubleClick(0, 0);
    EXPECT_EQ(s.cell(0, 0), "表示");
    s.doubleClick(0, 0, {VK_SHIFT});
    EXPECT_EQ(s.exeditUserNames(), kDefaultNames);
    // Column 5: +1, Shift -1 but not below 0, Ctrl 0.
    s.doubleClick(1, 5, {VK_SHIFT});
    EXPECT_EQ(s.cell(1, 5), "0");
    s.doubleClick(1, 5);
    s.doubleClick(1, 5);
    s.doubleClick(1, 5);
    EXPECT_EQ(s.cell(1, 5), "3");
    s.doubleClick(1, 5, {VK_SHIFT});
    EXPECT_EQ(s.cell(1, 5), "2");
    s.doubleClick(1, 5, {VK_CONTROL});
    EXPECT_EQ(s.cell(1, 5), "0");
    // Column 2: every script of the same file is selected.
    s.doubleClick(4, 2);
    EXPECT_EQ(SendMessageA(s.list, LVM_GETSELECTEDCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageA(s.list, LVM_GETNEXTITEM, -1, LVNI_FOCUSED), 4);
    // Shell: the script's file, quoted; the group folder with Ctrl.
    s.doubleClick(4, 1);
    s.doubleClick(4, 3, {VK_CONTROL});
    s.doubleClick(4, 3); // without Ctrl: the editor, not the shell
    ASSERT_EQ(g_shellOpened.size(), 2u);
    const std::string script = s.folder + "script\\";
    EXPECT_EQ(g_shellOpened[0], "open|\"" + script + "パック\\@パック.anm\"||1");
    EXPECT_EQ(g_shellOpened[1], "open|" + script + "パック||1");
    // Without a group the script folder itself; without a file the script's own name.
    SetFocus(s.list); // closes the editor opened above
    ASSERT_FALSE(IsWindowVisible(GetDlgItem(s.window, 100)));
    struct Shell {
        int row, column;
        const char *opened; // after the script folder; null: nothing opened
    } shells[] = {
        {0, 1, "@効果集.anm\""}, // 揺れ@効果集
        {2, 1, "波紋風.anm\""},  {5, 1, "パック\\単体.anm\""}, {2, 3, ""},
        {2, 6, nullptr}, // no url
    };
    for (const Shell &c : shells) {
        g_shellOpened.clear();
        s.doubleClick(c.row, c.column,
                      c.column == 1 ? std::vector<BYTE>{} : std::vector<BYTE>{VK_CONTROL});
        if (!c.opened) {
            EXPECT_TRUE(g_shellOpened.empty()) << c.row << "," << c.column;
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(s.window, 100))) << "nor the value editor";
            continue;
        }
        ASSERT_EQ(g_shellOpened.size(), 1u) << c.row << "," << c.column;
        const std::string quote = c.column == 1 ? "\"" : "";
        EXPECT_EQ(g_shellOpened[0], "open|" + quote + script + c.opened + "||1");
    }
}

TEST(SorterWindow, ColumnSettingsRestoredAndWidthsKeptAtTen) {
    Session s("columns", [](const std::string &) {
        std::string ini = sim::Host::get().iniPath();
        WritePrivateProfileStringA(kSorterName, "column", "3*1*0*2*4*5*6*7", ini.c_str());
        WritePrivateProfileStringA(kSorterName, "width1", "5", ini.c_str());
        WritePrivateProfileStringA(kSorterName, "width2", "9", ini.c_str());
        WritePrivateProfileStringA(kSorterName, "width3", "10", ini.c_str());
        WritePrivateProfileStringA(kSorterName, "width4", "222", ini.c_str());
        WritePrivateProfileStringA(kSorterName, "sort2", "1", ini.c_str());
    });
    int order[8] = {};
    SendMessageA(s.list, LVM_GETCOLUMNORDERARRAY, 8, reinterpret_cast<LPARAM>(order));
    EXPECT_EQ(std::vector<int>(order, order + 8), (std::vector<int>{3, 1, 0, 2, 4, 5, 6, 7}));
    EXPECT_EQ(SendMessageA(s.list, LVM_GETCOLUMNWIDTH, 4, 0), 222);
    EXPECT_EQ(s.header(2), "所属▽");
    UpdateWindow(s.list);
    s.stop();
    std::string ini = sim::Host::get().iniPath();
    EXPECT_EQ(GetPrivateProfileIntA(kSorterName, "width1", -1, ini.c_str()), 10);
    EXPECT_EQ(GetPrivateProfileIntA(kSorterName, "width2", -1, ini.c_str()), 10);
    EXPECT_EQ(GetPrivateProfileIntA(kSorterName, "width3", -1, ini.c_str()), 10);
    EXPECT_EQ(GetPrivateProfileIntA(kSorterName, "width4", -1, ini.c_str()), 222);
    EXPECT_EQ(GetPrivateProfileIntA(kSorterName, "width0", -1, ini.c_str()), 60);
    EXPECT_EQ(GetPrivateProfileIntA(kSorterName, "sort2", -1, ini.c_str()), 1);
    char text[64] = {};
    GetPrivateProfileStringA(kSorterName, "column", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "3*1*0*2*4*5*6*7");
}

// What the user changes while the host runs is what the exit saves: the column order and
// widths as the list draws them, and each sort direction under its own key.
TEST(SorterWindow, ColumnsAndSortDirectionsAsLeftAreSaved) {
    Session s("columns_changed");
    ASSERT_EQ(s.rows(), 6);
    const int order[8] = {2, 0, 7, 1, 3, 6, 4, 5};
    ASSERT_TRUE(SendMessageA(s.list, LVM_SETCOLUMNORDERARRAY, 8, reinterpret_cast<LPARAM>(order)));
    ASSERT_TRUE(SendMessageA(s.list, LVM_SETCOLUMNWIDTH, 5, 150));
    ASSERT_TRUE(SendMessageA(s.list, LVM_SETCOLUMNWIDTH, 7, 9));
    s.clickHeader(3); // descending: its flag 1
    s.clickHeader(7);
    s.clickHeader(7); // and back: 0
    InvalidateRect(s.list, nullptr, TRUE);
    UpdateWindow(s.list);
    s.stop();
    std::string ini = sim::Host::get().iniPath();
    char text[64] = {};
    GetPrivateProfileStringA(kSorterName, "column", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "2*0*7*1*3*6*4*5");
    EXPECT_EQ(GetPrivateProfileIntA(kSorterName, "width5", -1, ini.c_str()), 150);
    EXPECT_EQ(GetPrivateProfileIntA(kSorterName, "width7", -1, ini.c_str()), 10);
    const int flags[8] = {0, 0, 0, 1, 0, 0, 0, 0};
    for (int c : {1, 2, 3, 4, 5, 7}) {
        const std::string key = "sort" + std::to_string(c);
        EXPECT_EQ(GetPrivateProfileIntA(kSorterName, key.c_str(), -1, ini.c_str()), flags[c])
            << key;
    }
}

// With an exedit older than 0.91 nothing is built, and the catalogue file keeps its content;
// 0.91 itself is served.
TEST(SorterWindow, OlderExeditLeavesTheCatalogueAlone) {
    const std::string lines = catalogueWith({"keep\t\tmemo\t\t0\t3\t100"});
    struct Case {
        const char *version;
        int rows;
    } cases[] = {{"0.90e4", 0}, {"0.91", 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        Session s(
            std::string("old") + c.version,
            [&](const std::string &folder) { sim::writeFile(folder + "anmshelf.lst", lines); },
            c.version);
        EXPECT_EQ(s.rows(), c.rows);
        s.stop();
        const std::string saved = sim::readFile(s.folder + "anmshelf.lst");
        if (c.rows == 0)
            EXPECT_EQ(saved, lines);
        else
            EXPECT_EQ(saved.find("keep"), std::string::npos) << "saved from this run's scripts";
    }
}

// exedit lists no user script: the list stays without columns and rows, the title counts 0,
// no edit box, subclass or timer is made, and the catalogue file keeps its content.
TEST(SorterWindow, NoUserScriptsLeavesTheWindowEmpty) {
    const std::string lines = catalogueWith({"keep\t\tmemo\t\t0\t3\t100"});
    Session s("no_scripts", [&](const std::string &folder) {
        CreateDirectoryA((folder + "script").c_str(), nullptr);
        sim::writeFile(folder + "anmshelf.lst", lines);
    });
    ASSERT_TRUE(s.list);
    EXPECT_TRUE(s.exeditUserNames().empty());
    char title[128] = {};
    GetWindowTextA(s.window, title, sizeof title);
    EXPECT_STREQ(title, "スクリプト並び替え(0)");
    EXPECT_EQ(s.rows(), 0);
    HWND header = reinterpret_cast<HWND>(SendMessageA(s.list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(header ? SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) : 0, 0);
    EXPECT_EQ(GetDlgItem(s.window, 100), nullptr);
    EXPECT_EQ(GetDlgItem(s.window, 101), nullptr);
    WNDCLASSA listClass{};
    ASSERT_TRUE(GetClassInfoA(nullptr, WC_LISTVIEWA, &listClass));
    EXPECT_EQ(GetWindowLongPtrA(s.list, GWLP_WNDPROC),
              reinterpret_cast<LONG_PTR>(listClass.lpfnWndProc));
    EXPECT_FALSE(KillTimer(s.window, 1));
    s.stop();
    EXPECT_EQ(sim::readFile(s.folder + "anmshelf.lst"), lines);
}

// How often the plug-in asked the list for its selected rows, and how it switched the
// list's drawing.
struct ListQueries {
    static inline decltype(&SendMessageA) previous = nullptr;
    static inline int selectionReads = 0;
    static inline std::vector<WPARAM> redraws;
    static LRESULT WINAPI send(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == LVM_GETNEXTITEM && (lp & LVNI_SELECTED)) ++selectionReads;
        if (msg == WM_SETREDRAW) redraws.push_back(wp);
        return previous(w, msg, wp, lp);
    }
};

TEST(SorterWindow, ManyScriptsAreListedWithoutReadingTheSelectionPerRow) {
    const int n = 300;
    ListQueries::selectionReads = 0;
    ListQueries::redraws.clear();
    Session s(
        "many_scripts",
        [&](const std::string &folder) {
            CreateDirectoryA((folder + "script").c_str(), nullptr);
            for (int i = n - 1; i >= 0; --i) {
                char name[32];
                std::snprintf(name, sizeof name, "script\\s%03d.anm", i);
                sim::writeFile(folder + name, "--track0:a,0,1,0\r\n");
            }
        },
        "0.92", "",
        [](sim::Plugin *p) {
            ListQueries::previous = reinterpret_cast<decltype(&SendMessageA)>(
                sim::replaceImport(p->module, "user32.dll", "SendMessageA",
                                   reinterpret_cast<void *>(ListQueries::send)));
            ASSERT_NE(ListQueries::previous, nullptr);
        });
    ASSERT_EQ(s.rows(), n);
    for (int row : {0, 1, n - 1}) {
        char name[16];
        std::snprintf(name, sizeof name, "s%03d", row);
        EXPECT_EQ(s.cell(row, 1), name);
        EXPECT_EQ(s.cell(row, 0), "表示");
        EXPECT_EQ(s.stateImage(row), 1);
    }
    // A fill that tracks the selection reads it again for every row.
    EXPECT_LT(ListQueries::selectionReads, n / 10);
    // Drawing is on again after the fill.
    ASSERT_FALSE(ListQueries::redraws.empty());
    EXPECT_EQ(ListQueries::redraws.back(), static_cast<WPARAM>(TRUE));
    // Selections after the fill are tracked again: the selection read follows a click.
    const int before = ListQueries::selectionReads;
    LVITEMA item{};
    item.stateMask = item.state = LVIS_SELECTED;
    SendMessageA(s.list, LVM_SETITEMSTATE, 5, reinterpret_cast<LPARAM>(&item));
    EXPECT_GT(ListQueries::selectionReads, before);
}

// A catalogue file that exists but cannot be read at start-up is not replaced at exit by a
// catalogue that never saw its records.
TEST(SorterWindow, UnreadableCatalogueIsKept) {
    const std::string lines = catalogueWith({"波紋風\t\tmemo\t\t0\t3\t100"});
    HANDLE lock = INVALID_HANDLE_VALUE;
    std::string path;
    Session s("locked", [&](const std::string &folder) {
        path = folder + "anmshelf.lst";
        sim::writeFile(path, lines);
        lock = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    });
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    CloseHandle(lock);
    EXPECT_EQ(s.rows(), 6);
    EXPECT_EQ(s.cell(0, 1), "揺れ") << "the file's order was not read";
    s.stop();
    EXPECT_EQ(sim::readFile(path), lines);
}

// Memory running out at any allocation of the start leaves the catalogue file as it was, or
// saves it whole: a start that could not tell the multi-script files apart would save their
// records under other names, dropping their memos and counts. The settings the user had, the
// sorter's columns and the filter manager's order, are kept too: a start cut short before it
// read them must not write the defaults over them at exit.
TEST(SorterWindow, MemoryRunningOutAtStartKeepsTheCatalogueAndSettings) {
    const std::string lines = catalogueWith(
        {"回転\t@効果集\t回す\thttp://example.jp/\t1\t4\t1522", "単体\t\t\t\t0\t2\t61"});
    const char kManagerName[] = "標準フィルタ管理";
    std::string reversed;
    for (int i = 61; i >= 0; --i)
        reversed += (i < 10 ? "0" : "") + std::to_string(i) + "*";
    size_t allocations = 0;
    bool failed = false;
    std::string settings; // of the last start
    auto start = [&](size_t failAt) {
        std::unique_ptr<sim::FailingImports> heap;
        Session s(
            "start_memory",
            [&](const std::string &folder) {
                sim::writeFile(folder + "anmshelf.lst", lines);
                std::string ini = sim::Host::get().iniPath();
                WritePrivateProfileStringA(kSorterName, "column", "3*1*0*2*4*5*6*7", ini.c_str());
                WritePrivateProfileStringA(kSorterName, "width4", "222", ini.c_str());
                WritePrivateProfileStringA(kSorterName, "sort2", "1", ini.c_str());
                WritePrivateProfileStringA(kManagerName, "SORT", reversed.c_str(), ini.c_str());
            },
            "0.92", "",
            [&](sim::Plugin *p) {
                heap = std::make_unique<sim::FailingImports>(p->module);
                heap->arm(failAt);
            });
        heap->disarm();
        allocations = heap->allocations();
        failed = heap->failed();
        heap.reset(); // while the plug-in is still loaded
        s.stop();
        const std::string saved = sim::readFile(s.folder + "anmshelf.lst");
        std::string ini = sim::Host::get().iniPath();
        char column[64] = {}, sort[512] = {};
        GetPrivateProfileStringA(kSorterName, "column", "", column, sizeof column, ini.c_str());
        GetPrivateProfileStringA(kManagerName, "SORT", "", sort, sizeof sort, ini.c_str());
        settings = std::string(column) + "|" +
                   std::to_string(GetPrivateProfileIntA(kSorterName, "width4", -1, ini.c_str())) +
                   "|" +
                   std::to_string(GetPrivateProfileIntA(kSorterName, "sort2", -1, ini.c_str())) +
                   "|" + sort;
        // A directory search left open keeps its folder from being removed.
        const std::string folder = s.folder.substr(0, s.folder.size() - 1);
        sim::removeFolder(folder);
        EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the host folder could not be removed after the plug-in was unloaded";
        return saved;
    };
    const std::string kept = "3*1*0*2*4*5*6*7|222|1|" + reversed;
    const std::string whole = start(0);
    const size_t count = allocations;
    ASSERT_GT(count, 1u);
    ASSERT_NE(whole.find("回転\t@効果集\t回す\t"), std::string::npos) << whole;
    ASSERT_EQ(settings, kept);
    size_t k = 1;
    for (;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " failing");
        const std::string saved = start(k);
        if (!failed) break;
        if (saved != lines) {
            EXPECT_EQ(saved, whole);
        }
        EXPECT_EQ(settings, kept);
    }
    EXPECT_EQ(k, count + 1) << "every allocation of the start was made to fail once";
}

// A catalogue that cannot be replaced at exit (a full disk, a read-only file, a file held
// open by another handle) keeps its previous content, and no partial file is left.
TEST(SorterWindow, UnwritableCatalogueKeepsTheOldFile) {
    const std::string lines = catalogueWith({"波紋風\t\tmemo\t\t0\t3\t100"});
    auto strays = [](const std::string &folder) {
        std::vector<std::string> out;
        for (const std::string &n : sim::filesMatching(folder + "anmshelf.*"))
            if (n != "anmshelf.lst" && n != "anmshelf.auf") out.push_back(n);
        return out;
    };
    enum Block { ReadOnly, HeldOpen, FullDisk };
    for (Block block : {ReadOnly, HeldOpen, FullDisk}) {
        std::string root, why;
        if (block == FullDisk) {
            root = sim::fullDiskRoot(&why);
            if (root.empty()) GTEST_SKIP() << why;
        }
        std::string hostFolder = block == FullDisk ? sim::freshDirOn(root, "anmshelf") : "";
        std::string path;
        HANDLE held = INVALID_HANDLE_VALUE;
        {
            Session s(
                "unwritable" + std::to_string(block),
                [&](const std::string &folder) {
                    path = folder + "anmshelf.lst";
                    sim::writeFile(path, lines);
                },
                "0.92", hostFolder);
            ASSERT_EQ(s.rows(), 6) << block;
            if (block == ReadOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
            if (block == HeldOpen)
                held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            std::unique_ptr<sim::DiskFiller> filler;
            if (block == FullDisk) {
                filler = std::make_unique<sim::DiskFiller>(root);
                ASSERT_TRUE(filler->full());
            }
            s.stop();
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            EXPECT_EQ(sim::readFile(path), lines) << block;
            EXPECT_EQ(strays(s.folder), std::vector<std::string>{}) << block;
        }
        if (!hostFolder.empty()) sim::removeFolder(hostFolder);
    }
}

// The start reads the catalogue and scans the script folder, the exit replaces the catalogue:
// whichever way each goes, nothing anmshelf opened is left open. A catalogue held open by the
// plug-in could not be replaced at the next exit.
TEST(SorterWindow, StartAndExitKeepNoFileOpen) {
    const std::string lines = catalogueWith({"波紋風\t\tmemo\t\t0\t3\t100"});
    enum Way { Ordinary, NoCatalogue, Unreadable, ReadOnly, HeldOpen, FullDisk };
    const struct {
        const char *what;
        Way way;
    } cases[] = {{"ordinary", Ordinary},
                 {"no catalogue", NoCatalogue},
                 {"an unreadable one", Unreadable},
                 {"a read-only one", ReadOnly},
                 {"one held open", HeldOpen},
                 {"a full disk", FullDisk}};
    std::string why;
    const std::string root = sim::fullDiskRoot(&why);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.way == FullDisk && root.empty()) continue;
        std::string hostFolder = c.way == FullDisk ? sim::freshDirOn(root, "anmshelf_handles") : "";
        std::string path;
        HANDLE held = INVALID_HANDLE_VALUE;
        {
            std::unique_ptr<sim::HandleLedger> ledger;
            Session s(
                std::string("handles") + std::to_string(c.way),
                [&](const std::string &folder) {
                    path = folder + "anmshelf.lst";
                    if (c.way != NoCatalogue) sim::writeFile(path, lines);
                    if (c.way == Unreadable)
                        held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                           nullptr);
                },
                "0.92", hostFolder,
                [&](sim::Plugin *p) { ledger = std::make_unique<sim::HandleLedger>(p->module); });
            ASSERT_TRUE(ledger);
            ASSERT_TRUE(ledger->watches("FindFirstFileA"));
            ASSERT_TRUE(ledger->watches("fopen"));
            EXPECT_EQ(s.rows(), 6);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
            if (c.way == ReadOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
            if (c.way == HeldOpen)
                held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            std::unique_ptr<sim::DiskFiller> filler;
            if (c.way == FullDisk) {
                filler = std::make_unique<sim::DiskFiller>(root);
                ASSERT_TRUE(filler->full());
            }
            EXPECT_EQ(sim::heldAtExit(ledger), "");
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Replaced at the exit where it could be, else kept whole.
            if (c.way == Ordinary || c.way == NoCatalogue || c.way == Unreadable)
                EXPECT_NE(sim::readFile(path).find("波紋風"), std::string::npos);
            else
                EXPECT_EQ(sim::readFile(path), lines);
        }
        if (!hostFolder.empty()) sim::removeFolder(hostFolder);
    }
    if (root.empty()) GTEST_SKIP() << "no full disk: " << why;
}

namespace {

// The plug-in folder, and where a test moves it while the plug-in runs.
std::string g_folder, g_movedTo;
bool g_moveOnCreate = false, g_moveOnRename = false;

void moveFolderAway() {
    if (g_folder.empty()) return;
    std::string from = g_folder.substr(0, g_folder.size() - 1);
    EXPECT_TRUE(MoveFileA(from.c_str(), g_movedTo.c_str())) << GetLastError();
    g_folder.clear();
}
bool endsWith(const char *s, const char *tail) {
    size_t n = std::strlen(s), m = std::strlen(tail);
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}
HANDLE WINAPI createMovingFolder(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                 DWORD how, DWORD flags, HANDLE tmpl) {
    if (g_moveOnCreate && path && endsWith(path, "anmshelf.lst.new")) moveFolderAway();
    return CreateFileA(path, access, share, sa, how, flags, tmpl);
}
BOOL WINAPI renameMovingFolder(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info,
                               DWORD size) {
    if (g_moveOnRename && what == FileRenameInfo) moveFolderAway();
    return SetFileInformationByHandle(file, what, info, size);
}

} // namespace

// The plug-in's folder (the catalogue's) moved away while the host runs, so that its path
// leads nowhere: before the exit, as the temporary file is made, as it is renamed into
// place. Nothing is made at the old path, no message, the catalogue moved with the folder is
// as it was, and no copy of the catalogue is left beside it.
TEST(SorterWindow, CatalogueFolderGoneWhileSaving) {
    const std::string lines = catalogueWith({"波紋風\t\tmemo\t\t0\t3\t100"});
    struct Case {
        const char *what;
        bool beforeExit, onCreate, onRename;
        std::vector<std::string> leftInMovedFolder; // besides the catalogue and the DLLs
    } cases[] = {
        {"before the exit", true, false, false, {}},
        {"as the temporary file is made", false, true, false, {}},
        // Windows keeps the folder in place while the file is open; Wine lets it move, and
        // then cannot delete through the handle: the file stays, emptied.
        {"as the temporary file is renamed", false, false, true, {"anmshelf.lst.new"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path;
        Session s(std::string("folder_gone_") + (c.beforeExit ? "a"
                                                 : c.onCreate ? "b"
                                                              : "c"),
                  [&](const std::string &folder) {
                      path = folder + "anmshelf.lst";
                      sim::writeFile(path, lines);
                  });
        ASSERT_EQ(s.rows(), 6);
        s.tick(2, true); // a change the exit would save
        g_folder = s.folder;
        g_movedTo = s.folder.substr(0, s.folder.size() - 1) + "_moved";
        sim::removeFolder(g_movedTo); // from an earlier run
        g_moveOnCreate = c.onCreate;
        g_moveOnRename = c.onRename;
        ASSERT_TRUE(patchImport(s.plugin->module, "kernel32.dll", "CreateFileA",
                                reinterpret_cast<void *>(createMovingFolder)));
        ASSERT_TRUE(patchImport(s.plugin->module, "kernel32.dll", "SetFileInformationByHandle",
                                reinterpret_cast<void *>(renameMovingFolder)));
        if (c.beforeExit) moveFolderAway();
        s.stop();
        g_moveOnCreate = g_moveOnRename = false;
        EXPECT_TRUE(g_folder.empty()) << "the folder was not moved";
        EXPECT_EQ(GetFileAttributesA(s.folder.c_str()), INVALID_FILE_ATTRIBUTES)
            << "nothing is made at the old path";
        const std::string moved = g_movedTo + "\\";
        EXPECT_EQ(sim::readFile(moved + "anmshelf.lst"), lines);
        std::vector<std::string> left;
        for (const std::string &n : sim::filesMatching(moved + "anmshelf.*"))
            if (n != "anmshelf.lst" && n != "anmshelf.auf") left.push_back(n);
        EXPECT_EQ(left, c.leftInMovedFolder);
        for (const std::string &n : left)
            EXPECT_EQ(sim::readFile(moved + n), "") << n;
        sim::removeFolder(g_movedTo);
    }
}

// exedit's script-name list with no empty name before memory that cannot be read (another
// plug-in overwrote it): nothing is built, the list is not written, the file keeps its
// content.
TEST(SorterWindow, NameListWithoutItsEndInReadableMemoryIsNotUsed) {
    const std::string lines = catalogueWith({"波紋風\t\tmemo\t\t0\t3\t100"});
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    char *list = nullptr, *guard = nullptr;
    std::string before;
    DWORD old = 0;
    sim::Host::get().beforeWindowInit = [&] {
        auto *base = reinterpret_cast<char *>(GetModuleHandleA("exedit.auf"));
        list = base + sim::procAddress<OffsetOfFn>(GetModuleHandleA("exedit.auf"),
                                                   "SimExedit_OffsetOf")(155);
        // Two pages of names in, still inside the list's own area.
        guard = base + (static_cast<uintptr_t>(list - base) / si.dwPageSize + 2) * si.dwPageSize;
        for (char *p = list; p < guard; ++p)
            *p = (p - list) % 4 == 3 ? '\0' : 'n';
        guard[-1] = 'n'; // the last name runs into the unreadable page
        before.assign(list, guard);
        VirtualProtect(guard, si.dwPageSize, PAGE_NOACCESS, &old);
    };
    std::string path;
    Session s("unterminated", [&](const std::string &folder) {
        path = folder + "anmshelf.lst";
        sim::writeFile(path, lines);
    });
    sim::Host::get().beforeWindowInit = nullptr;
    ASSERT_NE(guard, nullptr);
    DWORD was;
    VirtualProtect(guard, si.dwPageSize, old, &was);
    EXPECT_EQ(s.rows(), 0);
    EXPECT_EQ(std::string(list, guard), before);
    s.stop();
    EXPECT_EQ(sim::readFile(path), lines);
}

// Resizing either filter window gives its list the whole new client area.
TEST(SorterWindow, BothListsFollowTheWindowSize) {
    Session s("resize");
    ASSERT_EQ(s.rows(), 6);
    FILTER *manager = sim::Host::get().filterNamed("標準フィルタ管理");
    ASSERT_TRUE(manager && manager->hwnd);
    struct Case {
        HWND window;
        int listId;
    } cases[] = {{s.window, 1}, {manager->hwnd, 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listId);
        HWND list = GetDlgItem(c.window, c.listId);
        ASSERT_TRUE(list);
        for (SIZE size : {SIZE{500, 300}, SIZE{320, 450}}) {
            SetWindowPos(c.window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
            RECT client{}, shown{};
            GetClientRect(c.window, &client);
            GetWindowRect(list, &shown);
            MapWindowPoints(nullptr, c.window, reinterpret_cast<POINT *>(&shown), 2);
            EXPECT_EQ(shown.left, 0);
            EXPECT_EQ(shown.top, 0);
            EXPECT_EQ(shown.right, client.right) << size.cx;
            EXPECT_EQ(shown.bottom, client.bottom) << size.cy;
        }
    }
}

namespace {

// Each control's window procedure as the exit callbacks leave it, before the host destroys
// the windows and frees the plug-in.
struct ExitLook {
    FilterExitFn exit;
    std::vector<HWND> controls;
    std::vector<LONG_PTR> procedures;
};
std::map<FILTER *, ExitLook> g_exitLooks;
BOOL exitThenLook(FILTER *fp) {
    ExitLook &look = g_exitLooks[fp];
    BOOL done = look.exit(fp);
    for (HWND c : look.controls)
        look.procedures.push_back(GetWindowLongPtrA(c, GWLP_WNDPROC));
    return done;
}

LONG_PTR classProcedure(const char *className) {
    WNDCLASSA c{};
    EXPECT_TRUE(GetClassInfoA(nullptr, className, &c)) << className;
    return reinterpret_cast<LONG_PTR>(c.lpfnWndProc);
}

} // namespace

// At exit the list views and the edit boxes get back the procedures they had before the
// plug-in subclassed them, so nothing calls into the plug-in once the host frees it.
TEST(SorterWindow, ExitGivesEveryControlItsProcedureBack) {
    Session s("exit_procedures");
    ASSERT_EQ(s.rows(), 6);
    FILTER *manager = sim::Host::get().filterNamed("標準フィルタ管理");
    ASSERT_TRUE(manager && manager->hwnd);
    g_exitLooks.clear();
    g_exitLooks[s.fp] = {
        s.fp->func_exit, {s.list, GetDlgItem(s.window, 100), GetDlgItem(s.window, 101)}, {}};
    g_exitLooks[manager] = {manager->func_exit, {GetDlgItem(manager->hwnd, 1000)}, {}};
    const std::vector<LONG_PTR> original = {classProcedure(WC_LISTVIEWA), classProcedure("EDIT"),
                                            classProcedure("EDIT")};
    for (auto &[fp, look] : g_exitLooks) {
        for (size_t i = 0; i < look.controls.size(); ++i) {
            ASSERT_TRUE(look.controls[i]) << fp->name << " " << i;
            EXPECT_NE(GetWindowLongPtrA(look.controls[i], GWLP_WNDPROC), original[i])
                << fp->name << " " << i << " is subclassed while the host runs";
        }
        fp->func_exit = exitThenLook;
    }
    s.stop();
    for (auto &[fp, look] : g_exitLooks) {
        ASSERT_EQ(look.procedures.size(), look.controls.size()) << "exit called once";
        for (size_t i = 0; i < look.procedures.size(); ++i)
            EXPECT_EQ(look.procedures[i], original[i]) << i;
    }
}

TEST(Descriptors, BothFilters) {
    Session s("descriptors");
    auto list = sim::procAddress<FILTER **(*)()>(s.plugin->module, "GetFilterTableList")();
    ASSERT_TRUE(list && list[0] && list[1]);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_EQ(list[0]->flag, 0x0004F004u);
    EXPECT_EQ(list[0]->width, 900);
    EXPECT_EQ(list[0]->height, 550);
    EXPECT_STREQ(list[0]->name, "スクリプト並び替え");
    EXPECT_STREQ(list[0]->information, "スクリプト並び替えv1.5 by pelko");
    EXPECT_EQ(list[1]->flag, 0x0004F004u);
    EXPECT_EQ(list[1]->width, 180);
    EXPECT_EQ(list[1]->height, 400);
    EXPECT_STREQ(list[1]->name, "標準フィルタ管理");
    EXPECT_STREQ(list[1]->information, "標準フィルタ管理v0.0 by pelko");
    // Every other word is zero, but the callbacks and what the host fills in (0x60-0x68): a
    // stray one would be a processing callback, check items or project callbacks to the host.
    for (FILTER *f : {list[0], list[1]}) {
        EXPECT_TRUE(f->func_init && f->func_exit && f->func_WndProc) << f->name;
        const auto *words = reinterpret_cast<const uint32_t *>(f);
        for (size_t at = 0x10; at < sizeof(FILTER); at += 4) {
            if (at == 0x34 || at == 0x38 || at == 0x40 || at == 0x54 || (at >= 0x60 && at <= 0x68))
                continue;
            EXPECT_EQ(words[at / 4], 0u) << f->name << " word at 0x" << std::hex << at;
        }
    }
    // The drag cursor's bitmap: 32 x 64, one bit, mask above the picture.
    HRSRC res = FindResourceA(s.plugin->module, "DRAG", MAKEINTRESOURCEA(2));
    ASSERT_TRUE(res);
    auto *bmp =
        static_cast<const BITMAPINFOHEADER *>(LockResource(LoadResource(s.plugin->module, res)));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->biWidth, 32);
    EXPECT_EQ(bmp->biHeight, 64);
    EXPECT_EQ(bmp->biBitCount, 1);
    // A second window-initialisation message changes nothing.
    sim::Host::get().send(s.fp, 0x467);
    EXPECT_EQ(s.rows(), 6);
    int lists = 0;
    for (HWND c = GetWindow(s.window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[64] = {};
        GetClassNameA(c, cls, sizeof cls);
        lists += !std::strcmp(cls, "SysListView32");
    }
    EXPECT_EQ(lists, 1);
}
