// exedit's animation-effect scripts: the script-name list at id 155 (built-in effects, then
// the user scripts found in the script folder beside exedit.auf), the built-in count at
// id 156, and the object-settings dialog's record of the commands it received (1116 makes
// it re-read the list).
#include "sim/exedit/sim_exedit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const kBuiltIns[] = {
    "震える",
    "振り子",
    "弾む",
    "座標の拡大縮小(個別オブジェクト)",
    "画面外から登場",
    "ランダム方向から登場",
    "拡大縮小して登場",
    "ランダム間隔で落ちながら登場",
    "弾んで登場",
    "広がって登場",
    "起き上がって登場",
    "何処からともなく登場",
    "反復移動",
    "座標の回転",
    "立方体(カメラ制御)",
    "球体(カメラ制御)",
    "砕け散る",
    "点滅",
    "点滅して登場",
    "簡易変形",
    "簡易変形(カメラ制御)",
    "リール回転",
    "万華鏡",
    "円形配置",
    "ランダム配置",
};

// A script folder as users have them: scripts with files of their own, multi-script files
// ("@" files holding several "@name" sections), and a subfolder with both.
struct DefaultFile {
    const char *path;
    const char *text;
};
const DefaultFile kDefaultFolder[] = {
    {"波紋風.anm", "--track0:半径,0,500,100\r\n--track1:速さ,0,100,10\r\n--check0:反転,0\r\n"
                   "--dialog:色/col,col=0xffffff;幅,w=4\r\nobj.effect()\r\n"},
    {"@効果集.anm", "@揺れ\r\n--track0:強さ,0,100,20\r\n--param:amp=3\r\n"
                    "@回転\r\n--track0:角度,-360,360,90\r\n--color:0xff0000\r\n"},
    {"パック\\単体.anm", "--track0:量,0,10,5\r\n"},
    {"パック\\@パック.anm", "@一\r\n--track2:x,0,1,1\r\n@二\r\n--check0:有効,1\r\n"},
};

std::vector<WPARAM> g_dialogCommands;
WNDPROC g_previousDialogProc = nullptr;

std::string scriptFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(reinterpret_cast<HMODULE>(simexedit::base()), path, MAX_PATH);
    if (char *slash = std::strrchr(path, '\\')) slash[1] = '\0';
    return std::string(path) + "script\\";
}

void writeDefaultFolder(const std::string &folder) {
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "パック").c_str(), nullptr);
    for (const DefaultFile &f : kDefaultFolder) {
        if (FILE *out = std::fopen((folder + f.path).c_str(), "wb")) {
            std::fwrite(f.text, 1, std::strlen(f.text), out);
            std::fclose(out);
        }
    }
}

bool endsWithAnm(const char *name) {
    size_t n = std::strlen(name);
    return n > 4 && _stricmp(name + n - 4, ".anm") == 0;
}

// The names one .anm file contributes, each followed by 0x01 and the subfolder if any.
void addScripts(std::vector<std::string> &names, const std::string &folder, const char *file,
                const std::string &group) {
    std::string base(file, std::strlen(file) - 4);
    std::string tail = group.empty() ? std::string() : "\x01" + group;
    if (base[0] != '@') {
        names.push_back(base + tail);
        return;
    }
    std::string text = simexedit::readFileBytes(folder + file);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 1 && line[0] == '@') names.push_back(line.substr(1) + base + tail);
    }
}

// Files in byte order of their names, as the editor's file system lists them; then the
// subfolders, one level deep.
void scanFolder(std::vector<std::string> &names, const std::string &folder,
                const std::string &group, bool descend) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> files, subfolders;
    do {
        if (!std::strcmp(fd.cFileName, ".") || !std::strcmp(fd.cFileName, "..")) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (descend) subfolders.push_back(fd.cFileName);
        } else if (endsWithAnm(fd.cFileName)) {
            files.push_back(fd.cFileName);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(files.begin(), files.end());
    std::sort(subfolders.begin(), subfolders.end());
    for (const std::string &f : files)
        addScripts(names, folder, f.c_str(), group);
    for (const std::string &sub : subfolders)
        scanFolder(names, folder + sub + "\\", sub, false);
}

LRESULT CALLBACK recordingDialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) g_dialogCommands.push_back(wp);
    return CallWindowProcA(g_previousDialogProc, h, msg, wp, lp);
}

// Lays the list out at id 155, never reaching the cell of id 156 behind it.
void placeList(const std::vector<std::string> &userNames) {
    uint32_t listOffset = simexedit::offsetOf(155), countOffset = simexedit::offsetOf(156);
    if (!listOffset || !countOffset || countOffset <= listOffset) return;
    std::string list;
    for (const char *n : kBuiltIns)
        list += std::string(n) + '\0';
    for (const std::string &n : userNames)
        list += n + '\0';
    list += '\0';
    if (list.size() > countOffset - listOffset) return;
    std::memcpy(simexedit::at<char>(listOffset), list.data(), list.size());
    simexedit::put<uint32_t>(countOffset, sizeof kBuiltIns / sizeof kBuiltIns[0]);
}

const bool registered = simexedit::onInit([] {
    std::string folder = scriptFolder();
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) writeDefaultFolder(folder);
    std::vector<std::string> names;
    scanFolder(names, folder, std::string(), true);
    placeList(names);
    g_dialogCommands.clear();
    if (HWND dialog = simexedit::objectDialogWindow())
        g_previousDialogProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordingDialogProc)));
});

// Undone only while this procedure is still the dialog's; otherwise whoever subclassed
// after it keeps calling it, so its previous procedure must stay valid.
const bool unregistered = simexedit::onExit([] {
    HWND dialog = simexedit::objectDialogWindow();
    if (dialog && g_previousDialogProc &&
        GetWindowLongPtrA(dialog, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(recordingDialogProc))
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previousDialogProc));
});

} // namespace

extern "C" {

// How often the object-settings dialog received WM_COMMAND with this wparam.
__declspec(dllexport) int SimExedit_DialogCommandCount(WPARAM wp) {
    int n = 0;
    for (WPARAM w : g_dialogCommands)
        n += w == wp;
    return n;
}
__declspec(dllexport) void SimExedit_ClearDialogCommands() {
    g_dialogCommands.clear();
}
__declspec(dllexport) int SimExedit_BuiltInScriptCount() {
    return static_cast<int>(sizeof kBuiltIns / sizeof kBuiltIns[0]);
}
}
