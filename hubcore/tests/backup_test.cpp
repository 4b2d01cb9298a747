// Companion backups beside the simulated exedit's automatic backups: writing after each of
// them (with the 2 ms retry), clean-up of orphans, and restore when exedit opens one.
#include "hubcore/tests/hub_session.h"
#include "sim/host/failing_imports.h"
#include "sim/host/handle_ledger.h"
#include "sim/host/test_clock.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

const char kHubName[] = "pelkoメモリ管理プラグイン";

Bytes registryRecord(const std::string &name, const Bytes &data) {
    Bytes r = name;
    r += '\0';
    r += '\1';
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        r += static_cast<char>(n >> (8 * i));
    return r + data;
}

constexpr int32_t kDataSize = INT32_MIN; // the size field tells the data's own length

Bytes companionRecord(const std::string &name, const Bytes &data, int32_t size = kDataSize) {
    Bytes r = name;
    r += '\0';
    uint32_t n =
        static_cast<uint32_t>(size == kDataSize ? static_cast<int32_t>(data.size()) : size);
    for (int i = 0; i < 4; ++i)
        r += static_cast<char>(n >> (8 * i));
    return r + data;
}

std::vector<std::string> filesIn(const std::string &folder) {
    return sim::filesMatching(folder + "*");
}

