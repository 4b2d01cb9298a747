/*
 * Checks two lookups: from a version and a filter index to an entry of the name table, and from
 * words in the editor's memory to an object of its array, given as an index or an address. The
 * name tests compare the tables with lists written out here, including which names a version
 * lacks. The processIndex tests put a map of addresses to words in place of real memory and read
 * it through fake. That map and its counters are globals, so they are reset before a case changes
 * the cells that steer it into one branch. Reads outside the map are recorded, and one chosen read
 * can be made to fail.
 */
#include "hubcore/object_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using objects::nameEntry;
using objects::nameIndexOf;

// A negative index means the version has no such filter, so it must be caught before nameEntry,
// which takes an index into the table.
std::string nameOf(int version, int filter) {
    int n = nameIndexOf(version, filter);
    return n < 0 ? objects::kUnknownName : nameEntry(n).name;
}

// The "(f)" ending is tested first and gives kind 2, so the two sets matter only for names without
// it; what is left over must be kind 3. An entry added to or moved in the table shifts the numbers
// in these sets.
TEST(ObjectNamesTest, KindsFollowTheNames) {
    std::set<int> drawing = {10, 11, 13};
    std::set<int> object = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 80, 93, 94, 95, 96};
    for (int i = 0; i < objects::kNameCount; ++i) {
        std::string name = nameEntry(i).name;
        // The size test comes first because size() - 3 would wrap on a shorter name and make
        // substr throw.
        int want = name.size() > 3 && name.substr(name.size() - 3) == "(f)" ? 2
                   : drawing.count(i)                                       ? 1
                   : object.count(i)                                        ? 0
                                                                            : 3;
        EXPECT_EQ(nameEntry(i).kind, want) << i;
    }
    EXPECT_STREQ(nameEntry(0).name, "動画ファイル");
    EXPECT_STREQ(nameEntry(14).name, "シーンチェンジ(f)");
    // Two entries share one text, so a name alone does not identify its index.
    EXPECT_STREQ(nameEntry(90).name, nameEntry(91).name);
    EXPECT_STREQ(nameEntry(103).name, "クリッピング&リサイズ(f)");
    EXPECT_STREQ(nameEntry(107).name, "音量の調節(f)");
}

