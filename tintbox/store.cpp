// The stores of the palette folder as the windows use them: current palette, colour names,
// delete list and settings.
#include "tintbox/app.h"
#include "tintbox/colour_names.h"
#include "tintbox/win_files.h"

#include "host/find_guard.h"
#include "host/sjis.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tintbox {

// The state the functions here share. paletteFolder caches into it, loadSettings and loadPalette
// fill it, and saveSettings and saveCurrentPalette write from it.
App app;

namespace {

// Lets registerColourName put its questions as message boxes over owner. Only IDYES counts as yes,
// so a box that fails to open answers no.
struct BoxPrompt : Prompt {
    HWND owner;
    explicit BoxPrompt(HWND o) : owner(o) {}
    bool askYesNo(const std::string &text, const char *caption) override {
        return messageBox(owner, text, caption, MB_YESNO) == IDYES;
    }
    void tell(const std::string &text, const char *caption) override {
        messageBox(owner, text, caption, MB_OK);
    }
};

std::string colourNamePath() {
    return paletteFolder() + "色名.txt";
}
std::string deleteListPath() {
    return paletteFolder() + "deletelist";
}

// Anything but Yes keeps the file, including a box that could not be shown.
bool askToDelete(const std::string &path) {
    return messageBox(nullptr, path + "\nこのファイルを実際に削除しますか?", "確認", MB_YESNO) ==
           IDYES;
}

// Empties a folder, sub-folders first and then its files; true when everything in it, and
// then the folder itself, is gone.
bool deleteFolderTree(const std::string &folder) {
    // Entries are only collected during the search and deleted after it, so the enumeration never
    // runs over a folder that is changing.
    std::vector<std::string> folders, files;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        FindGuard closed(find);
        do {
            std::string entry = fd.cFileName;
            if (entry == "." || entry == "..") continue;
            (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? folders : files)
                .push_back(folder + "\\" + entry);
        } while (FindNextFileA(find, &fd));
    }
    bool all = true;
    // The call stands left of && so that it runs even after an earlier failure; the other way
    // round, one refusal would skip the remaining sub-folders.
    for (const std::string &path : folders)
        all = deleteFolderTree(path) && all;
    // Each file is asked about separately. With No for the first of two files and Yes for the
    // second, the second is deleted, all ends false and the folder stays.
    for (const std::string &path : files)
        all = askToDelete(path) && DeleteFileA(path.c_str()) && all;
    return all && RemoveDirectoryA(folder.c_str());
}

} // namespace

