/*
 * Turns palette files, the stored settings values and the delete list from bytes into memory, and
 * palettes and settings back into text, without opening a file itself. Reading a palette goes from
 * the encoding mark to ANSI lines, then to a canonical form of the line, which is cut at commas
 * into fields and at semicolons into colour and name. Writing runs the other way and shortens
 * names to the line limit that reading applies, so what is written can be read back whole. In
 * between, text is ANSI with double-byte characters, so scans and cuts go through the sjis
 * helpers. No call leaves state behind for the next one.
 */
#include "tintbox/palette_store.h"

#include "host/sjis.h"

#include <cstdio>
#include <cstring>

namespace tintbox {

namespace {

// Row r, field f of a palette file is entry r + 8 * f, so each group of eight here is one column
// of the grid. The table is a compile-time constant and can be read before any static object has
// been built.
constexpr uint32_t kDefaultColours[kPaletteSize] = {
    0xFFFFFF, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0x000000,
    0xE0E0E0, 0xFF8080, 0xFFFF80, 0x80FF80, 0x80FFFF, 0x8080FF, 0xFF80FF, 0xC0C0C0,
    0x808080, 0x800000, 0x808000, 0x008000, 0x008080, 0x000080, 0x800080, 0x606060,
    0x404040, 0x400000, 0x404000, 0x004000, 0x004040, 0x000040, 0x400040, 0x202020,
};
// Entries 8 to 31 have no built-in name.
const char *const kDefaultNames[8] = {"白", "赤", "黄色", "緑", "水色", "青", "紫", "黒"};

// The empty initialiser zeroes the name buffers, so entries that get no name here still hold a
// terminated empty string.
Palette makeDefault() {
    Palette p{};
    for (int j = 0; j < kPaletteSize; ++j) {
        p.entries[j].colour = kDefaultColours[j];
        if (j < 8) setEntryName(p.entries[j], kDefaultNames[j]);
    }
    return p;
}

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}

// Double-byte characters the scan treats specially, by their 16-bit code.
constexpr unsigned kIdeographicSpace = 0x8140, kIdeoComma = 0x8141, kFullComma = 0x8143,
                   kFullColon = 0x8146, kFullSemicolon = 0x8147;

// Returns -1 for a character that is not a hex digit; parseHexColour counts that as zero but also
// tests for it at the end of the text.
int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Text-mode line: without its line feed and the carriage return before it.
void pushLine(std::vector<std::string> &lines, std::string line) {
    // One carriage return is taken off; a line ending in two keeps the first.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
}

// Empty lines inside the text are kept, because a line's position is its row in the palette.
// "a\nb" and "a\nb\n" both give two lines, and empty input gives none.
std::vector<std::string> splitLines(const char *s, size_t n) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '\n') {
            pushLine(lines, std::string(s + start, i - start));
            start = i + 1;
        }
    }
    if (start < n) pushLine(lines, std::string(s + start, n - start));
    return lines;
}

// Keeps at most max bytes, never half a double-byte character.
void cutAnsi(std::string &s, size_t max) {
    s.resize(sjis::fitLength(s.data(), s.size(), max));
}

// Keeps at most max bytes of UTF-8, never half a sequence.
void cutUtf8(std::string &s, size_t max) {
    if (s.size() <= max) return;
    size_t n = max;
    // s[n] is the first byte to be dropped, and it exists because s is longer than max. While it
    // is a continuation byte the cut lies inside a sequence. With max 260 and a three-byte
    // character at 259 to 261, n steps from 260 to the lead byte at 259, and 259 bytes stay.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
}

// A line of a file can end in half a character; written before a separator, that lead byte
// would take the separator for its second byte.
bool endsInLoneLeadByte(const std::string &s) {
    // The walk starts at the front because a second byte can have the value of a lead byte;
    // looking at the last byte alone could not tell the two apart. After the loop, last is where
    // the final character begins.
    size_t i = 0, last = 0;
    while (i < s.size()) {
        last = i;
        i += sjis::charLength(s.data(), i, s.size());
    }
    return !s.empty() && i - last == 1 && sjis::isLeadByte(static_cast<unsigned char>(s[last]));
}

void cutAtNul(std::string &s) {
    size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
}

} // namespace

const uint32_t kDefaultMyPalette[kMyPaletteSize] = {
    0xFF0000, 0xFF8080, 0x800000, 0x400000, 0x00FF00, 0x80FF80, 0x008000, 0x004000,
    0x0000FF, 0x8080FF, 0x000080, 0x000040, 0xFFFFFF, 0x808080, 0x000000, 0x000000,
};

