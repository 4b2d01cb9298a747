// The two exports of the current frame: as shown, and with alpha from two renders.
#include "framesnap/framesnap.h"
#include "framesnap/alpha.h"
#include "framesnap/export_buffers.h"

#include <cstring>

FILTER *g_exedit = nullptr;

namespace {

// Text/pattern pairs of the save dialog, NUL-separated, ending in an empty text.
constexpr char kPlainPatterns[] = "PNGファイル(透過なし)\0*.png\0すべてのファイル\0*.*\0";
constexpr char kAlphaPatterns[] = "PNGファイル(透過あり)\0*.png\0すべてのファイル\0*.*\0";

// While the alpha export runs, exedit's processing callback is ours.
FilterProcessFn g_savedProc = nullptr;
uint8_t g_fill = 0;

// A message box pumps messages, so a command can arrive while an export is still
// running; a second export then would capture our own callback as exedit's.
bool g_busy = false;

struct BusyScope {
    bool entered;
    BusyScope() : entered(!g_busy) { g_busy = true; }
    ~BusyScope() {
        if (entered) g_busy = false;
    }
};

void reportNoMemory(FILTER *own) {
    MessageBoxA(own->hwnd, "メモリの確保に失敗しました", FRAMESNAP_NAME, MB_OK);
}

void reportFailure() {
    MessageBoxA(nullptr, "出力に失敗", FRAMESNAP_NAME, MB_OK);
}

// Asks for the save path; false when the project is closed or the user cancels.
bool askPath(HOST_FUNCS *host, EDIT_HANDLE edit, const char *patterns, char (&path)[260]) {
    if (!host->query_edit_open(edit)) return false;
    std::memset(path, 0, sizeof path);
    if (!host->dialog_save_name(path, patterns, nullptr)) return false;
    path[sizeof path - 1] = '\0';
    return true;
}

// The frame's size; false when the host gives none (an empty frame has nothing to write).
bool frameSize(HOST_FUNCS *host, EDIT_HANDLE edit, int frame, int &w, int &h) {
    w = h = 0;
    return host->frame_read_filtered(edit, frame, nullptr, &w, &h) && w > 0 && h > 0;
}

// Reads the frame into a buffer of width x height in the 24-bit layout. A read that
// fails or changes size leaves the buffer unfilled, so it must not be written out.
bool readFrame(HOST_FUNCS *host, EDIT_HANDLE edit, int frame, void *pixels, int w, int h) {
    int rw = w, rh = h;
    return host->frame_read_filtered(edit, frame, pixels, &rw, &rh) && rw == w && rh == h;
}

BOOL replacementProc(FILTER *fp, FRAME_JOB *job) {
    if (g_fill && job && job->pixels)
        framesnap::fillWhite(job->pixels, job->width, job->height, job->pitch);
    if (g_savedProc) g_savedProc(fp, job);
    return TRUE;
}

} // namespace

bool exportPlain(EDIT_HANDLE edit, FILTER *own) {
    BusyScope busy;
    if (!busy.entered) return false;
    HOST_FUNCS *host = own->exfunc;
    char path[260];
    if (!askPath(host, edit, kPlainPatterns, path)) return false;
    const int frame = host->query_current_frame(edit);

    HOST_SYS_INFO info = {};
    host->query_system_info(edit, &info);
    for (int i = 0; i < info.filter_n; ++i) {
        FILTER *fp = host->filter_at_index(i);
        if (fp && fp->func_save_start) fp->func_save_start(fp, frame, frame, edit);
    }
    if (g_exedit && g_exedit->func_save_start)
        g_exedit->func_save_start(g_exedit, frame, frame, edit);

    bool result = false;
    int w = 0, h = 0;
    const bool sized = frameSize(host, edit, frame, w, h);
    framesnap::ExportBuffers buffers;
    if (!sized) {
        reportFailure();
    } else if (!buffers.takePlain(w, h)) {
        reportNoMemory(own);
    } else if (!readFrame(host, edit, frame, buffers.frame(), w, h)) {
        reportFailure();
    } else {
        result = OutputPngEx(path, buffers.frame(), w, h, framesnap::rowStride24(w), 3);
    }
    buffers.release();

    for (int i = 0; i < info.filter_n; ++i) {
        FILTER *fp = host->filter_at_index(i);
        if (fp && fp->func_save_end) fp->func_save_end(fp, edit);
    }
    return result;
}

bool exportAlpha(EDIT_HANDLE edit, FILTER *own) {
    BusyScope busy;
    if (!busy.entered || !g_exedit) return false;
    HOST_FUNCS *host = own->exfunc;
    char path[260];
    if (!askPath(host, edit, kAlphaPatterns, path)) return false;
    const int frame = host->query_current_frame(edit);

    g_savedProc = g_exedit->func_proc;
    g_exedit->func_proc = replacementProc;
    if (g_exedit->func_save_start) g_exedit->func_save_start(g_exedit, frame, frame, edit);

    bool result = false;
    int w = 0, h = 0;
    const bool sized = frameSize(host, edit, frame, w, h);
    framesnap::ExportBuffers buffers;
    if (!sized) {
        reportFailure();
    } else if (!buffers.takeAlpha(w, h)) {
        reportNoMemory(own);
    } else {
        uint8_t *normal = buffers.picture();
        g_fill = 1;
        bool read = readFrame(host, edit, frame, buffers.frame(), w, h);
        g_fill = 0;
        read = read && readFrame(host, edit, frame, normal, w, h);
        if (!read) {
            reportFailure();
        } else {
            framesnap::deriveAlpha(normal, buffers.frame(), w, h);
            result = OutputPngEx(path, normal, w, h, 4 * w, 4);
        }
    }

    g_exedit->func_proc = g_savedProc;
    g_savedProc = nullptr;
    if (g_exedit->func_save_end) g_exedit->func_save_end(g_exedit, edit);
    return result;
}
