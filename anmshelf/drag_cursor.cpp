/*
 * Builds a 32 by 32 mouse cursor from one bitmap resource by copying its two halves, pixel by
 * pixel, into a separate mask and picture.
 */
#include "sorter_window.h"

namespace anmshelf {

// The "DRAG" bitmap holds the mask above the picture, 32 rows each.
HCURSOR buildDragCursor(HINSTANCE module) {
    HBITMAP source = static_cast<HBITMAP>(
        LoadImageA(module, "DRAG", IMAGE_BITMAP, 0, 0, LR_MONOCHROME | LR_DEFAULTCOLOR));
    if (!source) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    HBITMAP mask = CreateCompatibleBitmap(screen, 32, 32);
    HBITMAP picture = CreateCompatibleBitmap(screen, 32, 32);
    HCURSOR cursor = nullptr;
    // If any of these could not be created, cursor stays null and the clean-up below frees just
    // what exists.
    if (from && to && mask && picture) {
        HGDIOBJ oldFrom = SelectObject(from, source);
        HGDIOBJ oldTo = SelectObject(to, mask);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                SetPixel(to, x, y, GetPixel(from, x, y));
        SelectObject(to, picture);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                SetPixel(to, x, y, GetPixel(from, x, y + 32));
        // Both bitmaps must be out of the device contexts before they are used for the cursor and
        // deleted.
        SelectObject(to, oldTo);
        SelectObject(from, oldFrom);
        ICONINFO info{};
        info.fIcon = FALSE;
        info.hbmMask = mask;
        info.hbmColor = picture;
        // CreateIconIndirect copies the bitmaps, so they can be deleted below; the caller owns the
        // cursor.
        cursor = CreateIconIndirect(&info);
    }
    if (mask) DeleteObject(mask);
    if (picture) DeleteObject(picture);
    if (to) DeleteDC(to);
    if (from) DeleteDC(from);
    ReleaseDC(nullptr, screen);
    DeleteObject(source);
    return cursor;
}

} // namespace anmshelf