// The time stamp of local time `t` moved by `seconds`.
std::string stampAfter(SYSTEMTIME t, int seconds) {
    FILETIME f;
    SystemTimeToFileTime(&t, &f);
    ULARGE_INTEGER u{{f.dwLowDateTime, f.dwHighDateTime}};
    u.QuadPart += static_cast<int64_t>(seconds) * 10000000;
    f = {u.LowPart, u.HighPart};
    FileTimeToSystemTime(&f, &t);
    char s[64];
    std::snprintf(s, sizeof s, "%d-%02d-%02d_%02d-%02d-%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return s;
}

struct Backup : hubtest::Session {
    void SetUp() override {
        Session::SetUp();
        loadHub();
        loadExedit();
        a = loadClient("regclient_a");
        b = loadClient("regclient_b");
        // The hub and exedit name backups by the second of this clock and time them by its
        // ticks; it stands still until a test moves it.
        clock = std::make_unique<sim::TestClock>(std::vector<HMODULE>{hub->module, exedit->module});
        ASSERT_TRUE(clock->patched());
        sim::Host &h = sim::Host::get();
        h.start();
        h.newProject();
        for (sim::Plugin *p : {a, b}) {
            EXPECT_EQ(call<int (*)()>(p, "Client_BackupRegister")(), 1);
            call<void (*)(int *)>(p, "Client_SetSequence")(&sequence);
        }
        folder = call<const char *(*)()>(exedit, "SimExedit_BackupFolder")();
    }
    // Before the modules are freed.
    void TearDown() override {
        clock.reset();
        Session::TearDown();
    }
    // The stamp of the clock's time moved by `seconds`.
    std::string stampIn(int seconds) const { return stampAfter(clock->now(), seconds); }
    template <class F> static F call(sim::Plugin *p, const char *name) {
        return hubtest::exportOf<F>(p->module, name);
    }
    void setProjectData(sim::Plugin *p, const Bytes &d) {
        call<void (*)(const char *, int)>(p, "Client_SetProjectData")(d.data(),
                                                                      static_cast<int>(d.size()));
    }
    std::string log(sim::Plugin *p) { return call<const char *(*)()>(p, "Client_Log")(); }
    std::string writeExeditBackup(const char *stamp = nullptr) {
        return call<const char *(*)(const char *, const char *)>(exedit, "SimExedit_WriteBackup")(
            stamp, "exedit's own data");
    }
    void setCells(uint32_t tick, uint32_t interval, uint32_t enabled) {
        call<void (*)(uint32_t, uint32_t, uint32_t)>(exedit, "SimExedit_SetBackupCells")(
            tick, interval, enabled);
    }
    // A file was opened (the timing starts) and the last backup is long past.
    void makeBackupsDue() {
        setCells(clock->tick() - 120000, 60000, 1);
        sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
    }
    std::vector<std::string> companions() {
        std::vector<std::string> out;
        for (const std::string &n : filesIn(folder))
            if (n.size() > 14 && n.compare(n.size() - 14, 14, ".pelkom_backup") == 0)
                out.push_back(n);
        return out;
    }

    sim::Plugin *a = nullptr, *b = nullptr;
    int sequence = 0;
    std::string folder;
    std::unique_ptr<sim::TestClock> clock;
};

TEST_F(Backup, CompanionFollowsExeditsBackup) {
    setProjectData(a, "AAA");
    setProjectData(b, "BBBB");
    call<void (*)(const char *, int, int)>(a, "Client_SetRegistryData")("R", 1, 1);
    call<int (*)(const char *, intptr_t)>(a, "Client_SaveRegister")("reg", 1);
    makeBackupsDue();
    std::string stamp = writeExeditBackup();
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    ASSERT_EQ(companions(), (std::vector<std::string>{stamp + ".pelkom_backup"}));
    EXPECT_EQ(sim::readFile(folder + stamp + ".pelkom_backup"),
              companionRecord(kHubName, registryRecord("reg", "R")) +
                  companionRecord("regclient_a", "AAA") + companionRecord("regclient_b", "BBBB"));
    // the next trigger finds nothing due: no more writing
    DeleteFileA((folder + stamp + ".pelkom_backup").c_str());
    sim::Host::get().broadcast(HOST_MSG_SAVE_END);
    sim::Host::pump(20);
    EXPECT_TRUE(companions().empty());
}

TEST_F(Backup, NotDueOrSwitchedOffWritesNothing) {
    setProjectData(a, "AAA");
    setCells(clock->tick() - 120000, 60000, 0); // backups off
    sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
    writeExeditBackup();
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    sim::Host::pump(20);
    EXPECT_TRUE(companions().empty());
    setCells(clock->tick(), 60000, 1); // on, but the last backup was just now
    sim::Host::get().broadcast(HOST_MSG_FILE_UPDATE);
    sim::Host::pump(20);
    EXPECT_TRUE(companions().empty());
}

// Only the four trigger messages start a backup that is due; each message is sent to the
// hub alone. After a message that is no trigger, a trigger shows the backup was still due.
TEST_F(Backup, OnlyTheTriggerMessagesStartADueBackup) {
    setProjectData(a, "AAA");
    const struct {
        UINT message;
        bool trigger;
    } cases[] = {
        {HOST_MSG_UPDATE, true},
        {HOST_MSG_SAVE_START, true},
        {HOST_MSG_SAVE_END, true},
        {HOST_MSG_FILE_UPDATE, true},
        {0x463, false},
        {0x466, false},
        {HOST_MSG_WINDOW_INIT, false},
        {0x468, false},
        {0x46B, false},
        {HOST_MSG_COMMAND, false},
        {0x473, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("message " + std::to_string(c.message));
        for (const std::string &n : companions())
            DeleteFileA((folder + n).c_str());
        makeBackupsDue();
        std::string stamp = writeExeditBackup();
        sim::Host::get().send(hubFilter, c.message);
        EXPECT_EQ(companions().size(), c.trigger ? 1u : 0u);
        if (c.trigger) continue;
        sim::Host::get().send(hubFilter, HOST_MSG_UPDATE);
        EXPECT_EQ(companions(), (std::vector<std::string>{stamp + ".pelkom_backup"}));
    }
}

// A backup is due once the interval has passed since exedit's last one, to the millisecond.
TEST_F(Backup, DueWhenTheIntervalHasPassedToTheMillisecond) {
    setProjectData(a, "AAA");
    std::string stamp = writeExeditBackup();
    const uint32_t interval = 60000;
    for (uint32_t since : {interval - 1, interval}) {
        SCOPED_TRACE(std::to_string(since) + " ms since exedit's last backup");
        setCells(clock->tick() - since, interval, 1);
        sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
        sim::Host::get().send(hubFilter, HOST_MSG_UPDATE);
        EXPECT_EQ(companions(), since >= interval
                                    ? std::vector<std::string>{stamp + ".pelkom_backup"}
                                    : std::vector<std::string>{});
    }
}

// The tick count wraps after 49.7 days of uptime: what is due goes by the time that has
// passed since exedit's last backup, also where that backup's tick plus the interval, or the
// tick now, lies past the wrap.
TEST_F(Backup, DueByTheTimePassedAcrossTheTickCountsWrap) {
    setProjectData(a, "AAA");
    const uint32_t interval = 60000;
    const struct {
        uint32_t last; // exedit's tick at its last backup
        uint32_t since;
        bool due;
    } cases[] = {
        {0x10000000, interval - 1, false}, {0x10000000, interval, true},
        {0xFFFFF000, 10, false}, // the last backup's tick plus the interval lies past the wrap
        {0xFFFFF000, interval - 1, false}, {0xFFFFF000, interval, true},
        {0xFFFF0000, interval - 1, false}, // the tick now lies past the wrap
        {0xFFFF0000, 2 * interval, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.since) + " ms since exedit's last backup at tick " +
                     std::to_string(c.last));
        for (const std::string &n : companions())
            DeleteFileA((folder + n).c_str());
        clock->advance(c.last + c.since - clock->tick());
        ASSERT_EQ(clock->tick(), c.last + c.since);
        std::string stamp = writeExeditBackup();
        setCells(c.last, interval, 1);
        sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
        sim::Host::get().send(hubFilter, HOST_MSG_UPDATE);
        EXPECT_EQ(companions(), c.due ? std::vector<std::string>{stamp + ".pelkom_backup"}
                                      : std::vector<std::string>{});
    }
}

// The record holds what the participant's second call reports, when that is less than the
// first call announced.
void (*g_setProjectDataOfB)(const char *, int) = nullptr;
void shortenProjectDataOfB() {
    g_setProjectDataOfB("short", 5);
}

TEST_F(Backup, RecordTakesTheSizeOfTheSecondCall) {
    g_setProjectDataOfB = call<void (*)(const char *, int)>(b, "Client_SetProjectData");
    setProjectData(b, "the first call's longer data");
    call<void (*)(void (*)(), void (*)())>(b, "Client_SetHooks")(shortenProjectDataOfB, nullptr);
    makeBackupsDue();
    std::string stamp = writeExeditBackup();
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    call<void (*)(void (*)(), void (*)())>(b, "Client_SetHooks")(nullptr, nullptr);
    EXPECT_EQ(sim::readFile(folder + stamp + ".pelkom_backup"),
              companionRecord("regclient_b", "short"));
}

TEST_F(Backup, TriggersBeforeTheFirstFileOpenAreIgnored) {
    setProjectData(a, "AAA");
    setCells(clock->tick() - 120000, 60000, 1);
    writeExeditBackup();
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    EXPECT_TRUE(companions().empty());
}

TEST_F(Backup, RetriesEveryTwoMillisecondsUntilExeditsFileExists) {
    setProjectData(b, "late");
    makeBackupsDue();
    sim::Host::get().broadcast(HOST_MSG_UPDATE); // exedit has not written yet
    sim::Host::pump(30);
    EXPECT_TRUE(companions().empty());
    std::string stamp = writeExeditBackup(); // a little later in the same second
    sim::Host::pump(40);
    ASSERT_EQ(companions(), (std::vector<std::string>{stamp + ".pelkom_backup"}));
    EXPECT_EQ(sim::readFile(folder + stamp + ".pelkom_backup"),
              companionRecord("regclient_b", "late"));
    // The tick base was taken before exedit's backup, so the next trigger is due once more
    // and takes exedit's new tick; the one after it finds nothing due and stops the retries.
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    DeleteFileA((folder + stamp + ".pelkom_backup").c_str());
    sim::Host::pump(40);
    EXPECT_TRUE(companions().empty());
}

// A registry callback that asks the user something inside the host's project save: its
// message box runs the retry timer, and the companion is written meanwhile.
std::function<void()> g_whileAsking;
void askOnceBeforeSizing(int writing) {
    if (writing || !g_whileAsking) return;
    std::function<void()> ask = std::move(g_whileAsking);
    g_whileAsking = nullptr;
    sim::Dialogs::get().answer([ask](HWND box) {
        ask();
        sim::clickButton(box, IDOK);
    });
    MessageBoxA(nullptr, "保存しますか", "regclient_b", MB_OK);
}

// Two registrations of the registry, whose second asks the user before it gives its size;
// the host's save and a companion's writing meet inside that question.
struct AskingRegistry : Backup {
    void SetUp() override {
        Backup::SetUp();
        call<void (*)(const char *, int, int)>(a, "Client_SetRegistryData")("A-data", 6, 1);
        call<void (*)(const char *, int, int)>(b, "Client_SetRegistryData")("B-data", 6, 1);
        ASSERT_EQ(call<int (*)(const char *, intptr_t)>(a, "Client_SaveRegister")("one", 1), 1);
        ASSERT_EQ(call<int (*)(const char *, intptr_t)>(b, "Client_SaveRegister")("two", 2), 1);
        call<void (*)(void (*)(int))>(b, "Client_SetRegistryHook")(askOnceBeforeSizing);
    }
    void TearDown() override {
        g_whileAsking = nullptr;
        if (b) call<void (*)(void (*)(int))>(b, "Client_SetRegistryHook")(nullptr);
        Backup::TearDown();
    }
    // The project holds both registrations, and so does the companion of `stamp` once the
    // retries have had their time.
    void expectBothKept(const std::string &project, const std::string &stamp) {
        ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
        const Bytes both = registryRecord("one", "A-data") + registryRecord("two", "B-data");
        Bytes hubBlock;
        for (const auto &[name, data] : sim::Host::readProjectBlocks(project))
            if (name == kHubName) hubBlock = data;
        EXPECT_EQ(hubBlock, both);
        sim::Host::pump(40);
        ASSERT_EQ(companions(), (std::vector<std::string>{stamp + ".pelkom_backup"}));
        EXPECT_EQ(sim::readFile(folder + stamp + ".pelkom_backup"),
                  companionRecord(kHubName, both));
    }
};

// The project the host saves keeps every registration's data, also when a companion was
// written while one registration's callback had a message box open. Before, the companion's
// two passes reset the sizes of the registrations already asked, so the project got the
// later ones and zeros in place of the earlier.
TEST_F(AskingRegistry, ProjectSavedWhileACompanionIsWrittenInsideItKeepsBoth) {
    makeBackupsDue();
    sim::Host::get().broadcast(HOST_MSG_UPDATE); // exedit has not written: the retries start
    ASSERT_TRUE(companions().empty());
    std::string stamp;
    g_whileAsking = [&] {
        stamp = writeExeditBackup();
        sim::Host::pump(40);
    };
    const std::string project = sim::scratchDir() + "\\asked.sim";
    ASSERT_TRUE(sim::Host::get().saveProject(project));
    ASSERT_FALSE(stamp.empty());
    expectBothKept(project, stamp);
}

// The other way round: the user saves the project while a registry callback asked from the
// companion's writing waits in its message box. The project gets everything, and so does the
// companion, written again once the callback is done. Before, the host's passes reset the
// sizes the companion's sizing had taken, and the companion got zeros for them.
TEST_F(AskingRegistry, CompanionWrittenWhileTheHostSavesInsideItKeepsBoth) {
    makeBackupsDue();
    const std::string stamp = writeExeditBackup();
    const std::string project = sim::scratchDir() + "\\saved-meanwhile.sim";
    bool saved = false;
    g_whileAsking = [&] { saved = sim::Host::get().saveProject(project); };
    sim::Host::get().broadcast(HOST_MSG_UPDATE); // due: the companion is written
    ASSERT_TRUE(saved);
    expectBothKept(project, stamp);
}

// An exit that asks the user something, with the retries still running: the participants'
// project-save callbacks are not called once the exits have begun, when some of them have
// let go of their data. Before, a retry inside that message box wrote a companion.
void askBeforeExit() {
    MessageBoxA(nullptr, "終了しますか", "regclient_a", MB_OK);
}
FilterExitFn g_askingExitNext = nullptr;
BOOL askingExit(FILTER *fp) {
    askBeforeExit();
    return g_askingExitNext ? g_askingExitNext(fp) : TRUE;
}

TEST_F(Backup, NoCompanionIsWrittenOnceTheExitsHaveBegun) {
    // The exits registered with the hub run from the host's own filter, before every plug-in's.
    for (bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "an exit registered with the hub"
                                : "a later plug-in's exit, the host's exit not taken");
        if (!sim::Host::get().started()) {
            Backup::TearDown();
            Backup::SetUp();
        }
        setProjectData(a, "AAA");
        setProjectData(b, "BBBB");
        makeBackupsDue();
        sim::Host::get().broadcast(HOST_MSG_UPDATE); // exedit has not written: the retries start
        ASSERT_TRUE(companions().empty());
        if (registered) {
            ASSERT_EQ(call<int (*)(intptr_t)>(a, "Client_ExitRegister")(7), 1);
            call<void (*)(void (*)())>(a, "Client_SetExitHook")(askBeforeExit);
        } else {
            FILTER *fa = a->filters.at(0);
            g_askingExitNext = fa->func_exit;
            fa->func_exit = askingExit;
            // As where the hub found no host filter to take the exit of: its own exit is the
            // first it sees of them.
            sim::Host::get().hostFilter()->func_exit = nullptr;
        }
        std::string stamp;
        sim::Dialogs::get().answer([&](HWND box) {
            stamp = writeExeditBackup();
            sim::Host::pump(40);
            sim::clickButton(box, IDOK);
        });
        // The clock goes before the modules do.
        sim::Host::get().beforeUnload([&] {
            clock.reset();
            EXPECT_TRUE(companions().empty());
        });
        sim::Host::get().stop();
        g_askingExitNext = nullptr;
        ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
        sim::Dialogs::get().clear();
        EXPECT_FALSE(stamp.empty());
    }
}

