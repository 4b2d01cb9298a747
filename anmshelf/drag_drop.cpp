/*
 * Adds row dragging to list views by replacing their window procedure: a press arms the drag,
 * moves draw a marker and scroll, and the release either moves rows within the list or calls the
 * target's callback for exedit's settings dialog or timeline. Two lists at most can be installed,
 * and they share one drag state whose owner tells whose drag it is. installListSubclass comes
 * first, and removeListSubclass must run before a target is destroyed, because its address is
 * kept. Apart from that, dropObjectFile writes a text to a file and hands it to the timeline as a
 * simulated file drop.
 */
#include "drag_drop.h"

#include "exedit_access.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

namespace anmshelf {

namespace {

constexpr UINT_PTR kScrollUpTimer = 300, kScrollDownTimer = 301;
// In milliseconds, so a pointer resting at an edge scrolls about twenty rows a second.
constexpr UINT kScrollPeriod = 50;
// In pixels, compared as squares: 3 across and 4 down gives 25, which is not yet a move.
constexpr int kMoveThreshold = 5;

// One drag at a time, whichever list it started in.
struct ListDrag {
    // True from a press on a row until the drag ends. The handlers for move, release, lost capture
    // and Escape act on a drag only while this is set and owner is their own target.
    bool armed = false;
    // Only decides whether the drag cursor is shown. A release without movement still goes through
    // dispatchDrop, where a target equal to startRow changes nothing.
    bool moved = false;
    int startRow = -1;
    // The row the marker was last placed on, which moveDropMarker needs in order to erase it.
    int targetRow = -1;
    int rowHeight = 0;
    // In screen coordinates, unlike the client points that the mouse messages carry.
    POINT start{};
    // True only while moveDropMarker sends its WM_PAINT; at other times paintDropMarker draws
    // nothing.
    bool markerRequest = false;
    DragTarget *owner = nullptr;
};
ListDrag g_drag;
HCURSOR g_dragCursor = nullptr;
DragTarget *g_targets[2] = {};

DragTarget *targetOf(HWND list) {
    for (DragTarget *t : g_targets)
        if (t && t->list == list) return t;
    return nullptr;
}

// The high bit of the result means the key is down, which makes the SHORT negative.
bool keyDown(int vk) {
    return GetKeyState(vk) < 0;
}

// The halves are signed. With the mouse captured, a pointer just left of the list sends 0xFFFF,
// which has to read as -1 and not as 65535.
POINT pointOf(LPARAM lp) {
    return POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
}

// Gives -1 when the point is on no item.
int hitRow(HWND list, POINT client) {
    LVHITTESTINFO hit{};
    hit.pt = client;
    return static_cast<int>(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

RECT labelRect(HWND list, int row) {
    RECT r{};
    // The message reads the wanted part from left and then overwrites the whole rectangle.
    r.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return r;
}

POINT cursorIn(HWND window) {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    return p;
}

// Can be called with no capture or timer active. ReleaseCapture sends WM_CAPTURECHANGED to the
// list before it returns, so a drag that is still armed gets cancelled on the way.
void endCapture(HWND list) {
    if (GetCapture() == list) ReleaseCapture();
    KillTimer(list, kScrollUpTimer);
    KillTimer(list, kScrollDownTimer);
}

// ---- auto-scroll ----

enum class Edge { None, Top, Bottom };

// Only a move inside the list's width starts scrolling; a running timer then follows the
// height alone, also with the pointer beside the list.
Edge edgeAt(HWND list, POINT p, bool withinWidth) {
    RECT client;
    GetClientRect(list, &client);
    const int r = g_drag.rowHeight, h = client.bottom;
    if (withinWidth && (p.x < 0 || p.x > client.right)) return Edge::None;
    // Each band is one row high: with rows of 16 in a list 200 high, 0 to 16 is the top and 184 to
    // 200 the bottom. Above or below the list nothing scrolls.
    if (p.y >= 0 && p.y <= r) return Edge::Top;
    if (p.y >= h - r && p.y <= h) return Edge::Bottom;
    return Edge::None;
}

void scrollBy(HWND list, int dy) {
    SendMessageA(list, LVM_SCROLL, 0, dy);
}

// Each move inside a band scrolls one row at once and restarts the timer, which carries on while
// the pointer rests.
void autoScroll(HWND list, POINT p) {
    switch (edgeAt(list, p, true)) {
    case Edge::Top:
        scrollBy(list, -g_drag.rowHeight);
        SetTimer(list, kScrollUpTimer, kScrollPeriod, nullptr);
        break;
    case Edge::Bottom:
        scrollBy(list, g_drag.rowHeight);
        SetTimer(list, kScrollDownTimer, kScrollPeriod, nullptr);
        break;
    case Edge::None: break;
    }
}

void onScrollTimer(HWND list, UINT_PTR id) {
    Edge wanted = id == kScrollUpTimer ? Edge::Top : Edge::Bottom;
    // A timer message carries no position, so the pointer is read afresh. Outside its band the
    // timer ends itself, and the next move into a band starts one again.
    if (edgeAt(list, cursorIn(list), false) != wanted) {
        KillTimer(list, id);
        return;
    }
    scrollBy(list, wanted == Edge::Top ? -g_drag.rowHeight : g_drag.rowHeight);
}

// ---- drop marker ----

// The marker is drawn over the list, so erasing it must repaint the list too: a host
// window that clips its children would otherwise leave the old lines standing.
void invalidateWithList(HWND parent, const RECT *area, UINT more = 0) {
    RedrawWindow(parent, area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | more);
}

void moveDropMarker(DragTarget &t, int row) {
    RECT client;
    GetClientRect(t.list, &client);
    // Taken before targetRow changes, since the old marker has to be erased where it was drawn.
    // The margins in area cover the two-pixel pen.
    RECT old = labelRect(t.list, g_drag.targetRow);
    RECT area{client.left - 1, old.top - 1, client.right + 2, old.top + 2};
    MapWindowPoints(t.list, t.parent, reinterpret_cast<POINT *>(&area), 2);
    invalidateWithList(t.parent, &area);
    g_drag.targetRow = row;
    g_drag.markerRequest = true;
    // Sent, not posted, so the parent's procedure has finished with it before markerRequest is
    // cleared again.
    SendMessageA(t.parent, WM_PAINT, 0, 0);
    g_drag.markerRequest = false;
}

// ---- drops ----

// The row a release at client point p of the list drops on.
int dropRow(const DragTarget &t, POINT p) {
    // A point that hits no item, such as one beside the columns, takes the row at its height.
    // Failing that, it gives the last row when lower than one row height, else the first. Without
    // rows the result is no valid row, and dropOnOwnList stops on its own count.
    int row = hitRow(t.list, p);
    const int n = t.rowCount ? t.rowCount() : 0;
    if (row >= 0 && row < n) return row;
    for (int r = 0; r < n; ++r) {
        RECT rc = labelRect(t.list, r);
        if (p.y >= rc.top && p.y < rc.bottom) return r;
    }
    return p.y > g_drag.rowHeight ? n - 1 : 0;
}

// onHeader: released over the list's column header, which means the top of the list even
// when scrolled rows lie hidden behind it.
void dropOnOwnList(DragTarget &t, POINT screen, bool onHeader) {
    POINT client = screen;
    ScreenToClient(t.list, &client);
    const int target = onHeader ? 0 : dropRow(t, client);
    const int last = (t.rowCount ? t.rowCount() : 0) - 1;
    if (target == g_drag.startRow || last < 0 || !t.moveUnits) return;
    // A delta of 0 skips the move, but the rows are still refreshed and the focus still goes to
    // the target.
    const int delta = clampedMoveDelta(t.selection, g_drag.startRow, target, last);
    // The rows are deselected and selected again below. While this is set trackListSelection
    // returns at once, so a half-restored selection is not taken for the user's.
    t.trackingSuspended = true;
    if (delta != 0 && t.moveUnits(delta)) {
        LVITEMA item{};
        item.stateMask = LVIS_SELECTED;
        // Index -1 addresses every row, so the old selection goes in one message before the rows
        // in selection.current are marked.
        SendMessageA(t.list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(&item));
        item.state = LVIS_SELECTED;
        for (int r : t.selection.current)
            SendMessageA(t.list, LVM_SETITEMSTATE, static_cast<WPARAM>(r),
                         reinterpret_cast<LPARAM>(&item));
    }
    t.trackingSuspended = false;
    if (t.refreshRows) t.refreshRows();
    LVITEMA focus{};
    focus.stateMask = focus.state = LVIS_FOCUSED;
    SendMessageA(t.list, LVM_SETITEMSTATE, static_cast<WPARAM>(target),
                 reinterpret_cast<LPARAM>(&focus));
}

bool isOrInside(HWND w, HWND window) {
    return w && window && (w == window || IsChild(window, w));
}

void dispatchDrop(DragTarget &t, POINT screen) {
    HWND w = WindowFromPoint(screen);
    HWND p = w ? GetParent(w) : nullptr;
    // The header and any other child of the list count as the list.
    if (isOrInside(w, t.list)) {
        dropOnOwnList(t, screen, w != t.list);
        return;
    }
    const bool selected = !t.selection.order.empty();
    HWND dialog = exedit::objectDialog();
    // The pointer may be over a control of the dialog, so the window's direct parent is compared
    // too. With nothing selected, a drop outside the list does nothing.
    if (dialog && selected && (w == dialog || p == dialog)) {
        if (t.dropOnSettingsDialog) t.dropOnSettingsDialog(dialog);
        return;
    }
    HWND timeline = exedit::timeline();
    if (timeline && selected && (w == timeline || p == timeline)) {
        if (t.dropOnTimeline) t.dropOnTimeline(timeline);
    }
}

// ---- the subclass procedure's cases ----

void onButtonDown(DragTarget &t, LPARAM lp) {
    const POINT p = pointOf(lp);
    int row = hitRow(t.list, p);
    // A press beside the rows starts no drag.
    if (row < 0) {
        g_drag.armed = false;
        return;
    }
    RECT r{};
    r.left = LVIR_LABEL;
    r.top = 0;
    // On entry left holds the wanted part and top the sub-item's number; on return r is the
    // rectangle, from which the row height is taken.
    SendMessageA(t.list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&r));
    g_drag.armed = true;
    g_drag.moved = false;
    g_drag.owner = &t;
    g_drag.rowHeight = r.bottom - r.top;
    g_drag.startRow = g_drag.targetRow = row;
    g_drag.start = p;
    ClientToScreen(t.list, &g_drag.start);
    SetFocus(t.list);
}

void onMouseMove(DragTarget &t, WPARAM wp, LPARAM lp) {
    if (!g_drag.armed || g_drag.owner != &t) return;
    // The button was released without this list hearing of it, so the drag ends without a drop.
    if (!(wp & MK_LBUTTON)) {
        endCapture(t.list);
        g_drag.armed = false;
        return;
    }
    const POINT client = pointOf(lp);
    POINT screen = client;
    ClientToScreen(t.list, &screen);
    const int dx = screen.x - g_drag.start.x, dy = screen.y - g_drag.start.y;
    if (dx * dx + dy * dy > kMoveThreshold * kMoveThreshold) g_drag.moved = true;
    autoScroll(t.list, client);
    int row = hitRow(t.list, client);
    // Past the last row or outside the list the marker stays on the last row hit.
    if (row >= 0 && row != g_drag.targetRow) {
        moveDropMarker(t, row);
        g_drag.moved = true;
    }
    if (g_drag.moved && g_dragCursor) SetCursor(g_dragCursor);
}

void onButtonUp(DragTarget &t, LPARAM lp) {
    // Disarmed before the capture goes, so that losing it here is not taken for a cancel.
    const bool dropping = g_drag.armed && g_drag.owner == &t;
    if (dropping) g_drag.armed = false;
    endCapture(t.list);
    if (!dropping) return;
    // Repaints at once, so the marker is gone before any callback of the drop runs.
    invalidateWithList(t.parent, nullptr, RDW_UPDATENOW);
    POINT screen = pointOf(lp);
    ClientToScreen(t.list, &screen);
    dispatchDrop(t, screen);
}

// Another window holds the mouse now, so the release will not come here: the drag ends
// without a drop, or a later release over the list would finish it.
void onCaptureChanged(DragTarget &t, HWND gainer) {
    // A null gainer, meaning the capture was simply released, cancels the drag as well.
    if (!g_drag.armed || g_drag.owner != &t || gainer == t.list) return;
    g_drag.armed = false;
    endCapture(t.list);
    invalidateWithList(t.parent, nullptr);
}

void onEscape(DragTarget &t) {
    if (!g_drag.armed || g_drag.owner != &t) return;
    g_drag.armed = false;
    endCapture(t.list);
    // A null cursor takes the drag picture off the screen until the next SetCursor.
    SetCursor(nullptr);
    invalidateWithList(t.parent, nullptr);
}

bool isModeCharacter(WPARAM c) {
    return c == 'f' || c == 'i' || c == 'm' || c == 't';
}

// Returns true when the message is swallowed.
bool handleListMessage(DragTarget &t, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_LBUTTONDOWN: onButtonDown(t, lp); break;
    case WM_MOUSEMOVE: onMouseMove(t, wp, lp); break;
    case WM_TIMER:
        if (wp == kScrollUpTimer || wp == kScrollDownTimer) onScrollTimer(hwnd, wp);
        break;
    case WM_LBUTTONUP: onButtonUp(t, lp); break;
    case WM_CAPTURECHANGED: onCaptureChanged(t, reinterpret_cast<HWND>(lp)); break;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE) onEscape(t);
        if (wp == 'F' && keyDown(VK_CONTROL) && t.openSearch) t.openSearch();
        break;
    case WM_CHAR: return isModeCharacter(wp); // the mode keys of a drop move no selection
    }
    return false;
}

LRESULT CALLBACK listSubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    DragTarget *t = targetOf(hwnd);
    if (!t || !t->previous) return DefWindowProcA(hwnd, msg, wp, lp);
    // Copied first, because a callback may call removeListSubclass, which clears the target's own
    // copy before the message is passed on.
    const WNDPROC previous = t->previous;
    try {
        if (handleListMessage(*t, hwnd, msg, wp, lp)) return 0;
    } catch (...) {
        // Nothing reaches the host as an exception; the drag ends.
        t->trackingSuspended = false;
        g_drag.armed = false;
        endCapture(hwnd);
    }
    return CallWindowProcA(previous, hwnd, msg, wp, lp);
}

} // namespace

