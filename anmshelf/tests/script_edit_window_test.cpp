// The script sorter's value editor, group moves on disk, the search box and use counting,
// driven through the real windows of the loaded plug-in.
#include "sim/exedit/objects.h"
#include "sim/host/failing_imports.h"
#include "sim/host/gdi_ledger.h"
#include "sim/host/handle_ledger.h"
#include "sorter_session.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace sorter_test;

namespace {

// ---- key state and boxes ----

void setKeys(std::initializer_list<BYTE> keys, bool down) {
    BYTE state[256];
    GetKeyboardState(state);
    for (BYTE k : keys)
        state[k] = down ? 0x80 : 0;
    SetKeyboardState(state);
}

void press(HWND box, WPARAM key, std::initializer_list<BYTE> held = {}) {
    setKeys(held, true);
    SendMessageA(box, WM_KEYDOWN, key, 0);
    setKeys(held, false);
}

std::string textOf(HWND box) {
    char text[70000] = {};
    GetWindowTextA(box, text, sizeof text);
    return text;
}

// The text's width in the box's font.
int textWidth(HWND box, const std::string &text) {
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(box, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    return size.cx;
}

RECT childRect(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT *>(&r), 2);
    return r;
}

RECT labelRect(HWND list, int row, int column) {
    RECT r{};
    r.top = column;
    r.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    return r;
}

std::vector<int> selectedRows(HWND list) {
    return anmshelf_test::listSelectedRows(list);
}

// ---- the files on disk ----

using Tree = std::map<std::string, std::string>; // relative path: content, "<dir>" for folders

void collect(const std::string &root, const std::string &relative, Tree &tree) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((root + relative + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[relative + name] = "<dir>";
            collect(root, relative + name + "\\", tree);
        } else {
            tree[relative + name] = sim::readFile(root + relative + name);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

// A hidden script leaves room in exedit's list for longer group names: the list never grows
// past its size at start-up.
const char kRoomFile[] = "script\\zz_hidden_script_that_leaves_room_in_exedits_list.anm";
const char kRoomLine[] = "zz_hidden_script_that_leaves_room_in_exedits_list\t\t\t\t1\t0\t0";

Tree withRoom(Tree files) {
    files[kRoomFile] = "";
    return files;
}

// The script folder and the folder beside it that no move may touch.
Tree filesOf(const Session &s) {
    Tree t;
    collect(s.folder, "script\\", t);
    collect(s.folder, "outside\\", t);
    t.erase(kRoomFile);
    return t;
}

void writeFiles(const std::string &folder, const Tree &files) {
    for (const auto &[path, text] : files) {
        for (size_t at = 0; (at = path.find('\\', at)) != std::string::npos; ++at)
            CreateDirectoryA((folder + path.substr(0, at)).c_str(), nullptr);
        if (text == "<dir>")
            CreateDirectoryA((folder + path).c_str(), nullptr);
        else
            sim::writeFile(folder + path, text);
    }
}

// A session over a script folder of the test's own.
struct EditSession : Session {
    explicit EditSession(const std::string &name, const Tree &files,
                         const std::vector<std::string> &catalogue = {},
                         const std::function<void(sim::Plugin *)> &loaded = {},
                         const std::string &hostFolder = "")
        : Session(
              name,
              [&](const std::string &folder) {
                  writeFiles(folder, files);
                  if (!catalogue.empty())
                      sim::writeFile(folder + "anmshelf.lst", catalogueWith(catalogue));
              },
              "0.92", hostFolder, loaded) {
        editor = GetDlgItem(window, 100);
        search = GetDlgItem(window, 101);
        sim::Dialogs::get().clear();
    }
    int rowNamed(const std::string &name) const {
        for (int r = 0; r < rows(); ++r)
            if (cell(r, 1) == name) return r;
        return -1;
    }
    // Double-click on the cell, type text into the editor and press a key.
    void edit(int row, int column, const std::string &text, WPARAM key = VK_RETURN,
              std::initializer_list<BYTE> held = {}) {
        doubleClick(row, column);
        ASSERT_TRUE(IsWindowVisible(editor));
        SetWindowTextA(editor, text.c_str());
        press(editor, key, held);
    }
    std::vector<sim::DialogRecord> messages() const { return sim::Dialogs::get().seen(); }
    HWND editor = nullptr, search = nullptr;
};

} // namespace

// ---- the value editor ----

TEST(ValueEditor, OpensOverTheCellAndCommitsMemoAndUrl) {
    Session s("editor");
    HWND editor = GetDlgItem(s.window, 100);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(IsWindowVisible(editor));
    s.doubleClick(1, 4);
    ASSERT_TRUE(IsWindowVisible(editor));
    EXPECT_EQ(GetFocus(), editor);
    RECT cell = labelRect(s.list, 1, 4), box = childRect(editor);
    EXPECT_EQ(box.left, cell.left + 1);
    EXPECT_EQ(box.top, cell.top + 1);
    EXPECT_EQ(box.right - box.left, cell.right - cell.left) << "an empty text fits the cell";
    EXPECT_EQ(box.bottom - box.top, cell.bottom - cell.top);
    SetWindowTextA(editor, "メモ");
    press(editor, VK_RETURN);
    EXPECT_FALSE(IsWindowVisible(editor));
    EXPECT_EQ(s.cell(1, 4), "メモ");
    EXPECT_EQ(GetFocus(), s.list);
    EXPECT_EQ(selectedRows(s.list), std::vector<int>{1});
    // Reopened, it holds the memo, all selected; a text wider than the cell widens it.
    const std::string wide(80, 'W');
    s.doubleClick(1, 4);
    EXPECT_EQ(textOf(editor), "メモ");
    DWORD from = 1, to = 0;
    SendMessageA(editor, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 2u) << "characters, not bytes";
    SetWindowTextA(editor, "");
    press(editor, VK_RETURN);
    EXPECT_EQ(s.cell(1, 4), "") << "an empty memo is no memo";
    s.doubleClick(2, 6);
    SetWindowTextA(editor, wide.c_str());
    press(editor, VK_RETURN);
    EXPECT_EQ(s.cell(2, 6), wide);
    s.doubleClick(2, 6);
    box = childRect(editor);
    cell = labelRect(s.list, 2, 6);
    EXPECT_GT(box.right - box.left, cell.right - cell.left);
    EXPECT_EQ(box.right - box.left, textWidth(editor, wide) + 10);
    // Tab onto a row with the same wide url: the editor is again the text's width + 10.
    SetWindowTextA(editor, wide.c_str());
    press(editor, VK_TAB);
    press(editor, VK_TAB, {VK_SHIFT});
    box = childRect(editor);
    EXPECT_EQ(box.right - box.left, textWidth(editor, wide) + 10);
    EXPECT_EQ(box.top, cell.top - 1);
    // Losing the focus hides the editor and commits nothing.
    SetWindowTextA(editor, "dropped");
    SetFocus(s.list);
    EXPECT_FALSE(IsWindowVisible(editor));
    EXPECT_EQ(s.cell(2, 6), wide);
    // Ctrl+double-click on the url opens it instead.
    s.doubleClick(2, 6, {VK_CONTROL});
    EXPECT_FALSE(IsWindowVisible(editor));
    ASSERT_EQ(g_shellOpened.size(), 1u);
    s.stop();
    std::string saved = sim::readFile(s.folder + "anmshelf.lst");
    EXPECT_NE(saved.find("\t\t" + wide + "\t0\t0\t"), std::string::npos) << saved;
}

TEST(ValueEditor, TabMovesAndWraps) {
    Session s("editor-tab");
    HWND editor = GetDlgItem(s.window, 100);
    const int last = s.rows() - 1;
    ASSERT_EQ(last, 5);
    struct Case {
        int from;
        bool shift;
        int to;
    } cases[] = {{0, false, 1}, {last, false, 0}, {0, true, last}, {3, true, 2}};
    for (const Case &c : cases) {
        s.doubleClick(c.from, 4);
        ASSERT_TRUE(IsWindowVisible(editor));
        std::string memo = "m" + std::to_string(c.from) + (c.shift ? "s" : "");
        SetWindowTextA(editor, memo.c_str());
        if (c.shift)
            press(editor, VK_TAB, {VK_SHIFT});
        else
            press(editor, VK_TAB);
        EXPECT_EQ(s.cell(c.from, 4), memo) << "Tab commits";
        EXPECT_TRUE(IsWindowVisible(editor));
        EXPECT_EQ(selectedRows(s.list), std::vector<int>{c.to}) << c.from;
        RECT cell = labelRect(s.list, c.to, 4), box = childRect(editor);
        EXPECT_EQ(box.left, cell.left + 1);
        EXPECT_EQ(box.top, cell.top - 1);
        EXPECT_EQ(box.bottom - box.top, cell.bottom - cell.top + 2);
        EXPECT_EQ(textOf(editor), s.cell(c.to, 4)) << "the next row's memo";
        SendMessageA(editor, WM_KILLFOCUS, 0, 0);
    }
    // A Tab character typed into the editor is swallowed.
    s.doubleClick(0, 4);
    SetWindowTextA(editor, "");
    SendMessageA(editor, WM_CHAR, '\t', 0);
    SendMessageA(editor, WM_CHAR, 'x', 0);
    EXPECT_EQ(textOf(editor), "x");
}

// The editor keeps the cell's width until the text needs more: on opening the text's width
// + 9 must stay below the cell's, on Tab the cell's must not be below the text's.
TEST(ValueEditor, WidthAtTheEdgeOfTheText) {
    Session s("editor-width");
    HWND editor = GetDlgItem(s.window, 100);
    const std::string memo = "WWWWWW";
    for (int row : {0, 1}) {
        s.doubleClick(row, 4);
        SetWindowTextA(editor, memo.c_str());
        press(editor, VK_RETURN);
        ASSERT_EQ(s.cell(row, 4), memo);
    }
    const int tw = textWidth(editor, memo);
    ASSERT_GT(tw, 20);
    auto cellWidth = [&] {
        RECT r = labelRect(s.list, 0, 4);
        return static_cast<int>(r.right - r.left);
    };
    auto setCellWidth = [&](int w) {
        const int column = static_cast<int>(SendMessageA(s.list, LVM_GETCOLUMNWIDTH, 4, 0));
        SendMessageA(s.list, LVM_SETCOLUMNWIDTH, 4, column + w - cellWidth());
        ASSERT_EQ(cellWidth(), w);
    };
    struct Case {
        int cell;
        bool tab;
        int box;
    } cases[] = {
        {tw + 9, false, tw + 10},
        {tw + 11, false, tw + 11}, // opening
        {tw, true, tw + 2},
        {tw - 1, true, tw + 10}, // Tab from row 0 onto row 1
    };
    for (const Case &c : cases) {
        setCellWidth(c.cell);
        s.doubleClick(0, 4);
        ASSERT_TRUE(IsWindowVisible(editor));
        if (c.tab) press(editor, VK_TAB);
        RECT box = childRect(editor);
        EXPECT_EQ(box.right - box.left, c.box) << "cell " << c.cell << (c.tab ? " Tab" : "");
        SendMessageA(editor, WM_KILLFOCUS, 0, 0);
    }
}

// Typed or pasted line breaks and tabs vanish at once, in both boxes.
TEST(ValueEditor, LineBreaksRemovedAtOnce) {
    Session s("editor-breaks");
    HWND editor = GetDlgItem(s.window, 100), search = GetDlgItem(s.window, 101);
    s.doubleClick(0, 4);
    SendMessageA(editor, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("一\r\n二\t三\n"));
    EXPECT_EQ(textOf(editor), "一二三");
    DWORD from = 0, to = 0;
    SendMessageA(editor, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 3u) << "the caret at the end";
    SendMessageA(editor, WM_CHAR, VK_RETURN, 0);
    EXPECT_EQ(textOf(editor), "一二三");
    press(editor, VK_RETURN);
    EXPECT_EQ(s.cell(0, 4), "一二三");
    setKeys({VK_CONTROL}, true);
    SendMessageA(s.window, WM_KEYDOWN, 'F', 0);
    setKeys({VK_CONTROL}, false);
    ASSERT_TRUE(IsWindowVisible(search));
    SetWindowTextA(search, "abcd");
    SendMessageA(search, EM_SETSEL, 1, 1);
    SendMessageA(search, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("\r\n"));
    EXPECT_EQ(textOf(search), "abcd");
    SendMessageA(search, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 3u) << "where the selection started before the clean-up";
}

TEST(ValueEditor, ThanksOnlyForTheExactMemo) {
    Session s("editor-thanks");
    HWND editor = GetDlgItem(s.window, 100);
    sim::Dialogs::get().clear();
    struct Case {
        const char *memo;
        int column;
        bool thanked;
    } cases[] = {{"pelkoさん、ありがとう", 4, true},
                 {"pelkoさん、ありがとう ", 4, false},
                 {"pelkoさん、ありがとう", 6, false}};
    for (const Case &c : cases) {
        sim::Dialogs::get().clear();
        s.doubleClick(0, c.column);
        SetWindowTextA(editor, c.memo);
        press(editor, VK_RETURN);
        const auto &seen = sim::Dialogs::get().seen();
        ASSERT_EQ(seen.size(), c.thanked ? 1u : 0u) << c.memo;
        if (c.thanked) {
            EXPECT_EQ(seen[0].caption, "圧倒的感謝");
            EXPECT_EQ(seen[0].text, "こちらこそです");
            EXPECT_EQ(seen[0].owner, s.window);
        }
    }
}

// A click elsewhere in the window, and a resize, close an open box.
TEST(ValueEditor, MouseActivationOutsideCloses) {
    Session s("editor-activate");
    HWND editor = GetDlgItem(s.window, 100);
    s.doubleClick(0, 4);
    ASSERT_TRUE(IsWindowVisible(editor));
    RECT box{};
    GetWindowRect(editor, &box);
    SetCursorPos((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    SendMessageA(s.window, WM_MOUSEACTIVATE, 0, 0);
    EXPECT_TRUE(IsWindowVisible(editor)) << "inside the editor it stays";
    SetCursorPos(box.right + 40, box.bottom + 40);
    SendMessageA(s.window, WM_MOUSEACTIVATE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(editor));
    s.doubleClick(0, 4);
    RECT rc{};
    GetClientRect(s.window, &rc);
    SendMessageA(s.window, WM_SIZE, 0, MAKELPARAM(rc.right, rc.bottom));
    EXPECT_FALSE(IsWindowVisible(editor));
}

// A click on a column header leaves the focus in an open editor while the rows are sorted
// under it: the edit must not land on the script that then stands in its row.
TEST(ValueEditor, SortingUnderAnOpenEditorCommitsNothingToAnotherScript) {
    Session s("editor-sort");
    HWND editor = GetDlgItem(s.window, 100);
    ASSERT_EQ(s.rows(), 6);
    const std::string edited = s.cell(1, 1);
    s.doubleClick(1, 4);
    ASSERT_TRUE(IsWindowVisible(editor));
    SetWindowTextA(editor, "mine");
    // The user's click on the header of column 1, as the header control gets it.
    HWND header = reinterpret_cast<HWND>(SendMessageA(s.list, LVM_GETHEADER, 0, 0));
    RECT r{};
    SendMessageA(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(header, WM_LBUTTONUP, 0, at);
    ASSERT_NE(s.cell(1, 1), edited) << "the click sorted the rows";
    EXPECT_FALSE(IsWindowVisible(editor));
    // Enter, where the keyboard now goes.
    if (HWND focus = GetFocus()) press(focus, VK_RETURN);
    for (int row = 0; row < s.rows(); ++row)
        EXPECT_EQ(s.cell(row, 4), "") << s.cell(row, 1);
}

// A long memo and url typed in one run are there in the next, with the other fields.
TEST(ValueEditor, LongTextsSurviveTheCatalogue) {
    const std::string memo = std::string(300, 'm') + std::string(150, 'x') +
                             "あいうえおかきくけこ" + std::string(130, 'z'); // 600 bytes
    const std::string url = "http://example.jp/" + std::string(1982, 'u');
    ASSERT_EQ(memo.size(), 600u);
    std::string saved;
    {
        Session s("long-1", [](const std::string &folder) {
            sim::writeFile(folder + "anmshelf.lst", catalogueWith({"波紋風\t\t\t\t1\t7\t1522"}));
        });
        ASSERT_EQ(s.cell(0, 1), "波紋風");
        HWND editor = GetDlgItem(s.window, 100);
        s.doubleClick(0, 4);
        SetWindowTextA(editor, memo.c_str());
        press(editor, VK_TAB);
        s.doubleClick(0, 6);
        SetWindowTextA(editor, url.c_str());
        press(editor, VK_RETURN);
        s.stop();
        saved = sim::readFile(s.folder + "anmshelf.lst");
    }
    Session s("long-2",
              [&](const std::string &folder) { sim::writeFile(folder + "anmshelf.lst", saved); });
    ASSERT_EQ(s.rows(), 6);
    EXPECT_EQ(s.cell(0, 1), "波紋風");
    EXPECT_EQ(s.cell(0, 4), memo);
    EXPECT_EQ(s.cell(0, 6), url);
    EXPECT_EQ(s.cell(0, 0), "非表示");
    EXPECT_EQ(s.cell(0, 5), "7");
    EXPECT_EQ(s.cell(0, 7), "2004/3/1");
}

// ---- group moves ----

namespace {

const Tree kPackFolder = {
    {"script\\@集.anm", "@甲\r\nlocal m = require(\"mod\")\r\n@乙\r\nrequire(\"lib\")\r\n"},
    {"script\\mod.lua", "require(\"sub\")\r\n"},
    {"script\\sub.lua", "require(\"mod\") require(\"deep\")\r\n"},
    {"script\\deep.dll", "DLL"},
    {"script\\lib.dll", "LIB"},
    {"script\\solo.anm", "--track0:a,0,1,0\r\nrequire(\"..\\\\..\\\\outside\\\\x\")\r\n"},
    {"script\\g\\@集.anm", "@丙\r\n"}, // a file of the same name in another group
    {"outside\\x.lua", "outside"},
    {"outside\\x.dll", "outside"},
};

} // namespace

TEST(GroupMove, MultiScriptFileMovesOnceWithItsModules) {
    EditSession s("group-multi", withRoom(kPackFolder), {kRoomLine});
    ASSERT_EQ(s.rows(), 5);
    int a = s.rowNamed("甲"), b = s.rowNamed("乙"), c = s.rowNamed("丙");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    EXPECT_EQ(s.cell(c, 3), "g");
    Tree before = filesOf(s);
    s.edit(a, 3, "新", VK_TAB); // modules follow whichever way the edit ends
    EXPECT_TRUE(s.messages().empty());
    Tree expected = before;
    expected.erase("script\\@集.anm");
    expected["script\\新"] = "<dir>";
    expected["script\\新\\@集.anm"] = before["script\\@集.anm"];
    for (const char *m : {"mod.lua", "sub.lua", "deep.dll", "lib.dll"})
        expected[std::string("script\\新\\") + m] = before[std::string("script\\") + m];
    EXPECT_EQ(filesOf(s), expected);
    EXPECT_EQ(s.cell(a, 3), "新");
    EXPECT_EQ(s.cell(b, 3), "新") << "every script of the file";
    EXPECT_EQ(s.cell(c, 3), "g") << "the file of the same name in another group stays";
    auto names = s.exeditUserNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "甲@集\x01新"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "乙@集\x01新"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "丙@集\x01g"), names.end());

    // Clearing the group brings the file back; the folder still holds the modules.
    SendMessageA(s.editor, WM_KILLFOCUS, 0, 0);
    before = filesOf(s);
    s.edit(b, 3, "");
    expected = before;
    expected.erase("script\\新\\@集.anm");
    expected["script\\@集.anm"] = before["script\\新\\@集.anm"];
    EXPECT_EQ(filesOf(s), expected);
    EXPECT_EQ(s.cell(a, 3), "");
    EXPECT_EQ(s.cell(b, 3), "");
}

TEST(GroupMove, ClearingAGroupRemovesTheEmptyFolder) {
    EditSession s("group-clear", withRoom({{"script\\pack\\one.anm", "1"}}), {kRoomLine});
    const int one = s.rowNamed("one");
    ASSERT_GE(one, 0);
    EXPECT_EQ(s.cell(one, 3), "pack");
    s.edit(one, 3, "");
    Tree expected = {{"script\\one.anm", "1"}};
    EXPECT_EQ(filesOf(s), expected);
    EXPECT_EQ(s.exeditUserNames(), std::vector<std::string>{"one"});
    s.edit(one, 3, "pack");
    EXPECT_EQ(filesOf(s), (Tree{{"script\\pack", "<dir>"}, {"script\\pack\\one.anm", "1"}}));
    EXPECT_EQ(s.exeditUserNames(), std::vector<std::string>{"one\x01pack"});
    // Between two groups; the second byte of 表 is no separator.
    s.edit(one, 3, "表");
    EXPECT_EQ(filesOf(s), (Tree{{"script\\表", "<dir>"}, {"script\\表\\one.anm", "1"}}));
    EXPECT_EQ(s.exeditUserNames(), std::vector<std::string>{"one\x01表"});
    EXPECT_TRUE(s.messages().empty());
}

// Moving a script and its modules between groups reads, compares and moves files and
// folders; done and refused again and again, it leaves none of them open, so the folders can
// still be renamed and removed.
TEST(GroupMove, MovesKeepNoFileOpen) {
    std::unique_ptr<sim::HandleLedger> ledger;
    EditSession s("group-handles", withRoom(kPackFolder), {kRoomLine},
                  [&](sim::Plugin *p) { ledger = std::make_unique<sim::HandleLedger>(p->module); });
    ASSERT_TRUE(ledger);
    ASSERT_TRUE(ledger->watches("CreateFileA"));
    const int a = s.rowNamed("甲");
    ASSERT_GE(a, 0);
    const std::string file = s.folder + "script\\@集.anm";
    struct Case {
        const char *what;
        std::function<void()> cycle;
    } cases[] = {
        {"moved into a group, renamed in case only, and back",
         [&] {
             for (const char *group : {"n", "N", ""}) {
                 SendMessageA(s.editor, WM_KILLFOCUS, 0, 0);
                 s.edit(a, 3, group);
                 EXPECT_EQ(s.cell(a, 3), group);
             }
             s.messages();
         }},
        {"refused, the file held open elsewhere",
         [&] {
             HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
             EXPECT_NE(held, INVALID_HANDLE_VALUE);
             sim::Dialogs::get().clear();
             SendMessageA(s.editor, WM_KILLFOCUS, 0, 0);
             s.edit(a, 3, "新");
             CloseHandle(held);
             EXPECT_EQ(s.cell(a, 3), "");
             EXPECT_EQ(s.messages().size(), 1u);
         }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ledger->growth(c.cycle, 10), "") << c.what;
        EXPECT_EQ(ledger->count(), 0u) << c.what << ": " << ledger->describe();
    }
    EXPECT_EQ(sim::heldAtExit(ledger), "");
}

// Every refusal says so and leaves every file and the group as they were.
TEST(GroupMove, RefusedMovesChangeNothing) {
    EditSession s("group-refused", withRoom(kPackFolder), {kRoomLine});
    struct Case {
        const char *script, *group;
    } cases[] = {
        {"丙", ""}, // @集.anm is in the script folder already
        {"solo", "a\\b"}, {"solo", "a/b"}, {"solo", ".."}, {"solo", "..\\..\\outside"},
        {"solo", "c:"},   {"solo", "con"}, {"solo", "x."},
    };
    for (const Case &c : cases) {
        int row = s.rowNamed(c.script);
        ASSERT_GE(row, 0);
        const std::string group = s.cell(row, 3);
        const auto names = s.exeditUserNames();
        Tree before = filesOf(s);
        sim::Dialogs::get().clear();
        s.edit(row, 3, c.group);
        EXPECT_EQ(filesOf(s), before) << c.group;
        EXPECT_EQ(s.cell(row, 3), group) << c.group;
        EXPECT_EQ(s.exeditUserNames(), names);
        ASSERT_EQ(s.messages().size(), 1u) << c.group;
        EXPECT_EQ(s.messages()[0].caption, "caution");
        EXPECT_EQ(s.messages()[0].owner, s.window);
    }
    // A module named outside the script folder is not followed: the move is made, nothing
    // outside changes.
    int solo = s.rowNamed("solo");
    Tree before = filesOf(s);
    sim::Dialogs::get().clear();
    s.edit(solo, 3, "ok");
    EXPECT_TRUE(s.messages().empty());
    Tree expected = before;
    expected.erase("script\\solo.anm");
    expected["script\\ok"] = "<dir>";
    expected["script\\ok\\solo.anm"] = before["script\\solo.anm"];
    EXPECT_EQ(filesOf(s), expected);
}

// exedit's list keeps its size from start-up: a longer group that would push scripts out of
// it is refused before any file moves; one that uses the last byte is made.
TEST(GroupMove, LongerGroupMustFitExeditsList) {
    const char kNoRoom[] =
        "拡張編集のスクリプト一覧にこのグループ名の入る空きがないため、スクリプトは移動しません"
        "でした。スクリプトを非表示にするか、短いグループ名にしてください。";
    // "zz_room\0" (8 bytes) is free while it is hidden: a group of n bytes takes 1 + n.
    EditSession s("group-room",
                  {{"script\\a.anm", "A"}, {"script\\b.anm", "B"}, {"script\\zz_room.anm", "Z"}},
                  {"zz_room\t\t\t\t1\t0\t0"});
    const int a = s.rowNamed("a"), b = s.rowNamed("b"), room = s.rowNamed("zz_room");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(room, 0);
    ASSERT_EQ(s.exeditUserNames(), (std::vector<std::string>{"a", "b"}));
    auto refused = [&](int row, const std::string &group) {
        const Tree before = filesOf(s);
        const auto groups = s.column(3);
        const auto names = s.exeditUserNames();
        sim::Dialogs::get().clear();
        s.edit(row, 3, group);
        EXPECT_EQ(filesOf(s), before) << group;
        EXPECT_EQ(s.column(3), groups) << group;
        EXPECT_EQ(s.exeditUserNames(), names) << group;
        const auto seen = s.messages();
        ASSERT_EQ(seen.size(), 1u) << group;
        EXPECT_EQ(seen[0].text, kNoRoom);
        EXPECT_EQ(seen[0].caption, "caution");
        EXPECT_EQ(seen[0].owner, s.window);
    };
    refused(a, "abcdefgh"); // one byte over
    sim::Dialogs::get().clear();
    s.edit(a, 3, "abcdefg"); // no byte to spare
    EXPECT_TRUE(s.messages().empty());
    EXPECT_EQ(filesOf(s), (Tree{{"script\\abcdefg", "<dir>"},
                                {"script\\abcdefg\\a.anm", "A"},
                                {"script\\b.anm", "B"},
                                {"script\\zz_room.anm", "Z"}}));
    EXPECT_EQ(s.cell(a, 3), "abcdefg");
    EXPECT_EQ(s.exeditUserNames(), (std::vector<std::string>{"a\x01"
                                                             "abcdefg",
                                                             "b"}));
    // Shown again, the script overfills the list (the warning of the write-back, once). A
    // longer group is still refused; a shorter one is made, though the list stays too long.
    SendMessageA(s.editor, WM_KILLFOCUS, 0, 0);
    s.tick(room, false);
    ASSERT_EQ(s.messages().size(), 1u);
    EXPECT_EQ(s.exeditUserNames(), std::vector<std::string>{"zz_room"});
    refused(b, "g");
    sim::Dialogs::get().clear();
    s.edit(a, 3, "abc");
    EXPECT_TRUE(s.messages().empty()) << "neither refused nor warned again";
    EXPECT_EQ(s.cell(a, 3), "abc");
    EXPECT_EQ(filesOf(s), (Tree{{"script\\abc", "<dir>"},
                                {"script\\abc\\a.anm", "A"},
                                {"script\\b.anm", "B"},
                                {"script\\zz_room.anm", "Z"}}));
}

// A source that cannot be removed, or a disk that fills during the copy: the move is refused
// and no copy, partial or whole, is left behind.
TEST(GroupMove, BlockedSourceOrFullDiskLeavesNothingBehind) {
    enum Block { ReadOnly, HeldOpen, FullDisk };
    for (Block block : {ReadOnly, HeldOpen, FullDisk}) {
        std::string root, why;
        if (block == FullDisk) {
            root = sim::fullDiskRoot(&why);
            if (root.empty()) GTEST_SKIP() << why;
        }
        const std::string hostFolder =
            block == FullDisk ? sim::freshDirOn(root, "anmshelf-move") : "";
        {
            Tree files = {{"script\\big.anm", std::string(256 << 10, 'b')}};
            EditSession s("group-blocked" + std::to_string(block), withRoom(files), {kRoomLine}, {},
                          hostFolder);
            const int big = s.rowNamed("big");
            ASSERT_GE(big, 0) << block;
            const std::string path = s.folder + "script\\big.anm";
            HANDLE held = INVALID_HANDLE_VALUE;
            if (block == ReadOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
            if (block == HeldOpen)
                held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            std::unique_ptr<sim::DiskFiller> filler;
            if (block == FullDisk) {
                filler = std::make_unique<sim::DiskFiller>(root, 64 << 10);
                ASSERT_TRUE(filler->full());
            }
            const Tree before = filesOf(s);
            s.edit(big, 3, "grp");
            filler.reset();
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            const Tree after = filesOf(s);
            std::string paths;
            for (const auto &[p, text] : after)
                paths += p + " (" + std::to_string(text.size()) + ") ";
            EXPECT_TRUE(after == before) << block << ": " << paths;
            EXPECT_EQ(s.cell(big, 3), "") << block;
            ASSERT_EQ(s.messages().size(), 1u) << block;
            EXPECT_EQ(s.messages()[0].caption, "caution");
            if (block == ReadOnly) {
                EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
            }
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        if (!hostFolder.empty()) sim::removeFolder(hostFolder);
    }
}

namespace {

const char kCopyFailed[] = "スクリプトのファイルを移動できませんでした。ファイルは元のままです。";
const char kTargetExists[] =
    "移動先のフォルダに同じ名前のファイルがあるため、スクリプトは移動しませんでした。";
std::string moduleThere(const std::string &module) {
    return "移動先のフォルダに同じ名前のモジュール " + module +
           " があり、内容が同じと確かめられないため、スクリプトは移動しませんでした。";
}

// x requires mod (which requires sub) and lib.
Tree modularScript(const std::string &group) {
    const std::string at = group.empty() ? "script\\" : "script\\" + group + "\\";
    return {{at + "x.anm", "require(\"mod\") require(\"lib\")\r\n"},
            {at + "mod.lua", "require(\"sub\")\r\n"},
            {at + "sub.lua", "-- sub\r\n"},
            {at + "lib.dll", std::string(256 << 10, 'L')}};
}

// x and its modules copied from one group folder into another, the original gone.
Tree movedModular(Tree t, const std::string &from, const std::string &to) {
    const std::string a = from.empty() ? "script\\" : "script\\" + from + "\\";
    const std::string b = "script\\" + to + "\\";
    t[b.substr(0, b.size() - 1)] = "<dir>";
    for (const char *m : {"x.anm", "mod.lua", "sub.lua", "lib.dll"})
        t[b + m] = t.at(a + m);
    t.erase(a + "x.anm");
    return t;
}

std::string listing(const Tree &t) {
    std::string paths;
    for (const auto &[p, text] : t)
        paths += p + " (" + std::to_string(text.size()) + ") ";
    return paths;
}

// The plug-in's file functions with another program at work in between.
std::function<void(const std::string &from)> g_beforeCopy;
std::function<void(const std::string &path)> g_beforeDelete;
int g_moveToRefuse = 0, g_moves = 0; // the MoveFileA call (from 1) that fails

BOOL WINAPI copyAmidOthers(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    if (g_beforeCopy) g_beforeCopy(from);
    return CopyFileA(from, to, failIfExists);
}
BOOL WINAPI deleteAmidOthers(LPCSTR path) {
    if (g_beforeDelete) g_beforeDelete(path);
    return DeleteFileA(path);
}
BOOL WINAPI moveOrRefuse(LPCSTR from, LPCSTR to) {
    if (++g_moves == g_moveToRefuse) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return MoveFileA(from, to);
}

void hookFileFunctions(sim::Plugin *p) {
    g_beforeCopy = nullptr;
    g_beforeDelete = nullptr;
    g_moveToRefuse = g_moves = 0;
    EXPECT_TRUE(patchImport(p->module, "kernel32.dll", "CopyFileA",
                            reinterpret_cast<void *>(copyAmidOthers)));
    EXPECT_TRUE(patchImport(p->module, "kernel32.dll", "DeleteFileA",
                            reinterpret_cast<void *>(deleteAmidOthers)));
    EXPECT_TRUE(patchImport(p->module, "kernel32.dll", "MoveFileA",
                            reinterpret_cast<void *>(moveOrRefuse)));
}

// Removes a folder with everything in it, as another program would.
void removeTree(const std::string &folder) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = fd.cFileName;
            if (name == "." || name == "..") continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(folder + "\\" + name);
            else
                DeleteFileA((folder + "\\" + name).c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
}

// The folder itself or anything in it.
bool inFolder(const std::string &path, const std::string &folder) {
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '\\');
}

bool endsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Files held open without sharing, folders removed by another program while the move runs: the move
// is made whole, or refused with a message and every file as it was; the sorter and exedit's list
// always show where the script is.
TEST(GroupMove, UnwritableOrVanishingFiles) {
    enum Outcome { Refused, Moved, RefusedSourceGone };
    struct Case {
        const char *what;
        const char *from; // the script's group
        bool existing;    // the group g is there already, holding other.anm
        const char *held; // opened without sharing, relative to the host folder
        Outcome outcome;
        std::string message; // for a refusal
    } cases[] = {
        {"script held open", "", false, "script\\x.anm", Refused, kCopyFailed},
        {"module held open", "", false, "script\\mod.lua", Refused, kCopyFailed},
        {"module the chain reaches held open", "", false, "script\\sub.lua", Refused, kCopyFailed},
        {"library held open", "", true, "script\\lib.dll", Refused, kCopyFailed},
        {"target name held open", "", true, "script\\g\\x.anm", Refused, kTargetExists},
        {"module's target name held open", "", true, "script\\g\\mod.lua", Refused,
         moduleThere("mod.lua")},
        {"new group folder removed before the copy", "", false, nullptr, Refused, kCopyFailed},
        {"source folder removed before the copy", "old", false, nullptr, RefusedSourceGone,
         kCopyFailed},
        {"source folder removed once copied", "old", true, nullptr, Moved, ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        Tree files = withRoom(modularScript(c.from));
        if (c.existing) files["script\\g\\other.anm"] = "o";
        const std::string heldName = c.held ? c.held : "";
        if (heldName == "script\\g\\mod.lua")
            files[heldName] = files.at("script\\mod.lua"); // the same bytes, but unreadable
        if (heldName == "script\\g\\x.anm") files[heldName] = "theirs";
        EditSession s("group-unwritable" + std::to_string(n++), files, {kRoomLine},
                      hookFileFunctions);
        const int x = s.rowNamed("x");
        ASSERT_GE(x, 0) << c.what;
        const std::string old = s.folder + "script\\" + c.from;
        const std::string g = s.folder + "script\\g";
        const std::string what = c.what;
        if (what == "new group folder removed before the copy")
            g_beforeCopy = [&](const std::string &) { RemoveDirectoryA(g.c_str()); };
        if (what == "source folder removed before the copy")
            g_beforeCopy = [&](const std::string &from) {
                if (endsWith(from, "x.anm")) removeTree(old);
            };
        if (what == "source folder removed once copied")
            g_beforeDelete = [&](const std::string &path) {
                if (endsWith(path, "x.anm")) removeTree(old);
            };
        const Tree before = filesOf(s); // read while nothing is held
        const auto names = s.exeditUserNames();
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.held) {
            held = CreateFileA((s.folder + c.held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
        }
        s.edit(x, 3, "g");
        g_beforeCopy = nullptr;
        g_beforeDelete = nullptr;
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        SendMessageA(s.editor, WM_KILLFOCUS, 0, 0);
        const Tree after = filesOf(s);
        const Outcome outcome = c.outcome;
        Tree expected = before;
        if (outcome == Moved) expected = movedModular(before, c.from, "g");
        if (what == "source folder removed once copied") {
            for (auto at = expected.begin(); at != expected.end();)
                at = inFolder(at->first, "script\\old") ? expected.erase(at) : ++at;
        }
        if (outcome == RefusedSourceGone) {
            expected.clear();
            for (const auto &[path, text] : before)
                if (!inFolder(path, "script\\old")) expected[path] = text;
        }
        EXPECT_TRUE(after == expected) << c.what << ": " << listing(after);
        const auto seen = s.messages();
        if (outcome == Moved) {
            EXPECT_TRUE(seen.empty()) << c.what;
            EXPECT_EQ(s.cell(x, 3), "g") << c.what;
            const auto listed = s.exeditUserNames();
            EXPECT_NE(std::find(listed.begin(), listed.end(), "x\x01g"), listed.end()) << c.what;
            EXPECT_EQ(listed.size(), names.size()) << c.what;
        } else {
            EXPECT_EQ(s.cell(x, 3), c.from) << c.what;
            EXPECT_EQ(s.exeditUserNames(), names) << c.what;
            ASSERT_EQ(seen.size(), 1u) << c.what;
            EXPECT_EQ(seen[0].text, c.message) << c.what;
            EXPECT_EQ(seen[0].caption, "caution") << c.what;
        }
    }
}

// A disk that fills while a module is copied: the copies made so far go again, the new
// folder too, and the script stays.
TEST(GroupMove, FullDiskDuringAModuleCopyLeavesNothing) {
    std::string why;
    const std::string root = sim::fullDiskRoot(&why);
    if (root.empty()) GTEST_SKIP() << why;
    const std::string hostFolder = sim::freshDirOn(root, "anmshelf-module-full");
    {
        EditSession s("group-module-full", withRoom(modularScript("")), {kRoomLine}, {},
                      hostFolder);
        const int x = s.rowNamed("x");
        ASSERT_GE(x, 0);
        const Tree before = filesOf(s);
        const auto names = s.exeditUserNames();
        {
            sim::DiskFiller filler(root, 64 << 10); // less than lib.dll
            ASSERT_TRUE(filler.full());
            s.edit(x, 3, "g");
        }
        const Tree after = filesOf(s);
        EXPECT_TRUE(after == before) << listing(after);
        EXPECT_EQ(s.cell(x, 3), "");
        EXPECT_EQ(s.exeditUserNames(), names);
        const auto seen = s.messages();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, kCopyFailed);
        EXPECT_EQ(seen[0].caption, "caution");
    }
    sim::removeFolder(hostFolder);
}

// A module of the same name already in the group: the same bytes are left as they are;
// other bytes are never overwritten, and the move is refused with the module's name.
TEST(GroupMove, ModulesAlreadyInTheGroup) {
    for (const bool same : {true, false}) {
        Tree files = withRoom(modularScript(""));
        files["script\\g\\sub.lua"] = same ? "-- sub\r\n" : "-- another sub\r\n";
        EditSession s(same ? "group-module-same" : "group-module-other", files, {kRoomLine});
        const int x = s.rowNamed("x");
        ASSERT_GE(x, 0);
        const Tree before = filesOf(s);
        const auto names = s.exeditUserNames();
        s.edit(x, 3, "g");
        const auto seen = s.messages();
        if (same) {
            EXPECT_EQ(filesOf(s), movedModular(before, "", "g"));
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(s.cell(x, 3), "g");
            EXPECT_EQ(s.exeditUserNames(), std::vector<std::string>{"x\x01g"});
        } else {
            EXPECT_EQ(filesOf(s), before);
            EXPECT_EQ(s.cell(x, 3), "");
            EXPECT_EQ(s.exeditUserNames(), names);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].text, moduleThere("sub.lua"));
            EXPECT_EQ(seen[0].caption, "caution");
        }
    }
}

// A group name that differs in case only names the same folder: the folder takes the new
// spelling and every script in it the new group; a rename that fails half-way is undone.
TEST(GroupMove, CaseOnlyChangeRenamesTheFolder) {
    const Tree files = {
        {"script\\Fx\\a.anm", "A"}, {"script\\Fx\\b.anm", "B"}, {"script\\c.anm", "C"}};
    EditSession s("group-case", files, {}, hookFileFunctions);
    const int a = s.rowNamed("a"), b = s.rowNamed("b"), c = s.rowNamed("c");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    ASSERT_EQ(s.cell(a, 3), "Fx");
    s.edit(a, 3, "fx");
    EXPECT_TRUE(s.messages().empty());
    EXPECT_EQ(filesOf(s), (Tree{{"script\\fx", "<dir>"},
                                {"script\\fx\\a.anm", "A"},
                                {"script\\fx\\b.anm", "B"},
                                {"script\\c.anm", "C"}}));
    EXPECT_EQ(s.cell(a, 3), "fx");
    EXPECT_EQ(s.cell(b, 3), "fx") << "the whole group is that folder";
    EXPECT_EQ(s.cell(c, 3), "");
    auto names = s.exeditUserNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a\x01"
                                               "fx",
                                               "b\x01"
                                               "fx",
                                               "c"}));
    // The second step of the rename refused: the folder is back under its name.
    for (int refused : {1, 2}) {
        SendMessageA(s.editor, WM_KILLFOCUS, 0, 0);
        sim::Dialogs::get().clear();
        const Tree before = filesOf(s);
        const auto listed = s.exeditUserNames();
        g_moves = 0;
        g_moveToRefuse = refused;
        s.edit(b, 3, "FX");
        g_moveToRefuse = 0;
        EXPECT_EQ(filesOf(s), before) << refused;
        EXPECT_EQ(s.cell(a, 3), "fx") << refused;
        EXPECT_EQ(s.cell(b, 3), "fx") << refused;
        EXPECT_EQ(s.exeditUserNames(), listed) << refused;
        const auto seen = s.messages();
        ASSERT_EQ(seen.size(), 1u) << refused;
        EXPECT_EQ(seen[0].text, kCopyFailed);
        EXPECT_EQ(seen[0].caption, "caution");
    }
}

// Memory running out at each allocation in turn while a group change is committed: the
// script and its modules are moved whole or not at all, and exedit's list (written from the
// catalogue) always names the group the file is in.
TEST(GroupMove, MemoryRunningOutAtEachStepKeepsTheListInStep) {
    const char kNoMemory[] = "メモリが足りないため、スクリプトは移動しませんでした。";
    const Tree files = withRoom(modularScript(""));
    EditSession s("group-memory", files, {kRoomLine});
    sim::FailingImports heap(s.plugin->module);
    ASSERT_TRUE(heap.heapPatched());
    const int x = s.rowNamed("x");
    ASSERT_GE(x, 0);
    const Tree before = filesOf(s);
    const Tree moved = movedModular(before, "", "g");
    const auto names = s.exeditUserNames();
    size_t at = 1, told = 0;
    for (;; ++at) {
        SCOPED_TRACE("allocation " + std::to_string(at) + " failing");

        s.doubleClick(x, 3);
        SetWindowTextA(s.editor, "g");
        sim::Dialogs::get().clear();
        heap.arm(at);
        press(s.editor, VK_RETURN);
        heap.disarm();
        const bool reached = heap.failed();
        const auto seen = s.messages();
        const Tree after = filesOf(s);
        if (after == moved) {
            EXPECT_TRUE(seen.empty());
            const auto listed = s.exeditUserNames();
            EXPECT_EQ(listed, std::vector<std::string>{"x\x01g"});
            // Back for the next round, the copied modules removed.
            s.edit(x, 3, "");
            for (const char *m : {"mod.lua", "sub.lua", "lib.dll"})
                DeleteFileA((s.folder + "script\\g\\" + m).c_str());
            RemoveDirectoryA((s.folder + "script\\g").c_str());
            ASSERT_EQ(filesOf(s), before);
        } else {
            EXPECT_TRUE(after == before) << listing(after);
            EXPECT_EQ(s.exeditUserNames(), names);
            EXPECT_EQ(s.cell(x, 3), "");
            EXPECT_LE(seen.size(), 1u);
            if (!seen.empty()) {
                EXPECT_EQ(seen[0].text, kNoMemory);
                ++told;
            }
            EXPECT_TRUE(reached) << "nothing moved without memory running out";
        }
        ASSERT_EQ(s.exeditUserNames(), names);
        if (!reached) break;
        ASSERT_LT(at, 2000u);
    }
    EXPECT_GT(at, 20u) << "the commit allocates";
    EXPECT_GT(told, 10u) << "the move's own allocations are told of";
}

// ---- search ----

namespace {

const Tree kSearchFolder = {
    {"script\\ABCD.anm", ""},
    {"script\\ZABC.anm", ""},
    {"script\\\x82\x60\x82\x61\x82\x62.anm", ""}, // ＡＢＣ
    {"script\\\x83\x4a.anm", ""},                 // カ
};

void ctrlF(HWND window) {
    setKeys({VK_CONTROL}, true);
    SendMessageA(window, WM_KEYDOWN, 'F', 0);
    setKeys({VK_CONTROL}, false);
}

} // namespace

TEST(SearchBox, FindsByNameAndMemoWithWrapAround) {
    EditSession s("search", kSearchFolder);
    ASSERT_EQ(s.column(1), (std::vector<std::string>{"ABCD", "ZABC", "ＡＢＣ", "カ"}));
    ctrlF(s.window);
    ASSERT_TRUE(IsWindowVisible(s.search));
    EXPECT_EQ(GetFocus(), s.search);
    RECT names = labelRect(s.list, 0, 1), box = childRect(s.search);
    EXPECT_EQ(box.left, names.left);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right - box.left, names.right - names.left);
    EXPECT_EQ(box.bottom - box.top, names.bottom - names.top + 1);
    SetWindowTextA(s.search, "abc");
    struct Step {
        int found;
    } steps[] = {{0}, {1}, {0}}; // ABCD, ZABC, around to ABCD; ＡＢＣ is not folded
    for (const Step &st : steps) {
        press(s.search, VK_RETURN);
        EXPECT_EQ(selectedRows(s.list), std::vector<int>{st.found});
        EXPECT_TRUE(s.messages().empty());
    }
    for (const char *missing : {"ａｂｃ", "j", "\x83\x6a"}) { // ａｂｃ; J, j and ニ are not カ
        sim::Dialogs::get().clear();
        SetWindowTextA(s.search, missing);
        press(s.search, VK_RETURN);
        ASSERT_EQ(s.messages().size(), 1u) << missing;
        EXPECT_EQ(s.messages()[0].text, "検索結果なし");
        EXPECT_EQ(s.messages()[0].caption, "caution");
        EXPECT_EQ(s.messages()[0].owner, s.window);
    }
    // Memo mode: Tab moves the box over the memos.
    SendMessageA(s.search, WM_KILLFOCUS, 0, 0);
    s.doubleClick(3, 4);
    SetWindowTextA(s.editor, "find me");
    press(s.editor, VK_RETURN);
    LVITEMA none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageA(s.list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&none));
    setKeys({VK_CONTROL}, true);
    SendMessageA(s.list, WM_KEYDOWN, 'F', 0); // Ctrl+F in the list
    setKeys({VK_CONTROL}, false);
    ASSERT_TRUE(IsWindowVisible(s.search));
    press(s.search, VK_TAB);
    RECT memos = labelRect(s.list, 0, 4);
    box = childRect(s.search);
    EXPECT_EQ(box.left, memos.left);
    EXPECT_EQ(box.right - box.left, memos.right - memos.left);
    SetWindowTextA(s.search, "ME");
    sim::Dialogs::get().clear();
    press(s.search, VK_RETURN);
    EXPECT_EQ(selectedRows(s.list), std::vector<int>{3});
    EXPECT_TRUE(s.messages().empty());
    SetWindowTextA(s.search, "ABCD");
    press(s.search, VK_RETURN);
    EXPECT_EQ(s.messages().size(), 1u) << "names are not memos";
}

