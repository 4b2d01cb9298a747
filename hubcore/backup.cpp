// The backup registry: companion files beside exedit's automatic backups, written after
// each of them and fed back to the participants when exedit opens one.
#include "hubcore/backup_file.h"
#include "hubcore/hub_internal.h"
#include "hubcore/memory_data.h"

#include "host/file_by_handle.h"
#include "host/find_guard.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace hub {

namespace {

std::vector<FILTER *> g_participants;

struct BackupTiming {
    bool started = false;           // a file has been opened and the cells are known
    uint32_t *tick = nullptr;       // id 184; the interval is the word before it
    const uint32_t *flag = nullptr; // id 185
    uint32_t lastSeen = 0;
    uint32_t tickBase = 0;
    DWORD lastTrigger = 0;
    bool timerRunning = false;
    bool ended = false; // the exits have begun
} g_timing;

constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryPeriod = 2;

const char *nameOf(const FILTER *fp) {
    return fp->name ? fp->name : "";
}

std::string backupFolder() {
    char path[MAX_PATH];
    if (!moduleFileName(hubState().exeditBase, path)) return "";
    return backupFolderOf(path);
}

// Whether a file is there to be read. One that another handle holds without sharing is
// there too: exedit keeps the backup it works on open.
bool fileReadable(const std::string &path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return true;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

std::string stemOf(const char *name, const char *extension) {
    return std::string(name, std::strlen(name) - std::strlen(extension));
}

// Removes the companion files whose exedit backup is gone.
void removeOrphans(const std::string &folder) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    FindGuard closed(find);
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!endsWith(entry.cFileName, kCompanionExtension)) continue;
        std::string stem = stemOf(entry.cFileName, kCompanionExtension);
        if (!fileReadable(folder + stem + kExeditBackupExtension))
            DeleteFileA((folder + entry.cFileName).c_str());
    } while (FindNextFileA(find, &entry));
}

bool writeAll(HANDLE file, const void *data, size_t size) {
    auto *p = static_cast<const uint8_t *>(data);
    while (size) {
        DWORD part = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size), done = 0;
        if (!WriteFile(file, p, part, &done, nullptr) || done == 0) return false;
        p += done;
        size -= done;
    }
    return true;
}

// One participant's record; false only when writing to the file failed. `calls`: how often
// its project-save callback was called.
bool writeParticipant(HANDLE file, FILTER *fp, EDIT_HANDLE edit, bool &wrote, uint32_t &calls) {
    calls = 0;
    if (!fp->func_project_save) return true;
    const char *name = nameOf(fp);
    // A longer name could not be read back, and would end the restore of all after it.
    if (std::strlen(name) > kMaxCompanionName) return true;
    int size = 0;
    calls = 1;
    fp->func_project_save(fp, edit, nullptr, &size);
    if (size <= 0) return true;
    void *buffer = std::malloc(static_cast<size_t>(size));
    if (!buffer) return true;
    int written = size;
    calls = 2;
    fp->func_project_save(fp, edit, buffer, &written);
    bool ok = true;
    // Never more than the buffer holds, and nothing for a size that makes no sense.
    if (written >= 0) {
        if (written > size) written = size;
        // Header and data written as they are: a copy of the data would need as much
        // memory again.
        char header[kMaxCompanionName + 1 + 4];
        size_t n = companionHeader(header, name, written);
        ok = writeAll(file, header, n) && writeAll(file, buffer, static_cast<size_t>(written));
        wrote = wrote || ok;
    }
    std::free(buffer);
    return ok;
}

// The companion's work file: renamed into place through its own handle, or deleted through
// it, so that neither depends on the folder still being where it was.
class WorkFile {
  public:
    explicit WorkFile(const std::string &path)
        : handle_(CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~WorkFile() {
        if (handle_ == INVALID_HANDLE_VALUE) return;
        // Where the folder has moved, Wine cannot delete through the handle; the clean-up
        // removes the empty work file later.
        if (!kept_) filehandle::discard(handle_);
        CloseHandle(handle_);
    }
    WorkFile(const WorkFile &) = delete;
    WorkFile &operator=(const WorkFile &) = delete;
    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return handle_; }
    // Puts the file in the place of `path` (replacing a file there); false leaves it to be
    // deleted.
    bool renameOver(const std::string &path) {
        kept_ = filehandle::renameOver(handle_, path.c_str());
        return kept_;
    }

  private:
    HANDLE handle_;
    bool kept_ = false;
};