// Refuses a target that is already installed; otherwise the list's new procedure would be saved as
// its own predecessor and call itself without end.
bool installListSubclass(DragTarget &target) {
    if (!target.list || target.previous) return false;
    DragTarget **slot = nullptr;
    for (DragTarget *&t : g_targets)
        if (!t || t == &target) {
            slot = &t;
            break;
        }
    // The slot is filled before the procedure is replaced, so targetOf finds the list from its
    // first message on.
    if (!slot) return false;
    *slot = &target;
    target.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(target.list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listSubclassProc)));
    return target.previous != nullptr;
}

void removeListSubclass(DragTarget &target) {
    if (target.list && target.previous) {
        endCapture(target.list);
        // The list may already be destroyed, and then there is no procedure to restore.
        if (IsWindow(target.list))
            SetWindowLongPtrA(target.list, GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(target.previous));
    }
    // A drag that belongs to the other list goes on undisturbed.
    if (g_drag.owner == &target) g_drag = ListDrag();
    for (DragTarget *&t : g_targets)
        if (t == &target) t = nullptr;
    target.previous = nullptr;
    target.selection = SelectionLists();
}

void trackListSelection(DragTarget &target) {
    if (target.trackingSuspended || !target.list) return;
    try {
        std::vector<int> selected;
        // The search begins after the given row, so -1 starts at the top. The rows come out in
        // ascending order whatever order they were selected in.
        for (int r = -1;
             (r = static_cast<int>(SendMessageA(target.list, LVM_GETNEXTITEM,
                                                static_cast<WPARAM>(r), LVNI_SELECTED))) >= 0;)
            selected.push_back(r);
        trackSelectionOrder(target.selection, selected);
    } catch (const std::bad_alloc &) {
    }
}

