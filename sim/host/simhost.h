// The simulated AviUtl host. A test executable links this library and thereby *is* the
// host: it loads plug-in files with LoadLibrary, hands them a HOST_FUNCS table and drives
// them through their callbacks and windows, in the host's order of calls.
//
// One host per process (plug-ins keep their state in module globals). A test starts a
// session, loads files, drives them, and stops; stop() frees every module, so the next
// session gets fresh plug-in state.
#pragma once

#include "host/filter.h"
#include "host/output.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// ---- host memory --------------------------------------------------------------------
// The host module's writable memory (RVA 0x1000 of the executable). Host addresses are
// hostBase() + offset; the first 8 bytes hold the host version text.
uint8_t *hostBase();           // module handle of the executable
const char *hostVersionText(); // the text in the version slot, e.g. "1.10"
// Offsets of the cells of memory-data ids 3 (edit handle) and 30 (host FILTER pointer)
// for the running version text; 0 when that version has no table.
uint32_t editHandleCellOffset();
uint32_t hostFilterCellOffset();
// Writes a copy of this executable whose version slot holds `version`, and runs it with
// `args`; returns its exit code (or -1 when it could not run).
int runHostVariant(const std::string &version, const std::string &args);
// The same in two steps, so that several variants can run at once: the started process
// (null when it could not start), and its exit code once it ended (-1 for a null process).
HANDLE startHostVariant(const std::string &version, const std::string &args);
int finishHostVariant(HANDLE process);
// In such a copy only: makes this process a host of `version` from now on, for the hub's
// next load, as if that host had been started: the version slot holds it, and so does the
// file at this executable's path (the running file is renamed beside it). False, with
// nothing changed, elsewhere or when the file cannot be replaced. So one copy can check
// several versions, each in a session of its own, without a process start for each.
bool becomeHostVariant(const std::string &version);
// The file name of this executable.
std::string executablePath();

// ---- files --------------------------------------------------------------------------
std::string distDir();    // built plug-ins ($SUITE_DIST)
std::string simDir();     // simulated exedit variants ($SUITE_SIM_DIR/<version>/exedit.auf)
std::string scratchDir(); // this test's private folder ($SUITE_TESTDATA), created on demand
std::string sourceDir();  // the repository
// Where pictures of windows go: $SUITE_PICTURES (the README's docs/ when pictures are
// retaken), else scratchDir().
std::string picturesDir();
// Shows window `w` on top, lets it paint, and saves what the screen shows of it as
// picturesDir()\<name>.png. A picture already there with the same pixels is left as it
// is, so only changed pictures change in docs/.
bool savePicture(HWND w, const std::string &name);
// A fresh, empty folder below scratchDir().
std::string freshDir(const std::string &name);
bool copyFile(const std::string &from, const std::string &to);
std::string readFile(const std::string &path);
bool writeFile(const std::string &path, const std::string &bytes);
bool fileExists(const std::string &path);
// Names of the files (not folders) that match a pattern such as "C:\\dir\\*.png", sorted.
std::vector<std::string> filesMatching(const std::string &pattern);

// ---- a disk that fills up -----------------------------------------------------------
// The root ("Q:\\") of the small file system ./test.sh mounts for full-disk tests, or ""
// with the reason in *why when there is none (the tests then skip).
std::string fullDiskRoot(std::string *why);
// A fresh, empty folder on that file system; it is removed again by the DiskFiller's
// owner calling removeFolder.
std::string freshDirOn(const std::string &root, const std::string &name);
void removeFolder(const std::string &dir);
// Fills the file system of `root` until a write fails, then gives `room` bytes back; the
// space comes back when the filler is destroyed or release() is called.
class DiskFiller {
  public:
    explicit DiskFiller(const std::string &root, uint64_t room = 0);
    ~DiskFiller() { release(); }
    DiskFiller(const DiskFiller &) = delete;
    DiskFiller &operator=(const DiskFiller &) = delete;
    bool full() const { return full_; }
    void release();

  private:
    std::string path_;
    bool full_ = false;
};

