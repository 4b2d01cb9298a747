// GetObjectName and GetObjectProcessIndex of the built hubcore.auf beside the simulated
// exedit of several versions.
#include "hubcore/tests/hub_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef const char *(*GetObjectNameFn)(int32_t, int32_t *, int32_t *);
typedef uint32_t (*GetObjectProcessIndexFn)(int32_t);

struct ObjectExports : hubtest::Session {
    void start(const std::string &variant) {
        loadExedit(variant);
        loadHub();
        sim::Host::get().start();
        name = hubtest::exportOf<GetObjectNameFn>(hub->module, "GetObjectName");
        processIndex =
            hubtest::exportOf<GetObjectProcessIndexFn>(hub->module, "GetObjectProcessIndex");
        ASSERT_TRUE(name && processIndex && memoryData);
    }
    GetObjectNameFn name = nullptr;
    GetObjectProcessIndexFn processIndex = nullptr;
};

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
        int32_t kind = 99, index = 99;
        EXPECT_STREQ(name(c.filter, &kind, &index), c.text);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(index, c.nameIndex);
        // Either output may be left out.
        EXPECT_STREQ(name(c.filter, nullptr, nullptr), c.text);
        kind = 99;
        EXPECT_STREQ(name(c.filter, &kind, nullptr), c.text);
        EXPECT_EQ(kind, c.kind);
        index = 99;
        EXPECT_STREQ(name(c.filter, nullptr, &index), c.text);
        EXPECT_EQ(index, c.nameIndex);
        sim::Host::get().stop();
    }
}

// exedit's processing state, written into the simulated exedit at the hub's addresses.
struct ProcessIndex : ObjectExports {
    void start(const std::string &variant) {
        ObjectExports::start(variant);
        ASSERT_FALSE(HasFatalFailure());
        for (int id : {102, 108, 109, 114, 175, 176, 177, 178, 179, 180, 181, 182}) {
            answer[id] = memoryData(id);
            ASSERT_NE(answer[id], 0u) << id;
        }
        base = exeditBase() + 0x250000; // the object array, as far as addresses go
        size = answer[109];
        t = exeditBase() + 0x258000; // the address held at id 179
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
    uint32_t &cell(int id) { return at<uint32_t>(answer[id]); }
    uint32_t &below(uint32_t distance) { return at<uint32_t>(t - distance); }
    uint32_t answer[200] = {};
    uint32_t base = 0, size = 0, t = 0, o102 = 0;
};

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
    EXPECT_EQ(processIndex(0), base + 5 * size);
    cell(114) = 1;

    cell(176) = 1;
    EXPECT_EQ(processIndex(1), 3u);
    EXPECT_EQ(processIndex(0), o102);
    cell(176) = 0;

    cell(178) = 0x1234; // differs from O102 and 177 set
    cell(177) = 1;
    EXPECT_EQ(processIndex(7), 3u);
    cell(177) = 0;

    // The walk below the processing state.
    below(answer[181]) = base + 8 * size;
    EXPECT_EQ(processIndex(1), 8u);
    below(answer[180]) = 1;
    below(answer[181] + 4) = base + 9 * size;
    EXPECT_EQ(processIndex(1), 9u);
    below(answer[181] + 4) = 0;
    below(answer[181] + 4 + answer[182]) = base + 11 * size;
    EXPECT_EQ(processIndex(1), 11u);
    EXPECT_EQ(processIndex(0), base + 11 * size);

    cell(179) = 0; // not rendering: nothing below an empty cell is read
    EXPECT_EQ(processIndex(1), 0u);
}

TEST_F(ProcessIndex, WalkUnder091) {
    start("0.91");
    ASSERT_FALSE(HasFatalFailure());
    below(answer[181]) = base + 2 * size;
    EXPECT_EQ(processIndex(1), 2u);
    cell(176) = 1;
    EXPECT_EQ(processIndex(0), o102);
}

// Versions whose addresses the hub does not know answer 0 without reading exedit.
TEST_F(ObjectExports, VersionsWithoutAddressesAnswerZero) {
    for (const char *variant : {"0.90e4", "0.89j", "0.89i", "0.93"}) {
        SCOPED_TRACE(variant);
        start(variant);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(memoryData(102), 0u);
        EXPECT_EQ(processIndex(1), 0u);
        EXPECT_EQ(processIndex(0), 0u);
        sim::Host::get().stop();
    }
}

} // namespace
