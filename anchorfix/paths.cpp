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

// The quoted path of a parameter text: [open, close) between the quotes. False when the text
// is not file="...", has no closing quote or no NUL inside the field.
bool quotedSpan(const char *text, size_t capacity, size_t &open, size_t &close, size_t &end) {
    end = sjis::boundedLength(text, capacity);
    if (end == capacity) return false;
    if (end < QUOTED_PREFIX_LEN || std::memcmp(text, QUOTED_PREFIX, QUOTED_PREFIX_LEN) != 0)
        return false;
    open = QUOTED_PREFIX_LEN;
    size_t q = sjis::find(text + open, end - open, '"');
    if (q == end - open) return false;
    close = open + q;
    return true;
}

bool readField(int type, const uint8_t *data, size_t dataSize, char (&path)[PATH_SIZE]) {
    PathField f = pathField(type, dataSize);
    if (f.form == PathForm::None || f.capacity == 0) return false;
    const char *text = reinterpret_cast<const char *>(data + f.offset);
    if (f.form == PathForm::Plain) {
        size_t n = sjis::boundedLength(text, f.capacity);
        if (n == f.capacity) return false;
        std::memcpy(path, text, n);
        path[n] = '\0';
        return true;
    }
    size_t open, close, end;
    if (!quotedSpan(text, f.capacity, open, close, end)) return false;
    collapseBackslashes(text + open, close - open, path);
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
    case 80: f = {PathForm::Quoted, PARAMETER_TEXT, PATH_SIZE}; break;
    default: return f;
    }
    f.capacity = narrowed(f.capacity, f.offset, dataSize);
    if (f.capacity == 0) f.form = PathForm::None;
    return f;
}

bool pathToSave(int type, const uint8_t *data, size_t dataSize, char (&path)[PATH_SIZE]) {
    Variant v;
    if (variantOf(type, v)) {
        if (dataSize != UNKNOWN_SIZE && dataSize <= v.markOffset) return false;
        uint8_t mark = data[v.markOffset];
        if (v.needsStar ? mark != '*' : mark == 0) return false;
    }
    return readField(type, data, dataSize, path) && path[0] != '\0';
}

bool pathToCheck(int type, const uint8_t *data, size_t dataSize, char (&path)[PATH_SIZE]) {
    return readField(type, data, dataSize, path);
}

bool writePath(int type, uint8_t *data, size_t dataSize, const char *path) {
    PathField f = pathField(type, dataSize);
    if (f.form == PathForm::None) return false;
    char *text = reinterpret_cast<char *>(data + f.offset);
    size_t len = std::strlen(path);
    if (f.form == PathForm::Plain) {
        if (len + 1 > f.capacity) return false;
        std::memcpy(text, path, len + 1);
        return true;
    }
    size_t open, close, end;
    if (!quotedSpan(text, f.capacity, open, close, end)) return false;
    char out[PATH_SIZE];
    size_t o = open;
    std::memcpy(out, text, open);
    for (size_t i = 0; i < len;) {
        size_t step = sjis::charLength(path, i, len);
        size_t need = path[i] == '\\' ? 2 : step;
        if (o + need >= f.capacity) return false;
        if (path[i] == '\\') {
            out[o++] = '\\';
            out[o++] = '\\';
        } else {
            std::memcpy(out + o, path + i, step);
            o += step;
        }
        i += step;
    }
    size_t tail = end - close; // closing quote and what follows it
    if (o + tail + 1 > f.capacity) return false;
    std::memcpy(out + o, text + close, tail);
    o += tail;
    out[o++] = '\0';
    std::memcpy(text, out, o);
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
