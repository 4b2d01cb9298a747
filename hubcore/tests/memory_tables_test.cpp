// The version tables checked against the tables they come from, typed here a second time.
#include "hubcore/memory_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

using hub::EntryKind;
using hub::MemoryEntry;

// Checks the hub's answers for ids that depend on the host and exedit versions against values
// typed by hand. Each version is an index, and hostAnswer and exeditAnswer hold one of the two
// fixed so that a test varies only the other. expectedExedit merges the three exedit tables into
// one expected answer, which a sweep over versions and ids compares with hub::versionAnswer. The
// typed tables are also compared with each other where they repeat a number. The two bases are far
// apart and far above the plain numbers, so an answer with the wrong base, or with a base it
// should not have, cannot match.
constexpr uint32_t kHostBase = 0x400000, kExeditBase = 0x10000000;

// exedit version index by name
const std::map<std::string, int> kE = {
    {"0.89j", 18},  {"0.89j2", 19}, {"0.89k", 20},  {"0.89l", 21},  {"0.89l2", 22}, {"0.89l3", 23},
    {"0.89m", 24},  {"0.89m2", 25}, {"0.89n", 26},  {"0.89o", 27},  {"0.89p", 28},  {"0.89p2", 29},
    {"0.90", 30},   {"0.90a", 31},  {"0.90a2", 32}, {"0.90a3", 33}, {"0.90a4", 34}, {"0.90b", 35},
    {"0.90c", 36},  {"0.90c2", 37}, {"0.90c3", 38}, {"0.90c4", 39}, {"0.90d", 40},  {"0.90d2", 41},
    {"0.90d3", 42}, {"0.90e", 43},  {"0.90e2", 44}, {"0.90e3", 45}, {"0.90e4", 46}, {"0.90e5", 47},
    {"0.91", 48},   {"0.91a", 49},  {"0.91b", 50},  {"0.91c", 51},  {"0.92", 52},
};

