/*
 * Plays the editor for plug-ins loaded into the test process. Loading a module appends its filters
 * to one list, whose order sets filter indexes, callback order and the order of processing.
 * start() then gives the loaded filters the service table and a window before it runs the init
 * callbacks, so modules have to be loaded before it; stop() runs the exits and unloads. The
 * services are plain functions without a context argument: they reach the single Host through
 * Host::get(), and its private state through HostAccess. Frames go from sourceFrame through the
 * active filters to BGR rows in composeFrame, which also serves the frame-reading services.
 */
#include "sim/host/simhost.h"
#include "sim/host/host_conventions.h"
#include "sim/host/stack_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

constexpr char kWindowClass[] = "SimFilterWindow";
// Without the terminating NUL: profileReadText passes 261, so the caller's buffer must have room
// for 261 bytes.
constexpr int kProfileTextMax = 260; // the longest text profile_read_text hands out

Host *g_host = nullptr;

// ---- host services ----------------------------------------------------------------

BOOL queryEditOpen(EDIT_HANDLE) {
    return Host::get().projectOpen();
}

int queryCurrentFrame(EDIT_HANDLE);
BOOL queryEditFileInfo(EDIT_HANDLE, MEDIA_INFO *mi);
BOOL queryFilterActive(FILTER *fp);
BOOL frameReadFiltered(EDIT_HANDLE, int frame, void *pixels, int *w, int *h);
BOOL dialogSaveName(char *path, const char *patterns, const char *def);
int profileReadInt(FILTER *fp, const char *key, int def);
BOOL profileWriteInt(FILTER *fp, const char *key, int value);
BOOL profileReadText(FILTER *fp, const char *key, char *buffer, const char *def);
BOOL profileWriteText(FILTER *fp, const char *key, const char *text);
BOOL querySystemInfo(EDIT_HANDLE, HOST_SYS_INFO *si);
FILTER *filterAtIndex(int index);
BOOL frameReadFormat(EDIT_HANDLE edit, int frame, void *pixels, int *w, int *h, int format);
void *mediaOpen(const char *path, MEDIA_INFO *mi, int flags);
BOOL mediaClose(void *handle);
int mediaReadAudio(void *handle, int first, int count, void *buffer);
int menuAddItem(FILTER *fp, const char *text, HWND hwnd, int id, int key, int flags);

// Services the hub hands out by address only (ids 21 to 23); the suite never calls them.
int hubOnlySlot27() {
    return 27;
}
int hubOnlySlot30() {
    return 30;
}
int hubOnlySlot31() {
    return 31;
}

// Kept apart from the Host object because the exit callback gets no pointer to it; start() resets
// the count and stop() copies it into hostFilterExits_.
int g_hostFilterExitCount = 0;

BOOL hostFilterExit(FILTER *) {
    ++g_hostFilterExitCount;
    return TRUE;
}

} // namespace

// The friend of Host, through which the service functions reach its private members. It stands
// outside the unnamed namespace because the friend declaration names sim::HostAccess; one inside
// would be a different type without access.
struct HostAccess {
    static Host &h() { return Host::get(); }
    static int &currentFrame() { return h().currentFrame_; }
    static std::map<FILTER *, bool> &active() { return h().active_; }
    static std::vector<FILTER *> &filters() { return h().filters_; }
    static std::vector<MenuItem> &menu() { return h().menu_; }
    static std::map<std::string, Media> &media() { return h().media_; }
    static std::map<void *, std::pair<Media, int>> &openMedia() { return h().openMedia_; }
    static int build() { return h().build_; }
    static const std::string &projectPath() { return h().projectPath_; }
};

