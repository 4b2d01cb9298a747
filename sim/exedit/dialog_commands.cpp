// The object-settings dialog's commands as exedit handles them: an ordered log of the
// commands that add a filter section to the shown object (2015-2106), the script
// selectors that adding an animation effect (2079) creates, their selections and
// selection-change notifications, and their refill from the script-name list on 1116.
#include "sim/exedit/sim_exedit.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr WPARAM kFirstSectionCommand = 2015, kLastSectionCommand = 2106;
constexpr WPARAM kAddAnimationEffect = 2079, kReadScriptList = 1116;
constexpr int kFirstSelectorId = 6001;

enum LogKind { kSection = 0, kSetCurSel = 1, kSelChange = 2 };
struct LogEntry {
    int kind;
    int object;  // the shown object (id 107) at the time
    int value;   // section: the command; selection: the index
    int control; // the selector's id; 0 for sections
};
std::vector<LogEntry> g_log;

struct Selector {
    HWND combo;
    int id;
    WNDPROC previous;
};
std::vector<Selector> g_selectors;
WNDPROC g_previousDialogProc = nullptr;

int shownObject() {
    uint32_t off = simexedit::offsetOf(107);
    return off ? *simexedit::at<int32_t>(off) : -1;
}

// The names a selector lists: the list at id 155 in order, each without its 0x01 group.
std::vector<std::string> selectorNames() {
    std::vector<std::string> names;
    uint32_t off = simexedit::offsetOf(155), end = simexedit::offsetOf(156);
    if (!off || end <= off) return names;
    const char *p = simexedit::at<char>(off), *limit = simexedit::at<char>(end);
    while (p < limit && *p) {
        size_t n = strnlen(p, static_cast<size_t>(limit - p));
        std::string name(p, n);
        names.push_back(name.substr(0, name.find('\x01')));
        p += n + 1;
    }
    return names;
}

void fill(HWND combo) {
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string &n : selectorNames())
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
}

Selector *selectorOf(HWND combo) {
    for (Selector &s : g_selectors)
        if (s.combo == combo) return &s;
    return nullptr;
}

LRESULT CALLBACK selectorProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Selector *s = selectorOf(h);
    if (!s) return DefWindowProcA(h, msg, wp, lp);
    if (msg == CB_SETCURSEL)
        g_log.push_back({kSetCurSel, shownObject(), static_cast<int>(wp), s->id});
    return CallWindowProcA(s->previous, h, msg, wp, lp);
}

// A new animation effect shows a selector with item 0; painting it asks the dialog for
// its edit colours.
void addSelector(HWND dialog) {
    const int id = kFirstSelectorId + static_cast<int>(g_selectors.size());
    HWND combo =
        CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                        10, 30 + 24 * (static_cast<int>(g_selectors.size()) % 20), 200, 300, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                        reinterpret_cast<HINSTANCE>(simexedit::base()), nullptr);
    if (!combo) return;
    fill(combo);
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(selectorProc)));
    g_selectors.push_back({combo, id, previous});
    HDC dc = GetDC(combo);
    SendMessageA(dialog, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(combo));
    ReleaseDC(combo, dc);
}

void refillSelectors() {
    for (Selector &s : g_selectors) {
        char text[512] = {};
        GetWindowTextA(s.combo, text, sizeof text);
        fill(s.combo);
        LRESULT at = SendMessageA(s.combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(text));
        CallWindowProcA(s.previous, s.combo, CB_SETCURSEL, at == CB_ERR ? 0 : at, 0);
    }
}

void onCommand(HWND dialog, WPARAM wp, LPARAM lp) {
    const WPARAM id = LOWORD(wp);
    if (HIWORD(wp) == 0 && lp == 0 && id >= kFirstSectionCommand && id <= kLastSectionCommand) {
        g_log.push_back({kSection, shownObject(), static_cast<int>(id), 0});
        if (id == kAddAnimationEffect) addSelector(dialog);
    } else if (HIWORD(wp) == 0 && lp == 0 && id == kReadScriptList) {
        refillSelectors();
    } else if (HIWORD(wp) == CBN_SELCHANGE) {
        if (Selector *s = selectorOf(reinterpret_cast<HWND>(lp));
            s && s->id == static_cast<int>(id))
            g_log.push_back({kSelChange, shownObject(),
                             static_cast<int>(SendMessageA(s->combo, CB_GETCURSEL, 0, 0)), s->id});
    }
}

LRESULT CALLBACK dialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) onCommand(h, wp, lp);
    return CallWindowProcA(g_previousDialogProc, h, msg, wp, lp);
}

void clearSelectors() {
    for (Selector &s : g_selectors)
        if (IsWindow(s.combo)) DestroyWindow(s.combo);
    g_selectors.clear();
}

const bool registered = simexedit::onInit([] {
    g_log.clear();
    g_selectors.clear();
    if (HWND dialog = simexedit::objectDialogWindow())
        g_previousDialogProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialogProc)));
});

// Undone only while this procedure is still the dialog's (whoever subclassed after it keeps
// calling it).
const bool unregistered = simexedit::onExit([] {
    clearSelectors();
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
    clearSelectors();
}
__declspec(dllexport) int SimExedit_SelectorCount() {
    return static_cast<int>(g_selectors.size());
}
__declspec(dllexport) HWND SimExedit_Selector(int i) {
    return i >= 0 && i < static_cast<int>(g_selectors.size())
               ? g_selectors[static_cast<size_t>(i)].combo
               : nullptr;
}
}
