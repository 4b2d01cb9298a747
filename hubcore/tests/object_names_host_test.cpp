// GetObjectName and GetObjectProcessIndex of the built hubcore.auf beside the simulated
// exedit of several versions.
#include "hubcore/tests/hub_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs two exports of the built hub in a simulated host: one names a filter index for the loaded
// exedit version, the other finds the object being processed. ObjectExports loads an exedit file,
// then the hub, then starts the host, and keeps the export pointers that the tests call. The name
// tests compare the results with a table of 108 names and, for each version, the indexes it lacks.
// ProcessIndex writes processing state into the simulated exedit at the addresses the hub itself
// reports, then checks which object the hub picks.
typedef const char *(*GetObjectNameFn)(int32_t, int32_t *, int32_t *);
typedef uint32_t (*GetObjectProcessIndexFn)(int32_t);

// The pointers are set only by start or startFile, so a test must call one of them before using
// the exports.
struct ObjectExports : hubtest::Session {
    void start(const std::string &variant) { startFile(hubtest::exeditFile(variant)); }
    void startFile(const std::string &exeditPath) {
        loadExeditFile(exeditPath);
        loadHub();
        sim::Host::get().start();
        name = hubtest::exportOf<GetObjectNameFn>(hub->module, "GetObjectName");
        processIndex =
            hubtest::exportOf<GetObjectProcessIndexFn>(hub->module, "GetObjectProcessIndex");
        // A failed ASSERT only leaves this function, not the test. Callers therefore check
        // HasFatalFailure() before they call through the pointers, which may still be null.
        ASSERT_TRUE(name && processIndex && memoryData);
    }
    // The message boxes since the last call: the hub's notice of an exedit it does not
    // know, or none.
    void expectUnknownExedit(bool unknown) {
        std::vector<std::string> texts;
        for (const sim::DialogRecord &d : sim::Dialogs::get().seen())
            texts.push_back(d.text);
        // Compares the whole list, so a second notice or an unrelated message box fails as well.
        EXPECT_EQ(texts, unknown ? std::vector<std::string>{hubtest::kExeditMessage}
                                 : std::vector<std::string>{});
        // Without this the notice for one version would still be counted when the next one is
        // checked.
        sim::Dialogs::get().clear();
    }
    GetObjectNameFn name = nullptr;
    GetObjectProcessIndexFn processIndex = nullptr;
};

// The filter index counts only the filters a version has, while the name index is fixed across
// versions. In 0.89j the names 7 and 8 do not exist, so filter 7 gives name index 9, and its last
// filter, 88, gives 107. One past the end, a negative filter and an exedit without a table all
// give the unknown name with -1 in both outputs.
TEST_F(ObjectExports, NamesByVersion) {
    struct Case {
        const char *variant;
        int32_t filter;
        const char *text;
        int32_t kind, nameIndex;
    } cases[] = {
        {"0.92", 0, "動画ファイル", 0, 0},      {"0.92", 107, "音量の調節(f)", 2, 107},
        {"0.92", 108, "不明", -1, -1},          {"0.92", -1, "不明", -1, -1},
        {"0.92", 10, "標準描画", 1, 10},        {"0.91", 15, "色調補正", 3, 15},
        {"0.89j", 7, "直前オブジェクト", 0, 9}, {"0.89j", 88, "音量の調節(f)", 2, 107},
        {"0.89j", 89, "不明", -1, -1},          {"0.90e4", 38, "フェード", 3, 39},
        {"0.89i", 0, "不明", -1, -1},           {"0.93", 0, "不明", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " filter " + std::to_string(c.filter));
        start(c.variant);
        ASSERT_FALSE(HasFatalFailure());
        // 0.89i has no names either, but only 0.93 is expected to bring up the notice.
        expectUnknownExedit(std::string(c.variant) == "0.93");
        // 99 is neither a kind nor an expected index in these cases, so an output that was not
        // written shows up.
        int32_t kind = 99, index = 99;
        EXPECT_STREQ(name(c.filter, &kind, &index), c.text);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(index, c.nameIndex);
        // Either output may be left out.
        EXPECT_STREQ(name(c.filter, nullptr, nullptr), c.text);
        // Reset because the first call left the right value here, and a call that wrote nothing
        // would otherwise pass.
        kind = 99;
        EXPECT_STREQ(name(c.filter, &kind, nullptr), c.text);
        EXPECT_EQ(kind, c.kind);
        index = 99;
        EXPECT_STREQ(name(c.filter, nullptr, &index), c.text);
        EXPECT_EQ(index, c.nameIndex);
        // Ends this session before the next case loads its own exedit and hub into the same
        // fixture.
        sim::Host::get().stop();
    }
}

