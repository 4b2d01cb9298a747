/*
 * Runs the drag of a colour between windows on one CellDrag held by the caller, whose source index
 * is -1 while nothing is carried. A press makes a cursor in the cell's colour and takes the
 * capture; the drag then ends by a release, a cancel or the loss of the capture. Each of those
 * ways goes through endCellDrag, which gives up the cursor and clears the source.
 */
#include "tintbox/cell_drag.h"

namespace tintbox {

LRESULT startCellDrag(CellDrag &drag, int index, uint32_t colour, WNDPROC previous, HWND cell,
                      WPARAM wp, LPARAM lp) {
    // A press can come while an earlier drag is still open; ending that one first keeps its cursor
    // from leaking.
    endCellDrag(drag);
    drag.source = index;
    drag.cursor = makeDragCursor(colour);
    LRESULT r = CallWindowProcA(previous, cell, WM_LBUTTONDOWN, wp, lp);
    SetCapture(cell);
    return r;
}

void showCellDragCursor(const CellDrag &drag) {
    if (drag.source >= 0 && drag.cursor) SetCursor(drag.cursor);
}

void cancelCellDrag(CellDrag &drag) {
    if (drag.source < 0) return;
    // The source is cleared before the capture goes, because ReleaseCapture sends
    // WM_CAPTURECHANGED at once and loseCellDrag must then find nothing to end.
    endCellDrag(drag);
    ReleaseCapture();
}

CellDrop finishCellDrag(CellDrag &drag, HWND cell) {
    if (drag.source < 0) return {};
    // Copied out, since endCellDrag resets it to -1 before the result is built.
    int source = drag.source;
    POINT pt;
    GetCursorPos(&pt);
    HWND hit = WindowFromPoint(pt);
    endCellDrag(drag);
    if (hit == cell) return {};
    ReleaseCapture();
    return {source, hit};
}

void endCellDrag(CellDrag &drag) {
    drag.source = -1;
    if (drag.cursor) {
        // The arrow replaces the drag cursor first, as a cursor must not be destroyed while it is
        // shown.
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        DestroyCursor(drag.cursor);
        drag.cursor = nullptr;
    }
}

void loseCellDrag(CellDrag &drag, HWND cell, HWND gainer) {
    if (drag.source >= 0 && gainer != cell) endCellDrag(drag);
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
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
    DeleteObject(mask);
    DeleteObject(image);
    return cursor;
}
} // namespace tintbox