namespace {

int queryCurrentFrame(EDIT_HANDLE) {
    return HostAccess::currentFrame();
}

BOOL queryEditFileInfo(EDIT_HANDLE, MEDIA_INFO *mi) {
    Host &h = Host::get();
    if (!mi || !h.projectOpen()) return FALSE;
    const Project &p = h.project();
    std::memset(mi, 0, sizeof *mi);
    mi->width = p.width;
    mi->height = p.height;
    mi->rate = p.rate;
    mi->scale = p.scale;
    mi->audio_rate = p.audio_rate;
    mi->audio_ch = p.audio_ch;
    mi->audio_n = p.audio_n;
    return TRUE;
}

// The map holds just the filters whose state was set explicitly, so a filter missing from it
// counts as active.
BOOL queryFilterActive(FILTER *fp) {
    auto &a = HostAccess::active();
    auto it = a.find(fp);
    return it == a.end() ? TRUE : it->second;
}

// With null pixels this reports the size and composes nothing. Otherwise the buffer must hold the
// padded rows, 1920 * 480 = 921600 bytes at 640x480. Composing runs the processing callbacks, so a
// call from inside one of them enters that callback again.
BOOL frameReadFiltered(EDIT_HANDLE, int frame, void *pixels, int *w, int *h) {
    Host &host = Host::get();
    if (!host.projectOpen()) return FALSE;
    if (!pixels) {
        if (w) *w = host.project().width;
        if (h) *h = host.project().height;
        return TRUE;
    }
    std::vector<uint8_t> bgr;
    int fw, fh;
    if (!host.composeFrame(frame, bgr, fw, fh)) return FALSE;
    std::memcpy(pixels, bgr.data(), bgr.size());
    if (w) *w = fw;
    if (h) *h = fh;
    return TRUE;
}

BOOL dialogSaveName(char *path, const char *patterns, const char *def) {
    Host &h = Host::get();
    std::vector<std::string> list;
    // The patterns are NUL-terminated strings in a row, ended by an empty one; a null pointer
    // gives an empty list.
    for (const char *p = patterns; p && *p; p += std::strlen(p) + 1)
        list.emplace_back(p);
    // Recorded before the answer is asked for, so cancelled calls are in the list too.
    h.saveNameCalls.push_back(list);
    std::string chosen;
    if (!h.onSaveName || !h.onSaveName(chosen, list, def)) return FALSE;
    // The caller's path must hold 260 bytes: a short name is padded with zeros up to there, and a
    // longer one is cut to 259 characters.
    std::strncpy(path, chosen.c_str(), 259);
    path[259] = '\0';
    return TRUE;
}

// Filters with the same name share a section, and one without a name uses the empty section name.
std::string sectionOf(FILTER *fp) {
    return fp && fp->name ? fp->name : "";
}

int profileReadInt(FILTER *fp, const char *key, int def) {
    // The API returns an unsigned number; the cast brings negative values back, so a stored -5
    // reads as -5.
    return static_cast<int>(
        GetPrivateProfileIntA(sectionOf(fp).c_str(), key, def, Host::get().iniPath().c_str()));
}

BOOL profileWriteInt(FILTER *fp, const char *key, int value) {
    // The longest value, -2147483648, takes 11 characters and a NUL.
    char text[16];
    wsprintfA(text, "%d", value);
    return WritePrivateProfileStringA(sectionOf(fp).c_str(), key, text,
                                      Host::get().iniPath().c_str());
}

BOOL profileReadText(FILTER *fp, const char *key, char *buffer, const char *def) {
    if (!buffer) return FALSE;
    GetPrivateProfileStringA(sectionOf(fp).c_str(), key, def ? def : "", buffer,
                             kProfileTextMax + 1, Host::get().iniPath().c_str());
    return TRUE;
}

// A null text removes the key, as WritePrivateProfileString does for a null value, instead of
// storing an empty text.
BOOL profileWriteText(FILTER *fp, const char *key, const char *text) {
    return WritePrivateProfileStringA(sectionOf(fp).c_str(), key, text,
                                      Host::get().iniPath().c_str());
}

BOOL querySystemInfo(EDIT_HANDLE, HOST_SYS_INFO *si) {
    if (!si) return FALSE;
    // Only the words up to the build number are written: what the suite relies on.
    std::memset(si, 0, offsetof(HOST_SYS_INFO, build) + 4);
    si->filter_n = static_cast<int>(HostAccess::filters().size());
    // Points into the host's own string, so the caller must not keep it beyond the next change of
    // the project path.
    si->project_name = HostAccess::projectPath().c_str();
    si->build = HostAccess::build();
    return TRUE;
}

FILTER *filterAtIndex(int index) {
    return Host::get().filter(index);
}

BOOL frameReadFormat(EDIT_HANDLE edit, int frame, void *pixels, int *w, int *h, int format) {
    // Recorded before pixels is looked at, so calls that fail are seen too. The record keeps the
    // caller's pointers as passed, not what they point to.
    Host::get().frameReadFormatCalls.push_back({edit, frame, pixels, w, h, format});
    // The format goes into the record alone; the pixels come out as frameReadFiltered writes them.
    // Null pixels fail here instead of asking for the size.
    return pixels ? frameReadFiltered(edit, frame, pixels, w, h) : FALSE;
}

// Walks the chunks of a RIFF file until it has a format and, after it, the sample data. Returns
// false for anything but 16-bit samples, and for a file whose data chunk does not follow a format
// chunk.
bool readWave(const std::string &path, Media &m) {
    std::string b = readFile(path);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE")) return false;
    size_t at = 12;
    bool fmt = false;
    while (at + 8 <= b.size()) {
        uint32_t len;
        std::memcpy(&len, b.data() + at + 4, 4);
        std::string id = b.substr(at, 4);
        size_t body = at + 8;
        // A chunk that claims more than the file holds is cut to what is there: 400 bytes
        // announced with 100 left becomes 100. This keeps the copies below inside the file.
        if (body + len > b.size()) len = static_cast<uint32_t>(b.size() - body);
        // The fields read here end at byte 16 of the chunk, hence the minimum length.
        if (id == "fmt " && len >= 16) {
            uint16_t ch, bits;
            uint32_t rate;
            std::memcpy(&ch, b.data() + body + 2, 2);
            std::memcpy(&rate, b.data() + body + 4, 4);
            std::memcpy(&bits, b.data() + body + 14, 2);
            // The channel count divides the sample count below, so zero has to be turned away
            // here.
            if (bits != 16 || ch == 0) return false;
            m.info.audio_ch = ch;
            m.info.audio_rate = static_cast<int>(rate);
            fmt = true;
        } else if (id == "data" && fmt) {
            m.samples.resize(len / 2);
            std::memcpy(m.samples.data(), b.data() + body, m.samples.size() * 2);
            // Counts samples per channel: 400 bytes are 200 values, which in stereo make audio_n =
            // 100.
            m.info.audio_n = static_cast<int>(m.samples.size() / m.info.audio_ch);
            return true;
        }
        // Chunks start at even offsets, so an odd length is followed by a padding byte: a length
        // of 5 moves on by 6.
        at = body + len + (len & 1);
    }
    return false;
}

// Media registered by the test come before files on disk of the same path. The flags are recorded
// even when opening fails.
void *mediaOpen(const char *path, MEDIA_INFO *mi, int flags) {
    Host &h = Host::get();
    h.mediaOpenFlags.push_back(flags);
    if (!path) return nullptr;
    Media m;
    auto it = HostAccess::media().find(path);
    if (it != HostAccess::media().end()) {
        m = it->second;
    } else if (!readWave(path, m)) {
        return nullptr;
    }
    if (mi) *mi = m.info;
    // Handles are just keys for the map and point to nothing. The counter runs on across sessions,
    // so a closed handle is not given out again and stays unknown to the other calls.
    static int nextHandle = 0x1000;
    void *handle = reinterpret_cast<void *>(static_cast<uintptr_t>(nextHandle += 16));
    // The handle gets its own copy of the media, so registering the path anew does not change what
    // is already open.
    HostAccess::openMedia()[handle] = {m, flags};
    return handle;
}

// Returns FALSE for an unknown handle, and so for a second close of the same one.
BOOL mediaClose(void *handle) {
    return HostAccess::openMedia().erase(handle) ? TRUE : FALSE;
}

int mediaReadAudio(void *handle, int first, int count, void *buffer) {
    Host &h = Host::get();
    auto it = HostAccess::openMedia().find(handle);
    if (it == HostAccess::openMedia().end() || first < 0 || count <= 0) return 0;
    // The hook may open other media, since inserting into a map leaves `it` valid, but it must not
    // close this handle, which is still read below.
    if (h.onReadAudio) h.onReadAudio();
    const Media &m = it->second.first;
    int ch = std::max(1, m.info.audio_ch);
    int total = m.info.audio_n;
    if (first >= total) return 0;
    // With 1000 samples, a read of 200 from 900 gives 100, and maxAudioChunk = 64 lowers that to
    // 64. Callers must therefore go by the returned count.
    int n = std::min(count, total - first);
    if (h.maxAudioChunk > 0) n = std::min(n, h.maxAudioChunk);
    // Positions count samples per channel, so 900 in stereo is element 1800. The copy is bounded
    // by audio_n alone: registered media must hold audio_n * audio_ch values.
    std::memcpy(buffer, m.samples.data() + static_cast<size_t>(first) * ch,
                static_cast<size_t>(n) * ch * 2);
    return n;
}

int menuAddItem(FILTER *fp, const char *text, HWND hwnd, int id, int key, int flags) {
    HostAccess::menu().push_back({fp, text ? text : "", hwnd, id, key, flags});
    return TRUE;
}

// ---- filter windows ---------------------------------------------------------------

LRESULT CALLBACK filterWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Null while the window is being created, because createWindow stores the filter afterwards;
    // the plug-in does not see those first messages.
    auto *fp = reinterpret_cast<FILTER *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (msg == WM_CLOSE) {
        ShowWindow(hwnd, SW_HIDE); // the editor hides filter windows; it never closes them
        return 0;
    }
    if (fp && fp->func_WndProc) {
        Host &h = Host::get();
        // The callback's result is dropped and the default handling still follows, so send()
        // returns what DefWindowProc answers, not what the plug-in does.
        callC<BOOL>("window-message callback", fp->func_WndProc, hwnd, msg, wp, lp, h.edit(), fp);
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void registerWindowClass() {
    // Stays set across sessions, because the class belongs to the executable and outlives the
    // plug-ins.
    static bool done = false;
    if (done) return;
    WNDCLASSA wc{};
    wc.lpfnWndProc = filterWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // Windows takes a system colour in place of a brush when it is given as the colour's index
    // plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
    done = true;
}

} // namespace

Host::Host() {
    funcs_.query_edit_open = queryEditOpen;
    funcs_.query_current_frame = queryCurrentFrame;
    funcs_.query_edit_file_info = queryEditFileInfo;
    funcs_.query_filter_active = queryFilterActive;
    funcs_.frame_read_filtered = frameReadFiltered;
    funcs_.slot27 = reinterpret_cast<void *>(hubOnlySlot27);
    funcs_.slot30 = reinterpret_cast<void *>(hubOnlySlot30);
    funcs_.slot31 = reinterpret_cast<void *>(hubOnlySlot31);
    funcs_.dialog_save_name = dialogSaveName;
    funcs_.profile_read_int = profileReadInt;
    funcs_.profile_write_int = profileWriteInt;
    funcs_.profile_read_text = profileReadText;
    funcs_.profile_write_text = profileWriteText;
    funcs_.query_system_info = querySystemInfo;
    funcs_.filter_at_index = filterAtIndex;
    funcs_.frame_read_format = frameReadFormat;
    funcs_.media_open = mediaOpen;
    funcs_.media_close = mediaClose;
    funcs_.media_read_audio = mediaReadAudio;
    funcs_.menu_add_item = menuAddItem;
    hostFilter_.name = "host";
    hostFilter_.func_exit = hostFilterExit;
    hostFilter_.exfunc = &funcs_;
    // Brightness rises from left to right, Cb from top to bottom, and Cr changes with the frame
    // number, so position and frame show in the pixels. At width 640, x = 639 gives 4096; frame 10
    // gives Cr = 970 - 2048 = -1078. The max keeps a picture one pixel wide or high from dividing
    // by zero.
    sourceFrame = [](int frame, PIXEL_YC *px, int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                PIXEL_YC &p = px[y * w + x];
                p.y = static_cast<int16_t>((x * 4096) / std::max(1, w - 1));
                p.cb = static_cast<int16_t>(((y * 4096) / std::max(1, h - 1)) - 2048);
                p.cr = static_cast<int16_t>(((frame * 97) % 4096) - 2048);
            }
    };
}