void paintDropMarker(const DragTarget &target) {
    if (!g_drag.markerRequest || g_drag.owner != &target || g_drag.targetRow < 0) return;
    RECT client;
    GetClientRect(target.list, &client);
    RECT row = labelRect(target.list, g_drag.targetRow);
    // Keeps the line at least one row height below the top of the list: with rows of 16, a row top
    // of -8 draws at 16, while 48 stays 48.
    int y = row.top < g_drag.rowHeight ? g_drag.rowHeight : row.top;
    POINT from{client.left, y}, to{client.right, y};
    MapWindowPoints(target.list, target.parent, &from, 1);
    MapWindowPoints(target.list, target.parent, &to, 1);
    // Over the list, whatever clipping the host gave its window.
    HDC dc = GetDCEx(target.parent, nullptr, DCX_CACHE | DCX_CLIPSIBLINGS);
    if (!dc) return;
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, from.x, from.y, nullptr);
    LineTo(dc, to.x, to.y);
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(target.parent, dc);
}

void setDragCursor(HCURSOR cursor) {
    g_dragCursor = cursor;
}

ExoKeys heldModeKeys() {
    return ExoKeys{keyDown(VK_SHIFT), keyDown(VK_CONTROL), keyDown('I'),
                   keyDown('M'),      keyDown('T'),        keyDown('F')};
}

