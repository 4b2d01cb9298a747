// What the Wine test sessions of anmshelf share: loading the plug-ins into the simulated host
// and reading a list view's rows, cells and selection as the user sees them.
#pragma once

#include "sim/host/simhost.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace anmshelf_test {

struct LoadedPlugins {
    sim::Plugin *exedit = nullptr, *hub = nullptr, *plugin = nullptr;
};

// The simulated exedit of the version, hubcore and anmshelf, loaded as the host loads them.
inline LoadedPlugins loadPlugins(const char *exeditVersion) {
    sim::Host &h = sim::Host::get();
    LoadedPlugins p;
    p.exedit = h.load(sim::simDir() + "\\" + exeditVersion + "\\exedit.auf");
    EXPECT_TRUE(p.exedit && p.exedit->error.empty());
    p.hub = h.load(sim::distDir() + "\\hubcore.auf");
    EXPECT_TRUE(p.hub && p.hub->error.empty());
    p.plugin = h.load(sim::distDir() + "\\anmshelf.auf");
    EXPECT_TRUE(p.plugin && p.plugin->error.empty()) << (p.plugin ? p.plugin->error : "");
    return p;
}

inline int listRows(HWND list) {
    return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
}

inline std::string listCell(HWND list, int row, int column) {
    char text[4096] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

inline std::vector<std::string> listColumn(HWND list, int column) {
    std::vector<std::string> v;
    for (int r = 0; r < listRows(list); ++r)
        v.push_back(listCell(list, r, column));
    return v;
}

inline std::vector<int> listSelectedRows(HWND list) {
    std::vector<int> rows;
    for (int r = -1;
         (r = static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, r, LVNI_SELECTED))) >= 0;)
        rows.push_back(r);
    return rows;
}

} // namespace anmshelf_test
