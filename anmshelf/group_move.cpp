#include "group_move.h"

#include "text.h"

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

std::string visitKey(std::string_view module) {
    std::string key;
    for (char c : module)
        key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A')
                      : c == '/'           ? '\\'
                                           : c);
    return key;
}

// Modules further down a chain than this are not followed (they are still copied).
constexpr int kMaxModuleDepth = 64;

void copyModules(FileSystem &fs, const std::string &a, const std::string &b, std::string_view text,
                 std::set<std::string> &visited, int depth) {
    std::vector<std::string> modules;
    scanRequires(text, modules);
    for (const std::string &m : modules) {
        if (!isInsideModuleName(m)) continue;
        if (a.size() + m.size() + 4 > kMaxPath || b.size() + m.size() + 4 > kMaxPath) continue;
        if (!visited.insert(visitKey(m)).second) continue;
        const std::string dll = m + ".dll", lua = m + ".lua";
        if (fs.fileSize(a + dll) >= 0) fs.copyFile(a + dll, b + dll, true);
        std::string luaText;
        if (fs.readFile(a + lua, luaText)) {
            if (depth < kMaxModuleDepth) copyModules(fs, a, b, luaText, visited, depth + 1);
            fs.copyFile(a + lua, b + lua, true);
        }
    }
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

void copyRequiredModules(FileSystem &fs, const std::string &a, const std::string &b,
                         std::string_view scriptText, std::set<std::string> &visited) {
    copyModules(fs, a, b, scriptText, visited, 0);
}

std::string groupFolder(const std::string &scriptFolder, std::string_view group, char separator) {
    if (group.empty()) return scriptFolder;
    std::string folder = scriptFolder;
    folder += group;
    folder += separator;
    return folder;
}

MoveResult moveScriptToGroup(FileSystem &fs, const MoveRequest &r) {
    if (r.newGroup == r.oldGroup) return MoveResult::Unchanged;
    if (r.scriptFolder.empty()) return MoveResult::NoFolder; // never relative to anywhere
    if (!isGroupName(r.newGroup)) return MoveResult::BadGroupName;
    const char sep = fs.separator();
    const std::string from = groupFolder(r.scriptFolder, r.oldGroup, sep);
    const std::string to = groupFolder(r.scriptFolder, r.newGroup, sep);
    if (r.fileBase.empty() || !isInsideModuleName(r.fileBase) || components(r.fileBase).size() != 1)
        return MoveResult::CopyFailed;
    const std::string file = r.fileBase + ".anm";
    if (from.size() + file.size() > kMaxPath || to.size() + file.size() > kMaxPath)
        return MoveResult::BadGroupName;
    bool made = false;
    if (!fs.isFolder(to)) {
        if (!fs.makeFolder(to)) return MoveResult::NoFolder;
        made = true;
    }
    auto undo = [&](MoveResult result) {
        if (made) fs.removeEmptyFolder(to);
        return result;
    };
    if (fs.fileSize(to + file) >= 0 || fs.isFolder(to + file))
        return undo(MoveResult::TargetExists);
    const int64_t size = fs.fileSize(from + file);
    std::string text;
    if (size < 0 || !fs.readFile(from + file, text)) return undo(MoveResult::CopyFailed);
    if (!fs.copyFile(from + file, to + file, false)) {
        // No file stood there a moment ago: what stands now is a partial copy (a full disk).
        if (fs.fileSize(to + file) >= 0) fs.removeCopy(to + file);
        return undo(MoveResult::CopyFailed);
    }
    if (fs.fileSize(to + file) != size || !fs.removeFile(from + file)) {
        fs.removeCopy(to + file);
        return undo(MoveResult::CopyFailed);
    }
    std::set<std::string> visited;
    copyRequiredModules(fs, from, to, text, visited);
    if (!r.oldGroup.empty()) fs.removeEmptyFolder(from);
    return MoveResult::Moved;
}

} // namespace anmshelf
