/*
 * Checks the catalogue from its text file to exedit's name list and back: parsing, building,
 * sorting, writing back and saving. Most build and write-back tests go through build(), which
 * assembles a name list, parses the file text and calls buildCatalogue; the test then inspects the
 * entries or hands them to writeBackNameList or formatCatalogueText. A catalogue's offset and
 * capacity describe the bytes of one particular list, so Built keeps the two together. Tests that
 * create files put them in the temporary folder under names holding the process id, so that
 * parallel runs do not collide.
 */
#include "anmshelf/catalogue.h"
#include "anmshelf/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace anmshelf;

namespace {

// Differs from the registration days written out in the test data, so an entry carrying 9000 must
// have got it by default.
const int32_t kToday = 9000;

// exedit's list: built-in names, then user names, then an empty name.
std::string nameList(const std::vector<std::string> &builtIns,
                     const std::vector<std::string> &users) {
    std::string list;
    for (const auto &n : builtIns)
        list += n + '\0';
    for (const auto &n : users)
        list += n + '\0';
    // The closing empty name is one more NUL, and it counts in the list's size: built-in "a" and
    // user "u" give "a", NUL, "u", NUL, NUL, five bytes.
    list += '\0';
    return list;
}

struct Built {
    std::string list;
    ScriptCatalogue catalogue;
    bool ok;
};

// The number of built-in names is taken from builtIns, so the user part always begins where
// nameList put it. An empty file text stands for a first run, in which no script is known yet.
Built build(const std::vector<std::string> &users, const std::vector<std::string> &scanned,
            const std::string &file, std::vector<std::string> builtIns = {"震える", "点滅"}) {
    Built b;
    b.list = nameList(builtIns, users);
    auto records = parseCatalogueText(file, kToday);
    b.ok = buildCatalogue(b.catalogue, b.list.data(), b.list.size(),
                          static_cast<uint32_t>(builtIns.size()), scanned, records, kToday);
    return b;
}

// User names of the list as they now stand, up to the empty name.
std::vector<std::string> userNames(const std::string &list, const ScriptCatalogue &c) {
    std::vector<std::string> names;
    const char *p = list.data() + c.firstUserOffset;
    // Stops at the empty name only, so the list must have one; an unterminated list would be read
    // past its end.
    while (*p) {
        names.emplace_back(p);
        p += std::strlen(p) + 1;
    }
    return names;
}

std::vector<std::string> order(const ScriptCatalogue &c) {
    std::vector<std::string> names;
    for (const auto &e : c.entries)
        names.push_back(listName(e));
    return names;
}

} // namespace

TEST(CatalogueFile, FieldsAndDefaults) {
    // The fields are name, file, memo, URL, hidden, uses and registered day. Lines end in CRLF or
    // LF, may stop early and may carry extra fields. The last line is empty and still gives a
    // record, the sixth, which has no name.
    const std::string file = "a\t@m\tmemo\thttp://x\t1\t7\t100\r\n"
                             "b\t\t\t\t0\t-5\t0\r\n"
                             "c\t\t\t\t2\r\n"
                             "d\n"
                             "e\t\t\t\t0\t3\t200\textra\tfields\n"
                             "\n";
    auto r = parseCatalogueText(file, kToday);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(*r[0].name, "a");
    EXPECT_EQ(*r[0].file, "@m");
    EXPECT_EQ(*r[0].memo, "memo");
    EXPECT_EQ(*r[0].url, "http://x");
    EXPECT_EQ(r[0].hidden, 1);
    EXPECT_EQ(r[0].uses, 7);
    EXPECT_EQ(r[0].registered, 100);
    // An empty field is read as no value rather than as an empty string, so later comparisons see
    // "no file" in one form only.
    EXPECT_FALSE(r[1].file.has_value());
    EXPECT_FALSE(r[1].memo.has_value());
    EXPECT_EQ(r[1].uses, 0) << "negative counts become 0";
    EXPECT_EQ(r[1].registered, kToday) << "0 means today";
    EXPECT_EQ(r[2].hidden, 1) << "any non-zero value hides";
    EXPECT_EQ(r[2].registered, kToday) << "missing field 7 means today";
    EXPECT_EQ(*r[3].name, "d");
    EXPECT_EQ(r[3].registered, kToday);
    EXPECT_EQ(r[4].registered, 200);
    EXPECT_FALSE(r[5].name.has_value());
    // A NUL ends a line's text: what follows it in the line is not read.
    const char line[] = "n\t@f\0\tmemo\t\t1\n";
    // The length is passed explicitly, because a string built from the pointer alone would end at
    // the very NUL being tested. The cut leaves "n" and "@f", so memo and hidden keep their
    // defaults although "memo" and "1" follow.
    auto cut = parseCatalogueText(std::string(line, sizeof line - 1), kToday);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].name, "n");
    EXPECT_EQ(cut[0].file, "@f");
    EXPECT_FALSE(cut[0].memo.has_value());
    EXPECT_EQ(cut[0].hidden, 0);
}

