// The three windows of tintbox and what they offer one another.
#pragma once

#include "tintbox/app.h"

#include <windows.h>

namespace tintbox {

// Palette window: the filter window's message callback.
BOOL paletteWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, EDIT_HANDLE edit,
                          FILTER *fp);
void repaintGrid();
void updateGridTooltip(int index);
// Index of the grid cell that window is, or -1.
int gridCellIndex(HWND window);
void closePaletteWindow();

// My-palette window.
HWND createMyPaletteWindow(HWND owner);
void destroyMyPaletteWindow();
HWND myPaletteWindow();
void repaintMyPalette();
void updateMyPaletteTooltip(int k);
int myPaletteButtonIndex(HWND window); // 0-15, or -1

// Nothing may leave a window procedure as an exception; these wrap a procedure's body so.
template <LRESULT (*Body)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK guardedWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        return Body(hwnd, msg, wp, lp);
    } catch (...) {
        return 0;
    }
}

template <INT_PTR (*Body)(HWND, UINT, WPARAM, LPARAM)>
INT_PTR CALLBACK guardedDialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        return Body(dialog, msg, wp, lp);
    } catch (...) {
        return FALSE;
    }
}

// Colour dialog for a palette entry or a my-palette entry (0-14).
enum class ColourTarget { Palette, MyPalette };
void openColourDialog(HWND owner, ColourTarget target, int index);

} // namespace tintbox
