/*
 * Drives tintbox's windows by messages, much as a user would, and reads the outcome back from the
 * controls, the clipboard, the recorded dialogs and exedit's memory. The constructor loads exedit,
 * hubcore and tintbox in that order, starts the host and then sets window, which the tree and cell
 * helpers need. Host and dialog record are shared by the whole process, so each session clears the
 * record first and stops the host at its end. Answers to a dialog are queued before the click that
 * opens it.
 */
#include "tintbox/tests/session.h"

#include <gtest/gtest.h>

namespace tbtest {

namespace {

// Text beyond 299 bytes is cut. If the message fails, the zeroed structure and buffer give an
// empty text and data 0.
std::string itemText(HWND tree, HTREEITEM item, LPARAM *data) {
    char buf[300] = "";
    TVITEMA tv{};
    tv.mask = TVIF_TEXT | TVIF_PARAM;
    tv.hItem = item;
    tv.pszText = buf;
    tv.cchTextMax = sizeof buf;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    if (data) *data = tv.lParam;
    return buf;
}

// Walks the siblings in tree order and recurses into each one; a null parent starts at the root
// items. An item whose data is 1 counts as a folder, so F holding q and r gives {F, true, {q, r}}.
std::vector<TreeItem> children(HWND tree, HTREEITEM parent) {
    std::vector<TreeItem> out;
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(
        tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(parent)));
    for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                                 reinterpret_cast<LPARAM>(item)))) {
        LPARAM data = 0;
        std::string text = itemText(tree, item, &data);
        out.push_back({text, data == 1, children(tree, item)});
    }
    return out;
}

BOOL CALLBACK findMyPalette(HWND w, LPARAM lp) {
    char title[64] = "";
    GetWindowTextA(w, title, sizeof title);
    if (std::string(title) == "マイパレット") {
        *reinterpret_cast<HWND *>(lp) = w;
        // FALSE ends the enumeration, so the first window with exactly this title is the one kept.
        return FALSE;
    }
    return TRUE;
}

