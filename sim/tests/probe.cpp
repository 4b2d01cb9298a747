// Test-only plug-in: records what the host does to it, in order, for the host's own tests.
#include "host/filter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_log;
std::string g_saved = "probe block";
std::string g_loaded;

// Declared separately to carry the attribute, which lets the compiler check the arguments against
// the format.
void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    // Cuts an entry at 255 characters; the separator is added afterwards, so even a cut entry ends
    // properly.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_log += buf;
    g_log += ';';
}

BOOL probeInit(FILTER *fp) {
    // Records what is already in place during init itself. The module is looked up by file name,
    // so hinst=1 depends on the plug-in being called probe.auf.
    note("init exfunc=%d hwnd=%d hinst=%d", fp->exfunc != nullptr, IsWindow(fp->hwnd) ? 1 : 0,
         fp->dll_hinst == GetModuleHandleA("probe.auf") ? 1 : 0);
    return TRUE;
}

BOOL probeExit(FILTER *) {
    note("exit");
    return TRUE;
}

BOOL probeWndProc(HWND, UINT msg, WPARAM wp, LPARAM, EDIT_HANDLE edit, FILTER *) {
    // The message is logged in hex but the low word in decimal: 0x471 with 7 gives "msg 471 7".
    if (msg >= 0x464 && msg <= 0x472) note("msg %X %d edit=%d", msg, LOWORD(wp), edit != nullptr);
    if (msg == WM_COMMAND) note("command %d", LOWORD(wp));
    return FALSE;
}

BOOL probeSave(FILTER *, EDIT_HANDLE, void *data, int *size) {
    note("save %s", data ? "data" : "size");
    // A null data pointer only asks for the size; otherwise the buffer must hold that many bytes.
    if (data) std::memcpy(data, g_saved.data(), g_saved.size());
    *size = static_cast<int>(g_saved.size());
    return TRUE;
}

BOOL probeLoad(FILTER *, EDIT_HANDLE, void *data, int size) {
    note("load %d", size);
    g_loaded.assign(static_cast<const char *>(data), static_cast<size_t>(size));
    return TRUE;
}

const char *g_checkNames[] = {"ボタン", "チェック"};
// Runs parallel to the names above, and check_n must match both: -1 makes a push button, 1 a box
// that starts checked.
const int g_checkDefaults[] = {-1, 1};

FILTER g_filter = {
    .flag = 0,
    .width = 200,
    .height = 120,
    .name = "probe",
    .check_n = 2,
    .check_name = g_checkNames,
    .check_default = g_checkDefaults,
    .func_init = probeInit,
    .func_exit = probeExit,
    .func_WndProc = probeWndProc,
    .information = "probe filter",
    .func_project_load = probeLoad,
    .func_project_save = probeSave,
};

} // namespace

extern "C" {
__declspec(dllexport) FILTER *GetFilterTable() { return &g_filter; }
// The pointer goes stale once another entry is logged, so callers copy the text.
__declspec(dllexport) const char *Probe_Log() { return g_log.c_str(); }
__declspec(dllexport) void Probe_SetSaved(const char *s) { g_saved = s; }
__declspec(dllexport) const char *Probe_Loaded() { return g_loaded.c_str(); }
}
