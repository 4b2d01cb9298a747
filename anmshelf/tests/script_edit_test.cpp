// Search, the edit boxes' clean-up, group moves on real folders, and use counting.
#include "anmshelf/group_move.h"
#include "anmshelf/search.h"
#include "anmshelf/use_count.h"
#include "host/tests/alloc_failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace anmshelf;
namespace fs = std::filesystem;

namespace {

// Without a memo or file argument the fields stay unset, which is not the same as an empty text.
ScriptEntry entry(const std::string &name, OptText memo = std::nullopt, OptText file = {}) {
    ScriptEntry e;
    e.name = name;
    e.memo = memo;
    e.file = file;
    return e;
}

} // namespace

TEST(Search, FoldsSingleByteLettersOnly) {
    // The texts are Shift-JIS bytes. A two-byte character is compared as a unit, so a second byte
    // in the range of ASCII letters neither matches a letter nor is folded. An empty pattern finds
    // nothing rather than everything.
    struct Case {
        const char *text, *pattern;
        bool found;
    } cases[] = {
        {"ABCD", "abc", true},
        {"xabcd", "BCD", true},
        {"ABCD", "abd", false},
        {"ab", "abc", false},
        {"abc", "", false},
        {"", "a", false},
        {"\x82\x60", "\x82\x81", false},        // Ａ is not ａ
        {"\x82\x60\x82\x61", "\x82\x60", true}, // ＡＢ holds Ａ
        {"\x83\x4a", "J", false},               // カ's second byte is no "J"
        {"\x83\x4a", "j", false},
        {"\x83\x4a", "\x83\x6a", false}, // ニ is not カ folded
        {"\x83\x4a"
         "J",
         "j", true}, // カJ: the J after it is
        {"\x95\x5c"
         "abc",
         "ABC", true}, // 表abc
        {"\x88\xea"
         "\x88\xea",
         "\xea\x88", false}, // 一一: no match across characters
        {"a\x88\xea", "A\x88\xea", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(containsFolded(c.text, c.pattern), c.found) << c.text << " / " << c.pattern;
}

TEST(Search, WrapsAroundAndAdvancesTheStart) {
    std::vector<ScriptEntry> e = {entry("alpha", "x"), entry("beta"), entry("ALPHA2", "memo abc"),
                                  entry("gamma", "ABC")};
    // start is both input and output: the search begins at that row, goes round the rows once, and
    // after a match leaves start on the row behind it. The calls below therefore depend on their
    // order.
    size_t start = 1;
    // Row 1 (beta) doesn't match and row 2 (ALPHA2) does, so start becomes 3.
    EXPECT_EQ(searchEntries(e, kSearchNames, "alp", start), 2);
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(searchEntries(e, kSearchNames, "alp", start), 0) << "wraps past the last row";
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(searchEntries(e, kSearchNames, "alp", start), 2);
    // A match in the last row: the next search starts at row 0.
    start = 3;
    // The row after the match would be 4, which is the number of rows, so start goes to 0.
    EXPECT_EQ(searchEntries(e, kSearchNames, "gam", start), 3);
    EXPECT_EQ(start, 0u);
    // No match: the start is back where it began.
    start = 2;
    EXPECT_EQ(searchEntries(e, kSearchNames, "zzz", start), -1);
    EXPECT_EQ(start, 2u);
    // Memos: entries without a memo never match, names are not looked at.
    start = 0;
    EXPECT_EQ(searchEntries(e, kSearchMemos, "abc", start), 2);
    // Continues from row 3, where the call before left start, and finds "ABC" by folding.
    EXPECT_EQ(searchEntries(e, kSearchMemos, "abc", start), 3);
    EXPECT_EQ(searchEntries(e, kSearchMemos, "beta", start), -1);
    // Row 7 does not exist among these four. The search must still cover all the rows instead of
    // reading past the end.
    start = 7; // beyond the rows after a shorter catalogue
    EXPECT_EQ(searchEntries(e, kSearchNames, "beta", start), 1);
    std::vector<ScriptEntry> none;
    EXPECT_EQ(searchEntries(none, kSearchNames, "a", start), -1);
}

TEST(EditBoxText, BreaksAndTabsRemoved) {
    // Tabs separate the fields of a catalogue line and line breaks separate the lines, so text
    // typed into an edit box must hold neither. Bytes are again taken by character: 0A right after
    // the lead byte 82 belongs to that character and stays.
    struct Case {
        const char *in, *out;
        bool changed;
    } cases[] = {
        {"abc", "abc", false},
        {"a\r\nb\tc\n", "abc", true},
        {"\t\r\n", "", true},
        {"\x95\x5c\t\x82\xa0", "\x95\x5c\x82\xa0", true}, // 表 あ stay whole
        {"\x82\x0a", "\x82\x0a", false},                  // a second byte is not a break
        {"x\x82", "x\x82", false},
    };
    for (const Case &c : cases) {
        // removeBreaks edits its argument in place and returns whether it took anything out, hence
        // the copy.
        std::string t = c.in;
        EXPECT_EQ(removeBreaks(t), c.changed) << c.in;
        EXPECT_EQ(t, c.out);
    }
}

TEST(Groups, FolderNamesOnly) {
    // A group is a single folder directly below the script folder, and the empty name is the
    // script folder itself. Separators, wildcards and a dot or space at the end are refused, as
    // are Windows device names. A device name counts even with an extension (nul.txt), but a
    // longer word that begins with one is fine (console, COM10).
    struct Case {
        const char *name;
        bool ok;
    } cases[] = {
        {"", true},        {"パック", true},   {"表", true}, // 95 5C: not a backslash
        {"a b", true},     {"v1.2", true},     {"a\\b", false},    {"a/b", false},  {"c:", false},
        {"..", false},     {"a..b", false},    {".", false},       {"a.", false},   {"a ", false},
        {"a*", false},     {"a?", false},      {"a\"b", false},    {"<a>", false},  {"a|b", false},
        {"a\tb", false},   {"CON", false},     {"nul.txt", false}, {"com1", false}, {"COM10", true},
        {"console", true}, {"\x83\x5c", true}, // ソ ends in 5C
    };
    for (const Case &c : cases)
        EXPECT_EQ(isGroupName(c.name), c.ok) << c.name;
    // Longer than the 255 characters that Windows allows for one folder name.
    EXPECT_FALSE(isGroupName(std::string(300, 'g')));
}

TEST(Requires, ModuleNamesAndSafety) {
    std::vector<std::string> m;
    // Only require(" directly followed by a name and its closing quote counts. The third line
    // gives nothing at all, not even "after", which stands behind a single-quoted require. In the
    // line with "hidden", 82 swallows the r, leaving "equire".
    scanRequires("local a = require(\"one\")\r\n"
                 "x = require(\"two\") .. require(\"three\")\n"
                 "require('single') require(\"after\")\n"
                 "require(\"unclosed)\n"
                 "require (\"spaced\")\n"
                 "\x82require(\"hidden\")\n"      // \x82 r is one character (Ｓ)
                 "\x82\xa0require(\"after a\")\n" // あ, then the require
                 "-- \x95\x5c require(\"表\")\n",
                 m);
    EXPECT_EQ(m, (std::vector<std::string>{"one", "two", "three", "after a", "表"}));
    // A long line is scanned whole: a require across byte 259 still names its module.
    m.clear();
    // After 250 spaces the nine bytes of require(" fill positions 250 to 258, so the name itself
    // starts at byte 259.
    scanRequires(std::string(250, ' ') + "require(\"long\")\n", m);
    EXPECT_EQ(m, std::vector<std::string>{"long"});
    // The check looks at the text of the name alone. A ".." is refused as a whole path component,
    // even in "a/../x", which would end up inside again, while the dots in "a..b" are part of an
    // ordinary name. Rooted names and names with a drive are refused too.
    struct Case {
        const char *name;
        bool inside;
    } cases[] = {
        {"lib", true},     {"sub\\lib", true}, {"sub/lib", true},
        {"a..b", true},    {"表", true},       {"", false},
        {"..", false},     {"..\\x", false},   {"a\\..\\..\\x", false},
        {"a/../x", false}, {"\\x", false},     {"/x", false},
        {"c:x", false},    {"C:\\x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isInsideModuleName(c.name), c.inside) << c.name;
}

// Each old text cancels one equal new text, and what is left over is returned in the order of the
// new list. Positions don't matter, so two selectors that trade their texts count nothing.
TEST(UseCounting, MultisetDifference) {
    using V = std::vector<std::string>;
    EXPECT_EQ(newlyChosen({}, {"a"}), V{"a"});
    EXPECT_EQ(newlyChosen({"a"}, {"a"}), V{});
    EXPECT_EQ(newlyChosen({"a"}, {"a", "a"}), V{"a"}) << "one more selector shows it";
    EXPECT_EQ(newlyChosen({"a", "b"}, {"b", "a"}), V{});
    // The b cancels b; the a has no partner and is ignored, since only additions count.
    EXPECT_EQ(newlyChosen({"a", "b"}, {"c", "b", "d"}), (V{"c", "d"}));
    EXPECT_EQ(newlyChosen({"a", "a"}, {"a"}), V{});
}

TEST(UseCounting, TicksOfOneObject) {
    auto seen = [](std::vector<std::string> texts) {
        SelectorTexts s;
        for (auto &t : texts)
            s.add(t);
        return s;
    };
    using V = std::vector<std::string>;
    // One counter goes through all the looks below. It remembers the last object and the texts it
    // showed, so each expectation depends on the calls before it.
    UseCounter c;
    EXPECT_EQ(c.look(3, seen({"a"}), false), V{}) << "a new object only sets the baseline";
    EXPECT_EQ(c.lastObject(), 3);
    EXPECT_EQ(c.look(3, seen({"a"}), false), V{});
    EXPECT_EQ(c.look(3, seen({"b"}), false), V{"b"});
    EXPECT_EQ(c.look(3, seen({"b"}), false), V{}) << "counted once";
    EXPECT_EQ(c.look(3, seen({"a"}), false), V{"a"}) << "back to the first";
    EXPECT_EQ(c.look(3, seen({"a", "a"}), false), V{"a"});
    // While a list is dropped down the text may be a passing one, so the look neither counts nor
    // moves the baseline, which stays {a, a}. The next look compares {b, a} with that and finds b.
    EXPECT_EQ(c.look(3, seen({"b", "a"}), true), V{}) << "a dropped-down list counts nothing";
    EXPECT_EQ(c.look(3, seen({"b", "a"}), false), V{"b"}) << "the baseline stayed";
    EXPECT_EQ(c.look(4, seen({"c"}), false), V{}) << "switching objects counts nothing";
    // Returning to object 3 is a switch like any other: its former texts are not kept, so d
    // becomes the baseline and isn't counted.
    EXPECT_EQ(c.look(3, seen({"d"}), false), V{});
    EXPECT_EQ(c.look(3, seen({"d"}), true), V{});
}

TEST(UseCounting, BoundedLists) {
    SelectorTexts s;
    // Twenty texts are offered but only the first twelve, s0 to s11, are kept; the rest are
    // ignored.
    for (int i = 0; i < 20; ++i)
        s.add("s" + std::to_string(i));
    ASSERT_EQ(s.texts.size(), 12u);
    EXPECT_EQ(s.texts.back(), "s11");
    SelectorTexts t;
    t.add(std::string(127, 'x'));
    // A text of 128 bytes is left out whole instead of being cut to 127, as a cut text could no
    // longer equal a name in the list.
    t.add(std::string(128, 'y'));
    ASSERT_EQ(t.texts.size(), 1u);
    EXPECT_EQ(t.texts[0].size(), 127u);
    // Entry 0 gives the list name 揺れ@効果集 by joining name and file, and entry 2 has the same text
    // as its name alone. The first one wins. The list name must match entirely, so neither 揺 nor
    // 揺れ@効果 finds anything.
    std::vector<ScriptEntry> e = {entry("揺れ", {}, "@効果集"), entry("揺れ"),
                                  entry("揺れ@効果集")};
    EXPECT_EQ(entryForListName(e, "揺れ@効果集"), 0);
    EXPECT_EQ(entryForListName(e, "揺れ"), 1);
    EXPECT_EQ(entryForListName(e, "揺"), -1);
    EXPECT_EQ(entryForListName(e, "揺れ@効果"), -1);
}

// ---- group moves on real folders ----

namespace {

// Plain system calls: like the plug-in's, they take nothing from the heap, so a failing
// allocation is always one of the move's own.
class PosixFileSystem : public FileSystem {
  public:
    char separator() const override { return '/'; }
    bool isFolder(const std::string &p) override {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    bool makeFolder(const std::string &p) override { return mkdir(p.c_str(), 0755) == 0; }
    bool removeEmptyFolder(const std::string &p) override { return rmdir(p.c_str()) == 0; }
    // Returns -1 for anything that is not a regular file, whether absent or a folder. removeFile
    // and readFile use this to turn such paths away.
    int64_t fileSize(const std::string &p) override {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        return st.st_size;
    }
    bool copyFile(const std::string &from, const std::string &to, bool overwrite) override {
        // Counted ahead of the hook and the induced failures, so copies is the number of attempts.
        // A test that expects 0 shows that no copy was even tried.
        ++copies;
        // Runs before either file is opened, so a hook that deletes folders affects this very
        // copy.
        if (beforeCopy) beforeCopy(from);
        if (failCopies || from == failCopy) return false;
        const int in = open(from.c_str(), O_RDONLY);
        if (in < 0) return false;
        // O_EXCL lets the system itself refuse an existing target, with no gap between a check and
        // the creation.
        const int out = open(to.c_str(), O_WRONLY | O_CREAT | (overwrite ? O_TRUNC : O_EXCL), 0644);
        if (out < 0) {
            close(in);
            return false;
        }
        // With partialCopies only half of the source fits. For the 4 bytes "mine" the limit is 2:
        // the read gives n = 4, take is 2, the write succeeds, but take != n makes ok false. A
        // target of 2 bytes remains.
        const int64_t limit = partialCopies ? fileSize(from) / 2 : INT64_MAX; // disk fills
        char buffer[4096];
        int64_t written = 0;
        ssize_t n;
        bool ok = true;
        while (ok && (n = read(in, buffer, sizeof buffer)) > 0) {
            const size_t take = static_cast<size_t>(std::min<int64_t>(n, limit - written));
            // A short write counts as a failure, and so does a chunk trimmed by the limit.
            ok = write(out, buffer, take) == static_cast<ssize_t>(take) &&
                 take == static_cast<size_t>(n);
            written += static_cast<int64_t>(take);
        }
        // A read error also ends the loop, with ok still true, so it has to be told apart from the
        // end of the file here.
        if (n < 0) ok = false;
        close(in);
        close(out);
        // On failure the partial target is left on the disk. Clearing it away is up to the caller,
        // which is what the tests of failed copies look at.
        return ok;
    }
    bool removeFile(const std::string &p) override {
        if (beforeRemove) beforeRemove(p);
        if (p == failRemove) return false;
        return fileSize(p) >= 0 && unlink(p.c_str()) == 0;
    }
    bool readFile(const std::string &p, std::string &out) override {
        out.clear();
        if (p == unreadable || fileSize(p) < 0) return false;
        const int in = open(p.c_str(), O_RDONLY);
        if (in < 0) return false;
        char buffer[4096];
        ssize_t n;
        while ((n = read(in, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        close(in);
        // The last read returned 0 at the end of the file; -1 means an error, and out then holds
        // only the part read so far.
        return n == 0;
    }
    bool sameFolder(const std::string &a, const std::string &b) override {
        struct stat x, y;
        // Device and inode identify the folder, so two spellings of one path count as the same. If
        // either path doesn't exist the answer is false.
        return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
               x.st_ino == y.st_ino;
    }
    bool renameFolder(const std::string &from, const std::string &to) override {
        struct stat st;
        // On POSIX, rename would silently replace an empty folder at the target, so an existing
        // target is refused first.
        return stat(to.c_str(), &st) != 0 && rename(from.c_str(), to.c_str()) == 0;
    }
    bool failCopies = false, partialCopies = false;
    std::string failRemove; // this file cannot be removed
    std::string failCopy;   // this file cannot be copied
    std::string unreadable; // this file cannot be read
    // Called with the path about to be copied or removed, and skipped while unset. Tests use them
    // to change the disk in the middle of a move.
    std::function<void(const std::string &)> beforeCopy, beforeRemove; // others at work
    int copies = 0;
};

// Every file and folder under root with its content ("<dir>" for folders).
using Tree = std::map<std::string, std::string>;

// A scratch folder with a script folder inside, deleted again by the destructor. Process id and
// counter keep the folders of parallel runs and of successive cases apart.
struct Folder {
    Folder() {
        root = (fs::temp_directory_path() /
                ("anmshelf_groups_" + std::to_string(getpid()) + "_" + std::to_string(counter++)))
                   .string();
        // A run that was killed may have left a folder under the same process id, and its files
        // would show up in tree().
        fs::remove_all(root);
        fs::create_directories(root + "/script");
        // Ends with the separator, as the tests append group and file names directly to it.
        scripts = root + "/script/";
    }
    ~Folder() { fs::remove_all(root); }
    void write(const std::string &relative, const std::string &text) {
        fs::create_directories(fs::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative, std::ios::binary) << text;
    }
    Tree tree() const {
        Tree t;
        for (auto &p : fs::recursive_directory_iterator(root)) {
            // The + 1 drops the slash behind root, so keys look like "script/x.anm" and trees can
            // be compared whatever the folder is called.
            std::string rel = p.path().string().substr(root.size() + 1);
            if (p.is_directory()) {
                // Folders have entries of their own, so an empty one left behind or removed by
                // mistake makes two trees differ.
                t[rel] = "<dir>";
            } else {
                std::ifstream in(p.path(), std::ios::binary);
                t[rel] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return t;
    }
    MoveResult move(const std::string &from, const std::string &to, const std::string &file,
                    std::string *blocking = nullptr) {
        // The braces build the request: script folder, source group, target group and the file's
        // base name without .anm. Groups are names, not paths, and "" means the script folder.
        return moveScriptToGroup(files, {scripts, from, to, file}, blocking);
    }
    static inline int counter = 0;
    std::string root, scripts;
    PosixFileSystem files;
};

} // namespace

TEST(GroupMove, IntoANewGroupWithItsModules) {
    Folder f;
    f.write("script/@集.anm",
            "@a\nlocal m = require(\"mod\")\n@b\nrequire(\"lib\") require(\"gone\")\n");
    f.write("script/mod.lua", "require(\"sub\")\nrequire(\"mod\")\n"); // requires itself too
    f.write("script/sub.lua", "require(\"mod\") require(\"deep\")\n"); // a cycle back
    f.write("script/deep.dll", "DLL");
    f.write("script/lib.dll", "LIB");
    f.write("script/lib.lua", "-- beside the dll\n");
    Tree before = f.tree();
    ASSERT_EQ(f.move("", "新", "@集"), MoveResult::Moved);
    // The expectation starts from the tree before the move, so anything else that changed on the
    // disk fails the comparison too.
    Tree expected = before;
    expected["script/新"] = "<dir>";
    expected["script/新/@集.anm"] = before["script/@集.anm"];
    expected.erase("script/@集.anm");
    for (const char *m : {"mod.lua", "sub.lua", "deep.dll", "lib.dll", "lib.lua"})
        expected[std::string("script/新/") + m] = before[std::string("script/") + m];
    EXPECT_EQ(f.tree(), expected) << "moved once, modules copied and left in place";
    // The six are the script and mod.lua, sub.lua, deep.dll, lib.dll and lib.lua. Module lib
    // exists as both dll and lua, and both are taken; "gone" has no file and doesn't stop the
    // move.
    EXPECT_EQ(f.files.copies, 6) << "each module once, in spite of the cycle";

    // Back to the script folder: the now empty group folder goes.
    for (const char *m : {"mod.lua", "sub.lua", "deep.dll", "lib.dll", "lib.lua"})
        fs::remove(f.scripts + "新/" + m);
    before = f.tree();
    ASSERT_EQ(f.move("新", "", "@集"), MoveResult::Moved);
    expected = before;
    expected.erase("script/新");
    expected.erase("script/新/@集.anm");
    expected["script/@集.anm"] = before["script/新/@集.anm"];
    EXPECT_EQ(f.tree(), expected);
}

TEST(GroupMove, BetweenGroupsKeepsAFolderThatIsNotEmpty) {
    Folder f;
    f.write("script/a/x.anm", "x");
    f.write("script/a/other.anm", "o");
    f.write("script/b/keep.txt", "k");
    Tree before = f.tree();
    ASSERT_EQ(f.move("a", "b", "x"), MoveResult::Moved);
    Tree expected = before;
    expected.erase("script/a/x.anm");
    expected["script/b/x.anm"] = "x";
    EXPECT_EQ(f.tree(), expected);
    // Source and target are the same group, which is reported as its own result instead of as an
    // existing target.
    EXPECT_EQ(f.move("b", "b", "x"), MoveResult::Unchanged);
    EXPECT_EQ(f.tree(), expected);
    // Without a script folder nothing is moved relative to wherever the editor runs.
    EXPECT_EQ(moveScriptToGroup(f.files, {"", "b", "a", "x"}), MoveResult::NoFolder);
    EXPECT_EQ(f.tree(), expected);
}

// Every refusal leaves every file as it was.
TEST(GroupMove, RefusalsChangeNothing) {
    struct Case {
        const char *what;
        std::string from, to, file;
        MoveResult result;
        bool failCopies, failRemoves, partialCopies = false;
    } cases[] = {
        {"target exists", "", "g", "x", MoveResult::TargetExists, false, false},
        {"path in the group", "", "a\\b", "x", MoveResult::BadGroupName, false, false},
        {"slash", "", "g/h", "x", MoveResult::BadGroupName, false, false},
        {"climbing out", "", "..", "x", MoveResult::BadGroupName, false, false},
        {"drive", "", "c:", "x", MoveResult::BadGroupName, false, false},
        {"missing source", "", "new", "absent", MoveResult::CopyFailed, false, false},
        {"copy fails", "", "new", "x", MoveResult::CopyFailed, true, false},
        {"original cannot go", "", "new", "x", MoveResult::CopyFailed, false, true},
        {"folder cannot be made", "", "file.txt", "x", MoveResult::NoFolder, false, false},
        {"disk full mid-copy", "", "new", "x", MoveResult::CopyFailed, false, false, true},
        {"file base climbing out", "", "new", "../outside", MoveResult::CopyFailed, false, false},
    };
    // Each case gets a fresh folder, so a change left by one refusal can't hide in the starting
    // tree of the next.
    for (const Case &c : cases) {
        Folder f;
        // The files serve the cases: g/x.anm is the target that exists, and file.txt stands where
        // a group folder would have to be made. outside.anm really exists, so the climbing file
        // base is refused for its path and not because nothing is found there.
        f.write("script/x.anm", "mine");
        f.write("script/g/x.anm", "someone else's");
        f.write("script/file.txt", "not a folder");
        f.write("outside.lua", "o");
        f.write("outside.anm", "not a script of the folder");
        Tree before = f.tree();
        f.files.failCopies = c.failCopies;
        f.files.partialCopies = c.partialCopies;
        // Only the original resists removal. The copy already made can still be deleted, and the
        // unchanged tree below requires that it is, along with the new folder.
        if (c.failRemoves) f.files.failRemove = f.scripts + "x.anm";
        EXPECT_EQ(f.move(c.from, c.to, c.file), c.result) << c.what;
        EXPECT_EQ(f.tree(), before) << c.what;
    }
}

namespace {

// The tree after x.anm moved from the script folder into group g, these modules copied.
Tree movedFromScriptFolder(const Tree &before, const std::string &g,
                           const std::vector<std::string> &modules) {
    Tree t = before;
    // Sets the same value again if the group was there before, so this serves new and existing
    // groups alike.
    t["script/" + g] = "<dir>";
    t["script/" + g + "/x.anm"] = before.at("script/x.anm");
    t.erase("script/x.anm");
    for (const std::string &m : modules)
        t["script/" + g + "/" + m] = before.at("script/" + m);
    return t;
}

} // namespace

// Modules named outside the script folder are not followed; nothing outside changes.
TEST(GroupMove, ModulesNeverLeaveTheScriptFolder) {
    Folder f;
    // Has no extension, as a require names the module without one; abs.lua below is the file it
    // would reach.
    std::string absolute = f.root + "/abs";
    f.write("script/x.anm", "require(\"../outside\") require(\"" + absolute +
                                "\") require(\"c:/x\") require(\"" + std::string(300, 'n') +
                                "\") require(\"in\")\n");
    f.write("outside.lua", "O");
    f.write("outside.dll", "D");
    f.write("abs.lua", "A");
    // A module inside the folder that points outside itself: the rule has to hold for names found
    // in modules, not just for those in the script.
    f.write("script/in.lua", "require(\"../outside\")\n");
    Tree before = f.tree();
    ASSERT_EQ(f.move("", "g", "x"), MoveResult::Moved);
    EXPECT_EQ(f.tree(), movedFromScriptFolder(before, "g", {"in.lua"}));
}

// Module names are told apart by the case of their letters only: a second byte that looks
// like a letter belongs to its character (ア is 83 41, ヂ 83 61).
TEST(GroupMove, ModulesWhoseSecondBytesDifferInCaseOnly) {
    Folder f;
    const std::string a = "\x83\x41", di = "\x83\x61";
    f.write("script/x.anm", "require(\"" + a + "\") require(\"" + di + "\")\n");
    f.write("script/" + a + ".lua", "-- a\n");
    f.write("script/" + di + ".lua", "-- di\n");
    Tree before = f.tree();
    ASSERT_EQ(f.move("", "g", "x"), MoveResult::Moved);
    // Folding byte by byte would turn 83 61 into 83 41, take the second module for the first and
    // leave its file behind.
    EXPECT_EQ(f.tree(), movedFromScriptFolder(before, "g", {a + ".lua", di + ".lua"}));
}

namespace {

// A script with a chain of modules (x requires mod and lib, mod requires sub).
void writeModularScript(Folder &f, const std::string &group) {
    // An empty group puts the files straight into the script folder, without a doubled slash.
    const std::string at = group.empty() ? "script/" : "script/" + group + "/";
    f.write(at + "x.anm", "require(\"mod\") require(\"lib\")\n");
    f.write(at + "mod.lua", "require(\"sub\")\n");
    f.write(at + "sub.lua", "-- sub\n");
    f.write(at + "lib.dll", "LIBRARY");
}

// The tree after x moved from the script folder into group g, its modules copied.
Tree movedModular(const Tree &before, const std::string &g) {
    // Only the script leaves its old place. The modules stay there as well, since other scripts
    // may require them.
    Tree t = before;
    t["script/" + g] = "<dir>";
    t["script/" + g + "/x.anm"] = before.at("script/x.anm");
    t.erase("script/x.anm");
    for (const char *m : {"mod.lua", "sub.lua", "lib.dll"})
        t["script/" + g + "/" + m] = before.at(std::string("script/") + m);
    return t;
}

} // namespace

// A module of the same name in the target group: the same bytes are already there; other
// bytes are never overwritten and the move is refused before anything changes.
TEST(GroupMove, ModulesOfTheSameNameInTheGroup) {
    // A null content puts a folder in the place of the module file. "-- SUB\n" has the same 7
    // bytes in length as the real sub.lua, so comparing sizes alone would wrongly accept it.
    struct Case {
        const char *what, *file, *content;
        MoveResult result;
        const char *blocking;
    } cases[] = {
        {"same lua", "sub.lua", "-- sub\n", MoveResult::Moved, ""},
        {"same dll", "lib.dll", "LIBRARY", MoveResult::Moved, ""},
        {"other lua, same size", "sub.lua", "-- SUB\n", MoveResult::ModuleExists, "sub.lua"},
        {"other lua, longer", "sub.lua", "-- sub\n\n", MoveResult::ModuleExists, "sub.lua"},
        {"other lua, shorter", "sub.lua", "-- sub", MoveResult::ModuleExists, "sub.lua"},
        {"other dll", "lib.dll", "LIBRARX", MoveResult::ModuleExists, "lib.dll"},
        {"first of the chain", "mod.lua", "", MoveResult::ModuleExists, "mod.lua"},
        {"a folder of its name", "mod.lua", nullptr, MoveResult::ModuleExists, "mod.lua"},
    };
    for (const Case &c : cases) {
        Folder f;
        writeModularScript(f, "");
        const std::string theirs = "script/g/" + std::string(c.file);
        if (c.content)
            f.write(theirs, c.content);
        else
            fs::create_directories(f.root + "/" + theirs);
        f.write("script/g/keep.anm", "k");
        const Tree before = f.tree();
        std::string blocking;
        EXPECT_EQ(f.move("", "g", "x", &blocking), c.result) << c.what;
        // Names the module that stands in the way, and is empty when the move went through.
        EXPECT_EQ(blocking, c.blocking) << c.what;
        if (c.result == MoveResult::Moved) {
            EXPECT_EQ(f.tree(), movedModular(before, "g")) << c.what;
            // Four files make up the script and its modules; the one already present is skipped,
            // which leaves 3.
            EXPECT_EQ(f.files.copies, 3) << c.what << ": the module already there is not copied";
        } else {
            EXPECT_EQ(f.tree(), before) << c.what;
            // No copy was attempted, so all modules are compared before the first one is written,
            // even when the conflict is deep in the chain.
            EXPECT_EQ(f.files.copies, 0) << c.what;
        }
    }
}

// Whatever fails on the way, every copy already made goes again and the new folder with
// them; the original and its group stay.
TEST(GroupMove, FailuresOnTheWayLeaveEverythingAsItWas) {
    // failCopy and unreadable are bare file names, joined to the source folder in the loop because
    // that folder differs with the group.
    struct Case {
        const char *what;
        std::string failCopy, unreadable;
        bool partial, failRemove;
    } cases[] = {
        {"first module copy fails", "mod.lua", "", false, false},
        {"last module copy fails", "lib.dll", "", false, false},
        {"script copy fails after the modules", "x.anm", "", false, false},
        {"disk fills during the first copy", "", "", true, false},
        {"original cannot be removed", "", "", false, true},
        {"module there but unreadable", "", "sub.lua", false, false},
    };
    // Two sources, two targets and six failures give 24 moves. A new target folder has to
    // disappear again, while the existing one has to stay with its other.anm.
    for (const char *group : {"", "old"})
        for (const char *target : {"new", "existing"})
            for (const Case &c : cases) {
                const std::string where =
                    std::string(c.what) + " from '" + group + "' to " + target;
                Folder f;
                writeModularScript(f, group);
                f.write("script/existing/other.anm", "o");
                const std::string from = f.scripts + (*group ? std::string(group) + "/" : "");
                if (!c.failCopy.empty()) f.files.failCopy = from + c.failCopy;
                if (!c.unreadable.empty()) f.files.unreadable = from + c.unreadable;
                f.files.partialCopies = c.partial;
                // The latest point of failure: script and modules are all copied by then, so four
                // files have to be taken back.
                if (c.failRemove) f.files.failRemove = from + "x.anm";
                const Tree before = f.tree();
                std::string blocking;
                EXPECT_EQ(f.move(group, target, "x", &blocking), MoveResult::CopyFailed) << where;
                EXPECT_EQ(f.tree(), before) << where;
                // Only the unreadable module is reported by name. In the other cases unreadable is
                // empty, and blocking has to be empty too.
                EXPECT_EQ(blocking, c.unreadable) << where;
            }
}

// Another program at work in the folders: the source folder removed before the copy leaves
// the move undone; an original that vanishes once copied leaves the copy as the script.
TEST(GroupMove, FoldersRemovedMeanwhile) {
    {
        Folder f;
        f.write("script/old/x.anm", "X");
        // The source disappears after the target folder was made, so opening x.anm fails. The
        // expected tree has neither old nor new.
        f.files.beforeCopy = [&](const std::string &) { fs::remove_all(f.scripts + "old"); };
        EXPECT_EQ(f.move("old", "new", "x"), MoveResult::CopyFailed);
        EXPECT_EQ(f.tree(), (Tree{{"script", "<dir>"}})) << "the new folder went again";
    }
    {
        Folder f;
        f.write("script/new/keep.anm", "k");
        f.write("script/x.anm", "X");
        // This time the target folder vanishes, so the copy can't be created. The original has not
        // been touched yet and remains the script.
        f.files.beforeCopy = [&](const std::string &) { fs::remove_all(f.scripts + "new"); };
        EXPECT_EQ(f.move("", "new", "x"), MoveResult::CopyFailed);
        EXPECT_EQ(f.tree(), (Tree{{"script", "<dir>"}, {"script/x.anm", "X"}}));
    }
    {
        Folder f;
        writeModularScript(f, "old");
        // By now everything is copied, and the original goes before the move can remove it. The
        // removal fails, yet the original is gone, so the result is Moved. Undoing the copies here
        // would lose the script altogether.
        f.files.beforeRemove = [&](const std::string &) { fs::remove_all(f.scripts + "old"); };
        EXPECT_EQ(f.move("old", "new", "x"), MoveResult::Moved);
        EXPECT_EQ(f.tree(), (Tree{{"script", "<dir>"},
                                  {"script/new", "<dir>"},
                                  {"script/new/x.anm", "require(\"mod\") require(\"lib\")\n"},
                                  {"script/new/mod.lua", "require(\"sub\")\n"},
                                  {"script/new/sub.lua", "-- sub\n"},
                                  {"script/new/lib.dll", "LIBRARY"}}));
    }
}

// Everything the move needs is read and allocated before its first change: whichever
// allocation fails, the move reports it and the disk is as it was.
TEST(GroupMove, EachAllocationFailingChangesNothing) {
    for (const char *target : {"new", "existing"}) {
        size_t count = 0;
        {
            Folder f;
            writeModularScript(f, "old");
            // Adds the comparison with an existing module to the allocations tested when the
            // target is "existing".
            f.write("script/existing/sub.lua", "-- sub\n"); // compared, not copied
            const Tree before = f.tree();
            // Built outside the counted block, so that the strings of the request are not among
            // the allocations.
            const MoveRequest request{f.scripts, "old", target, "x"};
            MoveResult r;
            {
                // With 0 no allocation fails, as the Moved result confirms; the run just counts
                // them. The loop below then fails numbers 1 to count, one per fresh folder.
                allocfail::Failing counting(0);
                r = moveScriptToGroup(f.files, request);
                count = counting.allocations();
            }
            ASSERT_EQ(r, MoveResult::Moved) << target;
            EXPECT_NE(f.tree(), before);
        }
        // If nothing were counted the loop would not run at all and the test would pass without
        // checking anything.
        ASSERT_GT(count, 10u) << target;
        for (size_t at = 1; at <= count; ++at) {
            Folder f;
            writeModularScript(f, "old");
            f.write("script/existing/sub.lua", "-- sub\n");
            const Tree before = f.tree();
            const MoveRequest request{f.scripts, "old", target, "x"};
            MoveResult r;
            bool failed;
            {
                allocfail::Failing failing(at);
                r = moveScriptToGroup(f.files, request);
                failed = failing.failed();
            }
            // The setup repeats that of the counting run, so each number up to count has to be
            // reached again. If one isn't, the NoMemory check would be looking at an undisturbed
            // move.
            EXPECT_TRUE(failed) << target << " " << at;
            // The move catches the failed allocation itself and returns a result; an exception
            // escaping from it would fail the test.
            EXPECT_EQ(r, MoveResult::NoMemory) << target << " " << at;
            EXPECT_EQ(f.tree(), before) << target << " " << at;
        }
    }
}