// Files are read to their last byte, whatever their size against the read buffer's.
TEST(CatalogueFile, ReadsEveryByte) {
    const auto path =
        std::filesystem::temp_directory_path() / ("anmshelf_read_" + std::to_string(getpid()));
    // Besides empty and one byte, the sizes lie just below, on and just above 16384, and one byte
    // past three times that.
    for (size_t size : {size_t{0}, size_t{1}, size_t{16383}, size_t{16384}, size_t{16385},
                        size_t{3 * 16384 + 1}}) {
        std::string bytes(size, 'x');
        // 16384 is no multiple of 26, so each further block of that size starts four letters later
        // in the alphabet. A block read twice or out of order therefore shows up as wrong text.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        {
            // The inner scope closes the stream, which flushes the bytes before they are read
            // back.
            std::ofstream out(path, std::ios::binary);
            out << bytes;
        }
        // Old content in the output string shows that a read replaces it, also for an empty file;
        // after a failed read it has to be empty too.
        std::string read = "stale";
        EXPECT_TRUE(readWholeFile(path.string().c_str(), read)) << size;
        EXPECT_EQ(read, bytes) << size;
    }
    std::filesystem::remove(path);
    std::string read = "stale";
    EXPECT_FALSE(readWholeFile(path.string().c_str(), read)) << "a missing file";
    EXPECT_TRUE(read.empty());
}

// Long memos and URLs come back whole with the numbers behind them.
TEST(CatalogueFile, LongLinesRoundTrip) {
    std::vector<ScriptEntry> entries(2);
    entries[0].name = "長いメモ";
    entries[0].file = "@集";
    entries[0].memo = std::string(300, 'm');
    // The memo becomes 300 + 150 x 2 = 600 bytes, and the URL 18 + 1982 = 2000.
    for (int i = 0; i < 150; ++i)
        *entries[0].memo += "\x82\xa0"; // あ
    entries[0].url = "http://example.jp/" + std::string(1982, 'u');
    entries[0].hidden = 1;
    entries[0].uses = 42;
    entries[0].registered = 1522;
    entries[1].name = "next";
    entries[1].uses = 3;
    entries[1].registered = 61;
    // Formatting may alter the entries it is given, as it strips line breaks from them, so it gets
    // a copy and the originals stay as the expected values.
    auto copy = entries;
    auto r = parseCatalogueText(formatCatalogueText(copy), kToday);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(*r[0].name, entries[0].name);
    EXPECT_EQ(*r[0].file, *entries[0].file);
    EXPECT_EQ(*r[0].memo, *entries[0].memo);
    EXPECT_EQ(r[0].memo->size(), 600u);
    EXPECT_EQ(*r[0].url, *entries[0].url);
    EXPECT_EQ(r[0].url->size(), 2000u);
    EXPECT_EQ(r[0].hidden, 1);
    EXPECT_EQ(r[0].uses, 42);
    EXPECT_EQ(r[0].registered, 1522);
    EXPECT_EQ(*r[1].name, "next");
    EXPECT_EQ(r[1].uses, 3);
}

// A line from elsewhere longer than the limit: its head is kept, cut at a character
// boundary, the rest is skipped, and the next line is a record of its own.
TEST(CatalogueFile, OverlongLineIsCutAtTheLimit) {
    // One extra leading byte moves every two-byte character of the memo by one. In one of the two
    // passes the limit therefore falls inside a character, whatever the limit's parity.
    for (size_t lead : {size_t{0}, size_t{1}}) {
        std::string name = std::string(lead, 'a') + "x\t\t";
        std::string memo;
        // The memo alone carries the line past the limit, so the numbers behind it lie wholly in
        // the part that is skipped.
        while (name.size() + memo.size() < kCatalogueLineLimit + 100)
            memo += "\x88\xea"; // 一
        std::string line = name + memo + "\t\t1\t9\t77";
        auto r = parseCatalogueText(line + "\r\nnext\t\t\t\t0\t2\t6\r\n", kToday);
        ASSERT_EQ(r.size(), 2u) << lead;
        EXPECT_EQ(*r[0].name, std::string(lead, 'a') + "x");
        size_t kept = name.size() + r[0].memo->size();
        EXPECT_LE(kept, kCatalogueLineLimit);
        // At most one byte is given up, the first half of a character that the limit would split.
        EXPECT_GE(kept, kCatalogueLineLimit - 1);
        EXPECT_EQ(r[0].memo->size() % 2, 0u) << "no half character";
        EXPECT_EQ(r[0].uses, 0) << "the skipped tail is not read";
        EXPECT_EQ(r[0].registered, kToday);
        EXPECT_EQ(*r[1].name, "next");
        EXPECT_EQ(r[1].uses, 2);
        EXPECT_EQ(r[1].registered, 6);
    }
    // Exactly at the limit the line is whole.
    std::string exact = "n\t\t" + std::string(kCatalogueLineLimit - 10, 'm') + "\t\t0\t5\t8";
    ASSERT_EQ(exact.size(), kCatalogueLineLimit);
    auto r = parseCatalogueText(exact, kToday);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].uses, 5);
    EXPECT_EQ(r[0].registered, 8);
}

