// 色選択: one colour edited as RGB, HSV and hex, with a strip, a square, an eyedropper and
// the previous colour.
#include "tintbox/cell_drag.h"
#include "tintbox/colour_math.h"
#include "tintbox/exedit_link.h"
#include "tintbox/palette_windows.h"

#include "host/sjis.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tintbox {

namespace {

// The ranges are used in arithmetic and must stay contiguous. The number edits follow the index
// order of component(), so 215 is index 3, H. Each number edit owns two spin buttons, the even id
// stepping up and the odd one down.
enum : int {
    kDialogId = 200,
    kNameEdit = 211,
    kFirstNumberEdit = 212, // R G B H S V
    kHexEdit = 218,
    kPreviousEdit = 219,
    kFirstSpin = 220,
    kLastSpin = 231,
    kEyedropper = 232,
    kFirstAxis = 233,
    kComplement = 239,
    kInverse = 240,
    kOk = 1,
    kCancel = 200,
    kLookupMessage = 0x8001,
    kEyedropperTimer = 10,
    kSpinDelayTimer = 1,
    kSpinRepeatTimer = 2,
};

// Everything one showing of the dialog needs. openColourDialog resets it before and after each
// showing, and a non-null dialog marks it as open.
struct ColourDialogState {
    HWND dialog = nullptr;
    ColourTarget target = ColourTarget::Palette;
    int index = 0;
    ColourState colour{};
    Markers markers{};
    bool stripDrag = false, squareDrag = false, swatchDrag = false;
    bool listening = false; // clear while the dialog writes its own edits
    bool eyedropper = false;
    DWORD eyedropperStart = 0;
    HCURSOR dragCursor = nullptr;
    HBITMAP strip = nullptr, square = nullptr;
    uint32_t *stripBits = nullptr, *squareBits = nullptr;
    WNDPROC editProc[8]{}; // 211-218 (index id - 211)
    WNDPROC previousProc = nullptr;
    WNDPROC spinProc[12]{};
    StepRun run;
};
// Window procedures get no pointer of their own here, so the dialog and its subclassed controls
// all work on this one instance.
ColourDialogState cd;

// An axis option outside the known range falls back to hue instead of reaching the arithmetic on
// control ids.
int axis() {
    return app.options.axis < kAxisCount ? app.options.axis : static_cast<int>(AxisH);
}

// An empty edit or one without leading digits counts as 0. Negative and oversized numbers pass
// through, and the conversions clamp them.
int editNumber(HWND edit) {
    char text[32] = "";
    GetWindowTextA(edit, text, sizeof text);
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// Setting an edit's text raises EN_CHANGE before the call returns, which would feed the dialog's
// own text back as input. The former flag is restored rather than set, because initDialog writes
// edits while listening is still off.
void setEditText(int id, const char *text) {
    bool was = cd.listening;
    cd.listening = false;
    SetDlgItemTextA(cd.dialog, id, text);
    cd.listening = was;
}

// Rewrites every number and the hex edit, except the one the user is typing in.
void writeEdits(int except) {
    // Passing 0 rewrites all of them, since no edit has that id.
    for (int i = 0; i < 6; ++i) {
        if (kFirstNumberEdit + i == except) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", component(cd.colour, i));
        setEditText(kFirstNumberEdit + i, text);
    }
    if (except != kHexEdit) setEditText(kHexEdit, formatHex(cd.colour.rgb).c_str());
}

// The negative height makes the rows run top-down, so row 0 is the top one. On failure *bits is
// null, which is what drawGradients tests before drawing.
HBITMAP makeBitmap(int w, int h, uint32_t **bits) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *p = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    *bits = static_cast<uint32_t *>(p);
    if (bmp && p) {
        // First filled with the dialog's face colour.
        uint32_t face = swapRedBlue(GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
        for (int i = 0; i < w * h; ++i)
            (*bits)[i] = face;
    }
    return bmp;
}

// Draws a black outline one pixel wide; both corners are inclusive.
void frame(uint32_t *bits, int width, int x0, int y0, int x1, int y1) {
    for (int x = x0; x <= x1; ++x)
        bits[y0 * width + x] = bits[y1 * width + x] = 0;
    for (int y = y0; y <= y1; ++y)
        bits[y * width + x0] = bits[y * width + x1] = 0;
}

// The bitmaps carry a margin around the gradients. paint() puts the strip at x 124, so its column
// 1 lands on client x 125, where the strip marker's range begins. The square goes to (230, 55), so
// column 5, row 5 lands on (235, 60). In the square n counts from the right edge and r from the
// top.
void drawGradients() {
    if (cd.stripBits) {
        for (int i = 0; i < 200; ++i) {
            uint32_t c = stripPixel(axis(), i);
            for (int y = 0; y < kStripH; ++y)
                cd.stripBits[y * kStripW + i + 1] = c;
        }
        frame(cd.stripBits, kStripW, 1, 0, 200, 19);
    }
    if (cd.squareBits) {
        for (int n = 0; n < 90; ++n)
            for (int r = 0; r < 90; ++r)
                cd.squareBits[(r + 5) * kSquareSize + (94 - n)] =
                    squarePixel(cd.colour, axis(), n, r);
        frame(cd.squareBits, kSquareSize, 5, 5, 94, 94);
    }
}

void redraw() {
    drawGradients();
    InvalidateRect(cd.dialog, nullptr, FALSE);
}

// After a change of the colour itself: markers follow the colour.
void colourChanged(int changedEdit) {
    writeEdits(changedEdit);
    cd.markers = markersFor(cd.colour, axis());
    redraw();
}

void setColour(uint32_t rgb) {
    setColourValue(cd.colour, rgb & 0xFFFFFF);
    colourChanged(0);
}

// After a marker moved: the colour follows the markers.
void markersMoved() {
    // The markers are not derived again from the colour, since rounding would pull them away from
    // the mouse. With R on the strip, x 126 gives red 1 * 255 / 200 = 1, and markersFor would turn
    // that back into x 125.
    colourFromMarkers(cd.colour, axis(), cd.markers);
    writeEdits(0);
    redraw();
}

void onEditChanged(int id) {
    // Only changes made by the user, or by stepEdit on the user's behalf, get past here. The edit
    // that changed is left as typed, while the others are rewritten from the new colour.
    if (!cd.listening) return;
    HWND edit = GetDlgItem(cd.dialog, id);
    if (id >= kFirstNumberEdit && id < kFirstNumberEdit + 6) {
        setComponent(cd.colour, id - kFirstNumberEdit, editNumber(edit));
        colourChanged(id);
    } else if (id == kHexEdit) {
        char text[64] = "";
        GetWindowTextA(edit, text, sizeof text);
        setColourValue(cd.colour, text[0] ? parseHexColour(text, 0) : 0);
        colourChanged(id);
    } else if (id == kNameEdit) {
        char text[kIdentityMax + 2] = "";
        GetWindowTextA(edit, text, sizeof text);
        std::string kept;
        size_t n = std::strlen(text), removed = 0;
        // Goes by whole characters, so the two-byte comparisons cannot start on the second byte of
        // one character and match across into the next.
        for (size_t i = 0; i < n;) {
            size_t len = sjis::charLength(text, i, n);
            bool drop =
                len == 1
                    ? std::strchr("\r\n,:;", text[i]) != nullptr
                    : (std::memcmp(text + i, "、", 2) == 0 || std::memcmp(text + i, "，", 2) == 0 ||
                       std::memcmp(text + i, "：", 2) == 0 || std::memcmp(text + i, "；", 2) == 0);
            if (drop)
                removed += len;
            else
                kept.append(text + i, len);
            i += len;
        }
        if (removed) {
            // The caret is read before the text is replaced, because replacing it resets the
            // selection. With "a,b" and the caret after the comma, 2 - 1 puts it back between a
            // and b.
            DWORD start = 0;
            SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
            // This raises EN_CHANGE again and re-enters this branch, which ends there because the
            // kept text has nothing left to remove.
            SetWindowTextA(edit, kept.c_str());
            int pos = static_cast<int>(start) - static_cast<int>(removed);
            if (pos < 0) pos = 0;
            SendMessageA(edit, EM_SETSEL, pos, pos);
        }
    }
}

// Shared by the arrow keys and the spin buttons. It is for the six number edits only, as index
// goes straight to componentMax.
void stepEdit(HWND edit, bool up) {
    int id = GetDlgCtrlID(edit);
    int index = id - kFirstNumberEdit;
    char text[32] = "";
    int oldLength = GetWindowTextA(edit, text, sizeof text);
    DWORD caret = 0;
    SendMessageA(edit, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    int fromEnd = oldLength - static_cast<int>(caret);
    int value = stepValue(cd.run, GetTickCount(), editNumber(edit), up, componentMax(index));
    std::snprintf(text, sizeof text, "%d", value);
    SetWindowTextA(edit, text); // its change notification updates the colour
    // The caret keeps its distance from the end, so it stays at the same digit when the length
    // changes. In "99" with the caret after the first 9 that distance is 1; the text becomes "100"
    // and the caret goes to 2.
    int pos = static_cast<int>(std::strlen(text)) - fromEnd;
    if (pos < 0) pos = 0;
    SendMessageA(edit, EM_SETSEL, pos, pos);
}

// Subclass procedure of the name edit and the number edits. Enter in the name edit looks the name
// up. That takes three messages: claiming the key so that the dialog manager does not press the
// default button, acting on the key press, and swallowing the character that follows.
LRESULT editProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    int id = GetDlgCtrlID(hwnd);
    WNDPROC previous = cd.editProc[id - kNameEdit];
    if (id == kNameEdit) {
        if (msg == WM_GETDLGCODE && lp &&
            reinterpret_cast<const MSG *>(lp)->message == WM_KEYDOWN && wp == VK_RETURN)
            return DLGC_WANTALLKEYS;
        if (msg == WM_KEYDOWN && wp == VK_RETURN) {
            SendMessageA(cd.dialog, kLookupMessage, 0, 0);
            return 0;
        }
        if (msg == WM_CHAR && wp == '\r') return 0;
    } else if (msg == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN)) {
        stepEdit(hwnd, wp == VK_UP);
        return 0;
    }
    return CallWindowProcA(previous, hwnd, msg, wp, lp);
}

// Enter does nothing in this edit: it is kept from the dialog manager, which would confirm the
// dialog, and from the edit itself.
LRESULT previousEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GETDLGCODE && lp && reinterpret_cast<const MSG *>(lp)->message == WM_KEYDOWN &&
        wp == VK_RETURN)
        return DLGC_WANTALLKEYS;
    if ((msg == WM_KEYDOWN && wp == VK_RETURN) || (msg == WM_CHAR && wp == '\r')) return 0;
    return CallWindowProcA(cd.previousProc, hwnd, msg, wp, lp);
}

