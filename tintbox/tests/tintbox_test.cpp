// tintbox loaded into the simulated host: the palette window, its drags and the transfer
// of colours to exedit.
#include "tintbox/tests/session.h"

#include "sim/host/failing_imports.h"
#include "sim/host/import_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using tbtest::Session;
using tbtest::TreeItem;

namespace {

void writePalette(const std::string &path, const std::string &text) {
    ASSERT_TRUE(sim::writeFile(path, text)) << path;
}

// Row r of a palette text: entries r, r+8, r+16, r+24.
std::string paletteText(const char *firstLine) {
    std::string t = std::string(firstLine) + "\r\n";
    for (int r = 1; r < 8; ++r)
        t += "000000,000000,000000,000000\r\n";
    return t;
}

std::vector<std::string> texts(const std::vector<TreeItem> &items) {
    std::vector<std::string> out;
    for (const auto &i : items)
        out.push_back(i.text + (i.folder ? "/" : ""));
    return out;
}

void populate(const std::string &dir) {
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "B").c_str(), nullptr);
    CreateDirectoryA((dir + "A").c_str(), nullptr);
    CreateDirectoryA((dir + "A\\deep").c_str(), nullptr);
    writePalette(dir + "zeta.cpe", paletteText("FF0000;赤"));
    writePalette(dir + "alpha.cpe", paletteText("00FF00"));
    writePalette(dir + "Blue.CPE", paletteText("0000FF"));
    writePalette(dir + "default.cpe", paletteText("0000FF"));
    writePalette(dir + "x.txt", "");
    writePalette(dir + "A\\inA.cpe", paletteText("123456"));
    writePalette(dir + "A\\twin.cpe", paletteText("111111"));
    writePalette(dir + "B\\twin.cpe", paletteText("222222"));
    writePalette(dir + "A\\deep\\hidden.cpe", paletteText("333333"));
}

} // namespace

TEST(TintboxDescriptor, MatchesTheHostInterface) {
    Session s("descriptor");
    ASSERT_NE(s.fp, nullptr);
    EXPECT_STREQ(s.fp->name, "カラーパレット");
    EXPECT_STREQ(s.fp->information, "パレット変更v2.2 by pelko");
    EXPECT_EQ(s.fp->flag, 0x4d004u);
    EXPECT_EQ(s.fp->width, 368);
    EXPECT_EQ(s.fp->height, 429);
    EXPECT_NE(s.fp->func_init, nullptr);
    EXPECT_NE(s.fp->func_exit, nullptr);
    EXPECT_NE(s.fp->func_WndProc, nullptr);
    EXPECT_EQ(s.fp->func_proc, nullptr);
    EXPECT_EQ(s.fp->func_project_load, nullptr);
    EXPECT_EQ(s.fp->func_project_save, nullptr);
    // Controls at their places.
    struct Control {
        int id;
        const char *text;
        RECT r;
    } controls[] = {
        {1, "", {0, 0, 200, 400}},
        {100, "再読込", {203, 10, 358, 28}},
        {102, "AviUtlパレット取得", {203, 50, 358, 68}},
        {106, "パレット入れ替え可", {203, 380, 373, 400}},
        {50, "", {222, 73, 251, 102}},
        {81, "", {312, 283, 341, 312}},
    };
    for (const Control &c : controls) {
        HWND w = GetDlgItem(s.window, c.id);
        ASSERT_NE(w, nullptr) << c.id;
        RECT r;
        GetWindowRect(w, &r);
        MapWindowPoints(nullptr, s.window, reinterpret_cast<POINT *>(&r), 2);
        EXPECT_EQ(r.left, c.r.left) << c.id;
        EXPECT_EQ(r.top, c.r.top) << c.id;
        EXPECT_EQ(r.right, c.r.right) << c.id;
        EXPECT_EQ(r.bottom, c.r.bottom) << c.id;
        char text[64];
        GetWindowTextA(w, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.id;
    }
}

TEST(TintboxWindow, StaysEmptyBeforeExedit091) {
    {
        Session s("old_exedit", {}, "0.90e4");
        ASSERT_NE(s.window, nullptr);
        EXPECT_EQ(s.tree(), nullptr);
        EXPECT_EQ(s.cell(0), nullptr);
    }
    // 0.91 itself is the first version served.
    Session s("exedit_091", {}, "0.91");
    EXPECT_NE(s.tree(), nullptr);
    EXPECT_NE(s.cell(31), nullptr);
}

TEST(TintboxTree, EmptyMissingAndPopulatedFolders) {
    {
        Session s("tree_empty", [](const std::string &d) { CreateDirectoryA(d.c_str(), nullptr); });
        EXPECT_EQ(texts(s.treeItems()), std::vector<std::string>{"DEFAULT"});
        EXPECT_EQ(s.selectedText(), "DEFAULT");
        // The colour-name file is created with its default text.
        std::string names = sim::readFile(s.paletteDir + "色名.txt");
        EXPECT_EQ(names.substr(names.size() - 9), "白=FFFFFF");
    }
    {
        Session s("tree_missing");
        EXPECT_TRUE(s.treeItems().empty());
        DWORD a = GetFileAttributesA(s.paletteDir.c_str());
        EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY));
        EXPECT_TRUE(sim::fileExists(s.paletteDir + "色名.txt"));
        // 再読込 lists the folder now that it exists.
        s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0);
        EXPECT_EQ(texts(s.treeItems()), std::vector<std::string>{"DEFAULT"});
    }
    {
        Session s("tree_populated", populate);
        auto items = s.treeItems();
        EXPECT_EQ(texts(items), (std::vector<std::string>{"A/", "B/", "alpha", "DEFAULT", "zeta"}));
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(texts(items[0].children), (std::vector<std::string>{"inA", "twin"}));
        EXPECT_EQ(texts(items[1].children), (std::vector<std::string>{"twin"}));
    }
}

