/*
 * Works out the order of selection by comparing the rows selected now with those known before, and
 * limits how far a drop may shift them.
 */
#include "selection_order.h"

namespace anmshelf {

namespace {

bool contains(const std::vector<int> &v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

} // namespace

bool trackSelectionOrder(SelectionLists &lists, const std::vector<int> &selectedAscending) {
    try {
        // Everything that allocates works on these copies; the swaps at the end can't throw, so a
        // failure leaves both lists untouched.
        std::vector<int> current = selectedAscending;
        std::vector<int> order = lists.order;
        const size_t n = current.size();
        if (n == 0) {
            order.clear();
        } else if (n == 1) {
            order = current;
        } else if (n == order.size() + 1) {
            // Order {4, 1} with rows {1, 3, 4} now selected becomes {4, 1, 3}.
            for (int r : current)
                if (!contains(order, r)) {
                    order.push_back(r);
                    break;
                }
        } else if (n + 1 == order.size()) {
            for (size_t i = 0; i < order.size(); ++i)
                if (!contains(current, order[i])) {
                    order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
        } else if (n != order.size()) {
            order = current;
        }
        lists.current.swap(current);
        lists.order.swap(order);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

int clampedMoveDelta(const SelectionLists &lists, int start, int target, int lastRow) {
    if (target == start || lists.current.empty()) return 0;
    int delta = target - start;
    // With rows 2 and 5 selected, a drag from 5 to 1 asks for -4 but gets -2, which puts row 2 at
    // 0.
    if (delta < 0) return std::min(0, std::max(delta, -lists.current.front()));
    return std::max(0, std::min(delta, lastRow - lists.current.back()));
}

} // namespace anmshelf
