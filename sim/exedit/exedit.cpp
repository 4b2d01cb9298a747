// The simulated exedit.auf: a filter named "拡張編集" whose image carries the version
// signature and text, and whose memory section covers every offset the suite reads,
// writes or patches. It models only what the suite relies on; feature files extend it.
#include "sim/exedit/sim_exedit.h"
#include "host/exedit.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Provides a filter whose own module image doubles as the editor's memory, with cells at the
// offsets the real versions use. The version text in the image selects a column of the offset
// table, and offsetOf turns an id into an offset through it. Other sources add behaviour by
// registering hooks, which the filter's callbacks run in the order of registration. Init creates
// the dialog and stores the window handles before it runs the init hooks, and exit runs its hooks
// before destroying the dialog. The exports at the end let tests read the recorded file drops.
struct ExeditMemory {
    uint8_t bytes[0x260000];
};
// Nothing in this file names the array, so `used` is what keeps it in the image.
__attribute__((section(".exmem"), used)) ExeditMemory g_memory = {{1}};

// Signature, then an 8-byte version slot; variants of other versions are copies of this
// file with the slot rewritten.
// Volatile: the compiler must read what the file holds, not fold the text it was built with.
__attribute__((used)) const volatile char g_versionStamp[32] = "拡張編集 version 0.92";
// Counted in code page 932: four two-byte characters make 8, and " version " with both spaces adds
// 9. The version slot starts at byte 17; a different encoding of the text would shift it.
constexpr size_t kSignatureLength = 17;

// Empty until GetFilterTable fills it; g_filter.information already points here.
char g_banner[96];

// The list is a local static, built on first use, so initializers of globals in other sources can
// register hooks whatever order they run in. The three lists below work the same way.
std::vector<std::function<void()>> &initHooks() {
    static std::vector<std::function<void()>> v;
    return v;
}
std::vector<std::function<void()>> &exitHooks() {
    static std::vector<std::function<void()>> v;
    return v;
}
std::vector<std::function<bool(HWND, UINT, WPARAM, LPARAM, BOOL &)>> &wndHooks() {
    static std::vector<std::function<bool(HWND, UINT, WPARAM, LPARAM, BOOL &)>> v;
    return v;
}
std::vector<std::function<void(FILTER *, FRAME_JOB *)>> &procHooks() {
    static std::vector<std::function<void(FILTER *, FRAME_JOB *)>> v;
    return v;
}

HWND g_objectDialog = nullptr;

// What the timeline received as file drops: the dropped file's text as exedit reads it.
struct Drop {
    std::string path;
    std::string text;
    POINT point;
};
// SimExedit_DropText and SimExedit_DropPath return pointers into these strings. Copy the text
// before another drop arrives or the list is cleared, as either can invalidate them.
std::vector<Drop> g_drops;

// Offsets of the ids the suite uses, for the versions whose addresses are known.
struct IdOffsets {
    int id;
    uint32_t v092, v091, v091a, v091b, v091c;
};
const IdOffsets kOffsets[] = {
    {102, 0x1b28d4, 0x1b17ac, 0x1b17ac, 0x1b17ec, 0x1b1884},
    {107, 0x177a10, 0x1768f0, 0x1768f0, 0x176930, 0x1769c0},
    {108, 0x1e0fa4, 0x1dfe7c, 0x1dfe7c, 0x1dfebc, 0x1dff54},
    {114, 0x1b2b20, 0x1b19f8, 0x1b19f8, 0x1b1a38, 0x1b1ad0},
    {117, 0xa2a30, 0xa19f0, 0xa19f0, 0xa19f0, 0xa1a10},
    {118, 0x1539c8, 0x1528a0, 0x1528a0, 0x1528e0, 0x152978},
    {119, 0x177a44, 0x176924, 0x176924, 0x176964, 0x1769fc},
    {120, 0x168a20, 0x167900, 0x167900, 0x167940, 0x1679d0},
    {123, 0x1e0fa8, 0x1dfe80, 0x1dfe80, 0x1dfec0, 0x1dff58},
    {147, 0x146250, 0x145128, 0x145128, 0x145168, 0x145200},
    {155, 0xc1f08, 0xc0de8, 0xc0de8, 0xc0e28, 0xc0eb8},
    {156, 0xd44d0, 0xd33b0, 0xd33b0, 0xd33f0, 0xd3480},
    {161, 0xd4524, 0xd3404, 0xd3404, 0xd3444, 0xd34d4},
    {174, 0x168fa8, 0x167e88, 0x167e88, 0x167ec8, 0x167f58},
    {175, 0x1b2b04, 0x1b19dc, 0x1b19dc, 0x1b1a1c, 0x1b1ab4},
    {176, 0x1baccc, 0x1b9bac, 0x1b9bac, 0x1b9be4, 0x1b9c7c},
    {177, 0x14ded0, 0x14cda8, 0x14cda8, 0x14cde8, 0x14ce80},
    {178, 0x1b2b08, 0x1b19e0, 0x1b19e0, 0x1b1a20, 0x1b1ab8},
    {179, 0x1b24b8, 0x1b1390, 0x1b1390, 0x1b13d0, 0x1b1468},
    {184, 0xd4744, 0xd3624, 0xd3624, 0xd3664, 0xd36f4},
    {185, 0x135aa8, 0x134980, 0x134980, 0x1349c0, 0x134a58},
};