// How often tintbox asked the tree for an item's text or data.
struct TreeQueries {
    static inline decltype(&SendMessageA) previous = nullptr;
    static inline int count = 0;
    static LRESULT WINAPI send(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == TVM_GETITEMA) ++count;
        return previous(w, msg, wp, lp);
    }
};

// Lower-case byte order: for names of ASCII letters and digits, the order the tree keeps.
std::vector<std::string> caselessSorted(std::vector<std::string> v) {
    auto lower = [](std::string t) {
        for (char &c : t)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return t;
    };
    std::sort(v.begin(), v.end(),
              [&](const std::string &a, const std::string &b) { return lower(a) < lower(b); });
    return v;
}

TEST(TintboxTree, ManyPalettesAreSortedWithoutReadingTheTreeBackPerItem) {
    // Names in mixed case, made in an order unrelated to the sorted one.
    const char *const prefixes[] = {"b", "B", "a", "C", "c1", "A0"};
    const int n = 150;
    std::vector<std::string> top, inM, inZ;
    for (int i = 0; i < n; ++i) {
        std::string name = prefixes[i % 6] + std::to_string((i * 37) % n);
        (i % 3 == 0 ? top : i % 3 == 1 ? inM : inZ).push_back(name);
    }
    auto prepare = [&](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        for (const char *f : {"z", "M", "b0"})
            CreateDirectoryA((d + f).c_str(), nullptr);
        for (int i = 0; i < n; ++i) {
            const std::vector<std::string> &group = i % 3 == 0 ? top : i % 3 == 1 ? inM : inZ;
            const std::string folder = i % 3 == 0 ? "" : i % 3 == 1 ? "M\\" : "z\\";
            writePalette(d + folder + group[i / 3] + ".cpe", paletteText("123456"));
        }
    };
    TreeQueries::count = 0;
    Session s(
        "tree_many", prepare, "0.92",
        [](HMODULE tintbox) {
            TreeQueries::previous = reinterpret_cast<decltype(&SendMessageA)>(
                sim::replaceImport(tintbox, "user32.dll", "SendMessageA",
                                   reinterpret_cast<void *>(TreeQueries::send)));
            ASSERT_NE(TreeQueries::previous, nullptr);
        },
        "", false);
    std::vector<std::string> palettes = top;
    palettes.push_back("DEFAULT");
    std::vector<std::string> expected = {"b0/", "M/", "z/"};
    for (const std::string &p : caselessSorted(palettes))
        expected.push_back(p);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "after 再読込" : "at start");
        auto items = s.treeItems();
        EXPECT_EQ(texts(items), expected);
        ASSERT_EQ(items.size(), expected.size());
        EXPECT_TRUE(items[0].children.empty());
        EXPECT_EQ(texts(items[1].children), caselessSorted(inM));
        EXPECT_EQ(texts(items[2].children), caselessSorted(inZ));
        // Reading each sibling back at every insertion asks thousands of times here.
        EXPECT_LT(TreeQueries::count, n);
        TreeQueries::count = 0;
        s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0);
    }
}