// Every name with its kind, by name index, written out independently of the hub's table.
const struct {
    // A row's position is its name index, so inserting or moving a row shifts what the absent
    // lists in kGroups refer to. Rows 90 and 91 have the same name and kind; only the returned
    // index tells them apart.
    const char *name;
    // From 0 to 3. The rows with 2 are exactly those whose name ends in (f), which helps when
    // checking a new row.
    int32_t kind;
} kNames[] = {
    {"動画ファイル", 0},               // 0
    {"画像ファイル", 0},               // 1
    {"音声ファイル", 0},               // 2
    {"テキスト", 0},                   // 3
    {"図形", 0},                       // 4
    {"フレームバッファ", 0},           // 5
    {"音声波形", 0},                   // 6
    {"シーン", 0},                     // 7
    {"シーン(音声)", 0},               // 8
    {"直前オブジェクト", 0},           // 9
    {"標準描画", 1},                   // 10
    {"拡張描画", 1},                   // 11
    {"音声標準再生", 0},               // 12
    {"パーティクル出力", 1},           // 13
    {"シーンチェンジ(f)", 2},          // 14
    {"色調補正", 3},                   // 15
    {"色調補正(f)", 2},                // 16
    {"クリッピング", 3},               // 17
    {"ぼかし", 3},                     // 18
    {"境界ぼかし", 3},                 // 19
    {"ぼかし(f)", 2},                  // 20
    {"モザイク", 3},                   // 21
    {"モザイク(f)", 2},                // 22
    {"発光", 3},                       // 23
    {"発光(f)", 2},                    // 24
    {"閃光", 3},                       // 25
    {"拡散光", 3},                     // 26
    {"拡散光(f)", 2},                  // 27
    {"グロー", 3},                     // 28
    {"グロー(f)", 2},                  // 29
    {"クロマキー", 3},                 // 30
    {"カラーキー", 3},                 // 31
    {"ルミナンスキー", 3},             // 32
    {"ライト", 3},                     // 33
    {"シャドー", 3},                   // 34
    {"縁取り", 3},                     // 35
    {"凸エッジ", 3},                   // 36
    {"エッジ抽出", 3},                 // 37
    {"シャープ", 3},                   // 38
    {"フェード", 3},                   // 39
    {"ワイプ", 3},                     // 40
    {"マスク", 3},                     // 41
    {"斜めクリッピング", 3},           // 42
    {"放射ブラー", 3},                 // 43
    {"放射ブラー(f)", 2},              // 44
    {"方向ブラー", 3},                 // 45
    {"方向ブラー(f)", 2},              // 46
    {"レンズブラー", 3},               // 47
    {"レンズブラー(f)", 2},            // 48
    {"モーションブラー", 3},           // 49
    {"モーションブラー(f)", 2},        // 50
    {"座標", 3},                       // 51
    {"拡大率", 3},                     // 52
    {"透明度", 3},                     // 53
    {"回転", 3},                       // 54
    {"領域拡張", 3},                   // 55
    {"リサイズ", 3},                   // 56
    {"ローテーション", 3},             // 57
    {"振動", 3},                       // 58
    {"振動(f)", 2},                    // 59
    {"反転", 3},                       // 60
    {"反転(f)", 2},                    // 61
    {"ミラー", 3},                     // 62
    {"ラスター", 3},                   // 63
    {"ラスター(f)", 2},                // 64
    {"波紋", 3},                       // 65
    {"画像ループ", 3},                 // 66
    {"画像ループ(f)", 2},              // 67
    {"極座標変換", 3},                 // 68
    {"ディスプレイスメントマップ", 3}, // 69
    {"ノイズ", 3},                     // 70
    {"色ずれ", 3},                     // 71
    {"色ずれ(f)", 2},                  // 72
    {"単色化", 3},                     // 73
    {"単色化(f)", 2},                  // 74
    {"グラデーション", 3},             // 75
    {"拡張色指定", 3},                 // 76
    {"拡張色指定(f)", 2},              // 77
    {"特定色域変換", 3},               // 78
    {"アニメーション効果", 3},         // 79
    {"カスタムオブジェクト", 0},       // 80
    {"スクリプト制御", 3},             // 81
    {"動画ファイル合成", 3},           // 82
    {"画像ファイル合成", 3},           // 83
    {"インターレース解除", 3},         // 84
    {"カメラ制御オプション", 3},       // 85
    {"オフスクリーン描画", 3},         // 86
    {"オブジェクト分割", 3},           // 87
    {"部分フィルタ(f)", 2},            // 88
    {"音量フェード(f)", 2},            // 89
    {"音声ディレイ(f)", 2},            // 90
    {"音声ディレイ(f)", 2},            // 91
    {"モノラル化(f)", 2},              // 92
    {"時間制御", 0},                   // 93
    {"グループ制御", 0},               // 94
    {"カメラ制御", 0},                 // 95
    {"カメラ制御(拡張描画)", 0},       // 96
    {"カメラ効果", 3},                 // 97
    {"シャドー(カメラ効果)", 3},       // 98
    {"スクリプト(カメラ効果)", 3},     // 99
    {"ノイズ除去フィルタ(f)", 2},      // 100
    {"シャープフィルタ(f)", 2},        // 101
    {"ぼかしフィルタ(f)", 2},          // 102
    {"クリッピング&リサイズ(f)", 2},   // 103
    {"縁取りつぶし(f)", 2},            // 104
    {"色調補正2(f)", 2},               // 105
    {"拡張色調補正(f)", 2},            // 106
    {"音量の調節(f)", 2},              // 107
};
// The groups are checked against this same 108, so a new name means changing both and revisiting
// each absent list.
static_assert(sizeof kNames / sizeof kNames[0] == 108);

