// The script catalogue: what the script sorter knows about each user script beyond
// exedit's own name list, its file anmshelf.lst, and the list written back to exedit.
// No Windows header here: the whole of it is tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace anmshelf {

using OptText = std::optional<std::string>;

struct ScriptEntry {
    uint8_t hidden = 0;
    std::string name;
    OptText file;  // multi-script file without extension, begins with "@"
    OptText group; // subfolder of the script folder
    OptText memo;
    OptText url;
    int32_t registered = 0; // day number
    int32_t uses = 0;
};

// One line of anmshelf.lst as read.
struct CatalogueRecord {
    OptText name;
    OptText file;
    OptText memo;
    OptText url;
    uint8_t hidden = 0;
    int32_t uses = 0;
    int32_t registered = 0;
};

struct ScriptCatalogue {
    std::vector<ScriptEntry> entries;
    bool built = false;
    size_t firstUserOffset = 0; // where the user names begin in exedit's list
    size_t capacity = 0;        // bytes from there through the list's terminating empty name
};

// A line is read whole up to this many bytes; the rest of a longer line is skipped. Memos
// and URLs are held well below it, so every line the plug-in writes reads back whole.
inline constexpr size_t kCatalogueLineLimit = 65536;
// Longest memo or URL the value editor takes.
inline constexpr size_t kMaxNoteBytes = 16384;

std::vector<CatalogueRecord> parseCatalogueText(const std::string &fileBytes, int32_t today);
// A missing file gives no records; *unreadable is set when the file exists but could not
// be read (or memory ran out reading it), so that it is not replaced by a catalogue that
// never saw its records.
std::vector<CatalogueRecord> loadCatalogueFile(const char *path, int32_t today,
                                               bool *unreadable = nullptr);

// "@....anm" in any case: a multi-script file.
bool isMultiScriptFileName(const char *fileName);
// The name recorded for a taken file: without extension.
std::string multiScriptBaseName(const char *fileName);

// Builds the catalogue from exedit's script-name list. The list is read no further than
// listLimit bytes; a list without its terminating empty name inside that bound is refused.
// The records are consumed.
bool buildCatalogue(ScriptCatalogue &catalogue, const char *list, size_t listLimit,
                    uint32_t builtInCount, const std::vector<std::string> &scannedFiles,
                    std::vector<CatalogueRecord> &records, int32_t today);

struct WriteBackResult {
    bool written = false;
    size_t entriesWritten = 0; // shown entries now in exedit's list
    bool truncated = false;    // some shown entries did not fit
};

// Rewrites the user part of exedit's list from the catalogue, never past its capacity.
WriteBackResult writeBackNameList(const ScriptCatalogue &catalogue, char *list);
// Bytes the write-back gives the entry in exedit's list: its text, 0x01 and the group, NUL.
size_t listEntryBytes(const ScriptEntry &entry);
// The entry and every other entry of its multi-script file in the same group: they move
// together when its group changes.
std::vector<size_t> entriesMovedWith(const std::vector<ScriptEntry> &entries, size_t index);
// Whether giving these entries the group keeps the whole rewritten list (shown entries and
// the closing empty name) within the capacity. A change that does not lengthen the list
// always passes, so a list already cut short can still be made shorter.
bool groupChangeFits(const ScriptCatalogue &catalogue, const std::vector<size_t> &moved,
                     const OptText &group);

// Removes every LF, stepping over double-byte characters.
void removeLineFeeds(std::string &text);
std::string formatCatalogueText(std::vector<ScriptEntry> &entries);
// Writes anmshelf.lst beside the old one and puts it in place only once it is complete.
bool saveCatalogueFile(const char *path, std::vector<ScriptEntry> &entries);

// Sorting by a column of the sorter's list. directions holds the flags of columns 0-7
// (only 1-5 and 7 are used). Returns false for a column that does not sort. movedFrom, when
// given, receives for each new position the entry's position before the sort.
bool sortEntries(std::vector<ScriptEntry> &entries, int column, uint8_t directions[8],
                 std::vector<size_t> *movedFrom = nullptr);
bool isSortableColumn(int column);

// The "column" setting: eight column numbers in display order.
void parseColumnOrder(const char *text, int order[8]);
std::string formatColumnOrder(const int order[8]);

// The entry's text as exedit's list holds it: name, then its file.
std::string listName(const ScriptEntry &entry);

} // namespace anmshelf
