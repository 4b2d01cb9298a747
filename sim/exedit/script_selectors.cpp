// The animation-effect script selectors of the object-settings dialog: one drop-down list
// ("ComboBox") per animation effect of the shown object, direct children of the dialog,
// filled from the script-name list (each name shown without the 0x01 and its group). The
// shown object is the index in the cell of id 107; switching it keeps each object's
// selections, as exedit keeps them in its objects.
#include "sim/exedit/objects.h"
#include "sim/exedit/sim_exedit.h"

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kFirstSelectorId = 3001;

std::vector<HWND> g_selectors;                // of the shown object, in section order
std::map<int32_t, std::vector<int>> g_chosen; // per object: the selected index of each
int32_t g_shownObject = -1;

// The script-name list as the dialog shows it, bounded by the memory before id 156's cell.
std::vector<std::string> shownNames() {
    std::vector<std::string> names;
    uint32_t listOffset = simexedit::offsetOf(155), countOffset = simexedit::offsetOf(156);
    if (!listOffset || countOffset <= listOffset) return names;
    const char *p = simexedit::at<char>(listOffset);
    const char *end = simexedit::at<char>(countOffset);
    while (p < end && *p) {
        std::string name;
        while (p < end && *p)
            name.push_back(*p++);
        ++p;
        names.push_back(name.substr(0, name.find('\x01')));
    }
    return names;
}

void fill(HWND combo, int selected) {
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string &n : shownNames())
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

HWND createSelector(int selected) {
    HWND dialog = simexedit::objectDialogWindow();
    if (!dialog) return nullptr;
    int k = static_cast<int>(g_selectors.size());
    HWND combo = CreateWindowExA(
        0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS,
        10, 40 + 28 * k, 220, 300, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstSelectorId + k)),
        reinterpret_cast<HINSTANCE>(simexedit::base()), nullptr);
    if (!combo) return nullptr;
    fill(combo, selected);
    g_selectors.push_back(combo);
    return combo;
}

// What the shown object's selectors hold now goes back into the object.
void keepSelections() {
    if (g_shownObject < 0) return;
    std::vector<int> &chosen = g_chosen[g_shownObject];
    chosen.clear();
    for (HWND combo : g_selectors)
        chosen.push_back(static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)));
}

void destroySelectors() {
    for (HWND combo : g_selectors)
        if (IsWindow(combo)) DestroyWindow(combo);
    g_selectors.clear();
}

void reset() {
    destroySelectors();
    g_chosen.clear();
    g_shownObject = -1;
}

const bool registered = simexedit::onInit([] { reset(); });
const bool unregistered = simexedit::onExit([] { reset(); });

} // namespace

extern "C" {

__declspec(dllexport) uint8_t *SimExedit_Object(int index);

// Shows object `index` in the dialog: the cell of id 107 names it, and its selectors (those
// of the object it belongs to, for a piece of a split object) stand as they were when it
// was last shown.
__declspec(dllexport) void SimExedit_ShowObject(int32_t index) {
    keepSelections();
    destroySelectors();
    if (uint32_t off = simexedit::offsetOf(107)) simexedit::put<int32_t>(off, index);
    // A piece of a split object shows the object it belongs to.
    if (const uint8_t *record = SimExedit_Object(index)) {
        int32_t owner = *reinterpret_cast<const int32_t *>(record + simexedit::OBJECT_INDEX);
        if (owner != -1) index = owner;
    }
    g_shownObject = index;
    for (int selected : g_chosen[index])
        createSelector(selected);
}

// Adds an animation effect to the shown object: a new selector with `selected` chosen
// (exedit starts one at its first name, index 0).
__declspec(dllexport) HWND SimExedit_AddScriptSelector(int selected) {
    HWND combo = createSelector(selected);
    keepSelections();
    return combo;
}

__declspec(dllexport) int SimExedit_ScriptSelectorCount() {
    return static_cast<int>(g_selectors.size());
}

__declspec(dllexport) HWND SimExedit_ScriptSelector(int i) {
    return i >= 0 && i < static_cast<int>(g_selectors.size()) ? g_selectors[i] : nullptr;
}

// Fills every selector again from the list as it now stands, keeping each selected index.
__declspec(dllexport) void SimExedit_RefillScriptSelectors() {
    for (HWND combo : g_selectors)
        fill(combo, static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)));
}
}