// Created on first use and kept until the process ends. The creation takes no lock.
Host &Host::get() {
    if (!g_host) g_host = new Host();
    return *g_host;
}

void Host::setFolder(const std::string &folder) {
    folder_ = folder;
}

std::string Host::iniPath() const {
    return folder_ + "\\aviutl.ini";
}

Plugin *Host::load(const std::string &file) {
    if (folder_.empty()) folder_ = freshDir("host");
    size_t slash = file.find_last_of("\\/");
    std::string target =
        folder_ + "\\" + (slash == std::string::npos ? file : file.substr(slash + 1));
    // A failed copy still returns a Plugin, with its error set and no module; it joins the list so
    // that stop() deletes it.
    if (!copyFile(file, target)) {
        auto *p = new Plugin;
        p->path = target;
        p->error = "copy failed";
        plugins_.push_back(p);
        return p;
    }
    return loadInPlace(target);
}

Plugin *Host::loadInPlace(const std::string &path) {
    if (folder_.empty()) folder_ = freshDir("host");
    auto *p = new Plugin;
    p->path = path;
    // Added before loading is tried, so a file that fails is also owned by the list. Callers get a
    // record in either case and look at its error.
    plugins_.push_back(p);
    // Imports (hubcore.auf) are looked up beside the plug-in, as in the editor's folder.
    p->module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!p->module) {
        p->error = "LoadLibrary failed: " + std::to_string(GetLastError());
        return p;
    }
    // Entry points take no arguments, so only the registers tell a wrong convention.
    if (auto list = GetProcAddress(p->module, "GetFilterTableList")) {
        // The first entry point found decides: a module that exports the list as well as the
        // single table is read through the list alone.
        p->entry = "GetFilterTableList";
        for (FILTER **f = callC<FILTER **>("GetFilterTableList", list); f && *f; ++f)
            p->filters.push_back(*f);
    } else if (auto one = GetProcAddress(p->module, "GetFilterTable")) {
        p->entry = "GetFilterTable";
        if (FILTER *f = callC<FILTER *>("GetFilterTable", one)) p->filters.push_back(f);
    } else if (auto out = GetProcAddress(p->module, "GetOutputPluginTable")) {
        p->entry = "GetOutputPluginTable";
        p->output = callC<OUTPUT_TABLE *>("GetOutputPluginTable", out);
    } else {
        p->error = "no entry point";
    }
    // Appending here fixes the filter's index for the session: the first filter of the second
    // module follows the last one of the first.
    for (FILTER *f : p->filters) {
        filters_.push_back(f);
        f->dll_hinst = p->module;
    }
    return p;
}

