// Palettes of 32 named colours and the text format they are stored in. No Windows header:
// the same code is built natively and runs under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tintbox {

inline constexpr int kPaletteSize = 32;
inline constexpr size_t kNameMax = 127;     // bytes of a colour name, without the NUL
inline constexpr size_t kLineMax = 260;     // bytes of one palette-file line
inline constexpr size_t kIdentityMax = 260; // bytes of a folder or palette name
inline constexpr int kMyPaletteSize = 16;
inline constexpr int kMyPaletteStored = 15; // entry 15 is the previous-colour slot

struct PaletteEntry {
    uint32_t colour; // 0x00RRGGBB
    char name[kNameMax + 1];
};

struct Palette {
    PaletteEntry entries[kPaletteSize];
};

// The built-in palette "DEFAULT", never stored.
const Palette &defaultPalette();
uint32_t defaultColour(int index);
extern const uint32_t kDefaultMyPalette[kMyPaletteSize];

// Windows and the editor keep colours as 0x00BBGGRR.
constexpr uint32_t swapRedBlue(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

enum class TextEncoding { Ansi, Utf16Le, Utf16Be, Utf8 };

// Encoding told by the first bytes; *markLength receives the length of the mark.
TextEncoding detectEncoding(const uint8_t *data, size_t size, size_t *markLength);

// Conversions between the ANSI code page and UTF-16, supplied by the platform layer.
struct AnsiCodec {
    std::string (*toAnsi)(const std::u16string &wide);
    std::u16string (*fromAnsi)(const std::string &ansi);
};

// UTF-8 <-> UTF-16; invalid UTF-8 becomes U+FFFD, one per bad byte.
std::u16string utf8ToUtf16(const std::string &utf8);
std::string utf16ToUtf8(const std::u16string &wide);
// UTF-16 units of a byte buffer in the given byte order; an odd last byte is dropped.
std::u16string unitsFromBytes(const uint8_t *data, size_t size, bool bigEndian);
void appendUnits(std::vector<uint8_t> &out, const std::u16string &units, bool bigEndian);

// The whole file as ANSI lines: the mark decides the encoding, lines end at a line feed and
// lose the carriage return before it (the text-mode reading of the format).
std::vector<std::string> readAnsiLines(const uint8_t *data, size_t size, const AnsiCodec &codec,
                                       TextEncoding *encoding);

uint32_t parseHexColour(const char *text, int index);

// The in-place scan that turns typed colour text into canonical "RRGGBB;name,..." text.
void normaliseLine(std::string &line);

// Reads palette file bytes into palette (all names cleared first); returns the encoding.
// When memory runs out (std::bad_alloc) the palette is left as it was.
TextEncoding parsePalette(const uint8_t *data, size_t size, const AnsiCodec &codec,
                          Palette &palette);

// Palette text in the given encoding, mark included, eight CR LF lines.
std::vector<uint8_t> formatPalette(const Palette &palette, TextEncoding encoding,
                                   const AnsiCodec &codec);

// Stores text into an entry's name, cut at the name limit on a character boundary.
void setEntryName(PaletteEntry &entry, const char *text);

struct NameCheck {
    bool accepted;
    std::string name;     // the cleaned name, as typed
    const char *reserved; // the reserved name that refused it, or null
};
NameCheck validatePaletteName(const char *text);

// "mypalette" setting: 15 groups of "RRGGBB,".
void parseMyPalette(const char *text, uint32_t myPalette[kMyPaletteSize]);
std::string formatMyPalette(const uint32_t myPalette[kMyPaletteSize]);

// "select" setting: "folder\name" or "name", inside double quotes when the profile would
// otherwise trim or unquote it.
void splitSelect(const char *text, std::string &folder, std::string &name);
std::string joinSelect(const std::string &folder, const std::string &name);

// The delete list: one path per line, as appended in text mode; empty lines name nothing.
std::vector<std::string> parseDeleteList(const uint8_t *data, size_t size);

} // namespace tintbox
