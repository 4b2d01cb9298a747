/*
 * Checks how a dropped row is turned into a position in exedit's list: rows that are stale or
 * hidden are dropped first, then the shown entries before the chosen one are counted.
 */
#include "anmshelf/script_drop.h"

#include <gtest/gtest.h>

using namespace anmshelf;

namespace {

std::vector<ScriptEntry> entries(const char *hiddenFlags) {
    std::vector<ScriptEntry> v;
    for (const char *p = hiddenFlags; *p; ++p) {
        ScriptEntry e;
        e.name = "s" + std::to_string(v.size());
        e.hidden = *p == 'h';
        v.push_back(e);
    }
    return v;
}

} // namespace

TEST(ScriptDrop, SelectorIndexCountsOnlyWhatExeditHolds) {
    auto v = entries("shhsss"); // s: shown, h: hidden
    // Entry 4 has two shown entries before it (0 and 3), so its index is 25 + 2 = 27. Three
    // written names still include it, but not entry 5, the fourth shown one.
    struct Case {
        size_t at;
        size_t written;
        int index;
    } cases[] = {
        {0, 4, 25}, {3, 4, 26}, {4, 4, 27}, {5, 4, 28}, {1, 4, -1}, // hidden: not in exedit's list
        {5, 3, -1}, // left out of a truncated write-back
        {4, 3, 27}, {0, 0, -1}, {6, 4, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(selectorIndexFor(v, c.at, 25, c.written), c.index)
            << "entry " << c.at << ", " << c.written << " written";
}

TEST(ScriptDrop, DroppedEntriesSkipHiddenAndStaleRows) {
    auto v = entries("shss");
    EXPECT_EQ(droppedEntries(v, {3, 1, 0, 7, -1, 2}), (std::vector<size_t>{3, 0, 2}));
    EXPECT_TRUE(droppedEntries(v, {}).empty());
}
