/*
 * Builds the text of object files from a selection and gathers the script parameters that go into
 * them. Both writers take the same path: for each entry they accept, ExoLayout::beginSection first
 * writes the headers that are due, the writer appends the section's own lines, and finish closes
 * the object at the end. Since the project header is written with the first section, a selection
 * without a usable entry gives an empty string. Script parameters come through the caller's
 * reader; readScriptHeader can serve as its core, finding the file, parsing it and falling back to
 * defaults when it cannot be read.
 */
#include "exo.h"

#include "text.h"

#include <cstdio>
#include <cstring>

namespace anmshelf {

// A const at namespace scope is local to its source file by default; extern makes this name refer
// to the definition elsewhere.
extern const char kTextObjectBase[];

ExoMode exoModeFromKeys(const ExoKeys &keys, bool shiftCounts) {
    if (shiftCounts && keys.shift) return ExoMode::FilterObject;
    if (keys.ctrl) return ExoMode::Figure;
    if (keys.i) return ExoMode::Image;
    if (keys.m) return ExoMode::Movie;
    if (keys.t) return ExoMode::Text;
    if (keys.f) return ExoMode::FrameBuffer;
    return ExoMode::Effect;
}

ExoMode scriptExoMode(const ExoKeys &keys) {
    return exoModeFromKeys(keys, false);
}

// A mode added to the enum counts as media unless it is excluded here; it then needs a text in
// mediaBase, because beginSection reserves section 0 for it.
bool isMediaMode(ExoMode mode) {
    return mode != ExoMode::Effect && mode != ExoMode::FilterObject;
}

namespace {

// Each literal finishes the object header with camera=0 and then brings its own [0.0] section,
// which is why the first effect after it gets number 1.
const char *mediaBase(ExoMode mode) {
    switch (mode) {
    case ExoMode::Figure:
        return "camera=0\n[0.0]\n_name=図形\nサイズ=100\n縦横比=0.0\nライン幅=4000\ntype=1\n"
               "color=ffffff\nname=\n";
    case ExoMode::Image: return "camera=0\n[0.0]\n_name=画像ファイル\nfile=\n";
    case ExoMode::Movie:
        return "camera=0\n[0.0]\n_name=動画ファイル\n再生位置=1\n再生速度=100.0\nループ再生=0\n"
               "アルファチャンネルを読み込む=0\nfile=\n";
    case ExoMode::Text: return kTextObjectBase;
    case ExoMode::FrameBuffer:
        return "camera=0\n[0.0]\n_name=フレームバッファ\nフレームバッファをクリア=0\n";
    default: return "";
    }
}

// Text beyond 255 bytes is cut off, so formats must stay short. A format with a single %d simply
// ignores b.
void appendf(std::string &out, const char *format, int a, int b = 0) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    out += buffer;
}

// Numbering of objects and sections shared by both writers.
class ExoLayout {
  public:
    // Keeps references to out and metrics, so both must outlive the layout. The writers append to
    // the same string between calls, which makes the order of calls the order of the text.
    ExoLayout(std::string &out, ExoMode mode, const ProjectMetrics &metrics)
        : out_(out), media_(isMediaMode(mode)), overlay_(mode != ExoMode::FilterObject),
          mode_(mode), metrics_(metrics) {}

    // Writes whatever must come before the next section and returns its header.
    void beginSection() {
        int number;
        // Without media, sections run [0.0] to [0.9] and the eleventh becomes [1.0]. With media,
        // the base is [0.0], effects take [0.1] to [0.9], and the tenth effect moves on to [1.0].
        if (count_ == 0) {
            char header[256];
            std::snprintf(header, sizeof header,
                          "[exedit]\nwidth=%d\nheight=%d\nrate=%d\nscale=%d\nlength=10\n"
                          "audio_rate=%d\naudio_ch=%d\n",
                          metrics_.width, metrics_.height, metrics_.rate, metrics_.scale,
                          metrics_.audioRate, metrics_.audioChannels);
            out_ += header;
            objectHeader();
            if (media_) {
                out_ += mediaBase(mode_);
                count_ = 2;
                number = 1;
            } else {
                count_ = 1;
                number = 0;
            }
        } else if (count_ == 10) {
            // The media object is full and must get its drawing section, [0.10], before the next
            // object header. Later objects hold effects only, so media_ is switched off.
            if (object_ == 0 && media_) {
                closingSection(10);
                media_ = false;
            }
            ++object_;
            objectHeader();
            count_ = 1;
            number = 0;
        } else {
            ++count_;
            number = count_ - 1;
        }
        appendf(out_, "[%d.%d]\n", object_, number);
    }