// A row for exedit index 52. An 'a' value is an offset that must come back with the exedit base
// added, so id 102 with 0x1b28d4 gives 0x101b28d4. An 'n' value must come back unchanged.
struct Expect092 {
    int id;
    char kind; // 'a' address, 'n' number
    uint32_t value;
    const char *from;
};
const Expect092 k092[] = {
    {102, 'a', 0x1b28d4, "0.89j"},  {103, 'n', 0x5c0, "0.89j"},     {104, 'n', 0x4b8, "0.89j"},
    {105, 'a', 0xa03cc, "0.89j"},   {106, 'a', 0x9dd54, "0.89j"},   {107, 'a', 0x177a10, "0.89j"},
    {108, 'a', 0x1e0fa4, "0.89j"},  {109, 'n', 0x5c8, "0.89j"},     {110, 'a', 0x1b28d0, "0.89j"},
    {111, 'a', 0x1b28df, "0.89j"},  {112, 'a', 0xb8b14, "0.89j"},   {113, 'n', 0x404, "0.89j"},
    {114, 'a', 0x1b2b20, "0.89j"},  {115, 'n', 0xf9, "0.89j"},      {116, 'a', 0x1a6bd0, "0.89j"},
    {117, 'a', 0xa2a30, "0.89j"},   {118, 'a', 0x1539c8, "0.89j"},  {119, 'a', 0x177a44, "0.89j"},
    {120, 'a', 0x168a20, "0.89j"},  {121, 'a', 0x1b236c, "0.89j"},  {122, 'n', 0x788, "0.90"},
    {123, 'a', 0x1e0fa8, "0.89j"},  {124, 'a', 0xadb54, "0.89j"},   {125, 'a', 0x9d264, "0.89j"},
    {126, 'a', 0xb8220, "0.89j"},   {127, 'a', 0x135924, "0.89j"},  {128, 'a', 0x135068, "0.89j"},
    {129, 'a', 0x135910, "0.89j"},  {130, 'a', 0xa6c88, "0.89j"},   {131, 'n', 0x3fc, "0.92"},
    {132, 'a', 0x1e9ed0, "0.89j"},  {133, 'a', 0x1ec880, "0.89j"},  {134, 'a', 0x1ec740, "0.89j"},
    {135, 'a', 0x9d42c, "0.89j"},   {136, 'a', 0x146274, "0.89j"},  {137, 'a', 0xb98c4, "0.89j"},
    {138, 'a', 0x1b21e4, "0.89j"},  {139, 'a', 0xb8bec, "0.90"},    {140, 'a', 0xba34c, "0.89j"},
    {141, 'a', 0x9d304, "0.89j"},   {142, 'a', 0x1b2b4c, "0.89j"},  {143, 'a', 0x1b2b10, "0.89j"},
    {144, 'a', 0x187dd8, "0.89j"},  {145, 'a', 0x1ec794, "0.89j"},  {146, 'a', 0x1bac98, "0.89j"},
    {147, 'a', 0x146250, "0.89j"},  {148, 'a', 0x167d88, "0.89j"},  {149, 'a', 0x179230, "0.89j"},
    {150, 'a', 0x1baca8, "0.89j"},  {151, 'a', 0x188498, "0.89j"},  {152, 'a', 0xb81ec, "0.89j"},
    {153, 'a', 0x9d39c, "0.89j"},   {154, 'a', 0x9d4c4, "0.89j"},   {155, 'a', 0xc1f08, "0.89j"},
    {156, 'a', 0xd44d0, "0.89j"},   {157, 'a', 0xd7720, "0.89j"},   {158, 'n', 0x23a0, "0.89j"},
    {159, 'a', 0x1b29fc, "0.89j"},  {160, 'a', 0xd44e4, "0.89j"},   {161, 'a', 0xd4524, "0.89j"},
    {167, 'a', 0x1b2368, "0.89j"},  {168, 'a', 0x1b2204, "0.89j"},  {169, 'a', 0x1b28b4, "0.89j"},
    {170, 'a', 0x1b28b0, "0.89j"},  {171, 'a', 0x1b28c0, "0.89j"},  {172, 'a', 0x1b28b8, "0.89j"},
    {173, 'a', 0x1b28c4, "0.89j"},  {174, 'a', 0x168fa8, "0.89j"},  {175, 'a', 0x1b2b04, "0.91"},
    {176, 'a', 0x1baccc, "0.90e4"}, {177, 'a', 0x14ded0, "0.90"},   {178, 'a', 0x1b2b08, "0.90e4"},
    {179, 'a', 0x1b24b8, "0.90e4"}, {180, 'n', 0x958, "0.90e4"},    {181, 'n', 0xa68, "0.90e4"},
    {182, 'n', 0x40, "0.90e4"},     {184, 'a', 0xd4744, "0.89j"},   {185, 'a', 0x135aa8, "0.89j"},
    {186, 'a', 0x1a5950, "0.89j"},  {187, 'n', 0x4bc, "0.89j"},     {188, 'a', 0x1b2370, "0.89j"},
    {189, 'a', 0x1a5310, "0.90"},   {190, 'a', 0x2c7fc, "0.89j"},   {191, 'a', 0xa6edc, "0.89j"},
    {192, 'a', 0x1b2b10, "0.89j"},  {193, 'a', 0x1b28e8, "0.89j"},  {194, 'a', 0x236388, "0.89j"},
    {195, 'a', 0x177a20, "0.90"},   {196, 'a', 0x178e80, "0.89j"},  {197, 'a', 0x15918c, "0.89j"},
    {198, 'a', 0x1b2b0c, "0.89j"},  {199, 'a', 0x149808, "0.89j"},  {202, 'a', 0xa29bc, "0.89p"},
    {203, 'n', 0x60, "0.90"},       {204, 'a', 0x1b236c, "0.90e3"}, {205, 'a', 0x1b23b0, "0.90e3"},
};