TEST_F(Backup, RetriesGoOnUntilASuccessMoreThanASecondAfterTheTrigger) {
    setProjectData(b, "retried");
    makeBackupsDue();
    DWORD trigger = clock->tick();
    sim::Host::get().broadcast(HOST_MSG_UPDATE); // exedit has not written: the retries start
    EXPECT_TRUE(companions().empty());
    // From now on every retry finds exedit's file of its second.
    for (int s = -1; s <= 4; ++s)
        writeExeditBackup(stampIn(s).c_str());
    auto removeCompanions = [&] {
        for (const std::string &n : companions())
            DeleteFileA((folder + n).c_str());
    };

    // A success within the first second does not stop the retries: each writes again, also
    // at 1000 ms after the trigger.
    for (DWORD later : {0u, 1000u}) {
        SCOPED_TRACE(std::to_string(clock->tick() + later - trigger) + " ms after the trigger");
        clock->advance(later);
        sim::Host::pump(60);
        EXPECT_FALSE(companions().empty());
        removeCompanions();
        sim::Host::pump(60);
        EXPECT_FALSE(companions().empty()) << "the retries stopped at a success";
        removeCompanions();
    }

    // The first success more than 1000 ms after the trigger stops them.
    clock->advance(1);
    sim::Host::pump(60);
    removeCompanions();
    sim::Host::pump(100);
    EXPECT_TRUE(companions().empty()) << "the retries never stopped";
}

TEST_F(Backup, CleanUpRemovesCompanionsWhoseBackupIsGone) {
    setProjectData(a, "AAA");
    sim::writeFile(folder + "2000-01-01_00-00-00.pelkom_backup", "orphan");
    sim::writeFile(folder + "2000-01-02_00-00-00.exedit_backup", "kept");
    sim::writeFile(folder + "2000-01-02_00-00-00.pelkom_backup", "kept");
    sim::writeFile(folder + "2000-01-03_00-00-00.exedit_backup", "held");
    sim::writeFile(folder + "2000-01-03_00-00-00.pelkom_backup", "held");
    sim::writeFile(folder + "~2000-01-04_00-00-00.pelkom_backup", "left by a crash");
    // exedit holds one backup open: its companion is not an orphan
    ASSERT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")("2000-01-03_00-00-00"),
              1);
    makeBackupsDue();
    std::string stamp = writeExeditBackup();
    sim::Host::get().broadcast(HOST_MSG_SAVE_START);
    EXPECT_EQ(companions(), (std::vector<std::string>{"2000-01-02_00-00-00.pelkom_backup",
                                                      "2000-01-03_00-00-00.pelkom_backup",
                                                      stamp + ".pelkom_backup"}));
    call<void (*)()>(exedit, "SimExedit_CloseBackup")();
}

