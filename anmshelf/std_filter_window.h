// The standard-filter manager's filter window: exedit's 62 standard filters in the user's
// order, with repeat counts, dragged onto the timeline or the object-settings dialog.
#pragma once

#include "drag_drop.h"
#include "filter_order.h"
#include "host/filter.h"

#include <windows.h>

namespace anmshelf {

enum : int { kFilterListId = 1000 };

struct StdFilterState {
    FILTER *fp = nullptr;
    HWND window = nullptr;
    HWND list = nullptr;
    FilterOrder order = defaultFilterOrder();
    bool orderRead = false; // the "SORT" setting was read, so writing it back keeps it
    DragTarget drag;
};

StdFilterState &stdFilters();

BOOL stdFilterInit(FILTER *fp);
BOOL stdFilterExit(FILTER *fp);
BOOL stdFilterWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, EDIT_HANDLE edit,
                      FILTER *fp);

} // namespace anmshelf
