#include "anchorfix/block.h"
#include "anchorfix/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace anchorfix;

namespace {

// Filter data (600 bytes unless said) filled with a marker, so any byte written outside a
// field shows.
struct FilterData {
    explicit FilterData(size_t n = 600) : bytes(n, 0xCD) {}
    std::vector<uint8_t> bytes;
    uint8_t *data() { return bytes.data(); }
    void put(size_t at, const std::string &s) { std::memcpy(&bytes[at], s.c_str(), s.size() + 1); }
    std::string text(size_t at) const { return reinterpret_cast<const char *>(&bytes[at]); }
};

std::string saved(int type, FilterData &d, DataExtent extent = {}) {
    char path[PATH_SIZE];
    return pathToSave(type, d.data(), extent, path) ? std::string(path) : std::string("<none>");
}

} // namespace

TEST(PathField, LocationByType) {
    struct Case {
        int type;
        PathForm form;
        size_t offset, capacity;
    } cases[] = {
        {0, PathForm::Plain, 4, 260},
        {82, PathForm::Plain, 4, 260},
        {2, PathForm::Plain, 4, 260},
        {1, PathForm::Plain, 8, 260},
        {35, PathForm::Plain, 8, 260},
        {83, PathForm::Plain, 8, 260},
        {4, PathForm::Plain, 13, 260},
        {41, PathForm::Plain, 9, 260},
        {69, PathForm::Plain, 9, 260},
        {88, PathForm::Plain, 9, 260},
        {79, PathForm::Quoted, 264, UNKNOWN_SIZE},
        {80, PathForm::Quoted, 264, UNKNOWN_SIZE},
        {3, PathForm::None, 0, 0},
        {10, PathForm::None, 0, 0},
        {-1, PathForm::None, 0, 0},
    };
    for (const Case &c : cases) {
        PathField f = pathField(c.type);
        EXPECT_EQ(f.form, c.form) << c.type;
        EXPECT_EQ(f.offset, c.offset) << c.type;
        EXPECT_EQ(f.capacity, c.capacity) << c.type;
    }
    // Known filter data narrows the field, and a field beyond the data is none.
    EXPECT_EQ(pathField(4, 100).capacity, 87u);
    EXPECT_EQ(pathField(2, 1000).capacity, 260u);
    EXPECT_EQ(pathField(79, 300).capacity, 36u);
    EXPECT_EQ(pathField(1, 8).form, PathForm::None);
}

TEST(PathToSave, ConditionsByType) {
    struct Case {
        int type;
        size_t at;
        std::string text;
        size_t markAt;
        int mark; // -1: leave the marker byte alone
        std::string expected;
    } cases[] = {
        {0, 4, "C:\\v.mp4", 0, -1, "C:\\v.mp4"},
        {0, 4, "", 0, -1, "<none>"},
        {2, 4, "C:\\a.wav", 0, -1, "C:\\a.wav"},
        {82, 4, "C:\\v.avi", 0, -1, "C:\\v.avi"},
        {1, 8, "C:\\i.png", 0, -1, "C:\\i.png"},
        {35, 8, "C:\\e.png", 0, -1, "C:\\e.png"},
        {83, 8, "", 0, -1, "<none>"},
        {4, 13, "C:\\f.png", 12, '*', "C:\\f.png"},
        {4, 13, "C:\\f.png", 12, 'x', "<none>"},
        {41, 9, "C:\\m.png", 8, '*', "C:\\m.png"},
        {41, 9, "C:\\m.png", 8, 'x', "<none>"},
        {69, 9, "C:\\m.png", 8, 0, "<none>"},
        {88, 9, "C:\\m.png", 8, '*', "C:\\m.png"},
        {88, 9, "C:\\m.png", 8, 0, "<none>"},
        {79, 264, "file=\"C:\\\\x\\\\b.png\";size=2", 8, 1, "C:\\x\\b.png"},
        {80, 264, "file=\"C:\\\\\\\\x\\b.png\"", 8, 1, "C:\\x\\b.png"},
        {79, 264, "file=\"C:\\\\x\\\\b.png\"", 8, 0, "<none>"},
        {80, 264, "file=\"C:\\\\x\\\\b.png\"", 8, 0, "<none>"},
        {79, 264, "file=\"C:\\\\x\\\\b.png", 8, 1, "<none>"}, // no closing quote
        {79, 264, "file=\"\";size=2", 8, 1, "<none>"},
        {80, 264, "size=2;file=\"C:\\b.png\"", 8, 1, "<none>"},
        {80, 264, "file=C:\\b.png", 8, 1, "<none>"},
        {3, 4, "C:\\t.txt", 0, -1, "<none>"},
    };
    for (const Case &c : cases) {
        FilterData d;
        d.put(c.at, c.text);
        if (c.mark >= 0) d.bytes[c.markAt] = static_cast<uint8_t>(c.mark);
        EXPECT_EQ(saved(c.type, d), c.expected) << c.type << " " << c.text;
    }
}

