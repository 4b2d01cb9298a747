// What the Windows parts of the hub share among themselves.
#pragma once

#include "host/filter.h"
#include "hubcore/hub_state.h"
#include "hubcore/registry.h"

namespace hub {

class HostVersionScan;
class ExeditVersionScan;

// Runs the version detection once per process (both message boxes included).
void ensureDetected();

// Reads a version file as the detection does, feeding `scan` and finishing it; false, with
// nothing fed, when the file cannot be opened.
bool scanVersionFile(const char *path, HostVersionScan &scan);
bool scanVersionFile(const char *path, ExeditVersionScan &scan);

// The process's project-data registry.
Registry &registry();
// Puts the exit dispatcher on the host FILTER found through id 30 (once).
void installExitHook();

// The hub's window-message callback: backup timing.
BOOL backupWindowMessage(HWND hwnd, UINT message, EDIT_HANDLE edit, FILTER *fp);
// The exits have begun: no companion is written or restored from here on, since the
// participants' callbacks may have let go of their data. `hwnd`: the hub's window.
void endBackups(HWND hwnd);

// The hub's project callbacks (registry load and save).
BOOL registryProjectLoad(FILTER *fp, EDIT_HANDLE edit, void *data, int size);
BOOL registryProjectSave(FILTER *fp, EDIT_HANDLE edit, void *data, int *size);

// File name of a module (the host program for null), or "" when it cannot be had.
bool moduleFileName(uintptr_t module, char (&path)[MAX_PATH]);

} // namespace hub

// Exported under its Itanium-ABI name, so it keeps C++ linkage.
int PelkoBackupRegister(FILTER *fp);