// The search starts after the first selected row.
TEST(SearchBox, StartsAfterTheSelection) {
    EditSession s("search-start", kSearchFolder);
    LVITEMA item{};
    item.stateMask = item.state = LVIS_SELECTED;
    SendMessageA(s.list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    ctrlF(s.window);
    SetWindowTextA(s.search, "abc");
    press(s.search, VK_RETURN);
    EXPECT_EQ(selectedRows(s.list), std::vector<int>{1});
    SendMessageA(s.search, WM_KILLFOCUS, 0, 0);
    SendMessageA(s.list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&item)); // the last row
    ctrlF(s.window);
    press(s.search, VK_RETURN);
    EXPECT_EQ(selectedRows(s.list), std::vector<int>{0}) << "from row 0 after the last";
}

// ---- use counting ----

namespace {

// The count timer is recorded instead of started, so each test decides when it ticks.
struct TimerCall {
    HWND window;
    UINT_PTR id;
    UINT period;
    TIMERPROC proc;
};
std::vector<TimerCall> g_countTimers;
UINT_PTR WINAPI recordSetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC proc) {
    if (period == 2000) {
        g_countTimers.push_back({window, id, period, proc});
        return id;
    }
    return SetTimer(window, id, period, proc);
}

Tree useFolder() {
    Tree t;
    for (int i = 0; i < 14; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "script\\s%02d.anm", i);
        t[name] = "";
    }
    // Longer than a counted text; named to come last, after the scripts that count.
    t["script\\" + std::string(130, 'z') + ".anm"] = "";
    return t;
}