// The first hook that returns true ends the handling, and its `result` becomes the answer. Later
// hooks and the drop handling below are then skipped.
BOOL exeditWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, EDIT_HANDLE, FILTER *) {
    BOOL result = FALSE;
    for (auto &h : wndHooks())
        if (h(hwnd, msg, wp, lp, result)) return result;
    if (msg == WM_DROPFILES) {
        auto drop = reinterpret_cast<HDROP>(wp);
        char path[MAX_PATH] = {};
        // Index 0 takes the first file of the drop; further files are not recorded.
        DragQueryFileA(drop, 0, path, MAX_PATH);
        Drop d{path, simexedit::readFileBytes(path), {}};
        // The point has to be fetched before DragFinish releases the handle.
        DragQueryPoint(drop, &d.point);
        g_drops.push_back(d);
        DragFinish(drop); // the receiver owns the drop's memory
    }
    return result;
}

BOOL exeditProc(FILTER *fp, FRAME_JOB *job) {
    for (auto &h : procHooks()) h(fp, job);
    return TRUE;
}

LRESULT CALLBACK objectDialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(h, msg, wp, lp);
}

BOOL exeditInit(FILTER *fp) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = objectDialogProc;
    wc.hInstance = fp->dll_hinst;
    wc.lpszClassName = "SimExeditObjectDialog";
    RegisterClassA(&wc);
    // Created without WS_VISIBLE, so the dialog exists for its handle and messages but does not
    // show by itself.
    g_objectDialog = CreateWindowExA(0, wc.lpszClassName, "設定ダイアログ",
                                     WS_OVERLAPPEDWINDOW, 600, 0, 400, 600, nullptr, nullptr,
                                     fp->dll_hinst, nullptr);
    if (fp->hwnd) DragAcceptFiles(fp->hwnd, TRUE);
    // An offset of 0 means that no cell is known for this version, so nothing is stored.
    if (uint32_t off = simexedit::offsetOf(119)) simexedit::put<HWND>(off, fp->hwnd);
    if (uint32_t off = simexedit::offsetOf(118)) simexedit::put<HWND>(off, g_objectDialog);
    // Runs last, so hooks find the dialog and both handle cells ready; the one that subclasses the
    // dialog depends on this.
    for (auto &h : initHooks()) h();
    return TRUE;
}

BOOL exeditExit(FILTER *) {
    // The dialog still exists here, which lets exit hooks restore a window procedure they
    // replaced.
    for (auto &h : exitHooks()) h();
    if (g_objectDialog) DestroyWindow(g_objectDialog);
    g_objectDialog = nullptr;
    return TRUE;
}

FILTER g_filter = {
    .flag = 0,
    .width = 800,
    .height = 400,
    .name = EXEDIT_FILTER_NAME,
    .func_proc = exeditProc,
    .func_init = exeditInit,
    .func_exit = exeditExit,
    .func_WndProc = exeditWndProc,
    .information = g_banner,
};

} // namespace