FILTER *Host::filter(int index) const {
    return index >= 0 && index < filterCount() ? filters_[index] : nullptr;
}

FILTER *Host::filterNamed(const char *name) const {
    for (FILTER *f : filters_)
        if (f->name && std::strcmp(f->name, name) == 0) return f;
    return nullptr;
}

void Host::createWindow(FILTER *fp) {
    registerWindowClass();
    // A window without a size of its own is made to fit its check items, as the host does.
    int width = std::max(fp->width, 160), height = std::max(fp->height, 40);
    // Measured just when both width and height are zero; a filter that sets one of them gets the
    // minimum for the other.
    if (fp->check_n > 0 && fp->check_name && !fp->width && !fp->height) {
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        for (int k = 0; k < fp->check_n; ++k) {
            SIZE size{};
            const char *text = fp->check_name[k] ? fp->check_name[k] : "";
            GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
            width = std::max(width, static_cast<int>(size.cx) + 32);
        }
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        // Eight pixels of margin plus 24 for each row, matching the button positions below: five
        // items need 128.
        height = std::max(height, 8 + 24 * fp->check_n);
    }
    // The sizes so far are for the client area; the frame and caption are added so that the check
    // items still fit.
    RECT r{0, 0, width, height};
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    AdjustWindowRectEx(&r, style, FALSE, WS_EX_TOOLWINDOW);
    HWND hwnd = CreateWindowExA(WS_EX_TOOLWINDOW, kWindowClass, fp->name ? fp->name : "", style,
                                CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(fp));
    fp->hwnd = hwnd;
    // Check items: buttons (default -1) and check boxes, each sending 12004 + k.
    for (int k = 0; k < fp->check_n && fp->check_name; ++k) {
        bool button = fp->check_default && fp->check_default[k] == -1;
        HWND c = CreateWindowExA(
            0, "BUTTON", fp->check_name[k] ? fp->check_name[k] : "",
            WS_CHILD | WS_VISIBLE | (button ? BS_PUSHBUTTON : BS_AUTOCHECKBOX), 4, 4 + 24 * k,
            width - 8, 22, hwnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(CHECK_ITEM_COMMAND_BASE + k)),
            GetModuleHandleA(nullptr), nullptr);
        // Buttons have no check mark, so just check boxes with a positive default start out set.
        if (!button && fp->check_default && fp->check_default[k] > 0)
            SendMessageA(c, BM_SETCHECK, BST_CHECKED, 0);
    }
}

