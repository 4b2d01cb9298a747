// The project-data registry: records, both save passes, loading, claims, notifications,
// exits, malformed blocks and memory running out.
#include "hubcore/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::string;

HOST_FUNCS *const kFuncs = reinterpret_cast<HOST_FUNCS *>(0x1234);
void *const kEdit = reinterpret_cast<void *>(0x5678);

// ---- an allocator that can run out -------------------------------------------------------

int g_allocations = 0;
int g_failAt = -1;     // number of the allocation that fails
size_t g_failSize = 0; // or: every allocation of this size fails
int g_step = 0;        // set by a test before each step it takes
int g_refusedStep = -1;
size_t g_refusedSize = 0; // the step and size of the allocation refused by number
void *testAllocate(size_t n) {
    int k = g_allocations++;
    if (k == g_failAt) {
        g_refusedStep = g_step;
        g_refusedSize = n;
        return nullptr;
    }
    if (g_failSize && n == g_failSize) return nullptr;
    // Fresh blocks hold what an earlier user left there, as the C runtime's do.
    void *p = std::malloc(n ? n : 1);
    if (p) std::memset(p, 0xA5, n ? n : 1);
    return p;
}
void testRelease(void *p) {
    std::free(p);
}
const hub::Allocator kTestAllocator{testAllocate, testRelease};

struct RegistryTest : testing::Test {
    void SetUp() override {
        g_allocations = 0;
        g_failAt = -1;
        g_failSize = 0;
        calls().clear();
        data().clear();
        answers().clear();
    }
    hub::Registry registry{kTestAllocator};

    // What the callbacks did, in order.
    static std::vector<std::string> &calls() {
        static std::vector<std::string> v;
        return v;
    }
    // Data each save callback hands out, and its answer, by user value.
    static std::map<intptr_t, Bytes> &data() {
        static std::map<intptr_t, Bytes> m;
        return m;
    }
    static std::map<intptr_t, int> &answers() {
        static std::map<intptr_t, int> m;
        return m;
    }

    Bytes save() {
        int32_t size = registry.projectSaveSize(kFuncs, kEdit);
        Bytes out(static_cast<size_t>(size), '\x55');
        registry.projectSaveWrite(kFuncs, kEdit, reinterpret_cast<uint8_t *>(&out[0]));
        return out;
    }
    void load(const Bytes &block) {
        // an exact-size copy, so the sanitizer sees any read past the block
        std::vector<uint8_t> exact(block.begin(), block.end());
        registry.projectLoad(kFuncs, kEdit, exact.empty() ? nullptr : exact.data(),
                             static_cast<int32_t>(exact.size()));
    }
    std::vector<std::pair<std::string, Bytes>> pending() const {
        std::vector<std::pair<std::string, Bytes>> out;
        const char *name;
        const uint8_t *p;
        int32_t size;
        for (size_t i = 0; registry.pendingAt(i, &name, &p, &size); ++i)
            out.emplace_back(name, Bytes(reinterpret_cast<const char *>(p), size));
        return out;
    }
};

std::string contextText(const char *what, REGISTER_CONTEXT *c) {
    return std::string(what) + " user=" + std::to_string(c->user) +
           (c->funcs == kFuncs ? " funcs" : " nofuncs") + (c->edit == kEdit ? " edit" : " noedit");
}

template <int K> int saveCallback(void *buffer, int32_t *size, REGISTER_CONTEXT *c) {
    RegistryTest::calls().push_back(contextText(buffer ? "write" : "size", c) +
                                    " got=" + std::to_string(*size));
    const Bytes &d = RegistryTest::data()[c->user];
    auto answer = RegistryTest::answers().find(c->user);
    int result = answer == RegistryTest::answers().end() ? 1 : answer->second;
    if (!buffer)
        *size = static_cast<int32_t>(d.size());
    else
        std::memcpy(buffer, d.data(), std::min<size_t>(d.size(), static_cast<size_t>(*size)));
    return result;
}

template <int K> int loadCallback(void *p, int32_t size, REGISTER_CONTEXT *c) {
    RegistryTest::calls().push_back(contextText("load", c) + " " +
                                    Bytes(static_cast<char *>(p), static_cast<size_t>(size)));
    return 0;
}

