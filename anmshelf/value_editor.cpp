// The two edit boxes over the script sorter's list: the value editor (group, memo, url in
// place) and the search box.
#include "sorter_window.h"

#include "file_system_win.h"
#include "search.h"
#include "text.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>

namespace anmshelf {

namespace {

// Both boxes can use the same timer number, since a timer set with a window belongs to that
// window.
constexpr UINT_PTR kRepaintTimer = 1;
constexpr UINT kRepaintDelay = 200;
constexpr int kGroupColumn = 3, kMemoColumn = 4, kUrlColumn = 6;
const char kThanks[] = "pelkoさん、ありがとう";

// State of both boxes; their windows are the sorter's valueEditor and searchBox.
struct EditBoxes {
    // Null while a box is not subclassed; the functions that open the boxes then do nothing.
    WNDPROC editorPrevious = nullptr;
    WNDPROC searchPrevious = nullptr;
    // Stays set after the editor closes, so onEditorEnter can still select the row it has just
    // hidden the box from.
    int row = -1; // edit position
    int column = kMemoColumn;
    bool settingText = false; // the program sets the editor's text: no clean-up
    int searchMode = kSearchNames;
    size_t searchStart = 0;
};
EditBoxes g_boxes;

// The sign bit of GetKeyState tells whether the key is down. The low bit is the toggle state, so a
// test for nonzero would be wrong.
bool keyDown(int vk) {
    return GetKeyState(vk) < 0;
}

// The box's text; false when no memory could be had for it.
bool boxText(HWND box, std::string &out) {
    // The length may be reported larger than the text really is, so the buffer is made for n bytes
    // and a terminator, then cut to what GetWindowTextA delivered.
    int n = GetWindowTextLengthA(box);
    try {
        out.assign(static_cast<size_t>(n) + 1, '\0');
    } catch (const std::exception &) { // no memory, or more than a text can hold
        return false;
    }
    int got = GetWindowTextA(box, out.data(), n + 1);
    out.resize(static_cast<size_t>(std::max(0, std::min(got, n))));
    return true;
}

// A cell's label rectangle in the filter window's client coordinates.
RECT labelRect(const SorterState &s, int row, int column) {
    // LVM_GETSUBITEMRECT reads its arguments from the rectangle it fills: top holds the column and
    // left the wanted part.
    RECT r{};
    r.top = column;
    r.left = LVIR_LABEL;
    SendMessageA(s.list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&r));
    // Two points, because the rectangle is converted as its top-left and bottom-right corners.
    MapWindowPoints(s.list, s.window, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

int textWidth(const SorterState &s, const std::string &text) {
    HDC dc = GetDC(s.valueEditor);
    if (!dc) return 0;
    // A fresh device context does not carry the window's font, so the font has to be selected for
    // the width to match what is displayed. The old one is put back before the context is
    // released.
    HGDIOBJ old = s.font ? SelectObject(dc, s.font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (old) SelectObject(dc, old);
    ReleaseDC(s.valueEditor, dc);
    return size.cx;
}

// Points into the entry itself, so writing through it changes the catalogue. Null marks a column
// that cannot be edited, which openValueEditor uses to refuse it.
OptText *field(ScriptEntry &e, int column) {
    switch (column) {
    case kGroupColumn: return &e.group;
    case kMemoColumn: return &e.memo;
    case kUrlColumn: return &e.url;
    }
    return nullptr;
}

// Empty for a missing row, a column that cannot be edited and an unset field alike.
std::string fieldText(SorterState &s, int row, int column) {
    ScriptEntry *e = entryAt(s, row);
    OptText *f = e ? field(*e, column) : nullptr;
    return f && *f ? **f : std::string();
}

void startRepaintTimer(HWND box) {
    // Without a callback the tick arrives as WM_TIMER in the box's own procedure. Setting the
    // timer again while it runs restarts the delay.
    SetTimer(box, kRepaintTimer, kRepaintDelay, nullptr);
}

void onRepaintTimer(HWND box) {
    InvalidateRect(box, nullptr, TRUE);
    // A window timer repeats until it is killed; this makes it a single delayed repaint.
    KillTimer(box, kRepaintTimer);
}

void showMessage(const SorterState &s, const char *text, const char *caption) {
    MessageBoxA(s.window, text, caption, MB_OK);
}

// ---- commit ----

const char kNoMemoryToMove[] = "メモリが足りないため、スクリプトは移動しませんでした。";

// An empty result means there is nothing to report, and commitGroup then shows no message.
std::string moveFailureText(MoveResult r, const std::string &module) {
    switch (r) {
    case MoveResult::BadGroupName:
        return "グループ名にはフォルダ名だけを使えます(\\ / : .. * ? \" < > | "
               "や末尾の . と空白は使えません)。スクリプトは移動しませんでした。";
    case MoveResult::NoFolder: return "グループのフォルダを作れませんでした。";
    case MoveResult::TargetExists:
        return "移動先のフォルダに同じ名前のファイルがあるため、スクリプトは移動しませんでした。";
    case MoveResult::ModuleExists:
        return "移動先のフォルダに同じ名前のモジュール " + module +
               " があり、内容が同じと確かめられないため、スクリプトは移動しませんでした。";
    case MoveResult::CopyFailed:
        return "スクリプトのファイルを移動できませんでした。ファイルは元のままです。";
    case MoveResult::NoMemory: return kNoMemoryToMove;
    default: return std::string();
    }
}

const char kNoRoomInList[] =
    "拡張編集のスクリプト一覧にこのグループ名の入る空きがないため、スクリプトは移動しません"
    "でした。スクリプトを非表示にするか、短いグループ名にしてください。";

// The cell only shows the catalogue: without memory for it, exedit's list must still follow.
void showCellIfPossible(SorterState &s, int row, int column) {
    try {
        showCell(s, row, column);
    } catch (const std::exception &) {
    }
}

// Entries whose group changes with the move: those of the file, or on a renamed folder
// every entry of the group. Their new texts are made before any file moves, so the
// catalogue follows the disk however short memory is afterwards.
struct Regrouping {
    std::vector<size_t> moving, wholeGroup;
    std::vector<OptText> texts; // as many as wholeGroup, which holds every entry of moving
};

bool prepareRegrouping(SorterState &s, size_t row, const OptText &newGroup, Regrouping &g) {
    try {
        g.moving = entriesMovedWith(s.catalogue.entries, row);
        // An unset group and an empty one count as the same group here.
        const std::string old = s.catalogue.entries[row].group.value_or("");
        for (size_t i = 0; i < s.catalogue.entries.size(); ++i)
            if (s.catalogue.entries[i].group.value_or("") == old) g.wholeGroup.push_back(i);
        // One copy for each entry of the group, the larger of the two possible sets, because only
        // the move's result tells which set is needed.
        g.texts.assign(g.wholeGroup.size(), newGroup);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void applyRegrouping(SorterState &s, Regrouping &g, const std::vector<size_t> &entries) {
    // The texts are all equal, so it does not matter which entry takes which. Every group is set
    // before the first cell is drawn, so trouble with the display cannot leave the catalogue half
    // changed.
    for (size_t k = 0; k < entries.size() && k < g.texts.size(); ++k)
        s.catalogue.entries[entries[k]].group = std::move(g.texts[k]);
    for (size_t i : entries)
        showCellIfPossible(s, static_cast<int>(i), kGroupColumn);
}

// The group of every script of the entry's file changes with it; a file of the same name
// in another group is another file.
void commitGroup(SorterState &s, int row, const std::string &text) {
    const size_t index = static_cast<size_t>(row);
    // A copy, since applyRegrouping overwrites the entry's group.
    const OptText oldGroup = s.catalogue.entries[index].group;
    const OptText newGroup = text.empty() ? OptText() : OptText(text);
    Regrouping g;
    // Must come before moveScriptToGroup: a failure here still leaves both the disk and the
    // catalogue as they were.
    if (!prepareRegrouping(s, index, newGroup, g)) {
        showMessage(s, kNoMemoryToMove, "caution");
        return;
    }
    // Decided before any file moves: a longer list would push other scripts out of exedit's.
    if (text != oldGroup.value_or("") && isGroupName(text) &&
        !groupChangeFits(s.catalogue, g.moving, newGroup)) {
        showMessage(s, kNoRoomInList, "caution");
        return;
    }
    const ScriptEntry &e = s.catalogue.entries[index];
    // An entry without a file goes by its own name as the file name.
    MoveRequest request{s.scriptFolder, oldGroup.value_or(""), text, e.file ? *e.file : e.name};
    std::string module;
    MoveResult r = moveScriptToGroup(windowsFileSystem(), request, &module);
    if (r == MoveResult::Moved) {
        applyRegrouping(s, g, g.moving);
    } else if (r == MoveResult::GroupRenamed) {
        applyRegrouping(s, g, g.wholeGroup);
    } else {
        // The catalogue keeps the old group on every result other than the two above.
        const std::string message = moveFailureText(r, module);
        if (!message.empty()) showMessage(s, message.c_str(), "caution");
    }
}

// Commits the editor's text into the field at the edit position. False when the text could
// not be had (nothing changes then).
bool commit(SorterState &s, std::string &text) {
    ScriptEntry *e = entryAt(s, g_boxes.row);
    if (!e || !boxText(s.valueEditor, text)) return false;
    removeBreaks(text);
    if (g_boxes.column == kGroupColumn) {
        commitGroup(s, g_boxes.row, text);
    } else if (OptText *f = field(*e, g_boxes.column)) {
        // The cut falls between characters: with a limit of 5 bytes, three double-byte characters
        // would be cut to 4 bytes, not to two and a half characters.
        if (text.size() > kMaxNoteBytes)
            text.resize(fitWholeCharacters(text.data(), text.size(), kMaxNoteBytes));
        *f = text.empty() ? OptText() : OptText(text);
    }
    // The earlier value is restored instead of false, so a suspension begun by a caller stays in
    // force.
    bool was = s.checkRuleSuspended;
    s.checkRuleSuspended = true;
    showCellIfPossible(s, g_boxes.row, g_boxes.column);
    s.checkRuleSuspended = was;
    writeBack(s);
    return true;
}

// ---- the value editor ----

void placeEditorText(SorterState &s, const std::string &text) {
    // This limits typing and pasting but not text set by the program, so a longer stored value
    // still appears whole. It depends on g_boxes.column, which must be set before the call.
    SendMessageA(s.valueEditor, EM_LIMITTEXT,
                 g_boxes.column == kGroupColumn ? kMaxPath : kMaxNoteBytes / 2, 0);
    SetWindowTextA(s.valueEditor, text.c_str());
    // Everything is selected, so typing replaces the old value.
    SendMessageA(s.valueEditor, EM_SETSEL, 0, -1);
}

void onEditorEnter(SorterState &s) {
    std::string text;
    // The text is committed before the box is hidden, because hiding or losing the focus never
    // commits.
    bool committed = commit(s, text);
    ShowWindow(s.valueEditor, SW_HIDE);
    if (committed && g_boxes.column == kMemoColumn && text == kThanks)
        showMessage(s, "こちらこそです", "圧倒的感謝");
    // Comes after the message box, which takes the focus for itself.
    SetFocus(s.list);
    selectRow(s, g_boxes.row);
}

// Tab: on to the next row (Shift: the previous one), wrapping, on the same column.
void onEditorTab(SorterState &s) {
    std::string text;
    // The result is ignored: the editor moves on even when the text could not be read or the group
    // move was refused.
    commit(s, text);
    const int rows = static_cast<int>(s.catalogue.entries.size());
    if (rows == 0) return;
    // With three rows, Tab on row 2 goes to row 0, and Shift+Tab on row 0 goes to row 2.
    int row = g_boxes.row;
    if (keyDown(VK_SHIFT))
        row = row <= 0 ? rows - 1 : row - 1;
    else
        row = row >= rows - 1 ? 0 : row + 1;
    g_boxes.row = row;
    // Scrolling has to come before labelRect, or the box would be placed where the row was before.
    SendMessageA(s.list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    selectRow(s, row);
    InvalidateRect(s.window, nullptr, TRUE);
    UpdateWindow(s.window);
    RECT r = labelRect(s, row, g_boxes.column);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const std::string value = fieldText(s, row, g_boxes.column);
    const int tw = textWidth(s, value);
    // A cell 80 wide gives a box of 82 for a text of 60, and of 110 for a text of 100.
    // SWP_SHOWWINDOW also brings the box back when a message shown during the commit took the
    // focus and so hid it.
    SetWindowPos(s.valueEditor, HWND_TOP, r.left + 1, r.top - 1, w < tw ? tw + 10 : w + 2, h + 2,
                 SWP_SHOWWINDOW);
    g_boxes.settingText = true;
    placeEditorText(s, value);
    g_boxes.settingText = false;
    SetFocus(s.valueEditor);
    startRepaintTimer(s.valueEditor);
}

// Exceptions are stopped here because they must not pass through the system code that calls a
// window procedure. The message still goes on to the previous procedure afterwards.
LRESULT CALLBACK editorProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        SorterState &s = sorter();
        switch (message) {
        // Leaving the editor drops what was typed; only Enter and Tab commit. The message ends
        // here and does not reach the edit control's own procedure.
        case WM_KILLFOCUS:
            if (IsWindowVisible(box)) ShowWindow(box, SW_HIDE);
            return 0;
        case WM_KEYDOWN:
            if (wparam == VK_RETURN) onEditorEnter(s);
            if (wparam == VK_TAB) onEditorTab(s);
            break;
        case WM_CHAR:
            // The key was already handled in WM_KEYDOWN; passing its character on could put a tab
            // into the text.
            if (wparam == VK_TAB) return 0;
            break;
        case WM_TIMER:
            if (wparam == kRepaintTimer) onRepaintTimer(box);
            break;
        }
    } catch (...) {
    }
    return CallWindowProcA(g_boxes.editorPrevious, box, message, wparam, lparam);
}

// ---- the search box ----

void placeSearchBox(SorterState &s) {
    // Row 0 supplies the horizontal position, width and height, while the box itself goes to the
    // top edge of the window, over the column being searched.
    RECT r = labelRect(s, 0, g_boxes.searchMode == kSearchMemos ? kMemoColumn : 1);
    SetWindowPos(s.searchBox, HWND_TOP, r.left, 0, r.right - r.left, r.bottom - r.top + 1,
                 SWP_SHOWWINDOW);
}

// The pattern and the start row are kept, so the same search can be repeated in the other column.
void onSearchTab(SorterState &s) {
    g_boxes.searchMode = g_boxes.searchMode == kSearchNames ? kSearchMemos : kSearchNames;
    placeSearchBox(s);
    startRepaintTimer(s.searchBox);
}

void onSearchEnter(SorterState &s) {
    std::string pattern;
    if (!boxText(s.searchBox, pattern)) {
        showMessage(s, "失敗です", "caution");
        ShowWindow(s.searchBox, SW_HIDE);
        return;
    }
    int row = searchEntries(s.catalogue.entries, g_boxes.searchMode, pattern, g_boxes.searchStart);
    if (row < 0) {
        showMessage(s, "検索結果なし", "caution");
        return;
    }
    SendMessageA(s.list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    selectRow(s, row);
    startRepaintTimer(s.searchBox);
}

LRESULT CALLBACK searchProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        SorterState &s = sorter();
        switch (message) {
        // Unlike in the editor, the message also goes on to the edit control's own procedure.
        case WM_KILLFOCUS:
            if (IsWindowVisible(box)) ShowWindow(box, SW_HIDE);
            break;
        case WM_KEYDOWN:
            if (wparam == VK_TAB) onSearchTab(s);
            if (wparam == VK_RETURN) onSearchEnter(s);
            break;
        case WM_CHAR:
            if (wparam == VK_TAB) return 0;
            break;
        case WM_TIMER:
            if (wparam == kRepaintTimer) onRepaintTimer(box);
            break;
        }
    } catch (...) {
    }
    return CallWindowProcA(g_boxes.searchPrevious, box, message, wparam, lparam);
}

// TAB, LF and CR typed or pasted into a box vanish at once.
void cleanUpText(HWND box, bool caretToEnd) {
    // Read before the text is replaced, since SetWindowTextA resets the selection.
    DWORD selectionStart = 0;
    SendMessageA(box, EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart), 0);
    std::string text;
    // Setting the cleaned text can raise another EN_CHANGE; that call finds nothing to remove and
    // returns here, which ends the recursion.
    if (!boxText(box, text) || !removeBreaks(text)) return;
    SetWindowPos(box, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextA(box, text.c_str());
    const LPARAM end = static_cast<LPARAM>(text.size());
    if (caretToEnd) {
        SendMessageA(box, EM_SETSEL, static_cast<WPARAM>(end), end);
    } else {
        // The text has become shorter, so the caret is held within it: a selection start of 5 in a
        // text cut to 3 bytes becomes 3.
        WPARAM at = std::min<WPARAM>(selectionStart, static_cast<WPARAM>(end));
        SendMessageA(box, EM_SETSEL, at, static_cast<LPARAM>(at));
        InvalidateRect(box, nullptr, TRUE);
    }
}

// The result must be kept: the new procedure forwards to it, and detachEditBoxes puts it back.
WNDPROC subclass(HWND box, WNDPROC procedure) {
    if (!box) return nullptr;
    return reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

} // namespace

void attachEditBoxes(SorterState &s) {
    // The reset comes first, as it would otherwise wipe the saved procedures.
    g_boxes = EditBoxes();
    g_boxes.editorPrevious = subclass(s.valueEditor, editorProc);
    g_boxes.searchPrevious = subclass(s.searchBox, searchProc);
    s.openSearch = openSearchBox;
}

void detachEditBoxes(SorterState &s) {
    if (s.valueEditor && g_boxes.editorPrevious)
        SetWindowLongPtrA(s.valueEditor, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(g_boxes.editorPrevious));
    if (s.searchBox && g_boxes.searchPrevious)
        SetWindowLongPtrA(s.searchBox, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(g_boxes.searchPrevious));
    // Null marks the boxes as detached, so later calls to open them return at once.
    g_boxes.editorPrevious = g_boxes.searchPrevious = nullptr;
    s.openSearch = nullptr;
}

void openValueEditor(SorterState &s, int row, int column) {
    if (!s.valueEditor || !g_boxes.editorPrevious || !entryAt(s, row) ||
        !field(*entryAt(s, row), column))
        return;
    // The position is stored before placeEditorText, which takes the text limit from the column,
    // and for commit, which writes to this cell.
    g_boxes.row = row;
    g_boxes.column = column;
    RECT r = labelRect(s, row, column);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const std::string value = fieldText(s, row, column);
    const int tw = textWidth(s, value);
    // A cell 80 wide keeps its width for a text of 60, but a text of 75 widens the box to 85.
    SetWindowPos(s.valueEditor, HWND_TOP, r.left + 1, r.top + 1, tw + 9 < w ? w : tw + 10, h,
                 SWP_SHOWWINDOW);
    placeEditorText(s, value);
    SetFocus(s.valueEditor);
    startRepaintTimer(s.valueEditor);
}

void openSearchBox(SorterState &s) {
    if (!s.searchBox || !g_boxes.searchPrevious) return;
    const int rows = static_cast<int>(s.catalogue.entries.size());
    // Starting from -1 finds the first selected row, or -1 when none is selected.
    int first = static_cast<int>(
        SendMessageA(s.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    // The search begins below the selection: with five rows, row 2 selected gives 3, while row 4
    // or no selection gives 0.
    g_boxes.searchStart = first < 0 || first + 1 >= rows ? 0 : static_cast<size_t>(first + 1);
    g_boxes.searchMode = kSearchNames;
    placeSearchBox(s);
    SetFocus(s.searchBox);
    startRepaintTimer(s.searchBox);
}

void onEditBoxCommand(SorterState &s, WPARAM wparam) {
    // The high word holds the notification and the low word the control's number.
    if (HIWORD(wparam) != EN_CHANGE) return;
    if (LOWORD(wparam) == kValueEditorId && s.valueEditor && !g_boxes.settingText)
        cleanUpText(s.valueEditor, true);
    // The caret stays near where it was in the search box, while the value editor sends it to the
    // end.
    if (LOWORD(wparam) == kSearchBoxId && s.searchBox) cleanUpText(s.searchBox, false);
}

// A click elsewhere in the window closes an open box.
void onMouseActivate(SorterState &s) {
    // The cursor and GetWindowRect both use screen coordinates, so they compare directly.
    POINT cursor{};
    GetCursorPos(&cursor);
    for (HWND box : {s.valueEditor, s.searchBox}) {
        RECT r{};
        // Sent by hand to reach the hiding code of the box's procedure; it does not move the focus
        // itself.
        if (box && IsWindowVisible(box) && GetWindowRect(box, &r) && !PtInRect(&r, cursor))
            SendMessageA(box, WM_KILLFOCUS, 0, 0);
    }
}

void onWindowKeyDown(SorterState &s, WPARAM key) {
    // Letter keys have their capital's code whether or not Shift is down.
    if (key == 'F' && keyDown(VK_CONTROL)) openSearchBox(s);
}

} // namespace anmshelf
