// The script folder's files through the Windows file functions.
#include "file_system_win.h"

#include "text.h"

#include <windows.h>

namespace anmshelf {

namespace {

// Folder functions take the folder without its closing separator.
std::string withoutSeparator(const std::string &path) {
    if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
    return path;
}

class WindowsFileSystem : public FileSystem {
  public:
    char separator() const override { return '\\'; }
    bool isFolder(const std::string &path) override {
        DWORD a = GetFileAttributesA(withoutSeparator(path).c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool makeFolder(const std::string &path) override {
        return CreateDirectoryA(withoutSeparator(path).c_str(), nullptr) != 0;
    }
    bool removeEmptyFolder(const std::string &path) override {
        return RemoveDirectoryA(withoutSeparator(path).c_str()) != 0;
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
};

} // namespace

FileSystem &windowsFileSystem() {
    static WindowsFileSystem fs;
    return fs;
}

} // namespace anmshelf
