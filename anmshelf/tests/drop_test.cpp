// Dragging from both anmshelf windows into the simulated exedit: the timeline reads the
// dropped object file into objects and sections, the settings dialog logs its commands.
#include "drop_session.h"
#include "sim/host/failing_imports.h"
#include "sim/host/gdi_ledger.h"
#include "sim/host/handle_ledger.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>

using namespace droptest;

namespace {

using Strings = std::vector<std::string>;

// A script folder with twelve scripts of their own; each script's track0 default is its
// number, so a section shows which script it came from.
const char *const kScripts[] = {"alpha", "beta",  "delta",  "epsilon", "eta",   "gamma",
                                "iota",  "kappa", "lambda", "mu",      "theta", "zeta"};

void writeScriptFolder(const std::string &folder) {
    std::string script = folder + "script\\";
    CreateDirectoryA(script.c_str(), nullptr);
    int n = 0;
    for (const char *name : kScripts)
        sim::writeFile(script + name + ".anm",
                       "--track0:x,0,100," + std::to_string(n++) + "\r\nobj.effect()\r\n");
}

Session::Window kSorter = Session::Window::Sorter, kManager = Session::Window::Manager;

LogEntry section(int object, int command) {
    return {kSection, object, command, 0};
}

std::vector<int> sectionCommands(const std::vector<LogEntry> &log) {
    std::vector<int> v;
    for (const LogEntry &e : log)
        if (e.kind == kSection) v.push_back(e.value);
    return v;
}

// The script sorter's use counting (timer 1 of its window, every two seconds) allocates in
// the plug-in too: a tick inside an allocation sweep would take the number meant for the drop.
void stopUseCounting(const Session &s) {
    ASSERT_TRUE(s.sorterFp && s.sorterFp->hwnd);
    EXPECT_TRUE(KillTimer(s.sorterFp->hwnd, 1));
}

Strings scriptNamesOf(const Session &s, int drop) {
    Strings names;
    for (int k = 0;; ++k) {
        const char *n = s.dropValue(drop, 0, k, "name");
        if (!n) break;
        names.push_back(n);
    }
    return names;
}

// Presses on row 4 and moves far enough for a drag to begin; answers the cursor shown before
// the press.
HCURSOR pressAndDragOut(Session &s) {
    const POINT start = s.rowPoint(4);
    s.moveMouse(start);
    const HCURSOR before = GetCursor();
    s.press(start);
    s.moveMouse({start.x + 8, start.y});
    return before;
}

// The top of row r's label, in the list's client coordinates.
int labelTop(HWND list, int r) {
    RECT row{};
    row.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&row));
    return static_cast<int>(row.top);
}

// The screen's pixel at height y of the list, once the list has repainted what was
// invalidated.
COLORREF listPixel(HWND list, int y) {
    sim::Host::pump(60);
    HDC screen = GetDC(nullptr);
    POINT p{100, y};
    ClientToScreen(list, &p);
    const COLORREF c = GetPixel(screen, p.x, p.y) & 0xFFFFFF;
    ReleaseDC(nullptr, screen);
    return c;
}

} // namespace

// ---- standard-filter manager ----

