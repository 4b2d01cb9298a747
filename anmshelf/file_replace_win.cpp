// Windows: the new file is written, renamed over the old one and, on failure, deleted through
// one handle, so none of it depends on the folder staying where it was (and Windows lets no
// one move the folder while the handle is open).
#include "file_replace.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <new>

namespace anmshelf {

namespace {

bool renameThrough(HANDLE file, const char *path) {
    int chars = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (chars <= 0) return false;
    const size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + sizeof(WCHAR) * chars;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[bytes]());
    if (!block) return false;
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(block.get());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(sizeof(WCHAR) * (chars - 1));
    MultiByteToWideChar(CP_ACP, 0, path, -1, info->FileName, chars);
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(bytes)) !=
           FALSE;
}

// Emptied before it is deleted: where the folder has moved, Wine cannot delete through the
// handle, and an empty file is what then stays.
void discardThrough(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
}

} // namespace

bool replaceFileContents(const char *path, const std::string &text) {
    // A read-only file stays as it is: renaming over it would bypass the protection (Wine
    // renames over it where Windows refuses).
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    std::string temp = std::string(path) + ".new";
    HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = text.empty() ||
              (WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size());
    ok = ok && FlushFileBuffers(h) && renameThrough(h, path);
    if (!ok) discardThrough(h);
    CloseHandle(h);
    return ok;
}

} // namespace anmshelf
