// tintbox: the colour palette filter. Descriptor, entry point and the host's callbacks.
#include "tintbox/app.h"
#include "tintbox/palette_windows.h"

#include <windows.h>

namespace {

BOOL onInit(FILTER *fp) {
    try {
        using tintbox::app;
        app.fp = fp;
        if (!app.module) app.module = fp->dll_hinst;
        tintbox::loadSettings(fp);
    } catch (...) {
    }
    return TRUE;
}

// Each step on its own: one that runs out of memory must not cost the others, above all the
// delete list, which the next start drops unprocessed.
template <class Step> void runExitStep(Step step) {
    try {
        step();
    } catch (...) {
    }
}

BOOL onExit(FILTER *fp) {
    runExitStep([] { tintbox::closePaletteWindow(); });
    runExitStep([fp] { tintbox::saveSettings(fp); });
    runExitStep([] { tintbox::processDeleteList(); });
    return TRUE;
}

BOOL onWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, EDIT_HANDLE edit,
                     FILTER *fp) {
    try {
        return tintbox::paletteWindowMessage(hwnd, message, wparam, lparam, edit, fp);
    } catch (...) {
        return FALSE;
    }
}

FILTER kFilter = {
    .flag = 0x4d004,
    .width = 368,
    .height = 429,
    .name = "カラーパレット",
    .func_init = onInit,
    .func_exit = onExit,
    .func_WndProc = onWindowMessage,
    .information = "パレット変更v2.2 by pelko",
};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) tintbox::app.module = instance;
    return TRUE;
}

extern "C" FILTER *GetFilterTable() {
    return &kFilter;
}
