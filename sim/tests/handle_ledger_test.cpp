// The handle ledger applied to this test executable's own imports: it counts what the module
// opened until its release, leaves failed openings out, flags wrong releases, counts module
// references, and restores every import.
#include "sim/host/handle_ledger.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Opens and releases handles from this executable under a sim::HandleLedger and checks what it
// recorded. The ledger replaces imports of the module it is given, so calls written here are seen
// from its construction to its destruction, and handles are filed under the function that opened
// them. The tests go from plain counting through failed openings, wrong releases and module
// references to growth(), which repeats an action to find leaks. The last one checks that imports
// are restored and that heldAtExit() reports what was left open.
HMODULE self() {
    return GetModuleHandleA(nullptr);
}

// Gives INVALID_HANDLE_VALUE, not null, when the file is missing. FILE_SHARE_READ lets the tests
// hold the same file open several times at once.
HANDLE openFile(const std::string &path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

// This and the next three wrappers give the release functions one shape, void * in and true on
// success, so they fit the table of cases. They still call through this module's imports, where
// the ledger sees them.
bool closeHandle(void *h) {
    return CloseHandle(h) != 0;
}
bool findClose(void *h) {
    return FindClose(h) != 0;
}
bool regCloseKey(void *h) {
    // RegCloseKey returns a status whose success value is 0, so a test for non-zero, right for the
    // others, would be wrong here.
    return RegCloseKey(static_cast<HKEY>(h)) == ERROR_SUCCESS;
}
bool freeLibrary(void *h) {
    return FreeLibrary(static_cast<HMODULE>(h)) != 0;
}

// Names a folder after the running test, so tests don't share files. It must be called from within
// a test: outside one, current_test_info() is null.
std::string testName() {
    return testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Created by the RegCreateKeyExA case and deleted at the end of that test.
const char kKey[] = "Software\\SimHandleLedgerTest";

} // namespace

TEST(HandleLedger, CountsEachHandleUntilItsRelease) {
    const std::string dir = sim::freshDir(testName());
    const std::string file = dir + "\\a.txt";
    // The file must exist before the table runs: several cases open it, and the searches list its
    // folder.
    ASSERT_TRUE(sim::writeFile(file, "abc"));
    // Made before the ledger: not counted, but a source for views and copies.
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(mapping, nullptr);
    ASSERT_NE(event, nullptr);
    sim::HandleLedger ledger(self());
    EXPECT_EQ(ledger.count(), 0u);
    // Each char becomes one wchar_t, so the paths have to be plain ASCII.
    const std::wstring wfile(file.begin(), file.end()), wdir(dir.begin(), dir.end());
    // The maker is the import's name, used to look up its count. Both functions use void * so that
    // handles of different types share one table.
    struct Case {
        const char *maker;
        std::function<void *()> make;
        std::function<bool(void *)> release;
    } cases[] = {
        {"CreateFileA", [&] { return (void *)openFile(file); }, closeHandle},
        {"CreateFileW",
         [&] {
             return (void *)CreateFileW(wfile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
         },
         closeHandle},
        {"CreateFileMappingA",
         [] {
             return (void *)CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                               4096, nullptr);
         },
         closeHandle},
        {"MapViewOfFile", [&] { return MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0); },
         [](void *h) { return UnmapViewOfFile(h) != 0; }},
        {"MapViewOfFileEx",
         [&] { return MapViewOfFileEx(mapping, FILE_MAP_READ, 0, 0, 0, nullptr); },
         [](void *h) { return UnmapViewOfFile(h) != 0; }},
        {"FindFirstFileA",
         [&] {
             WIN32_FIND_DATAA fd;
             return (void *)FindFirstFileA((dir + "\\*").c_str(), &fd);
         },
         findClose},
        {"FindFirstFileExA",
         [&] {
             WIN32_FIND_DATAA fd;
             return (void *)FindFirstFileExA((dir + "\\*").c_str(), FindExInfoStandard, &fd,
                                             FindExSearchNameMatch, nullptr, 0);
         },
         findClose},
        {"CreateEventA", [] { return (void *)CreateEventA(nullptr, TRUE, FALSE, nullptr); },
         closeHandle},
        {"CreateMutexA", [] { return (void *)CreateMutexA(nullptr, FALSE, nullptr); }, closeHandle},
        {"CreateSemaphoreA", [] { return (void *)CreateSemaphoreA(nullptr, 0, 1, nullptr); },
         closeHandle},
        {"OpenProcess",
         [] {
             // OpenProcess gives a real handle that must be closed, even for the own process;
             // GetCurrentProcess would give a constant that needs no closing.
             return (void *)OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
         },
         closeHandle},
        {"DuplicateHandle",
         [&] {
             // Stays null if the call fails, which the null check in the loop below then catches.
             // The registry and module cases work the same way.
             HANDLE copy = nullptr;
             DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS);
             return (void *)copy;
         },
         closeHandle},
        {"RegOpenKeyExA",
         [] {
             HKEY k = nullptr;
             RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k);
             return (void *)k;
         },
         regCloseKey},
        {"RegCreateKeyExA",
         [] {
             HKEY k = nullptr;
             RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             nullptr);
             return (void *)k;
         },
         regCloseKey},
        {"LoadLibraryA", [] { return (void *)LoadLibraryA("shlwapi.dll"); }, freeLibrary},
        {"LoadLibraryExA", [] { return (void *)LoadLibraryExA("winmm.dll", nullptr, 0); },
         freeLibrary},
        {"GetModuleHandleExA",
         [] {
             // With flags 0 the call adds a reference, so FreeLibrary is owed. The five module
             // cases name five different DLLs: a second reference to one module would be filed
             // under its first maker, and this maker's count would not be 1.
             HMODULE m = nullptr;
             GetModuleHandleExA(0, "user32.dll", &m);
             return (void *)m;
         },
         freeLibrary},
        {"fopen", [&] { return (void *)std::fopen(file.c_str(), "rb"); },
         [](void *h) { return std::fclose(static_cast<FILE *>(h)) == 0; }},
        // The wide forms, each its own import.
        {"FindFirstFileW",
         [&] {
             WIN32_FIND_DATAW fd;
             return (void *)FindFirstFileW((wdir + L"\\*").c_str(), &fd);
         },
         findClose},
        {"CreateEventW", [] { return (void *)CreateEventW(nullptr, TRUE, FALSE, nullptr); },
         closeHandle},
        {"RegOpenKeyExW",
         [] {
             HKEY k = nullptr;
             RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &k);
             return (void *)k;
         },
         regCloseKey},
        {"LoadLibraryW", [] { return (void *)LoadLibraryW(L"gdi32.dll"); }, freeLibrary},
        {"GetModuleHandleExW",
         [] {
             // The module must already be loaded in the process, since this function finds modules
             // but doesn't load them.
             HMODULE m = nullptr;
             GetModuleHandleExW(0, L"ole32.dll", &m);
             return (void *)m;
         },
         freeLibrary},
        {"_wfopen", [&] { return (void *)_wfopen(wfile.c_str(), L"rb"); },
         [](void *h) { return std::fclose(static_cast<FILE *>(h)) == 0; }},
    };
    // Made one after another, all live at once; released in turn, each goes alone.
    std::vector<void *> handles;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.maker);
        // A maker that this executable doesn't import can't be watched, so a new case fails here
        // first if its import is absent.
        ASSERT_TRUE(ledger.watches(c.maker));
        void *h = c.make();
        ASSERT_NE(h, nullptr);
        // Makers differ in how they report failure, so both values are ruled out before the handle
        // is kept.
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        handles.push_back(h);
        // Exactly 1, because no maker appears twice in the table.
        EXPECT_EQ(ledger.count(c.maker), 1u) << ledger.describe();
    }
    EXPECT_EQ(ledger.count(), std::size(cases)) << ledger.describe();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].maker);
        ASSERT_TRUE(cases[i].release(handles[i]));
        EXPECT_EQ(ledger.count(cases[i].maker), 0u) << ledger.describe();
        // With 24 cases, 23 are left after the first release and none after the last.
        EXPECT_EQ(ledger.count(), std::size(cases) - i - 1) << ledger.describe();
    }
    EXPECT_EQ(ledger.describe(), "none");
    // What it did not see made is passed on and not counted.
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_EQ(ledger.count(), 0u);
    EXPECT_TRUE(ledger.misreleases().empty()) << ledger.describe();
    // The key's handle was closed in the loop above; this removes the key itself, so the test
    // leaves nothing in the registry.
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
}

