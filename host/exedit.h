// What the suite knows of exedit, the extended-editing plug-in, independent of its version:
// its names, the banner of the supported release and the ways of finding it in the host.
#pragma once

#include "host/filter.h"

// Filter name and module file of exedit.
inline constexpr char EXEDIT_FILTER_NAME[] = "拡張編集";
inline constexpr char EXEDIT_MODULE_NAME[] = "exedit.auf";

// Full information text of exedit 0.92, compared over its whole length.
inline constexpr char EXEDIT_092_BANNER[] = "拡張編集(exedit) version 0.92 by ＫＥＮくん";

// exedit base: the module handle of exedit.auf, equal to its load address.
inline uint8_t *exeditBaseOf(const FILTER *exedit) {
    return exedit ? reinterpret_cast<uint8_t *>(exedit->dll_hinst) : nullptr;
}

enum class ExeditSearch {
    Found,
    NotFound,     // no filter of that name (or banner)
    OtherVersion, // found by name, but its banner is not the 0.92 one
};

struct ExeditMatch {
    ExeditSearch result;
    FILTER *filter; // non-null only with Found
};

// 1. By module name: the handle of exedit.auf in the process, or null.
HMODULE findExeditByModule();
// 2. By filter name from the last index down, then the banner must be the 0.92 one.
ExeditMatch findExeditByNameThenBanner(HOST_FUNCS *host, EDIT_HANDLE edit = nullptr);
// 3. By banner alone, from index 0 up; filters without information text are skipped.
FILTER *findExeditByBanner(HOST_FUNCS *host, EDIT_HANDLE edit = nullptr);
// 4. By filter name alone, from index 0 up; any version.
FILTER *findExeditByName(HOST_FUNCS *host, EDIT_HANDLE edit = nullptr);
