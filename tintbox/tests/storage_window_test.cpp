// The stores as the window uses them: failed writes, kept encodings, settings, the delete
// list in its two phases.
#include "sim/host/failing_imports.h"
#include "sim/host/handle_ledger.h"
#include "tintbox/tests/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using tbtest::confirmNewName;
using tbtest::Session;

namespace {

const char *kLine = "111111;one,222222;two\r\n";

void prepare(const std::string &d) {
    CreateDirectoryA(d.c_str(), nullptr);
    ASSERT_TRUE(sim::writeFile(d + "p.cpe", kLine));
    CreateDirectoryA((d + "F").c_str(), nullptr);
    ASSERT_TRUE(sim::writeFile(d + "F\\q.cpe", kLine));
    ASSERT_TRUE(sim::writeFile(d + "F\\r.cpe", kLine));
}

void swapFirstTwo(Session &s) {
    s.dragTo(s.cell(0), Session::centre(s.cell(8)));
}

std::string copied(Session &s, int j) {
    SendMessageA(s.cell(j), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    return tbtest::clipboardText();
}

void pressKey(Session &s, WORD key) {
    SetFocus(s.tree());
    SendMessageA(s.tree(), WM_KEYDOWN, key, 0);
    SendMessageA(s.tree(), WM_KEYUP, key, 0);
    sim::Host::pump(10);
}

} // namespace

TEST(TintboxStorage, UnwritablePaletteKeepsItsFileAndTellsWhy) {
    Session s("save_fail", prepare);
    ASSERT_TRUE(s.select("", "p"));
    std::string path = s.paletteFile("p");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    swapFirstTwo(s);
    auto told = tbtest::dialogsWithCaption("caution");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text.rfind("パレットを保存できませんでした\n" + path + "\n", 0), 0u)
        << told[0].text;
    EXPECT_GT(told[0].text.size(), ("パレットを保存できませんでした\n" + path + "\n").size());
    EXPECT_EQ(sim::readFile(path), kLine);
    // The palette in memory has the swap.
    EXPECT_EQ(copied(s, 0), "222222");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A folder that vanished: the message again, no file appears.
    ASSERT_TRUE(s.select("F", "q"));
    ASSERT_TRUE(MoveFileA((s.paletteDir + "F").c_str(), (s.paletteDir + "G").c_str()));
    sim::Dialogs::get().clear();
    swapFirstTwo(s);
    EXPECT_EQ(tbtest::dialogsWithCaption("caution").size(), 1u);
    EXPECT_FALSE(sim::fileExists(s.paletteDir + "F\\q.cpe"));
    EXPECT_EQ(sim::readFile(s.paletteDir + "G\\q.cpe"), kLine);
    // No temporary file is left behind.
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((s.paletteDir + "*.tmp").c_str(), &fd);
    EXPECT_EQ(f, INVALID_HANDLE_VALUE);
    if (f != INVALID_HANDLE_VALUE) FindClose(f);
}

TEST(TintboxStorage, SavingKeepsTheFileEncoding) {
    Session s("save_encoding", [](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        std::string be("\xFE\xFF", 2);
        for (char c : std::string(kLine))
            be += std::string{'\0', c};
        ASSERT_TRUE(sim::writeFile(d + "be.cpe", be));
    });
    ASSERT_TRUE(s.select("", "be"));
    EXPECT_EQ(copied(s, 8), "222222");
    swapFirstTwo(s);
    std::string out = sim::readFile(s.paletteFile("be"));
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out.substr(0, 6), std::string("\xFE\xFF\0"
                                            "2\0"
                                            "2",
                                            6));
    EXPECT_EQ(out.substr(out.size() - 4), std::string("\0\r\0\n", 4));
}

