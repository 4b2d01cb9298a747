// The filter: its descriptor, init and the commands of its window and menu items.
#include "framesnap/framesnap.h"
#include "host/exedit.h"

namespace {

const char *const kCheckNames[] = {"現在フレームの画像をPNG形式で出力",
                                   "現在フレームの画像をアルファPNG形式で出力"};
const int kCheckDefaults[] = {-1, -1};

// Ids of the two menu items; the host passes them back with HOST_MSG_COMMAND.
enum : int { MENU_PLAIN = 1, MENU_ALPHA = 2 };
enum : int { BUTTON_PLAIN = CHECK_ITEM_COMMAND_BASE, BUTTON_ALPHA = CHECK_ITEM_COMMAND_BASE + 1 };

// Set once init has succeeded; before that (or after it failed) the filter stays inert.
bool g_ready = false;

BOOL framesnapInit(FILTER *fp) {
    if (!startGdiplus()) return FALSE;
    g_ready = true;
    g_exedit = findExeditByName(fp->exfunc);
    fp->exfunc->menu_add_item(fp, kCheckNames[0], fp->hwnd, MENU_PLAIN, 0, 0);
    fp->exfunc->menu_add_item(fp, kCheckNames[1], fp->hwnd, MENU_ALPHA, 0, 0);
    return TRUE;
}

void runPlain(EDIT_HANDLE edit, FILTER *fp) {
    exportPlain(edit, fp);
}

// Alpha needs exedit's processing callback; without exedit the frame is written as shown.
void runAlpha(EDIT_HANDLE edit, FILTER *fp) {
    if (g_exedit) {
        exportAlpha(edit, fp);
    } else {
        exportPlain(edit, fp);
    }
}

void onCommand(int id, EDIT_HANDLE edit, FILTER *fp) {
    if (id == BUTTON_PLAIN) runPlain(edit, fp);
    if (id == BUTTON_ALPHA) runAlpha(edit, fp);
}

void onMenuItem(int id, EDIT_HANDLE edit, FILTER *fp) {
    if (id == MENU_PLAIN) runPlain(edit, fp);
    if (id == MENU_ALPHA) runAlpha(edit, fp);
}

BOOL framesnapWndProc(HWND, UINT message, WPARAM wparam, LPARAM, EDIT_HANDLE edit, FILTER *fp) {
    if (!g_ready) return FALSE;
    switch (message) {
    case WM_COMMAND: onCommand(LOWORD(wparam), edit, fp); break;
    case HOST_MSG_COMMAND: onMenuItem(LOWORD(wparam), edit, fp); break;
    default: break;
    }
    return FALSE;
}

FILTER g_filter = {
    .flag = 0x40004,
    .name = FRAMESNAP_NAME,
    .check_n = 2,
    .check_name = const_cast<const char **>(kCheckNames),
    .check_default = kCheckDefaults,
    .func_init = framesnapInit,
    .func_WndProc = framesnapWndProc,
    .information = "ZorvPNG出力 (unofficial fixed by Qal)",
};

} // namespace

extern "C" FILTER *GetFilterTable() {
    return &g_filter;
}