TEST(FilterManager, RowsAndRepeatCounts) {
    Session s("manager_counts", kManager);
    ASSERT_TRUE(s.list);
    ASSERT_EQ(s.rows(), 62);
    // Control 1000: report view without a sorting header, grid lines and full-row select; the
    // count column 70 wide, the names taking the rest of the window.
    char cls[64] = {};
    GetClassNameA(s.list, cls, sizeof cls);
    EXPECT_STREQ(cls, "SysListView32");
    // The scroll bars are the list's own, for its 62 rows.
    EXPECT_EQ(GetWindowLongA(s.list, GWL_STYLE) & ~(WS_VSCROLL | WS_HSCROLL), 0x50008009);
    EXPECT_EQ(SendMessageA(s.list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x21);
    RECT client{};
    GetClientRect(s.window, &client);
    const struct {
        const char *title;
        int width;
    } columns[] = {{"重ね掛け", 70}, {"フィルタ名", client.right - 70}};
    for (int c = 0; c < 2; ++c) {
        char text[64] = {};
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.pszText = text;
        col.cchTextMax = sizeof text;
        ASSERT_TRUE(SendMessageA(s.list, LVM_GETCOLUMNA, c, reinterpret_cast<LPARAM>(&col)));
        EXPECT_STREQ(text, columns[c].title);
        EXPECT_EQ(col.cx, columns[c].width) << c;
        EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT) << c;
    }
    HWND header = reinterpret_cast<HWND>(SendMessageA(s.list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(s.cell(0, 1), "色調補正");
    EXPECT_EQ(s.cell(61, 1), "拡張色調補正(フィルタ)");
    EXPECT_EQ(s.column(0), Strings(62, "1"));
    s.doubleClick(3, 0);
    s.doubleClick(3, 0);
    EXPECT_EQ(s.cell(3, 0), "3");
    s.doubleClick(3, 0, {VK_SHIFT});
    EXPECT_EQ(s.cell(3, 0), "2");
    s.doubleClick(3, 0, {VK_CONTROL});
    EXPECT_EQ(s.cell(3, 0), "1");
    s.doubleClick(3, 0, {VK_SHIFT});
    EXPECT_EQ(s.cell(3, 0), "1") << "Shift stops at 1";
    s.doubleClick(4, 1);
    EXPECT_EQ(s.cell(4, 0), "1") << "only column 0 counts";
    s.stop();
    char text[512] = {};
    GetPrivateProfileStringA(kManagerName, "SORT", "", text, sizeof text,
                             sim::Host::get().iniPath().c_str());
    std::string expected;
    for (int i = 0; i < 62; ++i)
        expected += (i < 10 ? "0" : "") + std::to_string(i) + "*";
    EXPECT_EQ(text, expected);
}

TEST(FilterManager, DropsOnTheSettingsDialogInSelectionOrder) {
    Session s("manager_dialog", kManager);
    ASSERT_EQ(s.rows(), 62);
    const int filterObject = s.showObjectWithFirstFilter(16);
    s.doubleClick(2, 0); // ぼかし x 2
    s.clearSelection();
    s.selectInOrder({2});
    s.drag(2, s.dialogPoint());
    EXPECT_EQ(s.dialogLog(),
              (std::vector<LogEntry>{section(filterObject, 2020), section(filterObject, 2020)}));
    s.clearDialogLog();
    const int ordinary = s.showObjectWithFirstFilter(3);
    s.drag(2, s.dialogPoint());
    EXPECT_EQ(s.dialogLog(),
              (std::vector<LogEntry>{section(ordinary, 2018), section(ordinary, 2018)}));
    // グロー (8) before ノイズ除去フィルタ (55) before 色調補正 (0): on an ordinary object
    // 55 adds nothing; on a filter object it does.
    struct Case {
        int type;
        std::vector<int> commands;
    } cases[] = {{3, {2028, 2015}}, {105, {2029, 2100, 2016}}};
    for (const Case &c : cases) {
        s.clearSelection();
        s.selectInOrder({8, 55, 0});
        s.showObjectWithFirstFilter(c.type);
        s.clearDialogLog();
        s.drag(0, s.dialogPoint());
        EXPECT_EQ(sectionCommands(s.dialogLog()), c.commands) << "type " << c.type;
    }
}

// With no object shown, no object array, or an index or redirect outside the objects,
// nothing is read from exedit's records and nothing is added.
TEST(FilterManager, ShownObjectIsCheckedBeforeItIsRead) {
    Session s("manager_unchecked", kManager);
    ASSERT_EQ(s.rows(), 62);
    s.selectInOrder({2});
    const int shown = s.showObjectWithFirstFilter(16);
    uint8_t *record = s.objects.object(shown);
    const uint32_t arrayCell = s.offsetOf(108);
    struct Case {
        const char *what;
        std::function<void()> set, undo;
    } cases[] = {
        {"no object shown", [&] { s.exeditCell<int32_t>(107) = -1; },
         [&] { s.exeditCell<int32_t>(107) = shown; }},
        {"no object array", [&] { s.exeditCell<uint32_t>(108) = 0; },
         [&] { s.objects.publish(nullptr, 0); }},
        {"index past the objects", [&] { s.exeditCell<int32_t>(107) = s.objects.objectCount(); },
         [&] { s.exeditCell<int32_t>(107) = shown; }},
        {"redirect past the objects", [&] { *reinterpret_cast<int32_t *>(record + 0x50) = 200; },
         [&] { *reinterpret_cast<int32_t *>(record + 0x50) = -1; }},
        {"negative redirect", [&] { *reinterpret_cast<int32_t *>(record + 0x50) = -7; },
         [&] { *reinterpret_cast<int32_t *>(record + 0x50) = -1; }},
    };
    ASSERT_TRUE(arrayCell);
    for (const Case &c : cases) {
        s.clearDialogLog();
        c.set();
        s.drag(2, s.dialogPoint());
        EXPECT_TRUE(s.dialogLog().empty()) << c.what;
        c.undo();
    }
    // A redirect inside the objects is followed: the shown record is ordinary, the
    // object it names a filter object.
    const int ordinary = s.showObjectWithFirstFilter(3);
    *reinterpret_cast<int32_t *>(s.objects.object(ordinary) + 0x50) = shown;
    s.clearDialogLog();
    s.drag(2, s.dialogPoint());
    EXPECT_EQ(sectionCommands(s.dialogLog()), (std::vector<int>{2020}));
}

TEST(FilterManager, DropsOnTheTimeline) {
    Session s("manager_timeline", kManager);
    ASSERT_EQ(s.rows(), 62);
    const std::string exo = s.folder + "anmshelf_tmp.exo";
    s.doubleClick(0, 0); // 色調補正 x 2
    s.selectInOrder({0, 2});
    s.drag(2, s.timelinePoint());
    ASSERT_EQ(s.timelineDrops(), 1);
    ParsedDrop d = s.parsedDrop(0);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.names, (std::vector<Strings>{{"色調補正", "色調補正", "ぼかし"}}));
    EXPECT_STREQ(s.dropValue(0, 0, -1, "overlay"), "1");
    EXPECT_STREQ(s.dropValue(0, 0, -1, "layer"), "1");
    EXPECT_STREQ(s.dropValue(0, 0, 2, "サイズ固定"), "0");
    EXPECT_FALSE(sim::fileExists(exo)) << "the object file is removed after the drop";
    // Shift: filter objects, no overlay, and クリッピング (1) skipped.
    s.clearSelection();
    s.selectInOrder({1, 2});
    s.drag(2, s.timelinePoint(), {VK_SHIFT});
    ASSERT_EQ(s.timelineDrops(), 2);
    d = s.parsedDrop(1);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.names, (std::vector<Strings>{{"ぼかし"}}));
    EXPECT_EQ(s.dropValue(1, 0, -1, "overlay"), nullptr);
    EXPECT_EQ(s.dropValue(1, 0, 0, "サイズ固定"), nullptr);
    // Only skipped rows: no file, no drop.
    s.clearSelection();
    s.selectInOrder({1});
    s.drag(1, s.timelinePoint(), {VK_SHIFT});
    EXPECT_EQ(s.timelineDrops(), 2);
    // Entries 55-61 never go into a media or effect object.
    s.clearSelection();
    s.selectInOrder({55});
    s.drag(55, s.timelinePoint());
    EXPECT_EQ(s.timelineDrops(), 2);
}

TEST(FilterManager, MovingRowsResetsCounts) {
    Session s("manager_move", kManager);
    ASSERT_EQ(s.rows(), 62);
    auto names = [&] { return s.column(1); };
    const Strings initial = names();
    s.doubleClick(20, 0);
    s.selectInOrder({3, 4});
    s.drag(4, s.rowPoint(0));
    Strings expected = initial;
    std::rotate(expected.begin(), expected.begin() + 3, expected.begin() + 5);
    EXPECT_EQ(names(), expected) << "rows 3 and 4 to rows 0 and 1";
    EXPECT_EQ(s.column(0), Strings(62, "1")) << "every count back to 1";
    EXPECT_EQ(s.selectedRows(), (std::vector<int>{0, 1}));
    // The row under the drop position has the focus, not the one the drag began on.
    auto focused = [&] {
        return static_cast<int>(SendMessageA(s.list, LVM_GETNEXTITEM, -1, LVNI_FOCUSED));
    };
    EXPECT_EQ(focused(), 0);
    // 59 and 60 down past the end: clamped to 60 and 61.
    s.clearSelection();
    s.selectInOrder({59, 60});
    s.drag(59, s.belowLastRow());
    Strings now = names();
    EXPECT_EQ(now[60], expected[59]);
    EXPECT_EQ(now[61], expected[60]);
    EXPECT_EQ(now[59], expected[61]);
    EXPECT_EQ(focused(), 61);
    // Released on the header (with the list scrolled to its end): to the top, the rows
    // keeping their distance.
    expected = now;
    s.clearSelection();
    s.selectInOrder({10, 12});
    s.drag(12, s.headerPoint());
    now = names();
    EXPECT_EQ(now[0], expected[10]);
    EXPECT_EQ(now[1], expected[0]);
    EXPECT_EQ(now[2], expected[12]);
    EXPECT_EQ(now[3], expected[1]);
    EXPECT_EQ(focused(), 0);
    // A click without a move changes nothing.
    expected = now;
    s.click(5);
    EXPECT_EQ(names(), expected);
    s.stop();
    char text[512] = {};
    GetPrivateProfileStringA(kManagerName, "SORT", "", text, sizeof text,
                             sim::Host::get().iniPath().c_str());
    EXPECT_EQ(std::string(text).substr(0, 9), "10*03*12*");
}