struct UseSession : EditSession {
    explicit UseSession(const std::string &name, bool recordTimer = true)
        : EditSession(name, useFolder(), {}, [recordTimer](sim::Plugin *p) {
              g_countTimers.clear();
              if (recordTimer) {
                  EXPECT_TRUE(patchImport(p->module, "user32.dll", "SetTimer",
                                          reinterpret_cast<void *>(recordSetTimer)));
              }
          }) {
        HMODULE m = exedit->module;
        EXPECT_TRUE(objects.resolve());
        showObject = sim::procAddress<void (*)(int32_t)>(m, "SimExedit_ShowObject");
        addSelector = sim::procAddress<HWND (*)(int)>(m, "SimExedit_AddScriptSelector");
        builtIns = sim::procAddress<int (*)()>(m, "SimExedit_BuiltInScriptCount")();
        objects.clear();
        for (const char *n : {"a", "b", "c"})
            objects.addObject(n);
        objects.publish(nullptr, 0);
        ShowWindow(objectDialog(), SW_SHOWNA);
    }
    // The selector's index of a user script.
    int indexOf(const std::string &script) const {
        auto names = exeditUserNames();
        auto at = std::find(names.begin(), names.end(), script);
        EXPECT_NE(at, names.end()) << script;
        return builtIns + static_cast<int>(at - names.begin());
    }
    void choose(HWND selector, const std::string &script) const {
        SendMessageA(selector, CB_SETCURSEL, indexOf(script), 0);
    }
    void countTick() const {
        ASSERT_EQ(g_countTimers.size(), 1u);
        g_countTimers[0].proc(window, WM_TIMER, g_countTimers[0].id, GetTickCount());
    }
    int uses(const std::string &script) const { return std::stoi(cell(rowNamed(script), 5)); }
    // Every script's count, in row order.
    std::vector<int> allUses() const {
        std::vector<int> v;
        for (const std::string &c : column(5))
            v.push_back(std::stoi(c));
        return v;
    }
    sim::ExeditObjects objects{};
    void (*showObject)(int32_t) = nullptr;
    HWND (*addSelector)(int) = nullptr;
    int builtIns = 0;
};

} // namespace

