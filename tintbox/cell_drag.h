// A colour carried from a palette cell or a my-palette button with the left button held. The
// cell's own procedure decides what a drop does; this keeps the drag itself the same in both.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tintbox {

struct CellDrag {
    int source = -1; // index of the cell the drag began on, or -1
    HCURSOR cursor = nullptr;
};

// Where a drag ended: source is -1 where nothing is to be dropped.
struct CellDrop {
    int source = -1;
    HWND hit = nullptr;
};

// WM_LBUTTONDOWN on cell `index`: the button handles the press first, then the cell takes the
// capture so that the release arrives here wherever it happens.
LRESULT startCellDrag(CellDrag &drag, int index, uint32_t colour, WNDPROC previous, HWND cell,
                      WPARAM wp, LPARAM lp);
void showCellDragCursor(const CellDrag &drag);
// Escape: the drag ends without a drop.
void cancelCellDrag(CellDrag &drag);
// WM_LBUTTONUP: the window under the cursor. A release on the cell itself is the button's
// click, not a drop.
CellDrop finishCellDrag(CellDrag &drag, HWND cell);
void endCellDrag(CellDrag &drag);
// WM_CAPTURECHANGED: once another window holds the mouse the release will not come here, so
// the drag ends without a drop.
void loseCellDrag(CellDrag &drag, HWND cell, HWND gainer);

// The 32 x 32 cursor that carries a colour.
HCURSOR makeDragCursor(uint32_t colour);

} // namespace tintbox
