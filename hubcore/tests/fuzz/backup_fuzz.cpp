// libFuzzer: a companion backup file of any bytes is read record by record as the restore
// reads it; every header and every data length stays inside the file, and a file the
// writer made reads back as written.
#include "hubcore/backup_file.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t n) {
    std::vector<uint8_t> file(bytes, bytes + n);
    hub::MemorySource in(file.data(), file.size());
    char name[hub::kMaxCompanionName + 1];
    int32_t size = 0;
    std::string rewritten;
    hub::CompanionStep step;
    while ((step = hub::readCompanionHeader(in, name, size)) == hub::CompanionStep::Record) {
        if (std::memchr(name, 0, sizeof name) == nullptr) __builtin_trap();
        if (size < 0 || static_cast<uint64_t>(size) > in.remaining()) __builtin_trap();
        std::vector<uint8_t> data(static_cast<size_t>(size));
        if (!in.read(data.data(), data.size())) __builtin_trap();
        hub::appendCompanionRecord(rewritten, name, data.data(), size);
    }
    // A well-formed file is exactly its records: written again it is the same bytes.
    if (step == hub::CompanionStep::End &&
        (rewritten.size() != n || (n && std::memcmp(rewritten.data(), bytes, n) != 0)))
        __builtin_trap();

    // The same bytes as a module path and a file name.
    std::string text(reinterpret_cast<const char *>(bytes), n);
    text.resize(std::strlen(text.c_str()));
    std::string folder = hub::backupFolderOf(text.c_str());
    if (!folder.empty() && folder.size() != text.size() - 10 + 7) __builtin_trap();
    hub::endsWith(text.c_str(), hub::kCompanionExtension);
    return 0;
}