TEST(UseCounting, NewChoicesOfTheShownObjectCountOnce) {
    UseSession s("uses");
    ASSERT_EQ(g_countTimers.size(), 1u);
    EXPECT_EQ(g_countTimers[0].window, s.window);
    EXPECT_EQ(g_countTimers[0].id, 1u);
    s.showObject(0);
    HWND first = s.addSelector(0);
    s.choose(first, "s01");
    s.countTick();
    EXPECT_EQ(s.uses("s01"), 0) << "a new object only sets the baseline";
    s.countTick();
    EXPECT_EQ(s.uses("s01"), 0);
    struct Step {
        const char *choice;
        const char *counted; // null: nothing
    } steps[] = {{"s02", "s02"}, {nullptr, nullptr}, {"s01", "s01"}, {"s02", "s02"}};
    std::vector<int> expected = s.allUses();
    for (const Step &st : steps) {
        if (st.choice) s.choose(first, st.choice);
        s.countTick();
        if (st.counted) ++expected[s.rowNamed(st.counted)];
        EXPECT_EQ(s.allUses(), expected) << (st.choice ? st.choice : "no change");
    }
    // A second selector showing the same script: one more.
    HWND second = s.addSelector(s.indexOf("s02"));
    s.countTick();
    EXPECT_EQ(s.uses("s02"), 3);
    // While a list is dropped down nothing is counted; once it closes the choice is.
    s.choose(second, "s03");
    SendMessageA(second, CB_SHOWDROPDOWN, TRUE, 0);
    ASSERT_TRUE(SendMessageA(second, CB_GETDROPPEDSTATE, 0, 0));
    s.countTick();
    EXPECT_EQ(s.uses("s03"), 0);
    SendMessageA(second, CB_SHOWDROPDOWN, FALSE, 0);
    s.countTick();
    EXPECT_EQ(s.uses("s03"), 1);
    // Built-in effects are never counted; coming back from one counts the script.
    expected = s.allUses();
    SendMessageA(first, CB_SETCURSEL, 3, 0);
    s.countTick();
    SendMessageA(first, CB_SETCURSEL, s.builtIns - 1, 0);
    s.countTick();
    EXPECT_EQ(s.allUses(), expected);
    s.choose(first, "s02");
    s.countTick();
    ++expected[s.rowNamed("s02")];
    EXPECT_EQ(s.allUses(), expected);
    // The item right after the last built-in is the first user script, and counts.
    const std::string firstUser = s.exeditUserNames().front();
    SendMessageA(first, CB_SETCURSEL, s.builtIns - 1, 0);
    s.countTick();
    SendMessageA(first, CB_SETCURSEL, s.builtIns, 0);
    s.countTick();
    ++expected[s.rowNamed(firstUser)];
    EXPECT_EQ(s.allUses(), expected) << firstUser;
    // A hidden dialog is not looked at.
    ShowWindow(s.objectDialog(), SW_HIDE);
    s.choose(first, "s04");
    s.countTick();
    EXPECT_EQ(s.uses("s04"), 0);
    ShowWindow(s.objectDialog(), SW_SHOWNA);
    s.countTick();
    EXPECT_EQ(s.uses("s04"), 1);
    s.stop();
    std::string saved = sim::readFile(s.folder + "anmshelf.lst");
    EXPECT_NE(saved.find("s04\t\t\t\t0\t1\t"), std::string::npos) << saved;
}