    void finish() {
        // count_ is also the next free section number: media with one effect has count_ 2 and is
        // closed by [0.2]. With no section begun, nothing is written.
        if (media_ && object_ == 0 && count_ > 0) closingSection(count_);
    }

  private:
    // Each further object goes one layer down at the same frames: object 1 gets layer=2. The
    // filter-object form differs by having no overlay line.
    void objectHeader() {
        appendf(out_,
                overlay_ ? "[%d]\nstart=1\nend=10\nlayer=%d\noverlay=1\n"
                         : "[%d]\nstart=1\nend=10\nlayer=%d\n",
                object_, object_ + 1);
    }
    void closingSection(int number) {
        appendf(out_,
                "[0.%d]\n_name=標準描画\nX=0.0\nY=0.0\nZ=0.0\n拡大率=100.00\n透明度=0.0\n"
                "回転=0.00\nblend=0\n",
                number);
    }

    std::string &out_;
    bool media_;
    bool overlay_;
    ExoMode mode_;
    const ProjectMetrics &metrics_;
    // Sections in the current object, the media base included; 0 only before the first
    // beginSection.
    int count_ = 0;
    int object_ = 0;
};

} // namespace

std::string writeFilterExo(const std::vector<FilterPick> &picks, ExoMode mode,
                           const ProjectMetrics &metrics) {
    std::string out;
    ExoLayout layout(out, mode, metrics);
    for (const FilterPick &pick : picks) {
        if (pick.index < 0 || pick.index >= kStdFilterCount) continue;
        const StdFilter &f = kStdFilters[pick.index];
        const char *text = mode == ExoMode::FilterObject ? f.filterObjectText : f.text;
        // Entries are skipped before beginSection, so they leave neither an empty section nor a
        // gap in the numbering.
        if (!text) continue;
        // A repeat of 0 or less still writes one section; a large one may run over into further
        // objects.
        for (int n = pick.repeat < 1 ? 1 : pick.repeat; n > 0; --n) {
            layout.beginSection();
            out += "_name=";
            out += f.name;
            out += '\n';
            out += text;
        }
    }
    layout.finish();
    return out;
}

std::string writeScriptExo(const std::vector<const ScriptEntry *> &selection, ExoMode mode,
                           const ProjectMetrics &metrics, const ScriptHeaderReader &reader) {
    // Scripts have no filter-object form here, so this mode falls back to a plain effect object
    // with its overlay line.
    if (mode == ExoMode::FilterObject) mode = ExoMode::Effect;
    std::string out;
    ExoLayout layout(out, mode, metrics);
    for (const ScriptEntry *entry : selection) {
        if (!entry || entry->hidden) continue;
        // An empty std::function tests false, and the script is then written with default values.
        ScriptHeader h = reader ? reader(*entry) : defaultScriptHeader();
        layout.beginSection();
        out += "_name=アニメーション効果\n";
        for (int k = 0; k < 4; ++k) {
            out += "track";
            out += static_cast<char>('0' + k);
            out += '=';
            // The value brings its own newline, as h.param does below. A reader that returned one
            // without it would make the next key run on in the same line.
            out += h.track[k];
        }
        appendf(out, "check0=%d\ntype=0\nfilter=0\n", h.check);
        out += "name=";
        out += listName(*entry);
        out += "\nparam=";
        out += h.param;
    }
    layout.finish();
    return out;
}

// ---- script headers ----

