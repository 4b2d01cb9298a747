// Memory reference: tells other plug-ins where exedit 0.92 keeps its tables.
#include "host/exedit.h"

#include <cstdint>

namespace {

// exedit base once Init has succeeded; 0 before.
uintptr_t g_exeditBase = 0;
// Set only after g_exeditBase holds its value and never cleared again. Both addressOf and a
// repeated Init go by this flag, not by the base.
bool g_initialised = false;

// Indexed by InitCode, so the order must follow the enum's values.
const char *const kErrorTexts[] = {
    "[メモリ参照プラグイン]\r\nエラーはありません。",
    "[メモリ参照プラグイン]\r\n初期化に失敗しました。",
    "[メモリ参照プラグイン]\r\n対応していないバージョンのAviUtlです。",
    "[メモリ参照プラグイン]\r\n拡張編集プラグインが見つかりませんでした。",
    "[メモリ参照プラグイン]\r\n対応していないバージョンの拡張編集プラグインです。",
};

enum InitCode : int32_t {
    kOk = 0,
    kFailed = 1,
    kHostTooOld = 2,
    kNoExedit = 3,
    kOtherExedit = 4,
};

constexpr int kMinimumHostBuild = 10000;

// An address before Init would be the bare offset, which points nowhere in particular;
// callers test for 0 instead.
uint32_t addressOf(uint32_t offset) {
    // The sum is cut to 32 bits, which is a whole address only in a 32-bit process. A base of
    // 0x10000000 with offset 0x135c70 gives 0x10135c70.
    return g_initialised ? static_cast<uint32_t>(g_exeditBase + offset) : 0;
}

// Declared ahead because g_filter needs its address, while its body calls Init, which is defined
// later.
BOOL initCallback(FILTER *fp);

FILTER g_filter = {
    .flag = 0x140004,
    .name = "メモリ参照",
    .func_init = initCallback,
    .information = "Zorvメモリ参照 for 1.00~/0.92",
};

} // namespace

extern "C" {

FILTER *GetFilterTable() {
    return &g_filter;
}

int32_t Init(FILTER *fp) {
    // Once initialised, fp is not looked at, so even a null one gets kOk.
    if (g_initialised) return kOk;
    // Tested left to right, so that each pointer is known to be non-null before the next one is
    // read through it.
    if (!fp || !fp->exfunc || !fp->exfunc->query_system_info || !fp->exfunc->filter_at_index)
        return kFailed;
    HOST_SYS_INFO info{};
    if (!fp->exfunc->query_system_info(nullptr, &info)) return kFailed;
    // Comes before the search: a host that is too old gives 2 even when exedit is missing too.
    if (info.build < kMinimumHostBuild) return kHostTooOld;
    ExeditMatch m = findExeditByNameThenBanner(fp->exfunc);
    // The failing returns leave both globals untouched, so a later call runs all the checks
    // afresh.
    if (m.result == ExeditSearch::NotFound) return kNoExedit;
    if (m.result == ExeditSearch::OtherVersion) return kOtherExedit;
    g_exeditBase = reinterpret_cast<uintptr_t>(exeditBaseOf(m.filter));
    g_initialised = true;
    return kOk;
}

const char *GetErrorString(int32_t code) {
    // The cast turns negative codes into large ones, so one upper bound refuses both ends: -1
    // becomes 0xffffffff, and 5 is the first index past the table.
    uint32_t i = static_cast<uint32_t>(code);
    return i < sizeof kErrorTexts / sizeof kErrorTexts[0] ? kErrorTexts[i] : nullptr;
}

// The offset is added when the function is called, so a pointer to it fetched before Init gives 0
// at first and the address later.
#define EXEDIT_ADDRESS(name, offset)                                                               \
    uint32_t name() {                                                                              \
        return addressOf(offset);                                                                  \
    }
EXEDIT_ADDRESS(Exedit_AliasNameBuffer, 0x135c70)
EXEDIT_ADDRESS(Exedit_CameraZBuffer, 0x1ec7ac)
EXEDIT_ADDRESS(Exedit_LayerSetting, 0x188498)
EXEDIT_ADDRESS(Exedit_LoadedFilterTable, 0x187c98)
EXEDIT_ADDRESS(Exedit_LuaState, 0x1baca8)
EXEDIT_ADDRESS(Exedit_ObjDlg_CommandTarget, 0x14965c)
EXEDIT_ADDRESS(Exedit_ObjDlg_FilterStatus, 0x158d38)
EXEDIT_ADDRESS(Exedit_ObjDlg_ObjectIndex, 0x177a10)
EXEDIT_ADDRESS(Exedit_ObjectBufferInfo, 0x1e0f9c)
EXEDIT_ADDRESS(Exedit_SceneDisplaying, 0x1a5310)
EXEDIT_ADDRESS(Exedit_SceneSetting, 0x177a50)
EXEDIT_ADDRESS(Exedit_ScriptProcessingFilter, 0x1b2b10)
EXEDIT_ADDRESS(Exedit_SortedObjectTable, 0x168fa8)
EXEDIT_ADDRESS(Exedit_SortedObjectTable_LayerIndexBegin, 0x149670)
EXEDIT_ADDRESS(Exedit_SortedObjectTable_LayerIndexEnd, 0x135ac8)
EXEDIT_ADDRESS(Exedit_StaticFilterTable, 0xa3e28)
EXEDIT_ADDRESS(Exedit_TextBuffer, 0x1a6bd0)
EXEDIT_ADDRESS(Exedit_TraScript_ProcessingObjectIndex, 0x1b2b04)
EXEDIT_ADDRESS(Exedit_TraScript_ProcessingTrackBarIndex, 0x1b21f4)
EXEDIT_ADDRESS(Exedit_UndoInfo, 0x244e08)
#undef EXEDIT_ADDRESS

} // extern "C"

namespace {

// The host ignores the code; other plug-ins ask for it by calling Init themselves.
BOOL initCallback(FILTER *fp) {
    Init(fp);
    return TRUE;
}

} // namespace