template <int K> int notifyCallback(REGISTER_CONTEXT *c) {
    RegistryTest::calls().push_back(contextText("notify", c) + " k=" + std::to_string(K));
    return 0;
}

Bytes record(const std::string &name, uint8_t flag, const Bytes &data) {
    Bytes r = name;
    r += '\0';
    r += static_cast<char>(flag);
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        r += static_cast<char>(n >> (8 * i));
    return r + data;
}

Bytes rawRecord(const std::string &name, uint8_t flag, int32_t size, const Bytes &data) {
    Bytes r = name;
    r += '\0';
    r += static_cast<char>(flag);
    uint32_t n = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        r += static_cast<char>(n >> (8 * i));
    return r + data;
}

// ---- saving ------------------------------------------------------------------------------

TEST_F(RegistryTest, SavePassesWriteWhatTheSizingAnnounced) {
    data()[1] = "alpha";
    data()[2] = "bb";
    EXPECT_EQ(registry.registerSave("A", saveCallback<1>, 1), 1);
    EXPECT_EQ(registry.registerSave("名前", saveCallback<2>, 2), 1);
    Bytes block = save();
    EXPECT_EQ(block, record("A", 1, "alpha") + record("名前", 1, "bb"));
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "size user=1 funcs edit got=0", "size user=2 funcs edit got=0",
                           "write user=1 funcs edit got=5", "write user=2 funcs edit got=2"}));
}

// Every byte of the little-endian size counts, on writing and on reading back.
TEST_F(RegistryTest, LargeRecordSizeRoundTrips) {
    const size_t size = 0x01020304;
    data()[1] = Bytes(size, 'd');
    data()[1][size - 1] = 'e';
    registry.registerSave("L", saveCallback<1>, 1);
    Bytes block = save();
    ASSERT_EQ(block.size(), 2 + 5 + size);
    EXPECT_EQ(block.substr(0, 7), Bytes("L\0\x01\x04\x03\x02\x01", 7));
    load(block + record("next", 1, "n"));
    auto got = pending();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second.size(), size);
    EXPECT_EQ(got[0].second.back(), 'e');
    EXPECT_EQ(got[1], (std::pair<std::string, Bytes>{"next", "n"}));
}

TEST_F(RegistryTest, RegistrationsWithoutDataWriteNothing) {
    data()[1] = "x";
    answers()[1] = 0; // no data, whatever the size
    data()[2] = "";   // data, but of size 0
    data()[3] = "kept";
    struct Negative { // data, but a size below 0
        static int save(void *, int32_t *size, REGISTER_CONTEXT *) {
            *size = -3;
            return 1;
        }
    };
    registry.registerSave("none", saveCallback<1>, 1);
    registry.registerSave("empty", saveCallback<2>, 2);
    registry.registerSave("negative", Negative::save, 4);
    registry.registerSave("kept", saveCallback<3>, 3);
    EXPECT_EQ(save(), record("kept", 1, "kept"));
}

TEST_F(RegistryTest, SameCallbackTwiceKeepsTheFirstName) {
    data()[1] = "d";
    EXPECT_EQ(registry.registerSave("first", saveCallback<1>, 1), 1);
    EXPECT_EQ(registry.registerSave("second", saveCallback<1>, 2), 1);
    EXPECT_EQ(registry.saveCount(), 1u);
    EXPECT_EQ(save(), record("first", 1, "d"));
}

// Enough callbacks that some share a home slot of the lookup: each is still known again.
TEST_F(RegistryTest, SameCallbacksAgainAmongManyAddNothing) {
    constexpr int kMany = 64;
    auto registerAll = [this]<size_t... K>(const char *name, std::index_sequence<K...>) {
        return (registry.registerSave(name, saveCallback<int(K)>, 0) + ...);
    };
    ASSERT_EQ(registerAll("first", std::make_index_sequence<kMany>()), kMany);
    ASSERT_EQ(registerAll("again", std::make_index_sequence<kMany>()), kMany);
    EXPECT_EQ(registry.saveCount(), size_t(kMany));
}