TEST(CatalogueFile, MissingAndUnreadableFiles) {
    // Starts as true so that the check below proves the call clears it for a missing file.
    bool unreadable = true;
    EXPECT_TRUE(loadCatalogueFile("/nonexistent/anmshelf.lst", kToday, &unreadable).empty());
    EXPECT_FALSE(unreadable) << "a missing file is simply a first run";
    // Something that exists but cannot be read as a file.
    auto dir =
        std::filesystem::temp_directory_path() / ("anmshelf_dir_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(loadCatalogueFile(dir.string().c_str(), kToday, &unreadable).empty());
    EXPECT_TRUE(unreadable);
    std::filesystem::remove_all(dir);
}

// A name is taken when it begins with "@" and ends in ".anm", in upper, lower or mixed case.
// "@.anm" shows that nothing need stand between the two, and "@anm" that the dot is required.
TEST(ScriptFolder, MultiScriptFileNames) {
    // The last four rows: a letter one bit away from a, n or m.
    struct Case {
        const char *name;
        bool taken;
    } cases[] = {{"@a.anm", true},   {"@a.ANM", true},  {"@a.AnM", true},  {"a.anm", false},
                 {"@a.anm2", false}, {"@a.obj", false}, {"@anm", false},   {"@.anm", true},
                 {"@a.`nm", false},  {"@a.@nm", false}, {"@a.aom", false}, {"@a.anl", false}};
    for (const Case &c : cases)
        EXPECT_EQ(isMultiScriptFileName(c.name), c.taken) << c.name;
    EXPECT_EQ(multiScriptBaseName("@効果集.anm"), "@効果集");
}

// A list name is the script's name, then optionally its file beginning with "@", then optionally
// \x01 and a group. Only files among the scanned ones are split off, and a group can occur without
// a file.
TEST(BuildCatalogue, SplitsFilesAndGroups) {
    Built b = build({"single", "波@効果集", "揺れ@効果集\x01グループ", "own\x01sub", "x@b@c"},
                    {"@効果集", "@c", "@b@c"}, "");
    ASSERT_TRUE(b.ok);
    const auto &e = b.catalogue.entries;
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].name, "single");
    EXPECT_FALSE(e[0].file || e[0].group);
    EXPECT_EQ(e[1].name, "波");
    EXPECT_EQ(*e[1].file, "@効果集");
    EXPECT_FALSE(e[1].group);
    EXPECT_EQ(e[2].name, "揺れ");
    EXPECT_EQ(*e[2].file, "@効果集");
    EXPECT_EQ(*e[2].group, "グループ");
    EXPECT_EQ(e[3].name, "own");
    EXPECT_FALSE(e[3].file);
    EXPECT_EQ(*e[3].group, "sub");
    // "@c" comes first in scan order, so it wins over the longer "@b@c".
    EXPECT_EQ(e[4].name, "x@b");
    EXPECT_EQ(*e[4].file, "@c");
    for (const auto &x : e) {
        EXPECT_EQ(x.registered, kToday);
        EXPECT_EQ(x.uses, 0);
    }
    // exedit's list is left exactly as it was.
    EXPECT_EQ(b.list,
              nameList({"震える", "点滅"},
                       {"single", "波@効果集", "揺れ@効果集\x01グループ", "own\x01sub", "x@b@c"}));
    // The offset counts the built-in names with their NULs: 6 + 1 + 4 + 1 = 12 bytes, as each
    // character takes two.
    EXPECT_EQ(b.catalogue.firstUserOffset, std::strlen("震える") + 1 + std::strlen("点滅") + 1);
}

