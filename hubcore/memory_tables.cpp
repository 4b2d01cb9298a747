/*
 * Turns an id and the indexes of the running host and exedit versions into an address, a number or
 * 0, using constant tables. versionAnswer sends ids below 100 to hostEntry and the rest to
 * exeditEntry, then adds the entry's offset to the base its kind calls for. Both lookups reject
 * version indexes outside the tabled range first and give an entry of kind None where a version
 * has no value. The exedit side consults the 0.92 table, then the 0.91 table, then the steps of
 * plain numbers. No state is kept, so calls may come in any order.
 */
#include "hubcore/memory_tables.h"

#include <cstddef>

namespace hub {
namespace {

// Version indexes by name, so the rows below read like the tables they come from.
enum HostVersion : uint8_t {
    H0996 = 43, // 0.99i6
    H0997 = 44, // 0.99i7
    H0998 = 45, // 0.99i8
    H0999 = 46, // 0.99i9
    H099j = 47,
    H099j2 = 48,
    H099k = 49,
    H099k2 = 50,
    H099l = 51,
    H099m = 52,
    H100 = 53,
    H110rc1 = 54,
    H110rc2 = 55,
    H110 = 56,
};

// Indexes between the named ones are valid too: 35 lies past E090a3 and takes the values that hold
// from there. E091 to E091c must stay consecutive, since exeditEntry subtracts E091 to pick a
// column.
enum ExeditVersion : uint8_t {
    E089j = 18,
    E089p = 28,
    E090 = 30,
    E090a3 = 33,
    E090e3 = 45,
    E090e4 = 46,
    E090e5 = 47,
    E091 = 48,
    E091a = 49,
    E091b = 50,
    E091c = 51,
    E092 = 52,
};

// Rows marked A or X hold an offset that versionAnswer adds to a base; rows marked N hold the
// final answer.
constexpr EntryKind A = EntryKind::HostAddress;
constexpr EntryKind X = EntryKind::ExeditAddress;
constexpr EntryKind N = EntryKind::Number;

// ---- host ----------------------------------------------------------------------------

// Ids with a value for 1.10 and 0.99i6.
struct HostRow {
    int16_t id;
    EntryKind kind;
    uint32_t v110;
    // In N rows this must equal v110, because hostEntry answers v110 for a number whatever the
    // version.
    uint32_t v0996;
};
const HostRow kHostRows[] = {
    {3, A, 0x8717c, 0x7112c},   {4, N, 0x20c, 0x20c},        {5, N, 0x108, 0x108},
    {6, N, 0x330, 0x330},       {7, N, 0x318, 0x318},        {8, N, 0x328, 0x328},
    {9, A, 0x2c4d54, 0x269200}, {10, A, 0x2c4dbc, 0x269254}, {11, A, 0x824e4, 0x5e2a8},
    {12, A, 0xb87b4, 0xaa240},  {13, A, 0xb8f28, 0xa09e8},   {14, A, 0x79908, 0x590e8},
    {15, A, 0x806c4, 0x6361c},  {16, A, 0x2c4e40, 0x269140}, {17, N, 0x368, 0x368},
    {18, N, 0x3fc, 0x3fc},      {19, A, 0x86444, 0x6bf94},   {20, A, 0x8626c, 0x6c0a4},
    {25, A, 0xb51fc, 0x90634},  {26, A, 0xa8c34, 0x9d9f8},   {28, A, 0xb874c, 0x2690b4},
    {29, N, 0x414, 0x414},      {30, A, 0x27984c, 0x24324c},
};

// Ids 3 and 30 in every version with a table.
struct HostCellsRow {
    uint8_t version;
    uint32_t id3;
    uint32_t id30;
};
// An id listed here needs a row in kHostRows as well, since hostEntry looks there first.
const HostCellsRow kHostCells[] = {
    {H110, 0x8717c, 0x27984c},   {H110rc2, 0x7627c, 0x249d00}, {H110rc1, 0x7627c, 0x249d00},
    {H100, 0x76ec8, 0x24a714},   {H099m, 0x75ea8, 0x2496f4},   {H099l, 0x75e90, 0x2496dc},
    {H099k2, 0x74b70, 0x247f8c}, {H099k, 0x73b20, 0x246f3c},   {H099j2, 0x72568, 0x245984},
    {H099j, 0x72338, 0x245754},  {H0999, 0x72310, 0x245504},   {H0998, 0x71188, 0x243b5c},
    {H0997, 0x7116c, 0x243b34},  {H0996, 0x7112c, 0x24324c},
};

// ---- exedit --------------------------------------------------------------------------

// Every id for 0.92, with the first version that has it.
struct Exedit092Row {
    int16_t id;
    EntryKind kind;
    uint32_t value;
    // Lower bound for the id in the other exedit tables too: exeditEntry answers None below it,
    // whatever they hold.
    uint8_t from;
};
const Exedit092Row kExedit092[] = {
    {102, X, 0x1b28d4, E089j},  {103, N, 0x5c0, E089j},     {104, N, 0x4b8, E089j},
    {105, X, 0xa03cc, E089j},   {106, X, 0x9dd54, E089j},   {107, X, 0x177a10, E089j},
    {108, X, 0x1e0fa4, E089j},  {109, N, 0x5c8, E089j},     {110, X, 0x1b28d0, E089j},
    {111, X, 0x1b28df, E089j},  {112, X, 0xb8b14, E089j},   {113, N, 0x404, E089j},
    {114, X, 0x1b2b20, E089j},  {115, N, 0xf9, E089j},      {116, X, 0x1a6bd0, E089j},
    {117, X, 0xa2a30, E089j},   {118, X, 0x1539c8, E089j},  {119, X, 0x177a44, E089j},
    {120, X, 0x168a20, E089j},  {121, X, 0x1b236c, E089j},  {122, N, 0x788, E090},
    {123, X, 0x1e0fa8, E089j},  {124, X, 0xadb54, E089j},   {125, X, 0x9d264, E089j},
    {126, X, 0xb8220, E089j},   {127, X, 0x135924, E089j},  {128, X, 0x135068, E089j},
    {129, X, 0x135910, E089j},  {130, X, 0xa6c88, E089j},   {131, N, 0x3fc, E092},
    {132, X, 0x1e9ed0, E089j},  {133, X, 0x1ec880, E089j},  {134, X, 0x1ec740, E089j},
    {135, X, 0x9d42c, E089j},   {136, X, 0x146274, E089j},  {137, X, 0xb98c4, E089j},
    {138, X, 0x1b21e4, E089j},  {139, X, 0xb8bec, E090},    {140, X, 0xba34c, E089j},
    {141, X, 0x9d304, E089j},   {142, X, 0x1b2b4c, E089j},  {143, X, 0x1b2b10, E089j},
    {144, X, 0x187dd8, E089j},  {145, X, 0x1ec794, E089j},  {146, X, 0x1bac98, E089j},
    {147, X, 0x146250, E089j},  {148, X, 0x167d88, E089j},  {149, X, 0x179230, E089j},
    {150, X, 0x1baca8, E089j},  {151, X, 0x188498, E089j},  {152, X, 0xb81ec, E089j},
    {153, X, 0x9d39c, E089j},   {154, X, 0x9d4c4, E089j},   {155, X, 0xc1f08, E089j},
    {156, X, 0xd44d0, E089j},   {157, X, 0xd7720, E089j},   {158, N, 0x23a0, E089j},
    {159, X, 0x1b29fc, E089j},  {160, X, 0xd44e4, E089j},   {161, X, 0xd4524, E089j},
    {167, X, 0x1b2368, E089j},  {168, X, 0x1b2204, E089j},  {169, X, 0x1b28b4, E089j},
    {170, X, 0x1b28b0, E089j},  {171, X, 0x1b28c0, E089j},  {172, X, 0x1b28b8, E089j},
    {173, X, 0x1b28c4, E089j},  {174, X, 0x168fa8, E089j},  {175, X, 0x1b2b04, E091},
    {176, X, 0x1baccc, E090e4}, {177, X, 0x14ded0, E090},   {178, X, 0x1b2b08, E090e4},
    {179, X, 0x1b24b8, E090e4}, {180, N, 0x958, E090e4},    {181, N, 0xa68, E090e4},
    {182, N, 0x40, E090e4},     {184, X, 0xd4744, E089j},   {185, X, 0x135aa8, E089j},
    {186, X, 0x1a5950, E089j},  {187, N, 0x4bc, E089j},     {188, X, 0x1b2370, E089j},
    {189, X, 0x1a5310, E090},   {190, X, 0x2c7fc, E089j},   {191, X, 0xa6edc, E089j},
    {192, X, 0x1b2b10, E089j},  {193, X, 0x1b28e8, E089j},  {194, X, 0x236388, E089j},
    {195, X, 0x177a20, E090},   {196, X, 0x178e80, E089j},  {197, X, 0x15918c, E089j},
    {198, X, 0x1b2b0c, E089j},  {199, X, 0x149808, E089j},  {202, X, 0xa29bc, E089p},
    {203, N, 0x60, E090},       {204, X, 0x1b236c, E090e3}, {205, X, 0x1b23b0, E090e3},
};

// The ids the suite uses, for 0.91 to 0.91c.
struct Exedit091Row {
    int16_t id;
    EntryKind kind;
    // The columns follow the order of the version indexes 48 to 51, which exeditEntry relies on.
    uint32_t v091, v091a, v091b, v091c;
};
const Exedit091Row kExedit091[] = {
    {102, X, 0x1b17ac, 0x1b17ac, 0x1b17ec, 0x1b1884},
    {104, N, 0x4b8, 0x4b8, 0x4b8, 0x4b8},
    {107, X, 0x1768f0, 0x1768f0, 0x176930, 0x1769c0},
    {108, X, 0x1dfe7c, 0x1dfe7c, 0x1dfebc, 0x1dff54},
    {109, N, 0x5c8, 0x5c8, 0x5c8, 0x5c8},
    {114, X, 0x1b19f8, 0x1b19f8, 0x1b1a38, 0x1b1ad0},
    {117, X, 0xa19f0, 0xa19f0, 0xa19f0, 0xa1a10},
    {118, X, 0x1528a0, 0x1528a0, 0x1528e0, 0x152978},
    {119, X, 0x176924, 0x176924, 0x176964, 0x1769fc},
    {120, X, 0x167900, 0x167900, 0x167940, 0x1679d0},
    {123, X, 0x1dfe80, 0x1dfe80, 0x1dfec0, 0x1dff58},
    {147, X, 0x145128, 0x145128, 0x145168, 0x145200},
    {155, X, 0xc0de8, 0xc0de8, 0xc0e28, 0xc0eb8},
    {156, X, 0xd33b0, 0xd33b0, 0xd33f0, 0xd3480},
    {161, X, 0xd3404, 0xd3404, 0xd3444, 0xd34d4},
    {174, X, 0x167e88, 0x167e88, 0x167ec8, 0x167f58},
    {175, X, 0x1b19dc, 0x1b19dc, 0x1b1a1c, 0x1b1ab4},
    {176, X, 0x1b9bac, 0x1b9bac, 0x1b9be4, 0x1b9c7c},
    {177, X, 0x14cda8, 0x14cda8, 0x14cde8, 0x14ce80},
    {178, X, 0x1b19e0, 0x1b19e0, 0x1b1a20, 0x1b1ab8},
    {179, X, 0x1b1390, 0x1b1390, 0x1b13d0, 0x1b1468},
    {180, N, 0x948, 0x958, 0x958, 0x958},
    {181, N, 0xa58, 0xa68, 0xa68, 0xa68},
    {182, N, 0x40, 0x40, 0x40, 0x40},
    {184, X, 0xd3624, 0xd3624, 0xd3664, 0xd36f4},
    {185, X, 0x134980, 0x134980, 0x1349c0, 0x134a58},
};

// Plain numbers in every version: each step holds from its version on, up to `last`.
struct NumberStep {
    uint8_t from;
    uint32_t value;
};
struct NumberRow {
    int16_t id;
    uint8_t last;
    // Steps must ascend by `from`, since numberEntry keeps the last one that fits. Slots without
    // an initialiser have `from` 0 and count as empty.
    NumberStep steps[3];
};
const NumberRow kExeditNumbers[] = {
    {103, E092, {{E089j, 0x4}, {E090, 0x500}, {E091, 0x5c0}}},
    {104, E092, {{E089j, 0x3f8}, {E091, 0x4b8}}},
    {109, E092, {{E089j, 0x500}, {E090, 0x508}, {E091, 0x5c8}}},
    {113, E092, {{E089j, 0x344}, {E091, 0x404}}},
    {115, E092, {{E089j, 0xf9}}},
    {122, E092, {{E090, 0x788}}},
    {131, E092, {{E092, 0x3fc}}},
    {158, E092, {{E089j, 0x23a0}}},
    {178, E090e5, {{E090e4, 0x790}}}, // an address from 0.91 on
    {180, E092, {{E090e4, 0x944}, {E091, 0x948}, {E091a, 0x958}}},
    {181, E092, {{E090e4, 0xa54}, {E091, 0xa58}, {E091a, 0xa68}}},
    {182, E092, {{E090e4, 0x40}}},
    {187, E092, {{E089j, 0x3fc}, {E091, 0x4bc}}},
    {203, E092, {{E090, 0x5c}, {E090a3, 0x60}}},
};

// Linear search in which the first match wins, so a second row for an id would never be found. The
// parameter N is the row count deduced from the array; inside this function it hides the kind
// constant N.
template <class Row, std::size_t N> const Row *findRow(const Row (&rows)[N], int32_t id) {
    for (const Row &r : rows)
        if (r.id == id) return &r;
    return nullptr;
}

// Each step that has been reached replaces the one before. For id 103 and e = 35, E089j gives 0x4,
// E090 replaces it with 0x500 and E091 (48) is not reached, so the answer is 0x500.
MemoryEntry numberEntry(int32_t id, int e) {
    const NumberRow *row = findRow(kExeditNumbers, id);
    // The upper limit matters for id 178: it is the number 0x790 for indexes 46 and 47 only, and
    // must not pass for a number in versions where it is an address.
    if (!row || e > row->last) return {};
    MemoryEntry found;
    // Without the test for 0, an empty slot would fit any version and overwrite the value found
    // with 0.
    for (const NumberStep &s : row->steps)
        if (s.from != 0 && e >= s.from) found = {EntryKind::Number, s.value};
    return found;
}

} // namespace

// Numbers hold for all tabled versions, while addresses are complete only for 1.10 and 0.99i6;
// between those two, just ids 3 and 30 are known. Id 9 gives 0x2c4d54 for index 56, 0x269200 for
// index 43 and None for index 50.
MemoryEntry hostEntry(int32_t id, int hostIndex) {
    // Also catches -1 and 0, the indexes of a host not yet detected or not recognised.
    if (hostIndex < kFirstHostTableIndex || hostIndex > kLastHostTableIndex) return {};
    const HostRow *row = findRow(kHostRows, id);
    if (!row) return {};
    if (row->kind == EntryKind::Number) return {row->kind, row->v110}; // same in all versions
    if (hostIndex == H110) return {row->kind, row->v110};
    if (hostIndex == H0996) return {row->kind, row->v0996};
    // Index 53 with id 30 stops at the H100 row and gives 0x24a714. Any other address id matches
    // neither test and runs on to None.
    for (const HostCellsRow &c : kHostCells) {
        if (c.version != hostIndex) continue;
        if (id == 3) return {EntryKind::HostAddress, c.id3};
        if (id == 30) return {EntryKind::HostAddress, c.id30};
    }
    return {}; // not known for this version
}

// The same id can change its kind with the version. Id 178 is None for index 45, the number 0x790
// for 46, the exedit offset 0x1b19e0 for 48 and the offset 0x1b2b08 for 52.
MemoryEntry exeditEntry(int32_t id, int e) {
    if (e < kFirstExeditTableIndex || e > kLastExeditTableIndex) return {};
    // This row decides whether the id exists at all, so a new id needs one here even if its values
    // sit in the other two tables.
    const Exedit092Row *row = findRow(kExedit092, id);
    if (!row || e < row->from) return {};
    if (e == E092) return {row->kind, row->value};
    // An id without a 0.91 row, such as 103, falls through to the number steps, which give 0x5c0
    // here. An address id without one ends as None.
    if (e >= E091) {
        if (const Exedit091Row *r = findRow(kExedit091, id)) {
            // Index 52 has returned above, so e - E091 stays within 0 to 3; index 50 picks v091b.
            const uint32_t values[] = {r->v091, r->v091a, r->v091b, r->v091c};
            return {r->kind, values[e - E091]};
        }
    }
    return numberEntry(id, e); // anything else is not known for this version
}

// Id 3 at host index 56 with a module at 0x400000 gives 0x400000 + 0x8717c = 0x48717c. A number
// needs no base, so it is answered even when the base is 0, as long as the version index has a
// table.
uint32_t versionAnswer(int32_t id, int hostIndex, int exeditIndex, uint32_t hostModule,
                       uint32_t exeditBase) {
    // A negative id goes to the host side, finds no row there and ends as 0.
    MemoryEntry entry = id < 100 ? hostEntry(id, hostIndex) : exeditEntry(id, exeditIndex);
    switch (entry.kind) {
    case EntryKind::HostAddress: return hostModule ? hostModule + entry.value : 0;
    case EntryKind::ExeditAddress: return exeditBase ? exeditBase + entry.value : 0;
    case EntryKind::Number: return entry.value;
    case EntryKind::None: break;
    }
    return 0;
}

} // namespace hub
