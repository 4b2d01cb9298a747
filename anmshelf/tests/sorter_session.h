// The script sorter loaded into the simulated host with hubcore and the simulated exedit,
// shared by the sorter's Wine tests.
#pragma once

#include "host/exedit.h"
#include "list_view.h"
#include "sim/host/import_patch.h"
#include "sim/host/simhost.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace sorter_test {

inline const char kSorterName[] = "スクリプト並び替え";

typedef uint32_t (*OffsetOfFn)(int);
typedef int (*CommandCountFn)(WPARAM);
typedef int (*CountFn)();

// Shell requests of the plug-in, recorded instead of run.
inline std::vector<std::string> g_shellOpened;
inline HINSTANCE WINAPI recordShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR params,
                                           LPCSTR dir, INT show) {
    // Joined as verb|file|params and dir|show. The third field only tells whether params or dir
    // were passed, so a plain open of x.anm with show 1 reads "open|x.anm||1".
    g_shellOpened.push_back(std::string(verb ? verb : "") + "|" + (file ? file : "") + "|" +
                            (params ? "params" : "") + (dir ? "dir" : "") + "|" +
                            std::to_string(show));
    // ShellExecute reports success with a value above 32.
    return reinterpret_cast<HINSTANCE>(33);
}

inline bool patchImport(HMODULE module, const char *dll, const char *name, void *replacement) {
    return sim::replaceImport(module, dll, name, replacement) != nullptr;
}

// One run of the simulated host, started by the constructor and ended by stop or the destructor.
// The members are looked up after the start, so the prepare and loaded callbacks must not rely on
// window or list.
struct Session {
    // prepare runs before start with the host folder (ending in a backslash), a fresh one
    // of the test's scratch area unless hostFolder is given. loaded runs after the plug-ins
    // are loaded, before the host starts them.
    explicit Session(const std::string &name,
                     const std::function<void(const std::string &)> &prepare = {},
                     const char *exeditVersion = "0.92", const std::string &hostFolder = "",
                     const std::function<void(sim::Plugin *)> &loaded = {}) {
        sim::Host &h = sim::Host::get();
        // folder keeps its trailing backslash so that file names can be appended directly; the
        // host gets it without.
        folder = (hostFolder.empty() ? sim::freshDir(name) : hostFolder) + "\\";
        h.setFolder(folder.substr(0, folder.size() - 1));
        if (prepare) prepare(folder);
        const anmshelf_test::LoadedPlugins loadedPlugins =
            anmshelf_test::loadPlugins(exeditVersion);
        exedit = loadedPlugins.exedit;
        hub = loadedPlugins.hub;
        plugin = loadedPlugins.plugin;
        // Replaced before the host starts, so a request made during the start is recorded too.
        EXPECT_TRUE(patchImport(plugin->module, "shell32.dll", "ShellExecuteA",
                                reinterpret_cast<void *>(recordShellExecute)));
        // The record is global and would otherwise carry over from the previous session.
        g_shellOpened.clear();
        if (loaded) loaded(plugin);
        h.start();
        fp = h.filterNamed(kSorterName);
        // Without the filter, window and list both end up null, which tests check through list.
        window = fp ? fp->hwnd : nullptr;
        list = GetDlgItem(window, 1);
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        sim::Host::pump(30);
    }
    ~Session() { stop(); }
    // Tests stop early to read what the exit saved; the started check lets the destructor call
    // this again without a second stop.
    void stop() {
        if (sim::Host::get().started()) sim::Host::get().stop();
    }

