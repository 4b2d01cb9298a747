// The colour-name file: "name=RRGGBB" lines, ";" comments, the encodings of palette files.
// Works on the file's bytes; reading and replacing the file is the caller's.
#pragma once

#include "tintbox/palette_store.h"

#include <optional>

namespace tintbox {

// Questions put to the user; the window layer answers them with message boxes.
struct Prompt {
    virtual bool askYesNo(const std::string &text, const char *caption) = 0;
    virtual void tell(const std::string &text, const char *caption) = 0;

  protected:
    ~Prompt() = default;
};

// Content written when the file is missing: CR LF line breaks, none after the last line.
std::string defaultColourNameText();

// Value text of the first entry for name (or its "色" variant), or nothing.
std::optional<std::string> lookupColourName(const uint8_t *data, size_t size,
                                            const AnsiCodec &codec, const char *name);

// New content of the file after registering name = colour, or nothing when it stays as it is
// (same value, or the user declined).
std::optional<std::vector<uint8_t>> registerColourName(const uint8_t *data, size_t size,
                                                       const AnsiCodec &codec, const char *name,
                                                       uint32_t colour, Prompt &prompt);

} // namespace tintbox
