/*
 * Builds the names and folder of companion files and converts their records to and from bytes. A
 * record is written as a header followed by its data; the reader takes only the header and leaves
 * the source at the data, so the caller must read or skip exactly that size before asking for the
 * next header. The size is checked against the bytes left before it is handed on as a record.
 */
#include "hubcore/backup_file.h"

#include <cstdio>
#include <cstring>

namespace hub {

std::string timeStamp(int year, int month, int day, int hour, int minute, int second) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d_%02d-%02d-%02d", year, month, day, hour, minute,
                  second);
    return text;
}

bool endsWith(const char *text, const char *suffix) {
    size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

std::string backupFolderOf(const char *modulePath) {
    if (!modulePath || !endsWith(modulePath, "\\exedit.auf")) return "";
    // Only the file name is cut off, so the backslash stays: C:\a\exedit.auf gives C:\a\backup\.
    std::string folder(modulePath, std::strlen(modulePath) - std::strlen("exedit.auf"));
    return folder + "backup\\";
}

size_t companionHeader(char (&out)[kMaxCompanionName + 1 + 4], const char *name, int32_t size) {
    size_t n = std::strlen(name);
    if (n > kMaxCompanionName) n = kMaxCompanionName;
    std::memcpy(out, name, n);
    out[n++] = '\0';
    uint32_t u = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        out[n++] = static_cast<char>(u >> (8 * i));
    return n;
}

void appendCompanionRecord(std::string &out, const char *name, const void *data, int32_t size) {
    char header[kMaxCompanionName + 1 + 4];
    out.append(header, companionHeader(header, name, size));
    if (size > 0) out.append(static_cast<const char *>(data), static_cast<size_t>(size));
}

CompanionStep readCompanionHeader(ByteSource &in, char (&name)[kMaxCompanionName + 1],
                                  int32_t &size) {
    if (in.remaining() == 0) return CompanionStep::End;
    size_t n = 0;
    for (;;) {
        char c;
        if (!in.read(&c, 1)) return CompanionStep::Malformed;
        name[n] = c;
        if (c == '\0') break;
        // A 255-byte name still fits, with its NUL in name[255]; a 256th byte other than NUL ends
        // the read before anything is stored past the array.
        if (++n > kMaxCompanionName) return CompanionStep::Malformed;
    }
    uint8_t le[4];
    if (!in.read(le, 4)) return CompanionStep::Malformed;
    size = static_cast<int32_t>(le[0] | (le[1] << 8) | (le[2] << 16) |
                                (static_cast<uint32_t>(le[3]) << 24));
    if (size < 0 || static_cast<uint64_t>(size) > in.remaining()) return CompanionStep::Malformed;
    return CompanionStep::Record;
}

bool MemorySource::read(void *p, size_t n) {
    // Compared by subtraction because pos_ + n could wrap; pos_ never passes size_, so the
    // difference cannot.
    if (n > size_ - pos_) return false;
    if (n) std::memcpy(p, data_ + pos_, n); // an empty record may come with no buffer
    pos_ += n;
    return true;
}

bool MemorySource::skip(uint64_t n) {
    if (n > size_ - pos_) return false;
    pos_ += static_cast<size_t>(n);
    return true;
}

} // namespace hub