TEST(PathToSave, UnterminatedFieldIsNoPath) {
    FilterData d; // 0xCD everywhere: no NUL inside any field
    d.bytes[12] = '*';
    EXPECT_EQ(saved(0, d), "<none>");
    EXPECT_EQ(saved(4, d), "<none>");
    d.put(264, "file=\"C:\\b.png");
    d.bytes[264 + 14] = 0xCD; // the text's NUL gone, and no closing quote
    d.bytes[8] = 1;
    EXPECT_EQ(saved(79, d), "<none>");
    // Plain paths are not read past what can be read.
    FilterData r;
    r.put(8, "C:\\i.png");
    EXPECT_EQ(saved(1, r, {UNKNOWN_SIZE, 17}), "C:\\i.png");
    EXPECT_EQ(saved(1, r, {UNKNOWN_SIZE, 16}), "<none>");
    // A path that runs into the next filter's data is not read beyond it.
    FilterData e;
    e.put(8, "C:\\i.png");
    EXPECT_EQ(saved(1, e, 17), "C:\\i.png");
    EXPECT_EQ(saved(1, e, 16), "<none>");
    // Data that ends before a variant's marker byte: the marker is not read.
    FilterData m(8);
    EXPECT_EQ(saved(41, m, 8), "<none>");
    EXPECT_EQ(saved(41, m, {UNKNOWN_SIZE, 8}), "<none>");
    EXPECT_EQ(saved(1, m, {UNKNOWN_SIZE, 8}), "<none>"); // the path would start past it
}

TEST(PathToCheck, IgnoresSavingConditions) {
    FilterData d;
    d.put(13, "C:\\f.png");
    d.bytes[12] = 'x';
    char path[PATH_SIZE];
    ASSERT_TRUE(pathToCheck(4, d.data(), UNKNOWN_SIZE, path));
    EXPECT_STREQ(path, "C:\\f.png");
    d.put(264, "file=\"C:\\\\b.png\"");
    d.bytes[8] = 0;
    ASSERT_TRUE(pathToCheck(79, d.data(), UNKNOWN_SIZE, path));
    EXPECT_STREQ(path, "C:\\b.png");
    d.put(264, "file=\"C:\\\\b.png");
    EXPECT_FALSE(pathToCheck(79, d.data(), UNKNOWN_SIZE, path));
}

TEST(WritePath, PlainFitsItsFieldOrNothingIsWritten) {
    FilterData d;
    d.put(4, "C:\\old.wav");
    std::vector<uint8_t> before = d.bytes;
    std::string longest(259, 'a');
    std::string tooLong(260, 'a');
    EXPECT_FALSE(writePath(2, d.data(), UNKNOWN_SIZE, tooLong.c_str()));
    EXPECT_EQ(d.bytes, before);
    ASSERT_TRUE(writePath(2, d.data(), UNKNOWN_SIZE, longest.c_str()));
    EXPECT_EQ(d.text(4), longest);
    // The audio file's words at +264 are outside its path.
    EXPECT_EQ(d.bytes[264], 0xCD);
    EXPECT_TRUE(std::equal(d.bytes.begin() + 264, d.bytes.end(), before.begin() + 264));

    // Without a known extent, nothing is written past what can be read.
    FilterData r;
    r.put(4, "C:\\a.wav");
    before = r.bytes;
    EXPECT_FALSE(writePath(0, r.data(), {UNKNOWN_SIZE, 4 + 9}, "D:\\aa.wav"));
    EXPECT_EQ(r.bytes, before);
    ASSERT_TRUE(writePath(0, r.data(), {UNKNOWN_SIZE, 4 + 9}, "D:\\a.wav"));
    EXPECT_EQ(r.text(4), "D:\\a.wav");

    FilterData f; // figure followed closely by the next filter's data
    f.bytes[12] = '*';
    f.put(13, "C:\\f.png");
    before = f.bytes;
    EXPECT_FALSE(writePath(4, f.data(), 30, "D:\\tool\\media\\f.png"));
    EXPECT_EQ(f.bytes, before);
    ASSERT_TRUE(writePath(4, f.data(), 40, "D:\\tool\\media\\f.png"));
    EXPECT_EQ(f.text(13), "D:\\tool\\media\\f.png");
    EXPECT_TRUE(std::equal(f.bytes.begin() + 33, f.bytes.end(), before.begin() + 33));
}

