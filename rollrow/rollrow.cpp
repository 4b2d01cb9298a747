// Rowspin: over the layer-name strip of exedit 0.92's timeline the mouse wheel scrolls the
// layers one at a time, by redirecting one call of exedit's wheel handling to a handler.
#include "host/exedit.h"

#include <cstring>

namespace {

constexpr char kName[] = "Rowspin";

// exedit 0.92 offsets.
constexpr uint32_t WHEEL_CALL_DISP = 0x3df3a; // rel32 of the call in the wheel handling
constexpr uint32_t WHEEL_TARGET = 0x38c70;    // (requested value) -> result
constexpr uint32_t SCROLL_LAYERS = 0x38b70;   // (first visible layer, 1) -> result
constexpr uint32_t WHEEL_CURRENT = 0x1a52f0;  // signed, compared with the requested value
constexpr uint32_t FIRST_VISIBLE_LAYER = 0x1a5308;
constexpr int LAYER_STRIP_WIDTH = 64;

typedef int(__cdecl *WheelFn)(int);
typedef int(__cdecl *ScrollFn)(int, int);

HWND g_timeline;
uint8_t *g_base;

int32_t exeditInt(uint32_t offset) {
    int32_t v;
    std::memcpy(&v, g_base + offset, 4);
    return v;
}

// exedit calls this with whatever stack alignment its compiler left.
__attribute__((force_align_arg_pointer)) int __cdecl wheelHandler(int requested) {
    POINT pt;
    bool inStrip = GetCursorPos(&pt) && ScreenToClient(g_timeline, &pt) && pt.x < LAYER_STRIP_WIDTH;
    if (!inStrip) return reinterpret_cast<WheelFn>(g_base + WHEEL_TARGET)(requested);
    int step = exeditInt(WHEEL_CURRENT) < requested ? 1 : -1;
    return reinterpret_cast<ScrollFn>(g_base + SCROLL_LAYERS)(exeditInt(FIRST_VISIBLE_LAYER) + step,
                                                              1);
}

// The call must still go where exedit 0.92 sends it; anything else means another plug-in
// or a modified file changed it, and writing over unknown code would crash the editor.
bool callSiteAsExpected(const uint8_t *base) {
    int32_t disp;
    std::memcpy(&disp, base + WHEEL_CALL_DISP, 4);
    return base[WHEEL_CALL_DISP - 1] == 0xE8 &&
           base + WHEEL_CALL_DISP + 4 + disp == base + WHEEL_TARGET;
}

BOOL init(FILTER *fp) {
    FILTER *exedit = findExeditByBanner(fp->exfunc);
    uint8_t *base = exeditBaseOf(exedit);
    if (!base) {
        MessageBoxA(fp->hwnd, "拡張編集0.92が見つかりませんでした", kName, MB_OK);
        return TRUE;
    }
    if (!callSiteAsExpected(base)) {
        MessageBoxA(fp->hwnd,
                    "拡張編集のコードが想定と異なるため、Rowspinは動作しません。"
                    "拡張編集を書き換える他のプラグインと併用していないか確認してください。",
                    kName, MB_OK);
        return TRUE;
    }
    g_timeline = exedit->hwnd;
    g_base = base;
    uint8_t *site = base + WHEEL_CALL_DISP;
    DWORD old;
    if (!VirtualProtect(site, 4, PAGE_EXECUTE_READWRITE, &old)) return TRUE;
    int32_t disp = static_cast<int32_t>(reinterpret_cast<uint32_t>(&wheelHandler) -
                                        reinterpret_cast<uint32_t>(site) - 4);
    std::memcpy(site, &disp, 4);
    DWORD ignored;
    VirtualProtect(site, 4, old, &ignored);
    FlushInstructionCache(GetCurrentProcess(), site, 4);
    return TRUE;
}

FILTER g_filter = {
    .flag = 0x100004,
    .name = kName,
    .func_init = init,
};

} // namespace

extern "C" FILTER *GetFilterTable() {
    return &g_filter;
}