// Each maker reports failure its own way (null or INVALID_HANDLE_VALUE, a status, a false
// result); none of those is a live handle, and a handle looked up without a reference is not
// one either.
TEST(HandleLedger, AFailedOpeningIsNotLive) {
    // The folder is made fresh and nothing is written to it, so the file can't exist.
    const std::string missing = sim::freshDir(testName()) + "\\missing.txt";
    const std::wstring wmissing(missing.begin(), missing.end());
    sim::HandleLedger ledger(self());
    struct Case {
        const char *what;
        std::function<bool()> fails; // true when the call reported failure
    } cases[] = {
        {"CreateFileA of a missing file",
         [&] { return openFile(missing) == INVALID_HANDLE_VALUE; }},
        {"CreateFileW of a missing file",
         [&] {
             return CreateFileW(wmissing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr) == INVALID_HANDLE_VALUE;
         }},
        {"FindFirstFileA of a missing file",
         [&] {
             WIN32_FIND_DATAA fd;
             // A name without a wildcard that matches nothing gives no search handle, so there is
             // nothing for FindClose.
             return FindFirstFileA(missing.c_str(), &fd) == INVALID_HANDLE_VALUE;
         }},
        {"FindFirstFileExA of a missing file",
         [&] {
             WIN32_FIND_DATAA fd;
             return FindFirstFileExA(missing.c_str(), FindExInfoStandard, &fd,
                                     FindExSearchNameMatch, nullptr, 0) == INVALID_HANDLE_VALUE;
         }},
        {"CreateFileMappingA of no size",
         [] {
             // A mapping without a file needs a size, so 0 is refused. The failure value here is
             // null, although INVALID_HANDLE_VALUE is passed in as the file.
             return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0,
                                       nullptr) == nullptr;
         }},
        {"MapViewOfFile of no mapping",
         [] { return MapViewOfFile(nullptr, FILE_MAP_READ, 0, 0, 0) == nullptr; }},
        {"OpenProcess of no process",
         [] { return OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0xfffffff0u) == nullptr; }},
        {"DuplicateHandle of no handle",
         [] {
             HANDLE copy = nullptr;
             return !DuplicateHandle(GetCurrentProcess(), nullptr, GetCurrentProcess(), &copy, 0,
                                     FALSE, DUPLICATE_SAME_ACCESS);
         }},
        {"RegOpenKeyExA of a missing key",
         [] {
             HKEY k = nullptr;
             return RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\SimHandleLedgerNoSuchKey", 0,
                                  KEY_READ, &k) != ERROR_SUCCESS;
         }},
        {"LoadLibraryA of a missing file",
         [] { return LoadLibraryA("no-such-dll.dll") == nullptr; }},
        {"GetModuleHandleExA of no module",
         [] {
             HMODULE m = nullptr;
             return !GetModuleHandleExA(0, "no-such-dll.dll", &m);
         }},
        {"GetModuleHandleExA without a reference",
         [] {
             // The one case where the call succeeds: the flag leaves the reference count alone, so
             // the handle is real but no FreeLibrary is owed and it must not be counted.
             HMODULE m = nullptr;
             return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "kernel32.dll",
                                       &m) &&
                    m != nullptr;
         }},
        {"fopen of a missing file", [&] { return std::fopen(missing.c_str(), "rb") == nullptr; }},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.fails()) << c.what;
        // Checked after each case, so that a failure names the call that left something behind.
        EXPECT_EQ(ledger.count(), 0u) << c.what << ": " << ledger.describe();
    }
    EXPECT_TRUE(ledger.misreleases().empty()) << ledger.describe();
}

