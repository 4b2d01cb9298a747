/*
 * Converts the order of the standard filters between an array of table indices and its settings
 * text, and turns a list of picks into the command ids to send. parseFilterOrder reads what
 * formatFilterOrder writes and falls back on defaultFilterOrder. No function here keeps state
 * between calls.
 */
#include "filter_order.h"

#include <cstdio>

namespace anmshelf {

namespace {

constexpr int kLastOrdinaryFilter = 54; // 55-61 exist only as filter objects

} // namespace

FilterOrder defaultFilterOrder() {
    FilterOrder order;
    for (int i = 0; i < kStdFilterCount; ++i)
        order[static_cast<size_t>(i)] = i;
    return order;
}

bool parseFilterOrder(const std::string &text, FilterOrder &order) {
    // Set first, so that each early return below leaves a complete order; the groups read so far
    // stay in read.
    order = defaultFilterOrder();
    FilterOrder read{};
    bool seen[kStdFilterCount] = {};
    for (int k = 0; k < kStdFilterCount; ++k) {
        // Groups are found by position alone: in "05*12*" group 1 starts at offset 3 and gives 12.
        // What follows a group's digits is not checked.
        size_t at = 3 * static_cast<size_t>(k);
        if (at >= text.size()) return false;
        // Leading-number parse within the text: optional spaces and sign, then digits.
        size_t i = at;
        while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        long value = 0;
        bool digits = false;
        // The bound stops a long run of digits at 9999 at most, so value cannot overflow.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1000) {
            value = value * 10 + (text[i++] - '0');
            digits = true;
        }
        if (negative) value = -value;
        // The range test must come before seen[value] is read. With duplicates refused too, 62
        // accepted groups are a permutation.
        if (!digits || value < 0 || value >= kStdFilterCount || seen[value]) return false;
        seen[value] = true;
        read[static_cast<size_t>(k)] = static_cast<int>(value);
    }
    order = read;
    return true;
}

std::string formatFilterOrder(const FilterOrder &order) {
    std::string text;
    for (int f : order) {
        char group[16];
        std::snprintf(group, sizeof group, "%02d*", f);
        text += group;
    }
    return text;
}

bool isFilterObjectType(int type) {
    switch (type) {
    case 16:
    case 20:
    case 22:
    case 24:
    case 27:
    case 29:
    case 44:
    case 46:
    case 48:
    case 50:
    case 59:
    case 61:
    case 64:
    case 67:
    case 72:
    case 74:
    case 77: return true;
    default: return type >= 100 && type <= 106;
    }
}

std::vector<int> settingsDialogCommands(const std::vector<FilterPick> &picks, bool filterObject) {
    std::vector<int> commands;
    for (const FilterPick &p : picks) {
        if (p.index < 0 || p.index >= kStdFilterCount) continue;
        const StdFilter &f = kStdFilters[p.index];
        // A command of 0 means the filter cannot be added to this kind of object, and the pick is
        // dropped.
        int command =
            filterObject ? f.filterCommand : (p.index <= kLastOrdinaryFilter ? f.command : 0);
        if (!command) continue;
        for (int n = 0; n < p.repeat; ++n)
            commands.push_back(command);
    }
    return commands;
}

} // namespace anmshelf
