// Records of the host's filter plug-in interface, laid out word for word as the host
// reads and writes them. 32-bit only: every offset below is checked at compile time.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>

struct FILTER;
struct FRAME_JOB;
struct MEDIA_INFO;
struct HOST_SYS_INFO;

// Opaque edit handle of the host; the first argument of most host services.
typedef void *EDIT_HANDLE;

typedef BOOL (*FilterProcessFn)(FILTER *fp, FRAME_JOB *job);
typedef BOOL (*FilterInitFn)(FILTER *fp);
typedef BOOL (*FilterExitFn)(FILTER *fp);
typedef BOOL (*FilterWndProcFn)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                EDIT_HANDLE edit, FILTER *fp);
typedef BOOL (*FilterSaveStartFn)(FILTER *fp, int first, int last, EDIT_HANDLE edit);
typedef BOOL (*FilterSaveEndFn)(FILTER *fp, EDIT_HANDLE edit);
typedef BOOL (*FilterProjectLoadFn)(FILTER *fp, EDIT_HANDLE edit, void *data, int size);
typedef BOOL (*FilterProjectSaveFn)(FILTER *fp, EDIT_HANDLE edit, void *data, int *size);

// Host services, slot n at byte 4n. Slots the suite does not call are kept as raw words.
struct HOST_FUNCS {
    void *slot0[4];
    BOOL (*query_edit_open)(EDIT_HANDLE edit); // 4
    void *slot5;
    int (*query_current_frame)(EDIT_HANDLE edit); // 6
    void *slot7[16];
    BOOL (*query_edit_file_info)(EDIT_HANDLE edit, MEDIA_INFO *info); // 23
    void *slot24;
    BOOL (*query_filter_active)(FILTER *fp); // 25
    BOOL (*frame_read_filtered)(EDIT_HANDLE edit, int frame, void *pixels, int *w,
                                int *h); // 26
    void *slot27;                        // handed out by the hub only
    void *slot28[2];
    void *slot30; // handed out by the hub only
    void *slot31; // handed out by the hub only
    void *slot32;
    BOOL (*dialog_save_name)(char *path, const char *patterns, const char *def); // 33
    int (*profile_read_int)(FILTER *fp, const char *key, int def);              // 34
    BOOL (*profile_write_int)(FILTER *fp, const char *key, int value);          // 35
    BOOL (*profile_read_text)(FILTER *fp, const char *key, char *buffer,
                              const char *def);                        // 36
    BOOL (*profile_write_text)(FILTER *fp, const char *key, const char *text); // 37
    void *slot38[2];
    BOOL (*query_system_info)(EDIT_HANDLE edit, HOST_SYS_INFO *info); // 40
    FILTER *(*filter_at_index)(int index);                            // 41
    void *slot42[7];
    BOOL (*frame_read_format)(EDIT_HANDLE edit, int frame, void *pixels, int *w, int *h,
                              int format); // 49
    void *slot50[8];
    void *(*media_open)(const char *path, MEDIA_INFO *info, int flags); // 58
    BOOL (*media_close)(void *handle);                                   // 59
    void *slot60[4];
    int (*media_read_audio)(void *handle, int first, int count, void *buffer); // 64
    void *slot65[3];
    int (*menu_add_item)(FILTER *fp, const char *text, HWND hwnd, int id, int key,
                         int flags); // 68
    // The host's table goes on; the suite reads nothing beyond slot 68.
};

#define HOST_SLOT(field, n) static_assert(offsetof(HOST_FUNCS, field) == 4 * (n), #field)
HOST_SLOT(query_edit_open, 4);
HOST_SLOT(query_current_frame, 6);
HOST_SLOT(query_edit_file_info, 23);
HOST_SLOT(query_filter_active, 25);
HOST_SLOT(frame_read_filtered, 26);
HOST_SLOT(slot27, 27);
HOST_SLOT(slot30, 30);
HOST_SLOT(slot31, 31);
HOST_SLOT(dialog_save_name, 33);
HOST_SLOT(profile_read_int, 34);
HOST_SLOT(profile_write_int, 35);
HOST_SLOT(profile_read_text, 36);
HOST_SLOT(profile_write_text, 37);
HOST_SLOT(query_system_info, 40);
HOST_SLOT(filter_at_index, 41);
HOST_SLOT(frame_read_format, 49);
HOST_SLOT(media_open, 58);
HOST_SLOT(media_close, 59);
HOST_SLOT(media_read_audio, 64);
HOST_SLOT(menu_add_item, 68);
#undef HOST_SLOT
inline constexpr int HOST_FUNCS_SLOTS = 69;
static_assert(sizeof(HOST_FUNCS) == 4 * HOST_FUNCS_SLOTS);

