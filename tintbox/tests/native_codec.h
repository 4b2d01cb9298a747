// ANSI (code page 932) conversions for the native tests, through iconv.
#pragma once

#include "tintbox/palette_store.h"

namespace tintbox::testing {
const AnsiCodec &nativeCodec();
std::vector<uint8_t> readFixture(const char *name);
std::vector<uint8_t> bytesOf(const std::string &s);
} // namespace tintbox::testing