TEST_F(RegistryTest, WritingPassKeepsTheAnnouncedLength) {
    data()[1] = "abc";
    registry.registerSave("x", saveCallback<1>, 1);
    int32_t size = registry.projectSaveSize(kFuncs, kEdit);
    ASSERT_EQ(size, 1 + 6 + 3);
    // the callback changes its mind between the passes: zeros of the stored size
    answers()[1] = 0;
    data()[1] = "longer data";
    Bytes out(static_cast<size_t>(size), '\x55');
    registry.projectSaveWrite(kFuncs, kEdit, reinterpret_cast<uint8_t *>(&out[0]));
    EXPECT_EQ(out, record("x", 1, Bytes(3, '\0')));
    // a writing pass without a sizing pass before it writes nothing
    Bytes none(4, '\x55');
    registry.projectSaveWrite(kFuncs, kEdit, reinterpret_cast<uint8_t *>(&none[0]));
    EXPECT_EQ(none, Bytes(4, '\x55'));
}

// A callback that fills less of the scratch buffer than it announced: the rest goes into the
// project file as zeros, never as whatever the heap held there.
TEST_F(RegistryTest, ShortWriteIsPaddedWithZeros) {
    data()[1] = "abcd";
    registry.registerSave("x", saveCallback<1>, 1);
    int32_t size = registry.projectSaveSize(kFuncs, kEdit);
    ASSERT_EQ(size, 1 + 6 + 4);
    data()[1] = "a";
    Bytes out(static_cast<size_t>(size), '\x55');
    registry.projectSaveWrite(kFuncs, kEdit, reinterpret_cast<uint8_t *>(&out[0]));
    EXPECT_EQ(out, record("x", 1, Bytes("a") + Bytes(3, '\0')));
}

TEST_F(RegistryTest, ScratchBufferThatCannotBeHadGivesADeadRecord) {
    data()[1] = "0123456789abcdef0123"; // 20 bytes: the only allocation of that size
    data()[2] = "ok";
    registry.registerSave("big", saveCallback<1>, 1);
    registry.registerSave("small", saveCallback<2>, 2);
    g_failSize = 20;
    EXPECT_EQ(save(), record("big", 0, Bytes(20, '\0')) + record("small", 1, "ok"));
    // a dead record is skipped when loaded
    load(record("big", 0, Bytes(20, '\0')) + record("small", 1, "ok"));
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending()[0].first, "small");
}

// ---- loading -----------------------------------------------------------------------------

TEST_F(RegistryTest, DeadRecordsAreDroppedAndTheRestCarriedOver) {
    Bytes a = record("A", 1, "aaa"), b = record("B", 0, "bbb"), c = record("C", 7, "c");
    load(a + b + c);
    auto p = pending();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], (std::pair<std::string, Bytes>("A", "aaa")));
    EXPECT_EQ(p[1], (std::pair<std::string, Bytes>("C", "c")));
    // written back unchanged, each with flag 1
    EXPECT_EQ(save(), a + record("C", 1, "c"));
    EXPECT_EQ(save(), a + record("C", 1, "c")); // and again: pending blocks stay
}

TEST_F(RegistryTest, ClaimDeliversTheFirstBlockOfTheNameOnce) {
    load(record("X", 1, "one") + record("Y", 1, "y") + record("X", 1, "two"));
    EXPECT_EQ(registry.registerLoad("X", loadCallback<1>, 9, nullptr, 0), 1);
    EXPECT_EQ(calls().back(), "load user=9 funcs edit one");
    EXPECT_EQ(registry.registerLoad("X", loadCallback<1>, 9, nullptr, 0), 1);
    EXPECT_EQ(calls().back(), "load user=9 funcs edit two");
    EXPECT_EQ(registry.registerLoad("X", loadCallback<1>, 9, nullptr, 0), 0);
    EXPECT_EQ(registry.registerLoad("x", loadCallback<1>, 9, nullptr, 0), 0); // exact bytes
    EXPECT_EQ(pending(), (std::vector<std::pair<std::string, Bytes>>{{"Y", "y"}}));
    EXPECT_EQ(save(), record("Y", 1, "y"));
}