TEST(TintboxStorage, SettingsAreReadAndStored) {
    Session s("settings", [](const std::string &d) {
        prepare(d);
        std::string ini = sim::Host::get().iniPath();
        WritePrivateProfileStringA("カラーパレット", "select", "F\\r", ini.c_str());
        WritePrivateProfileStringA("カラーパレット", "check3", "0", ini.c_str());
        WritePrivateProfileStringA("カラーパレット", "check4", "9", ini.c_str()); // no axis
        WritePrivateProfileStringA("カラーパレット", "mypalette", "0A0B0C,FFFFFF,12", ini.c_str());
        // A delete list left from an earlier run is dropped, not processed.
        ASSERT_TRUE(sim::writeFile(d + "deletelist", d + "p.cpe\n"));
    });
    EXPECT_EQ(s.selectedText(), "r");
    EXPECT_EQ(IsDlgButtonChecked(s.window, 106), BST_UNCHECKED);
    EXPECT_FALSE(sim::fileExists(s.paletteDir + "deletelist"));
    EXPECT_TRUE(sim::fileExists(s.paletteDir + "p.cpe"));
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(103, BN_CLICKED), 0);
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), 0);
    s.host().stop();
    std::string ini = s.host().iniPath();
    auto number = [&](const char *key) {
        return GetPrivateProfileIntA("カラーパレット", key, -1, ini.c_str());
    };
    EXPECT_EQ(number("check0"), 1);
    EXPECT_EQ(number("check1"), 1);
    EXPECT_EQ(number("check2"), 0);
    EXPECT_EQ(number("check3"), 0);
    EXPECT_EQ(number("check4"), 3);
    char text[300] = "";
    GetPrivateProfileStringA("カラーパレット", "select", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "F\\r");
    GetPrivateProfileStringA("カラーパレット", "mypalette", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "0A0B0C,FFFFFF,800000,400000,00FF00,80FF80,008000,004000,0000FF,8080FF,"
                       "000080,000040,FFFFFF,808080,000000,");
}

