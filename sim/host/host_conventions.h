// The host interface's function types as the host documents them, written out here with
// their convention rather than taken from host/filter.h and host/output.h, which the
// plug-ins share with the simulation: a convention changed there would change both sides
// alike and no call in a test would show it. Every host callback and service is a C
// function; the caller removes the arguments.
#pragma once

#include "host/filter.h"
#include "host/output.h"

#include <type_traits>

namespace sim::documented {

// Entry points.
typedef FILTER *(__cdecl *GetFilterTable)();
// The entry points are functions themselves rather than fields of a record, so the comparisons
// below, which need a field, do not cover these three types.
typedef FILTER **(__cdecl *GetFilterTableList)();
typedef OUTPUT_TABLE *(__cdecl *GetOutputPluginTable)();

// FILTER callbacks.
typedef BOOL(__cdecl *Process)(FILTER *, FRAME_JOB *);
typedef BOOL(__cdecl *Init)(FILTER *);
// A typedef makes no new type: Exit and Init are the same type. A comparison therefore settles a
// field's signature and convention, not which of the two callbacks it is.
typedef BOOL(__cdecl *Exit)(FILTER *);
// On 32-bit x86 a Win32 window procedure is declared CALLBACK, which is __stdcall, and takes only
// the first four arguments. One written that way does not match this type.
typedef BOOL(__cdecl *WndProc)(HWND, UINT, WPARAM, LPARAM, EDIT_HANDLE, FILTER *);
typedef BOOL(__cdecl *SaveStart)(FILTER *, int, int, EDIT_HANDLE);
typedef BOOL(__cdecl *SaveEnd)(FILTER *, EDIT_HANDLE);
typedef BOOL(__cdecl *ProjectLoad)(FILTER *, EDIT_HANDLE, void *, int);
typedef BOOL(__cdecl *ProjectSave)(FILTER *, EDIT_HANDLE, void *, int *);

// Host services.
typedef BOOL(__cdecl *QueryEditOpen)(EDIT_HANDLE);
// BOOL is a typedef of int on Windows, so this is the same type as QueryEditOpen, and exchanging
// the two return types would still compile.
typedef int(__cdecl *QueryCurrentFrame)(EDIT_HANDLE);
typedef BOOL(__cdecl *QueryEditFileInfo)(EDIT_HANDLE, MEDIA_INFO *);
typedef BOOL(__cdecl *QueryFilterActive)(FILTER *);
typedef BOOL(__cdecl *FrameReadFiltered)(EDIT_HANDLE, int, void *, int *, int *);
typedef BOOL(__cdecl *DialogSaveName)(char *, const char *, const char *);
typedef int(__cdecl *ProfileReadInt)(FILTER *, const char *, int);
typedef BOOL(__cdecl *ProfileWriteInt)(FILTER *, const char *, int);
typedef BOOL(__cdecl *ProfileReadText)(FILTER *, const char *, char *, const char *);
typedef BOOL(__cdecl *ProfileWriteText)(FILTER *, const char *, const char *);
typedef BOOL(__cdecl *QuerySystemInfo)(EDIT_HANDLE, HOST_SYS_INFO *);
typedef FILTER *(__cdecl *FilterAtIndex)(int);
typedef BOOL(__cdecl *FrameReadFormat)(EDIT_HANDLE, int, void *, int *, int *, int);
typedef void *(__cdecl *MediaOpen)(const char *, MEDIA_INFO *, int);
typedef BOOL(__cdecl *MediaClose)(void *);
typedef int(__cdecl *MediaReadAudio)(void *, int, int, void *);
typedef int(__cdecl *MenuAddItem)(FILTER *, const char *, HWND, int, int, int);

// The output plug-in's table and the host's callbacks in an output job.
typedef BOOL(__cdecl *OutputInit)();
typedef BOOL(__cdecl *OutputExit)();
typedef BOOL(__cdecl *Output)(OUTPUT_JOB *);
typedef BOOL(__cdecl *Configure)(HWND, HINSTANCE);
typedef int(__cdecl *SettingsGet)(void *, int);
// The const is on what the pointer points to, which makes it part of the function's type:
// SettingsSet and SettingsGet stay distinct and cannot stand in for each other below.
typedef int(__cdecl *SettingsSet)(const void *, int);
typedef void *(__cdecl *GetAudio)(int, int, int *);
// With no arguments there is nothing to remove from the stack, so on 32-bit x86 a call behaves
// alike under __cdecl and __stdcall. Comparing the types still tells the two apart.
typedef BOOL(__cdecl *IsAbort)();
typedef BOOL(__cdecl *Progress)(int, int);
typedef BOOL(__cdecl *UpdatePreview)();
typedef void *(__cdecl *GetVideo)(int, DWORD);

// decltype reads the field's declared type without needing an object, and is_same_v accepts no
// conversion: return type, parameters and, on 32-bit x86, convention must all agree. On x64 the
// compiler ignores __cdecl, which leaves the signature alone to compare. For FILTER and func_proc
// the message joins into "FILTER::func_proc". The use supplies the semicolon.
#define SIM_DOCUMENTED(record, field, type)                                                        \
    static_assert(std::is_same_v<decltype(record::field), type>, #record "::" #field)
SIM_DOCUMENTED(FILTER, func_proc, Process);
SIM_DOCUMENTED(FILTER, func_init, Init);
SIM_DOCUMENTED(FILTER, func_exit, Exit);
SIM_DOCUMENTED(FILTER, func_WndProc, WndProc);
SIM_DOCUMENTED(FILTER, func_save_start, SaveStart);
SIM_DOCUMENTED(FILTER, func_save_end, SaveEnd);
SIM_DOCUMENTED(FILTER, func_project_load, ProjectLoad);
SIM_DOCUMENTED(FILTER, func_project_save, ProjectSave);
// Fields are looked up by name, so these checks hold whatever the order of the record's fields and
// say nothing about their offsets.
SIM_DOCUMENTED(HOST_FUNCS, query_edit_open, QueryEditOpen);
SIM_DOCUMENTED(HOST_FUNCS, query_current_frame, QueryCurrentFrame);
SIM_DOCUMENTED(HOST_FUNCS, query_edit_file_info, QueryEditFileInfo);
SIM_DOCUMENTED(HOST_FUNCS, query_filter_active, QueryFilterActive);
SIM_DOCUMENTED(HOST_FUNCS, frame_read_filtered, FrameReadFiltered);
SIM_DOCUMENTED(HOST_FUNCS, dialog_save_name, DialogSaveName);
SIM_DOCUMENTED(HOST_FUNCS, profile_read_int, ProfileReadInt);
SIM_DOCUMENTED(HOST_FUNCS, profile_write_int, ProfileWriteInt);
SIM_DOCUMENTED(HOST_FUNCS, profile_read_text, ProfileReadText);
SIM_DOCUMENTED(HOST_FUNCS, profile_write_text, ProfileWriteText);
SIM_DOCUMENTED(HOST_FUNCS, query_system_info, QuerySystemInfo);
SIM_DOCUMENTED(HOST_FUNCS, filter_at_index, FilterAtIndex);
SIM_DOCUMENTED(HOST_FUNCS, frame_read_format, FrameReadFormat);
SIM_DOCUMENTED(HOST_FUNCS, media_open, MediaOpen);
SIM_DOCUMENTED(HOST_FUNCS, media_close, MediaClose);
SIM_DOCUMENTED(HOST_FUNCS, media_read_audio, MediaReadAudio);
SIM_DOCUMENTED(HOST_FUNCS, menu_add_item, MenuAddItem);
// Here func_init takes no argument, while the field of the same name in FILTER takes a FILTER *,
// hence the separate OutputInit type.
SIM_DOCUMENTED(OUTPUT_TABLE, func_init, OutputInit);
SIM_DOCUMENTED(OUTPUT_TABLE, func_exit, OutputExit);
SIM_DOCUMENTED(OUTPUT_TABLE, func_output, Output);
SIM_DOCUMENTED(OUTPUT_TABLE, func_config, Configure);
SIM_DOCUMENTED(OUTPUT_TABLE, func_config_get, SettingsGet);
SIM_DOCUMENTED(OUTPUT_TABLE, func_config_set, SettingsSet);
SIM_DOCUMENTED(OUTPUT_JOB, func_get_audio, GetAudio);
SIM_DOCUMENTED(OUTPUT_JOB, func_is_abort, IsAbort);
SIM_DOCUMENTED(OUTPUT_JOB, func_rest_time_disp, Progress);
SIM_DOCUMENTED(OUTPUT_JOB, func_update_preview, UpdatePreview);
// DWORD is unsigned long on Windows, so a field declared with unsigned int would fail here
// although both are 32 bits wide.
SIM_DOCUMENTED(OUTPUT_JOB, func_get_video_ex, GetVideo);
#undef SIM_DOCUMENTED

} // namespace sim::documented