TEST_F(RegistryTest, OwnRecordComesBeforeAnUnclaimedOneOfTheSameName) {
    load(record("N", 1, "old"));
    data()[1] = "new";
    registry.registerSave("N", saveCallback<1>, 1);
    Bytes block = save();
    EXPECT_EQ(block, record("N", 1, "new") + record("N", 1, "old"));
    load(block);
    registry.registerLoad("N", loadCallback<1>, 0, nullptr, 0);
    EXPECT_EQ(calls().back(), "load user=0 funcs edit new");
}

TEST_F(RegistryTest, NotificationsFireOnceAtTheNextLoad) {
    EXPECT_EQ(registry.registerLoad("absent", loadCallback<1>, 1, notifyCallback<1>, 41), 0);
    registry.registerLoad("absent", loadCallback<1>, 1, notifyCallback<1>, 42); // kept once
    registry.registerLoad(nullptr, nullptr, 0, notifyCallback<2>, 43);
    EXPECT_EQ(registry.notifyCount(), 2u);
    EXPECT_TRUE(calls().empty());
    load("");
    EXPECT_EQ(calls(), (std::vector<std::string>{"notify user=41 funcs edit k=1",
                                                 "notify user=43 funcs edit k=2"}));
    load("");
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(RegistryTest, NotificationRegisteringDuringItsCallIsGoneAfterTheLoad) {
    static hub::Registry *self;
    self = &registry;
    struct Again {
        static int notify(REGISTER_CONTEXT *c) {
            RegistryTest::calls().push_back(contextText("again", c));
            // still in the list: this changes nothing, not even the value
            self->registerLoad(nullptr, nullptr, 0, notify, 99);
            // a new one joins the list being walked and is called in this walk
            self->registerLoad(nullptr, nullptr, 0, notifyCallback<3>, 7);
            return 0;
        }
    };
    registry.registerLoad(nullptr, nullptr, 0, Again::notify, 5);
    registry.registerLoad(nullptr, nullptr, 0, notifyCallback<1>, 6);
    load("");
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"again user=5 funcs edit", "notify user=6 funcs edit k=1",
                                        "notify user=7 funcs edit k=3"}));
    EXPECT_EQ(registry.notifyCount(), 0u);
    calls().clear();
    load("");
    EXPECT_TRUE(calls().empty()) << "nothing fires at the next load";
    // The list is usable again afterwards.
    registry.registerLoad(nullptr, nullptr, 0, Again::notify, 8);
    EXPECT_EQ(registry.notifyCount(), 1u);
}

TEST_F(RegistryTest, LoadDropsSaveRegistrationsAndOldPendingBlocks) {
    data()[1] = "d";
    registry.registerSave("s", saveCallback<1>, 1);
    load(record("old", 1, "o"));
    EXPECT_EQ(registry.saveCount(), 0u);
    load(record("new", 1, "n"));
    EXPECT_EQ(pending(), (std::vector<std::pair<std::string, Bytes>>{{"new", "n"}}));
    load("");
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(save(), "");
    // No data, whatever size comes with it, leaves the list empty as well.
    load(record("new", 1, "n"));
    registry.projectLoad(kFuncs, kEdit, nullptr, 10);
    EXPECT_TRUE(pending().empty());
}

TEST_F(RegistryTest, MalformedBlocksKeepTheRecordsBeforeAndReadNothingPast) {
    Bytes good = record("ok", 1, "data") + record("", 1, "");
    struct Case {
        const char *what;
        Bytes tail;
    };
    const Case cases[] = {
        {"name without NUL", "name"},
        {"no flag", Bytes("nm\0", 3)},
        {"size field cut", Bytes("nm\0\1\4\0", 6)},
        {"negative size", rawRecord("nm", 1, -1, "xxxx")},
        {"size past the end", rawRecord("nm", 1, 5, "abcd")},
        {"huge size", rawRecord("nm", 1, 0x7fffffff, "abcd")},
    };
    for (const Case &c : cases) {
        load(good + c.tail);
        EXPECT_EQ(pending(), (std::vector<std::pair<std::string, Bytes>>{{"ok", "data"}, {"", ""}}))
            << c.what;
        EXPECT_EQ(save(), good) << c.what;
        load(c.tail); // alone
        EXPECT_TRUE(pending().empty()) << c.what;
    }
}

