// State and services shared by tintbox's windows. Everything runs on the host's UI thread.
#pragma once

#include "host/filter.h"
#include "tintbox/palette_store.h"

#include <optional>
#include <string>

namespace tintbox {

struct ProjectInfo {
    int width = 640, height = 360, rate = 30, scale = 1, audioRate = 44100, audioCh = 2;
};

struct Options {
    uint8_t applyAtStart;  // check0 起動時反映
    uint8_t noNameConfirm; // check1 色名登録の確認なし
    uint8_t lowerHex;      // check2 16進数を小文字変更
    uint8_t swapAllowed;   // check3 パレット入れ替え可
    uint8_t axis;          // check4 SliderAxis
};

struct App {
    FILTER *fp = nullptr;
    HINSTANCE module = nullptr;
    EDIT_HANDLE edit = nullptr;
    std::string folder; // palette folder, ending in a backslash; empty until taken
    Palette palette{};
    std::string currentFolder, currentName = "DEFAULT";
    // The current palette's file exists but could not be read: what is shown is not its
    // content, and an edit saved over it would lose the file's colours and names.
    bool currentUnread = false;
    uint32_t myPalette[kMyPaletteSize]{};
    bool hasPrevious = false;
    // Whether the stored settings were all read: a start that ran out of memory halfway must
    // not write the half it has over them at the exit.
    bool settingsLoaded = false;
    uint32_t previous = 0; // 前色
    Options options{0, 0, 0, 1, 3};
    ProjectInfo project;
    int figureTurn = 0;
};
extern App app;

// The palette folder, taken from the plug-in's own path the first time it is needed, so that
// memory running out at the start leaves it to the next use. Throws std::bad_alloc while it
// cannot be had: no path is formed without it (it would name the current folder instead).
const std::string &paletteFolder();

const char *hexFormat(); // "%06x" or "%06X", as 16進数を小文字変更 says
std::string formatHex(uint32_t colour);
bool currentIsDefault();
std::string palettePath(const std::string &folder, const std::string &name);
std::string currentPalettePath();

int messageBox(HWND owner, const std::string &text, const char *caption, UINT type);

// Storage of the current palette; a write failure is reported and leaves the old file.
void loadPalette(const std::string &folder, const std::string &name);
bool savePalette(const std::string &path, HWND owner);
// Saves an edit of the current palette; refused, with a message, while its file was not read.
bool saveCurrentPalette(HWND owner);

void ensureColourNameFile();
std::optional<std::string> lookupColourName(const char *name);
void registerColourName(int index, HWND owner);

// Adds a line to the delete list; false, and the list as it was, when it cannot be opened
// (silently) or written (with a message to owner).
bool appendToDeleteList(const std::string &path, HWND owner);
void processDeleteList();

void loadSettings(FILTER *fp);
void saveSettings(FILTER *fp);

// Clipboard text.
void copyText(HWND owner, const std::string &text);

} // namespace tintbox
