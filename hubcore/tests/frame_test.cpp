// The hub as the host loads it: descriptor, detection of both versions, the memory-data
// service end to end, the exit hook and the object-dialog subclass.
#include "hubcore/tests/hub_session.h"
#include "sim/host/handle_ledger.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using hubtest::Session;
using hubtest::version;

using hubtest::kExeditMessage;
using hubtest::kHostMessage;

TEST_F(Session, DescriptorAndExports) {
    loadHub();
    ASSERT_NE(hubFilter, nullptr);
    EXPECT_EQ(hub->entry, "GetFilterTable");
    const FILTER &f = *hubFilter;
    EXPECT_EQ(f.flag, 0x49004u);
    EXPECT_STREQ(f.name, "pelkoメモリ管理プラグイン");
    EXPECT_STREQ(f.information, "pelkoメモリ管理プラグイン ver0.6b");
    EXPECT_NE(f.func_init, nullptr);
    EXPECT_NE(f.func_exit, nullptr);
    EXPECT_NE(f.func_WndProc, nullptr);
    EXPECT_NE(f.func_project_load, nullptr);
    EXPECT_NE(f.func_project_save, nullptr);
    // Every other word is zero (the host's words 0x60-0x68 are not filled before start).
    const auto *words = reinterpret_cast<const uint32_t *>(&f);
    const size_t used[] = {0x00, 0x0C, 0x34, 0x38, 0x40, 0x54, 0x60, 0x64, 0x68, 0x74, 0x78};
    for (size_t off = 0; off < sizeof(FILTER); off += 4) {
        bool isUsed = false;
        for (size_t u : used)
            isUsed = isUsed || u == off;
        if (!isUsed) {
            EXPECT_EQ(words[off / 4], 0u) << "word at 0x" << std::hex << off;
        }
    }
    for (const char *name : {"PelkoSaveRegister", "PelkoLoadRegister", "PelkoExitRegister",
                             "_Z19PelkoBackupRegisterP6FILTER"})
        hubtest::exportOf<void *>(hub->module, name);
}

TEST_F(Session, DetectsHostAndExeditAndAnswersTheirIds) {
    sim::Host &h = sim::Host::get();
    loadHub();
    loadExedit();
    h.start();
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
    EXPECT_EQ(memoryData(1), 56u);
    EXPECT_EQ(reinterpret_cast<const char *>(memoryData(2)), version("1_10"));
    EXPECT_EQ(memoryData(100), 52u);
    EXPECT_STREQ(reinterpret_cast<const char *>(memoryData(101)), "0.92");
    EXPECT_STREQ(reinterpret_cast<const char *>(memoryData(0)), "0.6b");
    // host ids: the cells the host keeps at the offsets of 1.10
    EXPECT_EQ(memoryData(3), hostBase() + 0x8717c);
    EXPECT_EQ(at<EDIT_HANDLE>(memoryData(3)), h.edit());
    EXPECT_EQ(memoryData(30), hostBase() + 0x27984c);
    EXPECT_EQ(at<FILTER *>(memoryData(30)), h.hostFilter());
    EXPECT_EQ(memoryData(9), hostBase() + 0x2c4d54);
    EXPECT_EQ(memoryData(29), 0x414u);
    // exedit ids
    EXPECT_EQ(memoryData(102), exeditBase() + 0x1b28d4);
    EXPECT_EQ(memoryData(109), 0x5c8u);
    EXPECT_EQ(memoryData(118), exeditBase() + 0x1539c8);
    EXPECT_EQ(at<HWND>(memoryData(118)),
              sim::procAddress<HWND (*)()>(exedit->module, "SimExedit_ObjectDialog")());
    EXPECT_EQ(at<HWND>(memoryData(119)), exedit->filters[0]->hwnd);
    // the hub's own values after its initialisation
    EXPECT_EQ(memoryData(27), reinterpret_cast<uintptr_t>(hubFilter));
    EXPECT_EQ(memoryData(21), reinterpret_cast<uintptr_t>(h.funcs()->slot30));
    EXPECT_EQ(memoryData(22), reinterpret_cast<uintptr_t>(h.funcs()->slot31));
    EXPECT_EQ(memoryData(23), reinterpret_cast<uintptr_t>(h.funcs()->slot27));
    EXPECT_EQ(memoryData(24), reinterpret_cast<uintptr_t>(h.funcs()->frame_read_format));
    EXPECT_NE(memoryData(21), 0u);
}