// Sends an arrow key to the edit, so that a spin button and the keyboard take the same path
// through editProc. Id 223 gives (223 - 220) / 2 = 1, the G edit, and being odd it steps down.
void spinStep(int spinId) {
    HWND edit = GetDlgItem(cd.dialog, kFirstNumberEdit + (spinId - kFirstSpin) / 2);
    SendMessageA(edit, WM_KEYDOWN, (spinId % 2 == 0) ? VK_UP : VK_DOWN, 0);
}

// A press steps once, waits 500 ms and then repeats every 40 ms until the release or the loss of
// the capture. The wait is longer than the gap stepValue allows within a run, so the repeats count
// as a new run, and being 40 ms apart they can build up to the larger step.
LRESULT spinProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    int id = GetDlgCtrlID(hwnd);
    WNDPROC previous = cd.spinProc[id - kFirstSpin];
    switch (msg) {
    case WM_LBUTTONDOWN:
    // A quick second press arrives as a double click and must step as well.
    case WM_LBUTTONDBLCLK:
        spinStep(id);
        SetTimer(hwnd, kSpinDelayTimer, 500, nullptr);
        break;
    case WM_TIMER:
        if (wp == kSpinDelayTimer) {
            KillTimer(hwnd, kSpinDelayTimer);
            SetTimer(hwnd, kSpinRepeatTimer, 40, nullptr);
            return 0;
        }
        if (wp == kSpinRepeatTimer) {
            spinStep(id);
            // Each step causes a repaint, and releaseSpinLooks then lifts a button whose value is
            // not at its bound. Pressing it again here keeps the look while the mouse is held.
            SendMessageA(hwnd, BM_SETSTATE, TRUE, 0);
            return 0;
        }
        break;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        KillTimer(hwnd, kSpinDelayTimer);
        KillTimer(hwnd, kSpinRepeatTimer);
        break;
    }
    return CallWindowProcA(previous, hwnd, msg, wp, lp);
}

