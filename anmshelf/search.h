// Looking a script up by name or memo, and the clean-up of text typed into the sorter's edit
// boxes. No Windows header here: tested natively.
#pragma once

#include "catalogue.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace anmshelf {

enum SearchMode : int { kSearchNames = 0, kSearchMemos = 1 };

// Whether pattern occurs in text at the start of a character. Single-byte letters compare
// with a-z folded to A-Z; double-byte characters compare byte for byte, so a trail byte
// that happens to be a letter is never folded. An empty pattern matches nothing.
bool containsFolded(std::string_view text, std::string_view pattern);

// Tries the entries from start on, wrapping past the last, and returns the first row that
// matches, or -1. start advances past every entry tried: after a match it is the next row
// (0 after the last); with no match it is back where it began.
int searchEntries(const std::vector<ScriptEntry> &entries, int mode, std::string_view pattern,
                  size_t &start);

// Removes every TAB, LF and CR, stepping over double-byte characters. Returns whether
// anything was removed.
bool removeBreaks(std::string &text);

} // namespace anmshelf