namespace simexedit {

// Looks the module up by name on each call, so the result is null while no module of that name is
// loaded.
uint8_t *base() { return reinterpret_cast<uint8_t *>(GetModuleHandleA(EXEDIT_MODULE_NAME)); }

const char *versionText() {
    static char text[16];
    // The slot is read once and cached. The loop copies at most 15 bytes, which is both 32 - 17
    // and one less than the buffer, so the zero-initialized last byte always ends the text.
    if (!text[0])
        for (size_t i = 0; i + 1 < sizeof text && kSignatureLength + i < sizeof g_versionStamp; ++i)
            text[i] = g_versionStamp[kSignatureLength + i];
    return text;
}

// The version must match a column exactly: id 184 gives 0xd4744 for "0.92" and 0xd3624 for "0.91".
// An unlisted id or version gives 0, which callers must test before using it as an offset.
uint32_t offsetOf(int id) {
    const char *v = versionText();
    for (const IdOffsets &o : kOffsets) {
        if (o.id != id) continue;
        if (!std::strcmp(v, "0.92")) return o.v092;
        if (!std::strcmp(v, "0.91")) return o.v091;
        if (!std::strcmp(v, "0.91a")) return o.v091a;
        if (!std::strcmp(v, "0.91b")) return o.v091b;
        if (!std::strcmp(v, "0.91c")) return o.v091c;
    }
    return 0;
}

// A file that cannot be opened gives an empty string, just like an empty file. Binary mode keeps
// line endings as they are on disk.
std::string readFileBytes(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

FILTER *filter() { return &g_filter; }
HWND timelineWindow() { return g_filter.hwnd; }
HWND objectDialogWindow() { return g_objectDialog; }

// The constant true lets a namespace-scope bool be initialized by this call, so registration
// happens while the module loads, before init runs. It also allows several registrations to be
// chained with &&.
bool onInit(std::function<void()> f) {
    initHooks().push_back(std::move(f));
    return true;
}
bool onExit(std::function<void()> f) {
    exitHooks().push_back(std::move(f));
    return true;
}
bool onWndProc(std::function<bool(HWND, UINT, WPARAM, LPARAM, BOOL &)> f) {
    wndHooks().push_back(std::move(f));
    return true;
}
bool onProcess(std::function<void(FILTER *, FRAME_JOB *)> f) {
    procHooks().push_back(std::move(f));
    return true;
}

} // namespace simexedit

// ---- exports -------------------------------------------------------------------------
extern "C" {

__declspec(dllexport) FILTER *GetFilterTable() {
    // Filled here because the host obtains the filter through this call, so the text is in place
    // before information can be read.
    std::snprintf(g_banner, sizeof g_banner, "拡張編集(exedit) version %s by ＫＥＮくん",
                  simexedit::versionText());
    return &g_filter;
}

// Test access: the drops the timeline received.
__declspec(dllexport) int SimExedit_DropCount() { return static_cast<int>(g_drops.size()); }
__declspec(dllexport) const char *SimExedit_DropText(int i) {
    return i >= 0 && i < static_cast<int>(g_drops.size()) ? g_drops[i].text.c_str() : nullptr;
}
__declspec(dllexport) const char *SimExedit_DropPath(int i) {
    return i >= 0 && i < static_cast<int>(g_drops.size()) ? g_drops[i].path.c_str() : nullptr;
}
__declspec(dllexport) POINT SimExedit_DropPoint(int i) {
    // An index out of range gives (-1, -1), where the text and path getters give null.
    return i >= 0 && i < static_cast<int>(g_drops.size()) ? g_drops[i].point : POINT{-1, -1};
}
__declspec(dllexport) void SimExedit_ClearDrops() { g_drops.clear(); }
__declspec(dllexport) HWND SimExedit_ObjectDialog() { return g_objectDialog; }
__declspec(dllexport) uint32_t SimExedit_OffsetOf(int id) { return simexedit::offsetOf(id); }
}