TEST_F(Session, IdsOutsideTheTablesAnswerZeroAndSharedCellsAreTheHubs) {
    loadHub();
    loadExedit();
    sim::Host::get().start();
    for (int32_t id :
         {-1, -100, INT32_MIN, INT32_MAX, 31, 99, 207, 1000, 0x10000, 162, 163, 164, 183, 165})
        EXPECT_EQ(memoryData(id), 0u) << id;
    uint32_t cells[] = {memoryData(200), memoryData(201), memoryData(206)};
    for (uint32_t c : cells) {
        ASSERT_NE(c, 0u);
        EXPECT_EQ(at<uint32_t>(c), 0u);
        EXPECT_GE(c, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hub->module)));
    }
    EXPECT_NE(cells[0], cells[1]);
    EXPECT_NE(cells[1], cells[2]);
    at<uint32_t>(cells[1]) = 0xABCD; // plug-ins share values there
    EXPECT_EQ(at<uint32_t>(memoryData(201)), 0xABCDu);
    EXPECT_EQ(at<uint32_t>(memoryData(200)), 0u);
}

TEST_F(Session, FirstCallBeforeInitialisationDetectsOnce) {
    sim::Host &h = sim::Host::get();
    loadHub();
    loadExedit("0.93"); // unknown to the hub: one message box per detection
    EXPECT_EQ(memoryData(1), 56u);
    EXPECT_EQ(memoryData(100), 0u);
    for (int32_t id : {21, 22, 23, 24, 27})
        EXPECT_EQ(memoryData(id), 0u) << id;
    ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
    h.start();
    EXPECT_EQ(sim::Dialogs::get().seen().size(), 1u); // not repeated by the initialisation
    EXPECT_EQ(memoryData(27), reinterpret_cast<uintptr_t>(hubFilter));
    EXPECT_STREQ(reinterpret_cast<const char *>(memoryData(101)), "NotYet");
}

TEST_F(Session, WithoutExeditTheExeditCheckFailsWithItsMessage) {
    loadHub();
    sim::Host::get().start();
    const auto &seen = sim::Dialogs::get().seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "");
    EXPECT_EQ(seen[0].text, kExeditMessage);
    EXPECT_EQ(seen[0].owner, nullptr);
    EXPECT_EQ(memoryData(100), 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(memoryData(101)), "NotYet");
    for (int32_t id : {102, 109, 118, 184, 185})
        EXPECT_EQ(memoryData(id), 0u) << id;
    EXPECT_EQ(memoryData(1), 56u); // the host is still known
    EXPECT_EQ(memoryData(3), hostBase() + 0x8717c);
}

