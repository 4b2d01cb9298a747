/*
 * Checks the stored text form of the filter order, the object types that count as filter objects,
 * and the dialog commands that a selection of filters produces. Many order tests start from the
 * reversed order, because a parser that merely fell back to the default would go unnoticed with
 * the default text. The two command tests complement each other: one covers mixed selections, the
 * other walks the whole table for both kinds of object.
 */
#include "anmshelf/filter_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace anmshelf;

namespace {

// Each index becomes two digits and a star, so group k starts at byte 3 * k, which the cuts and
// replacements below rely on. 62 groups make 186 bytes.
std::string defaultText() {
    std::string t;
    for (int i = 0; i < kStdFilterCount; ++i)
        t += (i < 10 ? "0" : "") + std::to_string(i) + "*";
    return t;
}

FilterOrder reversed() {
    FilterOrder o = defaultFilterOrder();
    std::reverse(o.begin(), o.end());
    return o;
}

} // namespace

TEST(FilterOrderSetting, DefaultAndRoundTrip) {
    FilterOrder o = defaultFilterOrder();
    EXPECT_EQ(o.front(), 0);
    EXPECT_EQ(o.back(), 61);
    EXPECT_STREQ(kStdFilters[o.front()].name, "色調補正");
    EXPECT_STREQ(kStdFilters[o.back()].name, "拡張色調補正(フィルタ)");
    EXPECT_EQ(formatFilterOrder(o), defaultText());
    EXPECT_EQ(formatFilterOrder(o).size(), 186u);
    FilterOrder read{};
    EXPECT_TRUE(parseFilterOrder(formatFilterOrder(reversed()), read));
    EXPECT_EQ(read, reversed());
    // Moving the first group to the end gives 01* up to 61* and then 00*, a valid order that is
    // not the default.
    std::string rotated = defaultText().substr(3) + "00*";
    EXPECT_TRUE(parseFilterOrder(rotated, read));
    EXPECT_EQ(read[0], 1);
    EXPECT_EQ(read[61], 0);
    // Groups beyond the 62nd are ignored.
    EXPECT_TRUE(parseFilterOrder(formatFilterOrder(reversed()) + "05*07*", read));
    EXPECT_EQ(read, reversed());
    // The closing "*" of the last group is not needed.
    std::string noStar = formatFilterOrder(reversed());
    noStar.pop_back();
    EXPECT_TRUE(parseFilterOrder(noStar, read));
    EXPECT_EQ(read, reversed());
}

TEST(FilterOrderSetting, MalformedGivesTheDefault) {
    const std::string good = formatFilterOrder(reversed());
    // Replaces the three bytes of group k. As the text is reversed, group 0 holds 61 and group 61
    // holds 00, so writing 61 into group 5 makes a duplicate.
    auto withGroup = [&](int k, const char *group) {
        std::string t = good;
        t.replace(static_cast<size_t>(3 * k), 3, group);
        return t;
    };
    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut inside a group", good.substr(0, 3 * 40 + 1)},
        {"cut inside the last group", defaultText().substr(0, 3 * 61 + 1)},
        {"61 groups", good.substr(0, 3 * 61)},
        {"an index twice", withGroup(5, "61*")},
        {"62", withGroup(0, "62*")},
        {"-1", withGroup(61, "-1*")},
        {"not a number", withGroup(30, "ab*")},
        {"a huge number", withGroup(3, "99999999999*")},
    };
    for (const Case &c : cases) {
        // Starts from an order other than the default, so a failed parse that left the output
        // untouched would show.
        FilterOrder read = reversed();
        EXPECT_FALSE(parseFilterOrder(c.text, read)) << c.what;
        EXPECT_EQ(read, defaultFilterOrder()) << c.what;
    }
    // The edges of the table are taken: 61 with 0 swapped into place.
    FilterOrder read{};
    EXPECT_TRUE(parseFilterOrder(withGroup(0, "00*").replace(3 * 61, 3, "61*"), read));
    EXPECT_EQ(read[0], 0);
    EXPECT_EQ(read[61], 61);
}

