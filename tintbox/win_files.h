// Files and code-page conversions on Windows (ANSI paths, code page 932).
#pragma once

#include "tintbox/palette_store.h"

#include <string>
#include <vector>

namespace tintbox {

const AnsiCodec &systemCodec();

bool fileExists(const std::string &path);
bool folderExists(const std::string &path);
// The whole file; false when it cannot be opened or read.
bool readWholeFile(const std::string &path, std::vector<uint8_t> &out);
// Writes a temporary file beside path and renames it over path, so the old content survives
// any failure. On failure *reason receives the system's message.
bool replaceFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *reason);
std::string systemMessage(unsigned long error);

} // namespace tintbox
