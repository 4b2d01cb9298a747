// Use counting from the script selectors of exedit's object-settings dialog: which scripts
// became selected since the last look. No Windows header here: tested natively.
#pragma once

#include "catalogue.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace anmshelf {

// The selected texts of one look at the dialog, at most 12 of at most 127 bytes each.
struct SelectorTexts {
    static constexpr size_t kMaxTexts = 12;
    static constexpr size_t kMaxTextBytes = 127;
    std::vector<std::string> texts;
    // Selectors beyond the twelfth are ignored, and a text too long to hold is not taken
    // (a cut text could name another script).
    void add(std::string_view text);
};

// The texts of current that baseline does not hold, as a multiset difference, in current's
// order.
std::vector<std::string> newlyChosen(const std::vector<std::string> &baseline,
                                     const std::vector<std::string> &current);

class UseCounter {
  public:
    // One look at the dialog showing object `object`. Returns the texts to count: none when
    // the object changed (the look becomes the new baseline) or when a list was dropped down
    // (the baseline stays).
    std::vector<std::string> look(int object, const SelectorTexts &seen, bool droppedDown);
    int lastObject() const { return lastObject_; }

  private:
    std::vector<std::string> baseline_;
    int lastObject_ = -1;
};

// The first entry whose name, followed by its file when it has one, equals text; or -1.
int entryForListName(const std::vector<ScriptEntry> &entries, std::string_view text);

} // namespace anmshelf