namespace {

bool startsWith(const std::string &s, const char *prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Cuts text (without its newline) to whole characters within max - 1 bytes and ends it
// with "\n", so that a long value never spills into the next line of the object file.
std::string boundedLine(const std::string &text, size_t max) {
    std::string body = text;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    // max includes the newline: with kTrackMax at 127, at most 126 bytes of text remain. Cutting
    // by whole characters avoids leaving half of a double-byte one.
    body.resize(fitWholeCharacters(body.data(), body.size(), max - 1));
    body += '\n';
    return body;
}

// Position of the quote closing a value that opens at `open`; npos without one. A quote
// preceded by a backslash is escaped unless that backslash is itself preceded by one.
size_t closingQuote(const std::string &s, size_t open) {
    const char quote = s[open];
    bool prev1 = false, prev2 = false; // previous characters are single-byte backslashes
    for (size_t i = open + 1; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // In code pages such as Shift-JIS the second byte of a character can equal a backslash, or
        // a brace in balancingBrace, so the pair is stepped over as one.
        if (isLeadByte(c) && i + 1 < s.size()) {
            prev2 = prev1;
            prev1 = false;
            i += 2;
            continue;
        }
        // In 'a\'b' the inner quote has prev1 alone set and is passed over; in 'a\\' both flags
        // are set and the quote closes the value.
        if (s[i] == quote && !(prev1 && !prev2)) return i;
        prev2 = prev1;
        prev1 = s[i] == '\\';
        ++i;
    }
    return std::string::npos;
}

// open must index a '{'. Returns the position of its partner, so "{1,{2,3}}" from 0 gives 8, or
// npos if the braces never balance. Braces inside quoted text count too.
size_t balancingBrace(const std::string &s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (isLeadByte(c) && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) return i;
        ++i;
    }
    return std::string::npos;
}

} // namespace