// 機 is 8B 40: its second byte is an "@", which never begins a multi-script file's name.
TEST(BuildCatalogue, FileNamesSplitOffAtCharactersOnly) {
    // Holds only when the literals are compiled to the double-byte code page; in another encoding
    // the names below would not contain the stray "@" and the test would prove nothing.
    static_assert(sizeof("機") == 3 && "機"[1] == '@');
    // Seen as bytes, "機能" ends in "@能". A plain search for that ending would split it and leave
    // half a character as the name.
    Built b = build({"機能", "機@能", "揺れ@能", "機能\x01g"}, {"@能"}, "");
    ASSERT_TRUE(b.ok);
    const auto &e = b.catalogue.entries;
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].name, "機能");
    EXPECT_FALSE(e[0].file);
    EXPECT_EQ(e[1].name, "機");
    EXPECT_EQ(e[1].file, "@能");
    EXPECT_EQ(e[2].name, "揺れ");
    EXPECT_EQ(e[2].file, "@能");
    EXPECT_EQ(e[3].name, "機能");
    EXPECT_FALSE(e[3].file);
    EXPECT_EQ(e[3].group, "g");
}

TEST(BuildCatalogue, MetadataByNameAndFileOrderByNameOnly) {
    // Two scripts named "x" in different files; the file knows them in the other order.
    Built b = build({"new1", "x@one", "x@two", "known"}, {"@one", "@two"},
                    "known\t\tk\t\t0\t1\t10\n"
                    "x\t@two\tsecond\t\t0\t2\t20\n"
                    "x\t@one\tfirst\t\t1\t3\t30\n"
                    "gone\t\tremoved\t\t0\t4\t40\n");
    ASSERT_TRUE(b.ok);
    // Position comes from the name alone: "known" is first in the file, then both scripts named
    // "x", which keep the order of exedit's list although the file has "@two" first. "new1" is in
    // no record and goes last.
    EXPECT_EQ(order(b.catalogue), (std::vector<std::string>{"known", "x@one", "x@two", "new1"}));
    const auto &e = b.catalogue.entries;
    // Metadata needs name and file to agree, so "x@one" gets the third record and "x@two" the
    // second.
    EXPECT_EQ(*e[1].memo, "first");
    EXPECT_EQ(e[1].hidden, 1);
    EXPECT_EQ(e[1].uses, 3);
    EXPECT_EQ(*e[2].memo, "second");
    EXPECT_EQ(e[2].registered, 20);
    EXPECT_EQ(e[3].registered, kToday);
    EXPECT_EQ(e[3].uses, 0);
    // The removed script's line is not written again.
    std::string saved = formatCatalogueText(b.catalogue.entries);
    EXPECT_EQ(saved.find("gone"), std::string::npos);
    EXPECT_NE(saved.find("new1\t\t\t\t0\t0\t9000\r\n"), std::string::npos);
}

TEST(BuildCatalogue, RecordWithoutNameMatchesNothing) {
    // "b" is known and moves ahead of "a". The first record has a memo but no name, and "a" must
    // not pick it up.
    Built b = build({"a", "b"}, {}, "\t\tmemo\t\t1\t5\t5\nb\t\t\t\t0\t0\t1\n");
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(order(b.catalogue), (std::vector<std::string>{"b", "a"}));
    EXPECT_FALSE(b.catalogue.entries[1].memo);
}

TEST(BuildCatalogue, RefusesListsItCannotUse) {
    std::vector<CatalogueRecord> none;
    ScriptCatalogue c;
    std::string onlyBuiltIns = nameList({"a", "b"}, {});
    // The first list has no user name behind its two built-in ones; the second call claims five
    // built-in names where the list has only two.
    EXPECT_FALSE(buildCatalogue(c, onlyBuiltIns.data(), onlyBuiltIns.size(), 2, {}, none, 1));
    EXPECT_FALSE(buildCatalogue(c, onlyBuiltIns.data(), onlyBuiltIns.size(), 5, {}, none, 1));
    // No terminating empty name within the readable bytes: nothing to bound a write by.
    EXPECT_FALSE(buildCatalogue(c, nullptr, 0, 2, {}, none, 1)) << "no list";
    // The eight bytes end right after "user", so no NUL follows within the size that is passed on.
    std::string open("a\0b\0user", 8);
    EXPECT_FALSE(buildCatalogue(c, open.data(), open.size(), 2, {}, none, 1));
    EXPECT_FALSE(c.built);
    // A catalogue that was never built writes nothing, and the list stays the same byte for byte.
    EXPECT_FALSE(writeBackNameList(c, open.data()).written);
    EXPECT_EQ(open, std::string("a\0b\0user", 8));
    // The same after a whole user name.
    const char unendedList[] = "a\0b\0user\0more";
    // Taking sizeof keeps the inner NULs, and the 1 subtracted drops the literal's own terminator,
    // which would otherwise close "more".
    std::string unended(unendedList, sizeof unendedList - 1);
    EXPECT_FALSE(buildCatalogue(c, unended.data(), unended.size(), 2, {}, none, 1));
    EXPECT_FALSE(c.built);
    // One-byte names are names like any other, the first one too.
    Built b = build({"u"}, {}, "", {"a", "b"});
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(order(b.catalogue), std::vector<std::string>{"u"});
    EXPECT_EQ(b.catalogue.firstUserOffset, 4u);
}