// A spin button at the bound of its direction keeps its pressed look.
void releaseSpinLooks() {
    for (int id = kFirstSpin; id <= kLastSpin; ++id) {
        int index = (id - kFirstSpin) / 2;
        int value = component(cd.colour, index);
        // At R 255 the up button 220 stays pressed and 221 is raised; at R 0 it is the other way
        // round.
        bool atBound = (id % 2 == 0) ? value >= componentMax(index) : value < 1;
        HWND spin = GetDlgItem(cd.dialog, id);
        bool pressed = (SendMessageA(spin, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
        // Sent only when the look has to change, so that a repaint of the dialog does not redraw
        // all the buttons.
        if (pressed != atBound) SendMessageA(spin, BM_SETSTATE, atBound, 0);
    }
}

void paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(cd.dialog, &ps);
    RECT swatch = {125, 60, 215, 150};
    HBRUSH brush = CreateSolidBrush(swapRedBlue(cd.colour.rgb));
    FillRect(dc, &swatch, brush);
    DeleteObject(brush);
    FrameRect(dc, &swatch, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HDC mem = CreateCompatibleDC(dc);
    if (cd.strip) {
        HGDIOBJ old = SelectObject(mem, cd.strip);
        BitBlt(dc, 124, 35, kStripW, kStripH, mem, 0, 0, SRCCOPY);
        // The bitmap is taken out of the memory DC again, since openColourDialog could not delete
        // it while it is selected.
        SelectObject(mem, old);
    }
    if (cd.square) {
        HGDIOBJ old = SelectObject(mem, cd.square);
        BitBlt(dc, 230, 55, kSquareSize, kSquareSize, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
    }
    DeleteDC(mem);
    int x = cd.markers.stripX;
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    // White lines on both sides of the black one keep the strip marker visible on any colour.
    // LineTo leaves out its end point, so rows 35 to 54 are drawn, the strip's 20 rows.
    for (int dx : {-1, 1}) {
        MoveToEx(dc, x + dx, 35, nullptr);
        LineTo(dc, x + dx, 55);
    }
    SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, x, 35, nullptr);
    LineTo(dc, x, 55);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    int qx = cd.markers.squareX, qy = cd.markers.squareY;
    // A black ring with a white one just inside it, for the same reason. Ellipse excludes the
    // right and bottom edges, so +6 against -5 centres it on the marker.
    Ellipse(dc, qx - 5, qy - 5, qx + 6, qy + 6);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    Ellipse(dc, qx - 4, qy - 4, qx + 5, qy + 5);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    EndPaint(cd.dialog, &ps);
    releaseSpinLooks();
}

// Keeps the cursor within a rectangle given in client coordinates. ClipCursor wants screen
// coordinates and excludes the right and bottom edges, so 125 to 326 lets the marker reach x 325.
// The mouse cannot leave the area, so these drags need no capture.
void confine(int left, int top, int right, int bottom) {
    POINT a = {left, top}, b = {right, bottom};
    ClientToScreen(cd.dialog, &a);
    ClientToScreen(cd.dialog, &b);
    RECT r = {a.x, a.y, b.x, b.y};
    ClipCursor(&r);
}

// All four edges count as inside, unlike a Windows RECT.
bool inside(int x, int y, int l, int t, int r, int b) {
    return x >= l && x <= r && y >= t && y <= b;
}

void endDrags() {
    if (cd.stripDrag || cd.squareDrag) ClipCursor(nullptr);
    if (cd.swatchDrag) {
        // Sends WM_CAPTURECHANGED before it returns, with swatchDrag still set, so
        // onCaptureChanged runs endDrags once more inside this call. The inner run has already
        // destroyed and cleared the cursor, and the null test below keeps that from happening
        // twice.
        ReleaseCapture();
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
    }
    cd.stripDrag = cd.squareDrag = cd.swatchDrag = false;
    if (cd.dragCursor) {
        DestroyCursor(cd.dragCursor);
        cd.dragCursor = nullptr;
    }
}

void onLeftDown(int x, int y) {
    if (inside(x, y, kStripLeft, kStripTop, kStripRight, kStripBottom)) {
        cd.stripDrag = true;
        confine(125, 35, 326, 56);
        cd.markers.stripX = x;
        markersMoved();
    } else if (inside(x, y, kSquareLeft, kSquareTop, kSquareRight, kSquareBottom)) {
        cd.squareDrag = true;
        confine(235, 60, 326, 151);
        cd.markers.squareX = x;
        cd.markers.squareY = y;
        markersMoved();
    } else if (inside(x, y, 125, 60, 215, 150)) {
        cd.swatchDrag = true;
        // A press without its release (synthesised input) must not lose the last cursor,
        // which can be destroyed only once it is no longer shown.
        HCURSOR previous = cd.dragCursor;
        cd.dragCursor = makeDragCursor(cd.colour.rgb);
        // The swatch colour can be dropped on another window, so the release must arrive here from
        // wherever it happens. If the dialog already holds the mouse, onCaptureChanged ignores the
        // notice because the gainer is the dialog itself.
        SetCapture(cd.dialog);
        if (cd.dragCursor)
            SetCursor(cd.dragCursor);
        else if (previous)
            SetCursor(LoadCursor(nullptr, IDC_ARROW));
        if (previous) DestroyCursor(previous);
    }
}

void onMouseMove(int x, int y) {
    if (cd.stripDrag) {
        cd.markers.stripX = x;
        markersMoved();
    } else if (cd.squareDrag) {
        cd.markers.squareX = x;
        cd.markers.squareY = y;
        markersMoved();
    } else if (cd.swatchDrag && cd.dragCursor) {
        SetCursor(cd.dragCursor);
    }
}

// Another window took the mouse (a switch to another program, a message box): the swatch drag
// never sees its release, so it ends here without a drop. The capture is no longer ours to
// release.
void onCaptureChanged(HWND gainer) {
    if (!cd.swatchDrag || gainer == cd.dialog) return;
    // Cleared before endDrags, so that its ReleaseCapture branch is skipped. That branch also
    // restores the arrow, which is therefore done here.
    cd.swatchDrag = false;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    endDrags();
}

void onLeftUp() {
    // Remembered first, because endDrags clears the flag. Strip and square drags have already
    // applied their colour while moving and stop here.
    bool swatch = cd.swatchDrag;
    endDrags();
    if (!swatch) return;
    POINT pt;
    GetCursorPos(&pt);
    HWND hit = WindowFromPoint(pt);
    HWND settings = settingsDialog(), timeline = timelineWindow();
    // Testing hit first keeps a release over no window from matching a null handle.
    if (hit && hit == settings && IsWindowVisible(settings))
        setColourInSettingsDialog(cd.colour.rgb);
    else if (hit && hit == timeline && IsWindowVisible(timeline))
        dropColourOnTimeline(cd.colour.rgb);
}

void startEyedropper() {
    SetWindowTextA(cd.dialog, "色をクリックしてください");
    SendDlgItemMessageA(cd.dialog, kEyedropper, BM_SETSTATE, TRUE, 0);
    cd.eyedropper = true;
    cd.eyedropperStart = GetTickCount();
    SetTimer(cd.dialog, kEyedropperTimer, 10, nullptr);
}

void stopEyedropper() {
    KillTimer(cd.dialog, kEyedropperTimer);
    cd.eyedropper = false;
    SetWindowTextA(cd.dialog, "色選択");
    SendDlgItemMessageA(cd.dialog, kEyedropper, BM_SETSTATE, FALSE, 0);
}

// Polls the keyboard and mouse state, because a click on another program's window sends no message
// to this dialog.
void eyedropperTick() {
    if (GetAsyncKeyState(VK_ESCAPE) & 0x8000) {
        stopEyedropper();
        return;
    }
    // The first 50 ms are ignored, so that the click on the eyedropper button is not taken as the
    // pick. The unsigned difference holds even when the tick count wraps.
    if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) && GetTickCount() - cd.eyedropperStart > 50) {
        stopEyedropper();
        POINT pt;
        GetCursorPos(&pt);
        HDC screen = GetDC(nullptr);
        COLORREF c = GetPixel(screen, pt.x, pt.y);
        ReleaseDC(nullptr, screen);
        if (c != CLR_INVALID) setColour(swapRedBlue(c & 0xFFFFFF));
    }
}