TEST_F(Backup, NothingToBackUpLeavesNoFile) {
    makeBackupsDue();
    writeExeditBackup();
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    EXPECT_TRUE(companions().empty());
    for (const std::string &n : filesIn(folder))
        EXPECT_EQ(n.find('~'), std::string::npos) << n;
}

const char kStamp[] = "2014-03-07_09-05-30";

// Writing companions, cleaning up orphans and restoring, again and again, open no file or
// search that stays open: a companion held open could not be replaced or cleaned up, and an
// exedit backup held by the hub could not be removed by exedit.
TEST_F(Backup, NoBackupOrRestoreKeepsAFileOpen) {
    auto ledger = std::make_unique<sim::HandleLedger>(hub->module);
    ASSERT_TRUE(ledger->watches("CreateFileA"));
    ASSERT_TRUE(ledger->watches("FindFirstFileA"));
    setProjectData(a, "AAA");
    writeExeditBackup(kStamp);
    sim::writeFile(folder + kStamp + ".pelkom_backup", companionRecord("regclient_a", "AAA"));
    struct Case {
        const char *what;
        std::function<void()> cycle;
    } cases[] = {
        {"a companion written beside an orphan",
         [&] {
             sim::writeFile(folder + "2000-01-01_00-00-00.pelkom_backup", "orphan");
             makeBackupsDue();
             clock->advance(1000);
             std::string stamp = writeExeditBackup();
             sim::Host::get().broadcast(HOST_MSG_UPDATE);
             EXPECT_TRUE(DeleteFileA((folder + stamp + ".pelkom_backup").c_str()));
             EXPECT_FALSE(sim::fileExists(folder + "2000-01-01_00-00-00.pelkom_backup"));
         }},
        {"a restore",
         [&] {
             call<void (*)()>(a, "Client_ClearLog")();
             EXPECT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")(kStamp), 1);
             sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
             call<void (*)()>(exedit, "SimExedit_CloseBackup")();
             EXPECT_NE(log(a).find("project AAA;"), std::string::npos) << log(a);
         }},
        {"no backup open", [&] { sim::Host::get().broadcast(HOST_MSG_FILE_OPEN); }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ledger->growth(c.cycle), "") << c.what;
        EXPECT_EQ(ledger->count(), 0u) << c.what << ": " << ledger->describe();
    }
    clock.reset(); // before the hub is freed
    EXPECT_EQ(sim::heldAtExit(ledger), "");
}

// ---- restore -----------------------------------------------------------------------------

TEST_F(Backup, RestoresParticipantsInFileOrderWhenExeditOpensABackup) {
    writeExeditBackup(kStamp);
    sim::writeFile(folder + kStamp + ".pelkom_backup",
                   companionRecord("regclient_b", "from b") +
                       companionRecord(kHubName, registryRecord("reg", "R")) +
                       companionRecord("no such plug-in", "zzz") +
                       companionRecord("regclient_a", "from a"));
    // a waits for the registry's next load; b and a get their own project data
    call<int (*)(const char *, intptr_t, int)>(a, "Client_LoadRegister")("none", 2, 1);
    ASSERT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")(kStamp), 1);
    sim::Host::get().broadcast(HOST_MSG_FILE_OPEN); // a project without a file name
    call<void (*)()>(exedit, "SimExedit_CloseBackup")();
    EXPECT_EQ(log(b), "1:project from b;");
    EXPECT_EQ(log(a), "2:notified user=1002 funcs=1;3:project from a;");
    // the hub's own record became its pending blocks
    EXPECT_EQ(call<int (*)(const char *, intptr_t, int)>(a, "Client_LoadRegister")("reg", 5, 0), 1);
    EXPECT_EQ(log(a), "2:notified user=1002 funcs=1;3:project from a;4:claimed user=5 R;");
}

TEST_F(Backup, OrdinaryProjectOrNoOpenBackupRestoresNothing) {
    writeExeditBackup(kStamp);
    sim::writeFile(folder + kStamp + ".pelkom_backup", companionRecord("regclient_a", "x"));
    sim::Host &h = sim::Host::get();
    ASSERT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")(kStamp), 1);
    h.setProjectPath(h.folder() + "\\ordinary.aup");
    h.broadcast(HOST_MSG_FILE_OPEN);
    call<void (*)()>(exedit, "SimExedit_CloseBackup")();
    h.setProjectPath("");
    h.broadcast(HOST_MSG_FILE_OPEN); // no backup held open now
    EXPECT_EQ(log(a), "");
}

// The restore needs no backup timing: it runs from exedit 0.89j on, also under versions whose
// backup cells are not known, and not under older ones.
struct BackupVersions : hubtest::Session {
    template <class F> static F call(sim::Plugin *p, const char *name) {
        return hubtest::exportOf<F>(p->module, name);
    }
};

TEST_F(BackupVersions, RestoredFromExedit089jOn) {
    const struct {
        const char *variant;
        bool restores;
    } cases[] = {{"0.89i", false}, {"0.89j", true}, {"0.90e4", true}, {"0.91", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variant);
        sim::Host &h = sim::Host::get();
        h.setFolder(sim::freshDir(std::string("restore-") + c.variant));
        loadHub();
        loadExedit(c.variant);
        sim::Plugin *a = loadClient("regclient_a");
        h.start();
        h.newProject();
        EXPECT_EQ(call<int (*)()>(a, "Client_BackupRegister")(), 1);
        std::string folder = call<const char *(*)()>(exedit, "SimExedit_BackupFolder")();
        call<const char *(*)(const char *, const char *)>(exedit, "SimExedit_WriteBackup")(
            kStamp, "exedit's own data");
        sim::writeFile(folder + kStamp + ".pelkom_backup", companionRecord("regclient_a", "kept"));
        ASSERT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")(kStamp), 1);
        h.broadcast(HOST_MSG_FILE_OPEN);
        call<void (*)()>(exedit, "SimExedit_CloseBackup")();
        EXPECT_EQ(std::string(call<const char *(*)()>(a, "Client_Log")()),
                  c.restores ? "project kept;" : "");
        EXPECT_TRUE(sim::Dialogs::get().seen().empty());
        h.stop();
    }
}

TEST_F(Backup, TruncatedCompanionRestoresTheRecordsBeforeTheBreak) {
    struct Case {
        const char *what;
        Bytes tail;
    };
    const Case cases[] = {
        {"size beyond the end", companionRecord("regclient_a", "short", 100)},
        {"negative size", companionRecord("regclient_a", "xxxx", -2)},
        {"cut in the size", Bytes("regclient_a\0\5\0", 14)},
        {"name without end", "regclient_a"},
    };
    writeExeditBackup(kStamp);
    for (const Case &c : cases) {
        sequence = 0;
        call<void (*)()>(a, "Client_ClearLog")();
        call<void (*)()>(b, "Client_ClearLog")();
        sim::writeFile(folder + kStamp + ".pelkom_backup",
                       companionRecord("regclient_b", "b ok") + c.tail);
        ASSERT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")(kStamp), 1);
        sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
        call<void (*)()>(exedit, "SimExedit_CloseBackup")();
        EXPECT_EQ(log(b), "1:project b ok;") << c.what;
        EXPECT_EQ(log(a), "") << c.what;
    }
}