// Detection reads the host's and exedit's files once, whatever exedit is, and the
// registry's project saves and loads open nothing: no file stays open to the exit.
TEST_F(Session, DetectionAndProjectsKeepNoFileOpen) {
    for (const char *variant : {"0.92", "0.93", ""}) {
        SCOPED_TRACE(variant);
        sim::Dialogs::get().clear();
        sim::Host &h = sim::Host::get();
        h.setFolder(sim::freshDir(std::string("handles-") + variant));
        loadHub();
        if (*variant) loadExedit(variant);
        sim::Plugin *client = loadClient("regclient_a");
        auto ledger = std::make_unique<sim::HandleLedger>(hub->module);
        ASSERT_TRUE(ledger->watches("CreateFileA"));
        h.start();
        EXPECT_EQ(sim::Dialogs::get().seen().size(), std::string(variant) == "0.92" ? 0u : 1u);
        EXPECT_EQ(ledger->count(), 0u) << ledger->describe();
        h.newProject();
        auto setData = hubtest::exportOf<void (*)(const char *, int, int)>(
            client->module, "Client_SetRegistryData");
        auto saveRegister = hubtest::exportOf<int (*)(const char *, intptr_t)>(
            client->module, "Client_SaveRegister");
        auto loadRegister = hubtest::exportOf<int (*)(const char *, intptr_t, int)>(
            client->module, "Client_LoadRegister");
        setData("data", 4, 1);
        EXPECT_EQ(saveRegister("handles", 1), 1);
        const std::string project = h.folder() + "\\project.sim";
        EXPECT_EQ(ledger->growth([&] {
            EXPECT_TRUE(h.saveProject(project));
            loadRegister("handles", 2, 1); // claims the block at the load
            EXPECT_TRUE(h.loadProject(project));
            EXPECT_EQ(saveRegister("handles", 1), 1); // a load drops the save registrations
        }),
                  "");
        EXPECT_EQ(sim::heldAtExit(ledger), "");
    }
}

struct ExeditVariant {
    const char *dir;
    uint32_t index;
    bool message;
    uint32_t id102; // offset, 0 for none
    uint32_t id109;
    uint32_t id175;
    uint32_t id178; // offset from 0.91, number before
    uint32_t id184;
};

TEST_F(Session, ExeditVariantsEndToEnd) {
    const ExeditVariant variants[] = {
        {"0.91", 48, false, 0x1b17ac, 0x5c8, 0x1b19dc, 0x1b19e0, 0xd3624},
        {"0.91a", 49, false, 0x1b17ac, 0x5c8, 0x1b19dc, 0x1b19e0, 0xd3624},
        {"0.91b", 50, false, 0x1b17ec, 0x5c8, 0x1b1a1c, 0x1b1a20, 0xd3664},
        {"0.91c", 51, false, 0x1b1884, 0x5c8, 0x1b1ab4, 0x1b1ab8, 0xd36f4},
        {"0.90e4", 46, false, 0, 0x508, 0, 0x790, 0},
        {"0.89j", 18, false, 0, 0x500, 0, 0, 0},
        {"0.89i", 17, false, 0, 0, 0, 0, 0},
        {"0.93", 0, true, 0, 0, 0, 0, 0},
    };
    for (const ExeditVariant &v : variants) {
        SCOPED_TRACE(v.dir);
        sim::Dialogs::get().clear();
        sim::Host &h = sim::Host::get();
        h.setFolder(sim::freshDir(std::string("variant-") + v.dir));
        loadHub();
        loadExedit(v.dir);
        h.start();
        EXPECT_EQ(memoryData(100), v.index);
        const char *text = reinterpret_cast<const char *>(memoryData(101));
        EXPECT_STREQ(text, v.index ? v.dir : "NotYet");
        const auto &seen = sim::Dialogs::get().seen();
        ASSERT_EQ(seen.size(), v.message ? 1u : 0u);
        if (v.message) {
            EXPECT_EQ(seen[0].caption, "");
            EXPECT_EQ(seen[0].text, kExeditMessage);
        }
        uint32_t base = exeditBase();
        EXPECT_EQ(memoryData(102), v.id102 ? base + v.id102 : 0);
        EXPECT_EQ(memoryData(109), v.id109);
        EXPECT_EQ(memoryData(175), v.id175 ? base + v.id175 : 0);
        EXPECT_EQ(memoryData(178), v.index >= 48 ? base + v.id178 : v.id178);
        EXPECT_EQ(memoryData(184), v.id184 ? base + v.id184 : 0);
        h.stop();
    }
}

// ---- host variants, each in a copy of this executable ----------------------------------