    // The result is relative to exedit's module base, which the caller has to add.
    uint32_t offsetOf(int id) const {
        return sim::procAddress<OffsetOfFn>(exedit->module, "SimExedit_OffsetOf")(id);
    }
    // exedit's user script names as its list now holds them.
    std::vector<std::string> exeditUserNames() const {
        auto *base = reinterpret_cast<char *>(exedit->module);
        const char *p = base + offsetOf(155);
        uint32_t builtIns = *reinterpret_cast<uint32_t *>(base + offsetOf(156));
        std::vector<std::string> names;
        // The names lie back to back, each ending in a zero byte, and an empty name ends the list.
        // Built-in ones come first: with builtIns at 2, entries 0 and 1 are skipped.
        for (uint32_t i = 0; *p; ++i, p += std::strlen(p) + 1)
            if (i >= builtIns) names.emplace_back(p);
        return names;
    }
    int dialogCommands(WPARAM wp) const {
        return sim::procAddress<CommandCountFn>(exedit->module, "SimExedit_DialogCommandCount")(wp);
    }
    HWND objectDialog() const {
        return sim::procAddress<HWND (*)()>(exedit->module, "SimExedit_ObjectDialog")();
    }

    int rows() const { return anmshelf_test::listRows(list); }
    std::string cell(int row, int column) const {
        return anmshelf_test::listCell(list, row, column);
    }
    std::vector<std::string> column(int c) const { return anmshelf_test::listColumn(list, c); }
    std::string header(int c) const {
        char text[128] = {};
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT;
        col.pszText = text;
        col.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETCOLUMNA, c, reinterpret_cast<LPARAM>(&col));
        return text;
    }
    // The state image index sits in bits 12 to 15, so 0x2000 gives 2, the ticked box of a hidden
    // script, and 0x1000 gives 1.
    int stateImage(int row) const {
        return static_cast<int>((SendMessageA(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) &
                                 LVIS_STATEIMAGEMASK) >>
                                12);
    }
    // Sends the window the notification the list would send, without any mouse input; iItem is -1
    // because a header click belongs to no row.
    void clickHeader(int c) {
        NMLISTVIEW n{};
        n.hdr = {list, 1, static_cast<UINT>(LVN_COLUMNCLICK)};
        n.iItem = -1;
        n.iSubItem = c;
        SendMessageA(window, WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&n));
    }
    // Puts the cursor over a cell, as the user's pointer would be.
    void pointAt(int row, int column) {
        // LVM_GETSUBITEMRECT takes its input in the rectangle itself: top carries the subitem and
        // left the part wanted. Both are overwritten by the answer.
        RECT r{};
        r.top = column;
        r.left = LVIR_LABEL;
        SendMessageA(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        if (column == 0) p.x = r.left + 30; // right of the check box
        ClientToScreen(list, &p);
        SetCursorPos(p.x, p.y);
    }
    // SendMessage returns only after the window has handled the notification, so the keys count as
    // held for the whole action and are released afterwards.
    void doubleClick(int row, int column, std::vector<BYTE> keys = {}) {
        pointAt(row, column);
        BYTE state[256];
        GetKeyboardState(state);
        for (BYTE k : keys)
            state[k] = 0x80;
        // The high bit set above marks a key as down.
        SetKeyboardState(state);
        NMITEMACTIVATE n{};
        n.hdr = {list, 1, static_cast<UINT>(NM_DBLCLK)};
        n.iItem = row;
        n.iSubItem = column;
        SendMessageA(window, WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&n));
        for (BYTE k : keys)
            state[k] = 0;
        SetKeyboardState(state);
    }
    void tick(int row, bool hidden) {
        pointAt(row, 0);
        LVITEMA item{};
        // Limits the change to the box image, so this message leaves the selection and focus bits
        // alone.
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(hidden ? 2 : 1);
        SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }

    std::string folder;
    sim::Plugin *exedit = nullptr, *hub = nullptr, *plugin = nullptr;
    FILTER *fp = nullptr;
    HWND window = nullptr, list = nullptr;
};

// The script folder of the simulated exedit's default set, as exedit lists it.
inline const std::vector<std::string> kDefaultNames = {
    "揺れ@効果集",         "回転@効果集",         "波紋風",
    "一@パック\x01パック", "二@パック\x01パック", "単体\x01パック"};

// Every line gets its CR LF, the last one included: {"a", "b"} gives "a\r\nb\r\n", and no lines
// give an empty text.
inline std::string catalogueWith(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &l : lines)
        text += l + "\r\n";
    return text;
}

} // namespace sorter_test