// Switching the dialog to another object counts nothing; a piece of a split object is its
// object.
// Memory running out during a look at the dialog counts nothing, then or at the next look:
// a look that missed a selector's text would count that script again once it was seen.
TEST(UseCounting, MemoryRunningOutDuringALookCountsNothing) {
    UseSession s("uses_memory");
    s.showObject(0);
    // Three selectors: the list of texts a look collects grows as it goes.
    const std::vector<std::string> shown = {"s01", "s02", "s03"};
    for (const std::string &script : shown)
        s.choose(s.addSelector(0), script);
    s.countTick(); // the baseline
    const std::vector<int> expected = s.allUses();
    sim::FailingImports heap(s.plugin->module);
    ASSERT_TRUE(heap.heapPatched());
    heap.arm(0);
    s.countTick();
    heap.disarm();
    const size_t allocations = heap.allocations();
    ASSERT_GT(allocations, 3u);
    size_t k = 1;
    for (;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " failing");
        heap.arm(k);
        s.countTick();
        heap.disarm();
        if (!heap.failed()) break;
        s.countTick();
        EXPECT_EQ(s.allUses(), expected) << "refused " << heap.refusedSize() << " bytes";
    }
    EXPECT_EQ(k, allocations + 1) << "every allocation of a look was made to fail once";
    // and counting goes on
    HWND another = s.addSelector(0);
    s.choose(another, "s04");
    s.countTick();
    EXPECT_EQ(s.uses("s04"), 1);
}