// 0 while exedit's backup of this second is missing (the caller retries), else 1.
int writeBackup(EDIT_HANDLE edit, bool cleanUp) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::string stamp = timeStamp(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    std::string folder = backupFolder();
    if (folder.empty()) return 1;
    if (cleanUp) removeOrphans(folder);
    if (g_participants.empty()) return 1;
    if (!fileReadable(folder + stamp + kExeditBackupExtension)) return 0;
    // Inside a save of the registry (its callback shows a message box, say), the hub's own
    // record would reset what that save has sized; the retries write it once the save is done.
    if (registry().saving()) return 0;

    // Written beside it and renamed over it, so a companion file is never left half
    // written. The work name ends like a companion whose backup is missing, so the next
    // clean-up removes one left behind by a crash.
    std::string companion = folder + stamp + kCompanionExtension;
    std::vector<FILTER *> participants = g_participants; // callbacks may register more
    WorkFile work(folder + "~" + stamp + kCompanionExtension);
    if (!work.open()) return 1;
    bool wrote = false;
    for (FILTER *fp : participants) {
        const uint32_t passes = registry().passesBegun();
        uint32_t calls = 0;
        if (!writeParticipant(work.handle(), fp, edit, wrote, calls))
            return 1; // a full disk keeps the companion already there
        // The host's own save, run while a registry callback waited for the user, resets the
        // sizes the hub's record was taking: this companion is given up and written again.
        if (fp == hubState().filter && registry().passesBegun() - passes != calls) return 0;
    }
    if (!wrote) {
        DeleteFileA(companion.c_str());
        return 1;
    }
    work.renameOver(companion);
    return 1;
}

// ---- restore ---------------------------------------------------------------------------

class FileSource : public ByteSource {
  public:
    explicit FileSource(HANDLE file) : file_(file) {
        LARGE_INTEGER size;
        left_ = GetFileSizeEx(file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
    }
    bool read(void *p, size_t n) override {
        auto *out = static_cast<uint8_t *>(p);
        while (n) {
            if (at_ == end_ && !fill()) return false;
            size_t k = end_ - at_ < n ? end_ - at_ : n;
            std::memcpy(out, buffer_ + at_, k);
            at_ += k;
            out += k;
            n -= k;
        }
        return true;
    }
    uint64_t remaining() override { return left_ + (end_ - at_); }
    bool skip(uint64_t n) override {
        size_t buffered = end_ - at_;
        if (n <= buffered) {
            at_ += static_cast<size_t>(n);
            return true;
        }
        n -= buffered;
        at_ = end_ = 0;
        if (n > left_) return false;
        LARGE_INTEGER move;
        move.QuadPart = static_cast<LONGLONG>(n);
        if (!SetFilePointerEx(file_, move, nullptr, FILE_CURRENT)) return false;
        left_ -= n;
        return true;
    }

  private:
    bool fill() {
        if (left_ == 0) return false;
        DWORD got = 0;
        if (!ReadFile(file_, buffer_, sizeof buffer_, &got, nullptr) || got == 0) return false;
        at_ = 0;
        end_ = got;
        left_ -= got < left_ ? got : left_;
        return true;
    }
    HANDLE file_;
    uint64_t left_;
    uint8_t buffer_[64 * 1024];
    size_t at_ = 0, end_ = 0;
};

FILTER *participantNamed(const char *name) {
    for (FILTER *fp : g_participants)
        if (std::strcmp(nameOf(fp), name) == 0) return fp;
    return nullptr;
}

void feedParticipants(HANDLE file, EDIT_HANDLE edit) {
    // Not thrown: the caller's handle on the companion would stay open, and the companion
    // held for as long as the host runs.
    std::unique_ptr<FileSource> source(new (std::nothrow) FileSource(file));
    if (!source) return;
    char name[kMaxCompanionName + 1];
    int32_t size = 0;
    while (readCompanionHeader(*source, name, size) == CompanionStep::Record) {
        FILTER *fp = participantNamed(name);
        void *buffer = fp && fp->func_project_load ? std::malloc(size ? size : 1) : nullptr;
        if (!buffer) {
            if (!source->skip(static_cast<uint64_t>(size))) break;
            continue;
        }
        bool complete = source->read(buffer, static_cast<size_t>(size));
        if (complete) fp->func_project_load(fp, edit, buffer, size);
        std::free(buffer);
        if (!complete) break;
    }
}

// The backup that exedit has open: the one that cannot be opened without sharing.
bool findOpenBackup(const std::string &folder, std::string &stem) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindGuard closed(find);
    bool found = false;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!endsWith(entry.cFileName, kExeditBackupExtension)) continue;
        HANDLE h = CreateFileA((folder + entry.cFileName).c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            continue;
        }
        if (GetLastError() == ERROR_SHARING_VIOLATION) {
            stem = stemOf(entry.cFileName, kExeditBackupExtension);
            found = true;
        }
    } while (!found && FindNextFileA(find, &entry));
    return found;
}

