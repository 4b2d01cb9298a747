// The standard-filter manager's order of exedit's 62 standard filters, its "SORT" setting,
// and what a drop on exedit's object-settings dialog sends. No Windows header here.
#pragma once

#include "exo.h"

#include <array>
#include <string>
#include <vector>

namespace anmshelf {

using FilterOrder = std::array<int, kStdFilterCount>;

FilterOrder defaultFilterOrder();
// Groups "%02d*" at 3-character steps. Only a permutation of 0-61 is taken; anything else
// (cut short, an index twice, one outside the table) gives the default order. Groups
// beyond the 62nd are ignored. Returns whether the text was taken.
bool parseFilterOrder(const std::string &text, FilterOrder &order);
std::string formatFilterOrder(const FilterOrder &order);

// Objects whose first filter has one of these types are filter objects.
bool isFilterObjectType(int type);

// The WM_COMMAND ids a drop on the settings dialog sends, in order: for each pick its
// filter's command n times; on a filter object only filters that can be added to one,
// on any other object only entries 0-54.
std::vector<int> settingsDialogCommands(const std::vector<FilterPick> &picks, bool filterObject);

} // namespace anmshelf
