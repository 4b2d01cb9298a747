// The registry through the host's own project save and load, with two plug-ins outside the
// suite keeping their data in it.
#include "hubcore/tests/hub_session.h"
#include "sim/host/failing_imports.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::string;

Bytes record(const std::string &name, uint8_t flag, const Bytes &data) {
    Bytes r = name;
    r += '\0';
    r += static_cast<char>(flag);
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        r += static_cast<char>(n >> (8 * i));
    return r + data;
}

const char kHubName[] = "pelkoメモリ管理プラグイン";

struct Client {
    sim::Plugin *plugin;
    void (*setRegistryData)(const char *, int, int);
    int (*saveRegister)(const char *, intptr_t);
    int (*loadRegister)(const char *, intptr_t, int);
    const char *(*log)();
    void (*clearLog)();

    explicit Client(sim::Plugin *p) : plugin(p) {
        setRegistryData =
            hubtest::exportOf<decltype(setRegistryData)>(p->module, "Client_SetRegistryData");
        saveRegister = hubtest::exportOf<decltype(saveRegister)>(p->module, "Client_SaveRegister");
        loadRegister = hubtest::exportOf<decltype(loadRegister)>(p->module, "Client_LoadRegister");
        log = hubtest::exportOf<decltype(log)>(p->module, "Client_Log");
        clearLog = hubtest::exportOf<decltype(clearLog)>(p->module, "Client_ClearLog");
    }
    void setData(const Bytes &d, int answer = 1) {
        setRegistryData(d.data(), static_cast<int>(d.size()), answer);
    }
};

struct RegistryRound : hubtest::Session {
    void SetUp() override {
        Session::SetUp();
        loadHub();
        loadExedit();
        a = new Client(loadClient("regclient_a"));
        b = new Client(loadClient("regclient_b"));
        sim::Host::get().start();
        sim::Host::get().newProject();
        project = sim::Host::get().folder() + "\\project.sim";
    }
    void TearDown() override {
        Session::TearDown();
        delete a;
        delete b;
    }
    // The hub's block in a saved project file ("" when it wrote none).
    Bytes hubBlock() const {
        for (const auto &[name, data] : sim::Host::readProjectBlocks(project))
            if (name == kHubName) return data;
        return "";
    }
    void writeHubBlock(const Bytes &block) const {
        ASSERT_TRUE(sim::Host::writeProjectBlocks(project, {{kHubName, block}}));
    }
    Client *a = nullptr, *b = nullptr;
    std::string project;
};

TEST_F(RegistryRound, TwoPluginsSaveAndClaimTheirBlocks) {
    sim::Host &h = sim::Host::get();
    a->setData("data of a");
    b->setData(Bytes("b\xff"
                     "b",
                     3));
    EXPECT_EQ(a->saveRegister("blockA", 7), 1);
    EXPECT_EQ(b->saveRegister("ブロックB", 8), 1);
    ASSERT_TRUE(h.saveProject(project));
    EXPECT_EQ(hubBlock(), record("blockA", 1, "data of a") + record("ブロックB", 1,
                                                                    Bytes("b\xff"
                                                                          "b",
                                                                          3)));
    std::string aLog = a->log();
    EXPECT_EQ(aLog, "size user=7 edit=1;write user=7 edit=1;");

    a->clearLog();
    b->clearLog();
    ASSERT_TRUE(h.loadProject(project));
    EXPECT_EQ(b->loadRegister("ブロックB", 3, 0), 1);
    EXPECT_EQ(std::string(b->log()), "claimed user=3 " +
                                         Bytes("b\xff"
                                               "b",
                                               3) +
                                         ";");
    EXPECT_EQ(a->loadRegister("blockA", 4, 0), 1);
    EXPECT_EQ(std::string(a->log()), "claimed user=4 data of a;");
    EXPECT_EQ(a->loadRegister("blockA", 4, 0), 0); // claimed once
    // after the load the registrations are gone: nothing is saved
    ASSERT_TRUE(h.saveProject(project));
    EXPECT_EQ(hubBlock(), "");
}

