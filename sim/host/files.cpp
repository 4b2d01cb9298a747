/*
 * Turns environment variables into the folders the tests use and does their file work: making,
 * emptying and removing folders, reading and writing whole files, listing by pattern, and using up
 * the free space of a small drive. Folder paths taken from the environment are converted to
 * Windows form before they are returned. A fresh folder comes from a recursive delete followed by
 * a level-by-level create; neither step reports failure, so a caller learns of one only when it
 * uses the folder.
 */
#include "sim/host/simhost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {

static std::string envOr(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return v && *v ? std::string(v) : std::string(fallback);
}

// Environment paths come from the Linux side; Wine maps them through drive Z:.
static std::string windowsPath(std::string p) {
    // "/tmp/out" becomes "Z:/tmp/out" here and "Z:\tmp\out" after the loop; a relative path only
    // has its slashes turned.
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char &c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string distDir() {
    return windowsPath(envOr("SUITE_DIST", "."));
}
// Without the test environment (the smoke run), the variants lie beside the executable.
std::string simDir() {
    std::string exe = executablePath();
    return windowsPath(envOr("SUITE_SIM_DIR", exe.substr(0, exe.find_last_of('\\')).c_str()));
}
std::string sourceDir() {
    return windowsPath(envOr("SUITE_SOURCE_DIR", "."));
}

static void makeDirs(const std::string &path) {
    // Starting at 3 skips the drive root. For "Z:\a\bc" the calls are made at i = 4 ("Z:\a") and i
    // = 7 (the whole path); a level that already exists just fails and is passed over.
    for (size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

std::string scratchDir() {
    static std::string dir;
    if (dir.empty()) {
        dir = windowsPath(envOr("SUITE_TESTDATA", "testdata"));
        makeDirs(dir);
    }
    return dir;
}

std::string picturesDir() {
    const char *v = std::getenv("SUITE_PICTURES");
    return v && *v ? windowsPath(v) : scratchDir();
}

static void removeTree(const std::string &dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            // Every folder lists itself and its parent; following them would recurse without end
            // or climb out of the tree.
            if (name == "." || name == "..") continue;
            std::string p = dir + "\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(p);
            } else {
                // DeleteFile refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(p.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

std::string freshDir(const std::string &name) {
    std::string dir = scratchDir() + "\\" + name;
    removeTree(dir);
    makeDirs(dir);
    return dir;
}

bool copyFile(const std::string &from, const std::string &to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

std::string readFile(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

bool writeFile(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write. It also flushes the
    // buffer, so a full disk may show only in its answer.
    return std::fclose(f) == 0 && ok;
}

bool fileExists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> filesMatching(const std::string &pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA(pattern.c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileA(f, &fd));
    FindClose(f);
    // The order FindNextFile gives depends on the file system; sorting makes the result
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string fullDiskRoot(std::string *why) {
    const char *dir = std::getenv("SUITE_FULL_DISK_DIR");
    if (!dir || !*dir) {
        const char *skip = std::getenv("SUITE_FULL_DISK_SKIP");
        if (why)
            *why = skip && *skip ? skip : "no size-limited file system (run through ./test.sh)";
        return "";
    }
    ULARGE_INTEGER total{};
    // 256ull << 20 is 268,435,456 bytes. A larger drive is turned down, so that DiskFiller is not
    // pointed at an ordinary disk.
    if (!GetDiskFreeSpaceExA("Q:\\", nullptr, &total, nullptr) || total.QuadPart > 256ull << 20) {
        if (why) *why = "drive Q: is not the size-limited file system";
        return "";
    }
    return "Q:\\";
}

std::string freshDirOn(const std::string &root, const std::string &name) {
    std::string dir = root + name;
    removeTree(dir);
    makeDirs(dir);
    return dir;
}

void removeFolder(const std::string &dir) {
    removeTree(dir);
}

DiskFiller::DiskFiller(const std::string &root, uint64_t room) : path_(root + "filler") {
    HANDLE f = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    static char block[1 << 20];
    // Big steps first, then smaller ones, down to single bytes: nothing is left.
    uint64_t size = 0;
    // The step halves from 1,048,576 to 1 and then to 0, which ends the loop. A partly successful
    // write ends the inner loop, and its bytes are added below.
    for (DWORD step = sizeof block; step; step /= 2) {
        DWORD written = 0;
        while (WriteFile(f, block, step, &written, nullptr) && written == step)
            size += step;
        size += written;
    }
    ULARGE_INTEGER free{};
    // Measured before any room is given back, since afterwards the free space is meant to be above
    // zero.
    full_ = GetDiskFreeSpaceExA(root.c_str(), &free, nullptr, nullptr) && free.QuadPart == 0;
    if (room) {
        // Whole pages of the file system come back, so the room is at least what was asked.
        LARGE_INTEGER end;
        // With 10,000,000 bytes written and 4,096 asked for, the file is cut to 9,995,904. Asking
        // for more than was written cuts it to 0 instead of wrapping round.
        end.QuadPart = static_cast<LONGLONG>(size > room ? size - room : 0);
        full_ = full_ && SetFilePointerEx(f, end, nullptr, FILE_BEGIN) && SetEndOfFile(f);
    }
    CloseHandle(f);
}

void DiskFiller::release() {
    // The emptied path makes a second call do nothing.
    if (!path_.empty()) DeleteFileA(path_.c_str());
    path_.clear();
    full_ = false;
}

} // namespace sim
