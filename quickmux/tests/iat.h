// Replaces an import of a loaded module in its import address table.
#pragma once

#include <windows.h>

// Points `module`'s import of `function` from `dll` at `replacement`; returns what the slot
// held before, or null when the module does not import it by that name.
void *patchImport(HMODULE module, const char *dll, const char *function, void *replacement);