// Made when the module is loaded: a function's static would be made on first use, and the
// C++ runtime's set-up for that crashes when its allocation fails.
const Palette g_defaultPalette = makeDefault();

// The object is built by a static initialiser, so a static initialiser in another source file must
// not rely on it being filled yet.
const Palette &defaultPalette() {
    return g_defaultPalette;
}

// An index outside 0 to 31 gives black instead of reading past the table.
uint32_t defaultColour(int index) {
    return index >= 0 && index < kPaletteSize ? kDefaultColours[index] : 0;
}

// A null text stores the empty name. The buffer size passed on includes the byte for the NUL.
void setEntryName(PaletteEntry &entry, const char *text) {
    sjis::copyBounded(entry.name, sizeof entry.name, text ? text : "");
}

// The length is tested before any byte is read, so short or empty input falls through to Ansi with
// a mark of 0. UTF-8 text without its mark is therefore taken for ANSI as well.
TextEncoding detectEncoding(const uint8_t *d, size_t n, size_t *markLength) {
    size_t mark = 0;
    TextEncoding e = TextEncoding::Ansi;
    if (n >= 2 && d[0] == 0xFF && d[1] == 0xFE) {
        e = TextEncoding::Utf16Le, mark = 2;
    } else if (n >= 2 && d[0] == 0xFE && d[1] == 0xFF) {
        e = TextEncoding::Utf16Be, mark = 2;
    } else if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        e = TextEncoding::Utf8, mark = 3;
    }
    if (markLength) *markLength = mark;
    return e;
}

std::u16string utf8ToUtf16(const std::string &s) {
    std::u16string out;
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        // Length 0 stands for a byte that cannot begin a sequence: a stray continuation byte, or
        // 0xF8 and above.
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        // A sequence that would run past the end is refused here, before its continuation bytes
        // are read.
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // The bytes C0 AF, for example, decode to 0x2F, which is below the 0x80 that two bytes
        // must reach. When ok is still true, len is 1 to 4 and a valid index into kMin.
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(u'\uFFFD');
            // Only the one byte is skipped, so a good character right after a broken lead byte
            // survives: E3 41 42 becomes U+FFFD, A, B.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Twenty bits remain, ten for each half. U+1F600 leaves 0xF600, which gives 0xD800 +
            // 0x3D and 0xDC00 + 0x200, the pair D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string utf16ToUtf8(const std::u16string &w) {
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
            w[i + 1] <= 0xDFFF) {
            // The reverse of the split in utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra increment passes over the second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Half a pair has no valid UTF-8 form, so it is replaced to keep the output well
            // formed.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Four, six and six bits: U+3042 becomes E3 81 82.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string unitsFromBytes(const uint8_t *d, size_t n, bool bigEndian) {
    std::u16string out;
    out.reserve(n / 2);
    for (size_t i = 0; i + 1 < n; i += 2)
        out.push_back(
            static_cast<char16_t>(bigEndian ? (d[i] << 8) | d[i + 1] : d[i] | (d[i + 1] << 8)));
    return out;
}

