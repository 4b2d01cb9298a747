// The descriptor the host lists among its output plug-ins, and its lifecycle.
#include "quickmux/quickmux.h"

#include <mfapi.h>
#include <objbase.h>

EncodeSettings g_settings = kDefaultSettings;

namespace {

// What init started, so that exit undoes only that.
bool comStarted = false;
bool mediaStarted = false;

BOOL outputInit() {
    // A thread already in a multithreaded apartment makes this fail, and init then reports FALSE
    // without starting Media Foundation. S_FALSE counts as success here and still needs its
    // CoUninitialize.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
        return FALSE;
    comStarted = true;
    if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_FULL))) {
        CoUninitialize();
        comStarted = false;
        return FALSE;
    }
    mediaStarted = true;
    // Each successful init starts again from the defaults, so stored settings have to come in
    // through settings set afterwards.
    g_settings = kDefaultSettings;
    return TRUE;
}

BOOL outputExit() {
    // Media Foundation shuts down before COM, the reverse of init; clearing the flags turns a
    // second exit into a no-op.
    if (mediaStarted) MFShutdown();
    if (comStarted) CoUninitialize();
    mediaStarted = comStarted = false;
    return TRUE;
}

BOOL outputConfigure(HWND parent, HINSTANCE module) {
    // The dialog's result is dropped, so Cancel also ends in TRUE.
    runSettingsDialog(parent, module, &g_settings);
    return TRUE;
}

int settingsGet(void *buffer, int size) {
    return copySettingsOut(g_settings, buffer, size);
}

int settingsSet(const void *buffer, int size) {
    return copySettingsIn(g_settings, buffer, size);
}

OUTPUT_TABLE outputTable = {
    .flag = 0,
    .name = "Tessaro",
    .filefilter = "mp4 (*.mp4)\0*.mp4\0",
    .information = "Tessaro version 0.1.1 by luvoth",
    .func_init = outputInit,
    .func_exit = outputExit,
    .func_output = encodeJob,
    .func_config = outputConfigure,
    .func_config_get = settingsGet,
    .func_config_set = settingsSet,
    .reserved = {},
};

} // namespace

extern "C" OUTPUT_TABLE *GetOutputPluginTable() {
    return &outputTable;
}