TEST(WriteBack, HiddenScriptsLeaveTheListAndComeBack) {
    Built b = build({"a", "b@m\x01g", "c"}, {"@m"}, "");
    ASSERT_TRUE(b.ok);
    // Hiding only sets a flag. The entry keeps its name, file and group, and that is what lets the
    // later write-back restore the full list name.
    b.catalogue.entries[1].hidden = 1;
    auto r = writeBackNameList(b.catalogue, b.list.data());
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.entriesWritten, 2u);
    EXPECT_EQ(userNames(b.list, b.catalogue), (std::vector<std::string>{"a", "c"}));
    // Reading from the start stops at the first NUL, so this compares the first built-in name.
    EXPECT_EQ(std::string(b.list.data()), "震える") << "built-in names stay";
    b.catalogue.entries[1].hidden = 0;
    // The order of the entries decides the order of the names written, hence "c" before "a"
    // afterwards.
    std::swap(b.catalogue.entries[0], b.catalogue.entries[2]);
    writeBackNameList(b.catalogue, b.list.data());
    EXPECT_EQ(userNames(b.list, b.catalogue), (std::vector<std::string>{"c", "b@m\x01g", "a"}));
}

TEST(WriteBack, NeverWritesPastTheListsCapacity) {
    Built b = build({"aa", "bb\x01g", "cc"}, {}, "");
    ASSERT_TRUE(b.ok);
    // The capacity runs from the first user name through the closing empty name, here 3 + 5 + 3 +
    // 1 = 12 bytes.
    const size_t end = b.catalogue.firstUserOffset + b.catalogue.capacity;
    ASSERT_EQ(end, b.list.size());
    // The filler makes an overrun visible: the 64 bytes behind the list must come out unchanged.
    std::string memory = b.list + std::string(64, '\x7f'); // what lies behind exedit's list
    // Same total length: fits exactly.
    b.catalogue.entries[1].group = "h";
    auto r = writeBackNameList(b.catalogue, memory.data());
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.entriesWritten, 3u);
    // A longer group: the longest prefix that fits stays, the rest is left out this run.
    b.catalogue.entries[1].group = "longer group";
    r = writeBackNameList(b.catalogue, memory.data());
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.entriesWritten, 1u);
    EXPECT_EQ(userNames(memory, b.catalogue), (std::vector<std::string>{"aa"}));
    EXPECT_EQ(memory.substr(end), std::string(64, '\x7f'));
    EXPECT_EQ(b.catalogue.entries.size(), 3u) << "the catalogue keeps every entry";
    // Hiding a script makes room again.
    b.catalogue.entries[0].hidden = 1;
    b.catalogue.entries[1].group = "g";
    r = writeBackNameList(b.catalogue, memory.data());
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(userNames(memory, b.catalogue), (std::vector<std::string>{"bb\x01g", "cc"}));
    EXPECT_EQ(memory.substr(end), std::string(64, '\x7f'));
}