struct Tip {
    HWND owner, found;
};
BOOL CALLBACK findTip(HWND w, LPARAM lp) {
    auto *t = reinterpret_cast<Tip *>(lp);
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    // The owner is compared too, because other windows of the thread can have tooltips of the same
    // class.
    if (lstrcmpiA(cls, TOOLTIPS_CLASSA) == 0 && GetWindow(w, GW_OWNER) == t->owner) {
        t->found = w;
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::pair<HWND, std::string> gridTool(HWND window) {
    Tip t{window, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), findTip, reinterpret_cast<LPARAM>(&t));
    char text[256] = "";
    TTTOOLINFOA ti{};
    // The control tells the structure's version by its size, so this must be set before the
    // message.
    ti.cbSize = sizeof ti;
    ti.lpszText = text;
    if (!t.found || !SendMessageA(t.found, TTM_ENUMTOOLSA, 0, reinterpret_cast<LPARAM>(&ti)))
        return {nullptr, ""};
    // uId is a window handle only for a tool registered with TTF_IDISHWND, which this cast relies
    // on.
    return {reinterpret_cast<HWND>(ti.uId), text};
}

Session::Session(const std::string &name, const std::function<void(const std::string &)> &prepare,
                 const char *exeditVersion, const std::function<void(HMODULE)> &loaded,
                 const std::string &hostFolder, bool show) {
    sim::Host &h = host();
    // Without this, dialogs recorded in an earlier session would be counted in this one.
    sim::Dialogs::get().clear();
    // Passing an earlier session's hostDir starts again on the files and settings it left.
    hostDir = hostFolder.empty() ? sim::freshDir(name) : hostFolder;
    h.setFolder(hostDir);
    paletteDir = hostDir + "\\tintbox_edit\\";
    // At this point paletteDir is only a path: prepare has to create the folder itself.
    if (prepare) prepare(paletteDir);
    sim::Plugin *ex = h.load(sim::simDir() + "\\" + exeditVersion + "\\exedit.auf");
    EXPECT_TRUE(ex && ex->error.empty());
    sim::Plugin *hub = h.load(sim::distDir() + "\\hubcore.auf");
    EXPECT_TRUE(hub && hub->error.empty());
    sim::Plugin *tb = h.load(sim::distDir() + "\\tintbox.auf");
    EXPECT_TRUE(tb && tb->error.empty()) << (tb ? tb->error : "");
    // If tintbox did not load, fp and window stay null and the constructor still finishes, with
    // only the expectations failed.
    if (tb && !tb->filters.empty()) fp = tb->filters[0];
    if (tb && loaded) loaded(tb->module);
    h.start();
    objects.resolve();
    if (fp) {
        window = fp->hwnd;
        if (show) {
            SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
            ShowWindow(window, SW_SHOW);
        }
        // A shown window gets its display's events (mapping, focus) in the meantime.
        sim::Host::pump(show ? 20 : 0);
    }
}

Session::~Session() {
    host().stop();
    // Takes the pointer, which dragTo really moves, away from the top left corner where the next
    // session shows its window.
    SetCursorPos(1200, 1000);
}

// Searches the calling thread's windows on each call, so it must run on the thread that made them;
// null if there is none.
HWND Session::myPalette() const {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findMyPalette, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::vector<TreeItem> Session::treeItems() const {
    return children(tree(), nullptr);
}

std::string Session::selectedText() const {
    HTREEITEM item =
        reinterpret_cast<HTREEITEM>(SendMessageA(tree(), TVM_GETNEXTITEM, TVGN_CARET, 0));
    return item ? itemText(tree(), item, nullptr) : std::string();
}

// Looks among the folder's direct children, or the root items if folder is empty, and takes the
// first exact match. On false the selection is unchanged.
bool Session::select(const std::string &folder, const std::string &name) {
    HWND t = tree();
    HTREEITEM parent = nullptr;
    auto find = [&](HTREEITEM under, const std::string &text) -> HTREEITEM {
        HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(
            t, TVM_GETNEXTITEM, under ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(under)));
        for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageA(
                         t, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))))
            if (itemText(t, item, nullptr) == text) return item;
        return nullptr;
    };
    if (!folder.empty()) {
        parent = find(nullptr, folder);
        if (!parent) return false;
        SendMessageA(t, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    }
    HTREEITEM item = find(parent, name);
    if (!item) return false;
    SendMessageA(t, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    return true;
}

// Sends the filter the command a click would cause, without touching the button: cell 3 goes out
// as id 53. A dialog opened by it runs inside this call.
void Session::clickCell(int j) {
    host().send(fp, WM_COMMAND, MAKEWPARAM(50 + j, BN_CLICKED), reinterpret_cast<LPARAM>(cell(j)));
}

POINT Session::centre(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Moves the real cursor along with the messages, so that both agree whichever one the receiver
// reads.
void Session::dragTo(HWND source, POINT screen, const std::vector<WORD> &keys) {
    POINT start = centre(source);
    SetCursorPos(start.x, start.y);
    POINT local = start;
    ScreenToClient(source, &local);
    SendMessageA(source, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(local.x, local.y));
    SetCursorPos(screen.x, screen.y);
    POINT to = screen;
    // Still relative to the source, so it can be negative: a drop 60 pixels left of its client
    // area gives x = -60, which the receiver must read as a signed 16-bit value.
    ScreenToClient(source, &to);
    SendMessageA(source, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
    // Mouse events bring the display's modifier state along, so keys are held only once
    // the pointer has arrived.
    sim::Host::pump(20);
    if (!keys.empty()) holdKeys(keys, true);
    SendMessageA(source, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    if (!keys.empty()) holdKeys(keys, false);
    sim::Host::pump(10);
}

uint8_t *Session::exeditBase() const {
    // A module's handle is the address it is loaded at, so offsets can be added to it.
    return reinterpret_cast<uint8_t *>(GetModuleHandleA("exedit.auf"));
}

uint32_t Session::offsetOf(int id) const {
    auto f =
        sim::procAddress<uint32_t (*)(int)>(GetModuleHandleA("exedit.auf"), "SimExedit_OffsetOf");
    return f ? f(id) : 0;
}

// Points into exedit's live memory: a write changes exedit itself, and the pointer is good only
// while the module is loaded.
uint32_t *Session::editorPalette() const {
    return reinterpret_cast<uint32_t *>(exeditBase() + offsetOf(117));
}

HWND Session::objectDialog() const {
    auto f = sim::procAddress<HWND (*)()>(GetModuleHandleA("exedit.auf"), "SimExedit_ObjectDialog");
    return f ? f() : nullptr;
}

// Returns copies in recorded order, so they outlive a later clear().
std::vector<sim::DialogRecord> dialogsWithCaption(const char *caption) {
    std::vector<sim::DialogRecord> out;
    for (const auto &d : sim::Dialogs::get().seen())
        if (d.caption == caption) out.push_back(d);
    return out;
}

// An empty result can also mean that the clipboard could not be opened or holds no text.
std::string clipboardText() {
    std::string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        if (const char *p = static_cast<const char *>(GlobalLock(h))) {
            // Copied while locked, since the memory belongs to the clipboard and is not freed
            // here.
            text = p;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return text;
}

void confirmNewName(Session &s, int messages) {
    sim::Dialogs::get().clear();
    sim::Dialogs::get().answer([](HWND dlg) {
        SetDlgItemTextA(dlg, 211, "朱");
        SetDlgItemTextA(dlg, 218, "EB6101");
        sim::clickButton(dlg, IDOK);
    });
    // One answer per expected message box, after the one for the colour dialog. With messages = 1,
    // a single box titled 確認 gets Yes; any other title gets OK.
    for (int i = 0; i < messages; ++i)
        sim::Dialogs::get().answer([](HWND box) {
            char caption[32] = "";
            GetWindowTextA(box, caption, sizeof caption);
            sim::clickButton(box, std::string(caption) == "確認" ? IDYES : IDOK);
        });
    s.clickCell(1);
}

// Each call with down true needs a matching one with false, as dragTo does around the button's
// release.
void holdKeys(const std::vector<WORD> &keys, bool down) {
    sim::holdKeys(keys, down);
}

} // namespace tbtest