// Records larger than the restore's read buffer: those of no participant are skipped past
// its end, one is read across it, and each record after them is found where the file has it.
TEST_F(Backup, RecordsLargerThanTheReadBufferRestoreWhole) {
    const Bytes skipped(100000, 'z');
    Bytes forA(70000, '\0');
    for (size_t i = 0; i < forA.size(); ++i)
        forA[i] = static_cast<char>('a' + i % 26);
    writeExeditBackup(kStamp);
    sim::writeFile(
        folder + kStamp + ".pelkom_backup",
        companionRecord("no such plug-in", skipped) + companionRecord("regclient_a", forA) +
            companionRecord("no such plug-in", skipped) + companionRecord("regclient_b", "b ok"));
    ASSERT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")(kStamp), 1);
    sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
    call<void (*)()>(exedit, "SimExedit_CloseBackup")();
    EXPECT_TRUE(log(a) == "1:project " + forA + ";") << log(a).substr(0, 80);
    EXPECT_EQ(log(b), "2:project b ok;");
}

// The backup folder on a disk that fills up: a companion that does not fit leaves no file,
// under its name or the work name, and the companions already there stay as they were.
struct FullDiskBackup : Backup {
    void SetUp() override {
        root = sim::fullDiskRoot(&why);
        if (root.empty()) GTEST_SKIP() << why;
        Backup::SetUp();
    }
    std::string hostFolder() override { return sim::freshDirOn(root, "backup_full"); }
    void TearDown() override {
        Backup::TearDown();
        if (!root.empty()) sim::removeFolder(root + "backup_full");
    }
    std::string root, why;
};

TEST_F(FullDiskBackup, CompanionThatDoesNotFitLeavesNoFile) {
    setProjectData(a, "AAA");
    makeBackupsDue();
    std::string first = writeExeditBackup();
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    ASSERT_EQ(companions(), (std::vector<std::string>{first + ".pelkom_backup"}));
    std::string kept = sim::readFile(folder + first + ".pelkom_backup");

    setProjectData(b, Bytes(200000, 'b'));
    makeBackupsDue();
    clock->advance(1000);
    std::string second = writeExeditBackup();
    ASSERT_NE(second, first);
    {
        sim::DiskFiller filler(root, 50000);
        ASSERT_TRUE(filler.full());
        size_t reads = clock->reads();
        sim::Host::get().broadcast(HOST_MSG_UPDATE);
        // The hub looked for exedit's file of this second, so it found it and tried to write.
        ASSERT_GT(clock->reads(), reads) << "the hub did not look for a backup";
    }
    EXPECT_EQ(companions(), (std::vector<std::string>{first + ".pelkom_backup"}));
    EXPECT_EQ(sim::readFile(folder + first + ".pelkom_backup"), kept);
}

// A companion that does not fit, again and again: its work file is closed each time.
TEST_F(FullDiskBackup, CompanionThatDoesNotFitKeepsNoFileOpen) {
    sim::HandleLedger ledger(hub->module);
    setProjectData(b, Bytes(200000, 'b'));
    for (int s = 0; s <= 22; ++s)
        writeExeditBackup(stampIn(s).c_str());
    sim::DiskFiller filler(root, 50000);
    ASSERT_TRUE(filler.full());
    EXPECT_EQ(ledger.growth([&] {
        size_t reads = clock->reads();
        makeBackupsDue();
        sim::Host::get().broadcast(HOST_MSG_UPDATE);
        EXPECT_GT(clock->reads(), reads) << "the hub did not look for a backup";
        clock->advance(1000);
    }),
              "");
    EXPECT_EQ(ledger.count(), 0u) << ledger.describe();
    EXPECT_TRUE(companions().empty());
}

// ---- the folder changing between the steps --------------------------------------------

// What happens inside regclient_b's project save (between the creation of the companion's
// work file and its rename) and load (between two records of a restore).
std::function<void()> g_between;
void runBetween() {
    if (g_between) g_between();
}

struct BackupMidway : Backup {
    void SetUp() override {
        Backup::SetUp();
        call<void (*)(void (*)(), void (*)())>(b, "Client_SetHooks")(runBetween, runBetween);
        noBackslash = folder.substr(0, folder.size() - 1);
        moved = noBackslash + "-moved\\";
    }
    void TearDown() override {
        g_between = nullptr;
        if (b) call<void (*)(void (*)(), void (*)())>(b, "Client_SetHooks")(nullptr, nullptr);
        Backup::TearDown();
    }
    // Every file under the folder and its moved copy, with content.
    std::map<std::string, Bytes> snapshot() {
        std::map<std::string, Bytes> all;
        for (const std::string &f : {folder, moved})
            for (const std::string &n : filesIn(f))
                all[f + n] = sim::readFile(f + n);
        return all;
    }
    // The files without the companion's work file: any, or only an empty one.
    static std::map<std::string, Bytes> withoutWorkFiles(std::map<std::string, Bytes> files,
                                                         bool onlyEmpty) {
        for (auto it = files.begin(); it != files.end();)
            if (it->first.find("\\~") != std::string::npos && (!onlyEmpty || it->second.empty()))
                it = files.erase(it);
            else
                ++it;
        return files;
    }
    std::string noBackslash, moved;
};

