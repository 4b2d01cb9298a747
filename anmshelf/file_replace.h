// Replacing a file that holds the user's data without ever leaving it half written.
#pragma once

#include <string>

namespace anmshelf {

// Writes text to a temporary file beside path and renames it over path. On any failure
// the old file is left as it was and the temporary file is removed.
bool replaceFileContents(const char *path, const std::string &text);

} // namespace anmshelf