// Stores the edited colour and closes the dialog. The colour it replaces moves to slot 15 of my
// palette, and the confirmed one becomes the previous colour that the next showing offers.
void confirm() {
    uint32_t colour = cd.colour.rgb;
    if (cd.target == ColourTarget::Palette) {
        PaletteEntry &entry = app.palette.entries[cd.index];
        app.myPalette[15] = entry.colour;
        entry.colour = colour;
        app.previous = colour;
        app.hasPrevious = true;
        char name[kIdentityMax + 1] = "";
        GetDlgItemTextA(cd.dialog, kNameEdit, name, sizeof name);
        // The name goes into the entry before the palette is saved and before registerColourName,
        // which is given only the index.
        setEntryName(entry, name);
        saveCurrentPalette(cd.dialog);
        repaintGrid();
        repaintMyPalette();
        registerColourName(cd.index, cd.dialog);
    } else {
        // The old colour has to be copied out before the next line overwrites it.
        app.myPalette[15] = app.myPalette[cd.index];
        app.myPalette[cd.index] = colour;
        app.previous = colour;
        app.hasPrevious = true;
        repaintMyPalette();
    }
    EndDialog(cd.dialog, IDOK);
}

// Runs with listening off until its last line, so filling the edits does not count as input. The
// original procedures are stored in cd, as the subclass procedures pass on to them whatever they
// do not handle.
void initDialog(HWND dialog) {
    cd.dialog = dialog;
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (int id = kNameEdit; id <= kHexEdit; ++id) {
        if (id == kHexEdit) continue; // the hex edit keeps its own procedure
        cd.editProc[id - kNameEdit] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(GetDlgItem(dialog, id), GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(guardedWindowProc<editProc>)));
    }
    cd.previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(GetDlgItem(dialog, kPreviousEdit), GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(guardedWindowProc<previousEditProc>)));
    for (int id = kFirstSpin; id <= kLastSpin; ++id)
        cd.spinProc[id - kFirstSpin] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(GetDlgItem(dialog, id), GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(guardedWindowProc<spinProc>)));
    SendDlgItemMessageA(dialog, kNameEdit, EM_LIMITTEXT, kIdentityMax, 0);

    uint32_t rgb;
    if (cd.target == ColourTarget::Palette) {
        rgb = app.palette.entries[cd.index].colour;
        SetDlgItemTextA(dialog, kNameEdit, app.palette.entries[cd.index].name);
    } else {
        rgb = app.myPalette[cd.index];
        // A my-palette cell has no name, and confirm() does not read this edit for one.
        EnableWindow(GetDlgItem(dialog, kNameEdit), FALSE);
    }
    // The hue has to start from a known value, because setColourValue leaves it alone for a grey.
    // A grey therefore opens with hue 0.
    cd.colour = ColourState{0, 0, 0, 0, 0, 0, 0};
    setColourValue(cd.colour, rgb & 0xFFFFFF);
    writeEdits(0);
    setEditText(kPreviousEdit, app.hasPrevious ? formatHex(app.previous).c_str()
                                               : formatHex(cd.colour.rgb).c_str());
    CheckRadioButton(dialog, kFirstAxis, kFirstAxis + 5, kFirstAxis + axis());
    cd.strip = makeBitmap(kStripW, kStripH, &cd.stripBits);
    cd.square = makeBitmap(kSquareSize, kSquareSize, &cd.squareBits);
    cd.markers = markersFor(cd.colour, axis());
    drawGradients();
    releaseSpinLooks();
    cd.listening = true;
}