TEST_F(BackupMidway, FolderChangedWhileTheCompanionIsWrittenKeepsWhatWasThere) {
    struct Case {
        const char *what;
        std::function<void(const std::string &companion)> between;
        std::function<void(const std::string &companion)> undo;
    };
    HANDLE held = INVALID_HANDLE_VALUE;
    const std::vector<Case> cases = {
        {"the companion's name taken by a folder",
         [&](const std::string &c) { ASSERT_TRUE(CreateDirectoryA(c.c_str(), nullptr)); },
         [&](const std::string &c) { EXPECT_TRUE(RemoveDirectoryA(c.c_str())); }},
        {"a companion of this second held open without sharing",
         [&](const std::string &c) {
             ASSERT_TRUE(sim::writeFile(c, "written earlier this second"));
             held = CreateFileA(c.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             ASSERT_NE(held, INVALID_HANDLE_VALUE);
         },
         [&](const std::string &c) {
             CloseHandle(held);
             EXPECT_EQ(sim::readFile(c), "written earlier this second");
             DeleteFileA(c.c_str());
         }},
        {"the backup folder moved away",
         [&](const std::string &) {
             ASSERT_TRUE(MoveFileA(noBackslash.c_str(), moved.substr(0, moved.size() - 1).c_str()))
                 << GetLastError();
         },
         [&](const std::string &) {
             EXPECT_TRUE(MoveFileA(moved.substr(0, moved.size() - 1).c_str(), noBackslash.c_str()));
         }},
        {"the backup folder replaced by a file",
         [&](const std::string &) {
             ASSERT_TRUE(MoveFileA(noBackslash.c_str(), moved.substr(0, moved.size() - 1).c_str()))
                 << GetLastError();
             ASSERT_TRUE(sim::writeFile(noBackslash, "a file"));
         },
         [&](const std::string &) {
             EXPECT_EQ(sim::readFile(noBackslash), "a file");
             EXPECT_TRUE(DeleteFileA(noBackslash.c_str()));
             EXPECT_TRUE(MoveFileA(moved.substr(0, moved.size() - 1).c_str(), noBackslash.c_str()));
         }},
    };
    setProjectData(a, "AAA");
    setProjectData(b, "BBBB");
    // an earlier backup and its companion, which must stay as they are
    writeExeditBackup(kStamp);
    sim::writeFile(folder + kStamp + ".pelkom_backup", companionRecord("regclient_a", "old"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeBackupsDue();
        clock->advance(1000);
        std::string stamp = writeExeditBackup();
        std::string companion = folder + stamp + ".pelkom_backup";
        std::map<std::string, Bytes> before = snapshot();
        bool ran = false;
        g_between = [&] {
            if (ran) return;
            ran = true;
            c.between(companion);
            before = withoutWorkFiles(snapshot(), false);
        };
        sim::Host::get().broadcast(HOST_MSG_UPDATE);
        g_between = nullptr;
        ASSERT_TRUE(ran) << "the hub did not write";
        // Nothing was written anywhere, and every file that was there is as it was. (Where
        // the folder moved, Wine cannot delete the work file through its handle as Windows
        // does; it is left empty, and the next clean-up removes it.)
        EXPECT_EQ(withoutWorkFiles(snapshot(), true), before);
        c.undo(companion);
        EXPECT_EQ(sim::readFile(folder + kStamp + ".pelkom_backup"),
                  companionRecord("regclient_a", "old"));
        for (const std::string &n : filesIn(folder))
            if (n.find('~') != std::string::npos) {
                EXPECT_EQ(sim::readFile(folder + n), "") << n;
            }
        // the host goes on: the next backup, a second later, is written as usual
        clock->advance(1000);
        makeBackupsDue();
        std::string next = writeExeditBackup();
        sim::Host::get().broadcast(HOST_MSG_UPDATE);
        EXPECT_EQ(sim::readFile(folder + next + ".pelkom_backup"),
                  companionRecord("regclient_a", "AAA") + companionRecord("regclient_b", "BBBB"));
        DeleteFileA((folder + next + ".pelkom_backup").c_str());
        for (const std::string &n : filesIn(folder))
            EXPECT_EQ(n.find('~'), std::string::npos) << n;
    }
}

TEST_F(BackupMidway, FolderGoneBetweenRetries) {
    setProjectData(a, "AAA");
    makeBackupsDue();
    sim::Host::get().broadcast(HOST_MSG_UPDATE); // exedit has not written: the retries start
    // The folder removed: the retries find nothing, make nothing.
    sim::removeFolder(noBackslash);
    sim::Host::pump(20);
    EXPECT_EQ(GetFileAttributesA(noBackslash.c_str()), INVALID_FILE_ATTRIBUTES);
    // A file in its place: left as it is.
    ASSERT_TRUE(sim::writeFile(noBackslash, "a file"));
    sim::Host::pump(20);
    EXPECT_EQ(sim::readFile(noBackslash), "a file");
    // The folder back with exedit's backups (of this second and the next few, whichever the
    // next retry falls into): the retries write the companion.
    DeleteFileA(noBackslash.c_str());
    for (int s = 0; s <= 3; ++s)
        writeExeditBackup(stampIn(s).c_str());
    sim::Host::pump(40);
    std::vector<std::string> written = companions();
    ASSERT_FALSE(written.empty());
    for (const std::string &n : written)
        EXPECT_EQ(sim::readFile(folder + n), companionRecord("regclient_a", "AAA")) << n;
}

TEST_F(BackupMidway, FolderMovedDuringARestoreStillRestoresEveryRecord) {
    writeExeditBackup(kStamp);
    Bytes content =
        companionRecord("regclient_b", "from b") + companionRecord("regclient_a", "from a");
    sim::writeFile(folder + kStamp + ".pelkom_backup", content);
    bool movedAway = false;
    g_between = [&] {
        movedAway = MoveFileA(noBackslash.c_str(), moved.substr(0, moved.size() - 1).c_str());
    };
    ASSERT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")(kStamp), 1);
    sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
    call<void (*)()>(exedit, "SimExedit_CloseBackup")();
    g_between = nullptr;
    ASSERT_TRUE(movedAway) << "the folder stayed: nothing changed during the restore";
    EXPECT_EQ(log(b), "1:project from b;");
    EXPECT_EQ(log(a), "2:project from a;");
    EXPECT_EQ(sim::readFile(moved + kStamp + ".pelkom_backup"), content);
    EXPECT_EQ(filesIn(moved), (std::vector<std::string>{std::string(kStamp) + ".exedit_backup",
                                                        std::string(kStamp) + ".pelkom_backup"}));
}

TEST_F(Backup, RegisterRefusesFiltersWithoutProjectCallbacks) {
    auto reg = hubtest::exportOf<int (*)(FILTER *)>(hub->module, "_Z19PelkoBackupRegisterP6FILTER");
    FILTER none{};
    EXPECT_EQ(reg(&none), 0);
    EXPECT_EQ(reg(nullptr), 0);
    EXPECT_EQ(reg(hubFilter), 1); // registered at its initialisation already
    EXPECT_EQ(reg(a->filters[0]), 1);
}

// A participant may have only one of the two project callbacks: a backup takes data from the
// ones that save, a restore hands it to the ones that load, and the missing callback is
// never called.
std::string g_loadOnlyGot;

TEST_F(Backup, ParticipantsWithOneProjectCallbackGiveOrTakeOnly) {
    auto reg = hubtest::exportOf<int (*)(FILTER *)>(hub->module, "_Z19PelkoBackupRegisterP6FILTER");
    static FILTER loadOnly{}, saveOnly{};
    loadOnly.name = "load only";
    loadOnly.func_project_load = [](FILTER *, EDIT_HANDLE, void *data, int size) -> BOOL {
        g_loadOnlyGot.assign(static_cast<char *>(data), static_cast<size_t>(size));
        return TRUE;
    };
    saveOnly.name = "save only";
    saveOnly.func_project_save = [](FILTER *, EDIT_HANDLE, void *data, int *size) -> BOOL {
        if (data) std::memcpy(data, "S", 1);
        *size = 1;
        return TRUE;
    };
    ASSERT_EQ(reg(&loadOnly), 1);
    ASSERT_EQ(reg(&saveOnly), 1);
    setProjectData(a, "AAA");
    makeBackupsDue();
    std::string stamp = writeExeditBackup();
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    EXPECT_EQ(sim::readFile(folder + stamp + ".pelkom_backup"),
              companionRecord("regclient_a", "AAA") + companionRecord("save only", "S"));

    g_loadOnlyGot.clear();
    writeExeditBackup(kStamp);
    sim::writeFile(folder + kStamp + ".pelkom_backup",
                   companionRecord("save only", "not for it") + companionRecord("load only", "L") +
                       companionRecord("regclient_a", "from a"));
    ASSERT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")(kStamp), 1);
    sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
    call<void (*)()>(exedit, "SimExedit_CloseBackup")();
    EXPECT_EQ(g_loadOnlyGot, "L");
    EXPECT_EQ(log(a), "1:project from a;");
}

// What a participant hands over is written only as far as it can be read back: never more
// than the buffer of its first answer holds, and no name longer than a restore reads.
TEST_F(Backup, RecordsStayWithinTheBufferAndTheReadableNameLength) {
    auto reg = hubtest::exportOf<int (*)(FILTER *)>(hub->module, "_Z19PelkoBackupRegisterP6FILTER");
    static const std::string longest(255, 'n'), tooLong(256, 'n');
    static FILTER grows{}, nameOk{}, nameTooLong{};
    grows.name = "grows";
    grows.func_project_save = [](FILTER *, EDIT_HANDLE, void *data, int *size) -> BOOL {
        if (data) std::memcpy(data, "4byt", 4);
        *size = data ? 100 : 4; // more than it was given room for
        return TRUE;
    };
    auto saveN = [](FILTER *, EDIT_HANDLE, void *data, int *size) -> BOOL {
        if (data) std::memcpy(data, "N", 1);
        *size = 1;
        return TRUE;
    };
    nameOk.name = longest.c_str();
    nameOk.func_project_save = saveN;
    nameTooLong.name = tooLong.c_str();
    nameTooLong.func_project_save = saveN;
    for (FILTER *f : {&grows, &nameTooLong, &nameOk})
        ASSERT_EQ(reg(f), 1);
    makeBackupsDue();
    std::string stamp = writeExeditBackup();
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    EXPECT_EQ(sim::readFile(folder + stamp + ".pelkom_backup"),
              companionRecord("grows", "4byt") + companionRecord(longest, "N"));
}

// ---- memory running out ------------------------------------------------------------------

// Each allocation of the hub failing in turn, through its heap imports.
struct BackupMemory : Backup {
    void SetUp() override {
        Backup::SetUp();
        heap = std::make_unique<sim::FailingImports>(hub->module);
        ASSERT_TRUE(heap->heapPatched());
        // exedit's backups of the seconds around now, so that a backup is found whenever
        // the hub looks during the test
        for (int s = -1; s <= 120; ++s)
            writeExeditBackup(stampIn(s).c_str());
        setCells(clock->tick() - 120000, 60000, 1);
        sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
        // The first exception thrown in the hub has its unwinder build tables that it keeps
        // until the hub is unloaded: thrown once here, so that they are not taken for a leak.
        heap->arm(1);
        backupNow();
        heap->disarm();
        ASSERT_TRUE(heap->failed());
    }
    void TearDown() override {
        heap.reset();
        Backup::TearDown();
    }
    // One trigger with backups due; the companion it wrote ("" for none). No work file may
    // be left.
    Bytes backupNow() {
        for (const std::string &n : companions())
            DeleteFileA((folder + n).c_str());
        setCells(clock->tick() - 120000, 60000, 1);
        sim::Host::get().broadcast(HOST_MSG_UPDATE);
        std::vector<std::string> written = companions();
        for (const std::string &n : filesIn(folder))
            EXPECT_EQ(n.find('~'), std::string::npos) << n;
        EXPECT_LE(written.size(), 1u);
        return written.empty() ? "" : sim::readFile(folder + written[0]);
    }
    std::unique_ptr<sim::FailingImports> heap;
};

const size_t kSizeA = 777, kSizeB = 1555; // sizes no other allocation of the hub asks for

TEST_F(BackupMemory, WritingWithEachAllocationFailing) {
    sim::HandleLedger ledger(hub->module);
    Bytes da(kSizeA, 'a'), db(kSizeB, 'b');
    setProjectData(a, da);
    setProjectData(b, db);
    const Bytes both = companionRecord("regclient_a", da) + companionRecord("regclient_b", db);
    heap->arm(0);
    ASSERT_EQ(backupNow(), both);
    heap->disarm();
    size_t count = heap->allocations();
    ASSERT_GE(count, 3u);
    EXPECT_EQ(heap->heldHeapBlocks(), 0u);
    std::vector<size_t> sizes = heap->asked();
    ASSERT_EQ(std::count(sizes.begin(), sizes.end(), kSizeA), 1);
    ASSERT_EQ(std::count(sizes.begin(), sizes.end(), kSizeB), 1);
    for (size_t k = 1; k <= count; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count));
        heap->arm(k);
        Bytes got = backupNow();
        heap->disarm();
        ASSERT_TRUE(heap->failed());
        // A participant whose buffer cannot be had is left out; any other allocation that
        // fails gives up this backup whole.
        if (heap->refusedSize() == kSizeA)
            EXPECT_EQ(got, companionRecord("regclient_b", db));
        else if (heap->refusedSize() == kSizeB)
            EXPECT_EQ(got, companionRecord("regclient_a", da));
        else
            EXPECT_EQ(got, "") << "refused " << heap->refusedSize() << " bytes";
        EXPECT_EQ(heap->heldHeapBlocks(), 0u) << "leaked";
        EXPECT_EQ(ledger.count(), 0u) << ledger.describe();
    }
    // and the hub goes on
    EXPECT_EQ(backupNow(), both);
}