// What the hub found in this host, as one report line.
std::string hostVariantLine(Session &s) {
    sim::Host &h = sim::Host::get();
    s.loadHub();
    s.loadExedit();
    h.start();
    uint32_t id3 = s.memoryData(3), id30 = s.memoryData(30);
    std::string boxes;
    for (const auto &d : sim::Dialogs::get().seen())
        boxes += std::string("[") + (d.owner ? "owned|" : "") + d.caption + "|" + d.text + "]";
    char line[512];
    // the host FILTER's exit now lies in the hub when the hub took it over
    HMODULE exitOwner = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(h.hostFilter()->func_exit), &exitOwner);
    std::snprintf(line, sizeof line,
                  "index=%u text=%s id3=%x id30=%x edit=%d hooked=%d boxes=", s.memoryData(1),
                  reinterpret_cast<const char *>(s.memoryData(2)), id3 ? id3 - s.hostBase() : 0,
                  id30 ? id30 - s.hostBase() : 0, id3 && Session::at<EDIT_HANDLE>(id3) == h.edit(),
                  exitOwner == s.hub->module);
    h.stop();
    return line + boxes;
}

// Runs in the copy only: reports what the hub found to the file named by HUB_VARIANT_REPORT,
// one line for this copy's version and one for each further version of HUB_VARIANT_MORE
// (comma-separated), which the copy becomes in turn, in a host folder of its own each. The
// lines end in NUL, since the hub's message holds line breaks.
TEST_F(Session, DISABLED_HostVariantChild) {
    const char *report = std::getenv("HUB_VARIANT_REPORT");
    ASSERT_NE(report, nullptr);
    std::string lines = hostVariantLine(*this);
    std::string more = std::getenv("HUB_VARIANT_MORE") ? std::getenv("HUB_VARIANT_MORE") : "";
    for (size_t at = 0; at < more.size();) {
        size_t end = std::min(more.find(',', at), more.size());
        std::string v = more.substr(at, end - at);
        at = end + 1;
        ASSERT_TRUE(sim::becomeHostVariant(v)) << v;
        sim::Dialogs::get().clear();
        sim::Host::get().setFolder(sim::freshDir("as-" + v));
        lines += '\0' + hostVariantLine(*this);
    }
    sim::writeFile(report, lines);
}

struct HostVariant {
    const char *slot; // with '_' for '.'
    const char *report;
};

const char kVariantChild[] = "Session.DISABLED_HostVariantChild";

// What the hub found in copies of this executable whose version slots hold `slots` ('_'
// for '.'), as the child test reports it; empty for a copy that failed. A copy checks up to
// `perCopy` versions one after another (the main child only); a few copies run at a time,
// and the next starts as soon as one has ended.
std::vector<std::string> hostVariantReports(const std::vector<const char *> &slots,
                                            const std::string &child = kVariantChild,
                                            size_t perCopy = 1) {
    const size_t kAtOnce = 6;
    std::vector<std::string> reports(slots.size());
    std::vector<std::string> files;
    std::vector<size_t> firsts; // the first slot of each copy
    std::vector<HANDLE> running;
    std::vector<size_t> runningCopy;
    auto finish = [&](size_t k) {
        size_t copy = runningCopy[k];
        EXPECT_EQ(sim::finishHostVariant(running[k]), 0) << files[copy];
        std::string all = sim::readFile(files[copy]);
        size_t first = firsts[copy], last = std::min(first + perCopy, slots.size());
        for (size_t i = first, at = 0; i < last && at <= all.size(); ++i) {
            size_t end = std::min(all.find('\0', at), all.size());
            reports[i] = all.substr(at, end - at);
            at = end + 1;
        }
        running.erase(running.begin() + k);
        runningCopy.erase(runningCopy.begin() + k);
    };
    for (size_t first = 0; first < slots.size(); first += perCopy) {
        if (running.size() == kAtOnce) {
            DWORD got = WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(),
                                               FALSE, INFINITE);
            finish(got - WAIT_OBJECT_0 < running.size() ? got - WAIT_OBJECT_0 : 0);
        }
        std::string more;
        for (size_t i = first + 1; i < first + perCopy && i < slots.size(); ++i)
            more += (more.empty() ? "" : ",") + version(slots[i]);
        files.push_back(sim::freshDir("report-" + std::string(slots[first])) + "\\report.txt");
        firsts.push_back(first);
        SetEnvironmentVariableA("HUB_VARIANT_REPORT", files.back().c_str());
        SetEnvironmentVariableA("HUB_VARIANT_MORE", more.empty() ? nullptr : more.c_str());
        HANDLE process = sim::startHostVariant(
            version(slots[first]), "--gtest_also_run_disabled_tests --gtest_filter=" + child);
        SetEnvironmentVariableA("HUB_VARIANT_REPORT", nullptr);
        SetEnvironmentVariableA("HUB_VARIANT_MORE", nullptr);
        if (!process) {
            ADD_FAILURE() << "copy " << slots[first] << " did not start";
            continue;
        }
        running.push_back(process);
        runningCopy.push_back(files.size() - 1);
    }
    while (!running.empty())
        finish(0);
    return reports;
}