void onCommand(WPARAM wp) {
    int id = LOWORD(wp), code = HIWORD(wp);
    if (code == EN_CHANGE) {
        onEditChanged(id);
        return;
    }
    if (id >= kFirstAxis && id < kFirstAxis + static_cast<int>(kAxisCount)) {
        if (code == BN_CLICKED && axis() != id - kFirstAxis) {
            app.options.axis = static_cast<uint8_t>(id - kFirstAxis);
            // Changing the axis leaves the colour as it is; only the markers and the gradients are
            // laid out anew.
            cd.markers = markersFor(cd.colour, axis());
            redraw();
        }
        return;
    }
    switch (id) {
    case kEyedropper:
        if (code == BN_CLICKED && !cd.eyedropper) startEyedropper();
        break;
    case kComplement: setColour(complementOf(cd.colour.rgb)); break;
    case kInverse: setColour(inverseOf(cd.colour.rgb)); break;
    case kOk: confirm(); break;
    case IDCANCEL:
        // Escape first ends a running drag or the eyedropper; only then does it close the dialog.
        if (cd.stripDrag || cd.squareDrag || cd.swatchDrag) {
            endDrags();
            break;
        }
        if (cd.eyedropper) {
            stopEyedropper();
            break;
        }
        EndDialog(cd.dialog, IDCANCEL);
        break;
    // The Cancel button has an id of its own, so it closes at once even during a drag or the
    // eyedropper, while Escape arrives as IDCANCEL.
    case kCancel: EndDialog(cd.dialog, IDCANCEL); break;
    }
}