// The first call works out the folder and clears the leftovers; later calls return the cached
// string, so lists written during the session survive. The result ends in a backslash, which
// callers rely on when they append a file name.
const std::string &paletteFolder() {
    if (!app.folder.empty()) return app.folder;
    char path[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(app.module, path, MAX_PATH);
    // GetModuleFileNameA returns 0 on failure and MAX_PATH when the path was cut; neither leaves a
    // usable path, so the string is then left empty.
    std::string folder(path, n < MAX_PATH ? n : 0);
    size_t i = 0, slash = std::string::npos;
    while (i < folder.size()) {
        if (folder[i] == '\\') slash = i;
        i += sjis::charLength(folder.data(), i, folder.size());
    }
    folder = (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) +
             "tintbox_edit\\";
    // What an earlier run left is dropped before this session can add to it: the delete list
    // is never processed, so its old lines would ask to delete files marked back then.
    DeleteFileA((folder + "deletelist").c_str());
    DeleteFileA((folder + "dropcolor.exo").c_str());
    app.folder = std::move(folder);
    return app.folder;
}

const char *hexFormat() {
    return app.options.lowerHex ? "%06x" : "%06X";
}

// The mask drops the top byte, so the text is always six digits: 0x010000FF gives 0000FF, or
// 0000ff with lowerHex set.
std::string formatHex(uint32_t colour) {
    char buf[16];
    std::snprintf(buf, sizeof buf, hexFormat(), static_cast<unsigned>(colour & 0xFFFFFF));
    return buf;
}

// Only the top-level DEFAULT is the built-in palette; one of that name in a sub-folder is an
// ordinary file. loadPalette makes the same test.
bool currentIsDefault() {
    return app.currentFolder.empty() && app.currentName == "DEFAULT";
}

std::string palettePath(const std::string &folder, const std::string &name) {
    const std::string &top = paletteFolder();
    return folder.empty() ? top + name + ".cpe" : top + folder + "\\" + name + ".cpe";
}

std::string currentPalettePath() {
    return palettePath(app.currentFolder, app.currentName);
}

int messageBox(HWND owner, const std::string &text, const char *caption, UINT type) {
    return MessageBoxA(owner, text.c_str(), caption, type);
}

// Fills app.palette but leaves currentFolder and currentName alone, so the caller has to keep them
// in step with what it loads.
void loadPalette(const std::string &folder, const std::string &name) {
    if (folder.empty() && name == "DEFAULT") {
        app.palette = defaultPalette();
        // The built-in palette involves no file, so a mark left by an earlier failed read must go,
        // or saveCurrentPalette would keep refusing.
        app.currentUnread = false;
        return;
    }
    std::string path = palettePath(folder, name);
    std::vector<uint8_t> bytes;
    const bool read = readWholeFile(path, bytes);
    const DWORD error = read ? 0 : GetLastError(); // the read's own, before the look below
    // A missing file is not an error and may be created by a later save; only one that exists but
    // could not be read is marked.
    const bool unread = !read && fileExists(path);
    if (unread)
        messageBox(app.fp ? app.fp->hwnd : nullptr,
                   "パレットを読み込めませんでした\n" + path + "\n" + systemMessage(error),
                   "caution", MB_OK);
    // A missing or unreadable file reads as an empty one: default colours, no names.
    parsePalette(bytes.data(), bytes.size(), systemCodec(), app.palette);
    app.currentUnread = unread;
}

bool savePalette(const std::string &path, HWND owner) {
    TextEncoding encoding = TextEncoding::Ansi;
    std::vector<uint8_t> old;
    // An existing file keeps the encoding it has; a new one is written as Ansi.
    if (readWholeFile(path, old)) encoding = detectEncoding(old.data(), old.size(), nullptr);
    std::string reason;
    if (replaceFile(path, formatPalette(app.palette, encoding, systemCodec()), &reason))
        return true;
    messageBox(owner, "パレットを保存できませんでした\n" + path + "\n" + reason, "caution", MB_OK);
    return false;
}

// After a failed read app.palette holds defaults, and saving them would wipe the file's real
// contents. The refusal lasts until loadPalette next succeeds or finds no file.
bool saveCurrentPalette(HWND owner) {
    if (!app.currentUnread) return savePalette(currentPalettePath(), owner);
    messageBox(owner,
               "パレットを保存できませんでした\n" + currentPalettePath() +
                   "\n読み込めなかったパレットなので上書きしません。選び直してください。",
               "caution", MB_OK);
    return false;
}

void ensureColourNameFile() {
    std::string path = colourNamePath();
    if (fileExists(path)) return;
    std::string text = defaultColourNameText();
    replaceFile(path, std::vector<uint8_t>(text.begin(), text.end()), nullptr);
}

std::optional<std::string> lookupColourName(const char *name) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(colourNamePath(), bytes)) return std::nullopt;
    return tintbox::lookupColourName(bytes.data(), bytes.size(), systemCodec(), name);
}

void registerColourName(int index, HWND owner) {
    if (app.options.noNameConfirm || index < 0 || index >= kPaletteSize) return;
    const PaletteEntry &entry = app.palette.entries[index];
    if (!entry.name[0]) return;
    std::vector<uint8_t> bytes;
    std::string path = colourNamePath();
    // Without the present contents there is nothing to add the name to, so the file is left
    // untouched.
    if (!readWholeFile(path, bytes)) return;
    BoxPrompt prompt(owner);
    auto updated = tintbox::registerColourName(bytes.data(), bytes.size(), systemCodec(),
                                               entry.name, entry.colour, prompt);
    std::string reason;
    if (updated && !replaceFile(path, *updated, &reason))
        messageBox(owner, "色名を保存できませんでした\n" + path + "\n" + reason, "caution", MB_OK);
}