TEST(HostVariants, DetectedFromTheHostFile) {
    const HostVariant variants[] = {
        {"0_99i6", "index=43 text=0.99i6 id3=7112c id30=24324c edit=1 hooked=1"},
        {"0_99i7", "index=44 text=0.99i7 id3=7116c id30=243b34 edit=1 hooked=1"},
        {"1_10rc2", "index=55 text=1.10rc2 id3=7627c id30=249d00 edit=1 hooked=1"},
        {"1_00", "index=53 text=1.00 id3=76ec8 id30=24a714 edit=1 hooked=1"},
        {"0_99i5", "index=42 text=0.99i5 id3=0 id30=0 edit=0 hooked=0"},
        {"9_99", "index=0 text=NotYet id3=0 id30=0 edit=0 hooked=0"},
    };
    std::vector<const char *> slots;
    for (const HostVariant &v : variants)
        slots.push_back(v.slot);
    std::vector<std::string> reports = hostVariantReports(slots);
    ASSERT_EQ(reports.size(), std::size(variants));
    for (size_t i = 0; i < reports.size(); ++i) {
        const HostVariant &v = variants[i];
        SCOPED_TRACE(version(v.slot));
        const std::string &got = reports[i];
        std::string want = version(v.report);
        EXPECT_EQ(got.substr(0, want.size()), want) << got;
        // the message box of an unknown host, and no other
        bool unknown = std::string(v.slot) == "9_99";
        std::string box =
            std::string("boxes=") + (unknown ? std::string("[|") + kHostMessage + "]" : "");
        EXPECT_NE(got.find(box), std::string::npos) << got;
        EXPECT_EQ(got.size(), got.find("boxes=") + box.size()) << got;
    }
}

using hubtest::kTableParts;

template <size_t N> std::vector<size_t> rowsOfPart(const hubtest::VersionText (&)[N], int part) {
    return hubtest::rowsOfPart(N, part);
}

// Together the parts hold every row of both tables once.
TEST(VersionTableParts, HoldEveryRowOnce) {
    auto check = [](const auto &table) {
        std::vector<int> seen(std::size(table));
        for (int part = 0; part < kTableParts; ++part)
            for (size_t i : rowsOfPart(table, part))
                ++seen.at(i);
        EXPECT_EQ(seen, std::vector<int>(std::size(table), 1));
    };
    check(hubtest::kHostVersionTexts);
    check(hubtest::kExeditVersionTexts);
}

struct HostTextPart : testing::TestWithParam<int> {};