// ids of 0.91 to 0.91c: kind and the four columns
struct Expect091 {
    int id;
    char kind;
    // Indexed by version index minus 48, so the order must stay 0.91, 0.91a, 0.91b, 0.91c.
    uint32_t v[4];
};
const Expect091 k091[] = {
    {102, 'a', {0x1b17ac, 0x1b17ac, 0x1b17ec, 0x1b1884}},
    {104, 'n', {0x4b8, 0x4b8, 0x4b8, 0x4b8}},
    {107, 'a', {0x1768f0, 0x1768f0, 0x176930, 0x1769c0}},
    {108, 'a', {0x1dfe7c, 0x1dfe7c, 0x1dfebc, 0x1dff54}},
    {109, 'n', {0x5c8, 0x5c8, 0x5c8, 0x5c8}},
    {114, 'a', {0x1b19f8, 0x1b19f8, 0x1b1a38, 0x1b1ad0}},
    {117, 'a', {0xa19f0, 0xa19f0, 0xa19f0, 0xa1a10}},
    {118, 'a', {0x1528a0, 0x1528a0, 0x1528e0, 0x152978}},
    {119, 'a', {0x176924, 0x176924, 0x176964, 0x1769fc}},
    {120, 'a', {0x167900, 0x167900, 0x167940, 0x1679d0}},
    {123, 'a', {0x1dfe80, 0x1dfe80, 0x1dfec0, 0x1dff58}},
    {147, 'a', {0x145128, 0x145128, 0x145168, 0x145200}},
    {155, 'a', {0xc0de8, 0xc0de8, 0xc0e28, 0xc0eb8}},
    {156, 'a', {0xd33b0, 0xd33b0, 0xd33f0, 0xd3480}},
    {161, 'a', {0xd3404, 0xd3404, 0xd3444, 0xd34d4}},
    {174, 'a', {0x167e88, 0x167e88, 0x167ec8, 0x167f58}},
    {175, 'a', {0x1b19dc, 0x1b19dc, 0x1b1a1c, 0x1b1ab4}},
    {176, 'a', {0x1b9bac, 0x1b9bac, 0x1b9be4, 0x1b9c7c}},
    {177, 'a', {0x14cda8, 0x14cda8, 0x14cde8, 0x14ce80}},
    {178, 'a', {0x1b19e0, 0x1b19e0, 0x1b1a20, 0x1b1ab8}},
    {179, 'a', {0x1b1390, 0x1b1390, 0x1b13d0, 0x1b1468}},
    {180, 'n', {0x948, 0x958, 0x958, 0x958}},
    {181, 'n', {0xa58, 0xa68, 0xa68, 0xa68}},
    {182, 'n', {0x40, 0x40, 0x40, 0x40}},
    {184, 'a', {0xd3624, 0xd3624, 0xd3664, 0xd36f4}},
    {185, 'a', {0x134980, 0x134980, 0x1349c0, 0x134a58}},
};

// Plain numbers in every version: (first version, value) steps; a version keeps the value
// of the step before it. `until` ends the row.
struct ExpectNumber {
    int id;
    // Must be in ascending version order: the readers run through all steps and keep the last one
    // that the version has reached, and the 0.92 comparison takes the final step as the current
    // value.
    std::vector<std::pair<const char *, uint32_t>> steps;
    // Inclusive. Id 178 stops at 0.90e5 because it is a number up to there and an address from
    // 0.91 on, where the address tables take over.
    const char *until;
};
// Keep one row for each id. expectedExedit returns from the first row that matches the id and has
// not ended, so a second row would count only for versions after the first row's end.
const ExpectNumber kNumbers[] = {
    {103, {{"0.89j", 0x4}, {"0.90", 0x500}, {"0.91", 0x5c0}}, "0.92"},
    {104, {{"0.89j", 0x3f8}, {"0.91", 0x4b8}}, "0.92"},
    {109, {{"0.89j", 0x500}, {"0.90", 0x508}, {"0.91", 0x5c8}}, "0.92"},
    {113, {{"0.89j", 0x344}, {"0.91", 0x404}}, "0.92"},
    {115, {{"0.89j", 0xf9}}, "0.92"},
    {122, {{"0.90", 0x788}}, "0.92"},
    {131, {{"0.92", 0x3fc}}, "0.92"},
    {158, {{"0.89j", 0x23a0}}, "0.92"},
    {178, {{"0.90e4", 0x790}}, "0.90e5"},
    {180, {{"0.90e4", 0x944}, {"0.91", 0x948}, {"0.91a", 0x958}}, "0.92"},
    {181, {{"0.90e4", 0xa54}, {"0.91", 0xa58}, {"0.91a", 0xa68}}, "0.92"},
    {182, {{"0.90e4", 0x40}}, "0.92"},
    {187, {{"0.89j", 0x3fc}, {"0.91", 0x4bc}}, "0.92"},
    {203, {{"0.90", 0x5c}, {"0.90a3", 0x60}}, "0.92"},
};