// exedit versions ('_' for '.') that share one table, its length and the name indexes
// missing from it.
const struct {
    std::vector<const char *> versions;
    // Number of filters, and therefore also the first filter index that must answer unknown.
    int32_t filters;
    // Together with filters this must add up to 108. For 0_90d, 106 filters and the two missing
    // names 29 and 38 do.
    std::vector<int32_t> absent;
} kGroups[] = {
    {{"0_89j", "0_89j2"},
     89,
     {7, 8, 28, 29, 38, 51, 52, 53, 54, 55, 56, 57, 69, 76, 77, 87, 93, 97, 99}},
    {{"0_89k"}, 92, {7, 8, 28, 29, 38, 51, 52, 53, 54, 55, 56, 57, 69, 87, 97, 99}},
    {{"0_89l", "0_89l2", "0_89l3", "0_89m", "0_89m2", "0_89n", "0_89o"},
     94,
     {7, 8, 28, 29, 38, 51, 52, 53, 54, 55, 56, 57, 69, 87}},
    {{"0_89p"}, 95, {7, 8, 28, 29, 38, 51, 52, 53, 54, 55, 56, 57, 69}},
    {{"0_89p2"}, 99, {7, 8, 28, 29, 38, 55, 56, 57, 69}},
    {{"0_90", "0_90a", "0_90a2", "0_90a3", "0_90a4"}, 101, {28, 29, 38, 55, 56, 57, 69}},
    {{"0_90b", "0_90c", "0_90c2"}, 103, {28, 29, 38, 57, 69}},
    {{"0_90c3", "0_90c4"}, 104, {28, 29, 38, 69}},
    {{"0_90d"}, 106, {29, 38}},
    {{"0_90d2", "0_90d3", "0_90e", "0_90e2", "0_90e3", "0_90e4", "0_90e5"}, 107, {38}},
    {{"0_91", "0_91a", "0_91b", "0_91c", "0_92"}, 108, {}},
};

