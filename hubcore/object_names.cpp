/*
 * Maps exedit's filter indexes to names and works out which object exedit is processing. The name
 * tables are built at compile time: each version group lists the names it lacks, and the remaining
 * names, in order, are its filters. nameIndexOf goes from version and filter index to a name
 * index, for which nameEntry holds text and kind. processIndex reads editor memory solely through
 * the WordReader it is given. The exports at the end, built for Windows, connect both parts to
 * hub::memoryData, which supplies the version index and the addresses.
 */
#include "hubcore/object_names.h"

#include <array>
#include <cstring>

namespace objects {
namespace {

// The position is the name index: kindOf tests it, the absent lists in kGroups hold it and
// GetObjectName hands it out. Inserting or moving a name shifts all of these together.
constexpr const char *kNames[kNameCount] = {
    "動画ファイル",
    "画像ファイル",
    "音声ファイル",
    "テキスト",
    "図形",
    "フレームバッファ",
    "音声波形",
    "シーン",
    "シーン(音声)",
    "直前オブジェクト",
    "標準描画",
    "拡張描画",
    "音声標準再生",
    "パーティクル出力",
    "シーンチェンジ(f)",
    "色調補正",
    "色調補正(f)",
    "クリッピング",
    "ぼかし",
    "境界ぼかし",
    "ぼかし(f)",
    "モザイク",
    "モザイク(f)",
    "発光",
    "発光(f)",
    "閃光",
    "拡散光",
    "拡散光(f)",
    "グロー",
    "グロー(f)",
    "クロマキー",
    "カラーキー",
    "ルミナンスキー",
    "ライト",
    "シャドー",
    "縁取り",
    "凸エッジ",
    "エッジ抽出",
    "シャープ",
    "フェード",
    "ワイプ",
    "マスク",
    "斜めクリッピング",
    "放射ブラー",
    "放射ブラー(f)",
    "方向ブラー",
    "方向ブラー(f)",
    "レンズブラー",
    "レンズブラー(f)",
    "モーションブラー",
    "モーションブラー(f)",
    "座標",
    "拡大率",
    "透明度",
    "回転",
    "領域拡張",
    "リサイズ",
    "ローテーション",
    "振動",
    "振動(f)",
    "反転",
    "反転(f)",
    "ミラー",
    "ラスター",
    "ラスター(f)",
    "波紋",
    "画像ループ",
    "画像ループ(f)",
    "極座標変換",
    "ディスプレイスメントマップ",
    "ノイズ",
    "色ずれ",
    "色ずれ(f)",
    "単色化",
    "単色化(f)",
    "グラデーション",
    "拡張色指定",
    "拡張色指定(f)",
    "特定色域変換",
    "アニメーション効果",
    "カスタムオブジェクト",
    "スクリプト制御",
    "動画ファイル合成",
    "画像ファイル合成",
    "インターレース解除",
    "カメラ制御オプション",
    "オフスクリーン描画",
    "オブジェクト分割",
    "部分フィルタ(f)",
    "音量フェード(f)",
    "音声ディレイ(f)",
    "音声ディレイ(f)",
    "モノラル化(f)",
    "時間制御",
    "グループ制御",
    "カメラ制御",
    "カメラ制御(拡張描画)",
    "カメラ効果",
    "シャドー(カメラ効果)",
    "スクリプト(カメラ効果)",
    "ノイズ除去フィルタ(f)",
    "シャープフィルタ(f)",
    "ぼかしフィルタ(f)",
    "クリッピング&リサイズ(f)",
    "縁取りつぶし(f)",
    "色調補正2(f)",
    "拡張色調補正(f)",
    "音量の調節(f)",
};

// Comparing bytes is enough for double-byte text, since '(' and ')' lie below the range of second
// bytes in code page 932. The length test keeps the subscripts from going below 0.
constexpr bool endsInF(const char *s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n >= 3 && s[n - 3] == '(' && s[n - 2] == 'f' && s[n - 1] == ')';
}

// The suffix decides first, then the position: 14 gives 2, 11 gives 1, 80 gives 0 and 15 gives 3.
// A new name that meets none of the tests counts as an effect.
constexpr int32_t kindOf(int i) {
    if (endsInF(kNames[i])) return 2;
    if (i == 10 || i == 11 || i == 13) return 1;
    if (i <= 9 || i == 12 || i == 80 || (i >= 93 && i <= 96)) return 0;
    return 3;
}

constexpr std::array<NameEntry, kNameCount> makeEntries() {
    std::array<NameEntry, kNameCount> out{};
    for (int i = 0; i < kNameCount; ++i)
        out[i] = {kNames[i], kindOf(i)};
    return out;
}
constexpr std::array<NameEntry, kNameCount> kEntries = makeEntries();

// Name indexes each group of exedit versions lacks, and the first exedit version index of
// the group; a group runs up to the next group's first version.
struct Group {
    int firstVersion;
    // Serves the compile-time check only; lookups use the count computed by makeTables.
    int filters;
    // Elements after the list are 0, itself a valid name index, so without the -1 name 0 would
    // count as absent. At most 23 names fit before it.
    std::array<int, 24> absent; // -1 ends the list
};

#define ABSENT(...)                                                                                \
    std::array<int, 24> {                                                                          \
        __VA_ARGS__, -1                                                                            \
    }
// Rows must ascend by firstVersion, because groupOf stops at the first one that is too late. The
// first group lacks 19 of the 108 names, which leaves its 89 filters.
constexpr Group kGroups[] = {
    {18, 89, ABSENT(7, 8, 28, 29, 38, 51, 52, 53, 54, 55, 56, 57, 69, 76, 77, 87, 93, 97, 99)},
    {20, 92, ABSENT(7, 8, 28, 29, 38, 51, 52, 53, 54, 55, 56, 57, 69, 87, 97, 99)}, // 0.89k
    {21, 94, ABSENT(7, 8, 28, 29, 38, 51, 52, 53, 54, 55, 56, 57, 69, 87)},         // 0.89l
    {28, 95, ABSENT(7, 8, 28, 29, 38, 51, 52, 53, 54, 55, 56, 57, 69)},             // 0.89p
    {29, 99, ABSENT(7, 8, 28, 29, 38, 55, 56, 57, 69)},                             // 0.89p2
    {30, 101, ABSENT(28, 29, 38, 55, 56, 57, 69)},                                  // 0.90
    {35, 103, ABSENT(28, 29, 38, 57, 69)},                                          // 0.90b
    {38, 104, ABSENT(28, 29, 38, 69)},                                              // 0.90c3
    {40, 106, ABSENT(29, 38)},                                                      // 0.90d
    {41, 107, ABSENT(38)},                                                          // 0.90d2
    {48, 108, std::array<int, 24>{-1}},                                             // 0.91
};
#undef ABSENT
constexpr int kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);
constexpr int kLastVersion = 52;

constexpr bool isAbsent(const Group &g, int name) {
    for (int a : g.absent) {
        if (a < 0) return false;
        if (a == name) return true;
    }
    return false;
}

using Table = std::array<uint8_t, kNameCount>;
struct Tables {
    Table table[kGroupCount];
    int count[kGroupCount];
};

// A filter index is the rank of a name among those present. In the first group 7 and 8 are absent,
// so filter 6 is name 6 and filter 7 is name 9. Slots past the count stay 0.
constexpr Tables makeTables() {
    Tables t{};
    for (int g = 0; g < kGroupCount; ++g) {
        int n = 0;
        for (int name = 0; name < kNameCount; ++name)
            if (!isAbsent(kGroups[g], name)) t.table[g][n++] = static_cast<uint8_t>(name);
        t.count[g] = n;
    }
    return t;
}
constexpr Tables kTables = makeTables();

// Compares totals only: a name left out of a list stops the build, but one name put in place of
// another passes.
constexpr bool countsMatch() {
    for (int g = 0; g < kGroupCount; ++g)
        if (kTables.count[g] != kGroups[g].filters) return false;
    return true;
}
static_assert(countsMatch(), "each group's table has as many entries as the group's filters");

// Version 33 gives element 5, which starts at 30, because the next group starts at 35. Version 0,
// an exedit that was not recognised, gives -1.
int groupOf(int version) {
    if (version < kGroups[0].firstVersion || version > kLastVersion) return -1;
    int g = 0;
    while (g + 1 < kGroupCount && version >= kGroups[g + 1].firstVersion)
        ++g;
    return g;
}

} // namespace