// Each item is a label, a comma, key=value and a semicolon; the labels are dropped.
// "--dialog:Size,size=10;Tint,col=5;" gives "size=10;col=5;": the first comma leads to key size,
// the value ends at the semicolon, and the next comma after it leads to col. A line without a
// comma gives an empty string.
std::string dialogItems(const std::string &line) {
    std::string param;
    size_t pos = line.find(',');
    if (pos == std::string::npos) return param;
    ++pos;
    for (;;) {
        size_t eq = line.find('=', pos);
        if (eq == std::string::npos) break;
        std::string key = line.substr(pos, eq - pos);
        size_t v = eq + 1;
        while (v < line.size() && line[v] == ' ')
            ++v;
        size_t valueEnd; // one past the value
        size_t nextFrom; // where the next item's comma is searched
        bool last = false;
        char first = v < line.size() ? line[v] : '\0';
        if (first == '\'' || first == '"' || first == '{') {
            // A quoted or braced value is measured to its closing mark, so commas and semicolons
            // inside it do not split the item. If the mark is missing, the rest of the line is the
            // value.
            size_t close = first == '{' ? balancingBrace(line, v) : closingQuote(line, v);
            if (close == std::string::npos) {
                valueEnd = line.size();
                nextFrom = line.size();
                last = true;
            } else {
                valueEnd = close + 1;
                // Steps over the closing mark and the character after it, normally the semicolon.
                // This can pass the end of the line, hence the >= test below.
                nextFrom = close + 2;
            }
        } else {
            size_t semi = v < line.size() ? line.find(';', v + 1) : std::string::npos;
            if (semi == std::string::npos) {
                valueEnd = line.size();
                nextFrom = line.size();
                last = true;
            } else {
                valueEnd = semi;
                nextFrom = semi + 1;
            }
        }
        param += key;
        param += '=';
        param.append(line, v, valueEnd - v);
        param += ';';
        if (last || nextFrom >= line.size()) break;
        size_t comma = line.find(',', nextFrom);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return param;
}

ScriptHeader defaultScriptHeader() {
    ScriptHeader h;
    for (auto &t : h.track)
        t = "0.00\n";
    h.param = "\n";
    return h;
}

// Walks the text line by line. With multiName, lines are ignored until the one starting with "@"
// and that name; without it, reading starts at once. In either case the next line starting with
// "@" ends the header.
ScriptHeader parseScriptHeader(const std::string &fileBytes, const char *multiName) {
    ScriptHeader h;
    const std::string text = textModeView(fileBytes);
    std::string marker;
    bool reading = multiName == nullptr;
    if (multiName) marker = std::string("@") + multiName;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        // The line keeps its newline; only the last line of a text can lack one.
        size_t end = lf == std::string::npos ? text.size() : lf + 1;
        std::string line = text.substr(pos, end - pos);
        pos = end;
        if (!reading) {
            if (startsWith(line, marker.c_str())) reading = true;
            continue;
        }
        int track = -1;
        for (int k = 0; k < 4; ++k) {
            static const char *const labels[4] = {
                "--track0:", "--track1:", "--track2:", "--track3:"};
            if (startsWith(line, labels[k])) track = k;
        }
        if (track >= 0) {
            size_t comma = 0, at = std::string::npos;
            // The default value stands between the third and fourth comma:
            // "--track0:size,0,100,50,1" gives "50\n". With fewer than three commas the line is
            // passed over and the track keeps what it had.
            for (int n = 0; n < 3; ++n) {
                at = line.find(',', n == 0 ? 0 : at + 1);
                if (at == std::string::npos) break;
                comma = at;
            }
            if (at == std::string::npos) continue;
            size_t next = line.find(',', comma + 1);
            std::string value = line.substr(
                comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
            // A last line without its "\n" can leave nothing: the value is then unset and
            // takes the default below.
            if (value.empty() && next == std::string::npos)
                h.track[track].clear();
            else
                h.track[track] = boundedLine(value, kTrackMax);
        } else if (startsWith(line, "--check0:")) {
            size_t comma = line.find(',');
            if (comma != std::string::npos) h.check = leadingNumber(line.c_str() + comma + 1);
        } else if (startsWith(line, "--color:")) {
            // A color or param line replaces what was gathered so far, whereas a dialog line adds
            // to it, so the order of lines in the script matters.
            h.param = boundedLine("color=" + line.substr(line.find(':') + 1), kParamMax);
        } else if (startsWith(line, "--param:")) {
            h.param = boundedLine(line.substr(line.find(':') + 1), kParamMax);
        } else if (startsWith(line, "--dialog:")) {
            std::string line1 = line;
            // Without this, a last item lacking its semicolon would take the newline into its
            // value.
            if (!line1.empty() && line1.back() == '\n') line1.pop_back();
            // param= is one line of the object file: what stands before joins the items
            // as one more statement instead of a line of its own.
            std::string joined = h.param;
            if (!joined.empty() && joined.back() == '\n') joined.pop_back();
            std::string items = dialogItems(line1);
            // Keeps the statements apart: "a=1" before and items "b=2;" give "a=1;b=2;\n".
            if (!joined.empty() && !items.empty() && joined.back() != ';') joined += ';';
            h.param = boundedLine(joined + items, kParamMax);
        } else if (startsWith(line, "@")) {
            break;
        }
    }
    // Only tracks never set are filled in; a blank field was stored as "\n" and stays so.
    for (auto &t : h.track)
        if (t.empty()) t = "0.00\n";
    if (h.param.empty()) h.param = "\n";
    return h;
}

// Nothing is put after scriptFolder, so it must end with its own separator: "script\", group "g"
// and file "@m" give "script\g\@m.anm".
std::string scriptFilePath(const std::string &scriptFolder, const ScriptEntry &entry) {
    const std::string &base = entry.file ? *entry.file : entry.name;
    if (entry.group) return scriptFolder + *entry.group + "\\" + base + ".anm";
    return scriptFolder + base + ".anm";
}

ScriptHeader readScriptHeader(const std::string &scriptFolder, const ScriptEntry &entry) {
    std::string bytes;
    if (!readWholeFile(scriptFilePath(scriptFolder, entry).c_str(), bytes))
        return defaultScriptHeader();
    // With entry.file set, the name is a script inside that file and selects its part; otherwise
    // the file is the script itself and is read from the top.
    return parseScriptHeader(bytes, entry.file ? entry.name.c_str() : nullptr);
}

} // namespace anmshelf