TEST(WritePath, QuotedDoublesBackslashesAndKeepsTail) {
    struct Case {
        std::string text, path, expected;
    } cases[] = {
        {"file=\"C:\\\\x\\\\b.png\";size=2", "D:\\x\\b.png", "file=\"D:\\\\x\\\\b.png\";size=2"},
        {"file=\"C:\\b.png\"", "D:\\tool\\b.png", "file=\"D:\\\\tool\\\\b.png\""},
        {"file=\"a\";x=\"q\"", "D:\\b", "file=\"D:\\\\b\";x=\"q\""},
        // 表 is 0x95 0x5C: its trail byte is no backslash and is not doubled.
        {"file=\"C:\\\\b.png\"", "D:\\\x95\x5C\\b.png", "file=\"D:\\\\\x95\x5C\\\\b.png\""},
    };
    for (const Case &c : cases) {
        FilterData d;
        d.put(264, c.text);
        ASSERT_TRUE(writePath(79, d.data(), d.bytes.size(), c.path.c_str())) << c.text;
        EXPECT_EQ(d.text(264), c.expected);
        EXPECT_EQ(d.bytes[264 + c.expected.size() + 1], 0xCD);
        char back[PATH_SIZE];
        ASSERT_TRUE(pathToCheck(79, d.data(), UNKNOWN_SIZE, back));
        EXPECT_STREQ(back, c.path.c_str());
    }
}

// Types 79 and 80 are recorded from the quoted path alone: the rest of the parameter text
// may be of any length.
TEST(PathToSave, ParameterTextNeedsOnlyItsQuotedPath) {
    const std::string tail = "\";" + std::string(300, 't');
    const std::string quoted = "C:\\\\b.png"; // closing quote at +15 of the text
    struct Case {
        const char *what;
        std::string quoted;
        DataExtent extent;
        std::string expected;
    } cases[] = {
        {"nothing known", quoted, {}, "C:\\b.png"},
        {"readable only", quoted, {UNKNOWN_SIZE, 1000}, "C:\\b.png"},
        {"known extent", quoted, {1000}, "C:\\b.png"},
        {"quote is the last known byte", quoted, {264 + 16}, "C:\\b.png"},
        {"quote past the known extent", quoted, {264 + 15}, "<none>"},
        {"quote is the last readable byte", quoted, {UNKNOWN_SIZE, 264 + 16}, "C:\\b.png"},
        {"quote past what can be read", quoted, {UNKNOWN_SIZE, 264 + 15}, "<none>"},
        {"quoted path of 259 bytes", std::string(259, 'p'), {}, std::string(259, 'p')},
        {"quoted path of 260 bytes", std::string(260, 'p'), {}, "<none>"},
        {"quoted path of 260 bytes, known extent", std::string(260, 'p'), {1000}, "<none>"},
    };
    for (const Case &c : cases) {
        FilterData d(1000);
        d.bytes[8] = 1;
        d.put(264, "file=\"" + c.quoted + tail);
        EXPECT_EQ(saved(79, d, c.extent), c.expected) << c.what;
        char path[PATH_SIZE];
        EXPECT_EQ(pathToCheck(80, d.data(), c.extent, path), c.expected != "<none>") << c.what;
    }
}