INT_PTR dialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: initDialog(dialog); return TRUE;
    case WM_PAINT: paint(); return TRUE;
    case WM_COMMAND: onCommand(wp); return TRUE;
    case WM_LBUTTONDOWN:
        // The coordinates are signed: with the mouse captured, a point left of the client area
        // arrives as 0xFFFF and must be read as -1.
        onLeftDown(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
        return TRUE;
    case WM_MOUSEMOVE:
        onMouseMove(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
        return TRUE;
    case WM_LBUTTONUP: onLeftUp(); return TRUE;
    case WM_CAPTURECHANGED: onCaptureChanged(reinterpret_cast<HWND>(lp)); return TRUE;
    case WM_RBUTTONDOWN:
        if (!cd.stripDrag && !cd.squareDrag &&
            inside(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)), 125, 60, 215,
                   150))
            copyText(dialog, formatHex(cd.colour.rgb));
        return TRUE;
    case WM_TIMER:
        if (wp == kEyedropperTimer) eyedropperTick();
        return TRUE;
    case kLookupMessage: {
        char name[kIdentityMax + 1] = "";
        GetDlgItemTextA(dialog, kNameEdit, name, sizeof name);
        // A name that is not found leaves the colour unchanged.
        if (auto value = lookupColourName(name)) setColour(parseHexColour(value->c_str(), 0));
        return TRUE;
    }
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    case WM_DESTROY:
        // The dialog can be closed in the middle of a drag; without this the cursor would stay
        // clipped or its handle would leak.
        endDrags();
        if (cd.eyedropper) KillTimer(dialog, kEyedropperTimer);
        return FALSE;
    }
    return FALSE;
}

} // namespace

// Modal: returns once the dialog is closed. The index must fit the chosen target, and a call made
// while a dialog is open, or with an index out of range, does nothing.
void openColourDialog(HWND owner, ColourTarget target, int index) {
    if (cd.dialog) return; // one at a time
    int limit = target == ColourTarget::Palette ? kPaletteSize : kMyPaletteStored;
    if (index < 0 || index >= limit) return;
    cd = ColourDialogState{};
    cd.target = target;
    cd.index = index;
    DialogBoxParamA(app.module, MAKEINTRESOURCEA(kDialogId), owner, guardedDialogProc<dialogProc>,
                    0);
    // The bitmaps are deleted only now, as paint() uses them for as long as the dialog exists. The
    // reset after that clears cd.dialog, which lets the next call open one.
    if (cd.strip) DeleteObject(cd.strip);
    if (cd.square) DeleteObject(cd.square);
    cd = ColourDialogState{};
}

} // namespace tintbox
