// The registry as the host and other plug-ins reach it: exports, the hub's project
// callbacks and the exit dispatcher on the host's FILTER.
#include "hubcore/hub_internal.h"
#include "hubcore/memory_data.h"

namespace hub {

namespace {

FILTER *g_hookedFilter = nullptr;
FilterExitFn g_previousExit = nullptr;

BOOL exitDispatcher(FILTER *fp) {
    FILTER *hub = hubState().filter;
    endBackups(hub ? hub->hwnd : nullptr);
    registry().runExit(fp ? fp->exfunc : nullptr);
    if (g_previousExit) return g_previousExit(fp);
    return TRUE;
}

HOST_FUNCS *hubFuncs(FILTER *fp) {
    return fp ? fp->exfunc : nullptr;
}

// Made when the hub is loaded: a function's static would be made on first use, and the C++
// runtime's set-up for that crashes when its allocation fails.
Registry g_registry;

} // namespace

Registry &registry() {
    return g_registry;
}

void installExitHook() {
    if (g_hookedFilter) return;
    uint32_t cell = memoryData(30);
    if (!cell) return;
    FILTER *host = *reinterpret_cast<FILTER **>(cell);
    if (!host) return;
    g_hookedFilter = host;
    g_previousExit = host->func_exit;
    host->func_exit = exitDispatcher;
}

BOOL registryProjectLoad(FILTER *fp, EDIT_HANDLE edit, void *data, int size) {
    registry().projectLoad(hubFuncs(fp), edit, data, size);
    return TRUE;
}

BOOL registryProjectSave(FILTER *fp, EDIT_HANDLE edit, void *data, int *size) {
    if (!data) {
        int32_t total = registry().projectSaveSize(hubFuncs(fp), edit);
        if (size) *size = total;
        return TRUE;
    }
    registry().projectSaveWrite(hubFuncs(fp), edit, static_cast<uint8_t *>(data));
    return TRUE;
}

} // namespace hub

extern "C" {

int PelkoSaveRegister(const char *name, hub::SaveCallback save, intptr_t user) {
    return hub::registry().registerSave(name, save, user);
}

int PelkoLoadRegister(const char *name, hub::LoadCallback load, intptr_t user,
                      hub::NotifyCallback notify, intptr_t notifyValue) {
    return hub::registry().registerLoad(name, load, user, notify, notifyValue);
}

int PelkoExitRegister(hub::NotifyCallback exit, intptr_t user) {
    return hub::registry().registerExit(exit, user);
}

} // extern "C"
