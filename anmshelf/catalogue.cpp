/*
 * Parses the tab-separated catalogue file into records, merges them with the script names in
 * exedit's list, and writes the result back to that list and to the file. Data runs from
 * loadCatalogueFile into buildCatalogue, which uses up the records and leaves entries plus the
 * offset and capacity of the list's user part. writeBackNameList depends on those two values, so
 * it does nothing until a build has succeeded. Sorting reorders the entries alone, and exedit's
 * list follows only at the next write-back. Groups come from exedit's list at every build and are
 * not saved in the file.
 */
#include "catalogue.h"

#include "file_replace.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

namespace anmshelf {

// After false, out may still hold the part read before the error, so a caller must not take it for
// the whole file.
bool readWholeFile(const char *path, std::string &out) {
    out.clear();
    // Closed on every way out, also when memory runs out appending.
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path, "rb"), std::fclose);
    if (!f) return false;
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0)
        out.append(buffer, n);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    return !std::ferror(f.get());
}

namespace {

// An empty or absent field leaves its member at the default, so optional texts stay unset. The
// line "abc", tab, tab, "note" gives name abc, no file, memo note, no uses and today as the day.
CatalogueRecord parseRecord(std::string_view line, int32_t today) {
    CatalogueRecord r;
    r.registered = today;
    // A line is handled as a C string: a NUL ends it.
    size_t end = line.find('\0');
    if (end != std::string_view::npos) line = line.substr(0, end);
    size_t pos = 0;
    // Text after a seventh tab is ignored.
    for (int field = 1; field <= 7; ++field) {
        size_t tab = line.find('\t', pos);
        std::string_view text =
            line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos);
        if (!text.empty()) {
            std::string value(text);
            switch (field) {
            case 1: r.name = value; break;
            case 2: r.file = value; break;
            case 3: r.memo = value; break;
            case 4: r.url = value; break;
            case 5: r.hidden = leadingNumber(value.c_str()) != 0 ? 1 : 0; break;
            case 6: r.uses = std::max<int32_t>(0, leadingNumber(value.c_str())); break;
            case 7: {
                // A stored 0 counts as no day and becomes today, just as an empty field does.
                int32_t day = leadingNumber(value.c_str());
                r.registered = day == 0 ? today : day;
                break;
            }
            }
        }
        if (tab == std::string_view::npos) break;
        pos = tab + 1;
    }
    return r;
}

} // namespace

// An empty line still gives a record, one without a name, which buildCatalogue passes over. A last
// line without LF is read like the others, and an LF at the very end adds no further record.
std::vector<CatalogueRecord> parseCatalogueText(const std::string &fileBytes, int32_t today) {
    std::vector<CatalogueRecord> records;
    const std::string text = textModeView(fileBytes);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string::npos ? text.size() : lf;
        size_t n = end - pos;
        // Only the length handed to parseRecord shrinks. pos still advances from the LF found
        // above, so the skipped tail of a long line never turns into a record of its own.
        if (n > kCatalogueLineLimit)
            n = fitWholeCharacters(text.data() + pos, n, kCatalogueLineLimit);
        records.push_back(parseRecord(std::string_view(text).substr(pos, n), today));
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    return records;
}

std::vector<CatalogueRecord> loadCatalogueFile(const char *path, int32_t today, bool *unreadable) {
    if (unreadable) *unreadable = false;
    try {
        std::string bytes;
        if (!readWholeFile(path, bytes)) {
            // errno is what the failed open or read left behind. ENOENT alone is taken as no file;
            // anything else raises the flag.
            if (unreadable) *unreadable = errno != ENOENT;
            return {};
        }
        return parseCatalogueText(bytes, today);
    } catch (const std::bad_alloc &) {
        // Read only in part, it must not be replaced by a catalogue without its records.
        if (unreadable) *unreadable = true;
        return {};
    }
}

