// マイパレット: 16 more colours in a small modeless window; entry 15 keeps the colour an edit
// replaced.
#include "tintbox/cell_drag.h"
#include "tintbox/exedit_link.h"
#include "tintbox/palette_windows.h"

#include <commctrl.h>

#include <cstdio>

namespace tintbox {

namespace {

// Buttons have the consecutive ids from 400 on, in palette order, so id - kFirstButton is the
// index into app.myPalette. The dialog's own number is a resource id and does not clash with them.
constexpr int kDialogId = 400, kFirstButton = 400;

// State of the single window. A null window means it does not exist, and destroying it puts
// everything back to these defaults.
struct MyPaletteState {
    HWND window = nullptr, tooltip = nullptr;
    HWND buttons[kMyPaletteSize]{};
    WNDPROC buttonProc[kMyPaletteSize]{};
    CellDrag drag;
    // The tooltip has one tool at a time; this is the button it is attached to.
    int tooltipButton = 0;
    char tipText[16] = "";
};
MyPaletteState mp;

// The button's handle identifies the tool, so the same description serves to add, update and
// delete it. The text pointer leads to mp.tipText, which must be filled before the tool is added
// or updated.
TTTOOLINFOA toolFor(int k) {
    TTTOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = mp.window;
    ti.uId = reinterpret_cast<UINT_PTR>(mp.buttons[k]);
    ti.lpszText = mp.tipText;
    return ti;
}

void setTipText(int k) {
    std::snprintf(mp.tipText, sizeof mp.tipText, "#%06X",
                  static_cast<unsigned>(app.myPalette[k] & 0xFFFFFF));
}

void drop(int source, HWND hit) {
    // Read before entry 15 is overwritten below. Dragging entry 15 itself onto the grid therefore
    // exchanges the two colours.
    uint32_t colour = app.myPalette[source];
    int cell = gridCellIndex(hit);
    if (cell >= 0) {
        // Memory only, DEFAULT included; the next save of this palette stores it.
        app.myPalette[15] = app.palette.entries[cell].colour;
        app.palette.entries[cell].colour = colour;
        // The old name belonged to the replaced colour.
        app.palette.entries[cell].name[0] = '\0';
        repaintGrid();
        repaintMyPalette();
        updateGridTooltip(cell);
        return;
    }
    if (hitsWindow(hit, settingsDialog())) {
        setColourInSettingsDialog(colour);
        return;
    }
    if (hitsWindow(hit, timelineWindow())) {
        dropColourOnTimeline(colour);
        return;
    }
    int other = myPaletteButtonIndex(hit);
    if (other >= 0 && app.options.swapAllowed) {
        std::swap(app.myPalette[source], app.myPalette[other]);
        repaintMyPalette();
    }
}

LRESULT buttonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    int k = myPaletteButtonIndex(hwnd);
    // A window not in mp.buttons has no saved procedure and falls back to the default one.
    WNDPROC previous = k >= 0 ? mp.buttonProc[k] : DefWindowProcA;
    switch (msg) {
    case WM_RBUTTONDOWN:
        // A right click copies the colour's text, but not while a drag is under way; a negative
        // source means there is none.
        if (mp.drag.source < 0 && k >= 0) copyText(mp.window, formatHex(app.myPalette[k]));
        break;
    case WM_LBUTTONDOWN:
        // The drag helper is handed the previous procedure and its result is returned at once, so
        // this message does not reach the forwarding call at the end.
        if (k >= 0) return startCellDrag(mp.drag, k, app.myPalette[k], previous, hwnd, wp, lp);
        break;
    case WM_MOUSEMOVE: showCellDragCursor(mp.drag); break;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE) cancelCellDrag(mp.drag);
        break;
    case WM_LBUTTONUP:
        // A negative source means there was nothing to drop. The button's own procedure still gets
        // the message afterwards.
        if (CellDrop dropped = finishCellDrag(mp.drag, hwnd); dropped.source >= 0)
            drop(dropped.source, dropped.hit);
        break;
    case WM_CAPTURECHANGED: loseCellDrag(mp.drag, hwnd, reinterpret_cast<HWND>(lp)); break;
    }
    return CallWindowProcA(previous, hwnd, msg, wp, lp);
}