int restoreBackup(FILTER *fp, EDIT_HANDLE edit) {
    if (hubState().exeditVersionIndex < 18) return 0;
    HOST_FUNCS *funcs = fp ? fp->exfunc : nullptr;
    if (!funcs || !funcs->query_system_info) return 0;
    HOST_SYS_INFO info{};
    funcs->query_system_info(edit, &info);
    // Only a project without a file name, as exedit makes when it opens a backup.
    if (info.project_name && info.project_name[0]) return 0;
    std::string folder = backupFolder();
    if (folder.empty()) return 0;
    std::string stem;
    if (!findOpenBackup(folder, stem)) return 0;
    HANDLE file = CreateFileA((folder + stem + kCompanionExtension).c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    feedParticipants(file, edit);
    CloseHandle(file);
    return 1;
}

// ---- timing ----------------------------------------------------------------------------

void onFileOpened(FILTER *fp, EDIT_HANDLE edit) {
    try {
        if (hubState().exeditVersionIndex >= 18) restoreBackup(fp, edit);
    } catch (...) {
        // Out of memory: this restore is given up, but the backups are still timed.
    }
    uint32_t tick = memoryData(184), flag = memoryData(185);
    // Without both cells for this exedit there is nothing to time backups by.
    if (!tick || !flag) return;
    g_timing.tick = reinterpret_cast<uint32_t *>(tick);
    g_timing.flag = reinterpret_cast<const uint32_t *>(flag);
    g_timing.lastSeen = *g_timing.flag;
    g_timing.tickBase = *g_timing.tick;
    g_timing.started = true;
}

void stopRetry(HWND hwnd) {
    if (!g_timing.timerRunning) return;
    KillTimer(hwnd, kRetryTimer);
    g_timing.timerRunning = false;
}

void onTrigger(HWND hwnd, EDIT_HANDLE edit) {
    BackupTiming &t = g_timing;
    if (!t.started) return;
    uint32_t flag = *t.flag;
    if (flag != t.lastSeen) {
        t.lastSeen = flag;
        t.tickBase = *t.tick;
    }
    DWORD now = GetTickCount();
    t.lastTrigger = now;
    uint32_t interval = t.tick[-1];
    // The time passed, not a due tick: the tick count wraps after 49.7 days, and the last
    // backup's tick plus the interval would wrap with it.
    if (t.lastSeen != 0 && now - t.tickBase >= interval) {
        if (writeBackup(edit, true) == 0) {
            SetTimer(hwnd, kRetryTimer, kRetryPeriod, nullptr);
            t.timerRunning = true;
        }
        t.tickBase = *t.tick;
    } else {
        stopRetry(hwnd);
    }
}

void onTimer(HWND hwnd, EDIT_HANDLE edit) {
    if (writeBackup(edit, false) != 0 && GetTickCount() - g_timing.lastTrigger > 1000) {
        KillTimer(hwnd, kRetryTimer);
        g_timing.timerRunning = false;
    }
}

} // namespace

void endBackups(HWND hwnd) {
    g_timing.ended = true;
    stopRetry(hwnd);
}

BOOL backupWindowMessage(HWND hwnd, UINT message, EDIT_HANDLE edit, FILTER *fp) {
    if (g_timing.ended) return FALSE;
    try {
        switch (message) {
        case HOST_MSG_FILE_OPEN: onFileOpened(fp, edit); break;
        case HOST_MSG_UPDATE:
        case HOST_MSG_SAVE_START:
        case HOST_MSG_SAVE_END:
        case HOST_MSG_FILE_UPDATE: onTrigger(hwnd, edit); break;
        case WM_TIMER: onTimer(hwnd, edit); break;
        default: break;
        }
    } catch (...) {
        // Out of memory for a path: this backup is skipped, the host goes on.
    }
    return FALSE;
}

} // namespace hub

int PelkoBackupRegister(FILTER *fp) {
    if (!fp || (!fp->func_project_load && !fp->func_project_save)) return 0;
    for (FILTER *p : hub::g_participants)
        if (p == fp) return 1;
    try {
        hub::g_participants.push_back(fp);
    } catch (...) {
        return 0;
    }
    return 1;
}
