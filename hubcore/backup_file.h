// The companion files written beside exedit's automatic backups: names, folder and the
// record format. No Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hub {

inline constexpr char kExeditBackupExtension[] = ".exedit_backup";
inline constexpr char kCompanionExtension[] = ".pelkom_backup";
inline constexpr size_t kMaxCompanionName = 255; // bytes before the NUL

// "2014-03-07_09-05-30" from the local time's fields (month 1-12).
std::string timeStamp(int year, int month, int day, int hour, int minute, int second);

// The backup folder ("...\backup\") of the exedit module at `modulePath`, or "" unless that
// path ends in a backslash followed by "exedit.auf".
std::string backupFolderOf(const char *modulePath);

bool endsWith(const char *text, const char *suffix);

// One record: name, NUL, 32-bit little-endian size, data.
void appendCompanionRecord(std::string &out, const char *name, const void *data, int32_t size);
// A record's header (name, NUL, size) into `out`, which holds a name of up to
// kMaxCompanionName bytes; returns its length.
size_t companionHeader(char (&out)[kMaxCompanionName + 1 + 4], const char *name, int32_t size);

// Where the reader takes the file's bytes from.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads exactly n bytes; false if the file ends first or reading fails.
    virtual bool read(void *p, size_t n) = 0;
    // Bytes left in the file.
    virtual uint64_t remaining() = 0;
    virtual bool skip(uint64_t n) = 0;
};

enum class CompanionStep {
    Record,    // a header was read; its data follows in the source
    End,       // the file ended cleanly after the last record
    Malformed, // a truncated record, a name without NUL within the limit, or a bad size
};

// Reads the next record's name (NUL-terminated, in name[256]) and size. Never reads past the
// record: a size that is negative or beyond the rest of the file is Malformed.
CompanionStep readCompanionHeader(ByteSource &in, char (&name)[kMaxCompanionName + 1],
                                  int32_t &size);

// A source over bytes in memory.
class MemorySource : public ByteSource {
  public:
    MemorySource(const void *data, size_t size)
        : data_(static_cast<const uint8_t *>(data)), size_(size) {}
    bool read(void *p, size_t n) override;
    uint64_t remaining() override { return size_ - pos_; }
    bool skip(uint64_t n) override;

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace hub