// A failed query counts as not NT, so dropObjectFile then sends the path in its byte form.
bool platformIsNt() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
#pragma GCC diagnostic pop
}

HGLOBAL makeFileDrop(const std::string &path, POINT clientPoint, bool wide) {
    constexpr size_t kFilesOffset = 20;
    std::wstring widePath;
    if (wide) {
        // A length of -1 makes the count include the closing NUL, which the second resize takes
        // off again.
        int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
        if (n <= 0) return nullptr;
        try {
            widePath.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc &) {
            return nullptr; // as when the block itself cannot be had
        }
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath.data(), n);
        widePath.resize(static_cast<size_t>(n - 1));
    }
    // The list of paths ends with one more NUL.
    size_t size = kFilesOffset + (wide ? 2 * (widePath.size() + 2) : path.size() + 2);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return nullptr;
    auto *p = static_cast<uint8_t *>(GlobalLock(block));
    if (!p) {
        GlobalFree(block);
        return nullptr;
    }
    DROPFILES header{};
    header.pFiles = kFilesOffset;
    header.pt = clientPoint;
    header.fNC = FALSE;
    header.fWide = wide;
    // The receiver finds the fields by these offsets, so a different layout has to stop the build.
    static_assert(sizeof(DROPFILES) == kFilesOffset);
    static_assert(offsetof(DROPFILES, pFiles) == 0 && offsetof(DROPFILES, pt) == 4 &&
                  offsetof(DROPFILES, fNC) == 12 && offsetof(DROPFILES, fWide) == 16);
    std::memcpy(p, &header, sizeof header);
    if (wide)
        std::memcpy(p + kFilesOffset, widePath.data(), 2 * widePath.size());
    else
        std::memcpy(p + kFilesOffset, path.data(), path.size());
    GlobalUnlock(block);
    return block;
}

bool dropObjectFile(HWND timeline, const std::string &path, const std::string &text) {
    if (!timeline || text.empty() || path.empty()) return false;
    FILE *f = std::fopen(path.c_str(), "w"); // text mode: each "\n" becomes CR LF
    if (!f) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the expression so that the file is closed after a short write too.
    written = std::fclose(f) == 0 && written;
    if (!written) {
        DeleteFileA(path.c_str());
        return false;
    }
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(timeline, &at);
    HGLOBAL block = makeFileDrop(path, at, platformIsNt());
    // SendMessageA returns only once the timeline has handled the drop, so the file can be deleted
    // afterwards. By the convention of WM_DROPFILES the receiver frees the block with DragFinish.
    if (block) SendMessageA(timeline, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileA(path.c_str());
    // True means that the drop was sent, not that the timeline accepted it.
    return block != nullptr;
}

} // namespace anmshelf