// Names the profile would trim or unquote on reading, or whose characters mean something in
// it: the palette chosen at exit is the one chosen at the next start.
TEST(TintboxStorage, SelectionSurvivesARestartWhateverItsName) {
    struct Case {
        const char *folder, *name;
    } cases[] = {
        {"", " lead"},
        {"", "trail "},
        {"", "'q'"},
        {" G", "x"},
        {" G", " y"},
        {"", "plain"},
        // Names the new-palette dialog cleans but a file copied into the folder can have.
        {"", "[x]"},
        {"", "=x"},
        {";G", "a=b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("[") + c.folder + "][" + c.name + "]");
        std::string folder;
        {
            Session s("select_restart", [&](const std::string &d) {
                CreateDirectoryA(d.c_str(), nullptr);
                std::string dir = d;
                if (*c.folder) {
                    dir += std::string(c.folder) + "\\";
                    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
                }
                ASSERT_TRUE(sim::writeFile(dir + c.name + ".cpe", "123456\r\n"));
            });
            folder = s.hostDir;
            ASSERT_TRUE(s.select(c.folder, c.name));
            ASSERT_EQ(copied(s, 0), "123456");
        }
        Session again("select_restart", {}, "0.92", {}, folder, false);
        EXPECT_EQ(again.selectedText(), c.name);
        EXPECT_EQ(copied(again, 0), "123456");
    }
}

TEST(TintboxStorage, OptionsAreHeldAsBytesAndTheAxisFallsBack) {
    // The same stored text for check0-check3, and one for check4.
    struct Case {
        const char *option;
        bool on;
        const char *axis;
        int axisRead;
    } cases[] = {
        {"0", false, "0", 0},  {"1", true, "5", 5},    {"2", true, "6", 3},
        {"-1", true, "-1", 3}, {"256", false, "4", 4}, {"257", true, "2", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " / " + c.axis);
        Session s("options", [&](const std::string &d) {
            CreateDirectoryA(d.c_str(), nullptr);
            std::string ini = sim::Host::get().iniPath();
            for (const char *key : {"check0", "check1", "check2", "check3"})
                WritePrivateProfileStringA("カラーパレット", key, c.option, ini.c_str());
            WritePrivateProfileStringA("カラーパレット", "check4", c.axis, ini.c_str());
        });
        for (int id = 103; id <= 106; ++id)
            EXPECT_EQ(IsDlgButtonChecked(s.window, id), c.on ? BST_CHECKED : BST_UNCHECKED) << id;
        // 16進数を小文字変更 acts on what it holds: DEFAULT's entry 9 is FF8080.
        EXPECT_EQ(copied(s, 9), c.on ? "ff8080" : "FF8080");
        s.host().stop();
        std::string ini = s.host().iniPath();
        for (const char *key : {"check0", "check1", "check2", "check3"})
            EXPECT_EQ(GetPrivateProfileIntA("カラーパレット", key, -1, ini.c_str()) != 0, c.on)
                << key;
        EXPECT_EQ(GetPrivateProfileIntA("カラーパレット", "check4", -1, ini.c_str()), c.axisRead);
    }
}

TEST(TintboxStorage, DeleteListEmptiesSubFoldersBeforeFiles) {
    Session s("delete_order", [](const std::string &d) {
        CreateDirectoryA(d.c_str(), nullptr);
        CreateDirectoryA((d + "X").c_str(), nullptr);
        // Files b, d, ... and sub-folders c, e, ... side by side, so that neither a sorted
        // listing nor any likely other puts all folders first.
        for (int i = 1; i <= 10; ++i) {
            std::string name = d + "X\\" + static_cast<char>('a' + i);
            if (i % 2) {
                ASSERT_TRUE(sim::writeFile(name + ".cpe", kLine));
            } else {
                CreateDirectoryA(name.c_str(), nullptr);
                ASSERT_TRUE(sim::writeFile(name + "\\in.cpe", kLine));
            }
        }
        CreateDirectoryA((d + "X\\c\\deep").c_str(), nullptr);
        ASSERT_TRUE(sim::writeFile(d + "X\\c\\deep\\deeper.cpe", kLine));
    });
    ASSERT_TRUE(sim::writeFile(s.paletteDir + "deletelist", s.paletteDir + "X\n"));
    sim::Dialogs::get().clear();
    for (int i = 0; i < 11; ++i)
        sim::Dialogs::get().press(IDYES);
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0);

    const std::string suffix = "\nこのファイルを実際に削除しますか?", top = s.paletteDir + "X\\";
    std::vector<std::string> asked;
    for (const auto &d : tbtest::dialogsWithCaption("確認")) {
        ASSERT_GT(d.text.size(), top.size() + suffix.size());
        ASSERT_EQ(d.text.compare(0, top.size(), top), 0) << d.text;
        asked.push_back(d.text.substr(top.size(), d.text.size() - top.size() - suffix.size()));
    }
    ASSERT_EQ(asked.size(), 11u);
    // Every file of a sub-folder is asked for before the folder's own files, at each level.
    size_t lastInSub = 0, firstOwn = asked.size();
    for (size_t i = 0; i < asked.size(); ++i) {
        if (asked[i].find('\\') != std::string::npos)
            lastInSub = i;
        else if (firstOwn == asked.size())
            firstOwn = i;
    }
    EXPECT_EQ(lastInSub, 5u);
    EXPECT_EQ(firstOwn, 6u);
    auto at = [&](const char *name) {
        return std::find(asked.begin(), asked.end(), name) - asked.begin();
    };
    EXPECT_LT(at("c\\deep\\deeper.cpe"), at("c\\in.cpe"));
    EXPECT_EQ(GetFileAttributesA((s.paletteDir + "X").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(TintboxStorage, DeleteListMarksThenDeletesAfterAsking) {
    Session s("delete_list", prepare);
    // While DEFAULT is current, Delete changes nothing.
    pressKey(s, VK_DELETE);
    EXPECT_EQ(s.treeItems().size(), 3u);
    EXPECT_FALSE(sim::fileExists(s.paletteDir + "deletelist"));

    ASSERT_TRUE(s.select("", "p"));
    pressKey(s, VK_DELETE);
    EXPECT_EQ(sim::readFile(s.paletteDir + "deletelist"), s.paletteDir + "p.cpe\r\n");
    EXPECT_TRUE(sim::fileExists(s.paletteFile("p"))); // nothing deleted yet
    ASSERT_TRUE(s.select("F", "q"));
    // The folder item itself: select F, mark it.
    HTREEITEM q =
        reinterpret_cast<HTREEITEM>(SendMessageA(s.tree(), TVM_GETNEXTITEM, TVGN_CARET, 0));
    HTREEITEM folder = reinterpret_cast<HTREEITEM>(
        SendMessageA(s.tree(), TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(q)));
    SendMessageA(s.tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(folder));
    pressKey(s, VK_DELETE);
    EXPECT_EQ(sim::readFile(s.paletteDir + "deletelist"),
              s.paletteDir + "p.cpe\r\n" + s.paletteDir + "F\r\n");

    // 再読込: each file is asked for; q is kept, so F stays with q in it.
    sim::Dialogs::get().clear();
    sim::Dialogs::get().press(IDYES); // p.cpe
    std::string first, second;
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((s.paletteDir + "F\\*.cpe").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    first = fd.cFileName;
    FindNextFileA(f, &fd);
    second = fd.cFileName;
    FindClose(f);
    sim::Dialogs::get().press(first == "q.cpe" ? IDNO : IDYES);
    sim::Dialogs::get().press(second == "q.cpe" ? IDNO : IDYES);
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0);
    auto asked = tbtest::dialogsWithCaption("確認");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text, s.paletteDir + "p.cpe\nこのファイルを実際に削除しますか?");
    EXPECT_EQ(asked[0].owner, nullptr);
    EXPECT_FALSE(sim::fileExists(s.paletteFile("p")));
    EXPECT_TRUE(sim::fileExists(s.paletteDir + "F\\q.cpe"));
    EXPECT_FALSE(sim::fileExists(s.paletteDir + "F\\r.cpe"));
    EXPECT_FALSE(sim::fileExists(s.paletteDir + "deletelist"));
    // The tree is built again from the folder.
    auto items = s.treeItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "F");
    EXPECT_EQ(items[1].text, "DEFAULT");
}

// Listing, reading every encoding and a malformed file, saving, registering a colour name
// and deleting through the delete list, again and again: no file or search stays open, so
// the next atomic replace of a palette or of the colour names is never refused.
TEST(TintboxStorage, NoStoreOperationKeepsAFileOpen) {
    std::unique_ptr<sim::HandleLedger> ledger;
    const std::string names = "red=FF0000\r\n";
    auto utf16 = [](const std::string &ascii, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii)
            out += big ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    Session s(
        "handles",
        [&](const std::string &d) {
            prepare(d);
            ASSERT_TRUE(sim::writeFile(d + "le.cpe", utf16(kLine, false)));
            ASSERT_TRUE(sim::writeFile(d + "be.cpe", utf16(kLine, true)));
            ASSERT_TRUE(sim::writeFile(d + "u8.cpe", std::string("\xEF\xBB\xBF") + kLine));
            ASSERT_TRUE(sim::writeFile(d + "bad.cpe", std::string("\xFF\xFE;\x81", 4)));
            ASSERT_TRUE(sim::writeFile(d + "色名.txt", names));
        },
        "0.92", [&](HMODULE tintbox) { ledger = std::make_unique<sim::HandleLedger>(tintbox); });
    ASSERT_TRUE(ledger->watches("CreateFileA"));
    ASSERT_TRUE(ledger->watches("FindFirstFileA"));
    EXPECT_EQ(ledger->count(), 0u) << ledger->describe();
    auto reload = [&] { s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), 0); };
    struct Case {
        const char *what;
        std::function<void()> cycle;
    } cases[] = {
        {"the folder listed", reload},
        {"every encoding read, and a malformed file",
         [&] {
             for (const char *name : {"p", "le", "be", "u8", "bad"})
                 EXPECT_TRUE(s.select("", name)) << name;
             EXPECT_TRUE(s.select("F", "q"));
         }},
        {"a palette saved",
         [&] {
             EXPECT_TRUE(s.select("", "p"));
             std::string before = sim::readFile(s.paletteFile("p"));
             swapFirstTwo(s);
             EXPECT_NE(sim::readFile(s.paletteFile("p")), before);
         }},
        {"a colour name registered",
         [&] {
             EXPECT_TRUE(s.select("", "p"));
             ASSERT_TRUE(sim::writeFile(s.paletteDir + "色名.txt", names));
             confirmNewName(s, 1);
             EXPECT_EQ(tbtest::dialogsWithCaption("確認").size(), 1u);
             EXPECT_NE(sim::readFile(s.paletteDir + "色名.txt"), names);
         }},
        {"a palette deleted through the list",
         [&] {
             ASSERT_TRUE(sim::writeFile(s.paletteFile("gone"), kLine));
             reload();
             EXPECT_TRUE(s.select("", "gone"));
             pressKey(s, VK_DELETE);
             sim::Dialogs::get().clear();
             sim::Dialogs::get().press(IDYES);
             reload();
             EXPECT_EQ(tbtest::dialogsWithCaption("確認").size(), 1u);
             EXPECT_FALSE(sim::fileExists(s.paletteFile("gone")));
         }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ledger->growth(c.cycle), "") << c.what;
        EXPECT_EQ(ledger->count(), 0u) << c.what << ": " << ledger->describe();
    }
    // The exit stores the settings and works through a delete list.
    EXPECT_TRUE(s.select("", "p"));
    pressKey(s, VK_DELETE);
    sim::Dialogs::get().clear();
    sim::Dialogs::get().press(IDYES);
    EXPECT_EQ(sim::heldAtExit(ledger), "");
    EXPECT_EQ(tbtest::dialogsWithCaption("確認").size(), 1u);
    EXPECT_FALSE(sim::fileExists(s.paletteFile("p")));
}

