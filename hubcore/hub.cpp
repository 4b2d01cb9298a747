// The hub's filter: descriptor, entry point, initialisation and exit.
#include "hubcore/hub_internal.h"
#include "hubcore/memory_data.h"

namespace {

BOOL hubInit(FILTER *fp) {
    // Comes first because it fills in the version index tested below.
    hub::ensureDetected();
    hub::HubState &s = hub::hubState();
    s.filter = fp;
    s.backupEnabled = s.exeditVersionIndex >= 18;
    // The hub is a participant itself, so the registry's project data reaches the companion files
    // through the callbacks in g_hubFilter.
    PelkoBackupRegister(fp);
    hub::installExitHook();
    return TRUE;
}

BOOL hubExit(FILTER *fp) {
    // Done before the lists are released: once backups have ended, a late timer or window message
    // no longer reaches the participants' callbacks.
    hub::endBackups(fp ? fp->hwnd : nullptr);
    hub::registry().releaseProjectLists();
    return TRUE;
}

BOOL hubWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM, EDIT_HANDLE edit, FILTER *fp) {
    hub::backupWindowMessage(hwnd, message, edit, fp);
    return FALSE;
}

FILTER g_hubFilter = {
    .flag = 0x49004,
    .name = "pelkoメモリ管理プラグイン",
    .func_init = hubInit,
    .func_exit = hubExit,
    .func_WndProc = hubWindowMessage,
    .information = "pelkoメモリ管理プラグイン ver0.6b",
    .func_project_load = hub::registryProjectLoad,
    .func_project_save = hub::registryProjectSave,
};

} // namespace

extern "C" FILTER *GetFilterTable() {
    return &g_hubFilter;
}