// The index is not checked, so a -1 from nameIndexOf must be handled before calling this.
const NameEntry &nameEntry(int nameIndex) {
    return kEntries[nameIndex];
}

int filterCountOf(int exeditVersion) {
    int g = groupOf(exeditVersion);
    return g < 0 ? 0 : kTables.count[g];
}

// The test against the count is needed because unused slots hold 0 and would read as name 0.
int nameIndexOf(int exeditVersion, int32_t filterIndex) {
    int g = groupOf(exeditVersion);
    if (g < 0 || filterIndex < 0 || filterIndex >= kTables.count[g]) return -1;
    return kTables.table[g][filterIndex];
}

// The object comes from the running script (version 48 on), from the `current` cell, or from a
// walk below the state address. Versions up to 45 take `current`; later ones take it when
// selectFlag is 1 or when both the comparison and testWord allow it, and walk otherwise.
uint32_t processIndex(int v, int32_t flag, const ProcessIds &ids, WordReader &read) {
    if (v < 18 || v > kLastVersion) return 0;
    // Versions whose addresses the hub does not know answer 0 for them; nothing is read.
    bool walkIds = ids.state && ids.below1 && ids.below2 && ids.below3;
    // The size must be non-zero for the division at the end as well. memoryData has no address for
    // ids 102 and 108 before version 48, so with its answers those versions stop here.
    bool known = ids.current && ids.array && ids.size;
    if (v >= 48)
        known = known && ids.scriptIdle && ids.scriptObject && ids.selectFlag && ids.testWord &&
                ids.compare && walkIds;
    else if (v >= 46)
        known = known && ids.selectFlag && ids.testWord && ids.compare && walkIds;
    if (!known) return 0;

    // Every word is read through here; one that cannot be read makes the answer 0.
    bool failed = false;
    // The first failure sticks: later calls touch no memory and yield 0. The code below may
    // therefore go on testing words, but must check `failed` before it returns a result.
    auto word = [&](uint32_t address) {
        uint32_t w = 0;
        if (!failed && !read.read(address, w)) failed = true;
        return failed ? 0 : w;
    };
    uint32_t base = word(ids.array);
    uint32_t current = word(ids.current);
    uint32_t object = 0;
    bool walk = false;
    if (v >= 48) {
        // A failed read also yields 0 and enters this branch, which is why `failed` is checked
        // before the index is used.
        if (word(ids.scriptIdle) == 0) {
            uint32_t i = word(ids.scriptObject);
            if (failed) return 0;
            return flag ? i : base + i * ids.size;
        }
        if (word(ids.selectFlag) == 1)
            object = current;
        else if (word(ids.compare) != current && word(ids.testWord) != 0)
            object = current;
        else
            walk = true;
    } else if (v <= 45) {
        object = current;
    } else {
        // In versions 46 and 47 `compare` is subtracted from the state address instead of being
        // read as a cell, so an empty state must be ruled out first.
        uint32_t t = word(ids.state);
        if (word(ids.selectFlag) == 1)
            object = current;
        else if (t && word(t - ids.compare) == current + 108 && word(ids.testWord) != 0)
            object = current;
        else
            walk = true;
    }
    if (walk && !failed) {
        uint32_t t = word(ids.state);
        // Outside rendering the state cell is empty; there is nothing below it to read.
        if (!t) return 0;
        // With the 0.92 distances and t = 0x20000, the word at 0x1f6a8 chooses between 0x1f594
        // (non-zero) and 0x1f598 (zero). If the chosen cell holds 0, the object is taken from 0x40
        // bytes below it.
        uint32_t p = word(t - ids.below1) ? t - ids.below2 - 4 : t - ids.below2;
        object = word(p);
        if (!object) object = word(p - ids.below3);
    }
    if (failed) return 0;
    if (!flag) return object;
    // No object, or one below the array, has no index; the division would make one up.
    if (!object || object < base) return 0;
    // With a size of 0x5c8, an object 0xb90 bytes past the base has index 2. The first object has
    // index 0, the same value as the answer for no object.
    return (object - base) / ids.size;
}

} // namespace objects

