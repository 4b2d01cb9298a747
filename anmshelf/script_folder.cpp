/*
 * Finds the script folder beside exedit's module, lists the multi-script names in it, and reads
 * the local date and the project's picture and sound settings. An empty folder path stands for
 * "not found", and the scan answers it with an empty list. Nothing is cached, so each call asks
 * Windows or the host again.
 */
#include "script_folder.h"

#include "daynumber.h"
#include "host/exedit.h"
#include "host/filter.h"
#include "host/find_guard.h"

#include <cstring>

namespace anmshelf {

namespace {

bool isDotEntry(const char *name) {
    return !std::strcmp(name, ".") || !std::strcmp(name, "..");
}

// Each call has its own handle and fd, so f may start another scan inside this one. fd is
// overwritten at each step: f must copy what it keeps.
template <class F> void forEachEntry(const std::string &pattern, F f) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    FindGuard closed(h);
    do {
        if (!isDotEntry(fd.cFileName)) f(fd);
    } while (FindNextFileA(h, &fd));
}

} // namespace

std::string findScriptFolder() {
    HMODULE exedit = GetModuleHandleA(EXEDIT_MODULE_NAME);
    if (!exedit) return std::string();
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(exedit, path, MAX_PATH);
    // A path that did not fit returns the buffer size, so n >= MAX_PATH means it was cut short.
    if (n == 0 || n >= MAX_PATH) return std::string();
    // Cut after the last backslash, stepping over double-byte characters.
    size_t cut = 0;
    // In Shift-JIS the second byte of a character can equal a backslash, and cutting there would
    // split a folder name.
    for (size_t i = 0; i < n; ++i) {
        if (isLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < n) {
            ++i;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/') cut = i + 1;
    }
    return std::string(path, cut) + "script\\";
}

std::vector<std::string> scanScriptFolder(const std::string &scriptFolder) {
    std::vector<std::string> names;
    if (scriptFolder.empty()) return names;
    forEachEntry(scriptFolder + "*", [&](const WIN32_FIND_DATAA &fd) {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Goes one level down only; folders inside a group folder are ignored. The group is
            // not kept, so a file name found in two groups is listed twice.
            forEachEntry(scriptFolder + fd.cFileName + "\\*", [&](const WIN32_FIND_DATAA &inner) {
                if (!(inner.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    isMultiScriptFileName(inner.cFileName))
                    names.push_back(multiScriptBaseName(inner.cFileName));
            });
        } else if (isMultiScriptFileName(fd.cFileName)) {
            names.push_back(multiScriptBaseName(fd.cFileName));
        }
    });
    return names;
}

int32_t todayDayNumber() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return dayNumberFromDate(t.wYear, t.wMonth, t.wDay);
}

void refreshProjectMetrics(ProjectMetrics &m, FILTER *fp, void *edit) {
    if (!fp || !fp->exfunc) return;
    HOST_FUNCS *host = fp->exfunc;
    MEDIA_INFO info{};
    if (host->query_edit_file_info && host->query_edit_file_info(edit, &info)) {
        m.width = info.width;
        m.height = info.height;
        m.rate = info.rate;
        m.scale = info.scale;
        m.audioRate = info.audio_rate;
        m.audioChannels = info.audio_ch;
    }
    // With a project open the figures read above stand.
    if (host->query_edit_open && host->query_edit_open(edit)) return;
    // No project: what the editor would make a new one with.
    char ini[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, ini, MAX_PATH);
    // At least three characters are needed, as the last three are overwritten: "host.exe" becomes
    // "host.ini" in the same folder.
    if (n < 3 || n >= MAX_PATH) return;
    std::memcpy(ini + n - 3, "ini", 3);
    const char *section = EXEDIT_FILTER_NAME;
    m.width = static_cast<int32_t>(GetPrivateProfileIntA(section, "new_w", 640, ini));
    m.height = static_cast<int32_t>(GetPrivateProfileIntA(section, "new_h", 360, ini));
    m.rate = static_cast<int32_t>(GetPrivateProfileIntA(section, "new_fps", 30, ini));
    // The rate is a whole number of frames per second here, so 30 means 30/1.
    m.scale = 1;
    m.audioRate = static_cast<int32_t>(GetPrivateProfileIntA(section, "new_hz", 44100, ini));
    m.audioChannels = 2;
}

} // namespace anmshelf
