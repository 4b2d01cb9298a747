// The timeline's reading of a dropped object file: the project header, the objects and
// their sections, as exedit builds them from the file. exedit reads the file as it lies
// on disk, so lines must end in CR LF and objects and sections must be numbered in order;
// a file that breaks this is refused and the reason kept for the tests.
#include "sim/exedit/sim_exedit.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

struct Section {
    Keys keys;
};
struct Object {
    Keys keys;
    std::vector<Section> sections;
};
struct Timeline {
    DROPFILES block{}; // the drop's header as it arrived
    Keys header;
    std::vector<Object> objects;
    std::string error; // empty: the file was taken
};
std::vector<Timeline> g_drops;

// "[a]" or "[a.b]" with decimal numbers; false for anything else.
bool sectionName(const std::string &line, int &object, int &section) {
    if (line.size() < 3 || line.front() != '[' || line.back() != ']') return false;
    std::string inner = line.substr(1, line.size() - 2);
    size_t dot = inner.find('.');
    auto number = [](const std::string &s, int &out) {
        if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::atoi(s.c_str());
        return true;
    };
    section = -1;
    if (dot == std::string::npos) return number(inner, object);
    return number(inner.substr(0, dot), object) && number(inner.substr(dot + 1), section);
}

Timeline parse(const std::string &bytes) {
    Timeline t;
    Keys *into = nullptr;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < bytes.size()) {
        ++lineNo;
        size_t lf = bytes.find('\n', pos);
        if (lf == std::string::npos || lf == pos || bytes[lf - 1] != '\r') {
            t.error = "line " + std::to_string(lineNo) + " does not end in CR LF";
            return t;
        }
        std::string line = bytes.substr(pos, lf - 1 - pos);
        pos = lf + 1;
        if (line == "[exedit]") {
            if (lineNo != 1) t.error = "[exedit] not first";
            into = &t.header;
        } else if (!line.empty() && line[0] == '[') {
            int o = -1, s = -1;
            if (!sectionName(line, o, s)) {
                t.error = "bad section name " + line;
            } else if (s < 0) {
                if (o != static_cast<int>(t.objects.size()))
                    t.error = "object out of order " + line;
                t.objects.emplace_back();
                into = &t.objects.back().keys;
            } else if (t.objects.empty() || o != static_cast<int>(t.objects.size()) - 1 ||
                       s != static_cast<int>(t.objects.back().sections.size())) {
                t.error = "section out of order " + line;
            } else {
                t.objects.back().sections.emplace_back();
                into = &t.objects.back().sections.back().keys;
            }
        } else {
            size_t eq = line.find('=');
            if (!into || eq == std::string::npos || eq == 0)
                t.error = "line " + std::to_string(lineNo) + " is no key=value: " + line;
            else
                into->emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        if (!t.error.empty()) return t;
    }
    if (t.header.empty()) t.error = "no [exedit] header";
    return t;
}

const bool registered = simexedit::onWndProc([](HWND, UINT msg, WPARAM wp, LPARAM, BOOL &) {
    if (msg != WM_DROPFILES) return false;
    char path[MAX_PATH] = {};
    DragQueryFileA(reinterpret_cast<HDROP>(wp), 0, path, MAX_PATH);
    Timeline t = parse(simexedit::readFileBytes(path));
    HGLOBAL block = reinterpret_cast<HGLOBAL>(wp);
    if (GlobalSize(block) >= sizeof(DROPFILES)) {
        if (const void *p = GlobalLock(block)) {
            std::memcpy(&t.block, p, sizeof t.block);
            GlobalUnlock(block);
        }
    }
    g_drops.push_back(t);
    return false; // the drop recorder after this frees the drop
});

const Keys *keysOf(int drop, int object, int section) {
    if (drop < 0 || drop >= static_cast<int>(g_drops.size())) return nullptr;
    const Timeline &t = g_drops[static_cast<size_t>(drop)];
    if (object < 0) return &t.header;
    if (object >= static_cast<int>(t.objects.size())) return nullptr;
    const Object &o = t.objects[static_cast<size_t>(object)];
    if (section < 0) return &o.keys;
    if (section >= static_cast<int>(o.sections.size())) return nullptr;
    return &o.sections[static_cast<size_t>(section)].keys;
}

} // namespace

extern "C" {

__declspec(dllexport) int SimExedit_TimelineDropCount() {
    return static_cast<int>(g_drops.size());
}
// Why drop d was refused; "" when it was taken.
__declspec(dllexport) const char *SimExedit_TimelineError(int d) {
    return d >= 0 && d < static_cast<int>(g_drops.size())
               ? g_drops[static_cast<size_t>(d)].error.c_str()
               : "no such drop";
}
__declspec(dllexport) int SimExedit_TimelineObjectCount(int d) {
    return d >= 0 && d < static_cast<int>(g_drops.size())
               ? static_cast<int>(g_drops[static_cast<size_t>(d)].objects.size())
               : -1;
}
__declspec(dllexport) int SimExedit_TimelineSectionCount(int d, int object) {
    if (SimExedit_TimelineObjectCount(d) <= object || object < 0) return -1;
    return static_cast<int>(
        g_drops[static_cast<size_t>(d)].objects[static_cast<size_t>(object)].sections.size());
}
// The value of a key: of the header (object -1), of an object (section -1) or of a section;
// null when absent.
__declspec(dllexport) const
    char *SimExedit_TimelineValue(int d, int object, int section, const char *key) {
    const Keys *keys = keysOf(d, object, section);
    if (!keys || !key) return nullptr;
    for (const auto &kv : *keys)
        if (kv.first == key) return kv.second.c_str();
    return nullptr;
}
// The number of keys, so tests see nothing stands beyond what they check.
__declspec(dllexport) int SimExedit_TimelineKeyCount(int d, int object, int section) {
    const Keys *keys = keysOf(d, object, section);
    return keys ? static_cast<int>(keys->size()) : -1;
}
// The DROPFILES header of drop d: file-list offset, point, non-client and wide flags.
__declspec(dllexport) bool SimExedit_TimelineDropHeader(int d, DROPFILES *out) {
    if (d < 0 || d >= static_cast<int>(g_drops.size())) return false;
    *out = g_drops[static_cast<size_t>(d)].block;
    return true;
}
__declspec(dllexport) void SimExedit_ClearTimeline() {
    g_drops.clear();
}
}