// The byte order comes from the flag and not from the machine: U+3042 is appended as 30 42 when
// bigEndian is set, else as 42 30.
void appendUnits(std::vector<uint8_t> &out, const std::u16string &units, bool bigEndian) {
    for (char16_t u : units) {
        uint8_t hi = static_cast<uint8_t>(u >> 8), lo = static_cast<uint8_t>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
}

std::vector<std::string> readAnsiLines(const uint8_t *data, size_t size, const AnsiCodec &codec,
                                       TextEncoding *encoding) {
    size_t mark = 0;
    TextEncoding e = detectEncoding(data, size, &mark);
    if (encoding) *encoding = e;
    const uint8_t *body = data + mark;
    size_t n = size - mark;
    if (e == TextEncoding::Utf16Le || e == TextEncoding::Utf16Be) {
        // UTF-16 is converted before it is split, because the byte 0x0A also occurs inside other
        // units, such as U+300A, and a split on bytes would tear them apart.
        std::string ansi = codec.toAnsi(unitsFromBytes(body, n, e == TextEncoding::Utf16Be));
        return splitLines(ansi.data(), ansi.size());
    }
    // Here the split can come first: neither a UTF-8 sequence nor a double-byte character contains
    // the byte 0x0A.
    std::vector<std::string> lines = splitLines(reinterpret_cast<const char *>(body), n);
    if (e == TextEncoding::Utf8)
        for (std::string &line : lines)
            line = codec.toAnsi(utf8ToUtf16(line));
    return lines;
}

// Null or empty text yields the built-in colour for index. Otherwise the last six characters
// count, so "#FF8000" reads as FF8000, and shorter text fills from the right: "FF" is 0x0000FF.
uint32_t parseHexColour(const char *text, int index) {
    size_t len = text ? std::strlen(text) : 0;
    if (len == 0) return defaultColour(index);
    const char *s = len > 6 ? text + len - 6 : text;
    uint32_t v = 0;
    for (const char *p = s; *p; ++p) {
        int d = hexDigit(static_cast<unsigned char>(*p));
        v = (v << 4) | static_cast<uint32_t>(d < 0 ? 0 : d);
    }
    // Text that ends in a non-digit loses its whole low byte, not just the last digit: "12345G" is
    // first read as 0x123450 and then becomes 0x123400.
    if (hexDigit(static_cast<unsigned char>(text[len - 1])) < 0) v &= ~0xFFu;
    return v;
}

// Value drops blanks and folds full-width digits and separators to ASCII, NameStart drops the
// blanks before a name, and Name copies characters until a comma starts the next value. "ff 80 00
// : red , 00FF00" becomes "ff8000;red ,00FF00"; the blank after the name stays.
void normaliseLine(std::string &line) {
    enum { Value, NameStart, Name } state = Value;
    std::string out;
    // No character grows in the scan, so the input's length is enough room.
    out.reserve(line.size());
    const char *s = line.data();
    size_t n = line.size();
    for (size_t i = 0; i < n;) {
        size_t len = sjis::charLength(s, i, n);
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (len == 2) {
            unsigned code = (c << 8) | static_cast<unsigned char>(s[i + 1]);
            bool comma = code == kIdeoComma || code == kFullComma;
            if (state == Value) {
                if (code == kIdeographicSpace) {
                } else if (comma) {
                    out.push_back(',');
                } else if (code == kFullColon || code == kFullSemicolon) {
                    out.push_back(';');
                    state = NameStart;
                } else if (code >= 0x824F && code <= 0x8258) {
                    // The full-width digits are consecutive codes: 0x8250 is one above 0x824F and
                    // becomes '1'. Letters work the same way, and the full-width lower-case ones
                    // come out as capitals.
                    out.push_back(static_cast<char>('0' + (code - 0x824F)));
                } else if (code >= 0x8260 && code <= 0x8265) {
                    out.push_back(static_cast<char>('A' + (code - 0x8260)));
                } else if (code >= 0x8281 && code <= 0x8286) {
                    out.push_back(static_cast<char>('A' + (code - 0x8281)));
                } else {
                    out.append(s + i, 2);
                }
            } else if (state == NameStart) {
                if (code == kIdeographicSpace) {
                } else if (comma) {
                    out.push_back(',');
                    state = Value;
                } else {
                    out.append(s + i, 2);
                    state = Name;
                }
            } else if (comma) {
                // Either full-width comma ends a name just as ',' does, so a name read from a file
                // contains none of the three.
                out.push_back(',');
                state = Value;
            } else {
                out.append(s + i, 2);
            }
        } else if (state == Value) {
            if (isBlank(c)) {
            } else if (c == ':' || c == ';') {
                out.push_back(';');
                state = NameStart;
            } else {
                out.push_back(static_cast<char>(c));
            }
        } else if (state == NameStart) {
            if (isBlank(c)) {
            } else {
                out.push_back(static_cast<char>(c));
                state = c == ',' ? Value : Name;
            }
        } else {
            out.push_back(static_cast<char>(c));
            if (c == ',') state = Value;
        }
        i += len;
    }
    line.swap(out);
}

TextEncoding parsePalette(const uint8_t *data, size_t size, const AnsiCodec &codec,
                          Palette &result) {
    // Read into a copy: when memory runs out part-way the palette stays as it was.
    Palette palette = result;
    TextEncoding encoding;
    size_t mark = 0;
    detectEncoding(data, size, &mark);
    std::vector<std::string> lines;
    if (detectEncoding(data, size, nullptr) == TextEncoding::Utf8) {
        // The limit applies to the bytes read, before the conversion.
        std::vector<std::string> raw =
            splitLines(reinterpret_cast<const char *>(data + mark), size - mark);
        // Rows past the eighth are not converted, as the palette has no place for them.
        for (size_t r = 0; r < raw.size() && r < 8; ++r) {
            cutUtf8(raw[r], kLineMax);
            lines.push_back(codec.toAnsi(utf8ToUtf16(raw[r])));
        }
        encoding = TextEncoding::Utf8;
    } else {
        lines = readAnsiLines(data, size, codec, &encoding);
    }
    for (PaletteEntry &e : palette.entries)
        e.name[0] = '\0';
    for (int r = 0; r < 8; ++r) {
        // The built-in colours go in before it is known whether the row exists, so a missing line
        // or field leaves a defined colour and no name.
        for (int f = 0; f < 4; ++f)
            palette.entries[r + 8 * f].colour = defaultColour(r + 8 * f);
        if (static_cast<size_t>(r) >= lines.size()) continue;
        std::string line = lines[r];
        // Text stops at a NUL, as it would in a C string; an over-long line is cut so the
        // rows after it stay where they are.
        cutAtNul(line);
        // The cut comes before normaliseLine, so blanks and full-width forms that the scan would
        // drop or shorten still count towards the limit.
        cutAnsi(line, kLineMax);
        normaliseLine(line);
        const char *s = line.c_str();
        size_t n = line.size(), start = 0;
        // start may equal n: after "FF0000," the second field is empty and takes its built-in
        // colour. Fields after the fourth are ignored.
        for (int f = 0; f < 4 && start <= n; ++f) {
            size_t end = start + sjis::find(s + start, n - start, ',');
            std::string field(s + start, end - start);
            size_t semi = sjis::find(field.data(), field.size(), ';');
            PaletteEntry &entry = palette.entries[r + 8 * f];
            // The name has to be copied out before the field is cut back to its colour part, since
            // the cut removes it.
            if (semi < field.size()) {
                setEntryName(entry, field.c_str() + semi + 1);
                field.resize(semi);
            }
            entry.colour = parseHexColour(field.c_str(), r + 8 * f);
            if (end >= n) break;
            start = end + 1;
        }
    }
    result = palette;
    return encoding;
}

std::vector<uint8_t> formatPalette(const Palette &palette, TextEncoding encoding,
                                   const AnsiCodec &codec) {
    // Bytes a name takes where the reading limit counts them: UTF-8 files are cut before they
    // are converted, the others as ANSI text.
    auto measure = [&](const std::string &ansi) {
        return encoding == TextEncoding::Utf8 ? utf16ToUtf8(codec.fromAnsi(ansi)).size()
                                              : ansi.size();
    };
    std::string text;
    for (int r = 0; r < 8; ++r) {
        // Four names of the longest kind do not fit in a line that is read back whole, so
        // names give way from the right of the line; the colours are always written.
        size_t room = kLineMax - (4 * 6 + 3);
        for (int f = 0; f < 4; ++f) {
            const PaletteEntry &e = palette.entries[r + 8 * f];
            char hex[16];
            std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(e.colour & 0xFFFFFF));
            if (f) text.push_back(',');
            text += hex;
            std::string name = e.name;
            // room is unsigned, so the test for zero must come before room - 1, which would wrap
            // to a huge value. One character goes per turn. A name ending in half a character is
            // shortened too, since that byte would swallow the comma or line end behind it.
            while (!name.empty() &&
                   (room == 0 || measure(name) > room - 1 || endsInLoneLeadByte(name)))
                name.resize(sjis::fitLength(name.data(), name.size(), name.size() - 1));
            if (!name.empty()) {
                text.push_back(';');
                text += name;
                room -= 1 + measure(name);
            }
        }
        text += "\r\n";
    }
    std::vector<uint8_t> out;
    switch (encoding) {
    // ANSI output carries no mark, which is how detectEncoding recognises it.
    case TextEncoding::Ansi: out.assign(text.begin(), text.end()); break;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: {
        bool be = encoding == TextEncoding::Utf16Be;
        out = be ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
        appendUnits(out, codec.fromAnsi(text), be);
        break;
    }
    case TextEncoding::Utf8: {
        std::string u8 = utf16ToUtf8(codec.fromAnsi(text));
        out = {0xEF, 0xBB, 0xBF};
        out.insert(out.end(), u8.begin(), u8.end());
        break;
    }
    }
    return out;
}