#ifdef _WIN32
#include "hubcore/memory_data.h"

// Either output pointer may be null. The returned text is static, also for an unknown filter, so
// the caller must not free it.
extern "C" const char *GetObjectName(int32_t filterIndex, int32_t *kind, int32_t *nameIndex) {
    int name = objects::nameIndexOf(static_cast<int>(hub::memoryData(100)), filterIndex);
    if (name < 0) {
        if (kind) *kind = -1;
        if (nameIndex) *nameIndex = -1;
        return objects::kUnknownName;
    }
    const objects::NameEntry &e = objects::nameEntry(name);
    if (kind) *kind = e.kind;
    if (nameIndex) *nameIndex = name;
    return e.name;
}

extern "C" uint32_t GetObjectProcessIndex(int32_t flag) {
    static bool fetched = false;
    static objects::ProcessIds ids;
    if (!fetched) {
        // The values fill ProcessIds by position, so their order must follow its fields; ids 108
        // and 109 come last for that reason. They are kept for later calls, so the first call has
        // to come when exedit's base is known: a base of 0 turns the addresses into 0.
        ids = {hub::memoryData(102), hub::memoryData(114), hub::memoryData(175),
               hub::memoryData(176), hub::memoryData(177), hub::memoryData(178),
               hub::memoryData(179), hub::memoryData(180), hub::memoryData(181),
               hub::memoryData(182), hub::memoryData(108), hub::memoryData(109)};
        fetched = true;
    }
    // A reader for this call only: memory may be freed or protected between calls.
    struct : objects::WordReader {
        // Remembers the span last found readable, so neighbouring words in one walk need no new
        // query.
        hub::EditorReader editor;
        bool read(uint32_t address, uint32_t &word) override { return editor.word(address, word); }
    } reader;
    return objects::processIndex(static_cast<int>(hub::memoryData(100)), flag, ids, reader);
}
#endif
