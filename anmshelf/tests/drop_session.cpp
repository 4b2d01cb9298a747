/*
 * Starts a simulated host with the plug-ins, puts list, timeline and dialog at fixed screen
 * places, and turns steps such as a drag or click into injected mouse input. The constructor has
 * to load, start and lay out first, since the other methods use the handles and module pointers it
 * fills in. Injected input is queued, so the mouse helpers pump the host to let it take effect
 * before the next step. What a drop did is read back through functions that exedit's module
 * exports.
 */
#include "drop_session.h"

#include "list_view.h"

#include <gtest/gtest.h>

#include <cstring>

namespace droptest {

namespace {

void sendMouse(DWORD flags, POINT screen = {}) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    // Button events carry no position and act where the pointer already is, so callers move first.
    if (flags & MOUSEEVENTF_ABSOLUTE) {
        // Absolute coordinates span 0 to 65535 across the screen. The extra 1 offsets truncation
        // on the way back: at width 1920, x = 100 gives 3413 + 1 = 3414, which maps to 100.02,
        // while 3413 would map to 99.99 and land on 99.
        in.mi.dx = MulDiv(screen.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
        in.mi.dy = MulDiv(screen.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
    }
    SendInput(1, &in, sizeof in);
}

// Moves the pointer and waits (on a loaded machine up to a second) until it has arrived.
void moveTo(POINT p) {
    sendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, p);
    // If the pointer never arrives the loop just ends, and the caller goes on from wherever it is.
    for (int i = 0; i < 100; ++i) {
        POINT at{};
        GetCursorPos(&at);
        if (at.x == p.x && at.y == p.y) break;
        sim::Host::pump(10);
    }
}

POINT centreOf(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

} // namespace

Session::Session(const std::string &name, Window shown,
                 const std::function<void(const std::string &)> &prepare, const char *exeditVersion,
                 const std::function<void(HMODULE)> &onLoaded) {
    sim::Host &h = sim::Host::get();
    folder = sim::freshDir(name) + "\\";
    h.setFolder(folder.substr(0, folder.size() - 1));
    if (prepare) prepare(folder);
    const anmshelf_test::LoadedPlugins loaded = anmshelf_test::loadPlugins(exeditVersion);
    exedit = loaded.exedit;
    hub = loaded.hub;
    plugin = loaded.plugin;
    // Runs between loading and start, so a ledger or hook installed here also sees what the
    // plug-in does while the host starts.
    if (plugin && onLoaded) onLoaded(plugin->module);
    h.start();
    EXPECT_TRUE(objects.resolve());
    sorterFp = h.filterNamed(kSorterName);
    managerFp = h.filterNamed(kManagerName);
    FILTER *fp = shown == Window::Sorter ? sorterFp : managerFp;
    FILTER *other = shown == Window::Sorter ? managerFp : sorterFp;
    // A missing filter leaves window and list null instead of stopping here, so tests check list
    // or rows() first.
    window = fp ? fp->hwnd : nullptr;
    list = GetDlgItem(window, shown == Window::Sorter ? 1 : 1000);
    if (other && other->hwnd) ShowWindow(other->hwnd, SW_HIDE);
    // The list at the top left, the timeline below it, the dialog to the right.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    // Covers x 0 to 800 and y 600 to 980, which must keep containing timelinePoint(); the dialog's
    // rectangle below must likewise contain dialogPoint().
    SetWindowPos(timeline(), HWND_TOP, 0, 600, 800, 380, SWP_SHOWWINDOW);
    HWND dialog = sim::procAddress<HWND (*)()>(exedit->module, "SimExedit_ObjectDialog")();
    SetWindowPos(dialog, HWND_TOP, 920, 0, 350, 560, SWP_SHOWWINDOW);
    SetForegroundWindow(window);
    sim::Host::pump(50);
    clearDialogLog();
}

Session::~Session() {
    stop();
}

void Session::stop() {
    holdKeys({}, false);
    // A test may stop early to read the saved settings; the check keeps the destructor's second
    // call from stopping the host again.
    if (sim::Host::get().started()) sim::Host::get().stop();
}

int Session::rows() const {
    return anmshelf_test::listRows(list);
}

std::string Session::cell(int row, int column) const {
    return anmshelf_test::listCell(list, row, column);
}

std::vector<std::string> Session::column(int c) const {
    return anmshelf_test::listColumn(list, c);
}

void Session::selectInOrder(const std::vector<int> &rowsToAdd) {
    LVITEMA item{};
    item.stateMask = item.state = LVIS_SELECTED;
    for (int r : rowsToAdd)
        SendMessageA(list, LVM_SETITEMSTATE, r, reinterpret_cast<LPARAM>(&item));
}

void Session::clearSelection() {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED;
    // Index -1 addresses every row, and a zero state under the selected mask clears that bit
    // alone, leaving the focus as it was.
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

std::vector<int> Session::selectedRows() const {
    return anmshelf_test::listSelectedRows(list);
}

POINT Session::rowPoint(int row) const {
    // May scroll the list, so a row's point taken earlier can be over another row afterwards.
    SendMessageA(list, LVM_ENSUREVISIBLE, row, FALSE);
    RECT r{};
    // The message reads the column from top and the wanted part from left, then overwrites the
    // rectangle with the answer.
    r.top = 1;
    r.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    POINT p{r.left + 20, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    return p;
}

POINT Session::headerPoint() const {
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    return centreOf(header);
}

POINT Session::belowLastRow() const {
    RECT client;
    GetClientRect(list, &client);
    POINT p{60, client.bottom - 4};
    ClientToScreen(list, &p);
    return p;
}

// Sends the double-click notification straight to the parent window, without mouse input. Row and
// column travel in the message, while the cursor goes to the row's name whichever column is given.
void Session::doubleClick(int row, int column, const std::vector<BYTE> &keys) {
    POINT at = rowPoint(row);
    SetCursorPos(at.x, at.y);
    BYTE state[256];
    GetKeyboardState(state);
    // The high bit marks a key as down in this thread's key state, which the synchronous
    // SendMessage below relies on.
    for (BYTE k : keys)
        state[k] = 0x80;
    SetKeyboardState(state);
    NMITEMACTIVATE n{};
    n.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), static_cast<UINT>(NM_DBLCLK)};
    n.iItem = row;
    n.iSubItem = column;
    SendMessageA(window, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    for (BYTE k : keys)
        state[k] = 0;
    SetKeyboardState(state);
}

POINT Session::timelinePoint() const {
    return {300, 750};
}

HWND Session::timeline() const {
    return sim::procAddress<FILTER *(*)()>(exedit->module, "GetFilterTable")()->hwnd;
}

POINT Session::dialogPoint() const {
    return {1100, 450};
}

// Presses alternate between two points of a row, so that two drags in a row are never taken
// for a double-click.
POINT Session::pressPoint(int row) {
    POINT p = rowPoint(row);
    // With a double-click width of 4 the offsets run 0, 12, 0, 12, counted over clicks and drags
    // together.
    p.x += (presses_++ % 2) * 3 * GetSystemMetrics(SM_CXDOUBLECLK);
    return p;
}

void Session::beginDrag(int from) {
    POINT start = pressPoint(from);
    moveTo(start);
    sim::Host::pump(30);
    // Down and the first move together: the list watches for the move itself before it
    // reports the beginning of a drag.
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    moveTo({start.x + 2, start.y + 12});
    sim::Host::pump(40);
}

// Uses the exact point, without pressPoint's alternation, and leaves the button down until
// release().
void Session::press(POINT at) {
    moveTo(at);
    sim::Host::pump(30);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
}

void Session::moveMouse(POINT to) {
    moveTo(to);
    sim::Host::pump(40);
}

// The target is a fixed screen point, worked out before beginDrag scrolls row `from` into view. A
// target taken from rowPoint() holds only if that causes no further scrolling.
void Session::drag(int from, POINT to, const std::vector<WORD> &keys) {
    beginDrag(from);
    moveMouse(to);
    release(keys);
}

void Session::release(const std::vector<WORD> &keys) {
    holdKeys(keys, true);
    sendMouse(MOUSEEVENTF_LEFTUP);
    // The button-up is handled here while the keys are still down; letting them go earlier could
    // make the drop miss them.
    sim::Host::pump(40);
    holdKeys(keys, false);
}

void Session::click(int row) {
    POINT p = pressPoint(row);
    moveTo(p);
    sim::Host::pump(30);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    sendMouse(MOUSEEVENTF_LEFTUP);
    sim::Host::pump(40);
}

uint32_t Session::offsetOf(int id) const {
    return sim::procAddress<uint32_t (*)(int)>(exedit->module, "SimExedit_OffsetOf")(id);
}

std::vector<LogEntry> Session::dialogLog() const {
    auto count = sim::procAddress<int (*)()>(exedit->module, "SimExedit_DialogLogCount");
    auto entry = sim::procAddress<bool (*)(int, int *, int *, int *, int *)>(
        exedit->module, "SimExedit_DialogLogEntry");
    std::vector<LogEntry> log;
    for (int i = 0; i < count(); ++i) {
        LogEntry e{};
        entry(i, &e.kind, &e.object, &e.value, &e.control);
        log.push_back(e);
    }
    return log;
}

void Session::clearDialogLog() const {
    sim::procAddress<void (*)()>(exedit->module, "SimExedit_ClearDialogLog")();
}

int Session::timelineDrops() const {
    return sim::procAddress<int (*)()>(exedit->module, "SimExedit_TimelineDropCount")();
}

ParsedDrop Session::parsedDrop(int d) const {
    ParsedDrop p;
    p.error = sim::procAddress<const char *(*)(int)>(exedit->module, "SimExedit_TimelineError")(d);
    p.objects = sim::procAddress<int (*)(int)>(exedit->module, "SimExedit_TimelineObjectCount")(d);
    auto sections =
        sim::procAddress<int (*)(int, int)>(exedit->module, "SimExedit_TimelineSectionCount");
    for (int o = 0; o < p.objects; ++o) {
        std::vector<std::string> names;
        for (int s = 0; s < sections(d, o); ++s) {
            const char *n = dropValue(d, o, s, "_name");
            // A section without a name still takes a place, so positions in names match section
            // indexes.
            names.push_back(n ? n : "?");
        }
        p.names.push_back(names);
    }
    return p;
}

// Section -1 addresses the object's own keys, such as "layer", and object -1 with section -1 the
// file's, such as "width". Tests expect null for a key that is absent.
const char *Session::dropValue(int d, int object, int section, const char *key) const {
    return sim::procAddress<const char *(*)(int, int, int, const char *)>(
        exedit->module, "SimExedit_TimelineValue")(d, object, section, key);
}

std::string Session::dropText(int d) const {
    const char *t = sim::procAddress<const char *(*)(int)>(exedit->module, "SimExedit_DropText")(d);
    return t ? t : "";
}

std::vector<std::string> Session::exeditUserNames() const {
    const char *p = &exeditCell<char>(155);
    uint32_t builtIns = exeditCell<uint32_t>(156);
    std::vector<std::string> names;
    // Names lie end to end, each closed by a zero byte, and an empty one ends the run. With two
    // built-ins, "a", "b", "x", "y" yields "x" and "y".
    for (uint32_t i = 0; *p; ++i, p += std::strlen(p) + 1)
        if (i >= builtIns) names.emplace_back(p);
    return names;
}

HWND Session::selector(int i) const {
    return sim::procAddress<HWND (*)(int)>(exedit->module, "SimExedit_ScriptSelector")(i);
}

// Adds a new object on each call, so indexes returned earlier still name their objects. Publishing
// comes before showing, so that exedit's object array is in place when the dialog is told the
// index.
int Session::showObjectWithFirstFilter(int type) {
    int index = objects.addObject("object");
    objects.addFilter(index, type, 0, nullptr, 0);
    objects.publish(nullptr, 0);
    sim::procAddress<void (*)(int32_t)>(exedit->module, "SimExedit_ShowObject")(index);
    return index;
}

} // namespace droptest