// Cleans the name first and compares it afterwards, so "c:on" is refused as CON. A name of which
// nothing is left comes back accepted and empty, and the caller has to test for that.
NameCheck validatePaletteName(const char *text) {
    static const char *const kReservedNames[28] = {
        "DEFAULT", "CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM0", "COM1", "COM2", "COM3",
        "COM4",    "COM5", "COM6", "COM7", "COM8", "COM9",   "LPT0", "LPT1", "LPT2", "LPT3",
        "LPT4",    "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",   ".",    "..",
    };
    NameCheck result{false, {}, nullptr};
    const char *s = text ? text : "";
    size_t n = std::strlen(s);
    for (size_t i = 0; i < n;) {
        size_t len = sjis::charLength(s, i, n);
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Double-byte characters pass whole: their second byte can have the value of a backslash
        // or bar, as in 0x95 0x5C.
        if (len == 2 || !(c <= 0x1F || std::strchr("\",./:;=[]\\|", c)))
            result.name.append(s + i, len);
        i += len;
    }
    // The capitals serve the comparison; the result keeps the case that was typed. Second bytes in
    // the range of a to z are stepped over, as changing them would change the character.
    std::string upper = result.name;
    for (size_t i = 0; i < upper.size();) {
        size_t len = sjis::charLength(upper.data(), i, upper.size());
        if (len == 1 && upper[i] >= 'a' && upper[i] <= 'z')
            upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
        i += len;
    }
    for (const char *reserved : kReservedNames) {
        if (upper == reserved) {
            result.reserved = reserved;
            return result;
        }
    }
    result.accepted = true;
    return result;
}

