// The script sorter's filter window: the list view over the catalogue.
#pragma once

#include "catalogue.h"
#include "drag_drop.h"
#include "exo.h"
#include "host/filter.h"

#include <windows.h>

#include <string>
#include <vector>

namespace anmshelf {

enum : int {
    kListId = 1,
    kValueEditorId = 100,
    kSearchBoxId = 101,
    kColumnCount = 8,
};

struct SorterState {
    FILTER *fp = nullptr;
    HWND window = nullptr;
    HWND list = nullptr;
    HWND valueEditor = nullptr;
    HWND searchBox = nullptr;
    HFONT font = nullptr;
    HCURSOR dragCursor = nullptr;

    std::string cataloguePath; // anmshelf.lst beside the plug-in
    std::string exoPath;       // anmshelf_tmp.exo beside the plug-in
    std::string scriptFolder;
    int32_t today = 0;
    std::vector<CatalogueRecord> records; // from the file, until the build consumes them
    std::vector<std::string> scannedFiles;
    ScriptCatalogue catalogue;

    uint8_t sort[kColumnCount] = {};
    int widths[kColumnCount] = {60, 180, 120, 100, 120, 80, 100, 86};
    int order[kColumnCount] = {0, 1, 2, 3, 4, 5, 6, 7};

    bool keepCatalogueFile = false; // it exists but could not be read at start-up
    bool checkRuleSuspended = false;
    bool capacityWarned = false;
    size_t namesWritten = 0; // shown entries exedit's list holds after the last write-back
    ProjectMetrics metrics;  // shared with the standard-filter manager
    DragTarget drag;
    void (*openSearch)(SorterState &) = nullptr; // Ctrl+F in the list
};

SorterState &sorter();

BOOL sorterInit(FILTER *fp);
BOOL sorterExit(FILTER *fp);
BOOL sorterWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, EDIT_HANDLE edit,
                   FILTER *fp);

// Rewrites exedit's list from the catalogue and tells exedit's dialog.
void writeBack(SorterState &s);
// Rewrites the rows from the catalogue, with the check-box rule suspended.
void refillRows(SorterState &s);
// The row's "使用回数" cell shows its entry's count.
void showUses(SorterState &s, int row);
// The row's cell in that column shows its entry's value.
void showCell(SorterState &s, int row, int column);
// Only this row is selected, and it has the focus.
void selectRow(SorterState &s, int row);
// The entry of a row; null off the rows.
ScriptEntry *entryAt(SorterState &s, int row);
// The list's drag handling (sorter_drops.cpp).
void attachSorterDrag(SorterState &s);
HCURSOR buildDragCursor(HINSTANCE module);

// The value editor and the search box (value_editor.cpp).
void attachEditBoxes(SorterState &s);
void detachEditBoxes(SorterState &s);
void openValueEditor(SorterState &s, int row, int column);
void openSearchBox(SorterState &s);
void onEditBoxCommand(SorterState &s, WPARAM wparam); // EN_CHANGE: the text clean-up
void onMouseActivate(SorterState &s);
void onWindowKeyDown(SorterState &s, WPARAM key);

// Use counting on timer 1 of the filter window (use_counting.cpp).
void startUseCounting(SorterState &s);
void stopUseCounting(SorterState &s);

} // namespace anmshelf
