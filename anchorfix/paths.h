// Where each kind of exedit filter keeps its file path inside its filter data, and how the
// path is read and rewritten there. No Windows header: also built natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace anchorfix {

inline constexpr size_t PATH_SIZE = 260; // MAX_PATH, NUL included
inline constexpr size_t NAME_SIZE = 64;  // the object's name field
inline constexpr size_t UNKNOWN_SIZE = SIZE_MAX;

// Offsets inside the filter data.
inline constexpr size_t AUDIO_WORD_264 = 264; // type 2
inline constexpr size_t AUDIO_WORD_272 = 272; // type 2
inline constexpr size_t PARAMETER_TEXT = 264; // types 79 and 80

enum class PathForm {
    None,
    Plain,  // a NUL-terminated path
    Quoted, // file="..." inside a parameter text, backslashes written twice
};

struct PathField {
    PathForm form = PathForm::None;
    size_t offset = 0; // plain: the path; quoted: the start of the parameter text
    // Bytes from offset the field may hold, NUL included; for a parameter text, whose length
    // has no fixed limit, UNKNOWN_SIZE unless the filter's data bound it.
    size_t capacity = 0;
};

// What is known of a filter's data. `known`: bytes that belong to the filter (up to the next
// filter's data), UNKNOWN_SIZE when nothing says. `readable`: bytes from its start that can
// be read at all, for a filter whose extent is unknown; UNKNOWN_SIZE takes the fixed size of
// the type's field as readable. Reads never go past the known extent.
struct DataExtent {
    DataExtent(size_t known = UNKNOWN_SIZE, size_t readable = UNKNOWN_SIZE)
        : known(known), readable(readable) {}
    size_t known;
    size_t readable;
};

// The path field of a filter type. dataSize is how many bytes of filter data are known to
// belong to this filter (UNKNOWN_SIZE when nothing says); it can only narrow the field.
PathField pathField(int type, size_t dataSize = UNKNOWN_SIZE);

// The longest quoted path of a parameter text, as stored (backslashes doubled), that is
// read: its closing quote must come within the capacity of a path.
inline constexpr size_t QUOTED_PATH_LIMIT = PATH_SIZE - 1;

// The path a filter refers to when the project is saved: only where the type's saving
// condition holds and the path is not empty. False when there is none. For types 79 and 80
// only the quoted path is read, not the rest of the parameter text.
bool pathToSave(int type, const uint8_t *data, DataExtent extent, char (&path)[PATH_SIZE]);

// The path at the field when repairing (no saving conditions; types 79 and 80 still need
// their file=" text and its closing quote). False when there is no readable field.
bool pathToCheck(int type, const uint8_t *data, DataExtent extent, char (&path)[PATH_SIZE]);

// Writes path into the field; nothing is written and false returned when it does not fit.
// For types 79 and 80 the text after the closing quote is kept, and the new text with its
// NUL must fit the known extent of the data, or be no longer than the text it replaces.
bool writePath(int type, uint8_t *data, DataExtent extent, const char *path);

// Whether a repaired path renames the object, and the name it gets (NUL-terminated, cut to
// the field at a character boundary). Returns the name's length without the NUL.
bool renamesObject(int type);
size_t objectNameFor(int type, const char *path, char (&name)[NAME_SIZE]);

// Length of the folder part of path, its last backslash included (0 when none).
size_t folderLength(const char *path);

// Every run of backslashes as one; out has room for as many bytes as in, NUL included.
size_t collapseBackslashes(const char *in, size_t n, char *out);

} // namespace anchorfix