// An offset of 0 means that the running version has no such cell, and nothing is written then. The
// copies are four bytes long, the size of a pointer in a 32-bit process.
void Host::writeHostCells() {
    uint8_t *base = hostBase();
    if (uint32_t off = editHandleCellOffset()) {
        EDIT_HANDLE e = edit();
        std::memcpy(base + off, &e, 4);
    }
    if (uint32_t off = hostFilterCellOffset()) {
        FILTER *f = &hostFilter_;
        std::memcpy(base + off, &f, 4);
    }
}

void Host::start() {
    if (started_) return;
    g_hostFilterExitCount = 0;
    // Set anew because a plug-in can reach this record through the host's memory and put its own
    // function there.
    hostFilter_.func_exit = hostFilterExit;
    writeHostCells();
    // All tables and windows are ready before the first init callback runs, so an init may look up
    // another filter and send messages to its window.
    for (FILTER *fp : filters_) {
        fp->exfunc = &funcs_;
        createWindow(fp);
    }
    // Set before the init callbacks, so stop() runs the exits even if the session ends before the
    // steps below are done.
    started_ = true;
    for (FILTER *fp : filters_)
        if (fp->func_init) callC<BOOL>("init callback", fp->func_init, fp);
    for (Plugin *p : plugins_)
        if (p->output && p->output->func_init)
            callC<BOOL>("output init callback", p->output->func_init);
    if (beforeWindowInit) beforeWindowInit();
    for (FILTER *fp : filters_)
        send(fp, HOST_MSG_WINDOW_INIT);
}

