// The script sorter's side of dragging: what a row stands for (a catalogue entry), the
// drop on the timeline and the drop on the object-settings dialog.
#include "sorter_window.h"

#include "exedit_access.h"
#include "script_drop.h"

#include <commctrl.h>

#include <cstring>

namespace anmshelf {

namespace {

constexpr WPARAM kAddAnimationEffect = 2079;

int scriptRowCount() {
    return static_cast<int>(sorter().catalogue.entries.size());
}

// The check-box rule stays suspended from the move until the rows show the moved entries.
bool moveScriptRows(int delta) {
    SorterState &s = sorter();
    s.checkRuleSuspended = true;
    return moveSelectedRows(s.catalogue.entries, s.drag.selection, delta);
}

void refreshScriptRows() {
    SorterState &s = sorter();
    s.checkRuleSuspended = true;
    refillRows(s);
    s.checkRuleSuspended = false;
    writeBack(s);
}

void dropScriptsOnTimeline(HWND timeline) {
    SorterState &s = sorter();
    std::vector<size_t> dropped = droppedEntries(s.catalogue.entries, s.drag.selection.order);
    std::vector<const ScriptEntry *> selection;
    for (size_t i : dropped)
        selection.push_back(&s.catalogue.entries[i]);
    const std::string folder = s.scriptFolder;
    std::string text =
        writeScriptExo(selection, scriptExoMode(heldModeKeys()), s.metrics,
                       [&folder](const ScriptEntry &e) { return readScriptHeader(folder, e); });
    if (!dropObjectFile(timeline, s.exoPath, text)) return;
    for (size_t i : dropped) {
        ScriptEntry &e = s.catalogue.entries[i];
        if (e.uses < INT32_MAX) ++e.uses;
        showUses(s, static_cast<int>(i));
    }
}

// ---- the settings dialog ----

// While exedit adds an animation effect, its new script selector names itself by asking
// the dialog for its edit colours.
struct SelectorWatch {
    WNDPROC previous = nullptr;
    bool chained = false; // the watcher is in the dialog's chain of procedures
    bool watching = false;
    HWND found = nullptr;
    std::string firstName; // the first name of exedit's script-name list
};
SelectorWatch g_watch;

std::string windowClass(HWND w) {
    char name[256] = {};
    GetClassNameA(w, name, sizeof name);
    return name;
}

std::string windowText(HWND w) {
    char text[512] = {};
    GetWindowTextA(w, text, sizeof text);
    return text;
}

LRESULT CALLBACK selectorWatcherProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_watch.watching && msg == WM_CTLCOLOREDIT) {
        HWND control = reinterpret_cast<HWND>(lp);
        try {
            if (control && windowClass(control) == "ComboBox" &&
                windowText(control) == g_watch.firstName)
                g_watch.found = control;
        } catch (...) {
        }
    }
    if (!g_watch.previous) return DefWindowProcA(hwnd, msg, wp, lp);
    return CallWindowProcA(g_watch.previous, hwnd, msg, wp, lp);
}

std::string firstListName() {
    size_t readable = 0;
    const char *list = exedit::scriptNameList(&readable);
    if (!list) return std::string();
    size_t n = strnlen(list, readable);
    return n < readable ? std::string(list, n) : std::string();
}

std::string comboItemText(HWND combo, int index) {
    LRESULT n = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (n < 0 || n > 4096) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

void selectScript(SorterState &s, HWND dialog, HWND combo, size_t entry) {
    int index =
        selectorIndexFor(s.catalogue.entries, entry, exedit::builtInCount(), s.namesWritten);
    if (index < 0 || comboItemText(combo, index) != listName(s.catalogue.entries[entry])) return;
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    const int id = GetDlgCtrlID(combo);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

void dropScriptsOnSettingsDialog(HWND dialog) {
    SorterState &s = sorter();
    std::vector<size_t> dropped = droppedEntries(s.catalogue.entries, s.drag.selection.order);
    if (dropped.empty()) return;
    g_watch.firstName = firstListName();
    if (!g_watch.chained) {
        g_watch.previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(selectorWatcherProc)));
        if (!g_watch.previous) return;
        g_watch.chained = true;
    }
    // The dialog gets its procedure back however the loop is left (memory running out
    // while a selector is set, too).
    struct Unchain {
        HWND dialog;
        ~Unchain() {
            g_watch.watching = false;
            // Whoever subclassed the dialog after the watcher keeps calling it; it then stays
            // as a plain pass-through.
            if (GetWindowLongPtrA(dialog, GWLP_WNDPROC) ==
                reinterpret_cast<LONG_PTR>(selectorWatcherProc)) {
                SetWindowLongPtrA(dialog, GWLP_WNDPROC,
                                  reinterpret_cast<LONG_PTR>(g_watch.previous));
                g_watch.chained = false;
            }
        }
    } unchain{dialog};
    for (size_t entry : dropped) {
        g_watch.found = nullptr;
        g_watch.watching = true;
        SendMessageA(dialog, WM_COMMAND, kAddAnimationEffect, 0);
        g_watch.watching = false;
        if (g_watch.found && !g_watch.firstName.empty())
            selectScript(s, dialog, g_watch.found, entry);
    }
}

void openSearchFromList() {
    SorterState &s = sorter();
    if (s.openSearch) s.openSearch(s);
}

} // namespace

void attachSorterDrag(SorterState &s) {
    s.drag.list = s.list;
    s.drag.parent = s.window;
    s.drag.rowCount = scriptRowCount;
    s.drag.moveUnits = moveScriptRows;
    s.drag.refreshRows = refreshScriptRows;
    s.drag.dropOnSettingsDialog = dropScriptsOnSettingsDialog;
    s.drag.dropOnTimeline = dropScriptsOnTimeline;
    s.drag.openSearch = openSearchFromList;
    installListSubclass(s.drag);
}

} // namespace anmshelf
