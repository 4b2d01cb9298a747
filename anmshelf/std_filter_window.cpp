/*
 * Runs a filter window whose list view shows one standard filter per row, with a repeat count in
 * column 0 and a name in column 1. The row order is kept in g_state.order, while the counts exist
 * only as cell text and are read back when a drop needs them. stdFilterInit reads the order and
 * builds the list, the host's window-init message connects the shared drag handling, and
 * stdFilterExit disconnects it and stores the order. A drop turns the selected rows into picks,
 * which become commands for the settings dialog or an object file for the timeline. Drag cursor,
 * project metrics and exo path live in the script sorter's state.
 */
#include "std_filter_window.h"

#include "exedit_access.h"
#include "script_folder.h"
#include "sorter_window.h"
#include "text.h"

#include <commctrl.h>

#include <cstdio>

namespace anmshelf {

namespace {

constexpr int kCountColumnWidth = 70;

StdFilterState g_state;

// GetKeyState reports a held key in the top bit of a signed short, so a negative result means the
// key is down.
bool keyDown(int vk) {
    return GetKeyState(vk) < 0;
}

void setCell(HWND list, int row, int column, const char *text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char *>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The repeat count of a row: the number its count cell begins with.
int repeatCount(HWND list, int row) {
    char text[256] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return leadingNumber(text);
}

// Writing the rows also sets each count to 1, because s.order holds the filters but not their
// counts.
void showRows(StdFilterState &s) {
    for (int row = 0; row < kStdFilterCount; ++row) {
        setCell(s.list, row, 0, "1");
        setCell(s.list, row, 1, kStdFilters[s.order[static_cast<size_t>(row)]].name);
    }
}

void createList(StdFilterState &s) {
    RECT rc{};
    GetClientRect(s.window, &rc);
    s.list = CreateWindowExA(0, WC_LISTVIEWA, "", 0x50008009, 0, 0, rc.right, rc.bottom, s.window,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFilterListId)),
                             s.fp->dll_hinst, nullptr);
    // The list handle stays null here; onWindowInit, onNotify and onSize each test for that.
    if (!s.list) return;
    SendMessageA(s.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x21);
    const struct {
        const char *title;
        int width;
    } columns[] = {{"重ね掛け", kCountColumnWidth}, {"フィルタ名", rc.right - kCountColumnWidth}};
    for (int c = 0; c < 2; ++c) {
        LVCOLUMNA col{};
        col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        col.fmt = LVCFMT_LEFT;
        col.cx = columns[c].width;
        col.pszText = const_cast<char *>(columns[c].title);
        col.iSubItem = c;
        SendMessageA(s.list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c),
                     reinterpret_cast<LPARAM>(&col));
    }
    // An insert can set only column 0 of a row, so the filter names have to wait for showRows,
    // once the rows exist.
    for (int row = 0; row < kStdFilterCount; ++row) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = const_cast<char *>("1");
        SendMessageA(s.list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    showRows(s);
}

// ---- what a row stands for, for the shared drag handling ----

int filterRowCount() {
    return kStdFilterCount;
}

// Works on a copy of the order, since the shared move takes a vector; when it reports no move,
// s.order is left untouched.
bool moveFilterRows(int delta) {
    StdFilterState &s = g_state;
    std::vector<int> units(s.order.begin(), s.order.end());
    if (!moveSelectedRows(units, s.drag.selection, delta)) return false;
    std::copy(units.begin(), units.end(), s.order.begin());
    return true;
}

void refreshFilterRows() {
    showRows(g_state);
}

// The selected rows in the order they were selected, each with its filter and count.
std::vector<FilterPick> selectedPicks(StdFilterState &s) {
    std::vector<FilterPick> picks;
    for (int row : s.drag.selection.order)
        if (row >= 0 && row < kStdFilterCount)
            picks.push_back({s.order[static_cast<size_t>(row)], repeatCount(s.list, row)});
    return picks;
}

void dropFiltersOnSettingsDialog(HWND dialog) {
    StdFilterState &s = g_state;
    int32_t type = 0;
    // Without a type for the shown object the commands cannot be chosen, so nothing is sent.
    if (!exedit::shownObjectFirstFilterType(&type)) return;
    for (int command : settingsDialogCommands(selectedPicks(s), isFilterObjectType(type)))
        SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

void dropFiltersOnTimeline(HWND timeline) {
    StdFilterState &s = g_state;
    ExoMode mode = exoModeFromKeys(heldModeKeys(), true);
    dropObjectFile(timeline, sorter().exoPath,
                   writeFilterExo(selectedPicks(s), mode, sorter().metrics));
}

// ---- window procedure cases ----

void onWindowInit(StdFilterState &s) {
    if (s.drag.previous || !s.list) return;
    s.drag.list = s.list;
    s.drag.parent = s.window;
    s.drag.rowCount = filterRowCount;
    s.drag.moveUnits = moveFilterRows;
    s.drag.refreshRows = refreshFilterRows;
    s.drag.dropOnSettingsDialog = dropFiltersOnSettingsDialog;
    s.drag.dropOnTimeline = dropFiltersOnTimeline;
    // The callbacks are filled in before the list is subclassed, so the first message arriving
    // there already finds them.
    installListSubclass(s.drag);
    // The script sorter makes the drag cursor; without its window this one makes its own.
    SorterState &sorterState = sorter();
    if (!sorterState.dragCursor) sorterState.dragCursor = buildDragCursor(s.fp->dll_hinst);
    setDragCursor(sorterState.dragCursor);
}

// A double-click on a count cell adds 1, with Shift it subtracts 1, and with Ctrl it goes back to
// 1; Shift wins if both are held. So 3 becomes 4, 2 or 1. The count stays between 1 and INT32_MAX,
// and clicks off the rows or on the name are ignored.
void onRepeatCount(StdFilterState &s, const NMITEMACTIVATE *n) {
    if (n->iItem < 0 || n->iItem >= kStdFilterCount || n->iSubItem != 0) return;
    int v = repeatCount(s.list, n->iItem);
    if (keyDown(VK_SHIFT)) {
        if (v > 1) --v;
    } else if (keyDown(VK_CONTROL)) {
        v = 1;
    } else if (v < INT32_MAX) {
        ++v;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    setCell(s.list, n->iItem, 0, text);
}

void onNotify(StdFilterState &s, const NMHDR *h) {
    if (!s.list || h->hwndFrom != s.list) return;
    switch (h->code) {
    case LVN_ITEMCHANGED: trackListSelection(s.drag); break;
    case NM_DBLCLK: onRepeatCount(s, reinterpret_cast<const NMITEMACTIVATE *>(h)); break;
    // With the capture set, the list keeps getting mouse moves and the button release while the
    // pointer is outside it.
    case LVN_BEGINDRAG: SetCapture(s.list); break;
    }
}

void onSize(StdFilterState &s, LPARAM lp) {
    if (s.list) MoveWindow(s.list, 0, 0, LOWORD(lp), HIWORD(lp), FALSE);
}

} // namespace

StdFilterState &stdFilters() {
    return g_state;
}

BOOL stdFilterInit(FILTER *fp) {
    try {
        StdFilterState &s = g_state;
        s = StdFilterState();
        s.fp = fp;
        s.window = fp->hwnd;
        HOST_FUNCS *host = fp->exfunc;
        if (host && host->profile_read_text) {
            char text[1024] = {};
            host->profile_read_text(fp, "SORT", text, "");
            // Keeps the text terminated even if the host filled the whole buffer.
            text[sizeof text - 1] = '\0';
            parseFilterOrder(text, s.order);
        }
        s.orderRead = true;
        if (s.window) createList(s);
    } catch (...) {
    }
    return TRUE;
}

BOOL stdFilterExit(FILTER *fp) {
    try {
        StdFilterState &s = g_state;
        removeListSubclass(s.drag);
        HOST_FUNCS *host = fp->exfunc;
        // A start that ran out of memory before the setting was read keeps the user's.
        if (s.orderRead && host && host->profile_write_text)
            host->profile_write_text(fp, "SORT", formatFilterOrder(s.order).c_str());
    } catch (...) {
    }
    return TRUE;
}

// Works on g_state rather than the passed window, and stops exceptions here so that none unwinds
// into the host.
BOOL stdFilterWndProc(HWND, UINT message, WPARAM, LPARAM lparam, EDIT_HANDLE edit, FILTER *) {
    try {
        StdFilterState &s = g_state;
        switch (message) {
        case HOST_MSG_WINDOW_INIT: onWindowInit(s); break;
        case HOST_MSG_UPDATE: refreshProjectMetrics(sorter().metrics, s.fp, edit); break;
        case WM_SIZE: onSize(s, lparam); break;
        case WM_PAINT: paintDropMarker(s.drag); break;
        case WM_NOTIFY: onNotify(s, reinterpret_cast<const NMHDR *>(lparam)); break;
        }
    } catch (...) {
    }
    return FALSE;
}

} // namespace anmshelf
