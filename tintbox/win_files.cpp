/*
 * Gives the palette code its file access and its conversions between the system's ANSI code page
 * and UTF-16, on top of Win32. Paths are ANSI byte strings, so cutting one has to respect two-byte
 * characters. Reading takes a whole file into a vector and answers with a plain true or false.
 * Writing goes through a temporary file in the target's folder and can turn a failure into the
 * system's message text.
 */
#include "tintbox/win_files.h"

#include "host/file_by_handle.h"
#include "host/sjis.h"

#include <windows.h>

namespace tintbox {

namespace {

// The first call only measures, the second converts. The length is passed explicitly, so n counts
// no terminator. The API treats a length of zero as an error, hence the early return; a failed
// conversion also yields an empty string.
std::string toAnsi(const std::u16string &w) {
    if (w.empty()) return {};
    auto *src = reinterpret_cast<const wchar_t *>(w.data());
    int n = WideCharToMultiByte(CP_ACP, 0, src, static_cast<int>(w.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, src, static_cast<int>(w.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

std::u16string fromAnsi(const std::string &a) {
    if (a.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, a.data(), static_cast<int>(a.size()), nullptr, 0);
    std::u16string out(n > 0 ? n : 0, u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, a.data(), static_cast<int>(a.size()),
                            reinterpret_cast<wchar_t *>(out.data()), n);
    return out;
}

constexpr DWORD kMaxFileBytes = 64u << 20; // far beyond any palette; refuses runaway files

// Steps by whole characters because the second byte of a code page 932 character can be 0x5C, the
// backslash: in the pair 0x95 0x5C it is no separator. A bare file name gives ".".
std::string folderOf(const std::string &path) {
    size_t i = 0, slash = std::string::npos;
    while (i < path.size()) {
        if (path[i] == '\\' || path[i] == '/') slash = i;
        i += sjis::charLength(path.data(), i, path.size());
    }
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

const AnsiCodec &systemCodec() {
    static const AnsiCodec codec{toAnsi, fromAnsi};
    return codec;
}

bool fileExists(const std::string &path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::string &path) {
    DWORD a = GetFileAttributesA(path.c_str());
    // The invalid value has all bits set, so without the first test a missing path would pass as a
    // folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool readWholeFile(const std::string &path, std::vector<uint8_t> &out) {
    out.clear();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0, size = GetFileSize(h, &high);
    // A file of 4 GB plus 10 bytes reports a low half of 10, so the high half must be zero before
    // size means anything.
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxFileBytes;
    if (ok) {
        try {
            out.resize(size);
        } catch (...) {
            CloseHandle(h); // the caller learns of the memory; the file is not kept open
            throw;
        }
        DWORD got = 0;
        // An empty file succeeds without a read; a short read is a failure.
        ok = size == 0 || (ReadFile(h, out.data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(h);
    if (!ok) out.clear();
    return ok;
}

std::string systemMessage(unsigned long error) {
    char buf[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, buf, sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' '))
        buf[--n] = '\0';
    if (n == 0) wsprintfA(buf, "error %lu", error);
    return buf;
}

bool replaceFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *reason) {
    auto fail = [&](DWORD error) {
        if (reason) *reason = systemMessage(error);
        return false;
    };
    DWORD attributes = GetFileAttributesA(path.c_str());
    // A read-only file stays as it is: renaming over it would bypass the protection.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return fail(ERROR_ACCESS_DENIED);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_ACCESS_DENIED);
    char tmp[MAX_PATH];
    if (!GetTempFileNameA(folderOf(path).c_str(), "tbx", 0, tmp)) return fail(GetLastError());
    // Written, renamed over the file and, on failure, deleted through one handle, so none of
    // it depends on the folder staying where it was.
    HANDLE h = CreateFileA(tmp, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Taken before DeleteFileA, which may replace the last error. GetTempFileNameA has already
        // created the file, so it has to be removed here.
        DWORD e = GetLastError();
        DeleteFileA(tmp);
        return fail(e);
    }
    DWORD written = 0;
    BOOL ok = bytes.empty() ||
              WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    DWORD e = GetLastError();
    if (ok && written != bytes.size()) ok = FALSE, e = ERROR_DISK_FULL;
    // Flushed before the rename, so the target's name is not given to data still waiting in the
    // cache.
    if (ok && !FlushFileBuffers(h)) ok = FALSE, e = GetLastError();
    if (ok && !filehandle::renameOver(h, path.c_str())) ok = FALSE, e = GetLastError();
    // Works through the open handle, so it must come before CloseHandle.
    if (!ok) filehandle::discard(h);
    CloseHandle(h);
    if (!ok) return fail(e);
    return true;
}

} // namespace tintbox