// One static instance per filter; 35 words, unlisted words zero.
struct FILTER {
    uint32_t flag;                    // 0x00
    int width;                        // 0x04
    int height;                       // 0x08
    const char *name;                 // 0x0C
    uint32_t word10[5];               // 0x10
    int check_n;                      // 0x24
    const char **check_name;          // 0x28
    const int *check_default;         // 0x2C: -1 makes the item a button
    FilterProcessFn func_proc;        // 0x30
    FilterInitFn func_init;           // 0x34
    FilterExitFn func_exit;           // 0x38
    uint32_t word3c;                  // 0x3C
    FilterWndProcFn func_WndProc;     // 0x40
    uint32_t word44[4];               // 0x44
    const char *information;          // 0x54
    FilterSaveStartFn func_save_start; // 0x58
    FilterSaveEndFn func_save_end;    // 0x5C
    HOST_FUNCS *exfunc;               // 0x60, set by the host
    HWND hwnd;                        // 0x64, set by the host
    HINSTANCE dll_hinst;              // 0x68, set by the host
    uint32_t word6c[2];               // 0x6C
    FilterProjectLoadFn func_project_load; // 0x74
    FilterProjectSaveFn func_project_save; // 0x78: null data asks for the size
    uint32_t word7c[4];               // 0x7C
};
static_assert(sizeof(void *) == 4, "the host interface is 32-bit");
static_assert(sizeof(FILTER) == 35 * 4);
static_assert(offsetof(FILTER, flag) == 0x00);
static_assert(offsetof(FILTER, width) == 0x04);
static_assert(offsetof(FILTER, height) == 0x08);
static_assert(offsetof(FILTER, name) == 0x0C);
static_assert(offsetof(FILTER, check_n) == 0x24);
static_assert(offsetof(FILTER, check_name) == 0x28);
static_assert(offsetof(FILTER, check_default) == 0x2C);
static_assert(offsetof(FILTER, func_proc) == 0x30);
static_assert(offsetof(FILTER, func_init) == 0x34);
static_assert(offsetof(FILTER, func_exit) == 0x38);
static_assert(offsetof(FILTER, func_WndProc) == 0x40);
static_assert(offsetof(FILTER, information) == 0x54);
static_assert(offsetof(FILTER, func_save_start) == 0x58);
static_assert(offsetof(FILTER, func_save_end) == 0x5C);
static_assert(offsetof(FILTER, exfunc) == 0x60);
static_assert(offsetof(FILTER, hwnd) == 0x64);
static_assert(offsetof(FILTER, dll_hinst) == 0x68);
static_assert(offsetof(FILTER, func_project_load) == 0x74);
static_assert(offsetof(FILTER, func_project_save) == 0x78);

// System information. The host fills the whole record, whose full length is not part of
// what the suite relies on, so callers pass a generous buffer.
struct HOST_SYS_INFO {
    uint32_t word00[2];
    int filter_n; // 0x08
    uint32_t word0c[6];
    const char *project_name; // 0x24: "" when no project is open
    uint32_t word28[6];
    int build; // 0x40
    uint32_t tail[47];
};
static_assert(offsetof(HOST_SYS_INFO, filter_n) == 0x08);
static_assert(offsetof(HOST_SYS_INFO, project_name) == 0x24);
static_assert(offsetof(HOST_SYS_INFO, build) == 0x40);

// Media information, 16 words.
struct MEDIA_INFO {
    uint32_t word00[2];
    int width;           // 0x08
    int height;          // 0x0C
    int rate;            // 0x10
    int scale;           // 0x14
    int audio_rate;      // 0x18
    int audio_ch;        // 0x1C
    uint32_t word20[3];
    int audio_n;         // 0x2C: audio samples
    uint32_t word30[4];
};
static_assert(sizeof(MEDIA_INFO) == 16 * 4);
static_assert(offsetof(MEDIA_INFO, width) == 0x08);
static_assert(offsetof(MEDIA_INFO, height) == 0x0C);
static_assert(offsetof(MEDIA_INFO, rate) == 0x10);
static_assert(offsetof(MEDIA_INFO, scale) == 0x14);
static_assert(offsetof(MEDIA_INFO, audio_rate) == 0x18);
static_assert(offsetof(MEDIA_INFO, audio_ch) == 0x1C);
static_assert(offsetof(MEDIA_INFO, audio_n) == 0x2C);

// Pixel of the host's own frame format: three signed 16-bit values.
struct PIXEL_YC {
    int16_t y, cb, cr;
};
static_assert(sizeof(PIXEL_YC) == 6);

// What the host hands a processing callback. Read-only for the suite beyond the pixels.
struct FRAME_JOB {
    uint32_t word00;
    PIXEL_YC *pixels; // 0x04
    uint32_t word08;
    int width;  // 0x0C
    int height; // 0x10
    int pitch;  // 0x14: row pitch in pixels
    uint32_t tail[10];
};
static_assert(offsetof(FRAME_JOB, pixels) == 0x04);
static_assert(offsetof(FRAME_JOB, width) == 0x0C);
static_assert(offsetof(FRAME_JOB, height) == 0x10);
static_assert(offsetof(FRAME_JOB, pitch) == 0x14);

// Messages the host sends to every filter's window procedure.
enum : UINT {
    HOST_MSG_UPDATE = 0x464,      // project information may have changed
    HOST_MSG_FILE_OPEN = 0x465,   // a project or file was opened
    HOST_MSG_WINDOW_INIT = 0x467, // build the filter window
    HOST_MSG_SAVE_START = 0x469,
    HOST_MSG_SAVE_END = 0x46A,
    HOST_MSG_COMMAND = 0x471, // low word of wparam: a menu_add_item id
    HOST_MSG_FILE_UPDATE = 0x472,
};

// Check item k of a filter window sends WM_COMMAND with this id + k.
inline constexpr int CHECK_ITEM_COMMAND_BASE = 12004;