// Group k starts at 7 * k and expects the capital digits formatMyPalette writes. The last comma
// may be missing: "FF0000,00FF00" has 13 characters and gives two entries. Null text changes
// nothing.
void parseMyPalette(const char *text, uint32_t my[kMyPaletteSize]) {
    if (!text) return;
    size_t n = std::strlen(text);
    // Only complete groups are taken; a short value leaves the remaining entries as they are.
    for (int k = 0; k < kMyPaletteStored && static_cast<size_t>(7 * k + 6) <= n; ++k) {
        uint32_t v = 0;
        for (int i = 0; i < 6; ++i) {
            unsigned char c = static_cast<unsigned char>(text[7 * k + i]);
            int d = (c >= 'A' && c <= 'F') ? c - 'A' + 10 : c - '0';
            v = v * 16 + static_cast<uint32_t>(d);
        }
        my[k] = v & 0xFFFFFF;
    }
}

// Gives 105 characters, 15 groups of seven, each with its comma; entry 15 is not written.
std::string formatMyPalette(const uint32_t my[kMyPaletteSize]) {
    std::string out;
    for (int k = 0; k < kMyPaletteStored; ++k) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%06X,", static_cast<unsigned>(my[k] & 0xFFFFFF));
        out += buf;
    }
    return out;
}

// Without a backslash the whole text is the name and folder is emptied, which stands for the top
// level.
void splitSelect(const char *text, std::string &folder, std::string &name) {
    std::string s = text ? text : "";
    // Quotes that joinSelect added, should the profile hand them back; no name holds one.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    size_t bs = sjis::find(s.data(), s.size(), '\\');
    if (bs < s.size()) {
        folder = s.substr(0, bs);
        name = s.substr(bs + 1);
    } else {
        folder.clear();
        name = s;
    }
    cutAnsi(folder, kIdentityMax);
    cutAnsi(name, kIdentityMax);
}

std::string joinSelect(const std::string &folder, const std::string &name) {
    std::string s = folder.empty() ? name : folder + "\\" + name;
    // The profile trims blanks around a value and drops quotes enclosing it, so such a name
    // would come back as another palette's; double quotes keep it whole.
    bool enclosed =
        s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front();
    // The test looks at the joined text, so a blank at the end of the name matters even when a
    // folder stands before it. Empty text stays unquoted.
    if (!s.empty() && (isBlank(s.front()) || isBlank(s.back()) || enclosed)) return '"' + s + '"';
    return s;
}

std::vector<std::string> parseDeleteList(const uint8_t *data, size_t size) {
    std::vector<std::string> paths;
    const char *text = reinterpret_cast<const char *>(data);
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        std::string path(text + start, end - start);
        // When the last line has no line feed, start ends up one past size, which also stops the
        // loop.
        start = end + 1;
        if (!path.empty() && path.back() == '\r') path.pop_back();
        // The list is a text file: a NUL ends the path it is in.
        path.resize(sjis::boundedLength(path.c_str(), path.size()));
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace tintbox