// Host ids 3 and 30 per version (index).
struct ExpectHostCells {
    // Host version index, 56 for 1.10 down to 43 for 0.99i6. These two ids are the only host
    // addresses expected for the versions in between.
    int index;
    uint32_t id3, id30;
};
const ExpectHostCells kHostCells[] = {
    {56, 0x8717c, 0x27984c}, {55, 0x7627c, 0x249d00}, {54, 0x7627c, 0x249d00},
    {53, 0x76ec8, 0x24a714}, {52, 0x75ea8, 0x2496f4}, {51, 0x75e90, 0x2496dc},
    {50, 0x74b70, 0x247f8c}, {49, 0x73b20, 0x246f3c}, {48, 0x72568, 0x245984},
    {47, 0x72338, 0x245754}, {46, 0x72310, 0x245504}, {45, 0x71188, 0x243b5c},
    {44, 0x7116c, 0x243b34}, {43, 0x7112c, 0x24324c},
};

// The whole host table for 1.10 (56) and 0.99i6 (43).
struct ExpectHost {
    int id;
    char kind;
    // Offsets without the host base for kind 'a'. For kind 'n' only v110 is compared, and it is
    // expected for every host version in kHostCells.
    uint32_t v110, v0996;
};
const ExpectHost kHost[] = {
    {3, 'a', 0x8717c, 0x7112c},   {4, 'n', 0x20c, 0x20c},        {5, 'n', 0x108, 0x108},
    {6, 'n', 0x330, 0x330},       {7, 'n', 0x318, 0x318},        {8, 'n', 0x328, 0x328},
    {9, 'a', 0x2c4d54, 0x269200}, {10, 'a', 0x2c4dbc, 0x269254}, {11, 'a', 0x824e4, 0x5e2a8},
    {12, 'a', 0xb87b4, 0xaa240},  {13, 'a', 0xb8f28, 0xa09e8},   {14, 'a', 0x79908, 0x590e8},
    {15, 'a', 0x806c4, 0x6361c},  {16, 'a', 0x2c4e40, 0x269140}, {17, 'n', 0x368, 0x368},
    {18, 'n', 0x3fc, 0x3fc},      {19, 'a', 0x86444, 0x6bf94},   {20, 'a', 0x8626c, 0x6c0a4},
    {25, 'a', 0xb51fc, 0x90634},  {26, 'a', 0xa8c34, 0x9d9f8},   {28, 'a', 0xb874c, 0x2690b4},
    {29, 'n', 0x414, 0x414},      {30, 'a', 0x27984c, 0x24324c},
};

// Exedit stays at 52 (0.92); the host ids asked for here are all below 100, while the exedit rows
// start at 102.
uint32_t hostAnswer(int32_t id, int index) {
    return hub::versionAnswer(id, index, 52, kHostBase, kExeditBase);
}
// The host stays at 56 (1.10) while the exedit version varies.
uint32_t exeditAnswer(int32_t id, int index) {
    return hub::versionAnswer(id, 56, index, kHostBase, kExeditBase);
}

// The expected answer of an exedit id, from the tables above; 0 where nothing is known.
uint32_t expectedExedit(int id, int e) {
    // An id without a row here does not return. It falls through to the plain numbers below and,
    // failing those, to 0.
    if (e == 52)
        for (const Expect092 &r : k092)
            if (r.id == id) return r.kind == 'a' ? kExeditBase + r.value : r.value;
    // For id 102 at 0.91b, e is 50, so column 2 gives 0x1b17ec and the answer is 0x101b17ec. Id
    // 103 has no row here, so its 0x5c0 comes from kNumbers instead.
    if (e >= 48 && e <= 51)
        for (const Expect091 &r : k091)
            if (r.id == id) return r.kind == 'a' ? kExeditBase + r.v[e - 48] : r.v[e - 48];
    for (const ExpectNumber &n : kNumbers) {
        // A version name missing from kE makes at() throw, so a mistyped name fails the test
        // instead of passing unnoticed.
        if (n.id != id || e > kE.at(n.until)) continue;
        uint32_t v = 0;
        // Later steps overwrite earlier ones. Id 103 at 0.90c (36) takes 0x4 from 18, then 0x500
        // from 30, and stops short of the step at 48. If no step is reached, v stays 0, as for id
        // 122 before 0.90.
        for (const auto &[from, value] : n.steps)
            if (e >= kE.at(from)) v = value;
        return v;
    }
    // Also the answer for address ids before 0.91, since kNumbers has no rows for them.
    return 0;
}