// A group change moves every entry of the file in that group; each shown one lengthens the
// list by the change of its group's length.
TEST(WriteBack, GroupChangeFitsCountsEveryShownEntryOfTheFile) {
    // Hidden "pad5" leaves 5 bytes free in the list.
    Built b =
        build({"x@m\x01g", "y@m\x01g", "z@m\x01h", "pad5"}, {"@m"}, "pad5\t\t\t\t1\t0\t0\r\n");
    // The capacity is 6 + 6 + 6 + 5 + 1 = 24 bytes. With "pad5" hidden, 19 are in use and 5 are
    // free, which is what the cases below count against.
    ASSERT_TRUE(b.ok);
    // Entries are looked up by name because the build puts "pad5", the only known script, ahead of
    // the others. A name that is not found is recorded as a failure, and index 0 lets the test run
    // on.
    auto index = [&](const char *name) {
        for (size_t i = 0; i < b.catalogue.entries.size(); ++i)
            if (b.catalogue.entries[i].name == name) return i;
        ADD_FAILURE() << name;
        return size_t(0);
    };
    const size_t x = index("x"), y = index("y");
    ASSERT_EQ(b.catalogue.entries[index("pad5")].hidden, 1);
    const std::vector<size_t> moved = entriesMovedWith(b.catalogue.entries, x);
    EXPECT_EQ(moved, (std::vector<size_t>{x, y})) << "z is in another group";
    Built pair = build({"p@m", "q@m"}, {"@m"}, "");
    ASSERT_TRUE(pair.ok);
    // The entry asked for comes first in the result, followed by the ones that move with it.
    EXPECT_EQ(entriesMovedWith(pair.catalogue.entries, 1), (std::vector<size_t>{1, 0}))
        << "the first entry moves with the last";
    struct Case {
        bool yHidden;
        OptText group;
        bool fits;
    } cases[] = {
        {false, "ggg", true},               // 2 x 2 bytes of 5
        {false, "gggg", false},             // 2 x 3: alone x would fit
        {true, std::string(12, 'g'), true}, // y's 6 bytes are free too: 11 of 11
        {true, std::string(13, 'g'), false},
        {false, std::nullopt, true},
    };
    for (const Case &c : cases) {
        // Set again for each case, as the catalogue is shared between them.
        b.catalogue.entries[y].hidden = c.yHidden;
        EXPECT_EQ(groupChangeFits(b.catalogue, moved, c.group), c.fits)
            << c.group.value_or("(none)") << " " << c.yHidden;
        // What fits is what the write-back then writes without cutting it short.
        ScriptCatalogue after = b.catalogue;
        for (size_t i : moved)
            after.entries[i].group = c.group;
        std::string list = b.list;
        EXPECT_EQ(writeBackNameList(after, list.data()).truncated, !c.fits);
    }
}

TEST(SaveCatalogue, MemoLineBreaksAndDoubleByteText) {
    std::vector<ScriptEntry> entries(1);
    // In the double-byte code page the second byte of this character is a backslash, so it also
    // shows that such bytes are written as they are.
    entries[0].name = "表";
    entries[0].memo = std::string("一行目\n二行目\n");
    entries[0].url = std::string("http://a\n/b");
    entries[0].registered = 5;
    // Line breaks are removed without a space in their place, because one inside a field would
    // split the record in two.
    EXPECT_EQ(formatCatalogueText(entries), "表\t\t一行目二行目\thttp://a/b\t0\t0\t5\r\n");
    EXPECT_EQ(*entries[0].memo, "一行目二行目") << "the entry's own text changes too";
}

TEST(SaveCatalogue, RoundTripKeepsEveryField) {
    const std::string file = "b\t@m\tメモ\thttp://u\t1\t12\t3000\r\n"
                             "a\t\t\t\t0\t0\t1\r\n"
                             "c\t@m\t\turl only\t0\t2147483647\t2\r\n";
    // The file's order b, a, c differs from the list's, so equal text also proves that the order
    // was kept. The group "grp" comes from the list and has no field in the file. The use count
    // 2147483647 is the largest a 32-bit int holds.
    Built b = build({"a", "b@m\x01grp", "c@m"}, {"@m"}, file);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(formatCatalogueText(b.catalogue.entries), file);
}

TEST(SaveCatalogue, ReplacesTheFileWholeOrNotAtAll) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("anmshelf_save_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "anmshelf.lst").string();
    { std::ofstream(path, std::ios::binary) << "old\t\t\t\t0\t0\t1\r\n"; }
    std::vector<ScriptEntry> entries(1);
    entries[0].name = "new";
    entries[0].registered = 2;
    ASSERT_TRUE(saveCatalogueFile(path.c_str(), entries));
    std::string bytes;
    ASSERT_TRUE(readWholeFile(path.c_str(), bytes));
    EXPECT_EQ(bytes, "new\t\t\t\t0\t0\t2\r\n");
    // The new text goes to a ".new" file beside the real one, which must be gone once the save has
    // succeeded.
    EXPECT_FALSE(fs::exists(path + ".new"));
    // A folder where the temporary file should go: saving fails, the old file stays.
    fs::create_directory(path + ".new");
    // Saving an emptied list makes the check meaningful: had anything reached the file, it would
    // no longer hold the "new" line.
    EXPECT_FALSE(saveCatalogueFile(path.c_str(), entries = {}));
    ASSERT_TRUE(readWholeFile(path.c_str(), bytes));
    EXPECT_EQ(bytes, "new\t\t\t\t0\t0\t2\r\n");
    fs::remove_all(dir);
}