TEST(FilterManager, SortSettingReadOnlyAsAPermutation) {
    std::string reversed;
    for (int i = 61; i >= 0; --i)
        reversed += (i < 10 ? "0" : "") + std::to_string(i) + "*";
    struct Case {
        const char *what;
        std::string sort;
        const char *first, *last;
    } cases[] = {
        {"reversed", reversed, "拡張色調補正(フィルタ)", "色調補正"},
        {"cut inside a group", reversed.substr(0, 100), "色調補正", "拡張色調補正(フィルタ)"},
        {"a duplicate", "05*" + reversed.substr(3), "色調補正", "拡張色調補正(フィルタ)"},
        {"62", "62*" + reversed.substr(3), "色調補正", "拡張色調補正(フィルタ)"},
        {"-1", reversed.substr(0, 183) + "-1*", "色調補正", "拡張色調補正(フィルタ)"},
    };
    for (const Case &c : cases) {
        Session s(std::string("manager_sort_") + (c.what[0] == 'r' ? "ok" : "bad"), kManager,
                  [&](const std::string &) {
                      WritePrivateProfileStringA(kManagerName, "SORT", c.sort.c_str(),
                                                 sim::Host::get().iniPath().c_str());
                  });
        ASSERT_EQ(s.rows(), 62) << c.what;
        EXPECT_EQ(s.cell(0, 1), c.first) << c.what;
        EXPECT_EQ(s.cell(61, 1), c.last) << c.what;
        Strings names = s.column(1);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << c.what;
    }
}

// ---- script sorter ----

TEST(ScriptDrops, SelectionOrderOntoTheTimelineAndUseCounts) {
    Session s("script_timeline", kSorter, writeScriptFolder);
    ASSERT_EQ(s.rows(), 12);
    const std::string exo = s.folder + "anmshelf_tmp.exo";
    s.selectInOrder({5, 2, 9});
    s.drag(9, s.timelinePoint());
    ASSERT_EQ(s.timelineDrops(), 1);
    ParsedDrop d = s.parsedDrop(0);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.names, (std::vector<Strings>{Strings(3, "アニメーション効果")}));
    EXPECT_EQ(scriptNamesOf(s, 0), (Strings{"gamma", "delta", "mu"}));
    EXPECT_STREQ(s.dropValue(0, 0, 0, "track0"), "5");
    EXPECT_STREQ(s.dropValue(0, 0, 2, "track0"), "9");
    EXPECT_EQ(s.dropText(0).find('\n'), s.dropText(0).find("\r\n") + 1) << "CR LF on disk";
    EXPECT_FALSE(sim::fileExists(exo));
    // The drop block: the list at offset 20, the pointer in the timeline's client
    // coordinates, a wide path on this NT system.
    DROPFILES header{};
    ASSERT_TRUE(sim::procAddress<bool (*)(int, DROPFILES *)>(
        s.exedit->module, "SimExedit_TimelineDropHeader")(0, &header));
    EXPECT_EQ(header.pFiles, 20u);
    EXPECT_EQ(header.fWide, TRUE);
    EXPECT_EQ(header.fNC, FALSE);
    POINT client = s.timelinePoint();
    ScreenToClient(s.timeline(), &client);
    EXPECT_EQ(header.pt.x, client.x);
    EXPECT_EQ(header.pt.y, client.y);
    EXPECT_EQ(s.cell(5, 5), "1");
    EXPECT_EQ(s.cell(2, 5), "1");
    EXPECT_EQ(s.cell(9, 5), "1");
    EXPECT_EQ(s.cell(0, 5), "0");
    // Ctrl+click 2 away: 5, 9.
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED;
    SendMessageA(s.list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&item));
    s.drag(5, s.timelinePoint());
    ASSERT_EQ(s.timelineDrops(), 2);
    EXPECT_EQ(scriptNamesOf(s, 1), (Strings{"gamma", "mu"}));
    EXPECT_EQ(s.cell(5, 5), "2");
    EXPECT_EQ(s.cell(2, 5), "1");
    EXPECT_EQ(s.cell(9, 5), "2");
    // Counts are what the catalogue keeps.
    s.stop();
    std::string saved = sim::readFile(s.folder + "anmshelf.lst");
    EXPECT_NE(saved.find("gamma\t\t\t\t0\t2\t"), std::string::npos) << saved;
}

