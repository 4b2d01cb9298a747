// What a drop of the script sorter's selection carries. No Windows header here.
#pragma once

#include "catalogue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace anmshelf {

// The entries of the selection order that a drop carries: valid rows, not hidden.
std::vector<size_t> droppedEntries(const std::vector<ScriptEntry> &entries,
                                   const std::vector<int> &selectionOrder);

// Index of entries[at] in exedit's script selector after a write-back that put the first
// entriesWritten shown entries into exedit's list: the built-in names first, then the
// shown entries in catalogue order. -1 when the entry is not in exedit's list.
int selectorIndexFor(const std::vector<ScriptEntry> &entries, size_t at, uint32_t builtInCount,
                     size_t entriesWritten);

} // namespace anmshelf
