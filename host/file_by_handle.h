// Renaming and deleting an open file through its handle (opened with DELETE access), so that
// neither depends on its folder staying where it was; Windows lets no one move a folder while
// a file in it is open.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace filehandle {

// Puts the file in the place of path (ANSI), replacing a file there.
inline bool renameOver(HANDLE file, const char *path) {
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

// Empties the file and has it deleted when the handle is closed. Emptied first: where the
// folder has moved, Wine cannot delete through the handle, and an empty file is what stays.
inline void discard(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
}

} // namespace filehandle
