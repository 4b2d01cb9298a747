// The colour dialog driven through its controls, opened from the palette window.
#include "tintbox/tests/session.h"

#include "sim/host/gdi_ledger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

using tbtest::Session;

namespace {

void prepare(const std::string &d) {
    CreateDirectoryA(d.c_str(), nullptr);
    ASSERT_TRUE(sim::writeFile(d + "warm.cpe", "FF8040;橙,000001\r\n"));
}

std::string text(HWND dlg, int id) {
    char buf[300] = "";
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

// The numbers R G B H S V and the hex text.
std::vector<std::string> numbers(HWND dlg) {
    std::vector<std::string> v;
    for (int id = 212; id <= 218; ++id)
        v.push_back(text(dlg, id));
    return v;
}

void command(HWND dlg, int id) {
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// Records every change of an edit's text (WM_SETTEXT with a new value) with its time.
struct SetTextLog {
    explicit SetTextLog(HWND edit) : edit(edit) {
        active = this;
        previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
    }
    ~SetTextLog() { restore(); }
    void restore() {
        if (previous) SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        previous = nullptr;
        active = nullptr;
    }
    std::vector<std::pair<DWORD, int>> take() {
        restore();
        return changes;
    }
    static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        SetTextLog *self = active;
        if (msg == WM_SETTEXT && lp && self) {
            std::string now = text(GetParent(h), GetDlgCtrlID(h));
            const char *next = reinterpret_cast<const char *>(lp);
            if (now != next && *next)
                self->changes.push_back({GetTickCount() - self->t0, std::atoi(next)});
        }
        return CallWindowProcA(self ? self->previous : DefWindowProcA, h, msg, wp, lp);
    }
    HWND edit;
    WNDPROC previous = nullptr;
    DWORD t0 = 0;
    std::vector<std::pair<DWORD, int>> changes;
    static inline SetTextLog *active = nullptr;
};

// Opens the dialog for palette cell j and runs body inside it; body ends it.
void inDialog(Session &s, int j, std::function<void(HWND)> body) {
    bool ran = false;
    sim::Dialogs::get().answer([&](HWND dlg) {
        ran = true;
        // The answer comes before the modal loop first shows the dialog.
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
        body(dlg);
    });
    s.clickCell(j);
    EXPECT_TRUE(ran);
}

} // namespace

TEST(ColourDialog, OpensWithTheEntryAndFollowsTypedValues) {
    Session s("dialog_typed", prepare);
    ASSERT_TRUE(s.select("", "warm"));
    std::string before = sim::readFile(s.paletteFile("warm"));
    inDialog(s, 0, [&](HWND dlg) {
        char title[64];
        GetWindowTextA(dlg, title, sizeof title);
        EXPECT_STREQ(title, "色選択");
        EXPECT_EQ(text(dlg, 211), "橙");
        EXPECT_EQ(numbers(dlg),
                  (std::vector<std::string>{"255", "128", "64", "20", "74", "100", "FF8040"}));
        EXPECT_EQ(text(dlg, 219), "FF8040"); // no previous colour yet
        struct Step {
            int id;
            const char *typed;
            std::vector<std::string> want;
        } steps[] = {
            {213, "0", {"255", "0", "64", "344", "100", "100", "FF0040"}},
            {213, "300", {"255", "300", "64", "60", "74", "100", "FFFF40"}}, // clamped value
            {215, "120", {"66", "255", "66", "120", "74", "100", "42FF42"}},
            {215, "480", {"66", "255", "66", "480", "74", "100", "42FF42"}}, // H wraps
            {216, "0", {"255", "255", "255", "480", "0", "100", "FFFFFF"}},
            {218, "", {"0", "0", "0", "480", "0", "0", ""}},
            {218, "00ff00", {"0", "255", "0", "120", "100", "100", "00ff00"}},
        };
        for (const Step &st : steps) {
            SetDlgItemTextA(dlg, st.id, st.typed);
            EXPECT_EQ(numbers(dlg), st.want) << st.id << " " << st.typed;
        }
        SetDlgItemTextA(dlg, 218, "FF8040");
        command(dlg, 239); // 補色
        EXPECT_EQ(text(dlg, 218), "40BFFF");
        SetDlgItemTextA(dlg, 218, "FF8040");
        command(dlg, 240); // 反対色
        EXPECT_EQ(text(dlg, 218), "007FBF");
        // Axis buttons: the choice outlives the dialog.
        command(dlg, 233 + 1);
        command(dlg, 200); // CANCEL
    });
    EXPECT_EQ(sim::readFile(s.paletteFile("warm")), before);
    s.host().stop();
    EXPECT_EQ(GetPrivateProfileIntA("カラーパレット", "check4", -1, s.host().iniPath().c_str()), 1);
}

TEST(ColourDialog, ArrowKeysSpinButtonsAndTheirRepeat) {
    Session s("dialog_spin", prepare);
    ASSERT_TRUE(s.select("", "warm"));
    inDialog(s, 8, [&](HWND dlg) { // 000001
        // A spin button at its bound shows pressed: R and G at 0, S at 100, V at 0; B at 1 is
        // not at its lower bound.
        auto pressed = [&](int id) {
            return (SendMessageA(GetDlgItem(dlg, id), BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
        };
        for (auto [id, want] : {std::pair{220, false},
                                {221, true},
                                {223, true},
                                {225, false},
                                {228, true},
                                {229, false},
                                {231, true}})
            EXPECT_EQ(pressed(id), want) << id;
        HWND red = GetDlgItem(dlg, 212);
        SendMessageA(red, WM_KEYDOWN, VK_DOWN, 0);
        EXPECT_EQ(text(dlg, 212), "0");
        SendMessageA(red, WM_KEYDOWN, VK_UP, 0);
        EXPECT_EQ(text(dlg, 212), "1");
        EXPECT_EQ(text(dlg, 218), "010001");
        SetDlgItemTextA(dlg, 212, "0");

        // Holding the up button of R: one step, 500 ms, then a step every 40 ms. Every
        // change of R's text is recorded as it happens, so a busy machine that delays the
        // loop below cannot merge steps.
        HWND up = GetDlgItem(dlg, 220);
        SetTextLog log(red);
        DWORD t0 = GetTickCount();
        log.t0 = t0;
        SendMessageA(up, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        while (GetTickCount() - t0 < 2900)
            sim::Host::pump(2);
        SendMessageA(up, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        std::vector<std::pair<DWORD, int>> changes = log.take(); // [0]: the press itself
        ASSERT_GE(changes.size(), 50u);
        EXPECT_EQ(changes[0].second, 1);
        EXPECT_GE(changes[1].first, 480u);
        EXPECT_LE(changes[1].first, 620u);
        DWORD span = changes[41].first - changes[1].first; // 40 repeat steps
        EXPECT_GE(span, 40u * 30);
        EXPECT_LE(span, 40u * 70);
        // A pause of more than 99 ms starts the run again, as a loaded machine can make one
        // between two ticks; the run is followed through the recorded times. A pause within a
        // tick of the limit could be counted either way, so the steps after it are not judged.
        int run = 1; // the press
        for (size_t i = 1; i < changes.size(); ++i) {
            DWORD pause = changes[i].first - changes[i - 1].first;
            if (i > 1 && pause >= 98 && pause <= 101) break;
            run = pause > 99 ? 1 : run + 1;
            int from = changes[i - 1].second, by = changes[i].second - from;
            bool fast = run >= 42 && from % 5 == 0; // the 42nd step of a run on
            EXPECT_EQ(by, fast ? 5 : 1) << "step " << i + 1 << " from " << from << ", of run "
                                        << run << " after " << pause << " ms";
        }
        // Released: no more steps.
        std::string held = text(dlg, 212);
        sim::Host::pump(150);
        EXPECT_EQ(text(dlg, 212), held);

        // At the bound the up button keeps its pressed look.
        SetDlgItemTextA(dlg, 212, "255");
        SendMessageA(red, WM_KEYDOWN, VK_UP, 0);
        EXPECT_EQ(text(dlg, 212), "255");
        InvalidateRect(dlg, nullptr, FALSE);
        UpdateWindow(dlg);
        EXPECT_TRUE(SendMessageA(up, BM_GETSTATE, 0, 0) & BST_PUSHED);
        EXPECT_FALSE(SendMessageA(GetDlgItem(dlg, 224), BM_GETSTATE, 0, 0) & BST_PUSHED);
        // Numbers too long for an int stop at the bounds as well.
        SetDlgItemTextA(dlg, 212, "99999999999");
        SendMessageA(red, WM_KEYDOWN, VK_UP, 0);
        EXPECT_EQ(text(dlg, 212), "255");
        SetDlgItemTextA(dlg, 217, "-99999999999");
        SendMessageA(GetDlgItem(dlg, 217), WM_KEYDOWN, VK_DOWN, 0);
        EXPECT_EQ(text(dlg, 217), "0");
        command(dlg, 200);
    });
}

TEST(ColourDialog, StripSquareAndSwatch) {
    Session s("dialog_mouse", prepare);
    ASSERT_TRUE(s.select("", "warm"));
    SetWindowPos(s.timeline(), HWND_TOP, 420, 600, 500, 300, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    auto drops = sim::procAddress<int (*)()>(GetModuleHandleA("exedit.auf"), "SimExedit_DropCount");
    inDialog(s, 0, [&](HWND dlg) {
        command(dlg, 233);                                                  // axis R
        SendMessageA(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(225, 45)); // strip
        EXPECT_EQ(text(dlg, 212), "127");
        SendMessageA(dlg, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(325, 45));
        EXPECT_EQ(text(dlg, 212), "255");
        // The swatch copies nothing while the strip or the square is dragged.
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        CloseClipboard();
        SendMessageA(dlg, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(170, 100));
        EXPECT_EQ(tbtest::clipboardText(), "");
        SendMessageA(dlg, WM_LBUTTONUP, 0, MAKELPARAM(325, 45));
        SendMessageA(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 100)); // square
        SendMessageA(dlg, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(170, 100));
        EXPECT_EQ(tbtest::clipboardText(), "");
        SendMessageA(dlg, WM_LBUTTONUP, 0, MAKELPARAM(300, 100));
        command(dlg, 236);                                                  // axis H
        SendMessageA(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(325, 60)); // square: S, V full
        SendMessageA(dlg, WM_LBUTTONUP, 0, MAKELPARAM(325, 60));
        EXPECT_EQ(text(dlg, 216), "100");
        EXPECT_EQ(text(dlg, 217), "100");
        SendMessageA(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(125, 45)); // strip: H 0
        SendMessageA(dlg, WM_LBUTTONUP, 0, MAKELPARAM(125, 45));
        EXPECT_EQ(text(dlg, 218), "FF0000");
        // Right button on the swatch copies the value.
        SendMessageA(dlg, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(170, 100));
        EXPECT_EQ(tbtest::clipboardText(), "FF0000");
        // The swatch dragged onto the timeline drops a figure of that colour.
        SendMessageA(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(170, 100));
        SetCursorPos(600, 700);
        sim::Host::pump(20);
        SendMessageA(dlg, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
        EXPECT_EQ(drops(), 1);
        // Escape ends a drag without a drop and keeps the dialog open.
        SendMessageA(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(170, 100));
        SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(IsWindow(dlg));
        SendMessageA(dlg, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
        EXPECT_EQ(drops(), 1);
        command(dlg, 200);
    });
}

// A swatch drag whose capture another window takes (a switch to another program, a message
// box) never sees its release: it ends there, and its cursor with it.
TEST(ColourDialog, SwatchDragEndsWhenTheCaptureIsTaken) {
    Session s("dialog_capture", prepare);
    ASSERT_TRUE(s.select("", "warm"));
    SetWindowPos(s.timeline(), HWND_TOP, 420, 600, 500, 300, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    auto drops = sim::procAddress<int (*)()>(GetModuleHandleA("exedit.auf"), "SimExedit_DropCount");
    inDialog(s, 0, [&](HWND dlg) {
        ICONINFO info{};
        SendMessageA(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(170, 100));
        ASSERT_EQ(GetCapture(), dlg);
        HCURSOR first = GetCursor();
        ASSERT_TRUE(GetIconInfo(first, &info));
        DeleteObject(info.hbmMask);
        DeleteObject(info.hbmColor);
        SetCapture(s.window);
        EXPECT_EQ(GetCapture(), s.window) << "the capture stays with the window that took it";
        EXPECT_FALSE(GetIconInfo(first, &info)) << "the drag cursor is released";
        SendMessageA(dlg, WM_MOUSEMOVE, 0, MAKELPARAM(170, 100));
        EXPECT_NE(GetCursor(), first);
        ReleaseCapture();
        // A release that reaches the dialog later drops nothing.
        SetCursorPos(600, 700);
        sim::Host::pump(20);
        SendMessageA(dlg, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
        EXPECT_EQ(drops(), 0);
        // The next drag is a whole one again.
        SendMessageA(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(170, 100));
        EXPECT_EQ(GetCapture(), dlg);
        SendMessageA(dlg, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
        EXPECT_EQ(drops(), 1);
        EXPECT_EQ(GetCapture(), nullptr);
        command(dlg, 200);
    });
}

TEST(ColourDialog, NameEditAndLookup) {
    Session s("dialog_name", prepare);
    ASSERT_TRUE(s.select("", "warm"));
    inDialog(s, 0, [&](HWND dlg) {
        SetDlgItemTextA(dlg, 211, "赤,色；");
        EXPECT_EQ(text(dlg, 211), "赤色");
        SendMessageA(GetDlgItem(dlg, 211), WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(text(dlg, 218), "FF0000");
        SetDlgItemTextA(dlg, 211, "no such colour");
        SendMessageA(GetDlgItem(dlg, 211), WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(text(dlg, 218), "FF0000");
        EXPECT_TRUE(IsWindow(dlg)); // Enter did not end the dialog
        command(dlg, 200);
    });
}

TEST(ColourDialog, OkWritesThePaletteAndRegistersTheName) {
    Session s("dialog_ok", prepare);
    ASSERT_TRUE(s.select("", "warm"));
    std::string names = s.paletteDir + "色名.txt";
    std::string original = sim::readFile(names);
    auto confirm = [&](const char *name, const char *hex, int answer) {
        sim::Dialogs::get().clear();
        sim::Dialogs::get().answer([=](HWND dlg) {
            SetDlgItemTextA(dlg, 211, name);
            SetDlgItemTextA(dlg, 218, hex);
            sim::clickButton(dlg, IDOK);
        });
        if (answer) sim::Dialogs::get().press(answer);
        s.clickCell(1);
        return tbtest::dialogsWithCaption("確認");
    };
    auto previousSlot = [&] {
        SendMessageA(s.myButton(15), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));
        return tbtest::clipboardText();
    };
    // A new name: asked; No leaves the file. The entry's old colour (DEFAULT's, as the file
    // has no line for row 1) goes to my-palette slot 15.
    auto asked = confirm("朱", "EB6101", IDNO);
    EXPECT_EQ(previousSlot(), "FF0000");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "新しく色名(朱)、値(#EB6101)を登録しますか?");
    EXPECT_EQ(sim::readFile(names), original);
    std::string pal = sim::readFile(s.paletteFile("warm"));
    EXPECT_EQ(pal.substr(pal.find("\r\n") + 2, 17), "EB6101;朱,FF8080,");
    // Yes appends it after the missing line break.
    confirm("朱", "EB6101", IDYES);
    EXPECT_EQ(sim::readFile(names), original + "\r\n朱=EB6101\r\n");
    // A known name with another value: No, then Yes.
    asked = confirm("赤", "EE0000", IDNO);
    EXPECT_EQ(previousSlot(), "EB6101") << "the old colour, not the new one";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              "同名の色(赤)がありますが、値が違います\n#FF0000を#EE0000で上書きしますか?");
    EXPECT_EQ(sim::readFile(names), original + "\r\n朱=EB6101\r\n");
    confirm("赤", "EE0000", IDYES);
    std::string now = sim::readFile(names);
    EXPECT_NE(now.find("\r\n赤=EE0000\r\n緑=00FF00"), std::string::npos);
    EXPECT_EQ(now.find("赤=FF0000"), std::string::npos);
    // 色名登録の確認なし: no question at all.
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), 0);
    EXPECT_TRUE(confirm("新色", "123456", 0).empty());
    EXPECT_EQ(sim::readFile(names), now);

    // The previous colour shows in the next opening, and the old colour went to slot 15.
    inDialog(s, 1, [&](HWND dlg) {
        EXPECT_EQ(text(dlg, 219), "123456");
        command(dlg, 200);
    });
}

// Names as typed, at the name limit and with the characters the file treats specially,
// read back from a file of each encoding after the palette is loaded again. The files are
// converted with the system's own code page, as in the editor.
struct PaletteFileKind {
    const char *palette, *mark;
};

class TypedNames : public ::testing::TestWithParam<PaletteFileKind> {};

TEST_P(TypedNames, ComeBackFromTheFile) {
    const std::string n125(125, 'n'), n126(126, 'n'), n127(127, 'n'), n128(128, 'n');
    std::string wide;
    for (int i = 0; i < 63; ++i)
        wide += "表";
    const struct {
        std::string typed, stored;
    } names[] = {
        {n127, n127},
        {n128, n127},
        {n125 + "表", n125 + "表"},
        {n126 + "表", n126}, // the character that would end past the limit goes whole
        {"ポ表ソ[=]'\"\\|", "ポ表ソ[=]'\"\\|"},
        {"ｶﾞｷﾞ ｸﾞ", "ｶﾞｷﾞ ｸﾞ"},
        {"末尾 ", "末尾 "},
        {wide, wide}, // 126 bytes here, 189 as UTF-8
    };
    const PaletteFileKind kind = GetParam();
    const std::string mark = kind.mark;
    const bool be = mark == "\xFE\xFF", le = mark == "\xFF\xFE";
    std::string bytes = mark;
    for (char c : std::string("000000\r\n"))
        bytes += be ? std::string{'\0', c} : le ? std::string{c, '\0'} : std::string{c};
    Session s(std::string("dialog_names_") + kind.palette, [&](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        ASSERT_TRUE(sim::writeFile(d + kind.palette + ".cpe", bytes));
    });
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), 0); // no name registration
    ASSERT_TRUE(s.select("", kind.palette));
    for (int j = 0; j < 8; ++j) {
        inDialog(s, j, [&](HWND dlg) {
            SetDlgItemTextA(dlg, 211, names[j].typed.c_str());
            ASSERT_EQ(text(dlg, 211), names[j].typed);
            sim::clickButton(dlg, IDOK);
        });
    }
    EXPECT_EQ(sim::readFile(s.paletteFile(kind.palette)).substr(0, mark.size()), mark);
    ASSERT_TRUE(s.select("", "DEFAULT"));
    ASSERT_TRUE(s.select("", kind.palette));
    for (int j = 0; j < 8; ++j) {
        SCOPED_TRACE(j);
        inDialog(s, j, [&](HWND dlg) {
            EXPECT_EQ(text(dlg, 211), names[j].stored);
            command(dlg, 200);
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, TypedNames,
                         ::testing::Values(PaletteFileKind{"ansi", ""},
                                           PaletteFileKind{"le", "\xFF\xFE"},
                                           PaletteFileKind{"be", "\xFE\xFF"},
                                           PaletteFileKind{"u8", "\xEF\xBB\xBF"}));

// The colour-name file in each marked encoding, converted with the system's own code page:
// a new name is appended after the missing last line break and a changed value replaces its
// line, every other line coming back as it was; the new name is then found again.
class NameFileEncodings : public ::testing::TestWithParam<const char *> {};

TEST_P(NameFileEncodings, RegisteredNamesKeepTheFile) {
    const std::string mark = GetParam();
    auto encode = [&](const std::string &ansi) {
        std::wstring w(ansi.size(), L'\0');
        w.resize(MultiByteToWideChar(932, 0, ansi.data(), static_cast<int>(ansi.size()), &w[0],
                                     static_cast<int>(w.size())));
        std::string out = mark;
        if (mark == "\xEF\xBB\xBF") {
            std::string u8(w.size() * 3, '\0');
            u8.resize(WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &u8[0],
                                          static_cast<int>(u8.size()), nullptr, nullptr));
            return out + u8;
        }
        const bool be = mark == "\xFE\xFF";
        for (wchar_t u : w) {
            char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            out += be ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    const std::string before = ";表ｶﾅ=コメント\r\n表=111111\r\nｶﾅ=222222";
    Session s("dialog_name_file", [&](const std::string &d) {
        prepare(d);
        ASSERT_TRUE(sim::writeFile(d + "色名.txt", encode(before)));
    });
    ASSERT_TRUE(s.select("", "warm"));
    const std::string names = s.paletteDir + "色名.txt";
    auto confirm = [&](const char *name, const char *hex) {
        sim::Dialogs::get().clear();
        sim::Dialogs::get().answer([=](HWND dlg) {
            SetDlgItemTextA(dlg, 211, name);
            SetDlgItemTextA(dlg, 218, hex);
            sim::clickButton(dlg, IDOK);
        });
        sim::Dialogs::get().press(IDYES);
        s.clickCell(1);
        return tbtest::dialogsWithCaption("確認").size();
    };
    EXPECT_EQ(confirm("朱ｼｭ", "EB6101"), 1u);
    EXPECT_EQ(sim::readFile(names), encode(before + "\r\n朱ｼｭ=EB6101\r\n"));
    EXPECT_EQ(confirm("ｶﾅ", "0000FF"), 1u);
    EXPECT_EQ(sim::readFile(names),
              encode(";表ｶﾅ=コメント\r\n表=111111\r\nｶﾅ=0000FF\r\n朱ｼｭ=EB6101\r\n"));
    inDialog(s, 2, [&](HWND dlg) {
        SetDlgItemTextA(dlg, 211, "朱ｼｭ");
        SendMessageA(GetDlgItem(dlg, 211), WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(text(dlg, 218), "EB6101");
        SetDlgItemTextA(dlg, 211, "表");
        SendMessageA(GetDlgItem(dlg, 211), WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(text(dlg, 218), "111111");
        command(dlg, 200);
    });
}

INSTANTIATE_TEST_SUITE_P(Marks, NameFileEncodings,
                         ::testing::Values("\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"));

// 16進数を小文字変更 decides the case of hex text shown or copied in the dialog; the palette
// file keeps upper case.
TEST(ColourDialog, HexTextFollowsTheChosenCase) {
    Session s("dialog_lower", [](const std::string &d) {
        prepare(d);
        const std::string ini = sim::Host::get().iniPath();
        WritePrivateProfileStringA("カラーパレット", "check2", "1", ini.c_str());
        WritePrivateProfileStringA("カラーパレット", "check1", "1", ini.c_str());
    });
    ASSERT_TRUE(s.select("", "warm"));
    inDialog(s, 0, [&](HWND dlg) {
        EXPECT_EQ(text(dlg, 218), "ff8040");
        EXPECT_EQ(text(dlg, 219), "ff8040"); // no previous colour yet
        SendMessageA(dlg, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(170, 100));
        EXPECT_EQ(tbtest::clipboardText(), "ff8040");
        SetDlgItemTextA(dlg, 212, "171"); // R: the hex edit is written anew
        EXPECT_EQ(text(dlg, 218), "ab8040");
        command(dlg, IDOK);
    });
    std::string pal = sim::readFile(s.paletteFile("warm"));
    EXPECT_EQ(pal.substr(0, 10), "AB8040;橙,");
    inDialog(s, 1, [&](HWND dlg) {
        EXPECT_EQ(text(dlg, 219), "ab8040"); // the previous colour
        command(dlg, 200);
    });
}

TEST(ColourDialog, MyPaletteTargetChangesMemoryOnly) {
    Session s("dialog_my", prepare);
    ASSERT_TRUE(s.select("", "warm"));
    std::string before = sim::readFile(s.paletteFile("warm"));
    sim::Dialogs::get().answer([](HWND dlg) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 211)));
        EXPECT_EQ(text(dlg, 218), "FF8080"); // my-palette entry 1
        SetDlgItemTextA(dlg, 218, "0A0B0C");
        sim::clickButton(dlg, IDOK);
    });
    HWND my = s.myPalette();
    ASSERT_NE(my, nullptr);
    // The tip stands on button 1 while it is edited, and then tells its new colour.
    SendMessageA(my, WM_SETCURSOR, reinterpret_cast<WPARAM>(s.myButton(1)),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    ASSERT_EQ(tbtest::gridTool(my), std::make_pair(s.myButton(1), std::string("#FF8080")));
    SendMessageA(my, WM_COMMAND, MAKEWPARAM(401, BN_CLICKED),
                 reinterpret_cast<LPARAM>(s.myButton(1)));
    EXPECT_EQ(tbtest::gridTool(my), std::make_pair(s.myButton(1), std::string("#0A0B0C")));
    // Button 415 opens nothing.
    size_t seen = sim::Dialogs::get().seen().size();
    SendMessageA(my, WM_COMMAND, MAKEWPARAM(415, BN_CLICKED),
                 reinterpret_cast<LPARAM>(s.myButton(15)));
    EXPECT_EQ(sim::Dialogs::get().seen().size(), seen);
    SendMessageA(s.myButton(15), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));
    EXPECT_EQ(tbtest::clipboardText(), "FF8080");
    EXPECT_EQ(sim::readFile(s.paletteFile("warm")), before);
    s.host().stop();
    std::string ini = sim::readFile(s.host().iniPath());
    EXPECT_NE(ini.find("mypalette=FF0000,0A0B0C,800000,"), std::string::npos) << ini;
}

TEST(ColourDialog, EyedropperIgnoresTheFirst50Milliseconds) {
    Session s("dialog_eyedropper", prepare);
    ASSERT_TRUE(s.select("", "warm"));
    inDialog(s, 0, [&](HWND dlg) {
        SetWindowPos(dlg, HWND_TOP, 600, 500, 0, 0, SWP_NOSIZE);
        sim::Host::pump(30);
        POINT target = Session::centre(s.cell(8)); // 000001
        SetCursorPos(target.x, target.y);
        sim::Host::pump(30);
        command(dlg, 232);
        char title[64];
        GetWindowTextA(dlg, title, sizeof title);
        EXPECT_STREQ(title, "色をクリックしてください");
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        SendInput(1, &in, sizeof in);
        sim::Host::pump(20);
        GetWindowTextA(dlg, title, sizeof title);
        EXPECT_STREQ(title, "色をクリックしてください"); // within the guard
        EXPECT_EQ(text(dlg, 218), "FF8040");
        sim::Host::pump(120);
        in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &in, sizeof in);
        sim::Host::pump(20);
        GetWindowTextA(dlg, title, sizeof title);
        EXPECT_STREQ(title, "色選択");
        EXPECT_EQ(text(dlg, 218), "000001");
        // Escape ends the mode, not the dialog.
        command(dlg, 232);
        SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(IsWindow(dlg));
        GetWindowTextA(dlg, title, sizeof title);
        EXPECT_STREQ(title, "色選択");
        command(dlg, 200);
    });
}

namespace {

struct Place {
    int id, x, y, w, h;
    const char *text; // null: not checked
};

void expectPlaces(HWND dlg, const std::vector<Place> &places) {
    for (const Place &p : places) {
        HWND c = GetDlgItem(dlg, p.id);
        ASSERT_NE(c, nullptr) << p.id;
        // The dialog manager maps the position and the size each on its own.
        RECT units{p.x, p.y, p.w, p.h};
        MapDialogRect(dlg, &units);
        RECT want{units.left, units.top, units.left + units.right, units.top + units.bottom};
        RECT got;
        GetWindowRect(c, &got);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT *>(&got), 2);
        EXPECT_EQ(got.left, want.left) << p.id;
        EXPECT_EQ(got.top, want.top) << p.id;
        EXPECT_EQ(got.right, want.right) << p.id;
        EXPECT_EQ(got.bottom, want.bottom) << p.id;
        if (p.text) {
            EXPECT_EQ(text(dlg, p.id), p.text) << p.id;
        }
    }
}

} // namespace

TEST(ColourDialog, ControlsStandAtTheirDialogUnits) {
    Session s("dialog_layout", prepare);
    ASSERT_TRUE(s.select("", "warm"));
    inDialog(s, 0, [&](HWND dlg) {
        std::vector<Place> places = {
            {201, 3, 5, 19, 10, "色名"},       {211, 18, 3, 140, 10, nullptr},
            {208, 10, 80, 9, 10, "#"},         {218, 18, 78, 30, 10, nullptr},
            {209, 64, 80, 22, 10, "前色"},     {219, 81, 78, 26, 10, nullptr},
            {210, 122, 80, 19, 8, "スポイト"}, {232, 144, 78, 10, 10, ""},
            {239, 25, 92, 60, 10, "補色"},     {240, 85, 92, 60, 10, "反対色"},
            {1, 1, 103, 84, 10, "OK"},         {200, 85, 103, 84, 10, "CANCEL"},
        };
        const char *labels[6] = {"R", "G", "B", "H", "S", "V"};
        for (int k = 0; k < 6; ++k) {
            places.push_back({202 + k, 10, 20 + 10 * k, 9, 10, labels[k]});
            places.push_back({212 + k, 18, 18 + 10 * k, 30, 10, nullptr});
            places.push_back({233 + k, 53, 18 + 10 * k, 8, 10, nullptr});
        }
        for (int m = 0; m < 12; ++m)
            places.push_back({220 + m, 48, 18 + 5 * m, 5, 5, ""});
        expectPlaces(dlg, places);
        RECT client{0, 0, 170, 114}, got;
        MapDialogRect(dlg, &client);
        GetClientRect(dlg, &got);
        EXPECT_EQ(got.right, client.right);
        EXPECT_EQ(got.bottom, client.bottom);
        command(dlg, 200);
    });
    // The palette-name dialog and the my-palette window.
    sim::Dialogs::get().answer([&](HWND dlg) {
        char title[64];
        GetWindowTextA(dlg, title, sizeof title);
        EXPECT_STREQ(title, "パレット名を決めてください");
        expectPlaces(
            dlg,
            {{300, 0, 0, 120, 10, ""}, {1, 1, 11, 118, 10, "OK"}, {2, 1, 22, 118, 10, "CANCEL"}});
        sim::clickButton(dlg, IDCANCEL);
    });
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0);
    std::vector<Place> buttons;
    for (int k = 0; k < 16; ++k)
        buttons.push_back({400 + k, 1 + 17 * (k / 4), 1 + 17 * (k % 4), 16, 16, ""});
    expectPlaces(s.myPalette(), buttons);
}

// The dialog's cycles, repeated, hold no more objects than after the first, and opening and
// closing it leaves nothing held; at the exit everything tintbox made is released.
TEST(ColourDialog, CyclesHoldNoMoreObjects) {
    std::unique_ptr<sim::GdiLedger> ledger;
    Session s("dialog_leaks", prepare, "0.92",
              [&](HMODULE tintbox) { ledger = std::make_unique<sim::GdiLedger>(tintbox); });
    ASSERT_TRUE(ledger);
    ASSERT_TRUE(s.select("", "warm"));
    SetWindowPos(s.timeline(), HWND_TOP, 420, 600, 500, 300, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    // The settings dialog shows a figure, whose colour a swatch dropped at (100, 15) sets.
    SetWindowPos(s.objectDialog(), HWND_TOP, 960, 0, 300, 400, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    s.objects.clear();
    const int figure = s.objects.addObject("figure");
    uint8_t zeros[400] = {};
    ASSERT_EQ(s.objects.addFilter(figure, 3, 5, zeros, sizeof zeros), 0);
    s.objects.publish(nullptr, 0);
    *reinterpret_cast<int32_t *>(s.exeditBase() + s.offsetOf(107)) = figure;
    const int tops[1] = {10};
    HMODULE exedit = GetModuleHandleA("exedit.auf");
    sim::procAddress<void (*)(int, const int *, int)>(exedit, "SimExedit_SetSections")(1, tops, 40);
    auto f5 = sim::procAddress<int (*)()>(exedit, "SimExedit_F5Count");
    POINT onDialog{100, 15};
    ClientToScreen(s.objectDialog(), &onDialog);
    size_t closed = ledger->count();
    inDialog(s, 0, [&](HWND dlg) {
        EXPECT_EQ(ledger->count("CreateDIBSection"), 2u) << "the strip and the square";
        auto mouse = [&](UINT msg, int x, int y) {
            SendMessageA(dlg, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
        };
        sim::GdiLedger::Cycle cycles[] = {
            {"repaint",
             [&] {
                 RedrawWindow(dlg, nullptr, nullptr,
                              RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
             }},
            {"strip and square dragged on each axis",
             [&] {
                 for (int axis = 233; axis <= 238; ++axis) {
                     command(dlg, axis);
                     mouse(WM_LBUTTONDOWN, 225, 45);
                     mouse(WM_MOUSEMOVE, 300, 45);
                     mouse(WM_LBUTTONUP, 300, 45);
                     mouse(WM_LBUTTONDOWN, 300, 100);
                     mouse(WM_MOUSEMOVE, 250, 80);
                     mouse(WM_LBUTTONUP, 250, 80);
                     UpdateWindow(dlg);
                 }
             }},
            {"typed values",
             [&] {
                 SetDlgItemTextA(dlg, 212, "10");
                 SetDlgItemTextA(dlg, 218, "123456");
                 UpdateWindow(dlg);
             }},
            {"spin buttons pressed and held",
             [&] {
                 for (int id : {220, 221, 224, 225}) {
                     HWND spin = GetDlgItem(dlg, id);
                     SendMessageA(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
                     SendMessageA(spin, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
                     RedrawWindow(spin, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                 }
             }},
            {"swatch onto the timeline",
             [&] {
                 mouse(WM_LBUTTONDOWN, 170, 100);
                 SetCursorPos(600, 700);
                 sim::Host::pump(5);
                 mouse(WM_LBUTTONUP, 0, 0);
             }},
            {"swatch onto the settings dialog",
             [&] {
                 mouse(WM_LBUTTONDOWN, 170, 100);
                 SetCursorPos(onDialog.x, onDialog.y);
                 sim::Host::pump(5);
                 mouse(WM_LBUTTONUP, 0, 0);
             }},
            {"swatch drag ended by escape",
             [&] {
                 mouse(WM_LBUTTONDOWN, 170, 100);
                 SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
                 mouse(WM_LBUTTONUP, 0, 0);
             }},
            {"swatch drag whose capture is taken",
             [&] {
                 mouse(WM_LBUTTONDOWN, 170, 100);
                 SetCapture(s.window);
                 ReleaseCapture();
                 mouse(WM_LBUTTONUP, 0, 0);
             }},
            {"swatch pressed twice",
             [&] {
                 mouse(WM_LBUTTONDOWN, 170, 100);
                 mouse(WM_LBUTTONDOWN, 170, 100);
                 SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
                 mouse(WM_LBUTTONUP, 0, 0);
             }},
        };
        for (const sim::GdiLedger::Cycle &c : cycles)
            EXPECT_EQ(ledger->growth(c.run), "") << c.what;
        EXPECT_EQ(f5(), 21) << "each swatch drop reached the settings dialog";
        // The eyedropper reads the screen under a real click, here over a grid cell.
        SetWindowPos(dlg, HWND_TOP, 600, 500, 0, 0, SWP_NOSIZE);
        POINT target = Session::centre(s.cell(8));
        SetCursorPos(target.x, target.y);
        sim::Host::pump(30);
        EXPECT_EQ(ledger->growth([&] {
            command(dlg, 232);
            INPUT in{};
            in.type = INPUT_MOUSE;
            in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
            SendInput(1, &in, sizeof in);
            sim::Host::pump(120);
            in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
            SendInput(1, &in, sizeof in);
            sim::Host::pump(10);
        }),
                  "")
            << "eyedropper";
        EXPECT_EQ(text(dlg, 218), "000001") << "the eyedropper took the cell's colour";
        command(dlg, 200);
    });
    EXPECT_EQ(ledger->count(), closed) << ledger->describe();
    // Opened from the grid and from my-palette, confirmed or cancelled.
    EXPECT_EQ(ledger->growth([&] {
        inDialog(s, 1, [&](HWND dlg) { command(dlg, 200); });
        sim::Dialogs::get().answer([](HWND dlg) { command(dlg, 200); });
        SendMessageA(s.myPalette(), WM_COMMAND, MAKEWPARAM(400 + 2, BN_CLICKED),
                     reinterpret_cast<LPARAM>(s.myButton(2)));
    }),
              "");
    EXPECT_EQ(sim::heldAtExit(ledger), "");
}