TEST(ScriptDrops, NoDropWithoutAFile) {
    Session s("script_nofile", kSorter, writeScriptFolder);
    ASSERT_EQ(s.rows(), 12);
    const std::string exo = s.folder + "anmshelf_tmp.exo";
    // The object file cannot be written while another program holds it open.
    HANDLE lock = CreateFileA(exo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    s.selectInOrder({3});
    s.drag(3, s.timelinePoint());
    CloseHandle(lock);
    EXPECT_EQ(s.timelineDrops(), 0);
    EXPECT_EQ(s.cell(3, 5), "0") << "no use counted";
    // Every selected script hidden: nothing to write, nothing dropped.
    s.doubleClick(3, 0);
    ASSERT_EQ(s.cell(3, 0), "非表示");
    s.clearSelection();
    s.selectInOrder({3});
    s.drag(3, s.timelinePoint());
    EXPECT_EQ(s.timelineDrops(), 0);
    EXPECT_EQ(s.cell(3, 5), "0");
}

namespace {

// Each drop writes the object file, reads the scripts' headers (from the script sorter) and
// removes the file again; none of those files stays open, also when the object file cannot be
// written because another program holds it (`held`). Ten drops each: a drag takes a quarter
// of a second.
void dropsKeepNoFileOpen(Session::Window shown, bool held) {
    std::unique_ptr<sim::HandleLedger> ledger;
    Session s(std::string(shown == kSorter ? "script" : "manager") + "_handles" +
                  (held ? "_held" : ""),
              shown, writeScriptFolder, "0.92",
              [&](HMODULE anmshelf) { ledger = std::make_unique<sim::HandleLedger>(anmshelf); });
    ASSERT_TRUE(ledger);
    ASSERT_TRUE(ledger->watches("fopen"));
    ASSERT_TRUE(ledger->watches("fclose"));
    ASSERT_GE(s.rows(), 6);
    const std::string exo = s.folder + "anmshelf_tmp.exo";
    HANDLE lock =
        held ? CreateFileA(exo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)
             : INVALID_HANDLE_VALUE;
    ASSERT_EQ(held, lock != INVALID_HANDLE_VALUE);
    EXPECT_EQ(ledger->growth(
                  [&] {
                      int before = s.timelineDrops();
                      s.clearSelection();
                      s.selectInOrder({5, 2});
                      s.drag(2, s.timelinePoint());
                      EXPECT_EQ(s.timelineDrops(), held ? before : before + 1);
                      if (!held) {
                          EXPECT_FALSE(sim::fileExists(exo));
                      }
                  },
                  10),
              "");
    EXPECT_EQ(ledger->count(), 0u) << ledger->describe();
    if (held) CloseHandle(lock);
    EXPECT_EQ(sim::heldAtExit(ledger), "");
}

} // namespace

TEST(ScriptDrops, DropsKeepNoFileOpen) {
    dropsKeepNoFileOpen(kSorter, false);
}

TEST(ScriptDrops, DropsOfAnObjectFileHeldElsewhereKeepNoFileOpen) {
    dropsKeepNoFileOpen(kSorter, true);
}

TEST(FilterManager, DropsKeepNoFileOpen) {
    dropsKeepNoFileOpen(kManager, false);
}

namespace {

// Memory running out at each allocation of a timeline drop in turn (the object file's text,
// the file drop's path and block), from either window: either the drop is made whole (and
// the sorter's scripts counted), or nothing is dropped (and nothing counted); the object file
// is gone either way, and nothing allocated stays held but the block the timeline took.
struct MemoryCase {
    const char *name;
    Session::Window window;
    std::function<void(const std::string &)> prepare;
    int rows;
    std::vector<int> selected; // the last one is dragged
    int usesColumn;            // -1: the window counts no uses
};

void dropWithEachAllocationRefused(const MemoryCase &c) {
    Session s(c.name, c.window, c.prepare);
    ASSERT_EQ(s.rows(), c.rows);
    const std::string exo = s.folder + "anmshelf_tmp.exo";
    s.selectInOrder(c.selected);
    const int dragged = c.selected.back();
    stopUseCounting(s);
    sim::FailingImports heap(s.plugin->module);
    ASSERT_TRUE(heap.heapPatched() && heap.globalPatched());
    heap.arm(0);
    s.drag(dragged, s.timelinePoint());
    heap.disarm();
    ASSERT_EQ(s.timelineDrops(), 1);
    const std::string whole = s.dropText(0);
    const size_t allocations = heap.allocations();
    const size_t heldAfterADrop = heap.heldHeapBlocks();
    EXPECT_EQ(heap.heldGlobalBlocks(), 1u) << "the block the timeline took";
    ASSERT_GT(allocations, 1u);
    int uses = 1, drops = 1;
    bool globalRefused = false;
    // The first exception through the plug-in makes the unwinder sort its frame tables
    // once, in blocks held for the module's lifetime: a first pass lets that happen.
    for (size_t k = 0;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k ? k : 1) + " failing" +
                     (k ? "" : ", the first pass"));
        heap.arm(k ? k : 1);
        s.drag(dragged, s.timelinePoint());
        heap.disarm();
        if (!heap.failed()) break;
        const bool dropped = s.timelineDrops() == drops + 1;
        if (dropped) {
            EXPECT_EQ(s.dropText(drops), whole);
            ++drops, ++uses;
        }
        EXPECT_EQ(s.timelineDrops(), drops);
        if (heap.refusedGlobal()) {
            globalRefused = true;
            EXPECT_FALSE(dropped) << "no block, no drop";
        }
        if (c.usesColumn >= 0) {
            for (int r : c.selected)
                EXPECT_EQ(s.cell(r, c.usesColumn), std::to_string(uses)) << "row " << r;
        }
        EXPECT_FALSE(sim::fileExists(exo));
        EXPECT_EQ(heap.heldGlobalBlocks(), dropped ? 1u : 0u);
        if (k) {
            EXPECT_LE(heap.heldHeapBlocks(), heldAfterADrop);
        }
    }
    EXPECT_TRUE(globalRefused);
    if (c.usesColumn >= 0) {
        EXPECT_EQ(s.cell(0, c.usesColumn), "0");
    }
}

} // namespace

TEST(ScriptDrops, MemoryRunningOutAtEachAllocationOfATimelineDrop) {
    dropWithEachAllocationRefused({"script_memory", kSorter, writeScriptFolder, 12, {5, 2, 9}, 5});
}

TEST(FilterManager, MemoryRunningOutAtEachAllocationOfATimelineDrop) {
    dropWithEachAllocationRefused({"manager_memory", kManager, {}, 62, {0, 2}, -1});
}

TEST(ScriptDrops, ModeKeysWriteTheirObjects) {
    Session s("script_modes", kSorter, writeScriptFolder);
    ASSERT_EQ(s.rows(), 12);
    struct Case {
        std::vector<WORD> keys;
        const char *base; // section 0; null: effect mode
    } cases[] = {
        {{}, nullptr},
        {{VK_SHIFT}, nullptr},
        {{VK_CONTROL}, "図形"},
        {{VK_SHIFT, VK_CONTROL}, "図形"}, // Shift does not count for scripts
        {{'I'}, "画像ファイル"},
        {{'M'}, "動画ファイル"},
        {{'T'}, "テキスト"},
        {{'F'}, "フレームバッファ"},
    };
    s.selectInOrder({0, 1});
    int drop = 0;
    for (const Case &c : cases) {
        s.drag(1, s.timelinePoint(), c.keys);
        ASSERT_EQ(s.timelineDrops(), drop + 1);
        ParsedDrop d = s.parsedDrop(drop);
        EXPECT_EQ(d.error, "");
        EXPECT_STREQ(s.dropValue(drop, 0, -1, "overlay"), "1");
        ASSERT_EQ(d.names.size(), 1u);
        if (c.base) {
            EXPECT_EQ(d.names[0],
                      (Strings{c.base, "アニメーション効果", "アニメーション効果", "標準描画"}))
                << c.base;
            EXPECT_STREQ(s.dropValue(drop, 0, -1, "camera"), "0");
        } else {
            EXPECT_EQ(d.names[0], Strings(2, "アニメーション効果"));
            EXPECT_EQ(s.dropValue(drop, 0, -1, "camera"), nullptr);
        }
        ++drop;
    }
    // The letters' characters do not reach the list, whose type-ahead search would move the
    // selection to a row whose first text begins with them; another letter does.
    const char *firstTexts[] = {"fine", "item", "mark", "tone", "keep"};
    for (int r = 0; r < 5; ++r) {
        LVITEMA item{};
        item.pszText = const_cast<char *>(firstTexts[r]);
        SendMessageA(s.list, LVM_SETITEMTEXTA, 3 + r, reinterpret_cast<LPARAM>(&item));
    }
    s.clearSelection();
    s.selectInOrder({0});
    SetFocus(s.list);
    for (char c : {'f', 'i', 'm', 't'}) {
        EXPECT_EQ(SendMessageA(s.list, WM_CHAR, c, 1), 0);
        EXPECT_EQ(s.selectedRows(), (std::vector<int>{0})) << c;
    }
    SendMessageA(s.list, WM_CHAR, 'k', 1);
    EXPECT_EQ(s.selectedRows(), (std::vector<int>{7})) << "type-ahead reaches the list";
}