bool isMultiScriptFileName(const char *fileName) {
    size_t n = std::strlen(fileName);
    // Five bytes is the shortest match, "@.anm", whose base name is "@" alone.
    if (n < 5 || fileName[0] != '@') return false;
    const char *ext = fileName + n - 4;
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'A' is 0x41 and becomes 0x61.
    return ext[0] == '.' && (ext[1] | 0x20) == 'a' && (ext[2] | 0x20) == 'n' &&
           (ext[3] | 0x20) == 'm';
}

// Cuts four bytes without looking at them, so the name should have passed isMultiScriptFileName:
// "@set.anm" gives "@set". A name shorter than four bytes comes back whole.
std::string multiScriptBaseName(const char *fileName) {
    size_t n = std::strlen(fileName);
    return std::string(fileName, n >= 4 ? n - 4 : n);
}

std::string listName(const ScriptEntry &entry) {
    return entry.file ? entry.name + *entry.file : entry.name;
}

// Every false return leaves the catalogue empty and unbuilt. The records are emptied even then, so
// another attempt has to load them again.
bool buildCatalogue(ScriptCatalogue &catalogue, const char *list, size_t listLimit,
                    uint32_t builtInCount, const std::vector<std::string> &scannedFiles,
                    std::vector<CatalogueRecord> &records, int32_t today) {
    catalogue = ScriptCatalogue();
    std::vector<CatalogueRecord> consumed;
    consumed.swap(records);
    if (!list) return false;
    try {
        // 1. Walk the names, bounded by what is readable.
        std::vector<std::string_view> userNames;
        size_t pos = 0;
        uint32_t index = 0;
        bool terminated = false;
        size_t firstUser = 0;
        while (pos < listLimit) {
            const void *nul = std::memchr(list + pos, '\0', listLimit - pos);
            if (!nul) break;
            size_t len = static_cast<const char *>(nul) - (list + pos);
            // An empty name closes the list. pos stays on its NUL, which the capacity below counts
            // in.
            if (len == 0) {
                terminated = true;
                break;
            }
            // index counts the built-in names too, so the first user name is the one whose index
            // equals builtInCount.
            if (index == builtInCount) firstUser = pos;
            if (index >= builtInCount) userNames.emplace_back(list + pos, len);
            ++index;
            pos += len + 1;
        }
        // A list that holds nothing beyond the built-in names is refused as well.
        if (!terminated || userNames.empty()) return false;
        catalogue.firstUserOffset = firstUser;
        // With user names "A" and "BC" starting at offset 100, the closing NUL is at 105 and the
        // capacity is 105 + 1 - 100 = 6.
        catalogue.capacity = pos + 1 - firstUser;

        // Index of the scanned files: first in scan order wins.
        std::unordered_map<std::string_view, size_t> fileIndex;
        // emplace leaves an existing key alone, which is what makes the first one win. The keys
        // are views into scannedFiles.
        for (size_t i = 0; i < scannedFiles.size(); ++i)
            fileIndex.emplace(scannedFiles[i], i);
        // Records by name, in file order; the file is compared within a name.
        std::unordered_map<std::string_view, std::vector<size_t>> recordsByName;
        // The keys are views of the names inside consumed, so consumed must stay unchanged until
        // the last lookup.
        recordsByName.reserve(consumed.size());
        for (size_t i = 0; i < consumed.size(); ++i)
            if (consumed[i].name) recordsByName[*consumed[i].name].push_back(i);

        // 2. One entry per user name.
        std::vector<ScriptEntry> entries;
        entries.reserve(userNames.size());
        for (std::string_view full : userNames) {
            ScriptEntry e;
            std::string_view cut = full;
            // The first 0x01 parts the text from the group. "Glow@fx", 0x01, "Light" gives the
            // group "Light", and the name "Glow" with file "@fx" if "@fx" was scanned.
            size_t sep = full.find('\x01');
            if (sep != std::string_view::npos) {
                e.group = std::string(full.substr(sep + 1));
                cut = full.substr(0, sep);
            }
            // Every scanned file begins with "@", so only the tails from an "@" can match;
            // the earliest in scan order among them is the one the plain search finds. An "@"
            // that is the second byte of a character begins no file name.
            size_t best = SIZE_MAX, bestAt = 0;
            for (size_t at = 0; at < cut.size(); at += charLengthAt(cut, at)) {
                if (cut[at] != '@') continue;
                // The whole tail must equal a scanned name, so "Glow@fx2" does not match "@fx".
                // For "a@b@c" with both "@b@c" and "@c" scanned, the earlier scanned one wins, not
                // the longer one.
                auto it = fileIndex.find(cut.substr(at));
                if (it != fileIndex.end() && it->second < best) {
                    best = it->second;
                    bestAt = at;
                }
            }
            if (best != SIZE_MAX) {
                e.name = std::string(cut.substr(0, bestAt));
                e.file = std::string(cut.substr(bestAt));
            } else {
                // Without a scanned file to match, any "@" stays part of the name.
                e.name = std::string(cut);
            }
            const CatalogueRecord *match = nullptr;
            auto rec = recordsByName.find(e.name);
            if (rec != recordsByName.end()) {
                for (size_t i : rec->second) {
                    // Both sides are optional, so an entry without a file matches only a record
                    // without one. Among duplicate records the first in the file wins.
                    if (consumed[i].file == e.file) {
                        match = &consumed[i];
                        break;
                    }
                }
            }
            if (match) {
                const CatalogueRecord &r = *match;
                e.memo = r.memo;
                e.url = r.url;
                e.hidden = r.hidden;
                e.uses = r.uses;
                e.registered = r.registered;
            } else {
                e.registered = today;
            }
            entries.push_back(std::move(e));
        }

        // 3. Known scripts first in the file's order (by name only), new ones after in
        // exedit's order. Entries not yet placed keep their relative order, so the first
        // remaining entry of a name is the front of that name's queue.
        struct Queue {
            std::vector<size_t> positions;
            size_t next = 0;
        };
        // The keys view the names inside entries, so no entry may be moved from before the last
        // lookup; the moves into the catalogue come after it.
        std::unordered_map<std::string_view, Queue> byName;
        byName.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            byName[entries[i].name].positions.push_back(i);
        std::vector<size_t> order;
        order.reserve(entries.size());
        std::vector<bool> placed(entries.size(), false);
        // Entries X@a, Y, X@b with records named X, X, Y come out as X@a, X@b, Y.
        for (const CatalogueRecord &r : consumed) {
            if (!r.name) continue;
            auto it = byName.find(*r.name);
            // A record whose name has no entry left is dropped here, so a script gone from
            // exedit's list also leaves the file at the next save.
            if (it == byName.end() || it->second.next == it->second.positions.size()) continue;
            size_t i = it->second.positions[it->second.next++];
            placed[i] = true;
            order.push_back(i);
        }
        for (size_t i = 0; i < entries.size(); ++i)
            if (!placed[i]) order.push_back(i);
        catalogue.entries.reserve(entries.size());
        for (size_t i : order)
            catalogue.entries.push_back(std::move(entries[i]));
        catalogue.built = true;
        return true;
    } catch (const std::bad_alloc &) {
        catalogue = ScriptCatalogue();
        return false;
    }
}

