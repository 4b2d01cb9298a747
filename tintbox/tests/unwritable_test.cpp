// Saves that cannot be written: a full disk and files held open by another handle. The
// previous file stays as it was, no partial file is left, and the user is told.
#include "tintbox/tests/session.h"

#include "sim/host/handle_ledger.h"
#include "sim/host/import_patch.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using tbtest::confirmNewName;
using tbtest::Session;

namespace {

const char *kLine = "111111;one,222222;two\r\n";
const char *kNames = "red=FF0000\r\n";

void prepare(const std::string &d) {
    CreateDirectoryA(d.c_str(), nullptr);
    ASSERT_TRUE(sim::writeFile(d + "p.cpe", kLine));
    ASSERT_TRUE(sim::writeFile(d + "色名.txt", kNames));
}

// Everything in the palette folder besides what the test put there.
std::vector<std::string> strayFiles(const std::string &dir) {
    std::vector<std::string> out;
    for (const std::string &n : sim::filesMatching(dir + "*"))
        if (n != "p.cpe" && n != "色名.txt") out.push_back(n);
    return out;
}

void swapFirstTwo(Session &s) {
    s.dragTo(s.cell(0), Session::centre(s.cell(8)));
}

std::vector<std::string> texts(const char *caption) {
    std::vector<std::string> out;
    for (const auto &d : tbtest::dialogsWithCaption(caption))
        out.push_back(d.text.substr(0, d.text.find('\n')));
    return out;
}

} // namespace

TEST(TintboxUnwritable, FullDiskKeepsPaletteAndColourNames) {
    std::string why;
    std::string root = sim::fullDiskRoot(&why);
    if (root.empty()) GTEST_SKIP() << why;
    std::string host = sim::freshDirOn(root, "tintbox_full");
    {
        Session s("full", prepare, "0.92", {}, host);
        ASSERT_TRUE(s.select("", "p"));
        sim::DiskFiller filler(root);
        ASSERT_TRUE(filler.full());

        sim::Dialogs::get().clear();
        sim::Dialogs::get().press(IDOK);
        swapFirstTwo(s);
        EXPECT_EQ(texts("caution"), std::vector<std::string>{"パレットを保存できませんでした"});
        EXPECT_EQ(sim::readFile(s.paletteFile("p")), kLine);

        // The colour dialog's OK: the palette cannot be saved, the new name cannot be stored.
        confirmNewName(s, 3);
        EXPECT_EQ(texts("caution"), (std::vector<std::string>{"パレットを保存できませんでした",
                                                              "色名を保存できませんでした"}));
        EXPECT_EQ(texts("確認"),
                  std::vector<std::string>{"新しく色名(朱)、値(#EB6101)を登録しますか?"});
        EXPECT_EQ(sim::readFile(s.paletteFile("p")), kLine);
        EXPECT_EQ(sim::readFile(s.paletteDir + "色名.txt"), kNames);
        EXPECT_EQ(strayFiles(s.paletteDir), std::vector<std::string>{});

        // With room again the same change is saved.
        filler.release();
        sim::Dialogs::get().clear();
        swapFirstTwo(s);
        EXPECT_TRUE(tbtest::dialogsWithCaption("caution").empty());
        std::string saved = sim::readFile(s.paletteFile("p"));
        EXPECT_EQ(saved.rfind("111111;one,222222;two,", 0), 0u) << saved;
        EXPECT_NE(saved.find("\r\nEB6101;朱,"), std::string::npos) << saved;
    }
    sim::removeFolder(host);
}