// Every version of kGroups, in four parts (hubtest::rowsOfPart) that the shards share out.
struct EveryVersionPart : ObjectExports, testing::WithParamInterface<int> {
    // The case's name holds a '/'.
    std::string hostFolder() override {
        // The part number keeps the folders of the parts apart.
        return sim::freshDir("EveryNameAndKindInEveryVersion-" + std::to_string(GetParam()));
    }
};

// Each part builds the rows of all groups and then runs only its own share, so the check on the
// group lengths is made in every part.
TEST_P(EveryVersionPart, EveryNameAndKindInEveryVersion) {
    struct Row {
        const char *version;
        int32_t filters;
        std::vector<int32_t> present; // name index by filter index
    };
    std::vector<Row> rows;
    for (const auto &g : kGroups) {
        // Also guards the lookup below: present gets 108 entries less those in absent, so it has
        // at least filters entries and row.present[i] stays in range.
        ASSERT_EQ(g.filters + g.absent.size(), 108u);
        std::vector<int32_t> present;
        // Walks the names in order and skips the absent ones, so the position in present is the
        // filter index. With 29 and 38 missing, filter 28 is name 28, filter 29 is name 30 and
        // filter 37 is name 39.
        for (int32_t n = 0; n < 108; ++n)
            if (std::find(g.absent.begin(), g.absent.end(), n) == g.absent.end())
                present.push_back(n);
        for (const char *v : g.versions)
            rows.push_back({v, g.filters, present});
    }
    for (size_t r : hubtest::rowsOfPart(rows.size(), GetParam())) {
        const Row &row = rows[r];
        std::string text = hubtest::version(row.version);
        SCOPED_TRACE(text);
        std::string file = hubtest::exeditOfVersion(text);
        ASSERT_FALSE(file.empty());
        startFile(file);
        ASSERT_FALSE(HasFatalFailure());
        // Id 100 answers the index of the detected exedit version. Checking it first separates a
        // wrongly recognised file from a wrong name table.
        ASSERT_EQ(memoryData(100),
                  static_cast<uint32_t>(hubtest::indexIn(hubtest::kExeditVersionTexts, text)));
        for (int32_t i = 0; i < row.filters; ++i) {
            int32_t kind = 99, index = 99;
            const char *got = name(i, &kind, &index);
            int32_t n = row.present[i];
            EXPECT_STREQ(got, kNames[n].name) << "filter " << i;
            EXPECT_EQ(kind, kNames[n].kind) << "filter " << i;
            EXPECT_EQ(index, n) << "filter " << i;
        }
        // The first index past the version's filters must be unknown, even though the full table
        // of names may have more rows.
        int32_t kind = 99, index = 99;
        EXPECT_STREQ(name(row.filters, &kind, &index), "不明");
        EXPECT_EQ(kind, -1);
        EXPECT_EQ(index, -1);
        sim::Host::get().stop();
    }
}
INSTANTIATE_TEST_SUITE_P(ObjectExports, EveryVersionPart, testing::Range(0, hubtest::kTableParts));

// exedit's processing state, written into the simulated exedit at the hub's addresses.
struct ProcessIndex : ObjectExports {
    // Works only for versions where all of these ids have an answer, that is from 0.91 on. The
    // state it leaves is neutral: no script, no current object forced, and nothing found by the
    // walk.
    void start(const std::string &variant) {
        ObjectExports::start(variant);
        ASSERT_FALSE(HasFatalFailure());
        for (int id : {102, 108, 109, 114, 175, 176, 177, 178, 179, 180, 181, 182}) {
            answer[id] = memoryData(id);
            // A zero would make cell() write to address 0, or make two words of the walk coincide.
            ASSERT_NE(answer[id], 0u) << id;
        }
        base = exeditBase() + 0x250000; // the object array, as far as addresses go
        // Id 109 is the size of one object, 0x5c8 in 0.92, which converts between an index and an
        // address.
        size = answer[109];
        // 0x8000 bytes above base. The highest object used, index 11, ends at 12 * 0x5c8 = 0x4560,
        // well below the words of the walk, which lie within 0xaac bytes under t.
        t = exeditBase() + 0x258000; // the address held at id 179
        // Object 3, so a result of 3 shows that the hub took the object held at id 102.
        o102 = base + 3 * size;
        cell(108) = base;
        cell(102) = o102;
        cell(114) = 1;
        cell(175) = 0;
        cell(176) = 0;
        cell(177) = 0;
        cell(178) = o102;
        cell(179) = t;
        below(answer[180]) = 0;
        below(answer[181]) = 0;
        below(answer[181] + 4) = 0;
    }
    // The word at the address the hub gave for the id. Use it only for ids that are addresses;
    // 109, 180, 181 and 182 are plain numbers.
    uint32_t &cell(int id) { return at<uint32_t>(answer[id]); }
    // Counts down from t itself, not from what cell(179) holds, so it still reaches the same words
    // after a test changes that cell.
    uint32_t &below(uint32_t distance) { return at<uint32_t>(t - distance); }
    // Indexed by the id itself, so ids must stay below 200.
    uint32_t answer[200] = {};
    uint32_t base = 0, size = 0, t = 0, o102 = 0;
};