// The offset and capacity were measured on the list during the build, so list must be that same
// buffer with its user part still in the same place.
WriteBackResult writeBackNameList(const ScriptCatalogue &catalogue, char *list) {
    WriteBackResult result;
    if (!catalogue.built || !list || catalogue.capacity == 0) return result;
    char *out = list + catalogue.firstUserOffset;
    size_t used = 0;
    const size_t room = catalogue.capacity - 1; // the closing empty name always fits
    for (const ScriptEntry &e : catalogue.entries) {
        if (e.hidden) continue;
        const size_t need = listEntryBytes(e);
        // The subtraction cannot wrap, because used grows only by amounts checked here. With
        // capacity 6, room is 5: entries of 2 and 3 bytes fill it, and the closing NUL takes the
        // sixth byte.
        if (need > room - used) {
            result.truncated = true;
            break; // keep a prefix: the order exedit shows stays the catalogue's
        }
        std::memcpy(out + used, e.name.data(), e.name.size());
        used += e.name.size();
        if (e.file) {
            std::memcpy(out + used, e.file->data(), e.file->size());
            used += e.file->size();
        }
        if (e.group) {
            out[used++] = '\x01';
            std::memcpy(out + used, e.group->data(), e.group->size());
            used += e.group->size();
        }
        out[used++] = '\0';
        ++result.entriesWritten;
    }
    // Also closes a list that was cut short. With every entry hidden it lands on the first user
    // byte, leaving no user names.
    out[used] = '\0';
    result.written = true;
    return result;
}