TEST_F(RegistryRound, UnclaimedBlocksSurviveLoadAndSaveByteForByte) {
    sim::Host &h = sim::Host::get();
    Bytes absent1 = record("absent plug-in", 1, Bytes("\0\1\2\3\xff", 5));
    Bytes dead = record("dead", 0, "zzz");
    Bytes absent2 = record("不在", 1, Bytes(3000, '\x7f'));
    writeHubBlock(absent1 + dead + absent2);
    ASSERT_TRUE(h.loadProject(project));
    a->setData("mine");
    a->saveRegister("blockA", 1);
    ASSERT_TRUE(h.saveProject(project));
    EXPECT_EQ(hubBlock(), record("blockA", 1, "mine") + absent1 + absent2);
    // and once more, without anyone registering
    ASSERT_TRUE(h.loadProject(project));
    EXPECT_EQ(a->loadRegister("blockA", 0, 0), 1);
    ASSERT_TRUE(h.saveProject(project));
    EXPECT_EQ(hubBlock(), absent1 + absent2);
}

TEST_F(RegistryRound, MalformedBlocksFromAFileKeepTheRecordsBefore) {
    sim::Host &h = sim::Host::get();
    Bytes good = record("kept", 1, "k");
    const Bytes tails[] = {
        "no NUL",
        Bytes("cut\0\1\2", 6),
        record("negative", 1, "abcd").replace(10, 4, "\xff\xff\xff\xff"),
        record("past end", 1, "abcd").substr(0, 16),
    };
    for (const Bytes &tail : tails) {
        writeHubBlock(good + tail);
        ASSERT_TRUE(h.loadProject(project));
        ASSERT_TRUE(h.saveProject(project));
        EXPECT_EQ(hubBlock(), good);
    }
}

TEST_F(RegistryRound, NotificationAtTheNextLoadOnly) {
    sim::Host &h = sim::Host::get();
    writeHubBlock(record("x", 1, "1"));
    EXPECT_EQ(b->loadRegister("not pending", 5, 1), 0);
    EXPECT_EQ(std::string(b->log()), "");
    ASSERT_TRUE(h.loadProject(project));
    EXPECT_EQ(std::string(b->log()), "notified user=1005 funcs=1;");
    ASSERT_TRUE(h.loadProject(project));
    EXPECT_EQ(std::string(b->log()), "notified user=1005 funcs=1;");
}

TEST_F(RegistryRound, HubExitCallsNothingAndTheDispatcherRunsExits) {
    sim::Host &h = sim::Host::get();
    auto exitRegister =
        hubtest::exportOf<int (*)(intptr_t)>(a->plugin->module, "Client_ExitRegister");
    a->setData("d");
    a->saveRegister("s", 1);
    a->loadRegister("none", 2, 1);
    EXPECT_EQ(exitRegister(3), 1);
    a->clearLog();
    // The host's shutdown, in its order: its own filter (the dispatcher now), then the hub.
    h.hostFilter()->func_exit(h.hostFilter());
    hubFilter->func_exit(hubFilter);
    // only the exit registration ran; saves and notifications were dropped uncalled
    EXPECT_EQ(std::string(a->log()), "exit user=3 funcs=1 edit=0;");
    ASSERT_TRUE(h.saveProject(project));
    EXPECT_EQ(hubBlock(), "");
}

} // namespace

namespace {

// The records a load keeps: the live ones before the first that does not fit.
Bytes wellFormedPrefix(const Bytes &block) {
    Bytes out;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t nul = block.find('\0', pos);
        if (nul == Bytes::npos || block.size() - nul < 6) break;
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
            size |= static_cast<uint32_t>(static_cast<uint8_t>(block[nul + 2 + i])) << (8 * i);
        if (size > 0x7fffffff || block.size() - (nul + 6) < size) break;
        size_t end = nul + 6 + size;
        if (block[nul + 1])
            out += record(block.substr(pos, nul - pos), 1, block.substr(nul + 6, size));
        pos = end;
    }
    return out;
}

} // namespace

