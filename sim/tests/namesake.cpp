// Test-only plug-in: a second filter named like exedit, with another banner.
#include "host/exedit.h"

namespace {
FILTER g_filter = {
    .flag = 0,
    .name = EXEDIT_FILTER_NAME,
    .information = "拡張編集(exedit) version 0.92 by someone else",
};
} // namespace

extern "C" __declspec(dllexport) FILTER *GetFilterTable() { return &g_filter; }
