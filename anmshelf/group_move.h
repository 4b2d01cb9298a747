// Moving a script's file between the script folder and its group folders, with the Lua
// modules and libraries it requires. No Windows header here: the file system is reached
// through FileSystem, so the rules are tested natively on real folders.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace anmshelf {

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual char separator() const = 0;
    virtual bool isFolder(const std::string &path) = 0;
    virtual bool makeFolder(const std::string &path) = 0;
    // Removes the folder only when it is empty.
    virtual bool removeEmptyFolder(const std::string &path) = 0;
    // Size of a regular file, or -1 when there is none.
    virtual int64_t fileSize(const std::string &path) = 0;
    // Copies from to to; with overwrite false an existing to makes it fail.
    virtual bool copyFile(const std::string &from, const std::string &to, bool overwrite) = 0;
    virtual bool removeFile(const std::string &path) = 0;
    // Removes a file the move itself made, even one that took a read-only attribute over
    // from its original.
    virtual bool removeCopy(const std::string &path) { return removeFile(path); }
    virtual bool readFile(const std::string &path, std::string &out) = 0;
    // Whether both folders are one (two spellings of a name on a case-insensitive system).
    virtual bool sameFolder(const std::string &a, const std::string &b) = 0;
    // Renames a folder; fails when to exists.
    virtual bool renameFolder(const std::string &from, const std::string &to) = 0;
};
// Folder paths end in the separator. Apart from readFile, the calls take nothing from the
// caller's heap: a move that has begun is finished or undone however short memory is.

// Longest path the plug-in forms, without its NUL.
inline constexpr size_t kMaxPath = 259;

// A group is one folder name inside the script folder: no separator, drive or "..", no
// character the file system refuses, no trailing dot or space (which it would drop). The
// empty text (the script folder itself) is valid.
bool isGroupName(std::string_view group);

// A module name that stays inside the folder it is looked up in: not absolute, no drive,
// no ".." component.
bool isInsideModuleName(std::string_view module);

// Names m of every require("m") in text, in order (stepping over double-byte characters; a
// require without its closing quote on the same line is not taken).
void scanRequires(std::string_view text, std::vector<std::string> &modules);

// A module file to copy: from, to and the size the copy must have.
struct ModuleCopy {
    std::string from, to;
    int64_t size = 0;
};

enum class ModulePlan {
    Ready,
    Different,  // a different file of the module's name is in b
    Unreadable, // the module is in a but cannot be read
};

// The copies that bring the modules the script text requires from folder a to folder b:
// m.dll when it exists, and m.lua after the modules it requires in turn. A module already in
// b with the same bytes needs no copy; one with other bytes is never overwritten. Each module
// is followed once (visited holds their names folded to upper case). Reads, changes nothing;
// blocking names the module file that stops the plan.
ModulePlan planRequiredModules(FileSystem &fs, const std::string &a, const std::string &b,
                               std::string_view scriptText, std::set<std::string> &visited,
                               std::vector<ModuleCopy> &copies, std::string &blocking);

// Plans and makes those copies; false when the plan is refused or a copy fails (copies
// already made stay).
bool copyRequiredModules(FileSystem &fs, const std::string &a, const std::string &b,
                         std::string_view scriptText, std::set<std::string> &visited);

enum class MoveResult {
    Moved,
    GroupRenamed, // the new name spells the old folder in other case: the folder was renamed,
                  // every script in it with it
    Unchanged,    // same group
    BadGroupName, // not a folder name
    NoFolder,     // the group folder neither exists nor can be made
    TargetExists, // a file of that name is in the group folder already
    ModuleExists, // a different file of a required module's name is in the group folder
    CopyFailed,   // the copy could not be made or verified, a module not read, or the
                  // original not removed; everything is as it was
    NoMemory,     // before anything changed
};

struct MoveRequest {
    std::string scriptFolder; // ends in the separator
    std::string oldGroup;     // empty: the script folder itself
    std::string newGroup;
    std::string fileBase; // the entry's file, or its name, without ".anm"
};

// Reads the script and plans its modules first; then copies the modules and the script's
// file into the new group's folder, checks that each copy is there with its size, and only
// then removes the original, and the old group folder when that is empty. On any failure
// nothing on disk changes; blocking, when given, names the module of ModuleExists. A file
// base that is not one file name (a script name can hold any text) is not moved. Never
// throws.
MoveResult moveScriptToGroup(FileSystem &fs, const MoveRequest &request,
                             std::string *blocking = nullptr);

// The folder of a group: the script folder, or the script folder, group and separator.
std::string groupFolder(const std::string &scriptFolder, std::string_view group, char separator);

} // namespace anmshelf
