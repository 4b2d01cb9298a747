/*
 * Turns selected rows into the entries a drop carries, and an entry into its index in exedit's
 * selector; both pass over hidden entries.
 */
#include "script_drop.h"

#include <climits>

namespace anmshelf {

std::vector<size_t> droppedEntries(const std::vector<ScriptEntry> &entries,
                                   const std::vector<int> &selectionOrder) {
    std::vector<size_t> out;
    for (int row : selectionOrder)
        if (row >= 0 && static_cast<size_t>(row) < entries.size() &&
            !entries[static_cast<size_t>(row)].hidden)
            out.push_back(static_cast<size_t>(row));
    return out;
}

int selectorIndexFor(const std::vector<ScriptEntry> &entries, size_t at, uint32_t builtInCount,
                     size_t entriesWritten) {
    if (at >= entries.size() || entries[at].hidden) return -1;
    size_t shownBefore = 0;
    for (size_t i = 0; i < at; ++i)
        shownBefore += entries[i].hidden ? 0 : 1;
    if (shownBefore >= entriesWritten) return -1;
    // With 10 built-in names and 2 shown entries before this one, the index is 12. The sum is
    // 64-bit so that a huge count gives -1, not a wrapped index.
    uint64_t index = static_cast<uint64_t>(builtInCount) + shownBefore;
    return index > INT_MAX ? -1 : static_cast<int>(index);
}

} // namespace anmshelf
