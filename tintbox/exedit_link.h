// Everything tintbox reads from or writes into exedit, through the hub's memory-data ids.
// Window code never computes an address itself.
#pragma once

#include "tintbox/app.h"

namespace tintbox {

inline constexpr int kFirstSupportedExedit = 48; // exedit 0.91

int exeditVersion();
HWND settingsDialog(); // exedit's object settings dialog, or null
HWND timelineWindow(); // exedit's timeline window, or null
// True when target exists, is visible and hit is target or one of its direct children.
bool hitsWindow(HWND hit, HWND target);

void applyPaletteToEditor();
bool takePaletteFromEditor(Palette &palette);
void refreshProjectInfo(FILTER *fp, EDIT_HANDLE edit);
void setColourInSettingsDialog(uint32_t colour);
void dropColourOnTimeline(uint32_t colour);

// The object-file text of a timeline drop, a figure at the current figure turn.
std::string dropObjectText(uint32_t colour, bool shift, bool ctrl, int figureType);
int figureTypeFromKeys();

} // namespace tintbox
