// Test-only plug-in: three filters that tell a sink about their save-start and save-end
// calls, one with both callbacks, one with save-end only, one with save-start only.
#include "host/filter.h"

#include <cstdio>

namespace {

void (*g_sink)(const char *) = nullptr;

void record(FILTER *fp, const char *what, int first, int last) {
    char text[96];
    if (first < 0) {
        std::snprintf(text, sizeof text, "%s %s", fp->name, what);
    } else {
        std::snprintf(text, sizeof text, "%s %s %d %d", fp->name, what, first, last);
    }
    if (g_sink) g_sink(text);
}

BOOL saveStart(FILTER *fp, int first, int last, EDIT_HANDLE) {
    record(fp, "start", first, last);
    return TRUE;
}

BOOL saveEnd(FILTER *fp, EDIT_HANDLE) {
    record(fp, "end", -1, -1);
    return TRUE;
}

FILTER g_both = {.name = "watch both", .func_save_start = saveStart, .func_save_end = saveEnd};
FILTER g_endOnly = {.name = "watch end", .func_save_end = saveEnd};
FILTER g_startOnly = {.name = "watch start", .func_save_start = saveStart};
FILTER *g_list[] = {&g_both, &g_endOnly, &g_startOnly, nullptr};

} // namespace

extern "C" {
__declspec(dllexport) FILTER **GetFilterTableList() {
    return g_list;
}
__declspec(dllexport) void SaveWatch_SetSink(void (*sink)(const char *)) {
    g_sink = sink;
}
}