// Memory running out in a retry of the 2 ms timer: that retry is one more failed attempt. No
// work file or partial companion stays, the next retry writes the companion whole, and the
// retries still stop at the first success more than a second after the trigger.
TEST_F(BackupMemory, RetryingWithEachAllocationFailing) {
    Bytes da(kSizeA, 'a'), db(kSizeB, 'b');
    setProjectData(a, da);
    setProjectData(b, db);
    const Bytes both = companionRecord("regclient_a", da) + companionRecord("regclient_b", db);
    auto removeCompanions = [&] {
        for (const std::string &n : companions())
            DeleteFileA((folder + n).c_str());
    };
    // Retries running: exedit's backup of this second came after the trigger.
    auto startRetries = [&] {
        removeCompanions();
        ASSERT_TRUE(DeleteFileA((folder + stampIn(0) + ".exedit_backup").c_str()));
        setCells(clock->tick() - 120000, 60000, 1);
        sim::Host::get().broadcast(HOST_MSG_UPDATE);
        ASSERT_TRUE(companions().empty());
        writeExeditBackup(stampIn(0).c_str());
    };
    // Pumps until a retry has written the companion.
    auto nextRetry = [&] {
        for (int i = 0; i < 200 && companions().empty(); ++i)
            sim::Host::pump(1);
    };
    auto stopRetries = [&] {
        clock->advance(1001);
        sim::Host::pump(40);
        removeCompanions();
        sim::Host::pump(60);
        EXPECT_TRUE(companions().empty()) << "the retries never stopped";
    };
    // The allocations of one retry at least.
    startRetries();
    heap->arm(0);
    nextRetry();
    heap->disarm();
    const size_t count = heap->allocations();
    ASSERT_GE(count, 3u);
    stopRetries();
    for (size_t k = 1; k <= count; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count));
        startRetries();
        heap->arm(k);
        for (int i = 0; i < 200 && !heap->failed(); ++i)
            sim::Host::pump(1);
        heap->disarm();
        ASSERT_TRUE(heap->failed());
        EXPECT_EQ(heap->heldHeapBlocks(), 0u) << "leaked";
        removeCompanions(); // a retry before the refusal may have written one
        nextRetry();
        for (const std::string &n : filesIn(folder))
            EXPECT_EQ(n.find('~'), std::string::npos) << n;
        ASSERT_EQ(companions().size(), 1u);
        EXPECT_EQ(sim::readFile(folder + companions()[0]), both);
        stopRetries();
    }
}

