/*
 * Finds and registers colour names in the bytes of a colour-name file. Both operations first split
 * the bytes into lines that carry two forms: ANSI text for comparing and the original content for
 * copying. Lookup returns the value text of the first line that matches. Registering searches the
 * same lines, asks the user through Prompt, and then builds a whole new file in the detected
 * encoding, leading mark included. Nothing is kept between calls, so the caller passes the current
 * bytes each time and stores the result itself.
 */
#include "tintbox/colour_names.h"

#include "host/sjis.h"

#include <cstdio>
#include <cstring>

namespace tintbox {

namespace {

const char kColourSuffix[] = "色";

struct NameLine {
    std::string ansi;     // the line as ANSI text, for comparing
    std::string raw;      // ANSI or UTF-8 files: the bytes without CR LF
    std::u16string units; // UTF-16 files: the units without CR and LF
    bool ended;           // followed by a line feed
};

// Sets encoding and mark for the caller as well: mark is the number of leading bytes skipped here,
// which registering writes back unchanged.
std::vector<NameLine> splitNameLines(const uint8_t *data, size_t size, const AnsiCodec &codec,
                                     TextEncoding &encoding, size_t &mark) {
    encoding = detectEncoding(data, size, &mark);
    std::vector<NameLine> lines;
    if (encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be) {
        std::u16string all =
            unitsFromBytes(data + mark, size - mark, encoding == TextEncoding::Utf16Be);
        NameLine cur{{}, {}, {}, false};
        for (char16_t u : all) {
            // Only a line feed ends a line. In UTF-16 a carriage return is dropped wherever it
            // stands, while the byte branch below removes just one directly before the line feed.
            if (u == u'\n') {
                cur.ended = true;
                lines.push_back(std::move(cur));
                // The moved-from line has unspecified strings and still says ended, so it is built
                // anew.
                cur = NameLine{{}, {}, {}, false};
            } else if (u != u'\r') {
                cur.units.push_back(u);
            }
        }
        // Text after the last line feed is kept with ended false. "a\nb" gives two lines, the
        // second not ended; "a\n" gives one.
        if (!cur.units.empty()) lines.push_back(std::move(cur));
        for (NameLine &l : lines)
            l.ansi = codec.toAnsi(l.units);
        return lines;
    }
    const char *s = reinterpret_cast<const char *>(data + mark);
    size_t n = size - mark, start = 0;
    auto push = [&](size_t end, bool ended) {
        std::string raw(s + start, end - start);
        if (ended && !raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string ansi = encoding == TextEncoding::Utf8 ? codec.toAnsi(utf8ToUtf16(raw)) : raw;
        lines.push_back(NameLine{std::move(ansi), std::move(raw), {}, ended});
    };
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '\n') {
            push(i, true);
            start = i + 1;
        }
    }
    // A file that ends in a line feed has start == n here and gets no extra empty line.
    if (start < n) push(n, false);
    return lines;
}

// The value text when line is "name=...", else nothing.
std::optional<std::string> valueAfter(const std::string &line, const std::string &name) {
    // The size test comes first so that line[name.size()] exists. The match is exact, with no
    // trimming or case folding: "red" fits "red=FF0000" but neither "redder=FF0000" nor "red
    // =FF0000".
    if (name.empty() || line.size() <= name.size() || line.compare(0, name.size(), name) != 0 ||
        line[name.size()] != '=')
        return std::nullopt;
    std::string value = line.substr(name.size() + 1);
    // The value stops at an embedded NUL, as it would for a reader of C strings.
    size_t nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul);
    return value;
}

bool endsWithColourSuffix(const std::string &name) {
    // The last character, stepped to from the start, must be "色" itself.
    size_t i = 0, last = 0;
    // In Shift-JIS the second byte of a character can have the value of a first byte, so comparing
    // just the final bytes could match across two characters. Walking from the start leaves last
    // on a true character boundary.
    while (i < name.size()) {
        last = i;
        i += sjis::charLength(name.data(), i, name.size());
    }
    return name.size() > 1 && name.compare(last, std::string::npos, kColourSuffix) == 0;
}

// The mask keeps the text at six digits: 0xFF gives "0000FF".
std::string hex6(uint32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(c & 0xFFFFFF));
    return buf;
}

// Collects the new file in the encoding of the old one. It holds the codec by reference, so the
// codec must outlive it.
class Writer {
  public:
    Writer(TextEncoding e, const AnsiCodec &codec) : e_(e), codec_(codec) {}
    void bytes(const uint8_t *d, size_t n) { out_.insert(out_.end(), d, d + n); }
    // A copied line, as it stood in the file.
    void copy(const NameLine &l) {
        // UTF-16 units carry no break of their own, so one is added even to a last line that had
        // none. The byte branch adds it only to ended lines, and registerColourName makes up for
        // that difference.
        if (utf16()) {
            appendUnits(out_, l.units + u"\r\n", be());
            return;
        }
        out_.insert(out_.end(), l.raw.begin(), l.raw.end());
        if (l.ended) text("\r\n");
    }
    // A line of ANSI text with its line break.
    void line(const std::string &ansi) {
        if (utf16()) {
            appendUnits(out_, codec_.fromAnsi(ansi) + u"\r\n", be());
            return;
        }
        text(e_ == TextEncoding::Utf8 ? utf16ToUtf8(codec_.fromAnsi(ansi)) : ansi);
        text("\r\n");
    }
    // Appends the bytes unconverted, which suits the byte encodings but would misalign UTF-16
    // output.
    void text(const std::string &s) { out_.insert(out_.end(), s.begin(), s.end()); }
    bool utf16() const { return e_ == TextEncoding::Utf16Le || e_ == TextEncoding::Utf16Be; }
    bool be() const { return e_ == TextEncoding::Utf16Be; }
    std::vector<uint8_t> take() { return std::move(out_); }