// Takes the sources in order: the script index, the current object at 102, then the walk. Each
// step undoes its own switch, because an earlier source left on would hide the later ones. Flag 0
// asks for the object's address and a nonzero flag for its index.
TEST_F(ProcessIndex, EveryBranchUnder092) {
    start("0.92");
    ASSERT_FALSE(HasFatalFailure());
    // The hub's addresses for 0.92 are the ones exedit 0.92 uses.
    EXPECT_EQ(answer[102], exeditBase() + 0x1b28d4);
    EXPECT_EQ(answer[179], exeditBase() + 0x1b24b8);
    EXPECT_EQ(size, 0x5c8u);

    cell(114) = 0; // a script is being processed
    cell(175) = 5;
    EXPECT_EQ(processIndex(1), 5u);
    // Index 5 becomes base + 5 * 0x5c8, which is base + 0x1ce8.
    EXPECT_EQ(processIndex(0), base + 5 * size);
    cell(114) = 1;

    cell(176) = 1;
    EXPECT_EQ(processIndex(1), 3u);
    EXPECT_EQ(processIndex(0), o102);
    cell(176) = 0;

    cell(178) = 0x1234; // differs from O102 and 177 set
    cell(177) = 1;
    // 7 instead of 1 shows that the flag is not compared with 1.
    EXPECT_EQ(processIndex(7), 3u);
    // Cell 178 keeps its differing value from here on, so the walk is also shown to be used when
    // 177 is clear.
    cell(177) = 0;

    // The walk below the processing state.
    below(answer[181]) = base + 8 * size;
    EXPECT_EQ(processIndex(1), 8u);
    // The word at distance 180 moves the read down by one word: with 0 it is at t - 0xa68, with 1
    // at t - 0xa6c.
    below(answer[180]) = 1;
    below(answer[181] + 4) = base + 9 * size;
    EXPECT_EQ(processIndex(1), 9u);
    below(answer[181] + 4) = 0;
    // With a null object at t - 0xa6c, the hub looks a further 0x40 bytes down, at t - 0xaac, and
    // finds object 11.
    below(answer[181] + 4 + answer[182]) = base + 11 * size;
    EXPECT_EQ(processIndex(1), 11u);
    EXPECT_EQ(processIndex(0), base + 11 * size);

    cell(179) = 0; // not rendering: nothing below an empty cell is read
    EXPECT_EQ(processIndex(1), 0u);
}

// In 0.91 the distances are 0x948 and 0xa58, not the 0x958 and 0xa68 of 0.92, so the walk must use
// the numbers of the loaded version.
TEST_F(ProcessIndex, WalkUnder091) {
    start("0.91");
    ASSERT_FALSE(HasFatalFailure());
    below(answer[181]) = base + 2 * size;
    EXPECT_EQ(processIndex(1), 2u);
    cell(176) = 1;
    // The walk would still find object 2, so getting o102 shows that cell 176 comes first.
    EXPECT_EQ(processIndex(0), o102);
}