// Marking a palette for deletion on a full disk: the delete list that was there stays byte
// for byte (also when the disk has room for part of the new line only), no list is made
// where there was none, the palette stays in the tree, and the user is told.
TEST(TintboxUnwritable, FullDiskKeepsTheDeleteList) {
    std::string why;
    std::string root = sim::fullDiskRoot(&why);
    if (root.empty()) GTEST_SKIP() << why;
    std::string host = sim::freshDirOn(root, "tintbox_deletelist");
    {
        Session s("deletelist_full", prepare, "0.92", {}, host);
        const std::string list = s.paletteDir + "deletelist";
        auto markP = [&] {
            EXPECT_TRUE(s.select("", "p"));
            SetFocus(s.tree());
            SendMessageA(s.tree(), WM_KEYDOWN, VK_DELETE, 0);
            SendMessageA(s.tree(), WM_KEYUP, VK_DELETE, 0);
            sim::Host::pump(10);
        };
        auto listsP = [&] {
            for (const tbtest::TreeItem &item : s.treeItems())
                if (item.text == "p") return true;
            return false;
        };
        // Lines of palettes already gone, filling all but 8 bytes of one page, so that on a
        // full disk only the first 8 bytes of a new line would still fit.
        const size_t size = 4096 - 8;
        std::string earlier;
        for (int i = 0; size - earlier.size() > 2 * (s.paletteDir.size() + 16); ++i)
            earlier += s.paletteDir + "gone" + std::to_string(i) + ".cpe\r\n";
        earlier += s.paletteDir +
                   std::string(size - earlier.size() - s.paletteDir.size() - 2, 'x') + "\r\n";
        ASSERT_EQ(earlier.size(), 4096u - 8);
        struct Case {
            const char *what;
            bool listBefore;
        } cases[] = {{"no list yet", false}, {"a list with room for 8 bytes", true}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            DeleteFileA(list.c_str());
            if (c.listBefore) {
                ASSERT_TRUE(sim::writeFile(list, earlier));
            }
            sim::DiskFiller filler(root);
            ASSERT_TRUE(filler.full());
            sim::Dialogs::get().clear();
            sim::Dialogs::get().press(IDOK);
            markP();
            EXPECT_EQ(texts("caution"),
                      std::vector<std::string>{"削除リストを保存できませんでした"});
            if (c.listBefore) {
                EXPECT_EQ(sim::readFile(list), earlier);
            } else {
                EXPECT_FALSE(sim::fileExists(list));
            }
            EXPECT_TRUE(listsP()) << "a palette that was not marked stays listed";
            EXPECT_EQ(strayFiles(s.paletteDir), c.listBefore
                                                    ? std::vector<std::string>{"deletelist"}
                                                    : std::vector<std::string>{});
        }
        // With room again the mark is added whole, without a message.
        sim::Dialogs::get().clear();
        markP();
        EXPECT_TRUE(tbtest::dialogsWithCaption("caution").empty());
        EXPECT_EQ(sim::readFile(list), earlier + s.paletteFile("p") + "\r\n");
        EXPECT_FALSE(listsP());
        DeleteFileA(list.c_str());
    }
    sim::removeFolder(host);
}

// Saves refused by a full disk, again and again: the work file of each is closed, so the
// palette and the colour names can be replaced once there is room.
TEST(TintboxUnwritable, FullDiskKeepsNoFileOpen) {
    std::string why;
    std::string root = sim::fullDiskRoot(&why);
    if (root.empty()) GTEST_SKIP() << why;
    std::string host = sim::freshDirOn(root, "tintbox_handles");
    {
        std::unique_ptr<sim::HandleLedger> ledger;
        Session s(
            "full_handles", prepare, "0.92",
            [&](HMODULE tintbox) { ledger = std::make_unique<sim::HandleLedger>(tintbox); }, host);
        ASSERT_TRUE(s.select("", "p"));
        sim::DiskFiller filler(root);
        ASSERT_TRUE(filler.full());
        struct Case {
            const char *what;
            std::function<void()> cycle;
            std::vector<std::string> told;
        } cases[] = {
            {"a palette",
             [&] {
                 sim::Dialogs::get().clear();
                 sim::Dialogs::get().press(IDOK);
                 swapFirstTwo(s);
             },
             {"パレットを保存できませんでした"}},
            {"a palette and a colour name",
             [&] { confirmNewName(s, 3); },
             {"パレットを保存できませんでした", "色名を保存できませんでした"}},
            {"a delete list",
             [&] {
                 sim::Dialogs::get().clear();
                 sim::Dialogs::get().press(IDOK);
                 SetFocus(s.tree());
                 SendMessageA(s.tree(), WM_KEYDOWN, VK_DELETE, 0);
                 SendMessageA(s.tree(), WM_KEYUP, VK_DELETE, 0);
                 sim::Host::pump(10);
             },
             {"削除リストを保存できませんでした"}},
        };
        for (const Case &c : cases) {
            EXPECT_EQ(ledger->growth([&] {
                c.cycle();
                EXPECT_EQ(texts("caution"), c.told) << c.what;
            }),
                      "")
                << c.what;
            EXPECT_EQ(ledger->count(), 0u) << c.what << ": " << ledger->describe();
        }
        EXPECT_EQ(strayFiles(s.paletteDir), std::vector<std::string>{});
        filler.release();
        EXPECT_EQ(sim::heldAtExit(ledger), "");
    }
    sim::removeFolder(host);
}

