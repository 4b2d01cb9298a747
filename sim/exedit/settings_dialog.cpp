// The object-settings dialog's inside as the colour transfer sees it: one marker control per
// filter section (ids 4501, 4502, ...), the parameter rows whose text fields the table of
// id 120 lists (24-byte records, the field's window at byte 4), and its reaction to F5. The
// rows belong to a shown object: they are made when the dialog first lays out an object's
// sections, and until then the table holds none.
#include "sim/exedit/sim_exedit.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMarkerBase = 4500, kMaxSections = 12, kRows = 64;
constexpr uint32_t kRowSize = 24;

HWND g_markers[kMaxSections];
HWND g_rows[kRows];
WNDPROC g_dialogProc = nullptr;
int g_f5 = 0;
std::vector<std::string> g_rowTextAtF5; // what the rows showed when F5 arrived

// The rows, once, where the table is known (a version whose addresses are not modelled has
// none that a plug-in could find). Made only when needed: 64 edit controls cost a third of
// a session's start.
void makeRows() {
    HWND dialog = simexedit::objectDialogWindow();
    uint32_t table = simexedit::offsetOf(120);
    if (!dialog || !table || g_rows[0]) return;
    HINSTANCE inst = reinterpret_cast<HINSTANCE>(simexedit::base());
    for (int r = 0; r < kRows; ++r) {
        g_rows[r] =
            CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 0, 10, 10, dialog, nullptr, inst, nullptr);
        simexedit::put<HWND>(table + kRowSize * r + 4, g_rows[r]);
    }
}

LRESULT CALLBACK dialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN && wp == VK_F5) {
        ++g_f5;
        g_rowTextAtF5.clear();
        for (HWND row : g_rows) {
            char text[128] = "";
            if (row) GetWindowTextA(row, text, sizeof text);
            g_rowTextAtF5.push_back(text);
        }
    }
    return CallWindowProcA(g_dialogProc, h, msg, wp, lp);
}

const bool registered = simexedit::onInit([] {
    HWND dialog = simexedit::objectDialogWindow();
    if (!dialog) return;
    HINSTANCE inst = reinterpret_cast<HINSTANCE>(simexedit::base());
    for (int i = 0; i < kMaxSections; ++i)
        g_markers[i] = CreateWindowExA(
            0, "STATIC", "", WS_CHILD, 0, 0, 380, 12, dialog,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMarkerBase + 1 + i)), inst, nullptr);
    g_f5 = 0;
    g_dialogProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialogProc)));
});

const bool unregistered = simexedit::onExit([] {
    HWND dialog = simexedit::objectDialogWindow();
    if (dialog && g_dialogProc)
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_dialogProc));
    g_dialogProc = nullptr;
    std::memset(g_markers, 0, sizeof g_markers);
    std::memset(g_rows, 0, sizeof g_rows);
});

} // namespace

extern "C" {

// Lays out the sections of the shown object (making its rows the first time): section i
// (0-based) at client y tops[i] with the given height, shown; the markers from n on are
// hidden.
__declspec(dllexport) void SimExedit_SetSections(int n, const int *tops, int height) {
    makeRows();
    for (int i = 0; i < kMaxSections; ++i) {
        if (!g_markers[i]) continue;
        if (i < n) {
            SetWindowPos(g_markers[i], nullptr, 0, tops[i], 380, height, SWP_NOZORDER);
            ShowWindow(g_markers[i], SW_SHOWNA);
        } else {
            ShowWindow(g_markers[i], SW_HIDE);
        }
    }
}

// The text of parameter row r (its text field), or null.
__declspec(dllexport) const char *SimExedit_RowText(int r) {
    static char text[128];
    if (r < 0 || r >= kRows || !g_rows[r]) return nullptr;
    GetWindowTextA(g_rows[r], text, sizeof text);
    return text;
}

__declspec(dllexport) void SimExedit_ClearRows() {
    for (HWND row : g_rows)
        if (row) SetWindowTextA(row, "");
    g_f5 = 0;
    g_rowTextAtF5.clear();
}

__declspec(dllexport) int SimExedit_F5Count() {
    return g_f5;
}

// Row r's text as it stood when the last F5 arrived.
__declspec(dllexport) const char *SimExedit_RowTextAtF5(int r) {
    return r >= 0 && r < static_cast<int>(g_rowTextAtF5.size()) ? g_rowTextAtF5[r].c_str()
                                                                : nullptr;
}
}
