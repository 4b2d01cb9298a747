// Records of the host's output plug-in interface.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>

struct OUTPUT_JOB;

// 26 words, returned by GetOutputPluginTable.
struct OUTPUT_TABLE {
    uint32_t flag;                                       // 0x00
    const char *name;                                    // 0x04
    const char *filefilter;                              // 0x08: NUL-separated pairs
    const char *information;                             // 0x0C
    BOOL (*func_init)();                                 // 0x10
    BOOL (*func_exit)();                                 // 0x14
    BOOL (*func_output)(OUTPUT_JOB *job);                // 0x18
    BOOL (*func_config)(HWND parent, HINSTANCE module);  // 0x1C
    int (*func_config_get)(void *buffer, int size);      // 0x20
    int (*func_config_set)(const void *buffer, int size); // 0x24
    uint32_t reserved[16];                               // 0x28–0x64
};
static_assert(sizeof(OUTPUT_TABLE) == 26 * 4);
static_assert(offsetof(OUTPUT_TABLE, name) == 0x04);
static_assert(offsetof(OUTPUT_TABLE, filefilter) == 0x08);
static_assert(offsetof(OUTPUT_TABLE, information) == 0x0C);
static_assert(offsetof(OUTPUT_TABLE, func_init) == 0x10);
static_assert(offsetof(OUTPUT_TABLE, func_exit) == 0x14);
static_assert(offsetof(OUTPUT_TABLE, func_output) == 0x18);
static_assert(offsetof(OUTPUT_TABLE, func_config) == 0x1C);
static_assert(offsetof(OUTPUT_TABLE, func_config_get) == 0x20);
static_assert(offsetof(OUTPUT_TABLE, func_config_set) == 0x24);
static_assert(offsetof(OUTPUT_TABLE, reserved) == 0x28);

// Filled by the host for one output job; the plug-in only reads it.
struct OUTPUT_JOB {
    uint32_t flag;  // 0x00: bit 0 video, bit 1 audio
    int width;      // 0x04
    int height;     // 0x08
    int rate;       // 0x0C
    int scale;      // 0x10
    int frame_n;    // 0x14
    uint32_t word18;
    int audio_rate; // 0x1C
    int audio_ch;   // 0x20
    int audio_n;    // 0x24
    int audio_size; // 0x28: bytes per sample frame, all channels
    const char *savefile; // 0x2C
    uint32_t word30;
    void *(*func_get_audio)(int start, int length, int *readed); // 0x34
    BOOL (*func_is_abort)();                                      // 0x38
    BOOL (*func_rest_time_disp)(int now, int total);              // 0x3C
    uint32_t word40;
    BOOL (*func_update_preview)(); // 0x44
    void *(*func_get_video_ex)(int frame, DWORD format); // 0x48
    uint32_t tail[8];
};
static_assert(offsetof(OUTPUT_JOB, flag) == 0x00);
static_assert(offsetof(OUTPUT_JOB, width) == 0x04);
static_assert(offsetof(OUTPUT_JOB, height) == 0x08);
static_assert(offsetof(OUTPUT_JOB, rate) == 0x0C);
static_assert(offsetof(OUTPUT_JOB, scale) == 0x10);
static_assert(offsetof(OUTPUT_JOB, frame_n) == 0x14);
static_assert(offsetof(OUTPUT_JOB, audio_rate) == 0x1C);
static_assert(offsetof(OUTPUT_JOB, audio_ch) == 0x20);
static_assert(offsetof(OUTPUT_JOB, audio_n) == 0x24);
static_assert(offsetof(OUTPUT_JOB, audio_size) == 0x28);
static_assert(offsetof(OUTPUT_JOB, savefile) == 0x2C);
static_assert(offsetof(OUTPUT_JOB, func_get_audio) == 0x34);
static_assert(offsetof(OUTPUT_JOB, func_is_abort) == 0x38);
static_assert(offsetof(OUTPUT_JOB, func_rest_time_disp) == 0x3C);
static_assert(offsetof(OUTPUT_JOB, func_update_preview) == 0x44);
static_assert(offsetof(OUTPUT_JOB, func_get_video_ex) == 0x48);

inline constexpr int OUTPUT_JOB_VIDEO = 1;
inline constexpr int OUTPUT_JOB_AUDIO = 2;