TEST(HandleLedger, FlagsAReleaseByTheWrongFunction) {
    const std::string dir = sim::freshDir(testName());
    const std::string file = dir + "\\a.txt";
    ASSERT_TRUE(sim::writeFile(file, "abc"));
    sim::HandleLedger ledger(self());
    // Five things are opened from here on: a file, a search, a module, a mapping and a view of it.
    // The count below relies on that number.
    HANDLE h = openFile(file);
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &fd);
    HMODULE module = LoadLibraryA("shlwapi.dll");
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    auto *view = static_cast<char *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    ASSERT_NE(module, nullptr);
    ASSERT_NE(view, nullptr);
    // An address that certainly belongs to no mapped view.
    int onStack = 0;
    // Each case pairs a mismatched call with the exact text the ledger must add for it. One of
    // them releases something that was never opened, so it has no maker to name.
    struct Case {
        std::function<void()> release;
        const char *fault;
    } cases[] = {
        {[&] { FindClose(h); }, "CreateFileA released by FindClose"},
        {[&] { CloseHandle(find); }, "FindFirstFileA released by CloseHandle"},
        {[&] { CloseHandle(module); }, "LoadLibraryA released by CloseHandle"},
        {[&] { UnmapViewOfFile(&onStack); }, "UnmapViewOfFile of an address not mapped"},
        {[&] { FreeLibrary(reinterpret_cast<HMODULE>(mapping)); },
         "CreateFileMappingA released by FreeLibrary"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].release();
        // One new fault for each call, added at the end, so fault i belongs to case i.
        ASSERT_EQ(ledger.misreleases().size(), i + 1) << ledger.describe();
        EXPECT_EQ(ledger.misreleases()[i], cases[i].fault);
    }
    // A wrong release does not count as one: all five are still held.
    EXPECT_EQ(ledger.count(), 5u) << ledger.describe();
    // The right releases must still succeed, so the wrong calls may not have used the handles up.
    // The view goes before its mapping.
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FindClose(find));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ledger.count(), 0u) << ledger.describe();
    // Emptying the ledger doesn't clear the faults, and the right releases add none.
    EXPECT_EQ(ledger.misreleases().size(), std::size(cases));
}