// Without a start() before it, the exits and windows are skipped but the modules are still
// unloaded and the state is reset.
void Host::stop() {
    if (started_) {
        std::vector<HMODULE> modules;
        for (Plugin *p : plugins_)
            modules.push_back(p->module);
        checkWindowProcedures(modules);
        // The host's own filter comes before the plug-ins.
        if (hostFilter_.func_exit)
            callC<BOOL>("exit callback of the host's filter", hostFilter_.func_exit, &hostFilter_);
        // Copied after the exit has run, so the count can still be asked for once the session is
        // over.
        hostFilterExits_ = g_hostFilterExitCount;
        for (FILTER *fp : filters_)
            if (fp->func_exit) callC<BOOL>("exit callback", fp->func_exit, fp);
        for (Plugin *p : plugins_)
            if (p->output && p->output->func_exit)
                callC<BOOL>("output exit callback", p->output->func_exit);
        for (FILTER *fp : filters_)
            if (fp->hwnd) DestroyWindow(fp->hwnd);
    }
    // Messages left in the queue are delivered while the plug-in code that may handle them is
    // still loaded.
    pump();
    if (beforeUnload_) {
        // Moved out and cleared first, so it runs once, and it can itself register a hook for the
        // next session without losing it.
        auto f = std::move(beforeUnload_);
        beforeUnload_ = nullptr;
        f();
    }
    // Unloads in the reverse of the loading order. The filter tables belong to the modules, so the
    // pointers in filters_ must not be followed from here on.
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
        if ((*it)->module) FreeLibrary((*it)->module);
        delete *it;
    }
    plugins_.clear();
    filters_.clear();
    menu_.clear();
    active_.clear();
    openMedia_.clear();
    saveNameCalls.clear();
    frameReadFormatCalls.clear();
    started_ = false;
    editOpen_ = false;
    currentFrame_ = 0;
    projectPath_.clear();
}