// Blocks of random make-up handed to the hub's project load as the host does, each ending
// right before a page that cannot be read: nothing past a block is touched, and the next
// save holds exactly the well-formed records before the first broken one.
TEST_F(RegistryRound, RandomBlocksAtTheEdgeOfReadableMemory) {
    sim::Host &h = sim::Host::get();
    hubtest::PagesWithHole pages(2, 1);
    ASSERT_TRUE(pages.ok());
    const size_t page = pages.pageSize();
    auto *area = reinterpret_cast<char *>(pages.pageAt(0));
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        Bytes block;
        for (uint32_t parts = next(5); parts--;) {
            switch (next(6)) {
            case 0:
                block += record("name" + std::to_string(next(4)), 1, Bytes(next(40), 'd'));
                break;
            case 1: block += record("dead", 0, "xyz"); break;
            case 2: block += record("", static_cast<uint8_t>(next(256)), "e"); break;
            case 3: block += record("big", 1, "abc").replace(5, 4, "\x00\x00\x00\x7f", 4); break;
            case 4: block += record("neg", 1, "abc").replace(5, 4, "\xfe\xff\xff\xff", 4); break;
            default:
                for (uint32_t n = next(20); n--;)
                    block += static_cast<char>(next(256));
            }
        }
        if (block.size() > page) block.resize(page);
        char *at = area + page - block.size();
        std::memcpy(at, block.data(), block.size());
        EXPECT_TRUE(
            hubFilter->func_project_load(hubFilter, h.edit(), at, static_cast<int>(block.size())))
            << round;
        ASSERT_TRUE(h.saveProject(project));
        EXPECT_EQ(hubBlock(), wellFormedPrefix(block)) << round;
    }
}

// The first call a freshly loaded hub is given, with each of its allocations refused in turn:
// the hub's start (which scans the host's and exedit's files), or a registration from a
// plug-in whose start comes before the hub's. The first use of a function's static went
// through the C++ runtime's set-up of its guard, which crashed when its allocation failed.
struct FirstCall : RegistryRound {
    void SetUp() override { hubtest::Session::SetUp(); }
};

TEST_F(FirstCall, EachAllocationRefusedInTurnLeavesTheHubWorking) {
    enum class First { Start, Registration };
    for (First first : {First::Start, First::Registration}) {
        size_t k = 1;
        for (;; ++k) {
            SCOPED_TRACE(std::string(first == First::Start ? "start" : "registration") +
                         ", allocation " + std::to_string(k) + " refused");
            sim::Host &h = sim::Host::get();
            h.setFolder(sim::freshDir("first-call"));
            loadHub();
            loadExedit();
            a = new Client(loadClient("regclient_a"));
            bool reached = false;
            {
                sim::FailingImports heap(hub->module);
                ASSERT_TRUE(heap.heapPatched());
                heap.arm(k);
                if (first == First::Start) {
                    h.start();
                } else {
                    // Its own allocations are the only ones left: refused, it answers 0.
                    int answer = a->saveRegister("early", 3);
                    EXPECT_EQ(answer, heap.failed() ? 0 : 1);
                }
                heap.disarm();
                reached = heap.failed();
            }
            if (!h.started()) h.start();
            // No version was taken for an unknown one, and the registry works.
            EXPECT_TRUE(sim::Dialogs::get().seen().empty());
            h.newProject();
            project = h.folder() + "\\project.sim";
            // Registered once, whether or not the refused call had it registered.
            a->setData("data of a");
            EXPECT_EQ(a->saveRegister("early", 3), 1);
            ASSERT_TRUE(h.saveProject(project));
            EXPECT_EQ(hubBlock(), record("early", 1, "data of a"));
            h.stop();
            delete a;
            a = nullptr;
            if (!reached) break;
            ASSERT_LT(k, 500u);
        }
        EXPECT_GT(k, 1u) << "no allocation was refused";
    }
}