// A new quoted path may make the parameter text longer only inside the data known to be the
// filter's (the text with its NUL up to the next filter's data); without that, it may take
// only the bytes the old text held. Otherwise nothing is written.
TEST(WritePath, ParameterTextGrowsOnlyInsideTheKnownExtent) {
    const std::string tail = "\";" + std::string(300, 't');
    const std::string old = "file=\"C:\\\\b.png" + tail; // 317 bytes
    // "D:\\" and n further bytes: the new text is 312 + n bytes long.
    auto newPath = [](size_t n) { return "D:\\" + std::string(n, 'n'); };
    auto newText = [&](size_t n) { return "file=\"D:\\\\" + std::string(n, 'n') + tail; };
    struct Case {
        const char *what;
        size_t n;
        DataExtent extent;
        bool written;
    } cases[] = {
        {"known extent: NUL on its last byte", 50, {264 + 363}, true},
        {"known extent: NUL one byte past it", 50, {264 + 362}, false},
        // Nothing known: no more is read than a quoted path needs, so this text's end is not
        // found.
        {"nothing known", 0, {}, false},
        {"readable only: as long as the old text", 5, {UNKNOWN_SIZE, 1000}, true},
        {"readable only: one byte longer", 6, {UNKNOWN_SIZE, 1000}, false},
        {"readable only: shorter", 0, {UNKNOWN_SIZE, 1000}, true},
        {"old text ends past what can be read", 0, {UNKNOWN_SIZE, 264 + 317}, false},
        {"old text ends on the last readable byte", 0, {UNKNOWN_SIZE, 264 + 318}, true},
        {"old text ends past the known extent", 0, {264 + 317}, false},
        {"old text ends on the last known byte", 0, {264 + 318}, true},
    };
    for (const Case &c : cases) {
        FilterData d(1000);
        d.put(264, old);
        std::vector<uint8_t> before = d.bytes;
        std::string path = newPath(c.n);
        EXPECT_EQ(writePath(79, d.data(), c.extent, path.c_str()), c.written) << c.what;
        if (!c.written) {
            EXPECT_EQ(d.bytes, before) << c.what;
            continue;
        }
        std::string text = newText(c.n);
        EXPECT_EQ(d.text(264), text) << c.what;
        // Past the longer of the two texts nothing changed.
        size_t end = 264 + std::max(text.size(), old.size()) + 1;
        EXPECT_TRUE(std::equal(d.bytes.begin() + end, d.bytes.end(), before.begin() + end))
            << c.what;
        char back[PATH_SIZE];
        ASSERT_TRUE(pathToCheck(79, d.data(), c.extent, back)) << c.what;
        EXPECT_EQ(back, path) << c.what;
    }
    // A text that is not file="..." is not touched.
    FilterData o;
    o.put(264, "size=2");
    std::vector<uint8_t> before = o.bytes;
    EXPECT_FALSE(writePath(79, o.data(), 600, "D:\\b"));
    EXPECT_EQ(o.bytes, before);
}

TEST(ObjectName, FileNamePartAndFigureSuffix) {
    char name[NAME_SIZE];
    objectNameFor(1, "D:\\tool\\media\\a.png", name);
    EXPECT_STREQ(name, "a.png");
    EXPECT_EQ(objectNameFor(4, "D:\\tool\\f.png", name), 11u);
    EXPECT_STREQ(name, "f.png(図形)");
    objectNameFor(0, "v.mp4", name);
    EXPECT_STREQ(name, "v.mp4");
    // Trail byte 0x5C of 表 is not the last backslash.
    objectNameFor(2, "D:\\\x95\x5C.wav", name);
    EXPECT_STREQ(name, "\x95\x5C.wav");
    EXPECT_TRUE(renamesObject(0) && renamesObject(1) && renamesObject(2) && renamesObject(4));
    EXPECT_FALSE(renamesObject(82) || renamesObject(35) || renamesObject(79));
}

TEST(ObjectName, LongNamesKeepTheirNulInsideTheField) {
    char name[NAME_SIZE];
    std::string file(100, 'n');
    EXPECT_EQ(objectNameFor(1, ("D:\\" + file).c_str(), name), 63u);
    EXPECT_EQ(std::string(name), file.substr(0, 63));
    // A double-byte character that would straddle the end is left out whole.
    std::string dbcs = std::string(62, 'n') + "\x88\x9F" + "x";
    EXPECT_EQ(objectNameFor(1, dbcs.c_str(), name), 62u);
    // Type 4: the suffix is cut with the name, never split.
    std::string figure = std::string(55, 'f') + ".png";
    objectNameFor(4, figure.c_str(), name);
    EXPECT_EQ(std::string(name), figure + "(図");
}