namespace {

std::string g_paletteFolder, g_movedTo; // the palette folder, moved away as it is saved into

BOOL WINAPI renameMovingFolder(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info,
                               DWORD size) {
    if (what == FileRenameInfo && !g_paletteFolder.empty()) {
        EXPECT_TRUE(MoveFileA(g_paletteFolder.c_str(), g_movedTo.c_str())) << GetLastError();
        g_paletteFolder.clear();
    }
    return SetFileInformationByHandle(file, what, info, size);
}

} // namespace

// The palette folder moved away just before a saved palette is renamed into place: the save
// is reported as failed, nothing is made at the old path, the palette moved with the folder
// is as it was, and no copy of the new one is left beside it (Wine lets the folder move with
// the file open in it, where Windows does not, and then cannot delete through the handle:
// the file stays, emptied).
TEST(TintboxUnwritable, PaletteFolderMovedWhileSaving) {
    Session s("moved", prepare);
    ASSERT_TRUE(s.select("", "p"));
    const std::string folder = s.paletteDir.substr(0, s.paletteDir.size() - 1);
    g_movedTo = folder + "_moved";
    sim::removeFolder(g_movedTo); // from an earlier run
    g_paletteFolder = folder;
    HMODULE tintbox = GetModuleHandleA("tintbox.auf");
    void *real = sim::replaceImport(tintbox, "kernel32.dll", "SetFileInformationByHandle",
                                    reinterpret_cast<void *>(&renameMovingFolder));
    ASSERT_NE(real, nullptr);
    sim::Dialogs::get().clear();
    sim::Dialogs::get().press(IDOK);
    swapFirstTwo(s);
    sim::replaceImport(tintbox, "kernel32.dll", "SetFileInformationByHandle", real);
    EXPECT_TRUE(g_paletteFolder.empty()) << "the folder was not moved";
    EXPECT_EQ(texts("caution"), std::vector<std::string>{"パレットを保存できませんでした"});
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    const std::string moved = g_movedTo + "\\";
    EXPECT_EQ(sim::readFile(moved + "p.cpe"), kLine);
    for (const std::string &n : strayFiles(moved)) {
        EXPECT_EQ(n.rfind("tbx", 0), 0u) << n;
        EXPECT_EQ(sim::readFile(moved + n), "") << n;
    }
    sim::removeFolder(g_movedTo);
}