LRESULT Host::send(FILTER *fp, UINT msg, WPARAM wp, LPARAM lp) {
    return fp && fp->hwnd ? SendMessageA(fp->hwnd, msg, wp, lp) : 0;
}

void Host::broadcast(UINT msg, WPARAM wp, LPARAM lp) {
    for (FILTER *fp : filters_)
        send(fp, msg, wp, lp);
}

// Sends the parent the notification that a click would cause. The button itself gets no click, so
// this does not toggle a check box. The filter must not be null.
void Host::clickCheckItem(FILTER *fp, int k) {
    HWND c = GetDlgItem(fp->hwnd, CHECK_ITEM_COMMAND_BASE + k);
    send(fp, WM_COMMAND, MAKEWPARAM(CHECK_ITEM_COMMAND_BASE + k, BN_CLICKED),
         reinterpret_cast<LPARAM>(c));
}

// The message goes to the window given when the item was added, which need not be the filter's
// own; an item without a window does nothing.
void Host::chooseMenuItem(const MenuItem &item) {
    if (item.hwnd) SendMessageA(item.hwnd, HOST_MSG_COMMAND, static_cast<WPARAM>(item.id), 0);
}

void Host::pump(int ms) {
    // The queue is emptied at least once, even with ms = 0. The signed difference in the loop's
    // condition stays right when the tick count wraps: an end of 5 seen from 0xFFFFFFFB leaves 10
    // ms.
    DWORD until = GetTickCount() + static_cast<DWORD>(ms);
    do {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        if (ms > 0) Sleep(1);
    } while (static_cast<int>(until - GetTickCount()) > 0);
}

void Host::newProject(const Project &p) {
    project_ = p;
    editOpen_ = true;
    currentFrame_ = 0;
}

void Host::closeProject() {
    editOpen_ = false;
    projectPath_.clear();
}

// Written in the machine's byte order, which readProjectBlocks copies back the same way.
static void putU32(std::string &s, uint32_t v) {
    s.append(reinterpret_cast<char *>(&v), 4);
}

// Project file of the simulator: "SIMPROJ1", then per block: name, NUL, u32 size, data.
bool Host::writeProjectBlocks(const std::string &path,
                              const std::vector<std::pair<std::string, std::string>> &blocks) {
    // A block named "a" with 3 bytes of data takes 1 + 1 + 4 + 3 = 9 bytes. The NUL ends the name,
    // so a name must not contain one.
    std::string out = "SIMPROJ1";
    for (const auto &[name, data] : blocks) {
        out += name;
        out += '\0';
        putU32(out, static_cast<uint32_t>(data.size()));
        out += data;
    }
    return writeFile(path, out);
}

std::vector<std::pair<std::string, std::string>> Host::readProjectBlocks(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> blocks;
    std::string b = readFile(path);
    if (b.compare(0, 8, "SIMPROJ1") != 0) return blocks;
    size_t at = 8;
    while (at < b.size()) {
        size_t nul = b.find('\0', at);
        // The 5 covers the NUL and the four size bytes. A damaged or cut file ends the loop, and
        // the blocks read before that point are kept.
        if (nul == std::string::npos || nul + 5 > b.size()) break;
        uint32_t size;
        std::memcpy(&size, b.data() + nul + 1, 4);
        // Compared by subtraction, which cannot go below zero after the check above, while adding
        // a huge size to the offset could overflow.
        if (size > b.size() - (nul + 5)) break;
        blocks.emplace_back(b.substr(at, nul - at), b.substr(nul + 5, size));
        at = nul + 5 + size;
    }
    return blocks;
}

