// anmshelf.auf: the script sorter and the standard-filter manager, two filters in one file.
#include "sorter_window.h"
#include "std_filter_window.h"

namespace {

// Fields not named here are zero or null.
FILTER g_sorterFilter = {
    .flag = 0x0004F004,
    .width = 900,
    .height = 550,
    .name = "スクリプト並び替え",
    .func_init = anmshelf::sorterInit,
    .func_exit = anmshelf::sorterExit,
    .func_WndProc = anmshelf::sorterWndProc,
    .information = "スクリプト並び替えv1.5 by pelko",
};

FILTER g_managerFilter = {
    .flag = 0x0004F004,
    .width = 180,
    .height = 400,
    .name = "標準フィルタ管理",
    .func_init = anmshelf::stdFilterInit,
    .func_exit = anmshelf::stdFilterExit,
    .func_WndProc = anmshelf::stdFilterWndProc,
    .information = "標準フィルタ管理v0.0 by pelko",
};

// The null pointer ends the list, which carries no count.
FILTER *g_filters[] = {&g_sorterFilter, &g_managerFilter, nullptr};

} // namespace

// The host looks this export up by its plain name, hence extern "C". The tables it returns are
// static, so the pointers stay valid while the plug-in is loaded.
extern "C" FILTER **GetFilterTableList() {
    return g_filters;
}
