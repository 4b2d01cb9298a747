// The filter window: palette tree, 4 x 8 grid of colour cells, commands and options.
#include "tintbox/cell_drag.h"
#include "tintbox/exedit_link.h"
#include "tintbox/win_files.h"
#include "tintbox/palette_windows.h"

#include "host/find_guard.h"
#include "host/sjis.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <set>

namespace tintbox {

namespace {

// The cells use 50 to 81, one id per palette entry in order. The ids 100 to 106 must stay
// consecutive: buildWindow sets fonts over that range and the check marks from 103 upwards.
// kNameDialogId names a dialog resource, not a control, so it does not clash with kReloadId.
enum : int {
    kTreeId = 1,
    kReloadId = 100,
    kApplyId = 101,
    kTakeId = 102,
    kApplyAtStartId = 103,
    kNoNameConfirmId = 104,
    kLowerHexId = 105,
    kSwapId = 106,
    kFirstCellId = 50,
    kNameDialogId = 100,
    kNameEditId = 300,
};

// Four columns and eight rows of 30 pixels from (222, 73), the same origin and pitch buildWindow
// uses to place the cells.
constexpr RECT kGridRect = {222, 73, 342, 313};

// The state of the one filter window. A null window means that none is built, and
// closePaletteWindow returns everything to these initial values.
struct PaletteWindowState {
    HWND window = nullptr, tree = nullptr, tooltip = nullptr;
    HWND cells[kPaletteSize]{};
    // The procedures the cells and the tree had before they were subclassed, needed to pass
    // messages on and to put them back at closing.
    WNDPROC cellProc[kPaletteSize]{};
    WNDPROC treeProc = nullptr;
    HIMAGELIST images = nullptr;
    CellDrag drag;
    bool suppressSelection = false;
    // The tooltip holds a single tool, moved from cell to cell; this is the cell it is registered
    // for now.
    int tooltipCell = 0;
    // How many cells of the built-in palette have been clicked in sequence, and so also the index
    // of the cell expected next.
    int defaultClicks = 0;
    // Room for "#RRGGBB", a line break and a name of 127 bytes with its NUL, 137 bytes in all.
    char tipText[160] = "";
};
PaletteWindowState pw;

// Tree selection changes load no palette while one of these lives; the previous state comes
// back however the scope is left, memory running out included.
class QuietSelection {
  public:
    // Remembering the old value lets scopes nest: selectQuietly inside buildTree must not switch
    // loading back on when its own scope ends.
    QuietSelection() : was_(pw.suppressSelection) { pw.suppressSelection = true; }
    ~QuietSelection() { pw.suppressSelection = was_; }
    QuietSelection(const QuietSelection &) = delete;
    QuietSelection &operator=(const QuietSelection &) = delete;