namespace {

ScriptEntry entry(const char *name, OptText file, OptText group, OptText memo, int uses,
                  int32_t registered, uint8_t hidden = 0) {
    ScriptEntry e;
    e.name = name;
    e.file = std::move(file);
    e.group = std::move(group);
    e.memo = std::move(memo);
    e.uses = uses;
    e.registered = registered;
    e.hidden = hidden;
    return e;
}

// Joins name and file but leaves the group out, so two entries differing only in group would look
// alike here.
std::vector<std::string> names(const std::vector<ScriptEntry> &v) {
    std::vector<std::string> out;
    for (const auto &e : v)
        out.push_back(e.name + (e.file ? *e.file : ""));
    return out;
}

} // namespace

TEST(Sort, EachColumnDescendingFirstThenAscending) {
    const std::vector<ScriptEntry> start = {
        entry("b", std::nullopt, "g2", "m", 3, 5),
        entry("a", "@f", std::nullopt, std::nullopt, -1, -2), // registered compares unsigned
        entry("\x82\xa0", "@e", "g1", "z", 3, 7),             // a high byte sorts last
        entry("a", std::nullopt, "g1", "m", 0, 5),
    };
    // A missing text sorts below any present one, so it comes last when descending. Ties fall to
    // further keys: in column 5 two entries have 3 uses and the name puts the high-byte one first;
    // in column 1 both "a" entries are told apart by file. Taken as unsigned, the day -2 is the
    // largest.
    struct Case {
        int column;
        std::vector<std::string> descending;
    } cases[] = {
        {1, {"\x82\xa0@e", "b", "a@f", "a"}}, {2, {"a@f", "\x82\xa0@e", "b", "a"}},
        {3, {"b", "\x82\xa0@e", "a", "a@f"}}, {4, {"\x82\xa0@e", "b", "a", "a@f"}},
        {5, {"\x82\xa0@e", "b", "a", "a@f"}}, {7, {"a@f", "\x82\xa0@e", "b", "a"}},
    };
    for (const Case &c : cases) {
        auto v = start;
        // A flag of 0 makes the sort descending and sets it to 1; the next sort on that column
        // ascends and clears it.
        uint8_t flags[8] = {};
        ASSERT_TRUE(sortEntries(v, c.column, flags));
        EXPECT_EQ(names(v), c.descending) << "column " << c.column;
        EXPECT_EQ(flags[c.column], 1);
        sortEntries(v, c.column, flags);
        auto ascending = c.descending;
        // Plain reversal gives the ascending order only because no two entries are equal in all
        // compared keys; equal ones would keep their order instead.
        std::reverse(ascending.begin(), ascending.end());
        EXPECT_EQ(names(v), ascending) << "column " << c.column;
        EXPECT_EQ(flags[c.column], 0);
    }
}

TEST(Sort, EqualKeysKeepTheirOrder) {
    std::vector<ScriptEntry> v = {entry("s", "@1", std::nullopt, std::nullopt, 0, 1),
                                  entry("s", "@1", std::nullopt, std::nullopt, 1, 2)};
    // Both entries have the same name and file and no group or memo, so the URL marks which one
    // came first.
    v[0].url = "first";
    uint8_t flags[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    sortEntries(v, 4, flags); // flag already 1: ascending, stable
    EXPECT_EQ(*v[0].url, "first");
}

// A text sorts before every longer text that begins with it, the empty name before any
// other, from either order; the key compared next would say the opposite.
TEST(Sort, APrefixSortsBeforeTheLongerText) {
    struct Case {
        int column;
        ScriptEntry first, second; // in sorted order
    } cases[] = {
        {2, entry("b", "@x", {}, {}, 0, 1), entry("a", "@xy", {}, {}, 0, 1)},
        // A list name that is a file's name alone leaves the name empty.
        {1, entry("", "@z", {}, {}, 0, 1), entry("a", "@a", {}, {}, 0, 1)},
    };
    for (const Case &c : cases) {
        for (bool swapped : {false, true}) {
            std::vector<ScriptEntry> v = {c.first, c.second};
            // Both starting orders are needed: a comparison that took the two texts for equal
            // would keep the given order and so pass in one of them.
            if (swapped) std::swap(v[0], v[1]);
            uint8_t flags[8] = {1, 1, 1, 1, 1, 1, 1, 1}; // set: this click sorts ascending
            ASSERT_TRUE(sortEntries(v, c.column, flags));
            EXPECT_EQ(names(v), (std::vector<std::string>{listName(c.first), listName(c.second)}))
                << c.column << " " << swapped;
        }
    }
}

TEST(Sort, ShownFirstAndColumnsThatDoNotSort) {
    std::vector<ScriptEntry> v = {entry("a", {}, {}, {}, 0, 1, 1), entry("b", {}, {}, {}, 0, 1),
                                  entry("c", {}, {}, {}, 0, 1, 1), entry("d", {}, {}, {}, 0, 1)};
    uint8_t flags[8] = {};
    // The second round shows that column 0 does not toggle: shown entries stay in front, and each
    // half keeps its own order.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(sortEntries(v, 0, flags));
        EXPECT_EQ(names(v), (std::vector<std::string>{"b", "d", "a", "c"}));
    }
    // Column 6 is refused, with the entries and the flags left as they were.
    EXPECT_FALSE(sortEntries(v, 6, flags));
    EXPECT_EQ(names(v), (std::vector<std::string>{"b", "d", "a", "c"}));
    for (uint8_t f : flags)
        EXPECT_EQ(f, 0);
}

