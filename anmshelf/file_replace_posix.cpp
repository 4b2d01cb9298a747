// Native build: rename(2) replaces the target atomically.
#include "file_replace.h"

#include <cstdio>

namespace anmshelf {

// The temporary file stands in the target's directory, so the rename stays within one file system.
bool replaceFileContents(const char *path, const std::string &text) {
    std::string temp = std::string(path) + ".new";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closing flushes buffered bytes and can fail, so its result counts before the rename.
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(temp.c_str(), path) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

} // namespace anmshelf