TEST(UseCounting, SwitchingObjectsCountsNothing) {
    UseSession s("uses-switch");
    s.showObject(0);
    HWND a = s.addSelector(0);
    s.choose(a, "s01");
    s.countTick();
    s.showObject(1);
    s.addSelector(s.indexOf("s05"));
    s.countTick();
    s.countTick();
    s.showObject(0);
    s.countTick();
    EXPECT_EQ(s.allUses(), std::vector<int>(15, 0));
    int piece = s.objects.addPiece(0, 777);
    s.objects.publish(nullptr, 0);
    s.showObject(piece);
    ASSERT_EQ(sim::procAddress<int (*)()>(s.exedit->module, "SimExedit_ScriptSelectorCount")(), 1);
    HWND shown = sim::procAddress<HWND (*)(int)>(s.exedit->module, "SimExedit_ScriptSelector")(0);
    s.choose(shown, "s06");
    s.countTick();
    EXPECT_EQ(s.uses("s06"), 1) << "the piece shows object 0: no new baseline";
}

// Only combo boxes listing exedit's built-in effects first are selectors; at most twelve are
// read, and a text too long to hold is not counted.
TEST(UseCounting, WhatCountsAsASelector) {
    UseSession s("uses-scan");
    s.showObject(2);
    HWND dialog = s.objectDialog();
    auto names = s.exeditUserNames();
    auto make = [&](const char *cls, const std::vector<std::string> &items, int selected) {
        HWND w =
            CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_HASSTRINGS,
                            250, 10, 100, 200, dialog, nullptr, nullptr, nullptr);
        bool combo = std::strcmp(cls, "ComboBox") == 0;
        for (const std::string &i : items)
            SendMessageA(w, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(i.c_str()));
        SendMessageA(w, combo ? CB_SETCURSEL : LB_SETCURSEL, selected, 0);
        return w;
    };
    // A combo box of other texts whose selected item is named like a script, and a list box
    // holding exedit's list.
    std::vector<std::string> others;
    for (int i = 0; i < 30; ++i)
        others.push_back(i == 28 ? "s07" : "x" + std::to_string(i));
    std::vector<std::string> all;
    HWND firstSelector = s.addSelector(0);
    for (int i = 0; i < s.builtIns; ++i) {
        char t[256] = {};
        SendMessageA(firstSelector, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(t));
        all.push_back(t);
    }
    all.insert(all.end(), names.begin(), names.end());
    s.countTick(); // baseline of object 2
    make("ComboBox", others, 28);
    make("ListBox", all, s.indexOf("s07"));
    s.countTick();
    EXPECT_EQ(s.uses("s07"), 0);
    // Thirteen selectors in all, each newly showing another script: twelve are read.
    for (int i = 0; i < 12; ++i)
        s.addSelector(0);
    auto selectorCount =
        sim::procAddress<int (*)()>(s.exedit->module, "SimExedit_ScriptSelectorCount");
    auto selector = sim::procAddress<HWND (*)(int)>(s.exedit->module, "SimExedit_ScriptSelector");
    ASSERT_EQ(selectorCount(), 13);
    s.countTick();
    for (int i = 0; i < 13; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "s%02d", i);
        s.choose(selector(i), name);
    }
    s.countTick();
    int counted = 0;
    for (int i = 0; i < 13; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "s%02d", i);
        EXPECT_LE(s.uses(name), 1);
        counted += s.uses(name);
    }
    EXPECT_EQ(counted, 12);
    // A 130-byte name is not counted (and not read into a short buffer).
    s.showObject(1);
    HWND one = s.addSelector(0);
    s.countTick();
    const std::string longName(130, 'z');
    s.choose(one, longName);
    s.countTick();
    EXPECT_EQ(s.uses(longName), 0);
    s.choose(one, "s13");
    s.countTick();
    EXPECT_EQ(s.uses("s13"), 1);
}