// exedit's processing state as other plug-ins may have left it: addresses that lead nowhere
// answer 0 for either flag, and an object that is not there has no index.
TEST_F(ProcessIndex, ImplausibleProcessingStateAnswersZero) {
    start("0.92");
    ASSERT_FALSE(HasFatalFailure());
    hubtest::PagesWithHole pages(3, 1); // readable, unreadable, readable
    ASSERT_TRUE(pages.ok());
    // The words that the cases place at and below the state cell must stay within one page of the
    // hole's edge, otherwise they would land in a different page than intended.
    ASSERT_GT(pages.pageSize(), answer[181] + 4 + answer[182]);
    const uint32_t hole = pages.addressOf(1), after = pages.addressOf(2);
    auto word = [](uint32_t a) -> uint32_t & { return at<uint32_t>(a); };
    const uint32_t d180 = answer[180], d181 = answer[181], d182 = answer[182];
    struct Case {
        const char *what;
        // Applied on top of the neutral state, so a case sets only what it needs.
        std::function<void()> spoil;
        // What flag 1 and flag 0 must return. They can differ: for an object below the array the
        // index is 0, but the address is still handed out.
        uint32_t index, address;
    };
    const std::vector<Case> cases = {
        {"state cell at unreadable memory", [&] { cell(179) = hole + d180 + 16; }, 0, 0},
        {"state cell so low that the words below it wrap", [&] { cell(179) = 0x100; }, 0, 0},
        {"state cell at the top of the address space", [&] { cell(179) = 0xfffffff0; }, 0, 0},
        {"null object, and the one below it unreadable",
         [&] {
             // P lies at t2 - d181 = after + 32, and 0x40 bytes lower is after - 32, which is
             // inside the hole.
             uint32_t t2 = after + d181 + 32; // P in readable memory, P - 182 in the hole
             cell(179) = t2;
             word(t2 - d180) = 0;
             word(t2 - d181) = 0;
         },
         0, 0},
        {"the same with the object below it readable",
         [&] {
             uint32_t t2 = after + d181 + d182; // P - 182 is the first readable word
             cell(179) = t2;
             word(t2 - d180) = 0;
             word(t2 - d181) = 0;
             word(t2 - d181 - d182) = base + 4 * size;
         },
         4, base + 4 * size},
        {"null object in readable memory", [&] {}, 0, 0},
        {"null current object",
         [&] {
             cell(176) = 1;
             cell(102) = 0;
         },
         0, 0},
        {"current object below the array",
         [&] {
             cell(176) = 1;
             cell(102) = base - size;
         },
         0, base - size},
        {"script index far past the array: handed out as exedit holds it, nothing read there",
         [&] {
             // The address is worked out in 32 bits and wraps: 0x7fffffff * 0x5c8 comes to minus
             // 0x5c8, so the expected address is base - 0x5c8.
             cell(114) = 0;
             cell(175) = 0x7fffffff;
         },
         0x7fffffffu, base + 0x7fffffffu * size},
    };
    for (const Case &c : cases) {
        // as start() left it: the walk, with nothing below the state cell yet
        cell(102) = o102;
        // Cells 177 and 178 are not restored because no case changes them; a new case that does
        // must add them here.
        cell(114) = 1;
        cell(175) = 0;
        cell(176) = 0;
        cell(179) = t;
        c.spoil();
        EXPECT_EQ(processIndex(1), c.index) << c.what;
        EXPECT_EQ(processIndex(0), c.address) << c.what;
    }
}

// Versions whose addresses the hub does not know answer 0 without reading exedit.
TEST_F(ObjectExports, VersionsWithoutAddressesAnswerZero) {
    for (const char *variant : {"0.90e4", "0.89j", "0.89i", "0.93"}) {
        SCOPED_TRACE(variant);
        // Uses the plain fixture because ProcessIndex::start would fail at once on the zero
        // answers that are expected here.
        start(variant);
        ASSERT_FALSE(HasFatalFailure());
        expectUnknownExedit(std::string(variant) == "0.93");
        EXPECT_EQ(memoryData(102), 0u);
        EXPECT_EQ(processIndex(1), 0u);
        EXPECT_EQ(processIndex(0), 0u);
        sim::Host::get().stop();
    }
}

} // namespace