TEST(FolderLength, LastBackslashSteppingOverDoubleByteCharacters) {
    EXPECT_EQ(folderLength("C:\\tool\\aviutl.exe"), 8u);
    EXPECT_EQ(folderLength("aviutl.exe"), 0u);
    EXPECT_EQ(folderLength("C:\\\x95\x5C"), 3u);
    EXPECT_EQ(folderLength("C:\\\x95\x5C\\p.aup"), 6u);
}

TEST(PathRecordBlock, RoundTrip) {
    PathRecord r[2];
    ASSERT_TRUE(fillRecord(r[0], 1, 2, 3, 0, 4, 5, ".\\media\\a.png"));
    ASSERT_TRUE(fillRecord(r[1], 6, 7, 8, 2, 0, 0, "..\\b.png"));
    std::vector<uint8_t> block(blockSize(2));
    ASSERT_EQ(block.size(), 577u);
    writeBlock(block.data(), MODE_PROJECT, r, 2);
    EXPECT_EQ(block[0], 1);
    uint32_t w;
    std::memcpy(&w, &block[1 + 288 + 12], 4);
    EXPECT_EQ(w, 2u);
    EXPECT_STREQ(reinterpret_cast<const char *>(&block[1 + 24]), ".\\media\\a.png");

    PathRecord out[2];
    uint8_t mode = 9;
    size_t n = 0;
    ASSERT_TRUE(readBlock(block.data(), block.size(), mode, out, n));
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(std::memcmp(out, r, sizeof r), 0);
    EXPECT_EQ(blockSize(0), 0u);
}

TEST(PathRecordBlock, RelativePathMustFitItsField) {
    PathRecord r;
    std::string longest(263, 'a'), tooLong(264, 'a');
    EXPECT_TRUE(fillRecord(r, 0, 0, 0, 0, 0, 0, longest.c_str()));
    EXPECT_FALSE(fillRecord(r, 0, 0, 0, 0, 0, 0, tooLong.c_str()));
    EXPECT_FALSE(fillRecord(r, 0, 0, 0, 0, 0, 0, ""));
}

TEST(PathRecordBlock, MalformedBlocksLoadAsFarAsWellFormed) {
    PathRecord r[3];
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(fillRecord(r[i], i, i, i, i, 0, 0, "..\\x"));
    std::vector<uint8_t> good(blockSize(3));
    writeBlock(good.data(), MODE_PROGRAM, r, 3);

    struct Case {
        const char *what;
        std::vector<uint8_t> block;
        bool ok;
        std::vector<uint32_t> slots;
    };
    std::vector<Case> cases;
    cases.push_back({"whole", good, true, {0, 1, 2}});
    cases.push_back({"cut inside the third record",
                     std::vector<uint8_t>(good.begin(), good.end() - 100),
                     true,
                     {0, 1}});
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), 50, 0xAB);
    cases.push_back({"trailing bytes", longer, true, {0, 1, 2}});
    std::vector<uint8_t> unterminated = good;
    std::memset(&unterminated[1 + 288 + 24], 'z', 264);
    cases.push_back({"second path unterminated", unterminated, true, {0, 2}});
    std::vector<uint8_t> badMode = good;
    badMode[0] = 2;
    cases.push_back({"mode 2", badMode, false, {}});
    badMode[0] = 0xFF;
    cases.push_back({"mode 255", badMode, false, {}});
    cases.push_back({"mode byte only", {1}, true, {}});
    cases.push_back({"empty", {}, false, {}});

    for (const Case &c : cases) {
        std::vector<PathRecord> out(recordRoom(c.block.size()) + 1);
        uint8_t mode = 7;
        size_t n = 99;
        EXPECT_EQ(readBlock(c.block.data(), c.block.size(), mode, out.data(), n), c.ok) << c.what;
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < n; ++i)
            slots.push_back(out[i].slot);
        EXPECT_EQ(slots, c.slots) << c.what;
        if (c.ok) {
            EXPECT_EQ(mode, c.block[0]) << c.what;
        }
    }

    // An empty block may come with a pointer: its first byte is not the block's.
    const uint8_t beyond = MODE_PROGRAM;
    uint8_t mode = 7;
    size_t n = 99;
    PathRecord out[1];
    EXPECT_FALSE(readBlock(&beyond, 0, mode, out, n));
    EXPECT_EQ(n, 0u);
}
