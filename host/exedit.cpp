/*
 * Finds exedit as a loaded module or by walking the host's filter list; the three walks differ in
 * direction and in the text they compare.
 */
#include "host/exedit.h"

#include <cstring>

namespace {

// Returns 0 when filter_at_index is missing too, so the callers' loops can call it without a test
// of their own.
int filterCount(HOST_FUNCS *host, EDIT_HANDLE edit) {
    if (!host || !host->query_system_info || !host->filter_at_index) return 0;
    HOST_SYS_INFO info{};
    if (!host->query_system_info(edit, &info)) return 0;
    return info.filter_n;
}

bool sameText(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

} // namespace

// Takes no reference, so the handle holds only while the module stays loaded.
HMODULE findExeditByModule() { return GetModuleHandleA(EXEDIT_MODULE_NAME); }

ExeditMatch findExeditByNameThenBanner(HOST_FUNCS *host, EDIT_HANDLE edit) {
    for (int i = filterCount(host, edit) - 1; i >= 0; --i) {
        FILTER *fp = host->filter_at_index(i);
        if (!fp || !sameText(fp->name, EXEDIT_FILTER_NAME)) continue;
        // The highest-index name match decides alone; a null banner also counts as another
        // version.
        if (!sameText(fp->information, EXEDIT_092_BANNER))
            return {ExeditSearch::OtherVersion, nullptr};
        return {ExeditSearch::Found, fp};
    }
    return {ExeditSearch::NotFound, nullptr};
}

FILTER *findExeditByBanner(HOST_FUNCS *host, EDIT_HANDLE edit) {
    int n = filterCount(host, edit);
    for (int i = 0; i < n; ++i) {
        FILTER *fp = host->filter_at_index(i);
        if (!fp || !fp->information) continue;
        if (sameText(fp->information, EXEDIT_092_BANNER)) return fp;
    }
    return nullptr;
}

FILTER *findExeditByName(HOST_FUNCS *host, EDIT_HANDLE edit) {
    int n = filterCount(host, edit);
    for (int i = 0; i < n; ++i) {
        FILTER *fp = host->filter_at_index(i);
        // lstrcmpA compares by locale rules, not byte by byte like sameText.
        if (fp && fp->name && lstrcmpA(fp->name, EXEDIT_FILTER_NAME) == 0) return fp;
    }
    return nullptr;
}
