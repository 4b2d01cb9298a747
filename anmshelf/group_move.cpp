#include "group_move.h"

#include "text.h"

#include <new>

namespace anmshelf {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isDeviceName(std::string_view name) {
    // CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with or without an extension.
    std::string_view stem = name.substr(0, name.find('.'));
    std::string upper;
    for (char c : stem)
        upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 &&
           (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// Splits at '\\' and '/' that are characters of their own.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t begin = 0;
    for (size_t i = 0; i < path.size(); i += charLengthAt(path, i)) {
        if (isSeparator(path[i])) {
            parts.push_back(path.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    parts.push_back(path.substr(begin));
    return parts;
}

// Position of the single-byte character c at a character start in s from `from`, or npos.
size_t findChar(std::string_view s, char c, size_t from) {
    for (size_t i = from; i < s.size(); i += charLengthAt(s, i))
        if (s[i] == c) return i;
    return std::string_view::npos;
}

size_t findText(std::string_view s, std::string_view what, size_t from) {
    for (size_t i = from; i < s.size(); i += charLengthAt(s, i))
        if (s.compare(i, what.size(), what) == 0) return i;
    return std::string_view::npos;
}

// The second byte of a character is kept as it is: folded, it would name another character.
std::string visitKey(std::string_view module) {
    std::string key;
    for (size_t i = 0; i < module.size(); i += charLengthAt(module, i)) {
        const char c = module[i];
        if (charLengthAt(module, i) == 2)
            key.append(module.substr(i, 2));
        else
            key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A')
                          : c == '/'           ? '\\'
                                               : c);
    }
    return key;
}

// Modules further down a chain than this are not followed (they are still copied).
constexpr int kMaxModuleDepth = 64;

// The copy of one module file, unless b holds the same bytes already.
ModulePlan planCopy(FileSystem &fs, const std::string &from, const std::string &to, int64_t size,
                    const std::string &name, std::vector<ModuleCopy> &copies,
                    std::string &blocking) {
    const int64_t there = fs.fileSize(to);
    if (there < 0 && !fs.isFolder(to)) {
        copies.push_back({from, to, size});
        return ModulePlan::Ready;
    }
    if (there == size) {
        std::string mine, theirs;
        if (!fs.readFile(from, mine)) {
            blocking = name;
            return ModulePlan::Unreadable;
        }
        // One that cannot be read cannot be shown to be the same.
        if (fs.readFile(to, theirs) && theirs == mine) return ModulePlan::Ready;
    }
    blocking = name;
    return ModulePlan::Different;
}

ModulePlan planModules(FileSystem &fs, const std::string &a, const std::string &b,
                       std::string_view text, std::set<std::string> &visited, int depth,
                       std::vector<ModuleCopy> &copies, std::string &blocking) {
    std::vector<std::string> modules;
    scanRequires(text, modules);
    for (const std::string &m : modules) {
        if (!isInsideModuleName(m)) continue;
        if (a.size() + m.size() + 4 > kMaxPath || b.size() + m.size() + 4 > kMaxPath) continue;
        if (!visited.insert(visitKey(m)).second) continue;
        const std::string dll = m + ".dll", lua = m + ".lua";
        const int64_t dllSize = fs.fileSize(a + dll);
        if (dllSize >= 0) {
            ModulePlan r = planCopy(fs, a + dll, b + dll, dllSize, dll, copies, blocking);
            if (r != ModulePlan::Ready) return r;
        }
        const int64_t luaSize = fs.fileSize(a + lua);
        if (luaSize < 0) continue;
        std::string luaText;
        // There but not readable: the script would arrive without it.
        if (!fs.readFile(a + lua, luaText)) {
            blocking = lua;
            return ModulePlan::Unreadable;
        }
        if (depth < kMaxModuleDepth) {
            ModulePlan r = planModules(fs, a, b, luaText, visited, depth + 1, copies, blocking);
            if (r != ModulePlan::Ready) return r;
        }
        ModulePlan r = planCopy(fs, a + lua, b + lua, luaSize, lua, copies, blocking);
        if (r != ModulePlan::Ready) return r;
    }
    return ModulePlan::Ready;
}

std::string withoutSeparator(const std::string &folder) {
    return folder.empty() ? folder : folder.substr(0, folder.size() - 1);
}

// A group whose new name is the old one in other case, on a file system for which both are
// one folder: the folder is renamed in two steps, as a direct rename may keep the old case.
MoveResult renameGroupFolder(FileSystem &fs, const std::string &from, const std::string &to) {
    const std::string temporary = withoutSeparator(from) + "~rename" + fs.separator();
    if (temporary.size() > kMaxPath) return MoveResult::BadGroupName;
    if (fs.isFolder(temporary) || fs.fileSize(withoutSeparator(temporary)) >= 0)
        return MoveResult::CopyFailed;
    if (!fs.renameFolder(from, temporary)) return MoveResult::CopyFailed;
    if (!fs.renameFolder(temporary, to)) {
        fs.renameFolder(temporary, from);
        return MoveResult::CopyFailed;
    }
    return MoveResult::GroupRenamed;
}

MoveResult move(FileSystem &fs, const MoveRequest &r, std::string *blocking) {
    if (r.newGroup == r.oldGroup) return MoveResult::Unchanged;
    if (r.scriptFolder.empty()) return MoveResult::NoFolder; // never relative to anywhere
    if (!isGroupName(r.newGroup)) return MoveResult::BadGroupName;
    const char sep = fs.separator();
    const std::string from = groupFolder(r.scriptFolder, r.oldGroup, sep);
    const std::string to = groupFolder(r.scriptFolder, r.newGroup, sep);
    if (r.fileBase.empty() || !isInsideModuleName(r.fileBase) || components(r.fileBase).size() != 1)
        return MoveResult::CopyFailed;
    const std::string source = from + r.fileBase + ".anm", target = to + r.fileBase + ".anm";
    if (source.size() > kMaxPath || target.size() > kMaxPath) return MoveResult::BadGroupName;
    const bool folderThere = fs.isFolder(to);
    if (folderThere && !r.oldGroup.empty() && !r.newGroup.empty() && fs.sameFolder(from, to))
        return renameGroupFolder(fs, from, to);
    if (folderThere && (fs.fileSize(target) >= 0 || fs.isFolder(target)))
        return MoveResult::TargetExists;

    // Everything is read before anything changes.
    const int64_t size = fs.fileSize(source);
    std::string text;
    if (size < 0 || !fs.readFile(source, text)) return MoveResult::CopyFailed;
    std::vector<ModuleCopy> copies;
    std::set<std::string> visited;
    std::string module;
    switch (planModules(fs, from, to, text, visited, 0, copies, module)) {
    case ModulePlan::Ready: break;
    case ModulePlan::Different:
        if (blocking) *blocking = module;
        return MoveResult::ModuleExists;
    case ModulePlan::Unreadable:
        if (blocking) *blocking = module;
        return MoveResult::CopyFailed;
    }
    std::vector<const std::string *> made;
    made.reserve(copies.size() + 1);

    // From here on nothing is allocated: the move is finished or undone.
    bool madeFolder = false;
    if (!folderThere) {
        if (!fs.makeFolder(to)) return MoveResult::NoFolder;
        madeFolder = true;
    }
    auto undo = [&] {
        for (auto at = made.rbegin(); at != made.rend(); ++at)
            fs.removeCopy(**at);
        if (madeFolder) fs.removeEmptyFolder(to);
        return MoveResult::CopyFailed;
    };
    auto copy = [&](const std::string &a, const std::string &b, int64_t n) {
        if (!fs.copyFile(a, b, false)) {
            // Nothing stood there a moment ago: what stands now is a partial copy (a full disk).
            if (fs.fileSize(b) >= 0) fs.removeCopy(b);
            return false;
        }
        made.push_back(&b);
        return fs.fileSize(b) == n;
    };
    for (const ModuleCopy &c : copies)
        if (!copy(c.from, c.to, c.size)) return undo();
    if (!copy(source, target, size)) return undo();
    // An original that is gone all the same (its folder removed meanwhile) leaves the copy
    // as the script.
    if (!fs.removeFile(source) && fs.fileSize(source) >= 0) return undo();
    if (!r.oldGroup.empty()) fs.removeEmptyFolder(from);
    return MoveResult::Moved;
}

} // namespace

bool isGroupName(std::string_view group) {
    if (group.empty()) return true;
    if (group.find("..") != std::string_view::npos) return false;
    for (size_t i = 0; i < group.size(); i += charLengthAt(group, i)) {
        unsigned char c = static_cast<unsigned char>(group[i]);
        if (charLengthAt(group, i) == 2) continue;
        if (c < 0x20 || c == 0x7F) return false;
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|': return false;
        }
    }
    // The last character decides whether the name ends in a dot or a space.
    size_t last = 0;
    for (size_t i = 0; i < group.size(); i += charLengthAt(group, i))
        last = i;
    if (charLengthAt(group, last) == 1 && (group[last] == '.' || group[last] == ' ')) return false;
    if (group.size() + 1 > kMaxPath) return false;
    return !isDeviceName(group);
}

bool isInsideModuleName(std::string_view module) {
    if (module.empty() || isSeparator(module[0])) return false;
    if (findChar(module, ':', 0) != std::string_view::npos) return false;
    for (std::string_view part : components(module))
        if (part == "..") return false;
    return true;
}

void scanRequires(std::string_view text, std::vector<std::string> &modules) {
    static constexpr std::string_view kRequire = "require(";
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lf = text.find('\n', lineStart);
        std::string_view line = text.substr(
            lineStart, lf == std::string_view::npos ? std::string_view::npos : lf - lineStart);
        lineStart = lf == std::string_view::npos ? text.size() : lf + 1;
        size_t at = 0;
        while ((at = findText(line, kRequire, at)) != std::string_view::npos) {
            size_t open = at + kRequire.size();
            if (open >= line.size() || line[open] != '"') break;
            size_t close = findChar(line, '"', open + 1);
            if (close == std::string_view::npos) break;
            modules.emplace_back(line.substr(open + 1, close - open - 1));
            at = close + 1;
        }
    }
}

ModulePlan planRequiredModules(FileSystem &fs, const std::string &a, const std::string &b,
                               std::string_view scriptText, std::set<std::string> &visited,
                               std::vector<ModuleCopy> &copies, std::string &blocking) {
    return planModules(fs, a, b, scriptText, visited, 0, copies, blocking);
}

bool copyRequiredModules(FileSystem &fs, const std::string &a, const std::string &b,
                         std::string_view scriptText, std::set<std::string> &visited) {
    std::vector<ModuleCopy> copies;
    std::string blocking;
    if (planModules(fs, a, b, scriptText, visited, 0, copies, blocking) != ModulePlan::Ready)
        return false;
    for (const ModuleCopy &c : copies)
        if (!fs.copyFile(c.from, c.to, false)) return false;
    return true;
}

std::string groupFolder(const std::string &scriptFolder, std::string_view group, char separator) {
    if (group.empty()) return scriptFolder;
    std::string folder = scriptFolder;
    folder += group;
    folder += separator;
    return folder;
}

MoveResult moveScriptToGroup(FileSystem &fs, const MoveRequest &r, std::string *blocking) {
    try {
        return move(fs, r, blocking);
    } catch (const std::bad_alloc &) { // only ever before the first change
        return MoveResult::NoMemory;
    }
}

} // namespace anmshelf