// Looks at the raw entry as well as the finished answer, so a wrong kind is told apart from a
// wrong value or a base that was not added.
TEST(ExeditTable, Every092Entry) {
    std::set<int> listed;
    for (const Expect092 &r : k092) {
        listed.insert(r.id);
        MemoryEntry e = hub::exeditEntry(r.id, 52);
        EXPECT_EQ(e.kind, r.kind == 'a' ? EntryKind::ExeditAddress : EntryKind::Number) << r.id;
        EXPECT_EQ(e.value, r.value) << r.id;
        EXPECT_EQ(exeditAnswer(r.id, 52), r.kind == 'a' ? kExeditBase + r.value : r.value) << r.id;
    }
    // the hub's own ids and everything unlisted have no entry
    for (int id = 100; id <= 300; ++id)
        if (!listed.count(id)) {
            // Covers gaps inside the listed range, such as 162 to 166 and 183, as well as the ids
            // past 205.
            EXPECT_EQ(hub::exeditEntry(id, 52).kind, EntryKind::None) << id;
        }
}

// Sweeps 35 versions by 111 ids. Ids with nothing expected must answer 0, so an entry that appears
// in a version too early fails here too.
TEST(ExeditTable, EveryVersionAgainstTheTypedTables) {
    for (const auto &[name, e] : kE)
        for (int id = 100; id <= 210; ++id)
            EXPECT_EQ(exeditAnswer(id, e), expectedExedit(id, e)) << name << " id " << id;
}

// Compares only the typed tables and never calls the hub. A failure here means a typing slip in
// the expectations, which would otherwise look like a fault in the hub's tables.
TEST(ExeditTable, NumbersAgreeAcrossTheTables) {
    // the 0.92 and 0.91 rows hold the same numbers as the table of plain numbers
    for (const ExpectNumber &n : kNumbers) {
        for (const Expect092 &r : k092)
            if (r.id == n.id && r.kind == 'n') {
                // The last step is the value for 0.92, because each id that is a number in k092
                // has a row running to 0.92. Id 178 also has a number row, but it is an address in
                // k092 and the kind test skips it.
                EXPECT_EQ(r.value, n.steps.back().second) << n.id;
            }
    }
    for (const Expect091 &r : k091) {
        if (r.kind != 'n') continue;
        for (int c = 0; c < 4; ++c)
            for (const ExpectNumber &n : kNumbers) {
                if (n.id != r.id) continue;
                uint32_t v = 0;
                // Column c stands for version index 48 + c. For id 180, column 0 stops at the 0.91
                // step with 0x948, and column 1 reaches the 0.91a step with 0x958.
                for (const auto &[from, value] : n.steps)
                    if (48 + c >= kE.at(from)) v = value;
                EXPECT_EQ(r.v[c], v) << r.id << " column " << c;
            }
    }
}

