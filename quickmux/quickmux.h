// State shared by the parts of the output plug-in.
#pragma once

#include <windows.h>

#include "host/output.h"
#include "quickmux/settings.h"

// The one settings record of the plug-in; the host replaces it through settings set.
extern EncodeSettings g_settings;

// The output callback.
BOOL encodeJob(OUTPUT_JOB *job);
// Opens the settings dialog over `parent`, editing `settings`; returns what the dialog
// closed with (1 OK, 2 Cancel, -1 when it could not be shown).
INT_PTR runSettingsDialog(HWND parent, HINSTANCE module, EncodeSettings *settings);
// Writes "%x: %s" with the system's text for `hr` to the debugger output.
void debugLine(HRESULT hr);