// Must agree byte for byte with the copying in writeBackNameList, whose bound check rests on it. A
// group that is present but empty still costs its 0x01.
size_t listEntryBytes(const ScriptEntry &e) {
    return e.name.size() + (e.file ? e.file->size() : 0) + (e.group ? 1 + e.group->size() : 0) + 1;
}

// index must be a valid position, and it comes first in the result. An entry without a file moves
// alone.
std::vector<size_t> entriesMovedWith(const std::vector<ScriptEntry> &entries, size_t index) {
    std::vector<size_t> moved{index};
    const ScriptEntry &e = entries[index];
    if (!e.file) return moved;
    // An absent group and an empty one count as the same group here.
    const std::string group = e.group.value_or("");
    for (size_t i = 0; i < entries.size(); ++i)
        if (i != index && entries[i].file && *entries[i].file == *e.file &&
            entries[i].group.value_or("") == group)
            moved.push_back(i);
    return moved;
}

bool groupChangeFits(const ScriptCatalogue &catalogue, const std::vector<size_t> &moved,
                     const OptText &group) {
    if (!catalogue.built || catalogue.capacity == 0) return true; // no list to keep
    size_t before = 1, after;                                     // the closing empty name
    for (const ScriptEntry &e : catalogue.entries)
        if (!e.hidden) before += listEntryBytes(e);
    after = before;
    for (size_t i : moved) {
        const ScriptEntry &e = catalogue.entries[i];
        if (e.hidden) continue;
        ScriptEntry regrouped;
        regrouped.name = e.name;
        regrouped.file = e.file;
        regrouped.group = group;
        // Taking the old size off first cannot wrap, since before already includes it. This needs
        // each index to occur only once in moved.
        after = after - listEntryBytes(e) + listEntryBytes(regrouped);
    }
    // With capacity 20 and 18 bytes in use, giving two ungrouped entries the group "ab" adds 3
    // bytes each; 24 exceeds both 20 and 18, so the change is refused.
    return after <= catalogue.capacity || after <= before;
}

void removeLineFeeds(std::string &text) {
    removeSingleBytes(text, "\n");
}

// Takes the entries by reference because line feeds are removed from their memos and URLs
// themselves, so memory and file agree. One left in would end the line early at the next load.
std::string formatCatalogueText(std::vector<ScriptEntry> &entries) {
    std::string out;
    char numbers[64];
    for (ScriptEntry &e : entries) {
        out += e.name;
        out += '\t';
        if (e.file) out += *e.file;
        out += '\t';
        if (e.memo) {
            removeLineFeeds(*e.memo);
            out += *e.memo;
        }
        out += '\t';
        if (e.url) {
            removeLineFeeds(*e.url);
            out += *e.url;
        }
        // At its longest this is 5 tab and line-end bytes, 3 digits for hidden and 11 characters
        // for each of the other two, 30 and a NUL, so 64 bytes suffice.
        std::snprintf(numbers, sizeof numbers, "\t%d\t%d\t%d\r\n", static_cast<int>(e.hidden),
                      static_cast<int>(e.uses), static_cast<int>(e.registered));
        out += numbers;
    }
    return out;
}

bool saveCatalogueFile(const char *path, std::vector<ScriptEntry> &entries) {
    try {
        return replaceFileContents(path, formatCatalogueText(entries));
    } catch (const std::bad_alloc &) { // the text, or the temporary file's name
        return false;
    }
}

bool isSortableColumn(int column) {
    return (column >= 1 && column <= 5) || column == 7;
}