TEST_P(HostTextPart, EveryHostTextGivesItsIndex) {
    std::vector<size_t> rows = rowsOfPart(hubtest::kHostVersionTexts, GetParam());
    std::vector<const char *> slots;
    for (size_t i : rows)
        slots.push_back(hubtest::kHostVersionTexts[i].text);
    // Five versions a copy: most of a copy's time is its process start.
    std::vector<std::string> reports = hostVariantReports(slots, kVariantChild, 5);
    ASSERT_EQ(reports.size(), slots.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        const hubtest::VersionText &v = hubtest::kHostVersionTexts[rows[r]];
        SCOPED_TRACE(version(v.text));
        const std::string &got = reports[r];
        std::string want = "index=" + std::to_string(v.index) + " text=" + version(v.text) + " ";
        EXPECT_EQ(got.substr(0, want.size()), want) << got;
        EXPECT_EQ(got.substr(got.find("boxes=")), "boxes=") << "no message box";
    }
}
INSTANTIATE_TEST_SUITE_P(HostVariants, HostTextPart, testing::Range(0, kTableParts));

struct ExeditTextPart : Session, testing::WithParamInterface<int> {
    // The case's name holds a '/'.
    std::string hostFolder() override {
        return sim::freshDir("EveryExeditTextGivesItsIndex-" + std::to_string(GetParam()));
    }
};

TEST_P(ExeditTextPart, EveryExeditTextGivesItsIndex) {
    sim::Host &h = sim::Host::get();
    for (size_t i : rowsOfPart(hubtest::kExeditVersionTexts, GetParam())) {
        const hubtest::VersionText &v = hubtest::kExeditVersionTexts[i];
        std::string text = version(v.text);
        SCOPED_TRACE(text);
        std::string file = hubtest::exeditOfVersion(text);
        ASSERT_FALSE(file.empty());
        sim::Dialogs::get().clear();
        loadHub();
        loadExeditFile(file);
        h.start();
        EXPECT_EQ(memoryData(100), static_cast<uint32_t>(v.index));
        EXPECT_STREQ(reinterpret_cast<const char *>(memoryData(101)), text.c_str());
        EXPECT_TRUE(sim::Dialogs::get().seen().empty()) << "no message box";
        h.stop();
    }
}
INSTANTIATE_TEST_SUITE_P(Session, ExeditTextPart, testing::Range(0, kTableParts));

// ---- exit hook -------------------------------------------------------------------------

TEST_F(Session, ExitHookRunsRegisteredExitsThenTheHostsOwn) {
    sim::Host &h = sim::Host::get();
    loadHub();
    loadExedit();
    sim::Plugin *a = loadClient("regclient_a");
    h.start();
    FilterExitFn hostExit = h.hostFilter()->func_exit;
    EXPECT_NE(hostExit, nullptr);
    auto exitRegister = hubtest::exportOf<int (*)(intptr_t)>(a->module, "Client_ExitRegister");
    EXPECT_EQ(exitRegister(5), 1);
    EXPECT_EQ(exitRegister(6), 1); // same callback: kept once, with its first value
    auto log = hubtest::exportOf<const char *(*)()>(a->module, "Client_Log");
    std::string before = log();
    EXPECT_EQ(before, "");
    // The host calls its own filter's exit first; the dispatcher there runs the exits.
    h.hostFilter()->func_exit(h.hostFilter());
    EXPECT_EQ(std::string(log()), "exit user=5 funcs=1 edit=0;");
    h.hostFilter()->func_exit(h.hostFilter()); // the list is gone after one run
    EXPECT_EQ(std::string(log()), "exit user=5 funcs=1 edit=0;");
    h.stop();
    EXPECT_EQ(h.hostFilterExitCalls(), 3); // the host's own exit each time
}

// ---- object-dialog subclass ------------------------------------------------------------