// A module stays loaded until every reference is given back, whichever function took it.
TEST(HandleLedger, CountsAModuleByItsReferences) {
    sim::HandleLedger ledger(self());
    // Loading a module again returns the same handle and adds a reference, so three calls lead to
    // one handle and three owed FreeLibrary calls.
    HMODULE a = LoadLibraryA("shlwapi.dll");
    HMODULE b = LoadLibraryA("shlwapi.dll");
    HMODULE c = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(0, "shlwapi.dll", &c));
    ASSERT_EQ(a, b);
    ASSERT_EQ(a, c);
    // count() goes by handle, so this is 1; the references show in describe().
    EXPECT_EQ(ledger.count(), 1u);
    // All three references stand under the function that first gave the handle, though
    // GetModuleHandleExA took the third.
    EXPECT_EQ(ledger.describe(), "LoadLibraryA x3; ");
    ASSERT_TRUE(FreeLibrary(a));
    ASSERT_TRUE(FreeLibrary(a));
    // Two of three references are given back, so the module is still held once.
    EXPECT_EQ(ledger.describe(), "LoadLibraryA x1; ");
    ASSERT_TRUE(FreeLibrary(a));
    EXPECT_EQ(ledger.count(), 0u) << ledger.describe();
}

TEST(HandleLedger, GrowthIsALeakPerCycleOrAWrongRelease) {
    const std::string dir = sim::freshDir(testName());
    const std::string file = dir + "\\a.txt";
    ASSERT_TRUE(sim::writeFile(file, "abc"));
    sim::HandleLedger ledger(self());
    std::vector<HANDLE> kept;
    // Opened and closed each time, or opened once and kept: steady.
    EXPECT_EQ(ledger.growth([&] { CloseHandle(openFile(file)); }), "");
    EXPECT_EQ(ledger.growth([&] {
        // The file is opened in the first cycle alone, so the 1 held after it is still 1 at the
        // end. What an action sets up once and keeps is therefore no leak.
        if (kept.empty()) kept.push_back(openFile(file));
    }),
              "");
    EXPECT_EQ(ledger.count(), 1u);
    // One more each time.
    std::string grew = ledger.growth([&] { kept.push_back(openFile(file)); });
    // One handle was already kept, so the first cycle makes it 2. By default 20 more cycles
    // follow, and 1 + 21 = 22 are held at the end.
    EXPECT_NE(grew.find("held 2 after one cycle: CreateFileA x2"), std::string::npos) << grew;
    EXPECT_NE(grew.find("and 22 after 21: CreateFileA x22"), std::string::npos) << grew;
    for (HANDLE h : kept)
        CloseHandle(h);
    // A module reference more each time, though its handle is one.
    HMODULE m = nullptr;
    // The second argument is the number of cycles after the first: 2 gives three in all, and so
    // three references. The handle is the same throughout, so growth must go by references and not
    // by count().
    grew = ledger.growth([&] { m = LoadLibraryA("shlwapi.dll"); }, 2);
    EXPECT_NE(grew.find("and 3 after 3: LoadLibraryA x3"), std::string::npos) << grew;
    // One FreeLibrary for each of the three cycles; a single call would leave two references held.
    for (int i = 0; i < 3; ++i)
        FreeLibrary(m);
    EXPECT_EQ(ledger.count(), 0u) << ledger.describe();
    // The same count, but by the wrong function.
    grew = ledger.growth([&] {
        WIN32_FIND_DATAA fd;
        HANDLE f = FindFirstFileA((dir + "\\*").c_str(), &fd);
        // The wrong call leaves the search counted and the right one below releases it. The count
        // is level after each cycle, so growth() has to look at wrong releases as well to report
        // this.
        CloseHandle(f);
        FindClose(f);
    });
    EXPECT_NE(grew.find("FindFirstFileA released by CloseHandle"), std::string::npos) << grew;
}

