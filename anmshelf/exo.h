// Object files (.exo) for the timeline: the project header, objects of up to ten
// sections, the media object a held key asks for, and the parameters of each standard
// filter and script. Platform-neutral: the window code hands in the selection, the mode
// and the metrics and writes out the text.
#pragma once

#include "catalogue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace anmshelf {

struct ProjectMetrics {
    int32_t width = 640;
    int32_t height = 360;
    int32_t rate = 30;
    int32_t scale = 1;
    int32_t audioRate = 44100;
    int32_t audioChannels = 2;
};

enum class ExoMode {
    Effect,       // no key
    FilterObject, // Shift, standard-filter manager only
    Figure,       // Ctrl
    Image,        // I
    Movie,        // M
    Text,         // T
    FrameBuffer,  // F
};

struct ExoKeys {
    bool shift, ctrl, i, m, t, f;
};

// First match wins; Shift counts only for the standard-filter manager.
ExoMode exoModeFromKeys(const ExoKeys &keys, bool shiftCounts);
// The script sorter's mode: Shift does not count, so Shift+Ctrl still asks for a figure.
ExoMode scriptExoMode(const ExoKeys &keys);
bool isMediaMode(ExoMode mode);

struct StdFilter {
    const char *name;
    int command;                  // adds it to an ordinary object
    int filterCommand;            // adds it to a filter object; 0: not possible
    const char *text;             // nullptr: skipped in every mode but filter-object mode
    const char *filterObjectText; // nullptr: skipped in filter-object mode
};
inline constexpr int kStdFilterCount = 62;
extern const StdFilter kStdFilters[kStdFilterCount];

struct FilterPick {
    int index;  // into kStdFilters
    int repeat; // sections to write, at least one
};

// An empty result means nothing was selected that the mode can write.
std::string writeFilterExo(const std::vector<FilterPick> &picks, ExoMode mode,
                           const ProjectMetrics &metrics);

struct ScriptHeader {
    std::string track[4]; // each ends with "\n"
    int32_t check = 0;
    std::string param; // ends with "\n"
};
inline constexpr size_t kTrackMax = 127;
inline constexpr size_t kParamMax = 515;

// Reads the parameters of one script from the text of its .anm file. multiName is the
// script's name when it lies in a multi-script file, else null.
ScriptHeader parseScriptHeader(const std::string &fileBytes, const char *multiName);
// Path of the script's file: folder, group and a backslash, the file or the name, ".anm".
std::string scriptFilePath(const std::string &scriptFolder, const ScriptEntry &entry);
ScriptHeader readScriptHeader(const std::string &scriptFolder, const ScriptEntry &entry);
ScriptHeader defaultScriptHeader();
// The param text of a dialog line's items (the line without its "\n").
std::string dialogItems(const std::string &line);

using ScriptHeaderReader = std::function<ScriptHeader(const ScriptEntry &)>;
std::string writeScriptExo(const std::vector<const ScriptEntry *> &selection, ExoMode mode,
                           const ProjectMetrics &metrics, const ScriptHeaderReader &reader);

} // namespace anmshelf