// Shows object `index` of `objects` (four records of 0.92), whose frame word holds `frame`,
// in the object dialog, and makes the timeline the window the subclass watches; returns it.
HWND showObject(Session &s, std::vector<uint8_t> &objects, int32_t index, int32_t frame) {
    objects.assign(4 * 0x5c8, 0);
    *reinterpret_cast<int32_t *>(&objects[index * 0x5c8 + 8]) = frame;
    Session::at<uint8_t *>(s.memoryData(108)) = objects.data();
    Session::at<int32_t>(s.memoryData(107)) = index;
    HWND watched = s.exedit->filters[0]->hwnd;
    Session::at<HWND>(s.memoryData(161)) = watched;
    return watched;
}

// Starts the host with the hub and exedit and answers the object dialog (null if missing).
HWND startWithObjectDialog(Session &s) {
    sim::Host &h = sim::Host::get();
    s.loadHub();
    s.loadExedit();
    h.start();
    h.newProject();
    HWND dialog = Session::at<HWND>(s.memoryData(118));
    return IsWindow(dialog) ? dialog : nullptr;
}

TEST_F(Session, ObjectDialogSubclassReadsTheShownObjectsFrame) {
    sim::Host &h = sim::Host::get();
    HWND dialog = startWithObjectDialog(*this);
    ASSERT_NE(dialog, nullptr);
    LONG_PTR original = GetWindowLongPtrA(dialog, GWLP_WNDPROC);
    EXPECT_EQ(memoryData(165), 0u);
    EXPECT_EQ(memoryData(166), 0u);
    EXPECT_EQ(memoryData(165), 1u);
    LONG_PTR hooked = GetWindowLongPtrA(dialog, GWLP_WNDPROC);
    EXPECT_NE(hooked, original);
    memoryData(166); // installed once only
    EXPECT_EQ(GetWindowLongPtrA(dialog, GWLP_WNDPROC), hooked);

    std::vector<uint8_t> objects;
    HWND watched = showObject(*this, objects, 2, 77);
    h.frameReadFormatCalls.clear();
    SendMessageA(dialog, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(watched));
    ASSERT_EQ(h.frameReadFormatCalls.size(), 1u);
    const sim::FrameReadFormatCall &c = h.frameReadFormatCalls[0];
    EXPECT_EQ(c.edit, h.edit());
    EXPECT_EQ(c.frame, 77);
    EXPECT_EQ(c.pixels, nullptr);
    EXPECT_EQ(c.w, nullptr);
    EXPECT_EQ(c.h, nullptr);
    EXPECT_EQ(c.format, 0);
    // another window activated, or no object shown: nothing is read
    SendMessageA(dialog, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(dialog));
    at<int32_t>(memoryData(107)) = -1;
    SendMessageA(dialog, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(watched));
    EXPECT_EQ(h.frameReadFormatCalls.size(), 1u);
    // no watched window: an activation without another window is no match for it
    at<int32_t>(memoryData(107)) = 2;
    at<HWND>(memoryData(161)) = nullptr;
    SendMessageA(dialog, WM_NCACTIVATE, FALSE, 0);
    EXPECT_EQ(h.frameReadFormatCalls.size(), 1u);
    at<HWND>(memoryData(161)) = watched;
    SendMessageA(dialog, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(watched));
    EXPECT_EQ(h.frameReadFormatCalls.size(), 2u);
    // messages still reach exedit's own procedure
    SetWindowTextA(dialog, "設定");
    char title[32] = {};
    GetWindowTextA(dialog, title, sizeof title);
    EXPECT_STREQ(title, "設定");
}

