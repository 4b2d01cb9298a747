// The one place where anmshelf turns memory-data ids into exedit's data.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace anmshelf::exedit {

// exedit version index; 48 is 0.91.
int versionIndex();
inline constexpr int kFirstSupportedVersion = 48;
// exedit's script-name list and how many bytes from it can be read; null when unknown.
char *scriptNameList(size_t *readable);
// Whether [p, p + n) can be written (exedit's list is rewritten in place).
bool writable(char *p, size_t n);
// Number of built-in effects at the start of the list; 0 when unknown.
uint32_t builtInCount();
HWND objectDialog();
HWND timeline();
// Type of the first filter of the object the settings dialog shows (following the
// record's redirect to another object); false when no object is shown or the records
// cannot be read.
bool shownObjectFirstFilterType(int32_t *type);
// Index of the object the settings dialog shows, following the record's redirect when the
// record can be read; false when the cell is unknown.
bool shownObjectIndex(int32_t *index);

} // namespace anmshelf::exedit
