// Arbitrary bytes as text typed into the edit boxes, a search pattern, a group name and
// scripts that require each other (in a file system held in memory).
#include "anmshelf/group_move.h"
#include "anmshelf/search.h"
#include "anmshelf/text.h"
#include "anmshelf/use_count.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// Every module "m" is m.lua holding the part of the input after the first "\x1e" + m + "\x1e",
// so the input decides which modules require which.
class MemoryFileSystem : public anmshelf::FileSystem {
  public:
    explicit MemoryFileSystem(std::string modules) : modules_(std::move(modules)) {}
    char separator() const override { return '/'; }
    bool isFolder(const std::string &p) override { return !p.empty() && p.back() == '/'; }
    bool makeFolder(const std::string &) override { return true; }
    bool removeEmptyFolder(const std::string &) override { return true; }
    int64_t fileSize(const std::string &path) override {
        std::string text;
        return readFile(path, text) ? static_cast<int64_t>(text.size()) : -1;
    }
    // Nothing is written; the destination is noted with its source so that the copied names can be
    // checked afterwards. The counter also sees repeated copies to one destination, which the map
    // would hide.
    bool copyFile(const std::string &from, const std::string &to, bool) override {
        if (++copies > 100000) __builtin_trap(); // a module followed again and again
        copied[to] = from;
        return true;
    }
    bool removeFile(const std::string &) override { return true; }
    bool readFile(const std::string &path, std::string &out) override {
        // Takes /a/, a name and four characters for .lua, though the extension itself is not
        // compared. /a/m.lua has 8 characters, so the name is 8 - 7 = 1 long.
        if (path.size() < 7 || path.compare(0, 3, "/a/") != 0) return false;
        std::string m = path.substr(3, path.size() - 7);
        size_t at = modules_.find("\x1e" + m + "\x1e");
        if (at == std::string::npos) return false;
        // Skips the name and both marks. At most 512 bytes are taken, and they may run on into the
        // next module's text.
        out = modules_.substr(at + m.size() + 2, 512);
        return true;
    }
    bool sameFolder(const std::string &a, const std::string &b) override { return a == b; }
    bool renameFolder(const std::string &, const std::string &) override { return false; }
    std::map<std::string, std::string> copied;
    int copies = 0;

  private:
    std::string modules_;
};

// Steps by whole characters, so a byte that is the second half of a double-byte character is not
// taken for a break.
bool hasBreakAtCharacterStart(const std::string &t) {
    for (size_t i = 0; i < t.size(); i += anmshelf::charLengthAt(t, i))
        if (t[i] == '\t' || t[i] == '\n' || t[i] == '\r') return true;
    return false;
}

} // namespace

// Feeds the same bytes to one function after another and traps as soon as a result breaks a rule
// that must hold for every input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    std::string cleaned = bytes;
    anmshelf::removeBreaks(cleaned);
    if (hasBreakAtCharacterStart(cleaned) || cleaned.size() > bytes.size()) __builtin_trap();
    std::string half = bytes.substr(0, size / 2), rest = bytes.substr(size / 2);
    if (!half.empty() && !anmshelf::containsFolded(bytes, bytes)) __builtin_trap();
    anmshelf::containsFolded(rest, half);
    std::vector<anmshelf::ScriptEntry> entries(size % 5);
    for (size_t i = 0; i < entries.size(); ++i) {
        // i stays below size % 5 and so below size, which keeps substr from throwing.
        entries[i].name = bytes.substr(i, 7);
        if (i % 2) entries[i].memo = rest;
    }
    // Up to 6 with at most 4 entries, so the start can lie out of range; after the search it must
    // be a valid index whenever there are entries.
    size_t start = size % 7;
    int row = anmshelf::searchEntries(entries, static_cast<int>(size % 2), half, start);
    if (row >= static_cast<int>(entries.size()) || (!entries.empty() && start >= entries.size()))
        __builtin_trap();
    if (anmshelf::isGroupName(half)) {
        // Looks at character starts only, as 0x5C can also be the second byte of a double-byte
        // character.
        for (size_t i = 0; i < half.size(); i += anmshelf::charLengthAt(half, i))
            if (half[i] == '\\' || half[i] == '/' || half[i] == ':') __builtin_trap();
    }
    std::vector<std::string> modules;
    anmshelf::scanRequires(bytes, modules);
    for (const std::string &m : modules)
        if (m.find('\n') != std::string::npos) __builtin_trap();
    MemoryFileSystem fs(bytes);
    std::set<std::string> visited;
    anmshelf::copyRequiredModules(fs, "/a/", "/b/", bytes, visited);
    // A destination is /b/, the module and .lua; cutting 3 characters in front and 4 behind gives
    // back the module name.
    for (const auto &[to, from] : fs.copied) {
        std::string m = to.substr(3);
        if (!anmshelf::isInsideModuleName(m.substr(0, m.size() - 4))) __builtin_trap();
    }
    anmshelf::SelectorTexts a, b;
    for (size_t i = 0; i < size; i += 9) {
        a.add(bytes.substr(i, 3));
        // i + 1 is at most size, where substr gives an empty string instead of throwing.
        b.add(bytes.substr(i + 1, 3));
    }
    if (a.texts.size() > 12 || anmshelf::newlyChosen(a.texts, b.texts).size() > b.texts.size())
        __builtin_trap();
    return 0;
}