// Pins both sides of the versions where a value starts, changes or turns from number to address.
// The wanted values are written out, so these cases do not depend on expectedExedit.
TEST(ExeditTable, EdgesOfTheColumns) {
    struct Case {
        int id;
        const char *version;
        uint32_t want;
    };
    const Case cases[] = {
        {109, "0.92", 0x5c8},
        {109, "0.90", 0x508},
        {109, "0.89j", 0x500},
        {175, "0.90e5", 0},
        {175, "0.91", kExeditBase + 0x1b19dc},
        {178, "0.90e4", 0x790},
        {178, "0.90e5", 0x790},
        {178, "0.91", kExeditBase + 0x1b19e0},
        {122, "0.89p2", 0},
        {122, "0.90", 0x788},
        {203, "0.90a2", 0x5c},
        {203, "0.90a3", 0x60},
        {131, "0.91c", 0},
        {131, "0.92", 0x3fc},
        {180, "0.90e3", 0},
        {180, "0.91", 0x948},
        {180, "0.91a", 0x958},
        // the same column for 0.90c and 0.90c2
        {103, "0.90c", 0x500},
        {103, "0.90c2", 0x500},
        // addresses not known before 0.91, nor ids the suite does not use before 0.92
        {102, "0.90e5", 0},
        {184, "0.89j", 0},
        {186, "0.91c", 0},
        {105, "0.91", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(exeditAnswer(c.id, kE.at(c.version)), c.want) << c.id << " " << c.version;
    // no column below 0.89j (0.89i is 17) or above 0.92
    for (int id = 100; id <= 210; ++id) {
        // Numbers must vanish here as well as addresses: id 115 is 0xf9 from 0.89j through 0.92,
        // yet has to be 0 at 17 and 53.
        EXPECT_EQ(exeditAnswer(id, 17), 0u) << id;
        EXPECT_EQ(exeditAnswer(id, 0), 0u) << id;
        EXPECT_EQ(exeditAnswer(id, 53), 0u) << id;
    }
}

// Ids 3 and 30 are checked for each host version in kHostCells; other addresses only have values
// at the two ends, 1.10 and 0.99i6.
TEST(HostTable, EveryVersion) {
    for (const ExpectHostCells &c : kHostCells) {
        EXPECT_EQ(hostAnswer(3, c.index), kHostBase + c.id3) << c.index;
        EXPECT_EQ(hostAnswer(30, c.index), kHostBase + c.id30) << c.index;
        for (const ExpectHost &r : kHost) {
            uint32_t want;
            if (r.kind == 'n')
                want = r.v110; // the same in all versions
            else if (c.index == 56)
                want = kHostBase + r.v110;
            else if (c.index == 43)
                want = kHostBase + r.v0996;
            else if (r.id == 3 || r.id == 30)
                continue;
            else
                want = 0; // not known for the versions in between
            // Reached with 0 expected for the remaining addresses between indexes 43 and 56, so a
            // value borrowed from a neighbouring version would fail.
            EXPECT_EQ(hostAnswer(r.id, c.index), want) << "id " << r.id << " index " << c.index;
        }
    }
    std::set<int> listed;
    for (const ExpectHost &r : kHost)
        listed.insert(r.id);
    // Starts below zero so that a negative id must also answer 0 and not index anything.
    for (int id = -5; id < 100; ++id) {
        if (!listed.count(id)) {
            EXPECT_EQ(hostAnswer(id, 56), 0u) << id;
        }
        // Outside the condition on purpose: with no column for the version, the listed ids have to
        // answer 0 too, plain numbers included.
        EXPECT_EQ(hostAnswer(id, 42), 0u) << id; // 0.99i5: no column
        EXPECT_EQ(hostAnswer(id, 0), 0u) << id;
    }
}

// A base of 0 must give 0 for an address, since the bare offset, 0x1b28d4 for id 102, would look
// like a usable answer.
TEST(VersionAnswer, NoAddressFromAMissingBase) {
    EXPECT_EQ(hub::versionAnswer(102, 56, 52, kHostBase, 0), 0u);
    EXPECT_EQ(hub::versionAnswer(109, 56, 52, kHostBase, 0), 0x5c8u); // numbers need no base
    EXPECT_EQ(hub::versionAnswer(3, 56, 52, 0, kExeditBase), 0u);
    EXPECT_EQ(hub::versionAnswer(4, 56, 52, 0, kExeditBase), 0x20cu);
    // The extreme ids guard the lookup against overflow when it works with the id.
    EXPECT_EQ(hub::versionAnswer(INT32_MIN, 56, 52, kHostBase, kExeditBase), 0u);
    EXPECT_EQ(hub::versionAnswer(INT32_MAX, 56, 52, kHostBase, kExeditBase), 0u);
    // A negative exedit index must count as a version without a column, as 0 and 53 do.
    EXPECT_EQ(hub::versionAnswer(102, 56, -1, kHostBase, kExeditBase), 0u);
}

} // namespace