namespace {

// An absent text sorts before any present one, even an empty one, and two absent ones are equal.
// Bytes compare as unsigned, and a prefix comes first: "ab" before "abc".
int compareText(const OptText &a, const OptText &b) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    size_t n = std::min(a->size(), b->size());
    int c = n ? std::memcmp(a->data(), b->data(), n) : 0;
    if (c) return c;
    return a->size() < b->size() ? -1 : (a->size() > b->size() ? 1 : 0);
}

int compareName(const ScriptEntry &a, const ScriptEntry &b) {
    return compareText(OptText(a.name), OptText(b.name));
}

template <typename T> int compareNumber(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Keys of each sortable column, first to last.
int compareByColumn(int column, const ScriptEntry &a, const ScriptEntry &b) {
    int c = 0;
    switch (column) {
    case 1:
        if ((c = compareName(a, b)) || (c = compareText(a.file, b.file))) return c;
        return compareText(a.group, b.group);
    case 2:
        if ((c = compareText(a.file, b.file)) || (c = compareName(a, b))) return c;
        return compareText(a.group, b.group);
    case 3:
        if ((c = compareText(a.group, b.group)) || (c = compareName(a, b))) return c;
        return compareText(a.file, b.file);
    case 4: c = compareText(a.memo, b.memo); break;
    case 5: c = compareNumber(a.uses, b.uses); break;
    case 7:
        // As unsigned values, negative day numbers sort after all the others.
        c = compareNumber(static_cast<uint32_t>(a.registered), static_cast<uint32_t>(b.registered));
        break;
    }
    // Equal memos, use counts or days are settled by name, then file, then group.
    if (c || (c = compareName(a, b)) || (c = compareText(a.file, b.file))) return c;
    return compareText(a.group, b.group);
}

} // namespace

// Sorts a list of positions instead of the entries, so each entry is moved only once and the same
// positions can be handed out through movedFrom.
bool sortEntries(std::vector<ScriptEntry> &entries, int column, uint8_t directions[8],
                 std::vector<size_t> *movedFrom) {
    if (column != 0 && !isSortableColumn(column)) return false;
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (column == 0) {
        // Column 0 brings the shown entries before the hidden ones, keeps the order within both
        // parts and leaves the flags alone.
        std::stable_partition(order.begin(), order.end(),
                              [&](size_t i) { return entries[i].hidden == 0; });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return compareByColumn(column, entries[a], entries[b]) < 0;
        });
        // A flag of 0 gives descending order and becomes 1; any other value gives ascending order
        // and becomes 0, so repeated sorts alternate. The reversal turns equal entries round too.
        if (directions[column] == 0) {
            std::reverse(order.begin(), order.end());
            directions[column] = 1;
        } else {
            directions[column] = 0;
        }
    }
    std::vector<ScriptEntry> sorted;
    sorted.reserve(entries.size());
    for (size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries.swap(sorted);
    // For names B, C, A sorted ascending, order is 2, 0, 1.
    if (movedFrom) movedFrom->swap(order);
    return true;
}

// Expects one-digit numbers at offsets 0, 2, up to 14, as in "1*0*2*3*4*5*6*7". order starts as 0
// to 7 and is replaced only once all eight numbers have passed, so a short text or a repeated
// number leaves that default whole.
void parseColumnOrder(const char *text, int order[8]) {
    for (int i = 0; i < 8; ++i)
        order[i] = i;
    size_t n = std::strlen(text);
    if (n == 0) return;
    int parsed[8];
    bool seen[8] = {};
    for (int i = 0; i < 8; ++i) {
        size_t at = 2 * static_cast<size_t>(i);
        int v = at < n ? leadingNumber(text + at) : -1;
        if (v < 0 || v > 7 || seen[v]) return; // the list view would misread it
        seen[v] = true;
        parsed[i] = v;
    }
    std::memcpy(order, parsed, sizeof parsed);
}

// The digits land on the even offsets parseColumnOrder reads only while every number has a single
// digit.
std::string formatColumnOrder(const int order[8]) {
    char text[64];
    std::snprintf(text, sizeof text, "%d*%d*%d*%d*%d*%d*%d*%d", order[0], order[1], order[2],
                  order[3], order[4], order[5], order[6], order[7]);
    return text;
}

} // namespace anmshelf
