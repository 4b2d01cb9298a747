// Relative paths: records the media paths of the timeline relative to the host program or
// to the project file when a project is saved, and repairs the missing ones on loading.
#include "anchorfix/block.h"
#include "anchorfix/editor.h"
#include "anchorfix/paths.h"
#include "host/filter.h"

#include <shlwapi.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

using namespace anchorfix;

namespace {

constexpr char SETTING_MODE[] = "button";
constexpr UINT_PTR REPAIR_TIMER = 1;
constexpr UINT REPAIR_DELAY_MS = 5;

struct ModeButton {
    int id;
    const char *text;
    int y;
};
const ModeButton MODE_BUTTONS[] = {
    {1, "実行ファイル基準", 0},
    {2, "プロジェクトファイル基準", 20},
    {3, "プラグイン無効", 40},
};

struct State {
    int version = 0; // exedit version index
    uint8_t mode = MODE_PROGRAM;
    HWND buttons[3] = {};
    // Records between the size pass and the buffer pass of a save, or from a project load
    // until the repair pass.
    PathRecord *records = nullptr;
    size_t recordCount = 0;
};
State g;

bool supported() {
    return g.version >= MIN_EXEDIT_VERSION;
}

void releaseRecords() {
    std::free(g.records);
    g.records = nullptr;
    g.recordCount = 0;
}

void showMode() {
    for (int i = 0; i < 3; ++i)
        if (g.buttons[i])
            SendMessageA(g.buttons[i], BM_SETCHECK, i == g.mode ? BST_CHECKED : BST_UNCHECKED, 0);
}

void createButtons(FILTER *fp) {
    if (!fp->hwnd || g.buttons[0]) return;
    HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    for (int i = 0; i < 3; ++i) {
        const ModeButton &b = MODE_BUTTONS[i];
        g.buttons[i] = CreateWindowExA(
            0, "BUTTON", b.text, WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON, 0, b.y, 200, 20, fp->hwnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), fp->dll_hinst, nullptr);
        if (g.buttons[i]) SendMessageA(g.buttons[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    }
}

// The file the paths are relative to: the host program, or the project file.
bool basePath(FILTER *fp, EDIT_HANDLE edit, uint8_t mode, char (&path)[MAX_PATH]) {
    if (mode == MODE_PROGRAM) {
        DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        return n > 0 && n < MAX_PATH;
    }
    if (mode != MODE_PROJECT || !fp->exfunc || !fp->exfunc->query_system_info) return false;
    HOST_SYS_INFO si{};
    if (!fp->exfunc->query_system_info(edit, &si) || !si.project_name) return false;
    size_t n = strnlen(si.project_name, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return false; // no project file yet, or no path
    std::memcpy(path, si.project_name, n + 1);
    return true;
}

uint32_t dataWord(const FilterRef &f, size_t at) {
    uint32_t w = 0;
    if (f.holds(at, 4)) std::memcpy(&w, f.data + at, 4);
    return w;
}

// Builds the records of the current project into g.records. Files without a relative path
// to the base (another drive) get none: the project keeps their absolute path.
void collectRecords(FILTER *fp, EDIT_HANDLE edit) {
    releaseRecords();
    Objects objects;
    if (!supported() || g.mode == MODE_OFF || !objects.open() || objects.count() == 0) return;
    char base[MAX_PATH];
    if (!basePath(fp, edit, g.mode, base)) return;
    size_t n = 0;
    objects.forEachFilter([&](const FilterRef &f) {
        char path[PATH_SIZE];
        if (pathToSave(f.type, f.data, f.extent(), path)) ++n;
    });
    if (n == 0) return;
    auto *records = static_cast<PathRecord *>(std::calloc(n, sizeof(PathRecord)));
    if (!records) return;
    size_t filled = 0;
    objects.forEachFilter([&](const FilterRef &f) {
        char path[PATH_SIZE];
        if (filled == n || !pathToSave(f.type, f.data, f.extent(), path)) return;
        char relative[MAX_PATH] = {};
        if (!PathRelativePathToA(relative, base, FILE_ATTRIBUTE_NORMAL, path,
                                 FILE_ATTRIBUTE_NORMAL))
            return;
        bool audio = f.type == 2;
        if (fillRecord(records[filled], objects.lastWord(f.object),
                       objects.wordBeforeLast(f.object), objects.word08(f.object), f.slot,
                       audio ? dataWord(f, AUDIO_WORD_264) : 0,
                       audio ? dataWord(f, AUDIO_WORD_272) : 0, relative))
            ++filled;
    });
    if (filled == 0) {
        std::free(records);
        return;
    }
    g.records = records;
    g.recordCount = filled;
}

bool opensForReading(const char *path) {
    if (!path[0]) return false;
    HANDLE h =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// Repairs one filter from its record; true when a path was written.
bool repairFilter(const FilterRef &f, const PathRecord &r, const char *folder) {
    char current[PATH_SIZE];
    if (!pathToCheck(f.type, f.data, f.extent(), current) || opensForReading(current)) return false;
    char combined[MAX_PATH];
    if (!PathCombineA(combined, folder, r.relative)) return false;
    // A path that does not fit its field is not written: the object keeps its old one.
    if (!writePath(f.type, f.data, f.extent(), combined)) return false;
    if (renamesObject(f.type)) {
        char name[NAME_SIZE];
        size_t len = objectNameFor(f.type, combined, name);
        std::memcpy(f.object + OBJECT_NAME, name, len + 1);
    }
    if (f.type == 2 && f.holds(AUDIO_WORD_272, 4)) {
        std::memcpy(f.data + AUDIO_WORD_264, &r.audioWord264, 4);
        std::memcpy(f.data + AUDIO_WORD_272, &r.audioWord272, 4);
    }
    return true;
}

BOOL repairPass(FILTER *fp, EDIT_HANDLE edit) {
    Objects objects;
    if (!objects.open()) {
        KillTimer(fp->hwnd, REPAIR_TIMER);
        releaseRecords();
        return FALSE;
    }
    if (objects.count() == 0) return FALSE; // the project is not there yet: wait
    KillTimer(fp->hwnd, REPAIR_TIMER);
    bool repaired = false;
    char base[MAX_PATH];
    size_t n = 0;
    // Without a folder to start from, a combined path would be relative: nothing is written.
    if (g.records && basePath(fp, edit, g.mode, base) && (n = folderLength(base)) > 0) {
        char folder[MAX_PATH];
        std::memcpy(folder, base, n);
        folder[n] = '\0';
        objects.forEachFilter([&](const FilterRef &f) {
            uint32_t last = objects.lastWord(f.object), before = objects.wordBeforeLast(f.object),
                     w08 = objects.word08(f.object);
            for (size_t i = 0; i < g.recordCount; ++i) {
                const PathRecord &r = g.records[i];
                if (r.lastWord != last || r.wordBeforeLast != before || r.word08 != w08 ||
                    r.slot != f.slot)
                    continue;
                if (repairFilter(f, r, folder)) repaired = true;
            }
        });
    }
    releaseRecords();
    return repaired ? TRUE : FALSE;
}

// ---- callbacks ----------------------------------------------------------------------

BOOL onInit(FILTER *fp) {
    g.version = exeditVersion();
    int mode =
        fp->exfunc ? fp->exfunc->profile_read_int(fp, SETTING_MODE, MODE_PROGRAM) : MODE_PROGRAM;
    // A setting outside the three modes is taken as the default.
    g.mode = static_cast<uint8_t>(mode >= MODE_PROGRAM && mode <= MODE_OFF ? mode : MODE_PROGRAM);
    createButtons(fp);
    showMode();
    return TRUE;
}

BOOL onExit(FILTER *fp) {
    if (supported() && fp->exfunc) fp->exfunc->profile_write_int(fp, SETTING_MODE, g.mode);
    if (fp->hwnd) KillTimer(fp->hwnd, REPAIR_TIMER);
    releaseRecords();
    return TRUE;
}

BOOL onModeButton(int id) {
    g.mode = static_cast<uint8_t>(id - 1);
    showMode();
    return FALSE;
}

BOOL onWindowMessage(HWND, UINT message, WPARAM wparam, LPARAM, EDIT_HANDLE edit, FILTER *fp) {
    if (!supported()) return FALSE;
    switch (message) {
    case WM_COMMAND: {
        int id = LOWORD(wparam);
        if (HIWORD(wparam) == BN_CLICKED && id >= 1 && id <= 3) return onModeButton(id);
        return FALSE;
    }
    case WM_TIMER:
        if (wparam == REPAIR_TIMER) return repairPass(fp, edit);
        return FALSE;
    default: return FALSE;
    }
}

BOOL onProjectLoad(FILTER *fp, EDIT_HANDLE, void *data, int size) {
    if (!supported()) return TRUE;
    releaseRecords();
    if (g.mode == MODE_OFF || !data || size <= 0) return TRUE;
    const auto *block = static_cast<const uint8_t *>(data);
    size_t room = recordRoom(static_cast<size_t>(size));
    PathRecord *records = nullptr;
    if (room) {
        records = static_cast<PathRecord *>(std::malloc(room * sizeof(PathRecord)));
        if (!records) return TRUE;
    }
    uint8_t mode = g.mode;
    size_t n = 0;
    if (!readBlock(block, static_cast<size_t>(size), mode, records, n)) {
        std::free(records);
        return TRUE;
    }
    g.mode = mode;
    showMode();
    g.records = records;
    g.recordCount = n;
    if (fp->hwnd) SetTimer(fp->hwnd, REPAIR_TIMER, REPAIR_DELAY_MS, nullptr);
    return TRUE;
}

BOOL onProjectSave(FILTER *fp, EDIT_HANDLE edit, void *data, int *size) {
    if (!size) return FALSE;
    if (!data) {
        collectRecords(fp, edit);
        *size = static_cast<int>(blockSize(g.recordCount));
        return *size > 0;
    }
    // The host sized its buffer by the size pass; without one, the records are taken now.
    if (!g.records) collectRecords(fp, edit);
    size_t bytes = blockSize(g.recordCount);
    if (bytes) writeBlock(static_cast<uint8_t *>(data), g.mode, g.records, g.recordCount);
    *size = static_cast<int>(bytes);
    releaseRecords();
    return bytes > 0;
}

// Unlisted words of the descriptor are zero.
FILTER g_filter = {
    .flag = 0x4d004,
    .width = 150,
    .height = 94,
    .name = "相対パスv0.9",
    .func_init = onInit,
    .func_exit = onExit,
    .func_WndProc = onWindowMessage,
    .information = "相対パスv0.9b by pelko",
    .func_project_load = onProjectLoad,
    .func_project_save = onProjectSave,
};

} // namespace

extern "C" FILTER *GetFilterTable() {
    return &g_filter;
}
