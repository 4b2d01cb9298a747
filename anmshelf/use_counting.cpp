// Use counting: every two seconds the script sorter looks at which user scripts the script
// selectors of exedit's object-settings dialog show, and counts those newly shown there
// while the same object stays in the dialog.
#include "sorter_window.h"

#include "exedit_access.h"
#include "use_count.h"

#include <commctrl.h>

#include <cstring>

namespace anmshelf {

namespace {

constexpr UINT_PTR kCountTimer = 1;
constexpr UINT kCountPeriod = 2000;

UseCounter g_counter;

struct Scan {
    std::vector<std::string> builtIns; // the first names of exedit's list
    bool watchDropped = false;         // only while collecting the current texts
    bool dropped = false;
    bool incomplete = false; // a selector could not be read for want of memory
    SelectorTexts texts;
};

// The first builtInCount names of exedit's list; false when they cannot all be read.
bool builtInNames(std::vector<std::string> &names) {
    const uint32_t count = exedit::builtInCount();
    size_t readable = 0;
    const char *list = exedit::scriptNameList(&readable);
    if (!list || count == 0) return false;
    size_t pos = 0;
    while (names.size() < count && pos < readable) {
        const void *nul = std::memchr(list + pos, '\0', readable - pos);
        if (!nul) return false;
        size_t n = static_cast<size_t>(static_cast<const char *>(nul) - (list + pos));
        if (n == 0) return false; // the list ended among the built-ins
        names.emplace_back(list + pos, n);
        pos += n + 1;
    }
    return names.size() == count;
}

// Item i's text when it holds at most max bytes; its length is asked for first.
bool itemText(HWND combo, int i, size_t max, std::string &out) {
    LRESULT n = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n < 0 || static_cast<size_t>(n) > max) return false;
    out.assign(static_cast<size_t>(n) + 1, '\0');
    LRESULT got = SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(out.data()));
    if (got < 0 || got > n) return false;
    out.resize(static_cast<size_t>(got));
    return true;
}

// A combo box whose first items are exedit's built-in effects, in order.
bool listsTheScripts(HWND combo, const std::vector<std::string> &builtIns) {
    LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    if (count < 0 || static_cast<size_t>(count) < builtIns.size()) return false;
    std::string text;
    for (size_t i = 0; i < builtIns.size(); ++i)
        if (!itemText(combo, static_cast<int>(i), builtIns[i].size(), text) || text != builtIns[i])
            return false;
    return true;
}

void visitWindow(HWND window, Scan &scan) {
    char cls[256] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::strcmp(cls, "ComboBox") != 0 || !listsTheScripts(window, scan.builtIns)) return;
    if (scan.watchDropped && SendMessageA(window, CB_GETDROPPEDSTATE, 0, 0)) scan.dropped = true;
    LRESULT selected = SendMessageA(window, CB_GETCURSEL, 0, 0);
    if (selected < 0 || static_cast<size_t>(selected) < scan.builtIns.size()) return;
    std::string text;
    if (itemText(window, static_cast<int>(selected), SelectorTexts::kMaxTextBytes, text))
        scan.texts.add(text);
}

BOOL CALLBACK visitDescendant(HWND window, LPARAM lparam) {
    try {
        visitWindow(window, *reinterpret_cast<Scan *>(lparam));
    } catch (...) {
        reinterpret_cast<Scan *>(lparam)->incomplete = true;
    }
    return TRUE;
}

void countChosen(SorterState &s, const std::vector<std::string> &chosen) {
    for (const std::string &text : chosen) {
        int row = entryForListName(s.catalogue.entries, text);
        if (row < 0) continue;
        ScriptEntry &e = s.catalogue.entries[static_cast<size_t>(row)];
        if (e.uses < INT32_MAX) ++e.uses;
        showUses(s, row);
    }
}

void CALLBACK countScriptUses(HWND, UINT, UINT_PTR, DWORD) {
    try {
        SorterState &s = sorter();
        if (!s.catalogue.built) return;
        HWND dialog = exedit::objectDialog();
        if (!dialog || !IsWindowVisible(dialog)) return;
        int32_t object = -1;
        if (!exedit::shownObjectIndex(&object)) return;
        Scan scan;
        if (!builtInNames(scan.builtIns)) return;
        scan.watchDropped = object == g_counter.lastObject();
        EnumChildWindows(dialog, visitDescendant, reinterpret_cast<LPARAM>(&scan));
        // A look that missed a text is not taken: the next complete one would count it again.
        if (scan.incomplete) return;
        countChosen(s, g_counter.look(object, scan.texts, scan.dropped));
    } catch (...) {
    }
}

} // namespace

void startUseCounting(SorterState &s) {
    g_counter = UseCounter();
    SetTimer(s.window, kCountTimer, kCountPeriod, countScriptUses);
}

void stopUseCounting(SorterState &s) {
    if (s.window) KillTimer(s.window, kCountTimer);
}

} // namespace anmshelf