TEST(HandleLedger, RestoresEveryImportAndReportsWhatIsHeldAtExit) {
    void *open = sim::importAddress(self(), "kernel32.dll", "CreateFileA");
    void *close = sim::importAddress(self(), "kernel32.dll", "CloseHandle");
    // Looked up in msvcrt.dll, so the test needs a build whose C runtime is that DLL.
    void *stream = sim::importAddress(self(), "msvcrt.dll", "fopen");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(close, nullptr);
    ASSERT_NE(stream, nullptr);
    {
        sim::HandleLedger ledger(self());
        EXPECT_NE(sim::importAddress(self(), "kernel32.dll", "CreateFileA"), open);
        EXPECT_NE(sim::importAddress(self(), "kernel32.dll", "CloseHandle"), close);
        EXPECT_NE(sim::importAddress(self(), "msvcrt.dll", "fopen"), stream);
    }
    EXPECT_EQ(sim::importAddress(self(), "kernel32.dll", "CreateFileA"), open);
    EXPECT_EQ(sim::importAddress(self(), "kernel32.dll", "CloseHandle"), close);
    // Checked after the block, when the ledger's destructor has run.
    EXPECT_EQ(sim::importAddress(self(), "msvcrt.dll", "fopen"), stream);

    // The probe plug-in opens no file: nothing of that is replaced, and it still runs.
    sim::Host &host = sim::Host::get();
    host.setFolder(sim::freshDir("handle_ledger_host"));
    sim::Plugin *probe = host.load(sim::simDir() + "\\plugins\\probe.auf");
    ASSERT_TRUE(probe->error.empty()) << probe->error;
    {
        // This ledger stands over the plug-in's imports, not the executable's, so calls made from
        // this test are not in its count.
        sim::HandleLedger ledger(probe->module);
        EXPECT_FALSE(ledger.watches("CreateFileA"));
        EXPECT_FALSE(ledger.watches("RegOpenKeyExA"));
        host.start();
        EXPECT_EQ(ledger.count(), 0u) << ledger.describe();
    }
    host.stop();

    // At exit: what is still open, and nothing once it is closed.
    const std::string file = sim::freshDir(testName()) + "\\a.txt";
    ASSERT_TRUE(sim::writeFile(file, "abc"));
    // The first round leaves the file open, so it must be reported; the second closes it in time,
    // and the result must be empty.
    for (bool leaveOpen : {true, false}) {
        host.load(sim::simDir() + "\\plugins\\probe.auf");
        // Held by a unique_ptr because heldAtExit() ends the ledger itself and leaves the pointer
        // null. It goes over this executable, where the file is opened.
        auto ledger = std::make_unique<sim::HandleLedger>(self());
        host.start();
        HANDLE h = openFile(file);
        if (!leaveOpen) CloseHandle(h);
        // A handle must be closed before this call to be left out of the report.
        std::string held = sim::heldAtExit(ledger);
        EXPECT_EQ(ledger, nullptr);
        EXPECT_EQ(held, leaveOpen ? "CreateFileA x1; " : "");
        // The ledger is gone by now, so this close is not recorded; it just keeps the first round
        // from leaving the file open for the second.
        if (leaveOpen) CloseHandle(h);
    }
}