// A filter index counts only the names its version has, so it falls behind the name index at each
// gap. In version 18, names 7 and 8 are absent, so filter 7 is name 9 and filter 25 is name 27; 28
// and 29 are absent too, so filter 27 is name 31. The filter just past a group's last one gives
// -1.
TEST(ObjectNamesTest, VersionGroupsMapFilterIndexes) {
    struct Case {
        int version, filter;
        int name;
    } cases[] = {
        {52, 0, 0},     {52, 107, 107}, {52, 108, -1},  {52, -1, -1},   {48, 57, 57},
        {18, 7, 9},     {19, 7, 9},     {18, 88, 107},  {18, 89, -1},   {18, 25, 27},
        {18, 27, 31}, // 28, 29 absent
        {20, 73, 86},   {20, 91, 107},  {20, 92, -1},   {21, 90, 104},  {27, 93, 107},
        {28, 83, 96},   {28, 94, 107},  {29, 50, 58},   {29, 98, 107},  {30, 7, 7},
        {34, 100, 107}, {35, 55, 59},   {35, 102, 107}, {37, 102, 107}, {38, 56, 59},
        {39, 103, 107}, {40, 28, 28},   {40, 105, 107}, {41, 29, 29},   {41, 38, 39},
        {47, 106, 107}, {47, 107, -1},  {17, 0, -1},    {53, 0, -1},    {0, 0, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nameIndexOf(c.version, c.filter), c.name)
            << "version " << c.version << " filter " << c.filter;
    EXPECT_EQ(nameOf(18, 7), "直前オブジェクト");
    EXPECT_EQ(nameOf(52, 108), "不明");
}

// The names each group of versions lacks: every other name is reached by a filter index.
TEST(ObjectNamesTest, NamesAbsentByVersionGroup) {
    // The names that versions 18 to 28 all lack; the earlier groups of these lack some more, which
    // with() adds.
    const std::vector<int> old = {7, 8, 28, 29, 38, 51, 52, 53, 54, 55, 56, 57, 69};
    // Takes the list by value, so old stays as it is, and sorts the result because the absent
    // names are collected below in rising order and the vectors are compared element by element.
    auto with = [](std::vector<int> v, std::initializer_list<int> more) {
        v.insert(v.end(), more);
        std::sort(v.begin(), v.end());
        return v;
    };
    struct Case {
        int version;
        std::vector<int> absent;
    } cases[] = {
        {18, with(old, {76, 77, 87, 93, 97, 99})},
        {20, with(old, {87, 97, 99})},
        {21, with(old, {87})},
        {28, old},
        {29, {7, 8, 28, 29, 38, 55, 56, 57, 69}},
        {30, {28, 29, 38, 55, 56, 57, 69}},
        {35, {28, 29, 38, 57, 69}},
        {38, {28, 29, 38, 69}},
        {40, {29, 38}},
        {41, {38}},
        {48, {}},
    };
    for (const Case &c : cases) {
        std::vector<bool> reached(objects::kNameCount);
        for (int i = 0; i < objects::filterCountOf(c.version); ++i) {
            int name = nameIndexOf(c.version, i);
            // Must stop the test here: a negative name cast to size_t would write far outside
            // reached.
            ASSERT_GE(name, 0) << c.version << " " << i;
            reached[static_cast<size_t>(name)] = true;
        }
        std::vector<int> absent;
        for (int n = 0; n < objects::kNameCount; ++n)
            if (!reached[static_cast<size_t>(n)]) absent.push_back(n);
        EXPECT_EQ(absent, c.absent) << "version " << c.version;
    }
}

// Each size is the name count less the absent names: version 18 lacks 13 + 6 = 19 of 108, which
// leaves 89. The ranges join without a gap from 18 to 52, and the loop below tries the versions
// just outside them.
TEST(ObjectNamesTest, GroupSizes) {
    struct Case {
        int first, last, filters;
    } groups[] = {{18, 19, 89},  {20, 20, 92},  {21, 27, 94},  {28, 28, 95},
                  {29, 29, 99},  {30, 34, 101}, {35, 37, 103}, {38, 39, 104},
                  {40, 40, 106}, {41, 47, 107}, {48, 52, 108}};
    for (const auto &g : groups)
        for (int v = g.first; v <= g.last; ++v) {
            EXPECT_EQ(objects::filterCountOf(v), g.filters) << v;
            // Name indexes rise through the table.
            for (int i = 1; i < g.filters; ++i)
                EXPECT_LT(nameIndexOf(v, i - 1), nameIndexOf(v, i)) << v << " " << i;
        }
    for (int v : {0, 17, 53})
        EXPECT_EQ(objects::filterCountOf(v), 0) << v;
}

// Editor memory as a map of 32-bit addresses; unknown addresses must never be read. The
// read numbered `failingRead` (from 1) finds memory that cannot be read.
std::map<uint32_t, uint32_t> memory;
// Stays set once a read misses the map, until a test clears it.
bool strayRead = false;
// With failingRead at 0 no read fails on purpose, since the count is already 1 at the first
// comparison.
int reads = 0, failingRead = 0;
// Counts the read before looking it up, so a read made to fail returns early and does not count as
// stray.
bool readFake(uint32_t a, uint32_t &word) {
    if (++reads == failingRead) return false;
    auto it = memory.find(a);
    if (it == memory.end()) {
        strayRead = true;
        return false;
    }
    word = it->second;
    return true;
}
struct : objects::WordReader {
    bool read(uint32_t address, uint32_t &word) override { return readFake(address, word); }
} fake;

// Objects lie kSize bytes apart from here, so object 3 is at 0x20000000 + 3 * 0x5c8 = 0x20001158.
constexpr uint32_t kBase = 0x20000000; // object array
constexpr uint32_t kSize = 0x5c8;
constexpr uint32_t kT = 0x30001000; // address held at id 179

// Small made-up cell addresses, except that 0x958, 0xa68 and 0x40 are distances subtracted on the
// walk from T, and the last value is the object size.
objects::ProcessIds ids091() {
    return {0x100, 0x114, 0x175, 0x176, 0x177, 0x178, 0x179, 0x958, 0xa68, 0x40, 0x108, kSize};
}

// Lays out a state in which no shortcut applies, so processIndex goes on to the walk. The words
// below T are left out on purpose: a case that walks must add those it needs, and reading another
// one shows as stray. Call it before the case's own changes, as it clears the map, the counters
// and strayRead.
void setup(uint32_t current) {
    memory.clear();
    strayRead = false;
    reads = failingRead = 0;
    memory[0x108] = kBase;
    memory[0x100] = current;
    memory[0x114] = 1; // no script running
    memory[0x175] = 0;
    memory[0x176] = 0;
    memory[0x177] = 0;
    memory[0x178] = current; // same as O102: no shortcut
    memory[0x179] = kT;
}

// The cases follow the order of the decisions: a running script names the object by index, then id
// 176 or the pair 178 and 177 picks O102, and otherwise the object is found by the walk from T.
TEST(ObjectProcessIndexTest, FromVersion091) {
    auto ids = ids091();
    const uint32_t o102 = kBase + 3 * kSize, walked = kBase + 7 * kSize, below = kBase + 9 * kSize;
    struct Case {
        const char *what;
        void (*prepare)();
        uint32_t index, address;
    } cases[] = {
        {"script running",
         [] {
             memory[0x114] = 0;
             memory[0x175] = 5;
         },
         5, kBase + 5 * kSize},
        {"id 176 is 1", [] { memory[0x176] = 1; }, 3, o102},
        {"cell 178 differs and 177 set",
         [] {
             memory[0x178] = 1;
             memory[0x177] = 1;
         },
         3, o102},
        {"walk, word at T-180 zero",
         [] {
             memory[0x178] = 1; // differs, but 177 is 0
             memory[kT - 0x958] = 0;
             memory[kT - 0xa68] = kBase + 7 * kSize;
         },
         7, walked},
        {"walk, word at T-180 set",
         [] {
             memory[kT - 0x958] = 1;
             // A set word at T-0x958 moves the walk to the cell 4 bytes lower, 0x30000594 instead
             // of 0x30000598. Only that cell is laid out, so reading the other would be stray.
             memory[kT - 0xa68 - 4] = kBase + 7 * kSize;
         },
         7, walked},
        {"walk, null object: 182 below",
         [] {
             memory[kT - 0x958] = 0;
             memory[kT - 0xa68] = 0;
             // When the cell at 0x30000598 holds null, the object is taken from the cell 0x40
             // below it, 0x30000558.
             memory[kT - 0xa68 - 0x40] = kBase + 9 * kSize;
         },
         9, below},
    };
    for (const auto &c : cases) {
        // Flag 1 asks for the index and flag 0 for the address of the same object.
        for (int flag : {1, 0}) {
            setup(o102);
            c.prepare();
            uint32_t got = objects::processIndex(48, flag, ids, fake);
            EXPECT_EQ(got, flag ? c.index : c.address) << c.what << " flag " << flag;
            EXPECT_FALSE(strayRead) << c.what;
        }
    }
}

// Here the shortcut needs the word at T-0x790 to equal O102 + 108 with 177 set, where 0.91 needs
// its cell to differ from O102. The script ids are 0 and must not be required for these versions.
TEST(ObjectProcessIndexTest, Versions090e4And090e5) {
    // Before 0.91, id 178 is a byte distance below T.
    objects::ProcessIds ids = {0x100, 0,     0,     0x176, 0x177, 0x790,
                               0x179, 0x944, 0xa54, 0x40,  0x108, 0x508};
    const uint32_t o102 = kBase + 4 * 0x508;
    for (int v : {46, 47}) {
        setup(o102);
        memory[0x176] = 1;
        EXPECT_EQ(objects::processIndex(v, 1, ids, fake), 4u);
        setup(o102);
        memory[kT - 0x790] = o102 + 108;
        memory[0x177] = 1;
        EXPECT_EQ(objects::processIndex(v, 0, ids, fake), o102);
        setup(o102);
        memory[kT - 0x790] = o102 + 108; // matches, but 177 is 0: walk
        memory[kT - 0x944] = 0;
        memory[kT - 0xa54] = kBase + 2 * 0x508;
        EXPECT_EQ(objects::processIndex(v, 1, ids, fake), 2u);
        EXPECT_FALSE(strayRead);
    }
}

// Up to version 45 only the cell of the current object, the array's base and the object size are
// used, so the other ids may be 0.
TEST(ObjectProcessIndexTest, OlderVersionsTakeTheCurrentObject) {
    objects::ProcessIds ids = {0x100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x108, 0x500};
    setup(kBase + 6 * 0x500);
    EXPECT_EQ(objects::processIndex(18, 1, ids, fake), 6u);
    EXPECT_EQ(objects::processIndex(45, 0, ids, fake), kBase + 6 * 0x500);
    EXPECT_FALSE(strayRead);
}

TEST(ObjectProcessIndexTest, UnknownAddressesAnswerZeroWithoutReading) {
    // With the map empty, a read of whatever address would set strayRead, so its staying false
    // shows that the ids were checked before memory was touched.
    memory.clear();
    strayRead = false;
    reads = failingRead = 0;
    objects::ProcessIds none{};
    for (int v : {0, 17, 18, 30, 46, 47, 48, 52, 53})
        for (int flag : {0, 1})
            EXPECT_EQ(objects::processIndex(v, flag, none, fake), 0u);
    auto ids = ids091();
    EXPECT_EQ(objects::processIndex(17, 1, ids, fake), 0u);
    ids.state = 0; // one address of the walk unknown
    EXPECT_EQ(objects::processIndex(52, 1, ids, fake), 0u);
    // The first version of each group needs its group's addresses.
    ids = ids091();
    // The ids are built afresh for each check, so that the one cleared field is the only reason
    // for the answer 0.
    ids.scriptIdle = 0;
    EXPECT_EQ(objects::processIndex(48, 1, ids, fake), 0u);
    ids = ids091();
    ids.selectFlag = 0;
    EXPECT_EQ(objects::processIndex(46, 1, ids, fake), 0u);
    EXPECT_FALSE(strayRead);
}

TEST(ObjectProcessIndexTest, EmptyStateCellIsNotFollowed) {
    auto ids = ids091();
    setup(kBase);
    // Taking the distance 0x958 from an empty T would wrap to 0xfffff6a8, which is not in the map
    // and would show as stray.
    memory[0x179] = 0;
    EXPECT_EQ(objects::processIndex(52, 1, ids, fake), 0u);
    EXPECT_EQ(objects::processIndex(52, 0, ids, fake), 0u);
    EXPECT_FALSE(strayRead);
}

// Any word on the way that cannot be read makes the answer 0 for either flag: each read of
// each branch is made to fail in turn, after the branch was seen to answer something else.
TEST(ObjectProcessIndexTest, UnreadableMemoryAnywhereAnswersZero) {
    // Object 3 and not object 0, because with flag 1 the first object's index is 0 and could not
    // be told from a failure.
    const uint32_t o102 = kBase + 3 * kSize;
    objects::ProcessIds ids091v = ids091();
    objects::ProcessIds ids090e4 = {0x100, 0,     0,     0x176, 0x177, 0x790,
                                    0x179, 0x944, 0xa54, 0x40,  0x108, kSize};
    objects::ProcessIds idsOld = {0x100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x108, kSize};
    struct Case {
        const char *what;
        int version;
        const objects::ProcessIds *ids;
        void (*prepare)();
    } cases[] = {
        {"script running", 52, &ids091v,
         [] {
             memory[0x114] = 0;
             memory[0x175] = 5;
         }},
        {"id 176 is 1", 52, &ids091v, [] { memory[0x176] = 1; }},
        {"cell 178 differs and 177 set", 52, &ids091v,
         [] {
             memory[0x178] = 1;
             memory[0x177] = 1;
         }},
        {"walk, word at T-180 set, null object, 182 below", 52, &ids091v,
         [] {
             memory[kT - 0x958] = 1;
             memory[kT - 0xa68 - 4] = 0;
             // The step of 0x40 starts from the cell that was chosen, here the one already 4 bytes
             // lower.
             memory[kT - 0xa68 - 4 - 0x40] = kBase + 9 * kSize;
         }},
        {"0.90e4, word below T matches", 46, &ids090e4,
         [] {
             memory[kT - 0x790] = kBase + 3 * kSize + 108;
             memory[0x177] = 1;
         }},
        {"0.90e5 walk", 47, &ids090e4,
         [] {
             memory[kT - 0x790] = 0;
             memory[kT - 0x944] = 0;
             memory[kT - 0xa54] = kBase + 2 * kSize;
         }},
        {"0.90e3", 45, &idsOld, [] {}},
    };
    for (const auto &c : cases)
        for (int flag : {1, 0}) {
            setup(o102);
            c.prepare();
            uint32_t whole = objects::processIndex(c.version, flag, *c.ids, fake);
            ASSERT_NE(whole, 0u) << c.what;
            ASSERT_FALSE(strayRead) << c.what;
            // setup() zeroed the counter, so this is the number of reads the branch makes when
            // none fails.
            int made = reads;
            ASSERT_GE(made, 2) << c.what;
            for (int k = 1; k <= made; ++k) {
                // Counting restarts for each call, so that read k of this call is the one that
                // fails; the map itself stays as the case left it.
                reads = 0;
                failingRead = k;
                EXPECT_EQ(objects::processIndex(c.version, flag, *c.ids, fake), 0u)
                    << c.what << ", flag " << flag << ", read " << k << " of " << made;
                EXPECT_FALSE(strayRead) << c.what << ", read " << k;
            }
        }
}

// An index needs an object at or above the array: none found, or one below it, gives 0,
// while the address is handed out as found.
TEST(ObjectProcessIndexTest, NoObjectOrOneBelowTheArrayHasNoIndex) {
    // The index is the distance from the base divided by the object size, rounded down: the last
    // byte of the second object gives 2959 / 1480 = 1. Below the base the unsigned distance would
    // wrap, to 0xffffffff for one byte, so that must be caught before dividing. Index 0 also
    // stands for the first object; only the address tells these cases apart.
    auto ids = ids091();
    struct Case {
        const char *what;
        uint32_t object, index;
    } cases[] = {
        {"no object", 0, 0},
        {"one byte below the array", kBase - 1, 0},
        {"one object below the array", kBase - kSize, 0},
        {"the array's first object", kBase, 0},
        {"the second", kBase + kSize, 1},
        {"inside the second", kBase + 2 * kSize - 1, 1},
    };
    for (const auto &c : cases) {
        setup(c.object);
        memory[0x176] = 1; // the object is O102
        EXPECT_EQ(objects::processIndex(52, 1, ids, fake), c.index) << c.what;
        EXPECT_EQ(objects::processIndex(52, 0, ids, fake), c.object) << c.what;
        // the same from the walk
        setup(kBase);
        // Differs from O102 while 177 is still 0, so the shortcut is not taken.
        memory[0x178] = 1;
        memory[kT - 0x958] = 0;
        memory[kT - 0xa68] = c.object;
        // Read only when the object is null; being 0 as well, it ends the walk with no object.
        memory[kT - 0xa68 - 0x40] = 0;
        EXPECT_EQ(objects::processIndex(52, 1, ids, fake), c.index) << c.what << " (walk)";
        EXPECT_FALSE(strayRead) << c.what;
    }
}

} // namespace