TEST(ScriptDrops, OntoTheSettingsDialogSetsEachSelector) {
    Session s("script_dialog", kSorter, writeScriptFolder);
    ASSERT_EQ(s.rows(), 12);
    s.doubleClick(1, 0); // beta hidden: one entry fewer in front of the later ones
    ASSERT_EQ(s.cell(1, 0), "非表示");
    const int shown = s.showObjectWithFirstFilter(3);
    const int builtIns = static_cast<int>(s.exeditCell<uint32_t>(156));
    s.clearSelection();
    s.selectInOrder({5, 2, 9});
    s.clearDialogLog();
    s.drag(9, s.dialogPoint());
    std::vector<LogEntry> log = s.dialogLog();
    const int ids[3] = {3001, 3002, 3003};
    const int index[3] = {builtIns + 4, builtIns + 1, builtIns + 8}; // gamma, delta, mu
    std::vector<LogEntry> expected;
    for (int i = 0; i < 3; ++i) {
        expected.push_back(section(shown, 2079));
        expected.push_back({kSetCurSel, shown, index[i], ids[i]});
        expected.push_back({kSelChange, shown, index[i], ids[i]});
    }
    EXPECT_EQ(log, expected);
    const char *names[3] = {"gamma", "delta", "mu"};
    for (int i = 0; i < 3; ++i) {
        char text[64] = {};
        GetWindowTextA(s.selector(i), text, sizeof text);
        EXPECT_STREQ(text, names[i]);
    }
    // exedit's list out of step with the catalogue (user names in reverse): the item at the
    // computed index is another script, so nothing is selected.
    std::vector<std::string> user = s.exeditUserNames();
    char *p = &s.exeditCell<char>(155);
    for (int i = 0; i < builtIns; ++i)
        p += std::strlen(p) + 1;
    for (auto it = user.rbegin(); it != user.rend(); ++it) {
        std::memcpy(p, it->c_str(), it->size() + 1);
        p += it->size() + 1;
    }
    s.clearDialogLog();
    s.clearSelection();
    s.selectInOrder({0});
    s.drag(0, s.dialogPoint());
    EXPECT_EQ(s.dialogLog(), (std::vector<LogEntry>{section(shown, 2079)}));
}

// Memory running out at each allocation of a drop on the settings dialog in turn: the dialog
// gets back the procedure it had, whatever was added before the failure. Names too long for a
// string's own storage, so that setting each selector allocates.
TEST(ScriptDrops, MemoryRunningOutOntoTheSettingsDialogGivesTheDialogBack) {
    const char *const names[] = {"first_script_with_a_long_name", "second_script_with_a_long_name",
                                 "third_script_with_a_long_name"};
    Session s("script_dialog_memory", kSorter, [&](const std::string &folder) {
        std::string script = folder + "script\\";
        CreateDirectoryA(script.c_str(), nullptr);
        for (const char *name : names)
            sim::writeFile(script + name + ".anm", "--track0:x,0,100,1\r\n");
    });
    ASSERT_EQ(s.rows(), 3);
    s.showObjectWithFirstFilter(3);
    const HWND dialog = s.exeditCell<HWND>(118);
    ASSERT_TRUE(dialog);
    const LONG_PTR procedure = GetWindowLongPtrA(dialog, GWLP_WNDPROC);
    s.selectInOrder({0, 1, 2});
    stopUseCounting(s);
    sim::FailingImports heap(s.plugin->module);
    ASSERT_TRUE(heap.heapPatched());
    heap.arm(0);
    s.drag(2, s.dialogPoint());
    heap.disarm();
    ASSERT_EQ(GetWindowLongPtrA(dialog, GWLP_WNDPROC), procedure);
    ASSERT_GT(heap.allocations(), 3u);
    for (size_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " failing");
        heap.arm(k);
        s.drag(2, s.dialogPoint());
        heap.disarm();
        if (!heap.failed()) break;
        EXPECT_EQ(GetWindowLongPtrA(dialog, GWLP_WNDPROC), procedure);
    }
    // The watcher still works: the next drop adds three effects, each set to its script.
    const int builtIns = static_cast<int>(s.exeditCell<uint32_t>(156));
    s.clearDialogLog();
    s.drag(2, s.dialogPoint());
    std::vector<LogEntry> log = s.dialogLog();
    ASSERT_EQ(log.size(), 9u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[3 * i].value, 2079);
        EXPECT_EQ(log[3 * i + 1].kind, kSetCurSel);
        EXPECT_EQ(log[3 * i + 1].value, builtIns + i);
    }
    EXPECT_EQ(GetWindowLongPtrA(dialog, GWLP_WNDPROC), procedure);
}

TEST(ScriptDrops, MovingRowsRefillsAndWritesBack) {
    Session s("script_move", kSorter, writeScriptFolder);
    ASSERT_EQ(s.rows(), 12);
    s.selectInOrder({3, 4});
    s.drag(4, s.rowPoint(0));
    EXPECT_EQ(s.column(1), (Strings{"epsilon", "eta", "alpha", "beta", "delta", "gamma", "iota",
                                    "kappa", "lambda", "mu", "theta", "zeta"}));
    EXPECT_EQ(s.exeditUserNames(), (Strings{"epsilon", "eta", "alpha", "beta", "delta", "gamma",
                                            "iota", "kappa", "lambda", "mu", "theta", "zeta"}));
    // Below the last row: to the end.
    s.clearSelection();
    s.selectInOrder({0});
    s.drag(0, s.belowLastRow());
    EXPECT_EQ(s.cell(11, 1), "epsilon");
    EXPECT_EQ(s.exeditUserNames().back(), "epsilon");
    // On the header: to the top.
    s.clearSelection();
    s.selectInOrder({10});
    s.drag(10, s.headerPoint());
    EXPECT_EQ(s.cell(0, 1), "zeta");
    EXPECT_EQ(s.column(0), Strings(12, "表示")) << "the check-box rule hid nothing";
}

TEST(ScriptDrops, EscapeEndsTheDragAndReleasesTheCapture) {
    Session s("script_escape", kSorter, writeScriptFolder);
    ASSERT_EQ(s.rows(), 12);
    s.selectInOrder({2});
    s.beginDrag(2);
    s.moveMouse(s.timelinePoint());
    EXPECT_EQ(GetCapture(), s.list) << "the drag holds the mouse";
    holdKeys({VK_ESCAPE}, true);
    holdKeys({VK_ESCAPE}, false);
    EXPECT_NE(GetCapture(), s.list);
    s.release();
    EXPECT_EQ(s.timelineDrops(), 0);
    // A move without the button ends the drag too.
    s.beginDrag(2);
    ASSERT_EQ(GetCapture(), s.list);
    SendMessageA(s.list, WM_MOUSEMOVE, 0, MAKELPARAM(30, 30));
    EXPECT_NE(GetCapture(), s.list);
    s.release();
    EXPECT_EQ(s.timelineDrops(), 0);
    // A release over the timeline ends the next drag with a drop and no capture left.
    s.beginDrag(2);
    s.moveMouse(s.timelinePoint());
    s.release();
    EXPECT_EQ(s.timelineDrops(), 1);
    EXPECT_NE(GetCapture(), s.list);
}

