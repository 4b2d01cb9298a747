// Telling the host's and exedit's versions from their files, once per process.
#include "hubcore/hub_internal.h"
#include "hubcore/version_scan.h"
#include "host/exedit.h"
#include "host/sjis.h"

#include <cstdlib>
#include <cstring>

namespace hub {

namespace {

constexpr char kHostMessage[] = "pelkoメモリ管理プラグインはこのAviUtlのバージョンには\n"
                                "未対応です\n対応版をダウンロードしてください";
constexpr char kExeditMessage[] = "pelkoメモリ管理プラグインはこの拡張編集プラグインのバージョン"
                                  "には\n未対応です\n対応版をダウンロードしてください";

// Files are read in blocks small enough to stay in the processor's cache while they are
// scanned, so a scan costs little beyond the copy out of the system's file cache. (A mapping
// would spare the copy but costs more in calls to the system than the copy does, and an I/O
// error under a view is an exception in the middle of a scan rather than a failed read.)
constexpr size_t kBlockSize = 64 * 1024;

// The host module: the main module's file name without folder and extension, plus ".exe".
uintptr_t findHostModule() {
    char path[MAX_PATH];
    if (!moduleFileName(0, path)) return 0;
    size_t n = std::strlen(path);
    size_t slash = sjis::findLast(path, n, '\\');
    const char *name = slash == n ? path : path + slash + 1;
    size_t nameLength = std::strlen(name);
    size_t dot = sjis::findLast(name, nameLength, '.');
    char module[MAX_PATH];
    if (dot + 5 > sizeof module) return 0;
    std::memcpy(module, name, dot);
    std::memcpy(module + dot, ".exe", 5);
    return reinterpret_cast<uintptr_t>(GetModuleHandleA(module));
}

// Feeds a file to a scanner block by block and finishes it.
template <class Scan> void scanRead(HANDLE file, Scan &scan) {
    uint8_t small[4096];
    auto *block = static_cast<uint8_t *>(std::malloc(kBlockSize));
    uint8_t *buffer = block ? block : small;
    size_t size = block ? kBlockSize : sizeof small;
    auto read = [file](uint8_t *p, size_t n) -> long {
        DWORD got = 0;
        if (!ReadFile(file, p, static_cast<DWORD>(n), &got, nullptr)) return -1;
        return static_cast<long>(got);
    };
    scanBlocks(scan, read, buffer, size);
    std::free(block);
}

template <class Scan> bool scanFile(const char *path, Scan &scan) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    scanRead(file, scan);
    CloseHandle(file);
    return true;
}

// Feeds a module's file to a scanner; false if it cannot be read at all.
template <class Scan> bool scanModuleFile(uintptr_t module, Scan &scan) {
    char path[MAX_PATH];
    if (!moduleFileName(module, path)) return false;
    return scanFile(path, scan);
}

void detectHostVersion(HubState &s) {
    HostVersionScan scan;
    scanModuleFile(s.hostModule, scan);
    s.hostVersionIndex = static_cast<int8_t>(scan.index());
    std::memcpy(s.hostVersionText, scan.text(), kVersionTextSize);
    if (!scan.found()) MessageBoxA(nullptr, kHostMessage, "", MB_OK);
}

void detectExeditVersion(HubState &s) {
    ExeditVersionScan scan;
    scanModuleFile(s.exeditBase, scan);
    s.exeditVersionIndex = static_cast<uint8_t>(scan.index());
    std::memcpy(s.exeditVersionText, scan.text(), kVersionTextSize);
    if (scan.index() == 0) MessageBoxA(nullptr, kExeditMessage, "", MB_OK);
}

} // namespace

bool scanVersionFile(const char *path, HostVersionScan &scan) {
    return scanFile(path, scan);
}

bool scanVersionFile(const char *path, ExeditVersionScan &scan) {
    return scanFile(path, scan);
}

bool moduleFileName(uintptr_t module, char (&path)[MAX_PATH]) {
    DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(module), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false; // a cut path names another file
    path[n] = '\0';
    return true;
}

void ensureDetected() {
    HubState &s = hubState();
    if (s.detected()) return;
    // Marked first: the message boxes below pump messages, and a call arriving meanwhile
    // must not start a second detection.
    s.hostVersionIndex = 0;
    s.hostModule = findHostModule();
    s.exeditBase = reinterpret_cast<uintptr_t>(GetModuleHandleA(EXEDIT_MODULE_NAME));
    detectHostVersion(s);
    detectExeditVersion(s);
}

} // namespace hub
