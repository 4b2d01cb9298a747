// Windows: the new file is written, renamed over the old one and, on failure, deleted through
// one handle, so none of it depends on the folder staying where it was (and Windows lets no
// one move the folder while the handle is open).
#include "file_replace.h"

#include "host/file_by_handle.h"

#include <windows.h>

namespace anmshelf {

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
    ok = ok && FlushFileBuffers(h) && filehandle::renameOver(h, path);
    if (!ok) filehandle::discard(h);
    CloseHandle(h);
    return ok;
}

} // namespace anmshelf