bool appendToDeleteList(const std::string &path, HWND owner) {
    // The list is replaced whole rather than appended to: a disk that fills mid-line would
    // leave a cut path, which the next processing takes for another file or folder.
    const std::string list = deleteListPath();
    std::vector<uint8_t> bytes;
    // A missing list starts empty, but one that exists and cannot be read must not be replaced,
    // since its earlier entries would be lost.
    if (!readWholeFile(list, bytes) && fileExists(list)) return false; // cannot be opened
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.push_back('\r'); // the line as text mode writes "%s\n"
    bytes.push_back('\n');
    std::string reason;
    if (replaceFile(list, bytes, &reason)) return true;
    messageBox(owner, "削除リストを保存できませんでした\n" + list + "\n" + reason, "caution",
               MB_OK);
    return false;
}

void processDeleteList() {
    std::vector<uint8_t> bytes;
    std::string list = deleteListPath();
    if (!readWholeFile(list, bytes)) return;
    // Paths that no longer exist are passed over. A folder is not asked about itself, only the
    // files inside it.
    for (const std::string &path : parseDeleteList(bytes.data(), bytes.size())) {
        if (folderExists(path))
            deleteFolderTree(path);
        else if (fileExists(path) && askToDelete(path))
            DeleteFileA(path.c_str());
    }
    // The list goes whatever the answers were, so a refused file is not asked about again.
    DeleteFileA(list.c_str());
}

void loadSettings(FILTER *fp) {
    // Stays false until everything is read, so that a load broken off midway cannot lead
    // saveSettings to overwrite the stored values.
    app.settingsLoaded = false;
    HOST_FUNCS *host = fp->exfunc;
    static const char *const keys[5] = {"check0", "check1", "check2", "check3", "check4"};
    const int defaults[5] = {0, 0, 0, 1, 3};
    uint8_t *fields[5] = {&app.options.applyAtStart, &app.options.noNameConfirm,
                          &app.options.lowerHex, &app.options.swapAllowed, &app.options.axis};
    for (int i = 0; i < 5; ++i) {
        int v = host->profile_read_int(fp, keys[i], defaults[i]);
        // Options are held as bytes and any non-zero byte is on; an axis outside 0-5 is
        // taken as the default.
        if (i < 4)
            *fields[i] = static_cast<uint8_t>(v);
        else
            *fields[i] = static_cast<uint8_t>(v >= 0 && v <= 5 ? v : defaults[i]);
    }
    // The host fills the buffer without a length; give it room beyond the 261 bytes used.
    char buffer[1024] = "";
    host->profile_read_text(fp, "select", buffer, "DEFAULT");
    buffer[260] = '\0';
    splitSelect(buffer, app.currentFolder, app.currentName);
    // The defaults go in first, so the array is filled before the stored text is parsed over it.
    std::copy(kDefaultMyPalette, kDefaultMyPalette + kMyPaletteSize, app.myPalette);
    char my[1024] = "";
    host->profile_read_text(fp, "mypalette", my, "");
    my[sizeof my - 1] = '\0';
    parseMyPalette(my, app.myPalette);
    app.settingsLoaded = true;
    paletteFolder(); // last: the settings above hold even when it cannot be had yet
}

void saveSettings(FILTER *fp) {
    if (!app.settingsLoaded) return;
    HOST_FUNCS *host = fp->exfunc;
    // The keys and their order must match those in loadSettings: check0 to check3 are the
    // switches, check4 the axis.
    host->profile_write_int(fp, "check0", app.options.applyAtStart);
    host->profile_write_int(fp, "check1", app.options.noNameConfirm);
    host->profile_write_int(fp, "check2", app.options.lowerHex);
    host->profile_write_int(fp, "check3", app.options.swapAllowed);
    host->profile_write_int(fp, "check4", app.options.axis);
    host->profile_write_text(fp, "select", joinSelect(app.currentFolder, app.currentName).c_str());
    host->profile_write_text(fp, "mypalette", formatMyPalette(app.myPalette).c_str());
}

void copyText(HWND owner, const std::string &text) {
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    // One byte more for the terminating NUL that CF_TEXT requires; the clipboard also needs the
    // block to be movable.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (mem) {
        if (void *p = GlobalLock(mem)) {
            std::memcpy(p, text.c_str(), text.size() + 1);
            GlobalUnlock(mem);
            // Once SetClipboardData succeeds the system owns the block, so it is freed here only
            // on failure.
            if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
        } else {
            GlobalFree(mem);
        }
    }
    // Reached on every path after a successful open; a clipboard left open would shut out other
    // programs.
    CloseClipboard();
}

} // namespace tintbox