// The range tried reaches past both ends of the list, negative numbers included. Each listed type
// plus 2000 is a filter-object command in the table further down, e.g. 16 and 2016.
TEST(FilterObjects, TypesOfTheFirstFilter) {
    const int types[] = {16, 20, 22, 24, 27, 29,  44,  46,  48,  50,  59,  61,
                         64, 67, 72, 74, 77, 100, 101, 102, 103, 104, 105, 106};
    int count = 0;
    for (int t = -2; t <= 120; ++t) {
        bool listed = std::find(std::begin(types), std::end(types), t) != std::end(types);
        EXPECT_EQ(isFilterObjectType(t), listed) << t;
        count += isFilterObjectType(t);
    }
    EXPECT_EQ(count, 24);
}

// A pick's count repeats its command, and commands keep the order of selection. Picks that do not
// exist for the kind of object, or lie outside the table, add nothing and do not stop the rest:
// {1, 2}, {0, 1} on a filter object leaves just 2016.
TEST(SettingsDialogDrop, CommandsPerObjectKind) {
    struct Case {
        const char *what;
        std::vector<FilterPick> picks;
        bool filterObject;
        std::vector<int> commands;
    } cases[] = {
        {"ぼかし x 2 on a filter object", {{2, 2}}, true, {2020, 2020}},
        {"ぼかし x 2 on an ordinary object", {{2, 2}}, false, {2018, 2018}},
        {"ノイズ除去フィルタ on an ordinary object", {{55, 1}}, false, {}},
        {"ノイズ除去フィルタ on a filter object", {{55, 3}}, true, {2100, 2100, 2100}},
        {"entries 54 and 55-61 on an ordinary object",
         {{54, 1}, {55, 1}, {58, 1}, {61, 1}},
         false,
         {2087}},
        {"クリッピング on a filter object", {{1, 2}, {0, 1}}, true, {2016}},
        {"selection order: グロー before 色調補正", {{8, 1}, {0, 1}}, false, {2028, 2015}},
        {"拡張色調補正 on a filter object", {{61, 1}}, true, {2106}},
        {"outside the table", {{62, 1}, {-1, 1}}, false, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(settingsDialogCommands(c.picks, c.filterObject), c.commands) << c.what;
}

// What each of the 62 filters adds, on an ordinary object and on a filter object (0: not
// added there), by index in the table.
TEST(SettingsDialogDrop, EveryFiltersCommands) {
    const int commands[kStdFilterCount][2] = {
        {2015, 2016}, {2017, 0},    {2018, 2020}, {2019, 0},    {2021, 2022}, {2023, 2024},
        {2025, 0},    {2026, 2027}, {2028, 2029}, {2030, 0},    {2031, 0},    {2032, 0},
        {2033, 0},    {2034, 0},    {2035, 0},    {2036, 0},    {2037, 0},    {2038, 0},
        {2039, 0},    {2040, 0},    {2041, 0},    {2042, 0},    {2043, 2044}, {2045, 2046},
        {2047, 2048}, {2049, 2050}, {2051, 0},    {2052, 0},    {2053, 0},    {2054, 0},
        {2055, 0},    {2056, 0},    {2057, 0},    {2058, 2059}, {2060, 2061}, {2062, 0},
        {2063, 2064}, {2065, 0},    {2066, 2067}, {2068, 0},    {2069, 0},    {2070, 0},
        {2071, 2072}, {2073, 2074}, {2075, 0},    {2076, 2077}, {2078, 0},    {2079, 0},
        {2081, 0},    {2082, 0},    {2083, 0},    {2084, 0},    {2085, 0},    {2086, 0},
        {2087, 0},    {2100, 2100}, {2101, 2101}, {2102, 2102}, {2103, 2103}, {2104, 2104},
        {2105, 2105}, {2106, 2106},
    };
    for (int i = 0; i < kStdFilterCount; ++i) {
        SCOPED_TRACE(kStdFilters[i].name);
        // The table has the same number in both columns for 55 to 61, so its left column cannot be
        // used for them here.
        const int onOrdinary = i <= 54 ? commands[i][0] : 0; // 55-61 exist only as filter objects
        // Each filter is picked twice, hence two equal commands, or an empty list where 0 is
        // expected.
        const std::vector<int> none, ordinary(2, onOrdinary), filter(2, commands[i][1]);
        EXPECT_EQ(settingsDialogCommands({{i, 2}}, false), onOrdinary ? ordinary : none);
        EXPECT_EQ(settingsDialogCommands({{i, 2}}, true), commands[i][1] ? filter : none);
    }
}