TEST_F(RegistryTest, ClaimingInsideACallbackIsSafe) {
    load(record("A", 1, "a") + record("A", 1, "second"));
    static hub::Registry *self;
    self = &registry;
    struct Reenter {
        static int load(void *, int32_t, REGISTER_CONTEXT *) {
            // the block being delivered is already taken: this gets the next one
            RegistryTest::calls().push_back(
                "inner=" + std::to_string(self->registerLoad("A", loadCallback<2>, 0, nullptr, 0)));
            return 0;
        }
    };
    EXPECT_EQ(registry.registerLoad("A", Reenter::load, 0, nullptr, 0), 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"load user=0 funcs edit second", "inner=1"}));
    EXPECT_TRUE(pending().empty());
}

TEST_F(RegistryTest, ManyClaimsInOrder) {
    Bytes block;
    for (int i = 0; i < 1000; ++i)
        block += record("b" + std::to_string(i), 1, std::to_string(i));
    load(block);
    for (int i = 0; i < 1000; i += 2)
        ASSERT_EQ(registry.registerLoad(("b" + std::to_string(i)).c_str(), loadCallback<1>, i,
                                        nullptr, 0),
                  1);
    EXPECT_EQ(registry.pendingCount(), 500u);
    Bytes rest;
    for (int i = 1; i < 1000; i += 2)
        rest += record("b" + std::to_string(i), 1, std::to_string(i));
    EXPECT_EQ(save(), rest);
}

// Claims that leave the first block pending: when the list is tidied, what is left keeps its
// blocks and their order.
TEST_F(RegistryTest, ClaimsBehindAPendingFirstBlockKeepTheRest) {
    Bytes block;
    for (const char *name : {"A", "B", "C", "D", "E"})
        block += record(name, 1, name);
    load(block);
    for (const char *name : {"B", "C", "D"})
        ASSERT_EQ(registry.registerLoad(name, loadCallback<1>, 0, nullptr, 0), 1) << name;
    EXPECT_EQ(pending(), (std::vector<std::pair<std::string, Bytes>>{{"A", "A"}, {"E", "E"}}));
    EXPECT_EQ(save(), record("A", 1, "A") + record("E", 1, "E"));
}