TEST(TintboxUnwritable, FilesHeldOpenKeepTheirContent) {
    Session s("held", prepare);
    ASSERT_TRUE(s.select("", "p"));
    std::string palette = s.paletteFile("p"), names = s.paletteDir + "色名.txt";
    // Others may read, as an editor that keeps a file open does, but not write or delete.
    HANDLE a = CreateFileA(palette.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    HANDLE b = CreateFileA(names.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    sim::Dialogs::get().clear();
    sim::Dialogs::get().press(IDOK);
    swapFirstTwo(s);
    EXPECT_EQ(texts("caution"), std::vector<std::string>{"パレットを保存できませんでした"});
    confirmNewName(s, 3);
    EXPECT_EQ(texts("caution"), (std::vector<std::string>{"パレットを保存できませんでした",
                                                          "色名を保存できませんでした"}));
    CloseHandle(a);
    CloseHandle(b);
    EXPECT_EQ(sim::readFile(palette), kLine);
    EXPECT_EQ(sim::readFile(names), kNames);
    EXPECT_EQ(strayFiles(s.paletteDir), std::vector<std::string>{});

    // Held without any sharing, the colour-name file cannot even be read: the name is not
    // offered, and nothing is written.
    HANDLE c = CreateFileA(names.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(c, INVALID_HANDLE_VALUE);
    confirmNewName(s, 0);
    CloseHandle(c);
    EXPECT_TRUE(tbtest::dialogsWithCaption("確認").empty());
    EXPECT_EQ(sim::readFile(names), kNames);
}

// A palette whose file could not be read is shown with the default colours. Edits of it are
// not saved, since that would write those colours over the file's; chosen again once the file
// reads, it is the file's and takes edits as usual.
TEST(TintboxUnwritable, PaletteThatCouldNotBeReadIsNotWrittenOver) {
    Session s("unread", [](const std::string &d) {
        prepare(d);
        ASSERT_TRUE(sim::writeFile(d + "q.cpe", kLine));
    });
    ASSERT_TRUE(s.select("", "q"));
    const std::string palette = s.paletteFile("p");
    HANDLE held = CreateFileA(palette.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    sim::Dialogs::get().clear();
    sim::Dialogs::get().press(IDOK);
    ASSERT_TRUE(s.select("", "p"));
    CloseHandle(held);
    EXPECT_EQ(texts("caution"), std::vector<std::string>{"パレットを読み込めませんでした"});

    swapFirstTwo(s);
    EXPECT_EQ(texts("caution"), (std::vector<std::string>{"パレットを読み込めませんでした",
                                                          "パレットを保存できませんでした"}));
    EXPECT_EQ(sim::readFile(palette), kLine);
    confirmNewName(s, 2); // the refusal, and Yes to registering the name
    EXPECT_EQ(texts("caution"), std::vector<std::string>{"パレットを保存できませんでした"});
    EXPECT_EQ(sim::readFile(palette), kLine);

    // The editor's palette taken into a new one: that one is shown and takes edits.
    uint32_t *editor = s.editorPalette();
    for (int j = 0; j < 32; ++j)
        editor[j] = 0x010203u * j;
    sim::Dialogs::get().clear();
    sim::Dialogs::get().answer([](HWND dlg) {
        SetDlgItemTextA(dlg, 300, "taken");
        sim::clickButton(dlg, IDOK);
    });
    s.host().send(s.fp, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0);
    ASSERT_EQ(s.selectedText(), "taken");
    const std::string taken = s.paletteFile("taken");
    EXPECT_EQ(sim::readFile(taken).rfind("000000,181008,", 0), 0u) << sim::readFile(taken);
    swapFirstTwo(s);
    EXPECT_TRUE(tbtest::dialogsWithCaption("caution").empty());
    EXPECT_EQ(sim::readFile(taken).rfind("181008,000000,", 0), 0u) << sim::readFile(taken);
    EXPECT_EQ(sim::readFile(palette), kLine);

    sim::Dialogs::get().clear();
    ASSERT_TRUE(s.select("", "q"));
    ASSERT_TRUE(s.select("", "p"));
    swapFirstTwo(s);
    EXPECT_TRUE(tbtest::dialogsWithCaption("caution").empty());
    EXPECT_EQ(sim::readFile(palette).rfind("222222;two,111111;one,", 0), 0u)
        << sim::readFile(palette);
}
