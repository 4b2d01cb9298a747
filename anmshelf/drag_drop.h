// Dragging rows of either list window: within the list, onto exedit's timeline or onto
// its object-settings dialog. Both list views share one subclass procedure; what a row
// stands for and what a drop does come from the window's DragTarget.
#pragma once

#include "exo.h"
#include "selection_order.h"

#include <windows.h>

#include <string>

namespace anmshelf {

struct DragTarget {
    HWND list = nullptr;
    HWND parent = nullptr;
    WNDPROC previous = nullptr;
    SelectionLists selection;
    bool trackingSuspended = false;

    // What the window supplies. moveUnits moves its data units (and the selection lists)
    // by delta with moveSelectedRows; refreshRows rewrites the rows after a move.
    int (*rowCount)() = nullptr;
    bool (*moveUnits)(int delta) = nullptr;
    void (*refreshRows)() = nullptr;
    void (*dropOnSettingsDialog)(HWND dialog) = nullptr;
    void (*dropOnTimeline)(HWND timeline) = nullptr;
    void (*openSearch)() = nullptr; // Ctrl+F in the list; null: not handled
};

bool installListSubclass(DragTarget &target);
// Gives the list back its previous procedure and frees the selection lists.
void removeListSubclass(DragTarget &target);

// LVN_ITEMCHANGED: the window's selection lists follow the list, unless suspended.
void trackListSelection(DragTarget &target);
// The parent's WM_PAINT: draws the drop marker while this list asks for it.
void paintDropMarker(const DragTarget &target);

// The cursor shown while dragging; made from the "DRAG" bitmap once.
void setDragCursor(HCURSOR cursor);

// Key state at the moment of writing, for the object-file mode.
ExoKeys heldModeKeys();

// Writes text as the object file at path (text mode, CR LF), drops it on the timeline
// and removes it. Nothing is dropped when the text is empty or the file could not be
// written. Returns whether the drop was made.
bool dropObjectFile(HWND timeline, const std::string &path, const std::string &text);
// A file-drop block for one path at the given client point of the receiver, in movable
// global memory that the receiver frees; null when memory ran out.
HGLOBAL makeFileDrop(const std::string &path, POINT clientPoint, bool wide);
// Whether the system reports the NT platform (drops then carry UTF-16 paths).
bool platformIsNt();

} // namespace anmshelf
