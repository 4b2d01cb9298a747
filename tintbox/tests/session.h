// A host session with exedit, hubcore and tintbox loaded, and helpers to reach tintbox's
// windows and exedit's memory.
#pragma once

#include "sim/exedit/objects.h"
#include "sim/host/simhost.h"

#include <commctrl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tbtest {

struct TreeItem {
    std::string text;
    bool folder;
    std::vector<TreeItem> children;
};

struct Session {
    // prepare runs before start with the palette folder's path (ending in a backslash);
    // loaded runs with tintbox's module once it is loaded, before the host starts. The host
    // folder is a fresh one of the test's scratch area unless hostFolder is given. The window
    // is shown on top unless `show` is false (it stays as the host made it, hidden): a test
    // of many starts that drives the window by messages only spares the showing.
    explicit Session(const std::string &name,
                     const std::function<void(const std::string &paletteDir)> &prepare = {},
                     const char *exeditVersion = "0.92",
                     const std::function<void(HMODULE tintbox)> &loaded = {},
                     const std::string &hostFolder = "", bool show = true);
    ~Session();

    sim::Host &host() { return sim::Host::get(); }
    FILTER *fp = nullptr;
    HWND window = nullptr;
    std::string hostDir, paletteDir;

    HWND tree() const { return GetDlgItem(window, 1); }
    HWND cell(int j) const { return GetDlgItem(window, 50 + j); }
    HWND myPalette() const;
    HWND myButton(int k) const { return GetDlgItem(myPalette(), 400 + k); }
    std::vector<TreeItem> treeItems() const;
    std::string selectedText() const;
    bool select(const std::string &folder, const std::string &name); // through the tree

    void clickCell(int j);
    // Drags cell j (or my-palette button) and releases it over the screen point.
    // keys are held while the button is released.
    void dragTo(HWND source, POINT screen, const std::vector<WORD> &keys = {});
    static POINT centre(HWND w);

    // exedit memory.
    uint8_t *exeditBase() const;
    uint32_t offsetOf(int id) const;
    uint32_t *editorPalette() const;
    HWND objectDialog() const;
    HWND timeline() const { return sim::Host::get().filterNamed("拡張編集")->hwnd; }
    sim::ExeditObjects objects;

    std::string paletteFile(const std::string &name) const { return paletteDir + name + ".cpe"; }
};

std::vector<sim::DialogRecord> dialogsWithCaption(const char *caption);
// The one tool of the grid's tooltip (owned by the filter window): its cell and its text.
std::pair<HWND, std::string> gridTool(HWND window);
std::string clipboardText();
// Confirms cell 1 in the colour dialog under a new name; the user says Yes to registering
// it and OK to every message.
void confirmNewName(Session &s, int messages);
void holdKeys(const std::vector<WORD> &keys, bool down);

} // namespace tbtest
