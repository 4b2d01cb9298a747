// exedit's frame processing and its save-start/save-end, as far as tests of whole-frame
// exports need them: a known picture with opaque, partly transparent and empty parts,
// composed over whatever the frame holds, and a record of the save calls.
#include "sim/exedit/sim_exedit.h"

#include <cstdio>

namespace {

bool g_drawPicture = false;
void (*g_saveSink)(const char *) = nullptr;

void record(const char *text) {
    if (g_saveSink) g_saveSink(text);
}

BOOL exeditSaveStart(FILTER *, int first, int last, EDIT_HANDLE) {
    char text[64];
    std::snprintf(text, sizeof text, "exedit start %d %d", first, last);
    record(text);
    return TRUE;
}

BOOL exeditSaveEnd(FILTER *, EDIT_HANDLE) {
    record("exedit end");
    return TRUE;
}

// Coverage of a pixel of the picture, out of 256, by diagonal bands: empty, opaque,
// half and a quarter.
int pictureCoverage(int x, int y) {
    static const int kBands[4] = {0, 256, 128, 64};
    return kBands[(x + 2 * y) % 4];
}

// Colours stay well inside the range that converts to 8 bits without clipping.
PIXEL_YC pictureColour(int x, int y) {
    return PIXEL_YC{static_cast<int16_t>(1000 + (x * 37 + y * 101) % 2000),
                    static_cast<int16_t>((y * 53) % 800 - 400),
                    static_cast<int16_t>((x * 29 + y * 11) % 800 - 400)};
}

void drawPicture(FILTER *, FRAME_JOB *job) {
    if (!g_drawPicture || !job || !job->pixels) return;
    for (int y = 0; y < job->height; ++y)
        for (int x = 0; x < job->width; ++x) {
            int a = pictureCoverage(x, y);
            if (a == 0) continue;
            PIXEL_YC c = pictureColour(x, y);
            PIXEL_YC &p = job->pixels[y * job->pitch + x];
            p.y = static_cast<int16_t>((c.y * a + p.y * (256 - a)) / 256);
            p.cb = static_cast<int16_t>((c.cb * a + p.cb * (256 - a)) / 256);
            p.cr = static_cast<int16_t>((c.cr * a + p.cr * (256 - a)) / 256);
        }
}

[[maybe_unused]] const bool g_registered = [] {
    FILTER *fp = simexedit::filter();
    fp->func_save_start = exeditSaveStart;
    fp->func_save_end = exeditSaveEnd;
    return simexedit::onProcess(drawPicture);
}();

} // namespace

extern "C" {
// Test access: switch the picture on or off (off by default, so other tests see the frame
// as the host composed it), its coverage per pixel, and where the save calls are told.
__declspec(dllexport) void SimExedit_DrawPicture(int on) {
    g_drawPicture = on != 0;
}
__declspec(dllexport) int SimExedit_PictureCoverage(int x, int y) {
    return pictureCoverage(x, y);
}
__declspec(dllexport) void SimExedit_SetSaveSink(void (*sink)(const char *)) {
    g_saveSink = sink;
}
}
