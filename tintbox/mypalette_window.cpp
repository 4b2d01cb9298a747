// マイパレット: 16 more colours in a small modeless window; entry 15 keeps the colour an edit
// replaced.
#include "tintbox/exedit_link.h"
#include "tintbox/windows.h"

#include <commctrl.h>

#include <cstdio>

namespace tintbox {

namespace {

constexpr int kDialogId = 400, kFirstButton = 400;

struct MyPaletteState {
    HWND window = nullptr, tooltip = nullptr;
    HWND buttons[kMyPaletteSize]{};
    WNDPROC buttonProc[kMyPaletteSize]{};
    int dragSource = -1;
    HCURSOR dragCursor = nullptr;
    int tooltipButton = 0;
    char tipText[16] = "";
};
MyPaletteState mp;

TTTOOLINFOA toolFor(int k) {
    TTTOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = mp.window;
    ti.uId = reinterpret_cast<UINT_PTR>(mp.buttons[k]);
    ti.lpszText = mp.tipText;
    return ti;
}

void endDrag() {
    mp.dragSource = -1;
    if (mp.dragCursor) {
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        DestroyCursor(mp.dragCursor);
        mp.dragCursor = nullptr;
    }
}

void drop(int source, HWND hit) {
    uint32_t colour = app.myPalette[source];
    int cell = gridCellIndex(hit);
    if (cell >= 0) {
        // Memory only, DEFAULT included; the next save of this palette stores it.
        app.myPalette[15] = app.palette.entries[cell].colour;
        app.palette.entries[cell].colour = colour;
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

LRESULT buttonProcBody(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Nothing may leave a window procedure as an exception.
LRESULT CALLBACK buttonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        return buttonProcBody(hwnd, msg, wp, lp);
    } catch (...) {
        return 0;
    }
}

LRESULT buttonProcBody(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    int k = myPaletteButtonIndex(hwnd);
    WNDPROC previous = k >= 0 ? mp.buttonProc[k] : DefWindowProcA;
    switch (msg) {
    case WM_RBUTTONDOWN:
        if (mp.dragSource < 0 && k >= 0) copyText(mp.window, formatHex(app.myPalette[k]));
        break;
    case WM_LBUTTONDOWN:
        if (k >= 0) {
            endDrag();
            mp.dragSource = k;
            mp.dragCursor = makeDragCursor(app.myPalette[k]);
            LRESULT r = CallWindowProcA(previous, hwnd, msg, wp, lp);
            SetCapture(hwnd);
            return r;
        }
        break;
    case WM_MOUSEMOVE:
        if (mp.dragSource >= 0 && mp.dragCursor) SetCursor(mp.dragCursor);
        break;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE && mp.dragSource >= 0) {
            endDrag();
            ReleaseCapture();
        }
        break;
    case WM_LBUTTONUP:
        if (mp.dragSource >= 0) {
            int source = mp.dragSource;
            POINT pt;
            GetCursorPos(&pt);
            HWND hit = WindowFromPoint(pt);
            endDrag();
            if (hit == hwnd) break;
            ReleaseCapture();
            drop(source, hit);
        }
        break;
    }
    return CallWindowProcA(previous, hwnd, msg, wp, lp);
}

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
        mp.buttons[k] = GetDlgItem(dialog, kFirstButton + k);
        mp.buttonProc[k] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(mp.buttons[k], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buttonProc)));
    }
    mp.tooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog,
                                 nullptr, app.module, nullptr);
    SendMessageA(mp.tooltip, TTM_SETMAXTIPWIDTH, 0, 100);
    mp.tooltipButton = 0;
    std::snprintf(mp.tipText, sizeof mp.tipText, "#%06X",
                  static_cast<unsigned>(app.myPalette[0] & 0xFFFFFF));
    TTTOOLINFOA ti = toolFor(0);
    SendMessageA(mp.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

INT_PTR dialogProcBody(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);

// Nothing may leave a window procedure as an exception.
INT_PTR CALLBACK dialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        return dialogProcBody(dialog, msg, wp, lp);
    } catch (...) {
        return FALSE;
    }
}

INT_PTR dialogProcBody(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: initDialog(dialog); return TRUE;
    case WM_CLOSE: ShowWindow(dialog, SW_HIDE); return TRUE;
    case WM_SETCURSOR: {
        int k = myPaletteButtonIndex(reinterpret_cast<HWND>(wp));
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
        if (k >= 0 && k < kMyPaletteStored &&
            (HIWORD(wp) == BN_CLICKED || HIWORD(wp) == BN_DOUBLECLICKED))
            openColourDialog(dialog, ColourTarget::MyPalette, k);
        return TRUE;
    }
    }
    return FALSE;
}

} // namespace

HWND createMyPaletteWindow(HWND owner) {
    if (!mp.window)
        CreateDialogParamA(app.module, MAKEINTRESOURCEA(kDialogId), owner, dialogProc, 0);
    return mp.window;
}

void destroyMyPaletteWindow() {
    if (!mp.window) return;
    endDrag();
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

void repaintMyPalette() {
    if (!mp.window) return;
    InvalidateRect(mp.window, nullptr, FALSE);
    for (HWND b : mp.buttons)
        if (b) InvalidateRect(b, nullptr, FALSE);
}

void updateMyPaletteTooltip(int k) {
    if (!mp.tooltip || k < 0 || k >= kMyPaletteSize) return;
    TTTOOLINFOA old = toolFor(mp.tooltipButton);
    SendMessageA(mp.tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&old));
    mp.tooltipButton = k;
    std::snprintf(mp.tipText, sizeof mp.tipText, "#%06X",
                  static_cast<unsigned>(app.myPalette[k] & 0xFFFFFF));
    TTTOOLINFOA ti = toolFor(k);
    SendMessageA(mp.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

int myPaletteButtonIndex(HWND window) {
    if (!window || !mp.window) return -1;
    for (int k = 0; k < kMyPaletteSize; ++k)
        if (mp.buttons[k] == window) return k;
    return -1;
}

HCURSOR makeDragCursor(uint32_t colour) {
    constexpr int kSize = 32;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = kSize;
    bi.bmiHeader.biHeight = -kSize;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP image = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!image || !bits) {
        if (image) DeleteObject(image);
        return nullptr;
    }
    auto *px = static_cast<uint32_t *>(bits);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            uint32_t c = colour & 0xFFFFFF; // DIB pixels are 0x00RRGGBB
            if (y == 0 || y == 31 || x == 0 || x == 31)
                c = 0x000000;
            else if (((y == 1 || y == 30) && x >= 2 && x <= 29) || x == 1 || x == 30)
                c = 0xFFFFFF;
            px[y * kSize + x] = c;
        }
    }
    // All-opaque mask: every AND bit 0.
    uint8_t maskBits[kSize * kSize / 8] = {};
    HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, maskBits);
    ICONINFO ii{FALSE, 15, 15, mask, image};
    HCURSOR cursor = CreateIconIndirect(&ii);
    DeleteObject(mask);
    DeleteObject(image);
    return cursor;
}

} // namespace tintbox