  private:
    TextEncoding e_;
    const AnsiCodec &codec_;
    std::vector<uint8_t> out_;
};

} // namespace

std::string defaultColourNameText() {
    static const char *const kLines[] = {
        ";色名=RRGGBBのようにして保存しておくと、呼び出すときに使えます",
        ";例 red=FF0000とすれば赤になります、色名は英数字、カナひら漢字が使えます",
        "red=FF0000",
        "green=00FF00",
        "blue=0000FF",
        "yellow=FFFF00",
        "aqua=00FFFF",
        "magenta=FF00FF",
        "white=FFFFFF",
        "赤=FF0000",
        "緑=00FF00",
        "青=0000FF",
        "黄=FFFF00",
        "水=00FFFF",
        "紫=FF00FF",
        "白=FFFFFF",
    };
    std::string out;
    for (const char *l : kLines) {
        if (!out.empty()) out += "\r\n";
        out += l;
    }
    return out;
}

std::optional<std::string> lookupColourName(const uint8_t *data, size_t size,
                                            const AnsiCodec &codec, const char *name) {
    std::string first = name ? name : "";
    if (first.empty()) return std::nullopt;
    // Swaps between the two spellings: "赤" also tries "赤色", and "赤色" also tries "赤". The name "色"
    // alone leaves an empty variant, which valueAfter rejects. sizeof counts the terminator, hence
    // the - 1.
    std::string second = endsWithColourSuffix(first)
                             ? first.substr(0, first.size() - (sizeof kColourSuffix - 1))
                             : first + kColourSuffix;
    TextEncoding e;
    size_t mark;
    // Both spellings are tried on a line before the next is read, so the earlier line wins: an
    // earlier "赤色=" beats a later "赤=" even when "赤" was asked for.
    for (const NameLine &l : splitNameLines(data, size, codec, e, mark)) {
        if (!l.ansi.empty() && l.ansi[0] == ';') continue;
        if (auto v = valueAfter(l.ansi, first)) return v;
        if (auto v = valueAfter(l.ansi, second)) return v;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> registerColourName(const uint8_t *data, size_t size,
                                                       const AnsiCodec &codec, const char *name,
                                                       uint32_t colour, Prompt &prompt) {
    std::string key = name ? name : "";
    if (key.empty()) return std::nullopt;
    TextEncoding e;
    size_t mark;
    std::vector<NameLine> lines = splitNameLines(data, size, codec, e, mark);
    // lines.size() stands for "not found". The search takes the exact name without its "色" variant
    // and stops at the first match, so later duplicates stay as they are.
    size_t found = lines.size();
    for (size_t i = 0; i < lines.size() && found == lines.size(); ++i)
        if (!(lines[i].ansi.size() && lines[i].ansi[0] == ';') && valueAfter(lines[i].ansi, key))
            found = i;

    colour &= 0xFFFFFF;
    std::string entryLine = key + "=" + hex6(colour);
    Writer w(e, codec);
    w.bytes(data, mark);
    char question[512];
    if (found < lines.size()) {
        // The temporary string lives until the end of this statement, so its c_str() is valid
        // during the call.
        uint32_t old = parseHexColour(valueAfter(lines[found].ansi, key)->c_str(), 0);
        if (old == colour) return std::nullopt;
        // A long name is cut to fit the question; the entry line keeps it whole.
        std::snprintf(question, sizeof question,
                      "同名の色(%s)がありますが、値が違います\n#%06Xを#%06Xで上書きしますか?",
                      key.c_str(), static_cast<unsigned>(old), static_cast<unsigned>(colour));
        if (!prompt.askYesNo(question, "確認")) return std::nullopt;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i != found)
                w.copy(lines[i]);
            else
                w.line(entryLine); // a written entry line always ends with its line break
        }
        return w.take();
    }
    std::snprintf(question, sizeof question, "新しく色名(%s)、値(#%06X)を登録しますか?",
                  key.c_str(), static_cast<unsigned>(colour));
    if (!prompt.askYesNo(question, "確認")) return std::nullopt;
    for (const NameLine &l : lines)
        w.copy(l);
    // In the byte encodings an unended last line was copied without a break, and the new entry
    // would run on from it as "blue=0000FFred=FF0000".
    if (!w.utf16() && !lines.empty() && !lines.back().ended) w.text("\r\n");
    w.line(entryLine);
    return w.take();
}

} // namespace tintbox
