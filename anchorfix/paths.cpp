#include "anchorfix/paths.h"

#include "host/sjis.h"

#include <cstring>

namespace anchorfix {

namespace {

constexpr char QUOTED_PREFIX[] = "file=\"";
constexpr size_t QUOTED_PREFIX_LEN = sizeof QUOTED_PREFIX - 1;
constexpr char FIGURE_SUFFIX[] = "(図形)";
constexpr size_t FIGURE_NAME_LIMIT = 248;

// A field lies inside the filter data when the data's extent is known.
size_t narrowed(size_t capacity, size_t offset, size_t dataSize) {
    if (dataSize == UNKNOWN_SIZE) return capacity;
    if (dataSize <= offset) return 0;
    return dataSize - offset < capacity ? dataSize - offset : capacity;
}

// Byte before the path that marks a path-holding variant ("*"), or the flag byte at +8.
struct Variant {
    size_t markOffset;
    bool needsStar;
};

bool variantOf(int type, Variant &v) {
    switch (type) {
    case 4: v = {12, true}; return true;
    case 41:
    case 69:
    case 88: v = {8, true}; return true;
    case 79:
    case 80: v = {8, false}; return true;
    default: return false;
    }
}

// Bytes of the field that may be read: what the known extent leaves of it, else what can be
// read at all, else the field's fixed size. A parameter text has no fixed size: without
// anything known, only enough of it is read to find the closing quote after the longest
// path.
size_t readLimit(const PathField &f, DataExtent extent) {
    if (extent.known != UNKNOWN_SIZE) return f.capacity;
    if (extent.readable == UNKNOWN_SIZE)
        return f.capacity != UNKNOWN_SIZE ? f.capacity : QUOTED_PREFIX_LEN + QUOTED_PATH_LIMIT + 1;
    if (extent.readable <= f.offset) return 0;
    return extent.readable - f.offset < f.capacity ? extent.readable - f.offset : f.capacity;
}

// The closing quote of a parameter text file="...": false when the text is not of that
// form or its quoted path is longer than a path can be. Reads at most `limit` bytes and
// nothing past the text's NUL.
bool quotedSpan(const char *text, size_t limit, size_t &close) {
    size_t scan = QUOTED_PREFIX_LEN + QUOTED_PATH_LIMIT + 1;
    size_t n = sjis::boundedLength(text, limit < scan ? limit : scan);
    if (n < QUOTED_PREFIX_LEN || std::memcmp(text, QUOTED_PREFIX, QUOTED_PREFIX_LEN) != 0)
        return false;
    size_t q = sjis::find(text + QUOTED_PREFIX_LEN, n - QUOTED_PREFIX_LEN, '"');
    if (q == n - QUOTED_PREFIX_LEN) return false;
    close = QUOTED_PREFIX_LEN + q;
    return true;
}

bool readField(int type, const uint8_t *data, DataExtent extent, char (&path)[PATH_SIZE]) {
    PathField f = pathField(type, extent.known);
    if (f.form == PathForm::None) return false;
    size_t limit = readLimit(f, extent);
    if (limit == 0) return false;
    const char *text = reinterpret_cast<const char *>(data + f.offset);
    if (f.form == PathForm::Plain) {
        size_t n = sjis::boundedLength(text, limit);
        if (n == limit) return false;
        std::memcpy(path, text, n);
        path[n] = '\0';
        return true;
    }
    size_t close;
    if (!quotedSpan(text, limit, close)) return false;
    collapseBackslashes(text + QUOTED_PREFIX_LEN, close - QUOTED_PREFIX_LEN, path);
    return true;
}

// Replaces the quoted path of the parameter text by `path` with its backslashes doubled,
// keeping the closing quote and what follows it.
bool writeQuoted(const PathField &f, char *text, DataExtent extent, const char *path) {
    size_t limit = readLimit(f, extent);
    size_t close;
    if (!quotedSpan(text, limit, close)) return false;
    size_t end = close + sjis::boundedLength(text + close, limit - close);
    if (end == limit) return false; // the text's end is not where it may be read
    size_t len = std::strlen(path), doubled = 0;
    for (size_t i = 0; i < len; i += sjis::charLength(path, i, len))
        doubled += path[i] == '\\' ? 2 : sjis::charLength(path, i, len);
    size_t tail = end - close; // closing quote and what follows it
    size_t newEnd = QUOTED_PREFIX_LEN + doubled + tail;
    // The text may grow only inside data known to be this filter's; without that, only
    // into the bytes the old text held.
    bool fitsExtent = extent.known != UNKNOWN_SIZE && newEnd < f.capacity;
    if (!fitsExtent && newEnd > end) return false;
    std::memmove(text + QUOTED_PREFIX_LEN + doubled, text + close, tail);
    text[newEnd] = '\0';
    size_t o = QUOTED_PREFIX_LEN;
    for (size_t i = 0; i < len;) {
        size_t step = sjis::charLength(path, i, len);
        if (path[i] == '\\') {
            text[o++] = '\\';
            text[o++] = '\\';
        } else {
            std::memcpy(text + o, path + i, step);
            o += step;
        }
        i += step;
    }
    return true;
}

} // namespace

PathField pathField(int type, size_t dataSize) {
    PathField f;
    switch (type) {
    case 0:
    case 82: f = {PathForm::Plain, 4, PATH_SIZE}; break;
    // The audio file's path ends where its word at +264 begins.
    case 2: f = {PathForm::Plain, 4, AUDIO_WORD_264 - 4}; break;
    case 1:
    case 35:
    case 83: f = {PathForm::Plain, 8, PATH_SIZE}; break;
    case 4: f = {PathForm::Plain, 13, PATH_SIZE}; break;
    case 41:
    case 69:
    case 88: f = {PathForm::Plain, 9, PATH_SIZE}; break;
    case 79:
    case 80: f = {PathForm::Quoted, PARAMETER_TEXT, UNKNOWN_SIZE}; break;
    default: return f;
    }
    f.capacity = narrowed(f.capacity, f.offset, dataSize);
    if (f.capacity == 0) f.form = PathForm::None;
    return f;
}

bool pathToSave(int type, const uint8_t *data, DataExtent extent, char (&path)[PATH_SIZE]) {
    Variant v;
    if (variantOf(type, v)) {
        size_t bound = extent.known != UNKNOWN_SIZE ? extent.known : extent.readable;
        if (bound != UNKNOWN_SIZE && bound <= v.markOffset) return false;
        uint8_t mark = data[v.markOffset];
        if (v.needsStar ? mark != '*' : mark == 0) return false;
    }
    return readField(type, data, extent, path) && path[0] != '\0';
}

bool pathToCheck(int type, const uint8_t *data, DataExtent extent, char (&path)[PATH_SIZE]) {
    return readField(type, data, extent, path);
}

bool writePath(int type, uint8_t *data, DataExtent extent, const char *path) {
    PathField f = pathField(type, extent.known);
    if (f.form == PathForm::None) return false;
    char *text = reinterpret_cast<char *>(data + f.offset);
    if (f.form == PathForm::Quoted) return writeQuoted(f, text, extent, path);
    size_t len = std::strlen(path);
    if (len + 1 > readLimit(f, extent)) return false;
    std::memcpy(text, path, len + 1);
    return true;
}

bool renamesObject(int type) {
    return type == 0 || type == 1 || type == 2 || type == 4;
}

size_t objectNameFor(int type, const char *path, char (&name)[NAME_SIZE]) {
    size_t n = std::strlen(path);
    size_t folder = folderLength(path);
    const char *file = path + folder;
    size_t fileLen = n - folder;
    char full[PATH_SIZE + sizeof FIGURE_SUFFIX];
    if (fileLen >= PATH_SIZE) fileLen = sjis::fitLength(file, fileLen, PATH_SIZE - 1);
    std::memcpy(full, file, fileLen);
    size_t fullLen = fileLen;
    if (type == 4 && fileLen <= FIGURE_NAME_LIMIT) {
        std::memcpy(full + fullLen, FIGURE_SUFFIX, sizeof FIGURE_SUFFIX - 1);
        fullLen += sizeof FIGURE_SUFFIX - 1;
    }
    // exedit reads the name as a text: it always keeps its NUL inside the field.
    size_t len = sjis::fitLength(full, fullLen, NAME_SIZE - 1);
    std::memcpy(name, full, len);
    name[len] = '\0';
    return len;
}

size_t folderLength(const char *path) {
    size_t n = std::strlen(path);
    size_t last = sjis::findLast(path, n, '\\');
    return last == n ? 0 : last + 1;
}

size_t collapseBackslashes(const char *in, size_t n, char *out) {
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        size_t step = sjis::charLength(in, i, n);
        if (in[i] == '\\') {
            out[o++] = '\\';
            while (i < n && in[i] == '\\')
                ++i;
            continue;
        }
        std::memcpy(out + o, in + i, step);
        o += step;
        i += step;
    }
    out[o] = '\0';
    return o;
}

} // namespace anchorfix