// Registrations that could only be called through null, or named by nothing, are refused;
// a block that a claim without a callback names stays pending.
TEST_F(RegistryTest, NullNamesAndCallbacksAreRefused) {
    data()[1] = "d";
    EXPECT_EQ(registry.registerSave(nullptr, saveCallback<1>, 1), 0);
    EXPECT_EQ(registry.registerSave("no callback", nullptr, 1), 0);
    EXPECT_EQ(registry.saveCount(), 0u);
    EXPECT_EQ(registry.registerExit(nullptr, 1), 0);
    EXPECT_EQ(registry.exitCount(), 0u);
    registry.runExit(kFuncs);
    load(record("X", 1, "x"));
    EXPECT_EQ(registry.registerLoad("X", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(save(), record("X", 1, "x"));
    EXPECT_EQ(registry.registerLoad("X", loadCallback<1>, 3, nullptr, 0), 1);
    EXPECT_EQ(calls(), std::vector<std::string>{"load user=3 funcs edit x"});
}

// ---- exits -------------------------------------------------------------------------------

TEST_F(RegistryTest, ExitsRunOnceInOrderWithoutEditHandle) {
    EXPECT_EQ(registry.registerExit(notifyCallback<1>, 10), 1);
    EXPECT_EQ(registry.registerExit(notifyCallback<2>, 20), 1);
    EXPECT_EQ(registry.registerExit(notifyCallback<1>, 30), 1); // already there
    EXPECT_EQ(registry.exitCount(), 2u);
    registry.runExit(kFuncs);
    EXPECT_EQ(calls(), (std::vector<std::string>{"notify user=10 funcs noedit k=1",
                                                 "notify user=20 funcs noedit k=2"}));
    registry.runExit(kFuncs);
    EXPECT_EQ(calls().size(), 2u);
}

// An exit registered while the exits run is called in the same run; the one being run stays
// listed during its call, so registering it again changes nothing. Afterwards the list is
// empty: nothing runs twice.
TEST_F(RegistryTest, ExitRegisteredDuringTheExitsRunsInTheSameRun) {
    static hub::Registry *self;
    self = &registry;
    struct Again {
        static int exit(REGISTER_CONTEXT *c) {
            RegistryTest::calls().push_back(contextText("again", c));
            self->registerExit(exit, 99);
            self->registerExit(notifyCallback<2>, 8);
            return 0;
        }
    };
    registry.registerExit(Again::exit, 7);
    registry.registerExit(notifyCallback<1>, 6);
    registry.runExit(kFuncs);
    EXPECT_EQ(calls(), (std::vector<std::string>{"again user=7 funcs noedit",
                                                 "notify user=6 funcs noedit k=1",
                                                 "notify user=8 funcs noedit k=2"}));
    EXPECT_EQ(registry.exitCount(), 0u);
    calls().clear();
    registry.runExit(kFuncs);
    EXPECT_TRUE(calls().empty()) << "an exit ran twice";
    // The list is usable again afterwards.
    EXPECT_EQ(registry.registerExit(notifyCallback<1>, 5), 1);
    EXPECT_EQ(registry.exitCount(), 1u);
}

// The block's length is a signed 32-bit number: a registration that would take the total
// past it writes nothing; one that reaches it exactly is kept.
TEST_F(RegistryTest, SizingTotalStaysWithinThe32BitLength) {
    struct Huge {
        static int save(void *, int32_t *size, REGISTER_CONTEXT *c) {
            *size = static_cast<int32_t>(c->user);
            return 1;
        }
    };
    data()[2] = "abc"; // a record of 1 + 6 + 3 bytes
    for (int32_t room : {10, 9}) {
        hub::Registry r{kTestAllocator};
        // the first record leaves `room` bytes below the limit
        r.registerSave("h", Huge::save, INT32_MAX - 7 - room);
        r.registerSave("s", saveCallback<2>, 2);
        EXPECT_EQ(r.projectSaveSize(kFuncs, kEdit), room >= 10 ? INT32_MAX : INT32_MAX - room)
            << room;
    }
}

TEST_F(RegistryTest, HubExitForgetsProjectListsButNotExits) {
    data()[1] = "d";
    registry.registerSave("s", saveCallback<1>, 1);
    registry.registerLoad("x", loadCallback<1>, 0, notifyCallback<1>, 0);
    registry.registerExit(notifyCallback<2>, 0);
    load(record("p", 1, "q"));
    registry.registerLoad("x", loadCallback<1>, 0, notifyCallback<1>, 0);
    calls().clear(); // the first notification fired at the load
    registry.releaseProjectLists();
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(registry.saveCount(), 0u);
    EXPECT_EQ(registry.pendingCount(), 0u);
    EXPECT_EQ(registry.notifyCount(), 0u);
    EXPECT_EQ(registry.exitCount(), 1u);
}

// ---- memory running out ------------------------------------------------------------------

TEST_F(RegistryTest, RegistrationReportsExhaustedMemory) {
    for (int failAt = 0; failAt < 3; ++failAt) {
        hub::Registry r{kTestAllocator};
        g_allocations = 0;
        g_failAt = failAt; // the name copy, the list, the callback set
        EXPECT_EQ(r.registerSave("name", saveCallback<1>, 1), 0) << failAt;
        EXPECT_EQ(r.saveCount(), 0u);
        g_failAt = -1;
        EXPECT_EQ(r.registerSave("name", saveCallback<1>, 1), 1) << failAt; // nothing half-added
        EXPECT_EQ(r.saveCount(), 1u);
    }
    for (int failAt = 0; failAt < 2; ++failAt) {
        hub::Registry r{kTestAllocator};
        g_allocations = 0;
        g_failAt = failAt;
        EXPECT_EQ(r.registerExit(notifyCallback<1>, 1), 0);
        EXPECT_EQ(r.exitCount(), 0u);
        g_allocations = 0;
        EXPECT_EQ(r.registerLoad("n", loadCallback<1>, 0, notifyCallback<1>, 0), 0);
        EXPECT_EQ(r.notifyCount(), 0u); // silently not added
    }
}

// A whole project cycle (registrations, a load with pending blocks, a claim, a save, the
// exit) with each allocation failing in turn. The refused allocation's step and size decide
// the documented result: the registration that needed it answers 0 and is absent, a record
// that could not be copied is dropped (both when the list itself could not be had), a save
// whose scratch buffer could not be had writes a dead record of zeros; everything else goes
// on as without failures. Nothing leaks (the sanitizer checks at exit).
TEST_F(RegistryTest, EveryAllocationFailingInTurn) {
    enum Step { SaveA, Exit, LoadX, ProjectLoad, ClaimZ, SaveAAgain, SaveB, Save, Steps };
    data()[1] = "one";
    data()[2] = "second";
    // Copy sizes of the load: names 2 ("x") and 3 ("zz"), data 4 and 7; the pending list is
    // larger. Scratch buffers of the save: 3 ("one") and 6 ("second").
    const Bytes block =
        record("x", 1, "xxxx") + record("y", 0, "dead") + record("zz", 1, "zzzzzzz");
    struct Outcome {
        int answers[Steps] = {};
        Bytes out;
        std::vector<std::string> calls;
    };
    auto cycle = [&]() {
        Outcome o;
        calls().clear();
        hub::Registry r{kTestAllocator};
        g_step = SaveA;
        o.answers[SaveA] = r.registerSave("a", saveCallback<1>, 1);
        g_step = Exit;
        o.answers[Exit] = r.registerExit(notifyCallback<3>, 3);
        g_step = LoadX;
        o.answers[LoadX] = r.registerLoad("x", loadCallback<1>, 4, notifyCallback<4>, 5);
        g_step = ProjectLoad;
        std::vector<uint8_t> exact(block.begin(), block.end());
        r.projectLoad(kFuncs, kEdit, exact.data(), static_cast<int32_t>(exact.size()));
        g_step = ClaimZ;
        o.answers[ClaimZ] = r.registerLoad("zz", loadCallback<2>, 6, nullptr, 0);
        g_step = SaveAAgain;
        o.answers[SaveAAgain] = r.registerSave("a", saveCallback<1>, 1);
        g_step = SaveB;
        o.answers[SaveB] = r.registerSave("b", saveCallback<2>, 2);
        g_step = Save;
        int32_t size = r.projectSaveSize(kFuncs, kEdit);
        o.out.assign(static_cast<size_t>(size), '\x55');
        r.projectSaveWrite(kFuncs, kEdit, reinterpret_cast<uint8_t *>(&o.out[0]));
        r.runExit(kFuncs);
        g_step = Steps;
        o.calls = calls();
        return o;
    };
    g_failAt = -1;
    g_allocations = 0;
    const Outcome whole = cycle();
    EXPECT_EQ(whole.out, record("a", 1, "one") + record("b", 1, "second") + record("x", 1, "xxxx"));
    const int total = g_allocations;
    ASSERT_GT(total, 10);

    std::vector<std::pair<int, size_t>> refused;
    for (int k = 0; k < total; ++k) {
        g_allocations = 0;
        g_failAt = k;
        g_refusedStep = -1;
        const Outcome o = cycle();
        const int step = g_refusedStep;
        const size_t n = g_refusedSize;
        ASSERT_NE(step, -1) << "allocation " << k << " was not made again";
        refused.emplace_back(step, n);
        const bool listLost = step == ProjectLoad && n != 2 && n != 3 && n != 4 && n != 7;
        const bool xKept = step != ProjectLoad || (!listLost && n != 2 && n != 4);
        const bool zKept = step != ProjectLoad || (!listLost && n != 3 && n != 7);
        const bool aDead = step == Save && n == 3, bDead = step == Save && n == 6;
        std::string at = "failing allocation " + std::to_string(k) + " (step " +
                         std::to_string(step) + ", " + std::to_string(n) + " bytes)";
        for (int s : {SaveA, Exit, SaveAAgain, SaveB})
            EXPECT_EQ(o.answers[s], step == s ? 0 : 1) << at << ", answer of step " << s;
        EXPECT_EQ(o.answers[LoadX], 0) << at; // nothing was pending yet
        EXPECT_EQ(o.answers[ClaimZ], zKept ? 1 : 0) << at;
        Bytes expected;
        if (step != SaveAAgain)
            expected += record("a", aDead ? 0 : 1, aDead ? Bytes(3, '\0') : "one");
        if (step != SaveB)
            expected += record("b", bDead ? 0 : 1, bDead ? Bytes(6, '\0') : "second");
        if (xKept) expected += record("x", 1, "xxxx");
        EXPECT_EQ(o.out, expected) << at;
        std::vector<std::string> expectedCalls;
        if (step != LoadX) expectedCalls.push_back("notify user=5 funcs edit k=4");
        if (zKept) expectedCalls.push_back("load user=6 funcs edit zzzzzzz");
        if (step != SaveAAgain) expectedCalls.push_back("size user=1 funcs edit got=0");
        if (step != SaveB) expectedCalls.push_back("size user=2 funcs edit got=0");
        if (step != SaveAAgain && !aDead) expectedCalls.push_back("write user=1 funcs edit got=3");
        if (step != SaveB && !bDead) expectedCalls.push_back("write user=2 funcs edit got=6");
        if (step != Exit) expectedCalls.push_back("notify user=3 funcs noedit k=3");
        EXPECT_EQ(o.calls, expectedCalls) << at;
    }
    // Every allocation of the cycle was refused once, among them each copy of the load and
    // each scratch buffer of the save.
    for (int s : {SaveA, Exit, LoadX, SaveAAgain, SaveB})
        EXPECT_TRUE(
            std::any_of(refused.begin(), refused.end(), [&](auto &p) { return p.first == s; }))
            << "step " << s;
    for (auto want : std::vector<std::pair<int, size_t>>{{ProjectLoad, 2},
                                                         {ProjectLoad, 3},
                                                         {ProjectLoad, 4},
                                                         {ProjectLoad, 7},
                                                         {Save, 3},
                                                         {Save, 6}})
        EXPECT_NE(std::find(refused.begin(), refused.end(), want), refused.end())
            << "step " << want.first << ", " << want.second << " bytes";
    EXPECT_EQ(std::count_if(refused.begin(), refused.end(),
                            [](auto &p) { return p.first == ProjectLoad; }),
              5); // the list and four copies
}

TEST_F(RegistryTest, LoadSkipsRecordsThatCannotBeCopied) {
    Bytes block = record("a", 1, "1111") + record("b", 1, "22222") + record("c", 1, "333333");
    g_failSize = 5; // the data copy of "b"
    load(block);
    EXPECT_EQ(pending(),
              (std::vector<std::pair<std::string, Bytes>>{{"a", "1111"}, {"c", "333333"}}));
    g_failSize = 0;
    // the list itself cannot be had: nothing pending, no harm
    g_allocations = 0;
    g_failAt = 0;
    load(block);
    EXPECT_TRUE(pending().empty());
}

TEST(BlockWalk, RecordsAndTheirFields) {
    Bytes block = record("名", 3, "xy") + record("", 0, "");
    hub::BlockWalk walk(block.data(), block.size());
    hub::BlockRecord r;
    ASSERT_TRUE(walk.next(r));
    EXPECT_EQ(std::string(r.name, r.nameLength), "名");
    EXPECT_EQ(r.flag, 3);
    EXPECT_EQ(Bytes(reinterpret_cast<const char *>(r.data), r.size), "xy");
    ASSERT_TRUE(walk.next(r));
    EXPECT_EQ(r.nameLength, 0u);
    EXPECT_EQ(r.size, 0);
    EXPECT_FALSE(walk.next(r));
    EXPECT_FALSE(walk.malformed());
}

} // namespace