// Near the bottom edge the list scrolls down on timer 301 until the pointer leaves the
// edge; near the top edge it scrolls back up on timer 300.
TEST(FilterManager, AutoScrollWhileDragging) {
    Session s("manager_scroll", kManager);
    ASSERT_EQ(s.rows(), 62);
    s.selectInOrder({2});
    s.beginDrag(2);
    RECT client;
    GetClientRect(s.list, &client);
    auto listPoint = [&](int y) {
        POINT p{60, y};
        ClientToScreen(s.list, &p);
        return p;
    };
    auto top = [&] { return static_cast<int>(SendMessageA(s.list, LVM_GETTOPINDEX, 0, 0)); };
    s.moveMouse(listPoint(client.bottom - 3));
    sim::Host::pump(400);
    const int scrolled = top();
    EXPECT_GT(scrolled, 3) << "several ticks of timer 301";
    s.moveMouse(listPoint(client.bottom / 2));
    sim::Host::pump(300);
    EXPECT_EQ(top(), scrolled) << "away from the edge the scrolling stops";
    // The top edge lies under the column header: the captured pointer still reports to the
    // list.
    s.moveMouse(listPoint(4));
    sim::Host::pump(300);
    EXPECT_LT(top(), scrolled);
    // Started inside the list, the ticks go on while the height alone stays at the edge.
    s.moveMouse(listPoint(client.bottom - 3));
    sim::Host::pump(100);
    POINT beside{client.right + 30, client.bottom - 3};
    ClientToScreen(s.list, &beside);
    s.moveMouse(beside);
    const int besideFrom = top();
    sim::Host::pump(300);
    EXPECT_GT(top(), besideFrom) << "beside the list at the bottom edge";
    s.moveMouse(listPoint(client.bottom / 2));
    s.moveMouse(s.dialogPoint());
    holdKeys({VK_ESCAPE}, true);
    holdKeys({VK_ESCAPE}, false);
    s.release();
}

// One record of the project's metrics serves both windows: refreshed by the standard-filter
// manager, it heads the script sorter's next object file.
TEST(ScriptDrops, ProjectMetricsSharedByBothWindows) {
    Session s("script_metrics", kSorter, writeScriptFolder);
    ASSERT_EQ(s.rows(), 12);
    sim::Project p;
    p.width = 1234;
    p.height = 567;
    p.rate = 24;
    p.audio_rate = 48000;
    p.audio_ch = 1;
    sim::Host::get().newProject(p);
    sim::Host::get().send(s.managerFp, 0x464);
    s.selectInOrder({0});
    s.drag(0, s.timelinePoint());
    ASSERT_EQ(s.timelineDrops(), 1);
    EXPECT_STREQ(s.dropValue(0, -1, -1, "width"), "1234");
    EXPECT_STREQ(s.dropValue(0, -1, -1, "height"), "567");
    EXPECT_STREQ(s.dropValue(0, -1, -1, "rate"), "24");
    EXPECT_STREQ(s.dropValue(0, -1, -1, "audio_rate"), "48000");
    EXPECT_STREQ(s.dropValue(0, -1, -1, "audio_ch"), "1");
}

// While dragging, the parent paints a black line at the top of the row under the pointer,
// over the list; the line follows the pointer and is gone once the drag ends, whichever way.
TEST(FilterManager, DropMarkerAtTheHoveredRow) {
    Session s("manager_marker", kManager);
    ASSERT_EQ(s.rows(), 62);
    auto rowTop = [&](int r) { return labelTop(s.list, r); };
    auto pixelAt = [&](int y) { return listPixel(s.list, y); };
    struct Case {
        const char *ending;
        std::function<void()> end;
    } cases[] = {
        {"Escape",
         [] {
             holdKeys({VK_ESCAPE}, true);
             holdKeys({VK_ESCAPE}, false);
         }},
        {"a release outside", [&] { s.release(); }},
    };
    for (const Case &c : cases) {
        s.clearSelection();
        s.selectInOrder({1});
        ASSERT_NE(pixelAt(rowTop(6)), 0u) << c.ending << ": no marker before the drag";
        s.beginDrag(1);
        s.moveMouse(s.rowPoint(6));
        EXPECT_EQ(pixelAt(rowTop(6)), 0u) << c.ending << ": the marker";
        EXPECT_NE(pixelAt(rowTop(6) + 6), 0u) << c.ending << ": the row itself";
        s.moveMouse(s.rowPoint(10));
        EXPECT_EQ(pixelAt(rowTop(10)), 0u) << c.ending << ": the marker moved";
        EXPECT_NE(pixelAt(rowTop(6)), 0u) << c.ending << ": the old marker erased";
        s.moveMouse(s.dialogPoint());
        c.end();
        EXPECT_NE(pixelAt(rowTop(10)), 0u) << c.ending << ": the marker erased";
        s.release();
    }
}

// The drag cursor shows once the pointer is more than 5 pixels from where the button went
// down (or over another row).
TEST(ScriptDrops, DragCursorAfterFivePixels) {
    Session s("script_cursor", kSorter, writeScriptFolder);
    ASSERT_EQ(s.rows(), 12);
    s.selectInOrder({4});
    POINT start = s.rowPoint(4);
    start.x += 40;
    s.moveMouse(start);
    const HCURSOR before = GetCursor();
    ASSERT_NE(before, nullptr);
    s.press(start);
    s.moveMouse({start.x + 3, start.y + 4});
    EXPECT_EQ(GetCursor(), before) << "5 pixels away";
    s.moveMouse({start.x + 6, start.y});
    EXPECT_NE(GetCursor(), before) << "6 pixels away";
    holdKeys({VK_ESCAPE}, true);
    holdKeys({VK_ESCAPE}, false);
    s.release();
    EXPECT_EQ(s.timelineDrops(), 0);
}

// With an exedit older than 0.91 the script sorter builds nothing, its drag cursor
// included; the standard-filter manager then makes its own.
TEST(FilterManager, OwnDragCursorWithoutTheScriptSorter) {
    Session s("manager_cursor", kManager, {}, "0.90e4");
    ASSERT_EQ(s.rows(), 62);
    const HCURSOR before = pressAndDragOut(s);
    EXPECT_NE(GetCursor(), before);
    holdKeys({VK_ESCAPE}, true);
    holdKeys({VK_ESCAPE}, false);
    s.release();
}