// dialogProc has checked the control id, so k is a valid index. The brush made for each painting
// must be deleted, or GDI handles would pile up; the stock brush is not ours to delete.
void paintButton(const DRAWITEMSTRUCT *di) {
    int k = static_cast<int>(di->CtlID) - kFirstButton;
    HBRUSH brush = CreateSolidBrush(swapRedBlue(app.myPalette[k]));
    FillRect(di->hDC, &di->rcItem, brush);
    DeleteObject(brush);
    FrameRect(di->hDC, &di->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void initDialog(HWND dialog) {
    mp.window = dialog;
    for (int k = 0; k < kMyPaletteSize; ++k) {
        // Stored before the procedure is replaced, because buttonProc finds its index by searching
        // mp.buttons.
        mp.buttons[k] = GetDlgItem(dialog, kFirstButton + k);
        mp.buttonProc[k] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(mp.buttons[k], GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(guardedWindowProc<buttonProc>)));
    }
    mp.tooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog,
                                 nullptr, app.module, nullptr);
    SendMessageA(mp.tooltip, TTM_SETMAXTIPWIDTH, 0, 100);
    mp.tooltipButton = 0;
    setTipText(0);
    TTTOOLINFOA ti = toolFor(0);
    SendMessageA(mp.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

INT_PTR dialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: initDialog(dialog); return TRUE;
    // Closing just hides the window, so its handles and subclassing stay in place for the next
    // showing.
    case WM_CLOSE: ShowWindow(dialog, SW_HIDE); return TRUE;
    case WM_SETCURSOR: {
        int k = myPaletteButtonIndex(reinterpret_cast<HWND>(wp));
        // Moves the one tooltip tool when the cursor reaches another button, and skips the work
        // while it stays on the same one.
        if (k >= 0 && k != mp.tooltipButton) updateMyPaletteTooltip(k);
        return FALSE;
    }
    case WM_DRAWITEM: {
        auto *di = reinterpret_cast<const DRAWITEMSTRUCT *>(lp);
        if (di && di->CtlID >= kFirstButton && di->CtlID < kFirstButton + kMyPaletteSize) {
            paintButton(di);
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND: {
        int k = LOWORD(wp) - kFirstButton;
        // Buttons from kMyPaletteStored upwards do not open the colour dialog.
        if (k >= 0 && k < kMyPaletteStored &&
            (HIWORD(wp) == BN_CLICKED || HIWORD(wp) == BN_DOUBLECLICKED))
            openColourDialog(dialog, ColourTarget::MyPalette, k);
        return TRUE;
    }
    }
    return FALSE;
}

} // namespace

// Creates the window once. initDialog sets mp.window while CreateDialogParamA is still running, so
// the handle is ready on return and a later call gives the same one.
HWND createMyPaletteWindow(HWND owner) {
    if (!mp.window)
        CreateDialogParamA(app.module, MAKEINTRESOURCEA(kDialogId), owner,
                           guardedDialogProc<dialogProc>, 0);
    return mp.window;
}

void destroyMyPaletteWindow() {
    if (!mp.window) return;
    // The drag ends and the original procedures return while the buttons still exist. mp is
    // cleared last, since messages sent during destruction still look up its handles.
    endCellDrag(mp.drag);
    for (int k = 0; k < kMyPaletteSize; ++k)
        if (mp.buttons[k] && mp.buttonProc[k] && IsWindow(mp.buttons[k]))
            SetWindowLongPtrA(mp.buttons[k], GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(mp.buttonProc[k]));
    if (mp.tooltip && IsWindow(mp.tooltip)) DestroyWindow(mp.tooltip);
    if (IsWindow(mp.window)) DestroyWindow(mp.window);
    mp = MyPaletteState{};
}

HWND myPaletteWindow() {
    return mp.window;
}

// The buttons are windows of their own, so each is invalidated besides the dialog. No background
// erase is asked for, as paintButton fills the whole rectangle.
void repaintMyPalette() {
    if (!mp.window) return;
    InvalidateRect(mp.window, nullptr, FALSE);
    for (HWND b : mp.buttons)
        if (b) InvalidateRect(b, nullptr, FALSE);
    // The tip keeps its button but tells that button's new colour.
    if (mp.tooltip) {
        setTipText(mp.tooltipButton);
        TTTOOLINFOA ti = toolFor(mp.tooltipButton);
        SendMessageA(mp.tooltip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

void updateMyPaletteTooltip(int k) {
    if (!mp.tooltip || k < 0 || k >= kMyPaletteSize) return;
    // The old tool must be described and deleted before tooltipButton changes, or its button would
    // no longer be known.
    TTTOOLINFOA old = toolFor(mp.tooltipButton);
    SendMessageA(mp.tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&old));
    mp.tooltipButton = k;
    setTipText(k);
    TTTOOLINFOA ti = toolFor(k);
    SendMessageA(mp.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

int myPaletteButtonIndex(HWND window) {
    // Null is refused first: a button that was not found is stored as null and would otherwise
    // match.
    if (!window || !mp.window) return -1;
    for (int k = 0; k < kMyPaletteSize; ++k)
        if (mp.buttons[k] == window) return k;
    return -1;
}

} // namespace tintbox
