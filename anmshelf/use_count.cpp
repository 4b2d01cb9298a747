/*
 * Turns repeated looks at the selected texts into the texts to count, and finds the catalogue
 * entry a text stands for. The first look at an object only sets a baseline; later looks at the
 * same object are compared with it and then replace it. A look with a list dropped down leaves it
 * alone, so the next one still compares with the texts from before.
 */
#include "use_count.h"

namespace anmshelf {

void SelectorTexts::add(std::string_view text) {
    if (texts.size() >= kMaxTexts || text.size() > kMaxTextBytes) return;
    texts.emplace_back(text);
}

std::vector<std::string> newlyChosen(const std::vector<std::string> &baseline,
                                     const std::vector<std::string> &current) {
    // Each baseline text matches once: with A in the baseline, a current A, A leaves one A.
    std::vector<bool> taken(baseline.size(), false);
    std::vector<std::string> left;
    for (const std::string &text : current) {
        bool matched = false;
        for (size_t i = 0; i < baseline.size() && !matched; ++i) {
            if (!taken[i] && baseline[i] == text) taken[i] = matched = true;
        }
        if (!matched) left.push_back(text);
    }
    return left;
}

std::vector<std::string> UseCounter::look(int object, const SelectorTexts &seen, bool droppedDown) {
    if (object != lastObject_) {
        // Copied before the object is recorded: if the copy throws, the next look at this object
        // starts over.
        baseline_ = seen.texts;
        lastObject_ = object;
        return {};
    }
    if (droppedDown) return {};
    std::vector<std::string> chosen = newlyChosen(baseline_, seen.texts);
    // Copied whole before it replaces the baseline: a copy cut short by memory running out
    // would leave a baseline that makes the next look count again what it already counted.
    std::vector<std::string> next = seen.texts;
    baseline_.swap(next);
    return chosen;
}

int entryForListName(const std::vector<ScriptEntry> &entries, std::string_view text) {
    for (size_t i = 0; i < entries.size(); ++i) {
        const ScriptEntry &e = entries[i];
        size_t fileSize = e.file ? e.file->size() : 0;
        if (e.name.size() + fileSize != text.size()) continue;
        if (text.compare(0, e.name.size(), e.name) != 0) continue;
        if (e.file && text.compare(e.name.size(), fileSize, *e.file) != 0) continue;
        return static_cast<int>(i);
    }
    return -1;
}

} // namespace anmshelf