// The tree's image lists as tintbox creates and releases them, and what the tree still held
// at each release.
struct ImageLists {
    HWND tree = nullptr;
    std::vector<HIMAGELIST> created, destroyed, heldByTree;
    static ImageLists &get() {
        static ImageLists l;
        return l;
    }
    static HIMAGELIST WINAPI create(int cx, int cy, UINT flags, int initial, int grow) {
        HIMAGELIST h = ImageList_Create(cx, cy, flags, initial, grow);
        get().created.push_back(h);
        return h;
    }
    static BOOL WINAPI destroy(HIMAGELIST h) {
        ImageLists &l = get();
        l.destroyed.push_back(h);
        l.heldByTree.push_back(l.tree && IsWindow(l.tree)
                                   ? reinterpret_cast<HIMAGELIST>(
                                         SendMessageA(l.tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0))
                                   : nullptr);
        return ImageList_Destroy(h);
    }
};

TEST(TintboxTree, ImageListIsReleasedAtExit) {
    ImageLists &l = ImageLists::get();
    l = ImageLists{};
    Session s("image_list", {}, "0.92", [](HMODULE tintbox) {
        for (auto [name, with] :
             {std::pair<const char *, void *>{"ImageList_Create",
                                              reinterpret_cast<void *>(&ImageLists::create)},
              {"ImageList_Destroy", reinterpret_cast<void *>(&ImageLists::destroy)}})
            sim::replaceImport(tintbox, "comctl32.dll", name, with);
    });
    l.tree = s.tree();
    ASSERT_EQ(l.created.size(), 1u);
    ASSERT_NE(l.created[0], nullptr);
    EXPECT_EQ(
        reinterpret_cast<HIMAGELIST>(SendMessageA(s.tree(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0)),
        l.created[0]);
    EXPECT_EQ(ImageList_GetImageCount(l.created[0]), 2);
    // Reloading the list keeps the one image list.
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0);
    EXPECT_EQ(l.created.size(), 1u);
    EXPECT_TRUE(l.destroyed.empty());
    s.host().stop();
    EXPECT_EQ(l.destroyed, l.created) << "released once at exit";
    EXPECT_EQ(l.heldByTree, std::vector<HIMAGELIST>{nullptr}) << "taken back from the tree first";
}

