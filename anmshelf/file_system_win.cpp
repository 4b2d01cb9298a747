// The script folder's files through the Windows file functions.
#include "file_system_win.h"

#include "text.h"

#include <windows.h>

namespace anmshelf {

namespace {

// Folder functions take the folder without its closing separator. Held on the stack: a move
// under way must not need the heap to finish or undo itself.
struct FolderPath {
    explicit FolderPath(const std::string &path) {
        size_t n = path.size();
        if (n && path.back() == '\\') --n;
        ok = n < sizeof text;
        if (ok) {
            path.copy(text, n);
            text[n] = '\0';
        }
    }
    char text[MAX_PATH + 1] = {};
    bool ok = false;
};

// Volume and file index of a folder; false when it cannot be opened.
bool folderIdentity(const FolderPath &folder, BY_HANDLE_FILE_INFORMATION &info) {
    if (!folder.ok) return false;
    HANDLE h = CreateFileA(folder.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool got = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return got && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

class WindowsFileSystem : public FileSystem {
  public:
    char separator() const override { return '\\'; }
    bool isFolder(const std::string &path) override {
        FolderPath folder(path);
        DWORD a = folder.ok ? GetFileAttributesA(folder.text) : INVALID_FILE_ATTRIBUTES;
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool makeFolder(const std::string &path) override {
        FolderPath folder(path);
        return folder.ok && CreateDirectoryA(folder.text, nullptr) != 0;
    }
    bool removeEmptyFolder(const std::string &path) override {
        FolderPath folder(path);
        return folder.ok && RemoveDirectoryA(folder.text) != 0;
    }
    int64_t fileSize(const std::string &path) override {
        WIN32_FILE_ATTRIBUTE_DATA d;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d) ||
            (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return -1;
        return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    }
    bool copyFile(const std::string &from, const std::string &to, bool overwrite) override {
        return CopyFileA(from.c_str(), to.c_str(), overwrite ? FALSE : TRUE) != 0;
    }
    bool removeFile(const std::string &path) override { return DeleteFileA(path.c_str()) != 0; }
    bool removeCopy(const std::string &path) override {
        // CopyFile carries the original's attributes over, a read-only one included.
        DWORD a = GetFileAttributesA(path.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesA(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
        return DeleteFileA(path.c_str()) != 0;
    }
    bool readFile(const std::string &path, std::string &out) override {
        return readWholeFile(path.c_str(), out);
    }
    bool sameFolder(const std::string &a, const std::string &b) override {
        BY_HANDLE_FILE_INFORMATION x, y;
        return folderIdentity(FolderPath(a), x) && folderIdentity(FolderPath(b), y) &&
               x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
               x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
    }
    bool renameFolder(const std::string &from, const std::string &to) override {
        FolderPath a(from), b(to);
        return a.ok && b.ok && MoveFileA(a.text, b.text) != 0;
    }
};

// Made when the plug-in is loaded: a function's static would be made on first use by the
// C++ runtime, whose set-up of it crashes when that allocation fails.
constinit WindowsFileSystem g_fileSystem;

} // namespace

FileSystem &windowsFileSystem() {
    return g_fileSystem;
}

} // namespace anmshelf