// A selector inside a child window of the dialog counts like one directly in it.
TEST(UseCounting, SelectorsInsideChildWindowsCount) {
    UseSession s("uses-nested");
    s.showObject(0);
    HWND shown = s.addSelector(0);
    HWND panel = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 300, 300, 200,
                                 s.objectDialog(), nullptr, nullptr, nullptr);
    HWND nested = CreateWindowExA(0, "ComboBox", "",
                                  WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, 0,
                                  220, 200, panel, nullptr, nullptr, nullptr);
    ASSERT_TRUE(nested);
    const int items = static_cast<int>(SendMessageA(shown, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < items; ++i) {
        char t[256] = {};
        SendMessageA(shown, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(t));
        SendMessageA(nested, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    }
    s.choose(nested, "s03");
    s.countTick(); // the baseline of object 0
    s.choose(nested, "s10");
    s.countTick();
    EXPECT_EQ(s.uses("s10"), 1);
    EXPECT_EQ(s.uses("s03"), 0);
    DestroyWindow(panel);
}

// The real timer: a choice made after a tick is counted at the next one. The ticks are seen
// as the scan asking the selector for its selection.
WNDPROC g_selectorProc = nullptr;
int g_selectionAsked = 0;
LRESULT CALLBACK watchSelector(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == CB_GETCURSEL) ++g_selectionAsked;
    return CallWindowProcA(g_selectorProc, h, msg, wp, lp);
}