  private:
    bool was_;
};

// ---- tree -------------------------------------------------------------------------------

std::string itemText(HTREEITEM item) {
    // Starts empty, so a failed query reads as an empty text.
    char buf[kIdentityMax + 2] = "";
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf;
    tv.cchTextMax = sizeof buf;
    SendMessageA(pw.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return buf;
}

// The value insertAfter stored: 1 for a folder, 0 for a palette.
LPARAM itemData(HTREEITEM item) {
    TVITEMA tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    SendMessageA(pw.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return tv.lParam;
}

// A null item counts as not being a folder, so callers that need a palette item test for null as
// well.
bool isFolderItem(HTREEITEM item) {
    return item && itemData(item) == 1;
}

HTREEITEM nextItem(HTREEITEM item, UINT how) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(pw.tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

// A null parent means the top level, and a null result means that the tree refused the item. The
// folder flag is stored as item data, where isFolderItem finds it, and also picks the image, so it
// depends on the order in which buildWindow adds the icons.
HTREEITEM insertAfter(HTREEITEM parent, HTREEITEM after, const std::string &text, bool folder) {
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent ? parent : TVI_ROOT;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    ins.item.pszText = const_cast<char *>(text.c_str());
    ins.item.iImage = ins.item.iSelectedImage = folder ? 1 : 0;
    ins.item.lParam = folder ? 1 : 0;
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(pw.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

// Items are kept sorted by text, folders before palettes, so the tree always reads as the
// sorted list with the folders first. A new item goes after every sibling that does not sort
// after it.
bool sortsAfter(const std::string &sibling, bool siblingFolder, const std::string &text,
                bool folder) {
    // When the kinds differ the text does not matter: a palette sorts after a folder. Texts equal
    // but for case are not "after", so a new item lands behind its equals.
    if (siblingFolder != folder) return !siblingFolder;
    return lstrcmpiA(sibling.c_str(), text.c_str()) > 0;
}

// Walks the siblings to the first one that must stay behind the new item and inserts before it;
// with no smaller sibling the item goes first. This relies on the siblings being sorted already.
HTREEITEM insertItem(HTREEITEM parent, const std::string &text, bool folder) {
    HTREEITEM after = TVI_FIRST;
    for (HTREEITEM child = parent ? nextItem(parent, TVGN_CHILD) : nextItem(nullptr, TVGN_ROOT);
         child; child = nextItem(child, TVGN_NEXT)) {
        if (sortsAfter(itemText(child), isFolderItem(child), text, folder)) break;
        after = child;
    }
    return insertAfter(parent, after, text, folder);
}

// The children of one item as the tree holds them while the tree is built: asking the tree
// for each sibling's text and data at every insertion made a large folder's build quadratic.
struct Siblings {
    struct Item {
        std::string text;
        bool folder;
        HTREEITEM item;
    };
    // Ordering by sortsAfter with its arguments turned round keeps this set and insertItem to one
    // rule, so an item added later fits into a tree built here.
    struct Order {
        bool operator()(const Item &a, const Item &b) const {
            return sortsAfter(b.text, b.folder, a.text, a.folder);
        }
    };
    // Null stands for the top level.
    HTREEITEM parent = nullptr;
    std::multiset<Item, Order> items;

    HTREEITEM insert(const std::string &text, bool folder) {
        // Finds the first sibling that sorts after the new item; the one before it is the handle
        // to insert behind. With "blue" and "red" present, "green" finds "red" and goes behind
        // "blue". The handle takes no part in the order, so the probe can leave it null.
        auto at = items.upper_bound(Item{text, folder, nullptr});
        HTREEITEM after = at == items.begin() ? TVI_FIRST : std::prev(at)->item;
        HTREEITEM item = insertAfter(parent, after, text, folder);
        // Just before `at`: after the siblings that sort equal, as in the tree.
        if (item) items.insert(at, Item{text, folder, item});
        return item;
    }
};

// Palette file names: longer than 4 bytes, ending in ".cpe" exactly, not DEFAULT.
bool qualifies(const char *file, std::string &name) {
    // The length test comes first so that file + n - 4 stays inside the string; it also refuses a
    // file called just ".cpe". The extension must be lower case.
    size_t n = std::strlen(file);
    if (n <= 4 || std::strcmp(file + n - 4, ".cpe") != 0) return false;
    name.assign(file, n - 4);
    // DEFAULT is the built-in palette, whose item buildTree adds itself.
    return !sjis::equalIgnoreAsciiCase(name.c_str(), "DEFAULT");
}

// Selecting an item makes the tree notify the window, which would load the palette; callers here
// have already settled what is current.
void selectQuietly(HTREEITEM item) {
    QuietSelection quiet;
    SendMessageA(pw.tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    SendMessageA(pw.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

// Adds to the tree without clearing it, so it has to be empty beforehand. It goes two levels deep:
// the palette folder and the folders directly inside it.
void buildTree() {
    QuietSelection quiet;
    HTREEITEM remembered = nullptr;
    WIN32_FIND_DATAA fd;
    const std::string &top = paletteFolder();
    HANDLE find = FindFirstFileA((top + "*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) {
        CreateDirectoryA(top.c_str(), nullptr);
    } else {
        FindGuard closed(find);
        Siblings topItems;
        do {
            std::string entry = fd.cFileName, name;
            if (entry == "." || entry == "..") continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                Siblings inFolder;
                // The folder goes in before its files are listed, since they need its handle as
                // their parent.
                inFolder.parent = topItems.insert(entry, true);
                // Should the tree refuse the folder, its palettes go to the top level.
                Siblings &into = inFolder.parent ? inFolder : topItems;
                WIN32_FIND_DATAA inner;
                HANDLE sub = FindFirstFileA((top + entry + "\\*").c_str(), &inner);
                // A folder that cannot be listed stays in the tree without children.
                if (sub == INVALID_HANDLE_VALUE) continue;
                FindGuard subClosed(sub);
                do {
                    // This passes over "." and ".." along with any deeper folders.
                    if (inner.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                    if (qualifies(inner.cFileName, name)) {
                        HTREEITEM item = into.insert(name, false);
                        if (name == app.currentName) remembered = item;
                    }
                } while (FindNextFileA(sub, &inner));
            } else if (qualifies(entry.c_str(), name)) {
                HTREEITEM item = topItems.insert(name, false);
                if (name == app.currentName) remembered = item;
            }
        } while (FindNextFileA(find, &fd));
        // It is sorted in among the top-level palettes like any other, after the folders.
        HTREEITEM defaultItem = topItems.insert("DEFAULT", false);
        if (remembered) {
            selectQuietly(remembered);
        } else {
            // The remembered palette is no longer on disk, so the identity falls back to the
            // built-in one. Nothing is loaded here; reload does that after this function returns.
            app.currentFolder.clear();
            app.currentName = "DEFAULT";
            selectQuietly(defaultItem);
        }
    }
    ensureColourNameFile();
}

HTREEITEM selectedItem() {
    return reinterpret_cast<HTREEITEM>(SendMessageA(pw.tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

HTREEITEM parentOf(HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(pw.tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
}

// The tree has two levels, so a parent is a folder and no parent means the top level, written as
// an empty string.
std::string folderOfItem(HTREEITEM item) {
    HTREEITEM parent = parentOf(item);
    return parent ? itemText(parent) : std::string();
}

// From this window the editor gets the palette only while a palette item is selected.
void applyFromWindow() {
    HTREEITEM item = selectedItem();
    if (item && !isFolderItem(item)) applyPaletteToEditor();
}

// Reads folder/name and makes it the current palette. The identity follows only a finished
// read: memory running out leaves palette and identity as they were, so that a later save
// cannot write one palette over another's file.
void switchPalette(std::string folder, std::string name) {
    loadPalette(folder, name);
    // Swapping strings cannot run out of memory. The parameters are copies, so a caller may even
    // pass the current identity itself.
    app.currentFolder.swap(folder);
    app.currentName.swap(name);
}

// Runs for changes made by the user; those made by code are hidden by QuietSelection. Selecting a
// folder leaves the current palette in place.
void onSelectionChanged(HTREEITEM item) {
    if (pw.suppressSelection || !item || isFolderItem(item)) return;
    switchPalette(folderOfItem(item), itemText(item));
    repaintGrid();
}

void onDoubleClick() {
    HTREEITEM item = selectedItem();
    if (!item || isFolderItem(item)) return;
    std::string folder = folderOfItem(item), name = itemText(item);
    // The selection change has usually loaded this palette already, so it is read again only if
    // the identity differs. Either way it then goes to the editor.
    if (folder != app.currentFolder || name != app.currentName) {
        switchPalette(std::move(folder), std::move(name));
        repaintGrid();
    }
    applyPaletteToEditor();
}

void markForDeletion() {
    HTREEITEM item = selectedItem();
    if (!item || app.currentName == "DEFAULT") return;
    std::string path = paletteFolder();
    if (HTREEITEM parent = parentOf(item)) path += itemText(parent) + "\\";
    path += itemText(item);
    // Folders are listed by their bare path; palettes need the extension that qualifies took off.
    if (!isFolderItem(item)) path += ".cpe";
    // Only a path that reached the list leaves the tree, and the file is not touched here.
    // Removing the selected item moves the selection, and since no QuietSelection is active, the
    // palette selected next gets loaded.
    if (appendToDeleteList(path, pw.window))
        SendMessageA(pw.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
}

// The order matters. The delete list is worked off before the folders are scanned, the old items
// go because buildTree only adds, and loading comes last because buildTree may have fallen back to
// DEFAULT. The quiet scope spans all of it, as deleting items moves the selection too.
void reload() {
    {
        QuietSelection quiet;
        processDeleteList();
        SendMessageA(pw.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        buildTree();
        loadPalette(app.currentFolder, app.currentName);
    }
    repaintGrid();
}

LRESULT treeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Return is acted on as a key press through TVN_KEYDOWN. Its character would otherwise reach
    // the tree's search by typing, which finds nothing and beeps.
    if (msg == WM_CHAR && wp == VK_RETURN) return 0;
    return CallWindowProcA(pw.treeProc, hwnd, msg, wp, lp);
}

// ---- palette-name dialog ----------------------------------------------------------------

HTREEITEM childNamed(HTREEITEM parent, const std::string &name) {
    // Looks among the direct children for a palette, ignoring case and passing over a folder of
    // the same name.
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(pw.tree, TVM_GETNEXTITEM,
                                                              parent ? TVGN_CHILD : TVGN_ROOT,
                                                              reinterpret_cast<LPARAM>(parent)));
    for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageA(
                     pw.tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))))
        if (!isFolderItem(item) && lstrcmpiA(itemText(item).c_str(), name.c_str()) == 0)
            return item;
    return nullptr;
}

// The result tells nameDialogProc whether to close: false keeps the dialog open for another name
// or another try, true ends it.
bool takeIntoNewPalette(HWND dialog) {
    // Matches the EM_LIMITTEXT set when the dialog opens, plus the NUL.
    char typed[kIdentityMax + 1] = "";
    GetDlgItemTextA(dialog, kNameEditId, typed, sizeof typed);
    NameCheck check = validatePaletteName(typed);
    if (check.reserved) {
        messageBox(dialog, std::string(check.reserved) + "は名前に使うことができません", "caution",
                   MB_OK);
        return false;
    }
    // Reached when nothing was typed or when cleaning removed every character; validatePaletteName
    // lets both through.
    if (check.name.empty()) {
        messageBox(dialog, "パレット名を入力してください", "caution", MB_OK);
        return false;
    }
    // The target folder follows the selected item.
    HTREEITEM selected = selectedItem(), folderItem = nullptr;
    // A selected folder is itself the target, a selected palette stands for the folder it is in,
    // and with neither the new palette goes to the top level.
    if (selected && isFolderItem(selected))
        folderItem = selected;
    else if (selected)
        folderItem = parentOf(selected);
    std::string folder = folderItem ? itemText(folderItem) : std::string();
    std::string path = palettePath(folder, check.name);
    bool exists = fileExists(path);
    if (exists && messageBox(dialog,
                             "同一のファイルがあります(大文字小文字の区別はしていません)\n"
                             "上書きしますか?",
                             "確認", MB_YESNO) != IDYES)
        return false;
    // Works on a copy, so the current palette is untouched if the editor has nothing to give.
    Palette taken = app.palette;
    if (!takePaletteFromEditor(taken)) return true; // no editor palette to take
    // The copy began with the names of the current palette, and those would end up beside colours
    // they do not describe.
    for (PaletteEntry &e : taken.entries)
        e.name[0] = '\0';
    Palette before = app.palette;
    // savePalette is handed a path but no palette, so the new one has to be in app.palette before
    // the call and the old one put back if writing fails.
    app.palette = taken;
    if (!savePalette(path, dialog)) {
        app.palette = before;
        return false;
    }
    // The saved palette is current from here on; folder and name change together.
    app.currentUnread = false;
    std::string name = check.name;
    app.currentFolder.swap(folder);
    app.currentName.swap(name);
    {
        QuietSelection quiet;
        // An overwritten file may already be listed under other capitals, "red" for a typed "Red";
        // its item is selected instead of adding a second one.
        HTREEITEM item = exists ? childNamed(folderItem, check.name) : nullptr;
        if (!item) item = insertItem(folderItem, check.name, false);
        selectQuietly(item);
    }
    repaintGrid();
    return true;
}

INT_PTR nameDialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        for (int id : {static_cast<int>(kNameEditId), IDOK, IDCANCEL})
            SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        // Keeps the text within the buffer takeIntoNewPalette reads it into.
        SendDlgItemMessageA(dialog, kNameEditId, EM_LIMITTEXT, kIdentityMax, 0);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK && takeIntoNewPalette(dialog))
            EndDialog(dialog, IDOK);
        else if (LOWORD(wp) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    }
    return FALSE;
}

// ---- cells ------------------------------------------------------------------------------

void cellClick(int index) {
    // Any palette but the built-in one can be edited, and opening the colour dialog breaks off a
    // running count.
    if (!currentIsDefault()) {
        pw.defaultClicks = 0;
        openColourDialog(pw.window, ColourTarget::Palette, index);
        return;
    }
    // Clicking cells 0 to 31 in order brings up the picture; every click before the last still
    // shows the refusal. A wrong cell sets the count back to 0 without counting itself: after five
    // right clicks, cell 0 resets, and it takes another click on cell 0 to reach 1.
    if (index == pw.defaultClicks) {
        if (++pw.defaultClicks == kPaletteSize) {
            pw.defaultClicks = 0;
            messageBox(pw.window,
                       "　　┐　　　┌\n　＊└┐　┌┘\n　　　┤　├　＊\n　┌┬┴─┴┬┐\n"
                       "　└┤　　　├┘\n＊　├　　─│　＊\n　┌┘　　〃│\n"
                       "　│●　　　├─┬┐\n　└┴┬──┘　├┘\n　＊　│┌┐├┐│",
                       "i love you", MB_OK);
            return;
        }
    } else {
        pw.defaultClicks = 0;
    }
    messageBox(pw.window, "DEFAULTは編集できません", "coution", MB_OK);
}

// The targets are tried in turn, own palette, settings dialog, timeline and grid, and the first
// that matches takes the colour. A drop elsewhere does nothing.
void dropCell(int source, HWND hit) {
    uint32_t colour = app.palette.entries[source].colour;
    int k = myPaletteButtonIndex(hit);
    // Entry 15 is no target for a drop, because it receives the colour being replaced.
    if (k >= 0 && k < kMyPaletteStored) {
        // Has to run before the next line, which overwrites the colour saved here.
        app.myPalette[15] = app.myPalette[k];
        app.myPalette[k] = colour;
        repaintMyPalette();
        updateMyPaletteTooltip(k);
        SetFocus(myPaletteWindow());
        return;
    }
    if (hitsWindow(hit, settingsDialog())) {
        setColourInSettingsDialog(colour);
        return;
    }
    if (hitsWindow(hit, timelineWindow())) {
        dropColourOnTimeline(colour);
        return;
    }
    int other = gridCellIndex(hit);
    if (other >= 0 && app.options.swapAllowed) {
        if (currentIsDefault()) {
            messageBox(pw.window, "DEFAULTは並べ替えできません", "caution", MB_OK);
            return;
        }
        // Whole entries change places, so a name moves with its colour. The change is written to
        // the palette's file at once.
        std::swap(app.palette.entries[source], app.palette.entries[other]);
        saveCurrentPalette(pw.window);
        repaintGrid();
        updateGridTooltip(other);
        SetFocus(pw.window);
    }
}

LRESULT cellProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    int index = gridCellIndex(hwnd);
    // A window that is not in the cell list, as after the state was reset, has no stored
    // procedure, so the system default handles it.
    WNDPROC previous = index >= 0 ? pw.cellProc[index] : DefWindowProcA;
    switch (msg) {
    case WM_RBUTTONDOWN:
        // The right button copies the colour as text, but not while a drag is under way.
        if (pw.drag.source < 0 && index >= 0)
            copyText(pw.window, formatHex(app.palette.entries[index].colour));
        break;
    case WM_LBUTTONDOWN:
        // Returns at once, because startCellDrag receives the previous procedure and the message
        // along with the colour.
        if (index >= 0)
            return startCellDrag(pw.drag, index, app.palette.entries[index].colour, previous, hwnd,
                                 wp, lp);
        break;
    case WM_MOUSEMOVE: showCellDragCursor(pw.drag); break;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE) cancelCellDrag(pw.drag);
        break;
    case WM_LBUTTONUP:
        // A source below 0 means the release ended no drag. In both cases the button still gets
        // the message below, so it can finish its own click.
        if (CellDrop drop = finishCellDrag(pw.drag, hwnd); drop.source >= 0)
            dropCell(drop.source, drop.hit);
        break;
    case WM_CAPTURECHANGED: loseCellDrag(pw.drag, hwnd, reinterpret_cast<HWND>(lp)); break;
    }
    return CallWindowProcA(previous, hwnd, msg, wp, lp);
}

// The caller has checked that the control id belongs to a cell. The colour is swapped because a
// GDI brush expects blue in the high byte, and the frame repeats the 29-pixel size given in
// buildWindow.
void paintCell(const DRAWITEMSTRUCT *di) {
    int index = static_cast<int>(di->CtlID) - kFirstCellId;
    HBRUSH brush = CreateSolidBrush(swapRedBlue(app.palette.entries[index].colour));
    FillRect(di->hDC, &di->rcItem, brush);
    DeleteObject(brush);
    RECT frame = {0, 0, 29, 29};
    FrameRect(di->hDC, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void setTipText(int index) {
    const PaletteEntry &e = app.palette.entries[index];
    if (e.name[0])
        std::snprintf(pw.tipText, sizeof pw.tipText, "#%06X\r\n%s",
                      static_cast<unsigned>(e.colour & 0xFFFFFF), e.name);
    else
        std::snprintf(pw.tipText, sizeof pw.tipText, "#%06X",
                      static_cast<unsigned>(e.colour & 0xFFFFFF));
}

// The tooltip identifies a tool by hwnd and uId together, so adding, updating and deleting must
// all build the structure here for the same cell.
TTTOOLINFOA toolFor(int index) {
    TTTOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = pw.window;
    ti.uId = reinterpret_cast<UINT_PTR>(pw.cells[index]);
    ti.lpszText = pw.tipText;
    return ti;
}

// ---- building the window ----------------------------------------------------------------

HWND makeControl(const char *cls, const char *text, DWORD style, int x, int y, int w, int h, int id,
                 DWORD exStyle = 0) {
    return CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, pw.window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), app.module, nullptr);
}

// A part of the window that memory running out cuts short is left to the user's next choice
// or 再読込; the controls after it are made all the same.
template <class Part> bool buildPart(Part part) {
    // Only a failed allocation is absorbed; any other exception goes on to the caller. The result
    // lets buildWindow tell a loaded palette from one cut short.
    try {
        part();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void buildWindow(HWND window, EDIT_HANDLE edit, FILTER *fp) {
    // Must come first, since makeControl uses it as the parent of every control.
    pw.window = window;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    pw.images = ImageList_Create(16, 16, ILC_COLOR16 | ILC_MASK, 2, 0);
    // The order fixes the image numbers insertAfter uses: 0 for a palette, 1 for a folder.
    for (const char *icon : {"FILEICON", "DIRECTICON"}) {
        HICON h = LoadIconA(app.module, icon);
        ImageList_AddIcon(pw.images, h);
        DestroyIcon(h);
    }
    pw.tree = makeControl(WC_TREEVIEWA, "",
                          TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_DISABLEDRAGDROP |
                              TVS_SHOWSELALWAYS | WS_BORDER | WS_VSCROLL,
                          0, 0, 200, 400, kTreeId, WS_EX_CLIENTEDGE);
    makeControl("BUTTON", "再読込", BS_PUSHBUTTON, 203, 10, 155, 18, kReloadId);
    makeControl("BUTTON", "パレット反映", BS_PUSHBUTTON, 203, 30, 155, 18, kApplyId);
    makeControl("BUTTON", "AviUtlパレット取得", BS_PUSHBUTTON, 203, 50, 155, 18, kTakeId);
    makeControl("BUTTON", "起動時反映", BS_CHECKBOX, 203, 320, 155, 20, kApplyAtStartId);
    makeControl("BUTTON", "色名登録の確認なし", BS_CHECKBOX, 203, 340, 170, 20, kNoNameConfirmId);
    makeControl("BUTTON", "16進数を小文字変更", BS_CHECKBOX, 203, 360, 170, 20, kLowerHexId);
    makeControl("BUTTON", "パレット入れ替え可", BS_CHECKBOX, 203, 380, 170, 20, kSwapId);

    // A palette not read is not the file's: no edit is saved over it, nor is it applied at start.
    const bool loaded = buildPart([] { loadPalette(app.currentFolder, app.currentName); });
    if (!loaded) app.currentUnread = true;
    SendMessageA(pw.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(pw.images));

    for (int j = 0; j < kPaletteSize; ++j) {
        // Entries run down a column before the next one starts. Cell 9 is column 1, row 1, at
        // (252, 103). The 30-pixel pitch leaves one pixel between cells.
        pw.cells[j] = makeControl("BUTTON", "", BS_OWNERDRAW, 222 + 30 * (j / 8), 73 + 30 * (j % 8),
                                  29, 29, kFirstCellId + j);
        // The call hands back the procedure it replaces, which cellProc needs to pass messages on.
        pw.cellProc[j] = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            pw.cells[j], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(guardedWindowProc<cellProc>)));
    }

    pw.tooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window,
                                 nullptr, app.module, nullptr);
    // A tooltip breaks lines only once a maximum width is set, and setTipText puts the name on a
    // second line.
    SendMessageA(pw.tooltip, TTM_SETMAXTIPWIDTH, 0, 100);
    pw.tooltipCell = 0;
    // The text is taken from the palette, which is why the palette is loaded before the tooltip is
    // made.
    setTipText(0);
    TTTOOLINFOA ti = toolFor(0);
    SendMessageA(pw.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));

    // In the order of the ids from kApplyAtStartId to kSwapId, as the loop below adds i to the
    // first.
    const uint8_t checks[4] = {app.options.applyAtStart, app.options.noNameConfirm,
                               app.options.lowerHex, app.options.swapAllowed};
    for (int i = 0; i < 4; ++i)
        CheckDlgButton(window, kApplyAtStartId + i, checks[i] ? BST_CHECKED : BST_UNCHECKED);

    buildPart(buildTree);

    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (int id = kReloadId; id <= kSwapId; ++id)
        SendDlgItemMessageA(window, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);

    refreshProjectInfo(fp, edit);
    // Has to follow buildTree, because applyFromWindow sends a palette only when the tree has one
    // selected.
    if (app.options.applyAtStart && loaded) buildPart(applyFromWindow);

    pw.treeProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        pw.tree, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(guardedWindowProc<treeProc>)));

    HWND my = createMyPaletteWindow(window);
    // If the filter window is still hidden, its WM_SHOWWINDOW brings this one up later.
    if (my && IsWindowVisible(window)) ShowWindow(my, SW_SHOWNOACTIVATE);
}

void onCommand(WPARAM wp) {
    int id = LOWORD(wp), code = HIWORD(wp);
    if (id >= kFirstCellId && id < kFirstCellId + kPaletteSize) {
        // The second of two quick clicks on an owner-drawn button arrives as a double click, so it
        // is counted as a click of its own.
        if (code == BN_CLICKED || code == BN_DOUBLECLICKED) cellClick(id - kFirstCellId);
        return;
    }
    uint8_t *flag = nullptr;
    switch (id) {
    case kReloadId: reload(); return;
    case kApplyId: applyFromWindow(); return;
    case kTakeId:
        DialogBoxParamA(app.module, MAKEINTRESOURCEA(kNameDialogId), pw.window,
                        guardedDialogProc<nameDialogProc>, 0);
        return;
    case kApplyAtStartId: flag = &app.options.applyAtStart; break;
    case kNoNameConfirmId: flag = &app.options.noNameConfirm; break;
    case kLowerHexId: flag = &app.options.lowerHex; break;
    case kSwapId: flag = &app.options.swapAllowed; break;
    default: return;
    }
    *flag = !*flag;
    // A BS_CHECKBOX button does not change its mark by itself, so it is set from the option just
    // toggled.
    CheckDlgButton(pw.window, id, *flag ? BST_CHECKED : BST_UNCHECKED);
}

void onNotify(const NMHDR *nm) {
    if (nm->idFrom != kTreeId) return;
    switch (nm->code) {
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW:
        // Both forms carry the new item's handle at the same place.
        onSelectionChanged(reinterpret_cast<const NMTREEVIEWA *>(nm)->itemNew.hItem);
        break;
    case NM_DBLCLK: onDoubleClick(); break;
    case TVN_KEYDOWN: {
        WORD key = reinterpret_cast<const NMTVKEYDOWN *>(nm)->wVKey;
        // Return sends the selected palette to the editor, and Delete puts the selected item on
        // the delete list.
        if (key == VK_RETURN)
            applyFromWindow();
        else if (key == VK_DELETE)
            markForDeletion();
        break;
    }
    }
}

} // namespace

int gridCellIndex(HWND window) {
    // Cells not created yet are null in the list, so a null window would otherwise match the first
    // of them.
    if (!window) return -1;
    for (int j = 0; j < kPaletteSize; ++j)
        if (pw.cells[j] == window) return j;
    return -1;
}

// Can be called before the window is built or after it was closed, as every handle is tested
// first. The cells are windows of their own and are invalidated one by one.
void repaintGrid() {
    if (pw.window) InvalidateRect(pw.window, &kGridRect, FALSE);
    for (HWND cell : pw.cells)
        if (cell) InvalidateRect(cell, nullptr, FALSE);
    // The tip keeps the cell it stands on but tells that cell's new colour and name.
    if (pw.tooltip) {
        setTipText(pw.tooltipCell);
        TTTOOLINFOA ti = toolFor(pw.tooltipCell);
        SendMessageA(pw.tooltip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

void updateGridTooltip(int index) {
    if (!pw.tooltip || index < 0 || index >= kPaletteSize) return;
    // The old tool is described from the old tooltipCell, so it must be deleted before that field
    // changes.
    TTTOOLINFOA old = toolFor(pw.tooltipCell);
    SendMessageA(pw.tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&old));
    pw.tooltipCell = index;
    setTipText(index);
    TTTOOLINFOA ti = toolFor(index);
    SendMessageA(pw.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

// The original procedures go back while pw still holds them; after the reset at the end, a cell or
// the tree that was still subclassed could no longer find its own. IsWindow guards against
// children that are already gone.
void closePaletteWindow() {
    destroyMyPaletteWindow();
    if (pw.tree && pw.treeProc && IsWindow(pw.tree))
        SetWindowLongPtrA(pw.tree, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pw.treeProc));
    for (int j = 0; j < kPaletteSize; ++j)
        if (pw.cells[j] && pw.cellProc[j] && IsWindow(pw.cells[j]))
            SetWindowLongPtrA(pw.cells[j], GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(pw.cellProc[j]));
    if (pw.tooltip && IsWindow(pw.tooltip)) DestroyWindow(pw.tooltip);
    // A tree view does not own its image list: taken back from the tree, then released.
    if (pw.images) {
        if (pw.tree && IsWindow(pw.tree)) SendMessageA(pw.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
        ImageList_Destroy(pw.images);
    }
    endCellDrag(pw.drag);
    // Clears the window handle too, so a later HOST_MSG_WINDOW_INIT can build the window afresh.
    pw = PaletteWindowState{};
}

BOOL paletteWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, EDIT_HANDLE edit,
                          FILTER *fp) {
    app.edit = edit;
    if (message == HOST_MSG_WINDOW_INIT) {
        // Below the supported version nothing is built and pw.window stays null, so later messages
        // stop at the next test. A repeated init does not build a second time.
        if (exeditVersion() >= kFirstSupportedExedit && !pw.window) buildWindow(hwnd, edit, fp);
        return FALSE;
    }
    if (!pw.window || hwnd != pw.window) return FALSE;
    switch (message) {
    case HOST_MSG_UPDATE: refreshProjectInfo(fp, edit); break;
    case WM_SHOWWINDOW:
        // The own-palette window is shown and hidden along with this one, without taking the
        // focus.
        if (HWND my = myPaletteWindow()) ShowWindow(my, wparam ? SW_SHOWNOACTIVATE : SW_HIDE);
        break;
    case WM_SETCURSOR: {
        int cell = gridCellIndex(reinterpret_cast<HWND>(wparam));
        // For this message wparam is the window under the pointer and the high word of lparam the
        // mouse message behind it. Comparing with tooltipCell keeps the tool from being deleted
        // and added again on every move within one cell.
        if (LOWORD(lparam) == HTCLIENT && HIWORD(lparam) == WM_MOUSEMOVE && cell >= 0 &&
            cell != pw.tooltipCell)
            updateGridTooltip(cell);
        break;
    }
    case WM_DRAWITEM: {
        auto *di = reinterpret_cast<const DRAWITEMSTRUCT *>(lparam);
        // paintCell indexes the palette by this id without checking it, so the range is tested
        // here.
        if (di && di->CtlID >= kFirstCellId && di->CtlID < kFirstCellId + kPaletteSize)
            paintCell(di);
        break;
    }
    case WM_NOTIFY: onNotify(reinterpret_cast<const NMHDR *>(lparam)); break;
    case WM_KEYDOWN:
        if (wparam == VK_RETURN) applyFromWindow();
        break;
    case WM_COMMAND: onCommand(wparam); break;
    }
    return FALSE;
}

} // namespace tintbox
