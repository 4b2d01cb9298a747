// Both anmshelf windows in the simulated host with hubcore and the simulated exedit, laid out
// so that a dragged pointer reaches the lists, the timeline and the object-settings dialog,
// and driven with real mouse and keyboard input.
#pragma once

#include "sim/exedit/objects.h"
#include "sim/host/simhost.h"

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace droptest {

inline const char kSorterName[] = "スクリプト並び替え";
inline const char kManagerName[] = "標準フィルタ管理";

// One entry of the simulated dialog's ordered log.
struct LogEntry {
    int kind; // 0 section command, 1 CB_SETCURSEL, 2 CBN_SELCHANGE
    int object, value, control;
    bool operator==(const LogEntry &) const = default;
};
enum { kSection = 0, kSetCurSel = 1, kSelChange = 2 };

// The object file exedit's timeline read from one drop.
struct ParsedDrop {
    std::string error;
    int objects = 0;
    // "_name" of each section, per object.
    std::vector<std::vector<std::string>> names;
};

class Session {
  public:
    enum class Window { Sorter, Manager };
    // prepare runs before start with the host folder (ending in a backslash); loaded runs
    // with anmshelf's module once it is loaded, before the host starts.
    Session(const std::string &name, Window shown,
            const std::function<void(const std::string &)> &prepare = {},
            const char *exeditVersion = "0.92", const std::function<void(HMODULE)> &loaded = {});
    ~Session();
    void stop();

    // ---- the list under test ----
    int rows() const;
    std::string cell(int row, int column) const;
    std::vector<std::string> column(int c) const;
    // Adds rows to the selection one at a time, as Ctrl+clicks do.
    void selectInOrder(const std::vector<int> &rows);
    void clearSelection();
    std::vector<int> selectedRows() const;
    POINT rowPoint(int row) const; // screen, over the row's name
    POINT headerPoint() const;
    POINT belowLastRow() const;
    void doubleClick(int row, int column, const std::vector<BYTE> &keys = {});

    // ---- where drops land ----
    POINT timelinePoint() const;
    HWND timeline() const;
    POINT dialogPoint() const;
    // A real drag: button down over row `from`, a move past the threshold, the pointer to
    // `to`, keys held, button up.
    void drag(int from, POINT to, const std::vector<WORD> &keys = {});
    // The same in steps: press over a row and move past the threshold; move; release with
    // keys held.
    void beginDrag(int from);
    void press(POINT at);
    void moveMouse(POINT to);
    void release(const std::vector<WORD> &keys = {});
    // Press and release over a row without moving.
    void click(int row);

    // ---- exedit ----
    uint32_t offsetOf(int id) const;
    template <class T> T &exeditCell(int id) const {
        return *reinterpret_cast<T *>(reinterpret_cast<uint8_t *>(exedit->module) + offsetOf(id));
    }
    std::vector<LogEntry> dialogLog() const;
    void clearDialogLog() const;
    int timelineDrops() const;
    ParsedDrop parsedDrop(int d) const;
    const char *dropValue(int d, int object, int section, const char *key) const;
    std::string dropText(int d) const; // the bytes as the file held them
    std::vector<std::string> exeditUserNames() const;
    HWND selector(int i) const;
    // Shows object `index` in the dialog; its first filter has `type`.
    int showObjectWithFirstFilter(int type);

    std::string folder;
    sim::Plugin *exedit = nullptr, *hub = nullptr, *plugin = nullptr;
    FILTER *sorterFp = nullptr, *managerFp = nullptr;
    HWND window = nullptr, list = nullptr;
    sim::ExeditObjects objects{};

  private:
    POINT pressPoint(int row);
    int presses_ = 0;
};

using sim::holdKeys;

} // namespace droptest