TEST(UseCounting, TheTimerTicksEveryTwoSeconds) {
    UseSession s("uses-timer", false);
    EXPECT_TRUE(g_countTimers.empty());
    s.showObject(0);
    HWND a = s.addSelector(0);
    g_selectionAsked = 0;
    g_selectorProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(a, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watchSelector)));
    auto waitFor = [](const std::function<bool()> &done) {
        DWORD start = GetTickCount();
        while (!done() && GetTickCount() - start < 6000)
            sim::Host::pump(20);
    };
    waitFor([] { return g_selectionAsked > 0; }); // the first tick: the baseline
    ASSERT_GT(g_selectionAsked, 0);
    s.choose(a, "s09");
    waitFor([&] { return s.uses("s09") > 0; });
    EXPECT_EQ(s.uses("s09"), 1);
    SetWindowLongPtrA(a, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_selectorProc));
}

// ---- no memory for a box's text ----

namespace {

HWND g_starvedBox = nullptr; // its text length is reported as more than memory holds
int WINAPI starvedTextLength(HWND window) {
    return window == g_starvedBox ? 0x70000000 : GetWindowTextLengthA(window);
}

} // namespace

TEST(EditBoxes, NoMemoryForTheText) {
    g_starvedBox = nullptr;
    Session s("no-memory", {}, "0.92", "", [](sim::Plugin *p) {
        EXPECT_TRUE(patchImport(p->module, "user32.dll", "GetWindowTextLengthA",
                                reinterpret_cast<void *>(starvedTextLength)));
    });
    HWND editor = GetDlgItem(s.window, 100), search = GetDlgItem(s.window, 101);
    s.doubleClick(0, 4);
    SetWindowTextA(editor, "kept out");
    g_starvedBox = editor;
    press(editor, VK_RETURN);
    EXPECT_FALSE(IsWindowVisible(editor)) << "Enter hides the editor";
    EXPECT_EQ(s.cell(0, 4), "") << "without a change";
    g_starvedBox = nullptr;
    s.doubleClick(0, 4);
    g_starvedBox = editor;
    press(editor, VK_TAB);
    EXPECT_TRUE(IsWindowVisible(editor)) << "Tab moves on";
    EXPECT_EQ(selectedRows(s.list), std::vector<int>{1});
    EXPECT_EQ(s.cell(0, 4), "");
    g_starvedBox = nullptr;
    SendMessageA(editor, WM_KILLFOCUS, 0, 0);
    sim::Dialogs::get().clear();
    setKeys({VK_CONTROL}, true);
    SendMessageA(s.window, WM_KEYDOWN, 'F', 0);
    setKeys({VK_CONTROL}, false);
    SetWindowTextA(search, "abc");
    g_starvedBox = search;
    press(search, VK_RETURN);
    g_starvedBox = nullptr;
    const auto &seen = sim::Dialogs::get().seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "失敗です");
    EXPECT_EQ(seen[0].caption, "caution");
    EXPECT_FALSE(IsWindowVisible(search));
}

// The script sorter's cycles, repeated, hold no more GDI objects than after the first; at the
// exit only the drag cursor, which lives until the process ends, is left.
TEST(EditBoxes, CyclesHoldNoMoreObjects) {
    std::unique_ptr<sim::GdiLedger> ledger;
    EditSession s("edit-leaks", kSearchFolder, {},
                  [&](sim::Plugin *p) { ledger = std::make_unique<sim::GdiLedger>(p->module); });
    ASSERT_TRUE(ledger);
    ASSERT_EQ(s.rows(), 4);
    EXPECT_EQ(ledger->count("CreateFontIndirectA"), 1u) << ledger->describe();
    sim::GdiLedger::Cycle cycles[] = {
        {"repaint",
         [&] {
             RedrawWindow(s.window, nullptr, nullptr,
                          RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
         }},
        {"value editor committed, moved by Tab and dropped",
         [&] {
             s.edit(1, 4, "メモ");
             s.edit(2, 6, std::string(80, 'W'));
             s.doubleClick(2, 6);
             press(s.editor, VK_TAB);
             press(s.editor, VK_TAB, {VK_SHIFT});
             SetFocus(s.list);
         }},
        {"search box found and closed",
         [&] {
             ctrlF(s.window);
             SetWindowTextA(s.search, "abc");
             press(s.search, VK_RETURN);
             SendMessageA(s.search, WM_KILLFOCUS, 0, 0);
             SetFocus(s.list);
         }},
    };
    for (const sim::GdiLedger::Cycle &c : cycles)
        EXPECT_EQ(ledger->growth(c.run), "") << c.what;
    EXPECT_TRUE(s.messages().empty());
    EXPECT_EQ(sim::heldAtExit(ledger), "CreateIconIndirect x1; ");
}