TEST_F(BackupMemory, RestoringWithEachAllocationFailing) {
    sim::HandleLedger ledger(hub->module);
    Bytes da(kSizeA, 'a'), db(kSizeB, 'b');
    writeExeditBackup(kStamp);
    const std::string companion = folder + kStamp + ".pelkom_backup";
    sim::writeFile(companion,
                   companionRecord("regclient_b", db) + companionRecord("regclient_a", da));
    auto restore = [&] {
        call<void (*)()>(a, "Client_ClearLog")();
        call<void (*)()>(b, "Client_ClearLog")();
        sequence = 0;
        EXPECT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")(kStamp), 1);
        sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
        call<void (*)()>(exedit, "SimExedit_CloseBackup")();
    };
    const std::string gotA = "project " + da + ";", gotB = "project " + db + ";";
    heap->arm(0);
    restore();
    heap->disarm();
    ASSERT_EQ(log(b), "1:" + gotB);
    ASSERT_EQ(log(a), "2:" + gotA);
    size_t count = heap->allocations();
    ASSERT_GE(count, 3u);
    EXPECT_EQ(heap->heldHeapBlocks(), 0u);
    for (size_t k = 1; k <= count; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count));
        heap->arm(k);
        restore();
        heap->disarm();
        ASSERT_TRUE(heap->failed());
        // A record whose buffer cannot be had is skipped; any other allocation that fails
        // gives up the restore before the first record.
        std::string la = log(a), lb = log(b);
        if (heap->refusedSize() == kSizeA) {
            EXPECT_EQ(lb, "1:" + gotB);
            EXPECT_EQ(la, "");
        } else if (heap->refusedSize() == kSizeB) {
            EXPECT_EQ(lb, "");
            EXPECT_EQ(la, "1:" + gotA);
        } else {
            EXPECT_EQ(lb, "") << "refused " << heap->refusedSize() << " bytes";
            EXPECT_EQ(la, "") << "refused " << heap->refusedSize() << " bytes";
        }
        EXPECT_EQ(heap->heldHeapBlocks(), 0u) << "leaked";
        // The companion is not held open: the hub shares it for reading only, and a handle
        // left behind would keep it from being replaced or cleaned up.
        HANDLE h = CreateFileA(companion.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << "left open, refused " << heap->refusedSize();
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        EXPECT_EQ(ledger.count(), 0u) << ledger.describe();
    }
}

TEST_F(BackupMemory, RegisteringWithEachAllocationFailing) {
    auto reg = hubtest::exportOf<int (*)(FILTER *)>(hub->module, "_Z19PelkoBackupRegisterP6FILTER");
    static BOOL (*save)(FILTER *, EDIT_HANDLE, void *, int *) = [](FILTER *fp, EDIT_HANDLE,
                                                                   void *data, int *size) -> BOOL {
        std::string d = std::string("data of ") + fp->name;
        if (data) std::memcpy(data, d.data(), d.size());
        *size = static_cast<int>(d.size());
        return TRUE;
    };
    // Enough new participants for the list to grow several times.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("extra" + std::to_string(i));
    std::vector<FILTER> extras(names.size());
    for (size_t i = 0; i < extras.size(); ++i) {
        extras[i].name = names[i].c_str();
        extras[i].func_project_save = save;
    }
    Bytes expected;
    int refusals = 0;
    for (FILTER &f : extras) {
        heap->arm(1);
        int got = reg(&f);
        heap->disarm();
        if (heap->allocations() == 0) { // the list had room
            EXPECT_EQ(got, 1) << f.name;
        } else {
            ++refusals;
            EXPECT_EQ(got, 0) << f.name;
            EXPECT_EQ(heap->heldHeapBlocks(), 0u) << f.name;
            // not listed: the next backup leaves it out
            heap->arm(0);
            EXPECT_EQ(backupNow(), expected) << f.name;
            heap->disarm();
            EXPECT_EQ(reg(&f), 1) << f.name;
        }
        EXPECT_EQ(reg(&f), 1) << f.name; // listed once
        expected += companionRecord(f.name, std::string("data of ") + f.name);
    }
    EXPECT_GE(refusals, 3);
    EXPECT_EQ(backupNow(), expected);
}

// The first project opened while the restore runs out of memory: the backups are timed all
// the same.
TEST_F(Backup, RestoreOutOfMemoryStillStartsTheTiming) {
    setProjectData(a, "AAA");
    writeExeditBackup(kStamp);
    sim::writeFile(folder + kStamp + ".pelkom_backup", companionRecord("regclient_a", "x"));
    sim::FailingImports heap(hub->module);
    ASSERT_TRUE(heap.heapPatched());
    for (int s = -1; s <= 3; ++s)
        writeExeditBackup(stampIn(s).c_str());
    setCells(clock->tick() - 120000, 60000, 1);
    ASSERT_EQ(call<int (*)(const char *)>(exedit, "SimExedit_OpenBackup")(kStamp), 1);
    heap.arm(0, 32 * 1024); // the restore's read buffer
    sim::Host::get().broadcast(HOST_MSG_FILE_OPEN);
    heap.disarm();
    call<void (*)()>(exedit, "SimExedit_CloseBackup")();
    ASSERT_TRUE(heap.failed());
    EXPECT_EQ(log(a), "");
    sim::Host::get().broadcast(HOST_MSG_UPDATE);
    std::vector<std::string> written = companions();
    written.erase(
        std::remove(written.begin(), written.end(), std::string(kStamp) + ".pelkom_backup"),
        written.end());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(sim::readFile(folder + written[0]), companionRecord("regclient_a", "AAA"));
}

} // namespace
