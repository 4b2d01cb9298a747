// What the parts of the plug-in share: its texts, its GDI+ state and the two exports.
#pragma once

#include "host/filter.h"

// The display name doubles as the caption of every message.
inline constexpr char FRAMESNAP_NAME[] = "PNG出力";

// GDI+ state, set up by init.
struct GdiplusState {
    ULONG_PTR token = 0;
    CLSID pngEncoder = {}; // all zero until init finds the encoder
};
extern GdiplusState g_gdiplus;

// Starts GDI+ and finds the PNG encoder; false (GDI+ shut down again) when either fails.
bool startGdiplus();

// Runs one of the two exports; false when nothing was written.
bool exportPlain(EDIT_HANDLE edit, FILTER *own);
bool exportAlpha(EDIT_HANDLE edit, FILTER *own);
// exedit's filter, found at init; null when it is not loaded.
extern FILTER *g_exedit;

extern "C" {
bool OutputPngEx(const char *path, const void *pixels, int width, int height, int stride,
                 int bytesPerPixel);
bool OutputPng(const char *path, const void *pixels, int width, int height, int bytesPerPixel);
}
