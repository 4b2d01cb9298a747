// The catalogue build done the plain way, step by step as described to users: every
// search linear. Tests compare the indexed build with it; the benchmark times both.
#pragma once

#include "anmshelf/catalogue.h"
#include "anmshelf/text.h"

#include <cstring>
#include <string>
#include <vector>

namespace anmshelf::reference {

// Whether s[at] begins a character, counting from the start of s.
inline bool startsCharacter(const std::string &s, size_t at) {
    size_t i = 0;
    // Steps by whole characters from the front, because a byte alone can't tell whether it begins
    // a character. For 95 5C with at = 1, i goes from 0 straight to 2, and 2 != 1 gives false.
    while (i < at)
        i += charLengthAt(s, i);
    return i == at;
}

inline std::vector<ScriptEntry> build(const std::vector<std::string> &userNames,
                                      const std::vector<std::string> &scanned,
                                      const std::vector<CatalogueRecord> &records, int32_t today) {
    std::vector<ScriptEntry> entries;
    for (const std::string &full : userNames) {
        ScriptEntry e;
        std::string cut = full;
        size_t sep = full.find('\x01');
        if (sep != std::string::npos) {
            e.group = full.substr(sep + 1);
            cut = full.substr(0, sep);
        }
        e.name = cut;
        // The first suffix in scanned order wins, so that order decides between two that both fit.
        for (const std::string &f : scanned) {
            if (cut.size() >= f.size() && cut.compare(cut.size() - f.size(), f.size(), f) == 0 &&
                startsCharacter(cut, cut.size() - f.size())) {
                e.name = cut.substr(0, cut.size() - f.size());
                e.file = f;
                break;
            }
        }
        // Holds for a script without a record; the record loop below replaces it with the recorded
        // day.
        e.registered = today;
        for (const CatalogueRecord &r : records) {
            if (r.name && *r.name == e.name && r.file == e.file) {
                e.memo = r.memo;
                e.url = r.url;
                e.hidden = r.hidden;
                e.uses = r.uses;
                e.registered = r.registered;
                break;
            }
        }
        entries.push_back(e);
    }
    // Entries below insert are already placed in record order. The search starts at insert, so a
    // second record of the same name takes the next entry of that name. Entries without a record
    // keep their order behind the placed ones.
    size_t insert = 0;
    for (const CatalogueRecord &r : records) {
        if (!r.name) continue;
        for (size_t i = insert; i < entries.size(); ++i) {
            if (entries[i].name == *r.name) {
                // Copied before the erase destroys it. As insert <= i, the position insert is
                // unaffected by the erase.
                ScriptEntry moved = entries[i];
                entries.erase(entries.begin() + i);
                entries.insert(entries.begin() + insert, moved);
                ++insert;
                break;
            }
        }
    }
    return entries;
}

} // namespace anmshelf::reference
