// The order in which the user selected rows, and moving the selection within a list.
// No Windows header here: the rules are tested natively.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace anmshelf {

struct SelectionLists {
    std::vector<int> current; // selected rows, ascending, as found at the last item change
    std::vector<int> order;   // the same rows in the order they were selected
};

// Brings both lists up to the rows now selected (ascending). With nothing selected both
// lists are emptied, so that a later drop never carries rows of an earlier selection.
// Returns false when memory ran out; the lists then keep what they held.
bool trackSelectionOrder(SelectionLists &lists, const std::vector<int> &selectedAscending);

// The selection's shift for a drop from start to target with rows 0..lastRow, clamped so
// that no selected row leaves the list; 0 when nothing moves.
int clampedMoveDelta(const SelectionLists &lists, int start, int target, int lastRow);

// Moves each selected row by delta (from clampedMoveDelta): the unit at r is taken out and
// put in at r + delta, in ascending order for an upward move and descending for a downward
// one. Both selection lists follow the rows. units must hold lastRow + 1 entries.
template <class Unit>
bool moveSelectedRows(std::vector<Unit> &units, SelectionLists &lists, int delta) {
    if (delta == 0 || lists.current.empty()) return false;
    std::vector<int> rows = lists.current;
    if (delta > 0) std::reverse(rows.begin(), rows.end());
    const int n = static_cast<int>(units.size());
    for (int r : rows) {
        const int to = r + delta;
        if (r < 0 || r >= n || to < 0 || to >= n) continue;
        Unit u = std::move(units[static_cast<size_t>(r)]);
        units.erase(units.begin() + r);
        units.insert(units.begin() + to, std::move(u));
    }
    for (int &r : lists.current)
        r += delta;
    for (int &r : lists.order)
        r += delta;
    return true;
}

} // namespace anmshelf