// The cursor shown while dragging is the "DRAG" bitmap: its upper 32 rows the mask, its
// lower 32 the picture, pointing at its top-left corner.
TEST(FilterManager, DragCursorIsMadeFromTheDragBitmap) {
    Session s("cursor_bitmap", kManager);
    ASSERT_EQ(s.rows(), 62);
    const HCURSOR before = pressAndDragOut(s);
    const HCURSOR dragging = GetCursor();
    ASSERT_NE(dragging, before);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(dragging, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 0u);
    EXPECT_EQ(info.yHotspot, 0u);
    HBITMAP source = static_cast<HBITMAP>(
        LoadImageA(s.plugin->module, "DRAG", IMAGE_BITMAP, 0, 0, LR_MONOCHROME));
    ASSERT_TRUE(source && info.hbmMask && info.hbmColor);
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen), made = CreateCompatibleDC(screen);
    HGDIOBJ oldFrom = SelectObject(from, source);
    struct Half {
        const char *what;
        HBITMAP bitmap;
        int top; // first row of the "DRAG" bitmap it comes from
    } halves[] = {{"mask", info.hbmMask, 0}, {"picture", info.hbmColor, 32}};
    for (const Half &h : halves) {
        BITMAP b{};
        ASSERT_TRUE(GetObjectA(h.bitmap, sizeof b, &b)) << h.what;
        EXPECT_EQ(b.bmWidth, 32) << h.what;
        EXPECT_EQ(b.bmHeight, 32) << h.what;
        HGDIOBJ oldMade = SelectObject(made, h.bitmap);
        int differing = 0, white = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool want = GetPixel(from, x, y + h.top) != 0;
                differing += (GetPixel(made, x, y) != 0) != want;
                white += want;
            }
        EXPECT_EQ(differing, 0) << h.what;
        EXPECT_GT(white, 0) << h.what; // the two halves are not blank
        EXPECT_LT(white, 32 * 32) << h.what;
        SelectObject(made, oldMade);
    }
    SelectObject(from, oldFrom);
    DeleteDC(made);
    DeleteDC(from);
    ReleaseDC(nullptr, screen);
    DeleteObject(source);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    holdKeys({VK_ESCAPE}, true);
    holdKeys({VK_ESCAPE}, false);
    s.release();
}