// GetProcAddress for a function of the given type (through void *, as the casts between
// function types are not allowed directly).
template <class F> F procAddress(HMODULE module, const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// ---- the host -----------------------------------------------------------------------
struct Plugin {
    std::string path;
    HMODULE module = nullptr;
    std::string entry;             // "GetFilterTable", "GetFilterTableList", "GetOutputPluginTable"
    std::vector<FILTER *> filters; // filter plug-ins
    OUTPUT_TABLE *output = nullptr;
    std::string error; // why loading failed, if it did
};

struct MenuItem {
    FILTER *filter;
    std::string text;
    HWND hwnd;
    int id, key, flags;
};

struct FrameReadFormatCall {
    EDIT_HANDLE edit;
    int frame;
    void *pixels;
    int *w, *h;
    int format;
};

// A media file as the host's reader sees it.
struct Media {
    MEDIA_INFO info{};
    std::vector<int16_t> samples; // interleaved 16-bit audio
};

struct Project {
    int width = 640, height = 480;
    int rate = 30, scale = 1;
    int frames = 100;
    int audio_rate = 44100, audio_ch = 2;
    int audio_n = 0;
};

class Host {
  public:
    static Host &get();

    // Host folder: plug-ins are copied here before loading (as in the editor's folder), the
    // profile ini lives here. Default: freshDir("host").
    void setFolder(const std::string &folder);
    const std::string &folder() const { return folder_; }
    // Copies `file` into the host folder (keeping its name) and loads it. Loading order is
    // filter index order.
    Plugin *load(const std::string &file);
    // Loads a file in place (no copy).
    Plugin *loadInPlace(const std::string &path);
    // Fills words 0x60–0x68 (creating the filter windows), calls each init once, sends
    // HOST_MSG_WINDOW_INIT to every filter window; inits output plug-ins.
    void start();
    // Calls every exit once (the host's own filter first), destroys the windows, frees the
    // modules, forgets all state but the folder and settings.
    void stop();
    // Runs once in the next stop(), after the exits and the windows' destruction and before
    // the modules are freed: where a test sees what the plug-ins left held.
    void beforeUnload(std::function<void()> f) { beforeUnload_ = std::move(f); }
    bool started() const { return started_; }

    int filterCount() const { return static_cast<int>(filters_.size()); }
    FILTER *filter(int index) const;
    FILTER *filterNamed(const char *name) const; // first by index
    const std::vector<Plugin *> &plugins() const { return plugins_; }
    HOST_FUNCS *funcs() { return &funcs_; }
    EDIT_HANDLE edit() { return &editState_; }
    // The host's own filter record whose address stands in the cell of id 30.
    FILTER *hostFilter() { return &hostFilter_; }
    int hostFilterExitCalls() const { return hostFilterExits_; }

    // Sends a message to the filter window (delivered to its window procedure callback).
    LRESULT send(FILTER *fp, UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    // Sends a host message to every filter window in index order.
    void broadcast(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    // Clicks check item k of a filter (WM_COMMAND 12004 + k through its window).
    void clickCheckItem(FILTER *fp, int k);
    const std::vector<MenuItem> &menuItems() const { return menu_; }
    // Chooses a menu item added with menu_add_item: HOST_MSG_COMMAND with its id.
    void chooseMenuItem(const MenuItem &item);
    // Runs the message loop until the queue is empty and `ms` milliseconds have passed.
    static void pump(int ms = 0);

    // Editing state.
    void newProject(const Project &p = Project());
    void closeProject();
    bool projectOpen() const { return editOpen_; }
    Project &project() { return project_; }
    void setCurrentFrame(int f) { currentFrame_ = f; }
    void setProjectPath(const std::string &p) { projectPath_ = p; }
    void setBuildNumber(int b) { build_ = b; }
    void setFilterActive(FILTER *fp, bool on) { active_[fp] = on; }
    // Saves the project to a file of the simulator's own format: for each filter with a
    // project-save callback that reports data, its block. Returns false when a file
    // could not be written.
    bool saveProject(const std::string &path);
    // Loads such a file: opens the project, calls each filter's project-load callback with
    // its block (filters without a block are not called), then sends HOST_MSG_FILE_OPEN.
    bool loadProject(const std::string &path);
    // Raw blocks of a project file, by filter name (for tests).
    static std::vector<std::pair<std::string, std::string>>
    readProjectBlocks(const std::string &path);
    static bool writeProjectBlocks(const std::string &path,
                                   const std::vector<std::pair<std::string, std::string>> &b);

    // dialog_save_name: answered by the test. Gets the patterns and the default name,
    // returns the chosen path or nothing (cancel). Calls are recorded.
    std::function<bool(std::string &path, const std::vector<std::string> &patterns,
                       const char *def)>
        onSaveName;
    std::vector<std::vector<std::string>> saveNameCalls;

    // Frames: the picture before any filter, in the host's pixel format (row-major,
    // pitch = width). Default: a fixed gradient.
    std::function<void(int frame, PIXEL_YC *pixels, int w, int h)> sourceFrame;
    // Composes frame `frame`: source, then every active filter's processing callback in
    // index order; result as bottom-up BGR rows padded to 4 bytes. Returns width/height.
    bool composeFrame(int frame, std::vector<uint8_t> &bgr, int &w, int &h);
    static void ycToBgr(const PIXEL_YC &p, uint8_t bgr[3]);

    std::vector<FrameReadFormatCall> frameReadFormatCalls;

    // Media reader: files registered here, or WAVE files on disk (PCM 16-bit).
    void addMedia(const std::string &path, const Media &m) { media_[path] = m; }
    int maxAudioChunk = 0;             // > 0: media_read_audio returns at most this many samples
    std::function<void()> onReadAudio; // called inside media_read_audio (re-entry tests)
    // Runs in start() after every initialisation callback, before the window messages.
    std::function<void()> beforeWindowInit;
    std::vector<int> mediaOpenFlags; // flags of every media_open call
    int openMediaCount() const { return static_cast<int>(openMedia_.size()); }

    // Output plug-ins: runs one output job of the current project with `out`.
    BOOL runOutput(OUTPUT_TABLE *out, const std::string &path,
                   int flags = OUTPUT_JOB_VIDEO | OUTPUT_JOB_AUDIO);
    std::function<bool(int frame)> abortAfter; // abort query during output

    // Profile ini (section per filter name).
    std::string iniPath() const;

  private:
    std::function<void()> beforeUnload_;
    Host();
    friend struct HostAccess;
    void createWindow(FILTER *fp);
    void writeHostCells();

    std::string folder_;
    std::vector<Plugin *> plugins_;
    std::vector<FILTER *> filters_;
    std::vector<MenuItem> menu_;
    std::map<FILTER *, bool> active_;
    std::map<std::string, Media> media_;
    std::map<void *, std::pair<Media, int>> openMedia_;
    HOST_FUNCS funcs_{};
    FILTER hostFilter_{};
    int hostFilterExits_ = 0;
    struct EditState {
        int tag;
    } editState_{0x45444954};
    Project project_;
    bool editOpen_ = false;
    bool started_ = false;
    int currentFrame_ = 0;
    int build_ = 11003;
    std::string projectPath_;
};

// ---- driving windows ------------------------------------------------------------------
// Holds (or releases) keys: sent as input and set in this thread's key state.
void holdKeys(const std::vector<WORD> &keys, bool down);

// ---- message boxes and modal dialogs --------------------------------------------------
// Every dialog of the "#32770" class that activates on this thread is recorded and
// answered, so no test ever blocks. A scripted answer gets the dialog window and does
// what it likes (set controls, press buttons); without one, message boxes get their
// default button pressed, modal dialogs are cancelled and modeless ones (whose owner stays
// enabled) are only recorded.
// A box or modal dialog answered that way is unanswered: unless the test reads the records
// (`seen()`) after it arrived, `checkAnswered()` reports it, at the end of every test and
// in `clear()`, because a user would have had it pop up in front of them.
struct DialogRecord {
    enum Kind { MessageBox, Modal, Modeless };
    std::string caption;
    std::string text; // message text of a message box
    HWND owner;
    Kind kind;
    bool byDefault = false; // closed by the simulation, not by an answer the test queued
    // Message boxes: the standard icon shown (MB_ICONERROR, MB_ICONWARNING, MB_ICONQUESTION,
    // MB_ICONINFORMATION; 0 for none) and the ids of the buttons offered, in window order.
    UINT icon = 0;
    std::vector<int> buttons;
};

class Dialogs {
  public:
    static Dialogs &get();
    void install(); // called by the test main
    // Next dialogs are answered in order by these.
    void answer(std::function<void(HWND dialog)> how);
    // Press button id (IDOK, IDYES, IDNO, ...) on the next dialog.
    void press(int id);
    // Every record so far; the test has thereby dealt with them.
    const std::vector<DialogRecord> &seen() const {
        consulted_ = seen_.size();
        return seen_;
    }
    // Hands each unanswered record nobody read to `onUnanswered`, once.
    void checkAnswered();
    std::function<void(const DialogRecord &)> onUnanswered; // set by the test main
    void clear() {
        checkAnswered();
        seen_.clear();
        queue_.clear();
        consulted_ = 0;
    }

  private:
    friend struct DialogHook;
    std::vector<DialogRecord> seen_;
    std::vector<std::function<void(HWND)>> queue_;
    mutable size_t consulted_ = 0; // records before this one were read or reported
};

// Clicks a push button of a dialog the way a user would (BN_CLICKED to its parent).
void clickButton(HWND dialog, int id);

} // namespace sim