TEST(TintboxTree, StoredNameInTwoFoldersSelectsTheLastFound) {
    Session s("tree_twin", [](const std::string &d) {
        populate(d);
        WritePrivateProfileStringA("カラーパレット", "select", "twin",
                                   sim::Host::get().iniPath().c_str());
    });
    // The folder listed last by the file system is the one whose item is selected.
    std::string last;
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((s.paletteDir + "*").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    do {
        std::string n = fd.cFileName;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (n == "A" || n == "B")) last = n;
    } while (FindNextFileA(f, &fd));
    FindClose(f);
    EXPECT_EQ(s.selectedText(), "twin");
    HTREEITEM item =
        reinterpret_cast<HTREEITEM>(SendMessageA(s.tree(), TVM_GETNEXTITEM, TVGN_CARET, 0));
    HTREEITEM parent = reinterpret_cast<HTREEITEM>(
        SendMessageA(s.tree(), TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
    char buf[32] = "";
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = parent;
    tv.pszText = buf;
    tv.cchTextMax = sizeof buf;
    SendMessageA(s.tree(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    EXPECT_EQ(std::string(buf), last);

    // Choosing a palette in the tree loads it: cell 0 of zeta is red.
    ASSERT_TRUE(s.select("", "zeta"));
    SendMessageA(s.cell(0), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(tbtest::clipboardText(), "FF0000");
    ASSERT_TRUE(s.select("A", "inA"));
    SendMessageA(s.cell(0), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(tbtest::clipboardText(), "123456");
}

TEST(TintboxCells, DefaultCounterAndSpecialMessage) {
    Session s("default_counter",
              [](const std::string &d) { CreateDirectoryA(d.c_str(), nullptr); });
    for (int j = 0; j < 32; ++j)
        s.clickCell(j);
    s.host().pump(50);
    EXPECT_EQ(tbtest::dialogsWithCaption("coution").size(), 31u);
    auto love = tbtest::dialogsWithCaption("i love you");
    ASSERT_EQ(love.size(), 1u);
    EXPECT_EQ(love[0].text.substr(0, 14), "　　┐　　　┌");
    // A break in the order starts over: 0 1 2 3 5 then 0..31 again is needed.
    sim::Dialogs::get().clear();
    for (int j : {0, 1, 2, 3, 5})
        s.clickCell(j);
    for (int j = 1; j < 32; ++j)
        s.clickCell(j);
    s.host().pump(50);
    EXPECT_TRUE(tbtest::dialogsWithCaption("i love you").empty());
    EXPECT_EQ(tbtest::dialogsWithCaption("coution").size(), 36u);
    EXPECT_EQ(tbtest::dialogsWithCaption("coution")[0].text, "DEFAULTは編集できません");
}

TEST(TintboxCells, RightClickCopiesInTheChosenCase) {
    Session s("copy", [](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        writePalette(d + "p.cpe", paletteText("FF8080;ピンク"));
    });
    ASSERT_TRUE(s.select("", "p"));
    SendMessageA(s.cell(0), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(tbtest::clipboardText(), "FF8080");
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(105, BN_CLICKED), 0); // 16進数を小文字変更
    EXPECT_EQ(IsDlgButtonChecked(s.window, 105), BST_CHECKED);
    SendMessageA(s.cell(0), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(tbtest::clipboardText(), "ff8080");
}

// A drag whose capture another window takes (a switch to another program, a message box)
// never sees its release: it is over, so the cell copies again and shows no drag cursor.
TEST(TintboxDrags, EndWhenAnotherWindowTakesTheCapture) {
    Session s("drag_capture", [](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        writePalette(d + "p.cpe", paletteText("FF8080;ピンク"));
    });
    ASSERT_TRUE(s.select("", "p"));
    auto emptyClipboard = [] {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        CloseClipboard();
    };
    for (HWND source : {s.cell(0), s.myButton(2)}) {
        SCOPED_TRACE(GetDlgCtrlID(source));
        ASSERT_NE(source, nullptr);
        SendMessageA(source, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
        const std::string copied = tbtest::clipboardText();
        ASSERT_EQ(copied.size(), 6u);
        emptyClipboard();
        SendMessageA(source, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        ASSERT_EQ(GetCapture(), source);
        // The right button copies nothing while a drag runs.
        SendMessageA(source, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(5, 5));
        EXPECT_EQ(tbtest::clipboardText(), "");
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        SendMessageA(source, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, 6));
        HCURSOR dragCursor = GetCursor();
        ASSERT_NE(dragCursor, LoadCursor(nullptr, IDC_ARROW)) << "the drag shows its cursor";
        ASSERT_NE(dragCursor, nullptr);
        SetCapture(s.tree());
        EXPECT_EQ(GetCapture(), s.tree()) << "the capture stays with the window that took it";
        ReleaseCapture();
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        SendMessageA(source, WM_MOUSEMOVE, 0, MAKELPARAM(6, 6));
        EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
        ICONINFO info{};
        EXPECT_FALSE(GetIconInfo(dragCursor, &info)) << "the drag cursor is released";
        SendMessageA(source, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
        EXPECT_EQ(tbtest::clipboardText(), copied);
    }
}

// The cursor a drag carries: the colour inside a white ring inside a black one, held at
// (15, 15), opaque everywhere.
TEST(TintboxDrags, CursorShowsTheColourInAFrame) {
    Session s("drag_cursor", [](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        writePalette(d + "p.cpe", paletteText("FF8040"));
    });
    ASSERT_TRUE(s.select("", "p"));
    SendMessageA(s.cell(0), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    SendMessageA(s.cell(0), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, 6));
    HCURSOR cursor = GetCursor();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 15u);
    EXPECT_EQ(info.yHotspot, 15u);
    ASSERT_NE(info.hbmColor, nullptr);
    auto pixels = [](HBITMAP bmp, int bits) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = 32;
        bi.bmiHeader.biHeight = -32;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = static_cast<WORD>(bits);
        bi.bmiHeader.biCompression = BI_RGB;
        std::vector<uint32_t> out(32 * 32);
        HDC dc = GetDC(nullptr);
        int rows = GetDIBits(dc, bmp, 0, 32, out.data(), &bi, DIB_RGB_COLORS);
        ReleaseDC(nullptr, dc);
        EXPECT_EQ(rows, 32);
        return out;
    };
    std::vector<uint32_t> colour = pixels(info.hbmColor, 32), mask = pixels(info.hbmMask, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    for (uint32_t m : mask)
        ASSERT_EQ(m & 0xFFFFFF, 0u) << "an AND mask of zeros shows every pixel";
    auto at = [&](int x, int y) { return colour[y * 32 + x] & 0xFFFFFF; };
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(at(i, 0), 0u) << i;
        EXPECT_EQ(at(i, 31), 0u) << i;
        EXPECT_EQ(at(0, i), 0u) << i;
        EXPECT_EQ(at(31, i), 0u) << i;
    }
    for (int i = 1; i <= 30; ++i) {
        EXPECT_EQ(at(i, 1), 0xFFFFFFu) << i;
        EXPECT_EQ(at(i, 30), 0xFFFFFFu) << i;
        EXPECT_EQ(at(1, i), 0xFFFFFFu) << i;
        EXPECT_EQ(at(30, i), 0xFFFFFFu) << i;
    }
    for (auto [x, y] : {std::pair{2, 2}, {15, 15}, {29, 2}, {2, 29}, {29, 29}})
        EXPECT_EQ(at(x, y), 0xFF8040u) << x << "," << y;
    SendMessageA(s.cell(0), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST(TintboxDrags, OntoMyPaletteAndOtherCells) {
    Session s("drag_cells", [](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        writePalette(d + "p.cpe", paletteText("111111;one,222222;two"));
    });
    HWND my = s.myPalette();
    ASSERT_NE(my, nullptr);
    ASSERT_TRUE(IsWindowVisible(my));
    SetWindowPos(my, HWND_TOP, 500, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    s.host().pump(20);

    // DEFAULT: a drop onto button 3 moves button 3's old colour to the previous slot.
    s.dragTo(s.cell(1), Session::centre(s.myButton(3)));
    s.host().stop();
    std::string ini = sim::readFile(s.host().iniPath());
    // FF0000 (cell 1 of DEFAULT) now stands as my-palette entry 3.
    EXPECT_NE(ini.find("mypalette=FF0000,FF8080,800000,FF0000,"), std::string::npos) << ini;
}

TEST(TintboxDrags, SwapWithinThePaletteAndRefusedForDefault) {
    Session s("drag_swap", [](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        writePalette(d + "p.cpe", paletteText("111111;one,222222;two"));
    });
    s.dragTo(s.cell(0), Session::centre(s.cell(8)));
    EXPECT_EQ(tbtest::dialogsWithCaption("caution").size(), 1u);
    EXPECT_EQ(tbtest::dialogsWithCaption("caution").at(0).text, "DEFAULTは並べ替えできません");

    ASSERT_TRUE(s.select("", "p"));
    s.dragTo(s.cell(0), Session::centre(s.cell(8)));
    std::string text = sim::readFile(s.paletteFile("p"));
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "222222;two,111111;one,808080,404040");

    // With パレット入れ替え可 off nothing happens.
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(106, BN_CLICKED), 0);
    s.dragTo(s.cell(0), Session::centre(s.cell(8)));
    EXPECT_EQ(sim::readFile(s.paletteFile("p")), text);
}

TEST(TintboxDrags, DropOnMyPaletteButton15DoesNothing) {
    Session s("drag_15");
    HWND my = s.myPalette();
    ASSERT_NE(my, nullptr);
    SetWindowPos(my, HWND_TOP, 500, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    s.dragTo(s.cell(1), Session::centre(s.myButton(15)));
    s.host().stop();
    std::string ini = sim::readFile(s.host().iniPath());
    EXPECT_NE(ini.find("mypalette=FF0000,FF8080,800000,400000,"), std::string::npos) << ini;
}

TEST(TintboxCells, TooltipFollowsTheCellUnderTheCursor) {
    Session s("tooltip", [](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        writePalette(d + "p.cpe", paletteText("ff8080;ピンク,00ff00"));
    });
    auto tool = tbtest::gridTool(s.window);
    EXPECT_EQ(tool.first, s.cell(0));
    EXPECT_EQ(tool.second, "#FFFFFF\r\n白");
    ASSERT_TRUE(s.select("", "p"));
    // The cell under the tip now holds another colour: the tip says so at once.
    EXPECT_EQ(tbtest::gridTool(s.window),
              std::make_pair(s.cell(0), std::string("#FF8080\r\nピンク")));
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(105, BN_CLICKED), 0); // lower-case hex on
    for (int j : {8, 0}) {
        s.host().send(s.fp, WM_SETCURSOR, reinterpret_cast<WPARAM>(s.cell(j)),
                      MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        tool = tbtest::gridTool(s.window);
        EXPECT_EQ(tool.first, s.cell(j));
    }
    // Upper case whatever the option says.
    EXPECT_EQ(tool.second, "#FF8080\r\nピンク");
    s.host().send(s.fp, WM_SETCURSOR, reinterpret_cast<WPARAM>(s.cell(8)),
                  MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(tbtest::gridTool(s.window).second, "#00FF00");
}

// The cells outlive the exit: the host destroys its window later, after which tintbox may be
// gone. No procedure of tintbox may be left on them, whichever cell the tip last stood on.
TEST(TintboxCells, ExitLeavesNoProcedureOfTintboxOnTheCells) {
    Session s("cell_procedures");
    auto *module = reinterpret_cast<const uint8_t *>(GetModuleHandleA("tintbox.auf"));
    ASSERT_NE(module, nullptr);
    auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(module);
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(module + dos->e_lfanew);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(module),
                    end = begin + nt->OptionalHeader.SizeOfImage;
    auto inTintbox = [&](HWND w) {
        uintptr_t p = static_cast<uintptr_t>(GetWindowLongPtrA(w, GWLP_WNDPROC));
        return p >= begin && p < end;
    };
    ASSERT_TRUE(inTintbox(s.cell(1)));
    s.host().send(s.fp, WM_SETCURSOR, reinterpret_cast<WPARAM>(s.cell(9)),
                  MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    ASSERT_EQ(tbtest::gridTool(s.window).first, s.cell(9));
    s.fp->func_exit(s.fp);
    for (int j = 0; j < 32; ++j)
        EXPECT_FALSE(inTintbox(s.cell(j))) << "cell " << j;
    EXPECT_FALSE(inTintbox(s.tree()));
}

TEST(TintboxTree, DoubleClickAndEnterApplyThePalette) {
    Session s("tree_apply", [](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        writePalette(d + "p.cpe", paletteText("123456"));
    });
    auto *pal = reinterpret_cast<uint32_t *>(
        reinterpret_cast<uint8_t *>(GetModuleHandleA("exedit.auf")) +
        sim::procAddress<uint32_t (*)(int)>(GetModuleHandleA("exedit.auf"),
                                            "SimExedit_OffsetOf")(117));
    ASSERT_TRUE(s.select("", "p"));
    pal[0] = 0;
    NMHDR nm{s.tree(), 1, static_cast<UINT>(NM_DBLCLK)};
    s.host().send(s.fp, WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(pal[0], 0x563412u);
    pal[0] = 0;
    SetFocus(s.tree());
    SendMessageA(s.tree(), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(pal[0], 0x563412u);
}

// The built-in palette is the first thing a fresh tintbox shows: its start with each of its
// allocations refused in turn. The palette was a function's static, whose first use went
// through the C++ runtime's set-up of its guard, which crashed when its allocation failed.
// The palette folder was taken only at the start, so memory running out there left the
// session without one: nothing listed, not even after 再読込. And a start cut short while
// reading the settings wrote the half it had over the stored ones at the exit (the colours
// of マイパレット became black); the selected palette's name is long enough to be allocated.
// The refusals run in eight parts, every eighth allocation each: the parts stand next to each
// other in the case list, so the shards of this executable share them out.
constexpr size_t kStartParts = 8;
struct StartWithEachAllocationRefused : testing::TestWithParam<size_t> {};

TEST_P(StartWithEachAllocationRefused, ShowsTheBuiltInPalette) {
    // Without the folder the colour-name file was made in the current folder.
    const std::string stray = "色名.txt";
    DeleteFileA(stray.c_str());
    const std::string mine = "わたしのパレットその一";
    const char *const myPalette = "0A0B0C,FFFFFF,123456,400000,00FF00,80FF80,008000,004000,"
                                  "0000FF,8080FF,000080,000040,FFFFFF,808080,654321,";
    const std::pair<const char *, const char *> stored[] = {{"check2", "1"},
                                                            {"check3", "0"},
                                                            {"check4", "2"},
                                                            {"select", mine.c_str()},
                                                            {"mypalette", myPalette}};
    std::unique_ptr<sim::FailingImports> heap;
    size_t k = 1 + GetParam();
    for (;; k += kStartParts) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " refused");
        bool reached = false;
        {
            Session s(
                "start-memory",
                [&](const std::string &dir) {
                    CreateDirectoryA(dir.c_str(), nullptr);
                    writePalette(dir + mine + ".cpe", paletteText("123456"));
                    std::string ini = sim::Host::get().iniPath();
                    for (const auto &[key, value] : stored)
                        WritePrivateProfileStringA("カラーパレット", key, value, ini.c_str());
                },
                "0.92",
                [&](HMODULE tintbox) {
                    heap = std::make_unique<sim::FailingImports>(tintbox);
                    heap->arm(k);
                },
                "", false);
            ASSERT_TRUE(heap && heap->heapPatched());
            heap->disarm();
            reached = heap->failed();
            heap.reset();
            sim::Dialogs::get().seen(); // a window part that could not be made may say so
            // The grid and the my-palette window are there to work with.
            EXPECT_NE(s.cell(0), nullptr);
            EXPECT_NE(s.cell(31), nullptr);
            EXPECT_NE(s.myPalette(), nullptr);
            // An edit is saved only over the palette it was read from: a start that could not
            // read it shows other colours, which must not replace the file's.
            if (s.cell(1)) {
                sim::Dialogs::get().clear();
                sim::Dialogs::get().answer([](HWND dlg) {
                    SetDlgItemTextA(dlg, 218, "EB6101");
                    sim::clickButton(dlg, IDOK);
                });
                sim::Dialogs::get().press(IDOK); // a refusal to save says so
                s.clickCell(1);
                sim::Dialogs::get().clear();
                const std::string saved = sim::readFile(s.paletteDir + mine + ".cpe");
                EXPECT_EQ(saved.rfind("123456", 0), 0u) << saved;
            }
            // A start cut short may not have listed the palettes; 再読込 lists them.
            bool listed = s.select("", mine) && s.select("", "DEFAULT");
            if (!listed) {
                s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, 0), 0);
                listed = s.select("", mine) && s.select("", "DEFAULT");
            }
            ASSERT_TRUE(listed);
            // Its colours reach the editor: white, red, yellow, ..., as the editor keeps them.
            uint32_t *pal = s.editorPalette();
            ASSERT_NE(pal, nullptr);
            std::memset(pal, 0, 32 * 4);
            s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
            EXPECT_EQ(pal[0], 0xFFFFFFu);
            EXPECT_EQ(pal[1], 0x0000FFu);
            EXPECT_EQ(pal[2], 0x00FFFFu);
            EXPECT_EQ(pal[31], 0x202020u);
            // And the palette file is read from the folder it was listed from.
            ASSERT_TRUE(s.select("", mine));
            s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
            EXPECT_EQ(pal[0], 0x563412u);
            EXPECT_FALSE(sim::fileExists(stray));
        }
        // The exit wrote back what was read, or nothing.
        std::string ini = sim::Host::get().iniPath();
        for (const auto &[key, value] : stored) {
            char text[300] = "";
            GetPrivateProfileStringA("カラーパレット", key, "", text, sizeof text, ini.c_str());
            EXPECT_STREQ(text, value) << key;
        }
        if (!reached) break;
        ASSERT_LT(k, 2000u);
    }
    EXPECT_GT(k, 1 + GetParam()) << "no allocation of this part was refused";
}
INSTANTIATE_TEST_SUITE_P(TintboxMemory, StartWithEachAllocationRefused,
                         testing::Range<size_t>(0, kStartParts));