// Memory running out at each allocation in turn while a palette is read: the file is closed
// on the way out, whichever allocation it was.
TEST(TintboxStorage, ReadingWithEachAllocationFailingKeepsNoFileOpen) {
    Session s("read_memory", [](const std::string &d) {
        prepare(d);
        std::string big;
        while (big.size() < 6000)
            big += kLine;
        ASSERT_TRUE(sim::writeFile(d + "big.cpe", big));
    });
    sim::FailingImports heap(GetModuleHandleA("tintbox.auf"));
    ASSERT_TRUE(heap.heapPatched());
    sim::HandleLedger ledger(GetModuleHandleA("tintbox.auf"));
    std::optional<size_t> settled; // what the ledger holds after the first failure
    ASSERT_TRUE(s.select("", "p"));
    size_t k = 1;
    for (;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " failing");
        heap.arm(k);
        s.select("", "big");
        heap.disarm();
        sim::Dialogs::get().seen();
        // No file or search stays open, and nothing else grows: the C++ runtime makes its
        // semaphores at the first exception and keeps them.
        EXPECT_EQ(ledger.count("CreateFileA") + ledger.count("FindFirstFileA"), 0u)
            << ledger.describe();
        if (!settled) settled = ledger.count();
        EXPECT_EQ(ledger.count(), *settled) << ledger.describe();
        const bool reached = heap.failed();
        ASSERT_TRUE(s.select("", "p"));
        if (!reached) break;
    }
    EXPECT_GT(k, 1u) << "no allocation was made to fail";
    // The file's own buffer refused by its size.
    heap.arm(0, 6000);
    s.select("", "big");
    heap.disarm();
    EXPECT_TRUE(heap.failed());
    EXPECT_EQ(ledger.count("CreateFileA"), 0u) << ledger.describe();
    EXPECT_EQ(ledger.count(), *settled) << ledger.describe();
}

