/*
 * Checks how a list's selection is remembered in click order and how selected rows move together.
 * track replays selections through trackSelectionOrder into a SelectionLists, where current holds
 * the selected rows ascending and order the sequence of picks. The move tests first ask
 * clampedMoveDelta how far the selection can shift without leaving the list, then give that delta
 * to moveSelectedRows, which rearranges the vector and both row lists in step.
 */
#include "anmshelf/selection_order.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

using namespace anmshelf;

namespace {

using Rows = std::vector<int>;

// Feeds the successive selections one item change at a time, as the list reports them.
SelectionLists track(const std::vector<Rows> &steps) {
    SelectionLists lists;
    for (const Rows &s : steps)
        EXPECT_TRUE(trackSelectionOrder(lists, s));
    return lists;
}

} // namespace

TEST(SelectionOrder, FollowsTheOrderOfClicks) {
    struct Case {
        const char *what;
        std::vector<Rows> steps;
        // order can keep a row that is no longer selected: after {9}, {2, 9}, {2, 7} the length is
        // unchanged, so order stays {9, 2} while current becomes {2, 7}.
        Rows order, current;
    } cases[] = {
        {"5, then 2, then 9", {{5}, {2, 5}, {2, 5, 9}}, {5, 2, 9}, {2, 5, 9}},
        {"Ctrl-click 2 away", {{5}, {2, 5}, {2, 5, 9}, {5, 9}}, {5, 9}, {5, 9}},
        {"the first removed entry in order goes", {{9}, {5, 9}, {1, 5, 9}, {1, 9}}, {9, 1}, {1, 9}},
        {"one row starts afresh", {{5}, {2, 5}, {7}}, {7}, {7}},
        {"a range jump takes ascending order", {{9}, {3, 4, 5, 9}}, {3, 4, 5, 9}, {3, 4, 5, 9}},
        {"a shrink by two takes ascending order", {{9}, {2, 9}, {1, 2, 9}, {2}}, {2}, {2}},
        {"equal length changes nothing", {{9}, {2, 9}, {2, 7}}, {9, 2}, {2, 7}},
        {"the first new row ascending is appended",
         {{9}, {2, 9}, {1, 2, 4, 9}},
         {1, 2, 4, 9},
         {1, 2, 4, 9}},
    };
    for (const Case &c : cases) {
        SelectionLists lists = track(c.steps);
        EXPECT_EQ(lists.order, c.order) << c.what;
        EXPECT_EQ(lists.current, c.current) << c.what;
    }
    // Growing by one appends the lowest row not yet in the order, not the last one.
    SelectionLists lists = track({{9}, {2, 9}});
    EXPECT_TRUE(trackSelectionOrder(lists, {1, 2, 9}));
    EXPECT_EQ(lists.order, (Rows{9, 2, 1}));
}

// An empty selection leaves nothing behind for a later drop.
TEST(SelectionOrder, NothingSelectedClearsTheOrder) {
    SelectionLists lists = track({{5}, {2, 5}, {2, 5, 9}, {}});
    EXPECT_TRUE(lists.order.empty());
    EXPECT_TRUE(lists.current.empty());
    // Growing from none to two rows is a jump, so order becomes the selection itself, ascending.
    EXPECT_TRUE(trackSelectionOrder(lists, {4, 6}));
    EXPECT_EQ(lists.order, (Rows{4, 6})) << "no row of the earlier selection comes back";
}

TEST(MovingRows, ClampsAndKeepsTheSelectionWithTheRows) {
    struct Case {
        const char *what;
        Rows selected;
        int start, target, lastRow;
        int delta;
        Rows afterwards;
    } cases[] = {
        {"3, 4 to row 0", {3, 4}, 3, 0, 61, -3, {0, 1}},
        {"59, 60 by +5", {59, 60}, 59, 64, 61, 1, {60, 61}},
        {"up past the top", {2, 6}, 6, 0, 61, -2, {0, 4}},
        {"down to the last row", {0, 1}, 0, 61, 61, 60, {60, 61}},
        {"on the start row", {3, 4}, 3, 3, 61, 0, {3, 4}},
        {"already at the top", {0, 5}, 5, 1, 61, 0, {0, 5}},
        {"already at the bottom", {10, 61}, 10, 20, 61, 0, {10, 61}},
        {"one row down by one", {7}, 7, 8, 61, 1, {8}},
    };
    for (const Case &c : cases) {
        SelectionLists lists;
        lists.current = c.selected;
        // Reversed so that order differs from current and a mix-up of the two would show.
        lists.order = Rows(c.selected.rbegin(), c.selected.rend());
        // The wanted shift is target minus start, cut so that no selected row leaves 0..lastRow:
        // rows 2 and 6 dragged from 6 to 0 ask for -6, but row 2 can rise only 2, giving -2.
        int delta = clampedMoveDelta(lists, c.start, c.target, c.lastRow);
        EXPECT_EQ(delta, c.delta) << c.what;
        // Each unit holds its own starting row, so after the move a value tells where it came
        // from.
        std::vector<int> units(static_cast<size_t>(c.lastRow + 1));
        std::iota(units.begin(), units.end(), 0);
        bool moved = moveSelectedRows(units, lists, delta);
        EXPECT_EQ(moved, delta != 0) << c.what;
        EXPECT_EQ(lists.current, c.afterwards) << c.what;
        EXPECT_EQ(lists.order, Rows(c.afterwards.rbegin(), c.afterwards.rend())) << c.what;
        for (size_t i = 0; i < c.selected.size(); ++i)
            EXPECT_EQ(units[static_cast<size_t>(c.afterwards[i])], c.selected[i]) << c.what;
        std::vector<int> sorted = units;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < sorted.size(); ++i)
            ASSERT_EQ(sorted[i], static_cast<int>(i)) << c.what << ": a permutation";
    }
}

TEST(MovingRows, UnselectedRowsKeepTheirOrder) {
    std::vector<std::string> units = {"a", "b", "c", "d", "e", "f"};
    SelectionLists lists{{1, 4}, {4, 1}};
    int delta = clampedMoveDelta(lists, 4, 5, 5);
    ASSERT_EQ(delta, 1);
    moveSelectedRows(units, lists, delta);
    EXPECT_EQ(units, (std::vector<std::string>{"a", "c", "b", "d", "f", "e"}));
    // The selection now sits at rows 2 and 5, so -2 brings b to 0 and e to 3, while a, c, d, f
    // fill the other rows in their old order.
    delta = clampedMoveDelta(lists, 2, 0, 5);
    ASSERT_EQ(delta, -2);
    moveSelectedRows(units, lists, delta);
    EXPECT_EQ(units, (std::vector<std::string>{"b", "a", "c", "e", "d", "f"}));
    EXPECT_EQ(lists.current, (Rows{0, 3}));
    EXPECT_EQ(lists.order, (Rows{3, 0}));
}
