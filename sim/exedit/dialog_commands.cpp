// The object-settings dialog's commands as exedit handles them: an ordered log of the
// commands that add a filter section to the shown object (2015-2106), the script
// selectors that adding an animation effect (2079) creates, their selections and
// selection-change notifications, and their refill from the script-name list on 1116.
#include "sim/exedit/sim_exedit.h"

#include <cstring>
#include <string>
#include <vector>

// The selector module's (script_selectors.cpp).
extern "C" __declspec(dllexport) HWND SimExedit_AddScriptSelector(int selected);
extern "C" __declspec(dllexport) void SimExedit_RefillScriptSelectors();

namespace {

constexpr WPARAM kFirstSectionCommand = 2015, kLastSectionCommand = 2106;
constexpr WPARAM kAddAnimationEffect = 2079, kReadScriptList = 1116;

enum LogKind { kSection = 0, kSetCurSel = 1, kSelChange = 2 };
struct LogEntry {
    int kind;
    int object;  // the shown object (id 107) at the time
    int value;   // section: the command; selection: the index
    int control; // the selector's id; 0 for sections
};
std::vector<LogEntry> g_log;

WNDPROC g_previousDialogProc = nullptr;

int shownObject() {
    uint32_t off = simexedit::offsetOf(107);
    return off ? *simexedit::at<int32_t>(off) : -1;
}

// Selectors made by 2079 record the selections they are given.
struct Watched {
    HWND combo;
    WNDPROC previous;
};
std::vector<Watched> g_watched;

LRESULT CALLBACK selectorProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    for (size_t i = 0; i < g_watched.size(); ++i) {
        if (g_watched[i].combo != h) continue;
        WNDPROC previous = g_watched[i].previous;
        if (msg == CB_SETCURSEL)
            g_log.push_back({kSetCurSel, shownObject(), static_cast<int>(wp), GetDlgCtrlID(h)});
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            g_watched.erase(g_watched.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return CallWindowProcA(previous, h, msg, wp, lp);
    }
    return DefWindowProcA(h, msg, wp, lp);
}

// A new animation effect shows a selector at item 0; painting it asks the dialog for its
// edit colours.
void addSelector(HWND dialog) {
    HWND combo = SimExedit_AddScriptSelector(0);
    if (!combo) return;
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(selectorProc)));
    g_watched.push_back({combo, previous});
    HDC dc = GetDC(combo);
    SendMessageA(dialog, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(combo));
    ReleaseDC(combo, dc);
}

bool isComboBox(HWND w) {
    char name[32] = {};
    return w && GetClassNameA(w, name, sizeof name) && !std::strcmp(name, "ComboBox");
}

void onCommand(HWND dialog, WPARAM wp, LPARAM lp) {
    const WPARAM id = LOWORD(wp);
    if (HIWORD(wp) == 0 && lp == 0 && id >= kFirstSectionCommand && id <= kLastSectionCommand) {
        g_log.push_back({kSection, shownObject(), static_cast<int>(id), 0});
        if (id == kAddAnimationEffect) addSelector(dialog);
    } else if (HIWORD(wp) == 0 && lp == 0 && id == kReadScriptList) {
        SimExedit_RefillScriptSelectors();
    } else if (HIWORD(wp) == CBN_SELCHANGE) {
        HWND combo = reinterpret_cast<HWND>(lp);
        if (isComboBox(combo) && GetParent(combo) == dialog &&
            GetDlgCtrlID(combo) == static_cast<int>(id))
            g_log.push_back({kSelChange, shownObject(),
                             static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)),
                             static_cast<int>(id)});
    }
}

LRESULT CALLBACK dialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) onCommand(h, wp, lp);
    return CallWindowProcA(g_previousDialogProc, h, msg, wp, lp);
}

const bool registered = simexedit::onInit([] {
    g_log.clear();
    if (HWND dialog = simexedit::objectDialogWindow())
        g_previousDialogProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialogProc)));
});

// Undone only while this procedure is still the dialog's (whoever subclassed after it keeps
// calling it).
const bool unregistered = simexedit::onExit([] {
    HWND dialog = simexedit::objectDialogWindow();
    if (dialog && g_previousDialogProc &&
        GetWindowLongPtrA(dialog, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(dialogProc))
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previousDialogProc));
});

} // namespace

extern "C" {

// The ordered log: kind 0 a section added by a command (value: the command), kind 1 a
// selector's CB_SETCURSEL (value: the index), kind 2 a selector's selection-change
// notification (value: its selection then); object is the shown object at the time.
__declspec(dllexport) int SimExedit_DialogLogCount() {
    return static_cast<int>(g_log.size());
}
__declspec(dllexport) bool SimExedit_DialogLogEntry(int i, int *kind, int *object, int *value,
                                                    int *control) {
    if (i < 0 || i >= static_cast<int>(g_log.size())) return false;
    const LogEntry &e = g_log[static_cast<size_t>(i)];
    *kind = e.kind;
    *object = e.object;
    *value = e.value;
    *control = e.control;
    return true;
}
__declspec(dllexport) void SimExedit_ClearDialogLog() {
    g_log.clear();
}
}