namespace {

// The exit with allocation `exitRefusal` of its own refused; whether that one was reached.
size_t exitRefusal = 0;
bool exitRefusalReached = false;
FilterExitFn tintboxExit = nullptr;

BOOL exitRunningOutOfMemory(FILTER *fp) {
    // Gone again before the host frees the module.
    sim::FailingImports heap(GetModuleHandleA("tintbox.auf"));
    EXPECT_TRUE(heap.heapPatched());
    heap.arm(exitRefusal);
    BOOL result = tintboxExit(fp);
    heap.disarm();
    exitRefusalReached = heap.failed();
    return result;
}

} // namespace

// Memory running out while the exit stores the settings: the palettes the user deleted are
// still asked for and deleted. Before, the list was skipped, and the next start drops it
// unprocessed, so they came back.
TEST(TintboxStorage, ExitRunningOutOfMemoryStillProcessesTheDeleteList) {
    bool cutBeforeTheList = false;
    for (size_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " refused");
        Session s("exit_memory", prepare);
        const std::string ini = sim::Host::get().iniPath();
        WritePrivateProfileStringA("カラーパレット", "mypalette", nullptr, ini.c_str());
        ASSERT_TRUE(s.select("", "p"));
        pressKey(s, VK_DELETE);
        ASSERT_TRUE(sim::fileExists(s.paletteDir + "deletelist"));
        tintboxExit = s.fp->func_exit;
        s.fp->func_exit = exitRunningOutOfMemory;
        exitRefusal = k;
        sim::Dialogs::get().clear();
        sim::Dialogs::get().press(IDYES);
        s.host().stop();
        const bool reached = exitRefusalReached;
        char stored[300] = "";
        GetPrivateProfileStringA("カラーパレット", "mypalette", "", stored, sizeof stored,
                                 ini.c_str());
        const auto asked = tbtest::dialogsWithCaption("確認");
        // Once the settings are stored whole, a refusal can only have cut the list's own
        // processing short.
        if (!reached || !stored[0]) {
            cutBeforeTheList = cutBeforeTheList || reached;
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, s.paletteFile("p") + "\nこのファイルを実際に削除しますか?");
            EXPECT_FALSE(sim::fileExists(s.paletteFile("p")));
            EXPECT_FALSE(sim::fileExists(s.paletteDir + "deletelist"));
        }
        if (!reached) break;
        ASSERT_LT(k, 200u);
    }
    EXPECT_TRUE(cutBeforeTheList) << "no refusal fell before the list was processed";
}