TEST(ColumnSetting, ParseAndFormat) {
    struct Case {
        const char *text;
        std::array<int, 8> order;
    } cases[] = {
        {"", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"3*1*0*2*4*5*6*7", {3, 1, 0, 2, 4, 5, 6, 7}},
        {"7*6*5*4*3*2*1*0", {7, 6, 5, 4, 3, 2, 1, 0}},
        {"3*1*0*2*4*5*6*6", {0, 1, 2, 3, 4, 5, 6, 7}}, // not a permutation
        {"3*1*0", {0, 1, 2, 3, 4, 5, 6, 7}},           // too short
        {"9*1*0*2*4*5*6*7", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"1*2*3*4*5*6*7*8", {0, 1, 2, 3, 4, 5, 6, 7}}, // one past the last column
        {"1*2*3*4*5*6*7", {0, 1, 2, 3, 4, 5, 6, 7}},   // only the 0 missing
    };
    for (const Case &c : cases) {
        // Left without values on purpose of the check: the parser has to fill all eight places for
        // every text, and a text it rejects gives the default order as a whole, not in part.
        int order[8];
        parseColumnOrder(c.text, order);
        EXPECT_EQ(std::vector<int>(order, order + 8),
                  std::vector<int>(c.order.begin(), c.order.end()))
            << c.text;
    }
    int order[8] = {3, 1, 0, 2, 4, 5, 6, 7};
    EXPECT_EQ(formatColumnOrder(order), "3*1*0*2*4*5*6*7");
}

#include "anmshelf/tests/reference_build.h"

#include <random>

// The indexed build must give exactly what the plain linear searches give, including
// duplicate names, names that end in several scanned files and records without a match.
TEST(BuildCatalogue, SameResultAsThePlainSearches) {
    // The fixed seed gives the same rounds on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> scanned = {"@a", "@b@a", "@c", "@ab"};
        std::vector<std::string> users;
        std::uniform_int_distribution<int> pick(0, 9);
        for (int i = 0; i < 60; ++i) {
            // Sixty names drawn from ten stems make repeated names certain.
            std::string name = "s" + std::to_string(pick(rng));
            int f = pick(rng);
            if (f < 4) name += scanned[f];
            if (f == 5) name += "@zz"; // not a scanned file: part of the name
            if (pick(rng) < 3) name += "\x01g" + std::to_string(pick(rng) % 3);
            users.push_back(name);
        }
        std::string file;
        for (int i = 0; i < 40; ++i) {
            file += "s" + std::to_string(pick(rng)) + "\t";
            int f = pick(rng);
            if (f < 4) file += scanned[f];
            // Memo, uses and day all depend on i, so an entry that took its data from the wrong
            // record cannot pass as equal.
            file += "\tm" + std::to_string(i) + "\t\t" + std::to_string(pick(rng) % 2) + "\t" +
                    std::to_string(i) + "\t" + std::to_string(100 + i) + "\n";
        }
        // A name ending in "@b@a" also ends in "@a", and the file scanned first wins. Swapping the
        // two in odd rounds tests both outcomes.
        if (round % 2) std::swap(scanned[0], scanned[1]);
        Built b = build(users, scanned, file);
        ASSERT_TRUE(b.ok);
        auto expected = reference::build(users, scanned, parseCatalogueText(file, kToday), kToday);
        // The sizes must agree first, since the loop indexes both lists by the expected one.
        ASSERT_EQ(b.catalogue.entries.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const ScriptEntry &x = b.catalogue.entries[i], &y = expected[i];
            ASSERT_TRUE(x.name == y.name && x.file == y.file && x.group == y.group &&
                        x.memo == y.memo && x.hidden == y.hidden && x.uses == y.uses &&
                        x.registered == y.registered)
                << "round " << round << " entry " << i << ": " << listName(x) << " vs "
                << listName(y);
        }
    }
}
