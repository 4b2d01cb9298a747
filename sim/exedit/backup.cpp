// Automatic backups: exedit keeps the tick of its last backup at id 184 (the interval in
// milliseconds in the word before it) and a non-zero word at id 185 while backups are on,
// and writes its backups into the folder "backup" beside exedit.auf, named by the local time
// to the second. Opening a backup, it keeps that file open without sharing.
#include "sim/exedit/sim_exedit.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace simexedit;

namespace {

HANDLE g_heldBackup = INVALID_HANDLE_VALUE;

std::string backupFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(base()), path, MAX_PATH);
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\') + 1) + "backup\\";
}

std::string stampNow() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char s[64];
    std::snprintf(s, sizeof s, "%d-%02d-%02d_%02d-%02d-%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return s;
}

void setCells(uint32_t tick, uint32_t interval, uint32_t enabled) {
    uint32_t tickAt = offsetOf(184), flagAt = offsetOf(185);
    if (tickAt) {
        put<uint32_t>(tickAt, tick);
        put<uint32_t>(tickAt - 4, interval);
    }
    if (flagAt) put<uint32_t>(flagAt, enabled);
}

void release() {
    if (g_heldBackup != INVALID_HANDLE_VALUE) CloseHandle(g_heldBackup);
    g_heldBackup = INVALID_HANDLE_VALUE;
}

// Backups on, every minute, the last one just now.
const bool registered = onInit([] {
                            CreateDirectoryA(backupFolder().c_str(), nullptr);
                            setCells(GetTickCount(), 60000, 1);
                        }) &&
                        onExit(release);

} // namespace

extern "C" {

// The backup folder beside exedit.auf, with its trailing backslash.
__declspec(dllexport) const char *SimExedit_BackupFolder() {
    static std::string folder;
    folder = backupFolder();
    return folder.c_str();
}

// Sets the cells of ids 184 and 185 as exedit keeps them.
__declspec(dllexport) void SimExedit_SetBackupCells(uint32_t tick, uint32_t interval,
                                                    uint32_t enabled) {
    setCells(tick, interval, enabled);
}

// Writes an automatic backup as exedit does: the file of `stamp` (the current second when
// null) holding `text`, then the tick cell. Returns the stamp used.
__declspec(dllexport) const char *SimExedit_WriteBackup(const char *stamp, const char *text) {
    static std::string used;
    used = stamp ? stamp : stampNow();
    CreateDirectoryA(backupFolder().c_str(), nullptr);
    std::string path = backupFolder() + used + ".exedit_backup";
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text ? text : "exedit backup", f);
        std::fclose(f);
    }
    if (uint32_t at = offsetOf(184)) put<uint32_t>(at, GetTickCount());
    return used.c_str();
}

// Opens the backup of `stamp` as exedit does when the user opens it: held without sharing
// until SimExedit_CloseBackup. Returns 0 if it could not be opened.
__declspec(dllexport) int SimExedit_OpenBackup(const char *stamp) {
    release();
    std::string path = backupFolder() + stamp + ".exedit_backup";
    g_heldBackup = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return g_heldBackup != INVALID_HANDLE_VALUE;
}

__declspec(dllexport) void SimExedit_CloseBackup() {
    release();
}
}