bool Host::saveProject(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> blocks;
    for (FILTER *fp : filters_) {
        if (!fp->func_project_save) continue;
        // The callback is called twice: with null data it reports its size, then it fills a buffer
        // of that size. A filter that refuses either call, or reports no bytes, gets no block.
        int size = 0;
        if (!callC<BOOL>("project-save callback", fp->func_project_save, fp, edit(),
                         static_cast<void *>(nullptr), &size) ||
            size <= 0)
            continue;
        std::string data(static_cast<size_t>(size), '\0');
        int size2 = size;
        if (!callC<BOOL>("project-save callback", fp->func_project_save, fp, edit(),
                         static_cast<void *>(&data[0]), &size2))
            continue;
        blocks.emplace_back(fp->name ? fp->name : "", data);
    }
    projectPath_ = path;
    return writeProjectBlocks(path, blocks);
}

bool Host::loadProject(const std::string &path) {
    if (!fileExists(path)) return false;
    auto blocks = readProjectBlocks(path);
    // The file holds no picture size or rate, so the project opens with the settings it had last.
    // A project already open keeps its current frame.
    if (!editOpen_) newProject(project_);
    projectPath_ = path;
    for (FILTER *fp : filters_) {
        if (!fp->func_project_load) continue;
        for (auto &[name, data] : blocks) {
            // The first block with the filter's name is used, so filters sharing a name get the
            // same one.
            if (name != (fp->name ? fp->name : "")) continue;
            callC<BOOL>("project-load callback", fp->func_project_load, fp, edit(),
                        data.empty() ? nullptr : static_cast<void *>(&data[0]),
                        static_cast<int>(data.size()));
            break;
        }
    }
    // Sent after the last load callback, so a handler can count on the other filters having their
    // data too.
    broadcast(HOST_MSG_FILE_OPEN);
    return true;
}

// The host's conversion of its pixel format to 8-bit colour (Y 0–4096, Cb/Cr ±2048).
void Host::ycToBgr(const PIXEL_YC &p, uint8_t bgr[3]) {
    double y = p.y, cb = p.cb, cr = p.cr;
    // Cb and Cr are signed around zero, so no offset is taken off. y = 4096 with neutral colour
    // gives 255 for all three; adding cr = 2048 would bring red to 434, which the clamp holds at
    // 255.
    double r = y + 1.402 * cr, g = y - 0.344 * cb - 0.714 * cr, b = y + 1.772 * cb;
    auto to8 = [](double v) {
        long q = std::lround(v * 255.0 / 4096.0);
        return static_cast<uint8_t>(std::clamp(q, 0L, 255L));
    };
    bgr[0] = to8(b);
    bgr[1] = to8(g);
    bgr[2] = to8(r);
}

bool Host::composeFrame(int frame, std::vector<uint8_t> &bgr, int &w, int &h) {
    w = project_.width;
    h = project_.height;
    if (w <= 0 || h <= 0) return false;
    std::vector<PIXEL_YC> yc(static_cast<size_t>(w) * h);
    // The buffer is filled anew on each call, so what filters did to one frame does not carry over
    // to the next.
    sourceFrame(frame, yc.data(), w, h);
    FRAME_JOB job{};
    job.pixels = yc.data();
    job.width = w;
    job.height = h;
    // The pitch counts pixels, not bytes.
    job.pitch = w;
    // Filters work in place, one after the other, on the same buffer. The result is read from yc
    // and not from the job, so a filter must leave its output there.
    for (FILTER *fp : filters_)
        if (fp->func_proc && queryFilterActive(fp))
            callC<BOOL>("processing callback", fp->func_proc, fp, &job);
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 and gets 16. getVideo
    // computes the same stride, so the two must change together.
    int stride = (3 * w + 3) & ~3;
    bgr.assign(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = bgr.data() + static_cast<size_t>(h - 1 - y) * stride; // bottom-up
        for (int x = 0; x < w; ++x)
            ycToBgr(yc[static_cast<size_t>(y) * w + x], row + 3 * x);
    }
    return true;
}

} // namespace sim