// The shown object's index and the array address are exedit's cells, which other plug-ins
// write too: where they lead past the address space or into memory that is not there, no
// frame is read, and the dialog still gets every message.
TEST_F(Session, ObjectDialogSubclassReadsOnlyWhatIsThere) {
    sim::Host &h = sim::Host::get();
    HWND dialog = startWithObjectDialog(*this);
    ASSERT_NE(dialog, nullptr);
    memoryData(166);
    std::vector<uint8_t> objects;
    HWND watched = showObject(*this, objects, 2, 77);
    hubtest::PagesWithHole pages(2, 1);
    ASSERT_TRUE(pages.ok());
    const uint32_t hole = pages.addressOf(1);
    // The frame field of object 0 is the last whole word before the hole, or runs into it.
    *reinterpret_cast<int32_t *>(pages.pageAt(1) - 4) = 55;
    struct Case {
        const char *what;
        uint32_t array;
        int32_t index;
        int frame; // -1: none read
    } cases[] = {
        {"index far past the array",
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(objects.data())), 0x7fffffff, -1},
        {"no array", 0, 0, -1},
        {"array at unreadable memory", hole, 0, -1},
        {"array at the top of the address space", 0xfffffff0u, 0, -1},
        {"field running into unreadable memory", hole - 8 - 3, 0, -1},
        {"field ending where the memory ends", hole - 8 - 4, 0, 55},
        {"index leading into unreadable memory", hole - 4 * 0x5c8, 4, -1},
    };
    for (const Case &c : cases) {
        at<uint32_t>(memoryData(108)) = c.array;
        at<int32_t>(memoryData(107)) = c.index;
        h.frameReadFormatCalls.clear();
        SendMessageA(dialog, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(watched));
        if (c.frame < 0) {
            EXPECT_TRUE(h.frameReadFormatCalls.empty()) << c.what;
        } else {
            ASSERT_EQ(h.frameReadFormatCalls.size(), 1u) << c.what;
            EXPECT_EQ(h.frameReadFormatCalls[0].frame, c.frame) << c.what;
        }
        SetWindowTextA(dialog, c.what);
        char title[128] = {};
        GetWindowTextA(dialog, title, sizeof title);
        EXPECT_STREQ(title, c.what);
    }
}

// Runs in a copy only, whose host version has no memory-data table: the dialog is activated
// with everything in place that a read needs but the cell of the edit handle (id 3).
TEST_F(Session, DISABLED_ObjectDialogUnderHostWithoutTable) {
    const char *report = std::getenv("HUB_VARIANT_REPORT");
    ASSERT_NE(report, nullptr);
    sim::Host &h = sim::Host::get();
    HWND dialog = startWithObjectDialog(*this);
    ASSERT_NE(dialog, nullptr);
    memoryData(166);
    std::vector<uint8_t> objects;
    HWND watched = showObject(*this, objects, 2, 77);
    h.frameReadFormatCalls.clear();
    SendMessageA(dialog, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(watched));
    SetWindowTextA(dialog, "dialog");
    char title[32] = {};
    GetWindowTextA(dialog, title, sizeof title);
    char line[128];
    std::snprintf(line, sizeof line, "id3=%x installed=%u reads=%u title=%s boxes=", memoryData(3),
                  memoryData(165), static_cast<unsigned>(h.frameReadFormatCalls.size()), title);
    std::string boxes;
    for (const auto &d : sim::Dialogs::get().seen())
        boxes += "[" + d.caption + "|" + d.text + "]";
    sim::writeFile(report, line + boxes);
}

TEST(HostVariants, ObjectDialogReadsNoFrameWithoutTheHostsTable) {
    // 0.99i5 is known but has no table; 9.99 is not known at all, and the hub says so.
    const std::vector<const char *> slots = {"0_99i5", "9_99"};
    std::vector<std::string> reports =
        hostVariantReports(slots, "Session.DISABLED_ObjectDialogUnderHostWithoutTable");
    ASSERT_EQ(reports.size(), slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(version(slots[i]));
        std::string boxes =
            std::string(slots[i]) == "9_99" ? std::string("[|") + kHostMessage + "]" : "";
        EXPECT_EQ(reports[i], "id3=0 installed=1 reads=0 title=dialog boxes=" + boxes);
    }
}

TEST_F(Session, ObjectDialogSubclassNeedsTheDialog) {
    loadHub();
    loadExedit("0.90e4"); // id 118 not known there
    sim::Host::get().start();
    EXPECT_EQ(memoryData(166), 0u);
    EXPECT_EQ(memoryData(165), 0u);
}

} // namespace
