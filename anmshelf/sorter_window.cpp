/*
 * Runs the script list window and keeps three things in step: the catalogue entries, the rows of
 * the list view and the name list inside exedit. sorterInit loads settings, records and folder
 * contents; the window's init message then builds the catalogue and fills the list, and sorterExit
 * saves it all. Row r stands for entries[r], so code that reorders the entries has to refill the
 * rows and then call writeBack. Changes made by code also raise item notifications, so
 * checkRuleSuspended is set around them to keep them from being taken for the user's ticks.
 */
#include "sorter_window.h"

#include "daynumber.h"
#include "exedit_access.h"
#include "script_folder.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

namespace anmshelf {

namespace {

constexpr UINT kObjectDialogRefresh = 1116; // makes exedit's dialog re-read the list

// One list column. A null sortKey means that no sort flag is read from or written to the settings
// for it.
struct ColumnInfo {
    const char *ascending;  // header when the flag is 0 (or the only header)
    const char *descending; // when the flag is 1; null: no sort flag
    const char *widthKey;
    const char *sortKey;
};
// Indexed by column number, the same numbers cellText and onDoubleClick switch on. Dragging a
// column changes its place on screen, not this number.
const ColumnInfo kColumns[kColumnCount] = {
    {"表示状態", nullptr, "width0", nullptr}, {"スクリプト名△", "スクリプト名▽", "width1", "sort1"},
    {"所属△", "所属▽", "width2", "sort2"},    {"グループ△", "グループ▽", "width3", "sort3"},
    {"メモ△", "メモ▽", "width4", "sort4"},    {"使用回数△", "使用回数▽", "width5", "sort5"},
    {"URL", nullptr, "width6", nullptr},      {"登録日△", "登録日▽", "width7", "sort7"},
};

const char kShown[] = "表示";
const char kHidden[] = "非表示";

// The one state behind every entry point. Callbacks that get no state argument, such as those of
// the drag, reach it through sorter().
SorterState g_state;

bool keyDown(int vk) {
    // The high bit of the SHORT means the key is down, which makes the value negative.
    return GetKeyState(vk) < 0;
}

// ---- list view helpers ----

int rowCount(HWND list) {
    return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
}

// The image index sits from bit 12 upward: 0x2000 gives 2. Throughout this window image 1 means
// shown and image 2 means hidden, so a ticked box hides the script.
int stateImage(HWND list, int row) {
    UINT s = static_cast<UINT>(SendMessageA(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK));
    return static_cast<int>((s & LVIS_STATEIMAGEMASK) >> 12);
}

void setState(HWND list, int row, UINT state, UINT mask) {
    LVITEMA item{};
    item.stateMask = mask;
    item.state = state;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void setStateImage(HWND list, int row, int image) {
    setState(list, row, INDEXTOSTATEIMAGEMASK(image), LVIS_STATEIMAGEMASK);
}

void setText(HWND list, int row, int column, const char *text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char *>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void selectOnly(HWND list, int row) {
    // Row -1 addresses all items at once, so the old selection and focus are gone before the one
    // row gets them.
    setState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    setState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

const char *headerText(const SorterState &s, int column) {
    const ColumnInfo &c = kColumns[column];
    return c.descending && s.sort[column] ? c.descending : c.ascending;
}

void setHeader(SorterState &s, int column) {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT;
    col.pszText = const_cast<char *>(headerText(s, column));
    SendMessageA(s.list, LVM_SETCOLUMNA, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&col));
}

// Text of a cell as the user sees it; absent optional fields give an empty cell, and so does an
// unknown column.
std::string cellText(const ScriptEntry &e, int column) {
    char buffer[64];
    switch (column) {
    case 0: return e.hidden ? kHidden : kShown;
    case 1: return e.name;
    case 2: return e.file.value_or("");
    case 3: return e.group.value_or("");
    case 4: return e.memo.value_or("");
    case 5: std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(e.uses)); return buffer;
    case 6: return e.url.value_or("");
    case 7: {
        CalendarDate d = dateFromDayNumber(e.registered);
        std::snprintf(buffer, sizeof buffer, "%d/%d/%d", d.year, d.month, d.day);
        return buffer;
    }
    }
    return std::string();
}

void showRow(SorterState &s, int row) {
    const ScriptEntry &e = s.catalogue.entries[static_cast<size_t>(row)];
    for (int c = 0; c < kColumnCount; ++c)
        setText(s.list, row, c, cellText(e, c).c_str());
    // hidden is 0 or 1 and the images are 1 and 2, hence the + 1.
    setStateImage(s.list, row, e.hidden + 1);
}

// While the rows are first put in, the list neither draws nor has its selection tracked:
// doing both at each of the row's notifications made thousands of scripts take seconds to
// list. New rows select nothing; the selection is read once at the end.
class QuietFill {
  public:
    explicit QuietFill(SorterState &s) : s_(s), wasSuspended_(s.drag.trackingSuspended) {
        s_.drag.trackingSuspended = true;
        SendMessageA(s_.list, WM_SETREDRAW, FALSE, 0);
    }
    // Runs on an exception too, so a fill cut short doesn't leave the list without drawing. The
    // flag goes back before the one read of the selection, which thus runs with tracking as it was
    // before the fill.
    ~QuietFill() {
        SendMessageA(s_.list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(s_.list, nullptr, TRUE);
        s_.drag.trackingSuspended = wasSuspended_;
        trackListSelection(s_.drag);
    }
    // A copy would end the quiet state a second time, and too early.
    QuietFill(const QuietFill &) = delete;
    QuietFill &operator=(const QuietFill &) = delete;

  private:
    SorterState &s_;
    bool wasSuspended_;
};

// Rows of the list mirror the catalogue; its order is the display order.
void fillList(SorterState &s) {
    s.checkRuleSuspended = true;
    SendMessageA(s.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x35);
    for (int c = 0; c < kColumnCount; ++c) {
        LVCOLUMNA col{};
        col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        col.fmt = LVCFMT_LEFT;
        col.cx = s.widths[c];
        col.pszText = const_cast<char *>(headerText(s, c));
        col.iSubItem = c;
        SendMessageA(s.list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c),
                     reinterpret_cast<LPARAM>(&col));
    }
    // Before the rows, which allocate: the columns are read back into the settings whenever
    // the list is drawn, so a fill cut short must still show the user's order.
    SendMessageA(s.list, LVM_SETCOLUMNORDERARRAY, kColumnCount, reinterpret_cast<LPARAM>(s.order));
    // Lives until the function returns, so drawing resumes only after the last row is in.
    QuietFill quiet(s);
    for (size_t i = 0; i < s.catalogue.entries.size(); ++i) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char *>("");
        int row = static_cast<int>(
            SendMessageA(s.list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        // A failed insertion returns -1 and has no row to fill.
        if (row >= 0) showRow(s, row);
    }
    s.checkRuleSuspended = false;
}

// Rewrites the cells of the existing rows and adds or removes none, so it suits a changed order
// but not a changed number of entries. The flag is restored rather than cleared, because
// sortCatalogue and the drag call this with the rule already suspended and still have work to do
// under it.
void refillList(SorterState &s) {
    bool was = s.checkRuleSuspended;
    s.checkRuleSuspended = true;
    int n = rowCount(s.list);
    for (int row = 0; row < n && row < static_cast<int>(s.catalogue.entries.size()); ++row)
        showRow(s, row);
    s.checkRuleSuspended = was;
}

// Uses where the pointer is now, not where it was when the message was made. Returns -1 when no
// row is there, which entryAt turns into null.
int rowUnderCursor(HWND list, int *subItem = nullptr) {
    LVHITTESTINFO hit{};
    GetCursorPos(&hit.pt);
    ScreenToClient(list, &hit.pt);
    int row =
        static_cast<int>(SendMessageA(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (subItem) *subItem = hit.iSubItem;
    return row;
}

void openWithShell(const std::string &target) {
    ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- window actions ----

// Whether the row's box no longer shows its entry's flag.
bool boxChanged(SorterState &s, int row) {
    const ScriptEntry *e = entryAt(s, row);
    return e && stateImage(s.list, row) != e->hidden + 1;
}

// Brings an entry's flag in line with a box the user ticked. It runs at every item change,
// including those of selection and focus, and tells a tick by comparing the box with the flag.
void applyCheckBoxRule(SorterState &s, int notifiedRow) {
    if (s.checkRuleSuspended) return;
    // A click ticks the row under the pointer; Space ticks the focused row wherever the
    // pointer is, and only the notification names that one.
    int row = rowUnderCursor(s.list);
    if (!boxChanged(s, row)) row = notifiedRow;
    // Ordinary selection changes end here, since their box still agrees with the entry. Past this
    // line entryAt can't return null.
    if (!boxChanged(s, row)) return;
    ScriptEntry *e = entryAt(s, row);
    int image = stateImage(s.list, row);
    // The text and selection changes below raise item notifications of their own, which would come
    // back into this function.
    s.checkRuleSuspended = true;
    e->hidden = image == 2 ? 1 : 0;
    setText(s.list, row, 0, image == 1 ? kShown : kHidden);
    writeBack(s);
    selectOnly(s.list, row);
    s.checkRuleSuspended = false;
}

void setShown(SorterState &s, int row, int image) {
    ScriptEntry *e = entryAt(s, row);
    if (!e) return;
    e->hidden = image == 2 ? 1 : 0;
    setStateImage(s.list, row, image);
    setText(s.list, row, 0, e->hidden ? kHidden : kShown);
}

// With Shift, all rows take the state the double-clicked row has now. Without it, the selected
// rows all get the opposite of that state, whatever each had before.
void toggleShown(SorterState &s, int row) {
    s.checkRuleSuspended = true;
    if (keyDown(VK_SHIFT)) {
        int image = stateImage(s.list, row);
        for (int r = 0; r < rowCount(s.list); ++r)
            setShown(s, r, image);
    } else {
        // The row joins the selection, and every selected row flips with it.
        setState(s.list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        int image = stateImage(s.list, row);
        // The search starts at -1 so that row 0 is included, and setShown leaves the selection
        // alone, so the walk isn't disturbed. 3 - image swaps the two images: 1 becomes 2 and 2
        // becomes 1.
        for (int r = -1;
             (r = static_cast<int>(SendMessageA(s.list, LVM_GETNEXTITEM, r, LVNI_SELECTED))) >= 0;)
            setShown(s, r, 3 - image);
    }
    s.checkRuleSuspended = false;
    writeBack(s);
}

// Acts by column: 0 switches visibility, 1 and 2 concern the script's file, 3, 4 and 6 open the
// value editor, and 5 changes the count. Ctrl turns 3 and 6 into opening the folder or the URL.
void onDoubleClick(SorterState &s, const NMITEMACTIVATE *n) {
    int row = rowUnderCursor(s.list);
    ScriptEntry *e = entryAt(s, row);
    if (!e) return;
    const int column = n->iSubItem;
    const bool ctrl = keyDown(VK_CONTROL), shift = keyDown(VK_SHIFT);
    switch (column) {
    case 0: toggleShown(s, row); break;
    case 1: {
        // The quotes keep a path with spaces in one piece. An entry named Blur in group fx with no
        // file opens <folder>fx\Blur.anm; one with a file opens that file instead of one named
        // after the script.
        std::string path = "\"" + s.scriptFolder;
        if (e->group) path += *e->group + "\\";
        path += (e->file ? *e->file : e->name) + ".anm\"";
        openWithShell(path);
        break;
    }
    case 2:
        if (e->file) {
            const std::string file = *e->file;
            // Selects the rows that share this file and deselects the others; rows without a file
            // never match. The clicked row is set once more afterwards to get the focus as well.
            for (int r = 0; r < rowCount(s.list); ++r) {
                const ScriptEntry *other = entryAt(s, r);
                bool same = other && other->file && *other->file == file;
                setState(s.list, r, same ? LVIS_SELECTED : 0, LVIS_SELECTED);
            }
            setState(s.list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        }
        break;
    case 3:
        if (ctrl)
            openWithShell(e->group ? s.scriptFolder + *e->group : s.scriptFolder);
        else
            openValueEditor(s, row, column);
        break;
    case 4: openValueEditor(s, row, column); break;
    case 5:
        // Ctrl resets, Shift takes one off but stops at 0, and a plain double-click adds one but
        // stops at INT32_MAX.
        if (ctrl)
            e->uses = 0;
        else if (shift)
            e->uses = e->uses > 0 ? e->uses - 1 : 0;
        else if (e->uses < INT32_MAX)
            ++e->uses;
        setText(s.list, row, 5, cellText(*e, 5).c_str());
        break;
    case 6:
        if (ctrl && e->url)
            openWithShell(*e->url);
        else if (!ctrl)
            openValueEditor(s, row, column);
        break;
    default: break;
    }
}

void sortCatalogue(SorterState &s, int column) {
    // Has to be read before the next line clears it. The selection belongs to row numbers, which
    // mean other scripts after the sort.
    int focused = static_cast<int>(
        SendMessageA(s.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    setState(s.list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    std::vector<size_t> movedFrom;
    if (!sortEntries(s.catalogue.entries, column, s.sort, &movedFrom)) return;
    // The header takes no focus, so an open editor stays; its edit position is a row that now
    // holds another script.
    if (s.valueEditor && IsWindowVisible(s.valueEditor))
        SendMessageA(s.valueEditor, WM_KILLFOCUS, 0, 0);
    // Comes after the sort because the header text depends on s.sort, which sortEntries is handed.
    if (isSortableColumn(column)) setHeader(s, column);
    s.checkRuleSuspended = true;
    refillList(s);
    if (focused >= 0) {
        // movedFrom[i] is the old row of the entry now at i. With {2, 0, 1} and the focus on old
        // row 0, the match is at i = 1, so row 1 is scrolled into view and selected.
        for (size_t i = 0; i < movedFrom.size(); ++i) {
            if (movedFrom[i] != static_cast<size_t>(focused)) continue;
            int row = static_cast<int>(i);
            SendMessageA(s.list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
            setState(s.list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            break;
        }
    }
    s.checkRuleSuspended = false;
    writeBack(s);
}

// The settings follow the user's resizing and column dragging.
void readBackColumns(SorterState &s) {
    // The columns are put in only once the catalogue is built; until then the widths and order
    // from the settings must stand.
    if (!s.catalogue.built) return;
    for (int c = 0; c < kColumnCount; ++c)
        s.widths[c] =
            static_cast<int>(SendMessageA(s.list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    // Read into a local array so that a failed call leaves the saved order as it was.
    int order[kColumnCount];
    if (SendMessageA(s.list, LVM_GETCOLUMNORDERARRAY, kColumnCount,
                     reinterpret_cast<LPARAM>(order)))
        std::memcpy(s.order, order, sizeof order);
}

void onItemChanged(SorterState &s, const NMLISTVIEW *n) {
    // Goes first, since the check-box rule may itself change the selection. iItem can be -1 when a
    // change covers all items; entryAt rejects that row.
    trackListSelection(s.drag);
    applyCheckBoxRule(s, n->iItem);
}

void onNotify(SorterState &s, const NMHDR *h) {
    // Messages can arrive while the list is still being created and its handle isn't stored yet.
    if (!s.list || h->hwndFrom != s.list) return;
    switch (h->code) {
    // With the capture the list keeps getting the mouse moves and the button release after the
    // pointer has left it, for instance over the timeline.
    case LVN_BEGINDRAG: SetCapture(s.list); break;
    case LVN_COLUMNCLICK:
        if (s.catalogue.built) sortCatalogue(s, reinterpret_cast<const NMLISTVIEW *>(h)->iSubItem);
        break;
    case LVN_ITEMCHANGED: onItemChanged(s, reinterpret_cast<const NMLISTVIEW *>(h)); break;
    // The list repaints after a resize or a column drag, so reading here needs no separate
    // handling of header notifications.
    case NM_CUSTOMDRAW: readBackColumns(s); break;
    case NM_DBLCLK: onDoubleClick(s, reinterpret_cast<const NMITEMACTIVATE *>(h)); break;
    }
}

HWND createEditBox(SorterState &s, int id) {
    HWND box = CreateWindowExA(0x8, "EDIT", "", 0x508000C4, 0, 0, 0, 0, s.window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), s.fp->dll_hinst,
                               nullptr);
    // Without a font of its own the box keeps the system font.
    if (box && s.font) SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), FALSE);
    return box;
}

void onWindowInit(SorterState &s, HWND hwnd, EDIT_HANDLE edit) {
    if (s.list) return; // built once; the catalogue consumed the file's records
    s.window = hwnd;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    s.list = CreateWindowExA(0, WC_LISTVIEWA, "", 0x50000009, 0, 0, rc.right, rc.bottom, hwnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)),
                             s.fp->dll_hinst, nullptr);
    size_t readable = 0;
    char *list = exedit::scriptNameList(&readable);
    // Without a list window no catalogue is built, and the steps below that need one are skipped.
    bool built = s.list && buildCatalogue(s.catalogue, list, readable, exedit::builtInCount(),
                                          s.scannedFiles, s.records, s.today);
    s.scannedFiles.clear();
    if (built) {
        NONCLIENTMETRICSA metrics{};
        metrics.cbSize = 340;
        if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, 340, &metrics, 0))
            s.font = CreateFontIndirectA(&metrics.lfMenuFont);
        s.valueEditor = createEditBox(s, kValueEditorId);
        s.searchBox = createEditBox(s, kSearchBoxId);
        if (s.valueEditor) ShowWindow(s.valueEditor, SW_HIDE);
        attachEditBoxes(s);
        // Fills in s.drag, which the end of fillList passes to trackListSelection, so it has to
        // come before the fill.
        attachSorterDrag(s);
        fillList(s);
        // After the fill, so that exedit's name list takes the catalogue's order from the start.
        writeBack(s);
        startUseCounting(s);
    }
    char title[128];
    std::snprintf(title, sizeof title, "スクリプト並び替え(%d)",
                  static_cast<int>(s.catalogue.entries.size()));
    SetWindowTextA(hwnd, title);
    refreshProjectMetrics(s.metrics, s.fp, edit);
    if (!s.dragCursor) s.dragCursor = buildDragCursor(s.fp->dll_hinst);
    setDragCursor(s.dragCursor);
}

void onSize(SorterState &s, LPARAM lp) {
    if (s.list) MoveWindow(s.list, 0, 0, LOWORD(lp), HIWORD(lp), FALSE);
    // A visible box is told that it lost the focus, as if the user had left it, because the list
    // under it has changed size.
    for (HWND box : {s.valueEditor, s.searchBox})
        if (box && IsWindowVisible(box)) SendMessageA(box, WM_KILLFOCUS, 0, 0);
}

// Builds a path next to the module in one of two ways: the module's own path with its last three
// characters replaced (C:\p\x.auf with lst gives C:\p\x.lst), or the module's folder followed by
// fileName. Each way ignores the other's argument, which may then be null.
std::string besideModule(HINSTANCE module, const char *replaceExtensionWith, bool folderOnly,
                         const char *fileName) {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // A return of MAX_PATH means the path was cut off. Callers get an empty string and test for it
    // before the catalogue file is loaded or saved.
    if (n < 3 || n >= MAX_PATH) return std::string();
    if (!folderOnly) {
        std::memcpy(path + n - 3, replaceExtensionWith, 3);
        return path;
    }
    size_t cut = 0;
    for (size_t i = 0; i < n; ++i) {
        // A trail byte can have the value of a backslash: in Shift_JIS 表 is 95 5C. Both bytes are
        // skipped together so that such a name isn't cut in the middle.
        if (isLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < n) {
            ++i;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/') cut = i + 1;
    }
    return std::string(path, cut) + fileName;
}

} // namespace

SorterState &sorter() {
    return g_state;
}

void refillRows(SorterState &s) {
    refillList(s);
}

void showUses(SorterState &s, int row) {
    showCell(s, row, 5);
}

void showCell(SorterState &s, int row, int column) {
    if (const ScriptEntry *e = entryAt(s, row))
        setText(s.list, row, column, cellText(*e, column).c_str());
}

void selectRow(SorterState &s, int row) {
    selectOnly(s.list, row);
}

// Null for a row outside the catalogue. The pointer refers to a position, not to a script: after a
// sort or a move it shows another entry, so fetch it again.
ScriptEntry *entryAt(SorterState &s, int row) {
    if (row < 0 || row >= static_cast<int>(s.catalogue.entries.size())) return nullptr;
    return &s.catalogue.entries[static_cast<size_t>(row)];
}

// Copies the catalogue's names into exedit's own list, in place, and has an open object dialog
// read them again. Call it after a change of order or visibility.
void writeBack(SorterState &s) {
    size_t readable = 0;
    char *list = exedit::scriptNameList(&readable);
    // The whole user part must be readable and writable, or nothing is touched. With an offset of
    // 300 and a capacity of 700, at least 1000 bytes have to be readable.
    if (!list || readable < s.catalogue.firstUserOffset + s.catalogue.capacity ||
        !exedit::writable(list + s.catalogue.firstUserOffset, s.catalogue.capacity))
        return;
    WriteBackResult r = writeBackNameList(s.catalogue, list);
    if (!r.written) return;
    // Kept for drops on the settings dialog, which work out a script's index in the selector from
    // it.
    s.namesWritten = r.entriesWritten;
    if (r.truncated && !s.capacityWarned) {
        // Set before the box opens: its message loop can lead to another writeBack, which would
        // otherwise show a second one. sorterInit resets the flag.
        s.capacityWarned = true;
        MessageBoxA(s.window,
                    "拡張編集のスクリプト一覧に収まらないため、一部のスクリプトを"
                    "今回は一覧から外しました。",
                    "caution", MB_OK | MB_ICONWARNING);
    }
    HWND dialog = exedit::objectDialog();
    if (dialog && IsWindowVisible(dialog))
        SendMessageA(dialog, WM_COMMAND, kObjectDialogRefresh, 0);
}

BOOL sorterInit(FILTER *fp) {
    try {
        SorterState &s = g_state;
        // Starts from the defaults; the widths among them serve below as fallbacks for keys the
        // settings lack.
        s = SorterState();
        s.fp = fp;
        // Settings first, as they allocate nothing: a start cut short after them still
        // writes back at exit what the user had, not the defaults.
        HOST_FUNCS *host = fp->exfunc;
        if (host && host->profile_read_int) {
            for (int c = 0; c < kColumnCount; ++c) {
                if (kColumns[c].sortKey)
                    s.sort[c] = host->profile_read_int(fp, kColumns[c].sortKey, 0) ? 1 : 0;
                s.widths[c] = host->profile_read_int(fp, kColumns[c].widthKey, s.widths[c]);
            }
        }
        if (host && host->profile_read_text) {
            char text[1024] = {};
            host->profile_read_text(fp, "column", text, "");
            text[sizeof text - 1] = '\0';
            parseColumnOrder(text, s.order);
        }
        s.cataloguePath = besideModule(fp->dll_hinst, "lst", false, nullptr);
        s.exoPath = besideModule(fp->dll_hinst, nullptr, true, "anmshelf_tmp.exo");
        s.scriptFolder = findScriptFolder();
        // Needed before the catalogue file is loaded, which takes it as an argument.
        s.today = todayDayNumber();
        if (!s.cataloguePath.empty())
            s.records = loadCatalogueFile(s.cataloguePath.c_str(), s.today, &s.keepCatalogueFile);
        s.scannedFiles = scanScriptFolder(s.scriptFolder);
    } catch (...) {
        // A start cut short may lack the file's records or the multi-script files that tell
        // their names apart: the file keeps what it had.
        g_state.keepCatalogueFile = true;
    }
    // Reports success even after a failed start, so the rest of the filter's calls must cope with
    // a state that is only partly filled.
    return TRUE;
}

BOOL sorterExit(FILTER *fp) {
    try {
        SorterState &s = g_state;
        // The counting, the edit boxes and the list are detached before the state they work on is
        // taken apart.
        stopUseCounting(s);
        detachEditBoxes(s);
        removeListSubclass(s.drag);
        // Without a catalogue built in this run, or one built without the file's records,
        // the file keeps what it had.
        if (s.catalogue.built && !s.keepCatalogueFile && !s.cataloguePath.empty())
            saveCatalogueFile(s.cataloguePath.c_str(), s.catalogue.entries);
        // Only after the save. From here entryAt returns null for whatever row a late message
        // names.
        s.catalogue = ScriptCatalogue();
        HOST_FUNCS *host = fp->exfunc;
        if (host && host->profile_write_int) {
            for (int c = 0; c < kColumnCount; ++c) {
                if (kColumns[c].sortKey)
                    host->profile_write_int(fp, kColumns[c].sortKey, s.sort[c]);
                // A column dragged to almost nothing is saved with a width of 10, so it can still
                // be found at the next start.
                host->profile_write_int(fp, kColumns[c].widthKey,
                                        s.widths[c] < 10 ? 10 : s.widths[c]);
            }
        }
        if (host && host->profile_write_text)
            host->profile_write_text(fp, "column", formatColumnOrder(s.order).c_str());
        // Setting a font on a control doesn't hand over ownership, so the font made at window init
        // is deleted here.
        if (s.font) DeleteObject(s.font);
        s.font = nullptr;
    } catch (...) {
    }
    return TRUE;
}

BOOL sorterWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, EDIT_HANDLE edit,
                   FILTER *) {
    // No exception may pass into the host that calls this procedure; a message that fails is
    // dropped.
    try {
        // With an unsupported exedit no message is handled, so the list is never created and
        // exedit's memory isn't touched from here.
        if (exedit::versionIndex() < exedit::kFirstSupportedVersion) return FALSE;
        SorterState &s = g_state;
        switch (message) {
        case HOST_MSG_WINDOW_INIT: onWindowInit(s, hwnd, edit); break;
        // Keeps the metrics current for the next drop on the timeline, which writes its object
        // file from them.
        case HOST_MSG_UPDATE: refreshProjectMetrics(s.metrics, s.fp, edit); break;
        case WM_SIZE: onSize(s, lparam); break;
        case WM_PAINT: paintDropMarker(s.drag); break;
        case WM_MOUSEACTIVATE: onMouseActivate(s); break;
        case WM_KEYDOWN: onWindowKeyDown(s, wparam); break;
        case WM_COMMAND: onEditBoxCommand(s, wparam); break;
        case WM_NOTIFY: onNotify(s, reinterpret_cast<const NMHDR *>(lparam)); break;
        }
        (void)wparam;
    } catch (...) {
    }
    return FALSE;
}

} // namespace anmshelf