// A drag whose capture another window takes (a switch to another program, say) never sees its
// release here: it is over, without a drop. Its marker is erased, and a press elsewhere that
// the pointer then carries over the list and releases there moves nothing; the next drag
// works as usual.
TEST(ListDrags, EndWhenAnotherWindowTakesTheCapture) {
    const struct {
        const char *name;
        Session::Window window;
        std::function<void(const std::string &)> prepare;
    } cases[] = {{"sorter", kSorter, writeScriptFolder}, {"manager", kManager, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s(std::string("capture_") + c.name, c.window, c.prepare);
        ASSERT_GE(s.rows(), 12);
        auto rowTop = [&](int r) { return labelTop(s.list, r); };
        auto pixelAt = [&](int y) { return listPixel(s.list, y); };
        const Strings before = s.column(1);
        s.selectInOrder({2});
        s.beginDrag(2);
        s.moveMouse(s.rowPoint(6));
        ASSERT_EQ(GetCapture(), s.list);
        ASSERT_EQ(pixelAt(rowTop(6)), 0u) << "the marker";
        SetCapture(s.timeline());
        // Moved and released away from the list: both reach the window that holds the mouse.
        s.moveMouse(s.timelinePoint());
        s.release();
        ReleaseCapture();
        EXPECT_NE(pixelAt(rowTop(6)), 0u) << "the marker is erased";
        // Pressed on the object-settings dialog, carried over row 8 and released there.
        s.press(s.dialogPoint());
        s.moveMouse(s.rowPoint(8));
        s.release();
        EXPECT_EQ(s.column(1), before) << "nothing moved";
        EXPECT_EQ(s.timelineDrops(), 0);
        if (c.window == kSorter) {
            EXPECT_EQ(s.exeditUserNames(), before);
        }
        // The next drag moves its row.
        s.clearSelection();
        s.selectInOrder({2});
        Strings moved = s.column(1);
        s.beginDrag(2);
        SetCapture(s.list); // the list taking the mouse again keeps its drag
        s.moveMouse(s.rowPoint(0));
        s.release();
        std::rotate(moved.begin(), moved.begin() + 2, moved.begin() + 3);
        EXPECT_EQ(s.column(1), moved);
    }
}

// Taken at the bottom edge, where the list scrolls on its timer while the pointer keeps that
// height even beside the list: the scrolling stops with the drag.
TEST(ListDrags, ScrollingStopsWhenAnotherWindowTakesTheCapture) {
    Session s("capture_scroll", kManager);
    ASSERT_EQ(s.rows(), 62);
    RECT client;
    GetClientRect(s.list, &client);
    POINT edge{60, client.bottom - 3}, beside{client.right + 30, client.bottom - 3};
    ClientToScreen(s.list, &edge);
    ClientToScreen(s.list, &beside);
    auto top = [&] { return static_cast<int>(SendMessageA(s.list, LVM_GETTOPINDEX, 0, 0)); };
    s.selectInOrder({2});
    s.beginDrag(2);
    s.moveMouse(edge);
    sim::Host::pump(200);
    ASSERT_GT(top(), 0) << "the list scrolls";
    SetCapture(s.timeline());
    s.moveMouse(beside);
    s.release();
    ReleaseCapture();
    const int stopped = top();
    sim::Host::pump(300);
    EXPECT_EQ(top(), stopped);
}

// ---- GDI objects ----

// Each window's cycles (painting, the drop marker, the drag cursor, drops onto exedit and
// drags ended without one), repeated, hold no more GDI objects than after the first; at the
// exit only the drag cursor, which lives until the process ends, is left. The drags ended
// without a drop and those that drop are separate cases of each window (each takes some
// 20 s), so that shards run all four side by side.
enum class DragCycles { EndedWithoutADrop, Dropped };

class ListDragObjects : public testing::TestWithParam<std::tuple<Session::Window, DragCycles>> {};

TEST_P(ListDragObjects, CyclesHoldNoMoreObjects) {
    {
        const Session::Window shown = std::get<0>(GetParam());
        const bool dropping = std::get<1>(GetParam()) == DragCycles::Dropped;
        std::unique_ptr<sim::GdiLedger> ledger;
        Session s("list_leaks", shown, writeScriptFolder, "0.92",
                  [&](HMODULE m) { ledger = std::make_unique<sim::GdiLedger>(m); });
        ASSERT_TRUE(ledger);
        ASSERT_GE(s.rows(), 12);
        if (shown == kSorter) stopUseCounting(s);
        const int shownObject = s.showObjectWithFirstFilter(3);
        ASSERT_GE(shownObject, 0);
        auto escape = [] {
            holdKeys({VK_ESCAPE}, true);
            holdKeys({VK_ESCAPE}, false);
        };
        const sim::GdiLedger::Cycle withoutADrop[] = {
            {"repaint",
             [&] {
                 RedrawWindow(s.window, nullptr, nullptr,
                              RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN |
                                  RDW_UPDATENOW);
             }},
            {"drop marker moved over rows, ended by Escape",
             [&] {
                 s.clearSelection();
                 s.selectInOrder({1});
                 s.beginDrag(1);
                 s.moveMouse(s.rowPoint(6));
                 s.moveMouse(s.rowPoint(10));
                 sim::Host::pump(10);
                 escape();
                 s.release();
             }},
            {"drag released outside",
             [&] {
                 s.beginDrag(1);
                 s.moveMouse(s.rowPoint(4));
                 s.moveMouse({1200, 400});
                 s.release();
             }},
            {"drag whose capture is taken",
             [&] {
                 s.beginDrag(1);
                 s.moveMouse(s.rowPoint(4));
                 SetCapture(s.window);
                 ReleaseCapture();
                 s.release();
             }},
        };
        const sim::GdiLedger::Cycle dropped[] = {
            {"row moved and moved back",
             [&] {
                 s.clearSelection();
                 s.selectInOrder({0});
                 s.drag(0, s.rowPoint(3));
                 s.clearSelection();
                 s.selectInOrder({2});
                 s.drag(2, s.rowPoint(0));
             }},
            {"drop onto the timeline",
             [&] {
                 s.clearSelection();
                 s.selectInOrder({2});
                 s.drag(2, s.timelinePoint());
             }},
            {"drop onto the settings dialog",
             [&] {
                 s.clearSelection();
                 s.selectInOrder({2});
                 s.drag(2, s.dialogPoint());
             }},
        };
        if (dropping) {
            for (const sim::GdiLedger::Cycle &c : dropped)
                EXPECT_EQ(ledger->growth(c.run), "") << c.what;
            EXPECT_GT(s.timelineDrops(), 20) << "the drops reached the timeline";
            EXPECT_FALSE(s.dialogLog().empty()) << "the drops reached the dialog";
        } else {
            for (const sim::GdiLedger::Cycle &c : withoutADrop)
                EXPECT_EQ(ledger->growth(c.run), "") << c.what;
            EXPECT_EQ(s.timelineDrops(), 0) << "no cycle dropped";
        }
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(sim::heldAtExit(ledger), "CreateIconIndirect x1; ");
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothWindows, ListDragObjects,
    testing::Combine(testing::Values(kSorter, kManager),
                     testing::Values(DragCycles::EndedWithoutADrop, DragCycles::Dropped)),
    [](const testing::TestParamInfo<std::tuple<Session::Window, DragCycles>> &i) {
        return std::string(std::get<0>(i.param) == kSorter ? "Sorter" : "Manager") +
               (std::get<1>(i.param) == DragCycles::Dropped ? "Dropping" : "WithoutADrop");
    });

// With an exedit older than 0.91 the script sorter's window stays empty, the standard-filter
// manager makes the drag cursor itself, and exedit's windows are unknown, so a drop over the
// timeline does nothing. The cycles (the empty window painted and told of updates, the
// manager's drags, moves and drops) hold no more objects than after the first, and at the exit
// only the drag cursor is left. One case per version and kind of drag (some 5 s each), so
// that shards run them side by side.
enum class OldExeditCycles { EndedByEscape, Moved, OverTheTimeline };

class OlderExeditObjects
    : public testing::TestWithParam<std::tuple<const char *, OldExeditCycles>> {};

TEST_P(OlderExeditObjects, CyclesHoldNoMoreObjects) {
    const char *version = std::get<0>(GetParam());
    const OldExeditCycles kind = std::get<1>(GetParam());
    std::unique_ptr<sim::GdiLedger> ledger;
    Session s(std::string("old_leaks_") + version, kManager, writeScriptFolder, version,
              [&](HMODULE m) { ledger = std::make_unique<sim::GdiLedger>(m); });
    ASSERT_TRUE(ledger);
    ASSERT_EQ(s.rows(), 62);
    ASSERT_NE(s.sorterFp, nullptr);
    HWND sorter = s.sorterFp->hwnd;
    ASSERT_EQ(GetDlgItem(sorter, 1), nullptr) << "the sorter builds nothing";
    ShowWindow(sorter, SW_SHOWNOACTIVATE);
    SetWindowPos(sorter, HWND_BOTTOM, 400, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    const Strings order = s.column(1);
    std::vector<sim::GdiLedger::Cycle> cycles;
    switch (kind) {
    case OldExeditCycles::EndedByEscape:
        cycles.push_back({"both windows repainted and told of an update", [&] {
                              for (HWND w : {s.window, sorter})
                                  RedrawWindow(w, nullptr, nullptr,
                                               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME |
                                                   RDW_ALLCHILDREN | RDW_UPDATENOW);
                              sim::Host::get().send(s.sorterFp, HOST_MSG_UPDATE);
                              sim::Host::get().send(s.managerFp, HOST_MSG_UPDATE);
                          }});
        cycles.push_back({"drag with its cursor, ended by Escape", [&] {
                              s.clearSelection();
                              s.selectInOrder({1});
                              s.beginDrag(1);
                              s.moveMouse(s.rowPoint(6));
                              holdKeys({VK_ESCAPE}, true);
                              holdKeys({VK_ESCAPE}, false);
                              s.release();
                          }});
        break;
    case OldExeditCycles::Moved:
        cycles.push_back({"first row moved below the fourth", [&] {
                              s.clearSelection();
                              s.selectInOrder({0});
                              s.drag(0, s.rowPoint(3));
                          }});
        break;
    case OldExeditCycles::OverTheTimeline:
        cycles.push_back({"released over the timeline, which the hub does not know here", [&] {
                              s.clearSelection();
                              s.selectInOrder({2});
                              s.drag(2, s.timelinePoint());
                          }});
        break;
    }
    for (const sim::GdiLedger::Cycle &c : cycles)
        EXPECT_EQ(ledger->growth(c.run), "") << c.what;
    Strings moved = order;
    // 21 moves of the first row to the fourth turn the first four round by one.
    if (kind == OldExeditCycles::Moved)
        std::rotate(moved.begin(), moved.begin() + 1, moved.begin() + 4);
    EXPECT_EQ(s.column(1), moved);
    EXPECT_EQ(s.timelineDrops(), 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(sim::heldAtExit(ledger), "CreateIconIndirect x1; ");
}

INSTANTIATE_TEST_SUITE_P(
    Versions, OlderExeditObjects,
    testing::Combine(testing::Values("0.90e4", "0.89j"),
                     testing::Values(OldExeditCycles::EndedByEscape, OldExeditCycles::Moved,
                                     OldExeditCycles::OverTheTimeline)),
    [](const testing::TestParamInfo<std::tuple<const char *, OldExeditCycles>> &i) {
        std::string n = std::get<0>(i.param);
        std::replace(n.begin(), n.end(), '.', '_');
        const OldExeditCycles kind = std::get<1>(i.param);
        return n + (kind == OldExeditCycles::EndedByEscape ? "EndedByEscape"
                    : kind == OldExeditCycles::Moved       ? "Moved"
                                                           : "OverTheTimeline");
    });
