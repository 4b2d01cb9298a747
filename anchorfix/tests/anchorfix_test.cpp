// anchorfix loaded into the simulated host with the simulated exedit and the memory hub.
// Paths are real paths on drive letters that Wine maps to folders of this test, so the
// platform's relative-path and path-combining functions are the real ones.
#include "sim/exedit/objects.h"
#include "host/sjis.h"
#include "sim/host/handle_ledger.h"
#include "sim/host/import_patch.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The same name finds the filter in the host, the section of the ini file and the plug-in's block
// in a saved project, so all three lookups break together if it differs from the name the plug-in
// registers.
constexpr char FILTER_NAME[] = "相対パスv0.9";
// Nonzero filler: the bytes after a path's NUL are not zeros by chance, so a read that runs past
// the NUL or a write that clears the rest of a field shows up in the comparisons.
constexpr uint8_t FILL = 0xEE;
// Serves as the stride from one object to the next in the object table, and as the end from which
// the last two words of an object are counted (S - 8 and S - 4).
constexpr uint32_t S = simexedit::OBJECT_SIZE;

// The timers anchorfix starts, seen through its import of SetTimer.
struct TimerCall {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    // Lets EXPECT_EQ compare whole vectors of calls. The timer procedure is not part of the
    // record, so a difference there goes unnoticed.
    bool operator==(const TimerCall &) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TimerCall; without it a failure would print the raw bytes of the struct.
void PrintTo(const TimerCall &t, std::ostream *os) {
    *os << "timer " << t.id << " of " << t.elapse << " ms on " << t.window;
}
// Grows with each recorded call and outlives a single test, so clear it just before the stretch to
// be checked.
std::vector<TimerCall> g_timers;

// Notes the call and passes it on, so the plug-in still gets its real timer. Only the import table
// of anchorfix.auf is redirected here; the SetTimer called below goes through this executable's
// own import and does not come back to this function.
UINT_PTR WINAPI recordingSetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    g_timers.push_back({window, id, elapse});
    return SetTimer(window, id, elapse, proc);
}

// An unset variable and an empty one both give "". The tests that ask whether ANCHORFIX_CHILD is
// empty rely on this.
std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

// Returns whether the process could be started, not whether it succeeded; success is in exitCode.
// The command line is copied because CreateProcessA takes a writable buffer, and the null
// environment argument hands this process's variables to the child, which is how the ANCHORFIX_
// values reach it.
bool runProcess(const std::string &commandLine, DWORD *exitCode = nullptr) {
    std::string cmd = commandLine;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return false;
    // Waits two minutes at most. If the child is still running then, the exit code read below is
    // STILL_ACTIVE (259), which a caller comparing with 0 sees as a failure.
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    if (exitCode) *exitCode = code;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// Maps drive `letter` to a fresh folder `name` of this test's scratch area (a link in the
// prefix's dosdevices, made by the Unix ln), and returns the drive's root, e.g. "R:\".
std::string mapDrive(char letter, const std::string &name) {
    std::string folder = sim::freshDir(name);
    // The folder's name is both in the marker's file name and in its contents, so a drive letter
    // still linked to another test's folder is not mistaken for the new one.
    std::string marker = "drive-" + name;
    sim::writeFile(folder + "\\" + marker, name);
    std::string unixFolder = env("SUITE_TESTDATA") + "/" + name;
    std::string link = env("WINEPREFIX") + "/dosdevices/" + std::string(1, letter) + ":";
    // With -n an existing link is replaced itself; without it ln would follow the link and put the
    // new one inside the folder it points to. This matters because several tests reuse the letters
    // v and w.
    runProcess("Z:\\bin\\ln -sfn " + unixFolder + " " + link);
    std::string root = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":\\";
    // ln runs outside Wine's process tracking: wait until the link answers.
    for (int i = 0; i < 250 && sim::readFile(root + marker) != name; ++i)
        Sleep(20);
    // The wait above lasts at most 250 times 20 ms, 5 seconds. A link that still does not answer
    // gives "", so callers must check for an empty root before building paths from it.
    return sim::readFile(root + marker) == name ? root : "";
}

// Creates each folder along the path from the outside in. It starts at 3 to skip the drive root
// and steps by whole Shift-JIS characters, so a second byte 0x5C is not taken for a separator. For
// R:\proj\media it creates R:\proj at i = 7 and the full path at i = 13. Folders that already
// exist make CreateDirectoryA fail, which is ignored.
void makeDirs(const std::string &path) {
    for (size_t i = 3; i <= path.size(); i += sjis::charLength(path.c_str(), i, path.size()))
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

void makeFile(const std::string &path) {
    // For a file directly in the root, such as R:\top.png, the folder part is "R:", two bytes
    // long, so makeDirs has nothing to create.
    makeDirs(path.substr(0, sjis::findLast(path.c_str(), path.size(), '\\')));
    // A fatal assertion leaves only this function. The calling test is marked as failed but
    // carries on.
    ASSERT_TRUE(sim::writeFile(path, "media")) << path;
}

// Gives the form a path has inside a parameter text: R:\proj\q.png becomes R:\\proj\\q.png. It
// works byte by byte and would also double a 0x5C that is the second byte of a character, so the
// quoted paths built here keep to ASCII.
std::string doubled(const std::string &path) {
    std::string out;
    for (char c : path)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// The offsets are written out here instead of being taken from the plug-in's own table, so a wrong
// offset there makes the tests fail. Types 79 and 80 must not be passed in: they would fall into
// the default case, while their text is reached through textAt and expectText.
size_t pathOffset(int type) {
    switch (type) {
    case 0:
    case 2:
    case 82: return 4;
    case 1:
    case 35:
    case 83: return 8;
    case 4: return 13;
    default: return 9; // 41, 69, 88
    }
}

// The size of data matters as much as its contents: it decides where the next filter's data begin,
// and that is one of the bounds a repair must respect.
struct FilterFixture {
    int type;
    std::vector<uint8_t> data;
};

// Filter data holding a plain path where the type keeps it, with its "*" where it has one.
FilterFixture plain(int type, const std::string &path, size_t size = 300, bool star = true) {
    FilterFixture f{type, std::vector<uint8_t>(size, FILL)};
    // The caller must choose a size that holds the offset, the path and its NUL, since nothing
    // checks it. The tightest use is type 4 in 30 bytes: 13 + 10 + 1 = 24 for a path like
    // V:\p\f.png.
    size_t at = pathOffset(type);
    std::memcpy(&f.data[at], path.c_str(), path.size() + 1);
    // For the types that have the mark, it is the byte directly before the path: 12 before 13 for
    // type 4, 8 before 9 for the others. Without the star the path stays in place but does not
    // count as one to save.
    if (type == 4) f.data[12] = star ? '*' : '#';
    if (type == 41 || type == 69 || type == 88) f.data[8] = star ? '*' : 0;
    return f;
}

// The path field starts at 4 and spans 260 bytes, so the word at 264 follows it directly. A path
// write that ran past its field would damage that word.
FilterFixture audio(const std::string &path, uint32_t w264, uint32_t w272) {
    FilterFixture f = plain(2, path);
    std::memcpy(&f.data[264], &w264, 4);
    std::memcpy(&f.data[272], &w272, 4);
    return f;
}

// Types 79 and 80: a parameter text at +264, the flag byte at +8.
FilterFixture script(int type, const std::string &text, uint8_t flag = 1, size_t size = 600) {
    // The function returns a value, so a fatal assertion cannot be used in it. It reports the
    // failure and enlarges the buffer instead, which keeps the copy below within bounds. A text
    // that fits exactly, its NUL on the last byte, is accepted.
    if (size < 264 + text.size() + 1) {
        ADD_FAILURE() << "filter data of " << size << " bytes cannot hold the text";
        size = 264 + text.size() + 1;
    }
    FilterFixture f{type, std::vector<uint8_t>(size, FILL)};
    f.data[8] = flag;
    std::memcpy(&f.data[264], text.c_str(), text.size() + 1);
    return f;
}

// A filter of a type without a path still takes up a slot, so the slot numbers in the records
// count it too. Placed after another filter, it also marks where that filter's data end.
FilterFixture noPath(int type) {
    return FilterFixture{type, std::vector<uint8_t>(100, FILL)};
}

struct ObjectFixture {
    std::string name;
    std::vector<FilterFixture> filters;
    // Further pieces take up indexes of their own right after the object, which shifts the index
    // of each later object in the list.
    int extraPieces = 0;
};

// Matches the first 24 bytes of a record in the project block, six 32-bit words in stored order.
// It stays free of other members so that records() can copy the bytes straight in.
struct Words {
    uint32_t lastWord, wordBeforeLast, word08, slot, w264, w272;
};
// The string is added in a derived type, outside the part that is filled by memcpy; copying bytes
// over a std::string would corrupt it.
struct Record : Words {
    std::string relative;
};

// Runs the plug-in inside the simulated host. A test calls startHost first, which fills fp and ex
// for the plug-ins just loaded, then build to place objects. Saving, loading and pump drive the
// plug-in from there. After host.stop() another startHost is needed before fp or ex is used again.
class Anchorfix : public ::testing::Test {
  protected:
    sim::Host &host = sim::Host::get();
    sim::ExeditObjects ex{};
    FILTER *fp = nullptr;

    // A fatal assertion leaves a test body before its own host.stop(), so the host is stopped here
    // for the next test.
    void TearDown() override {
        if (host.started()) host.stop();
    }

    // setting < 0: the "button" setting is left unset.
    void startHost(int setting = -1, const std::string &exedit = "0.92",
                   const std::string &folder = "host") {
        // The folder is chosen before the setting is written because the ini path depends on it,
        // and the setting is written before the plug-in is loaded and started. A fresh folder also
        // keeps the mode stored by an earlier run from leaking into this one.
        host.setFolder(sim::freshDir(folder));
        if (setting >= 0)
            WritePrivateProfileStringA(FILTER_NAME, "button", std::to_string(setting).c_str(),
                                       host.iniPath().c_str());
        ASSERT_TRUE(host.load(sim::simDir() + "\\" + exedit + "\\exedit.auf"));
        ASSERT_TRUE(host.load(sim::distDir() + "\\hubcore.auf"));
        sim::Plugin *p = host.load(sim::distDir() + "\\anchorfix.auf");
        ASSERT_TRUE(p && p->error.empty()) << (p ? p->error : "");
        host.start();
        fp = host.filterNamed(FILTER_NAME);
        ASSERT_NE(fp, nullptr);
        ASSERT_TRUE(ex.resolve());
        // Starts the test without objects. A repair after loading a project therefore happens only
        // once the test has called build.
        ex.clear();
    }

    // Builds the objects in order, each with its filters, then the sorted table of all.
    void build(const std::vector<ObjectFixture> &objects) {
        // Removes the previous scene, so a second call replaces the objects and does not add to
        // them. Pointers from ex.filterData or ex.object should be fetched again afterwards.
        ex.clear();
        for (const ObjectFixture &o : objects) {
            int i = ex.addObject(o.name.c_str());
            for (const FilterFixture &f : o.filters)
                ASSERT_GE(
                    ex.addFilter(i, f.type, 0, f.data.data(), static_cast<uint32_t>(f.data.size())),
                    0);
            for (int k = 0; k < o.extraPieces; ++k)
                ex.addPiece(i, 5000u + k);
        }
        ex.publish(nullptr, 0);
    }

    // Button ids 1 to 3 stand for modes 0 to 2, so a check mark on id 2 gives mode 1. The result
    // is -1 when no button is checked.
    int checkedMode() {
        for (int id = 1; id <= 3; ++id)
            if (SendMessageA(GetDlgItem(fp->hwnd, id), BM_GETCHECK, 0, 0) == BST_CHECKED)
                return id - 1;
        return -1;
    }

    // Sends the plug-in's window the notification that a click would cause, without touching the
    // button. A check mark that moves afterwards was therefore moved by the plug-in.
    void clickMode(int mode) {
        HWND b = GetDlgItem(fp->hwnd, mode + 1);
        host.send(fp, WM_COMMAND, MAKEWPARAM(mode + 1, BN_CLICKED), reinterpret_cast<LPARAM>(b));
    }

    // A project without the plug-in's block and one whose block is empty both give "".
    static std::string block(const std::string &project) {
        for (auto &[name, data] : sim::Host::readProjectBlocks(project))
            if (name == FILTER_NAME) return data;
        return "";
    }

    // Splits a block into records. Byte 0 is the mode, then each record takes 288 bytes: 24 of
    // words and 264 for the relative path. A block of 289 bytes thus holds one record, and an
    // incomplete record at the end is dropped. The path is read up to its NUL, so pass only blocks
    // whose paths are terminated.
    static std::vector<Record> records(const std::string &b) {
        std::vector<Record> out;
        for (size_t at = 1; at + 288 <= b.size(); at += 288) {
            Record r;
            std::memcpy(static_cast<Words *>(&r), b.data() + at, sizeof(Words));
            r.relative = std::string(b.data() + at + 24);
            out.push_back(r);
        }
        return out;
    }

    // Reads the path from the live filter data, so it shows what the plug-in left in exedit's
    // memory. The slot counts all filters of the object, including those without a path.
    std::string pathAt(int object, int slot, int type) {
        return reinterpret_cast<const char *>(ex.filterData(object, slot) + pathOffset(type));
    }
    std::string textAt(int object, int slot) {
        return reinterpret_cast<const char *>(ex.filterData(object, slot) + 264);
    }
    std::string nameOf(int object) {
        return reinterpret_cast<const char *>(ex.object(object) + simexedit::OBJECT_NAME);
    }

    // Whole copies of the object table and of the extended data area. A test takes one before the
    // repair, edits it into the expected result and compares all bytes, which also catches writes
    // to places that should not change.
    struct Snapshot {
        std::vector<uint8_t> objects, extended;
    };
    Snapshot snapshot() {
        Snapshot s;
        s.objects.assign(ex.object(0), ex.object(0) + simexedit::MAX_OBJECTS * S);
        s.extended.assign(ex.extendedData(), ex.extendedData() + simexedit::EXTENDED_SIZE);
        return s;
    }
    // Expected changes, applied to a snapshot taken before the repair.
    void expectPath(Snapshot &s, int object, int slot, int type, const std::string &path) {
        // Turns the filter's address into an index into the copied area, so the scene the snapshot
        // was taken from must still be built when this is called.
        size_t at = ex.filterData(object, slot) + pathOffset(type) - ex.extendedData();
        // Only the path and its NUL are replaced. What follows keeps its old bytes, so a repair
        // that cleared the rest of the field would fail the comparison.
        std::memcpy(&s.extended[at], path.c_str(), path.size() + 1);
    }
    void expectText(Snapshot &s, int object, int slot, const std::string &text) {
        size_t at = ex.filterData(object, slot) + 264 - ex.extendedData();
        std::memcpy(&s.extended[at], text.c_str(), text.size() + 1);
    }
    void expectName(Snapshot &s, int object, const std::string &name) {
        std::memcpy(&s.objects[object * S + simexedit::OBJECT_NAME], name.c_str(), name.size() + 1);
    }
    void expectWord(Snapshot &s, int object, int slot, size_t offset, uint32_t w) {
        size_t at = ex.filterData(object, slot) + offset - ex.extendedData();
        std::memcpy(&s.extended[at], &w, 4);
    }
    // Returns SIZE_MAX when no byte differs. Both vectors must have the same length, which holds
    // for snapshots because their sizes are constants.
    static size_t firstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return i;
        return SIZE_MAX;
    }
    void expectMemory(const Snapshot &expected) {
        Snapshot now = snapshot();
        size_t o = firstDifference(now.objects, expected.objects);
        EXPECT_EQ(o, SIZE_MAX) << "object " << o / S << " byte 0x" << std::hex << o % S;
        size_t e = firstDifference(now.extended, expected.extended);
        EXPECT_EQ(e, SIZE_MAX) << "extended data byte 0x" << std::hex << e;
    }
};

// ---- saving and repairing in project-file mode ----------------------------------------

class AnchorfixVersions : public Anchorfix, public ::testing::WithParamInterface<const char *> {};

// Saves a scene on drive R in mode 1, moves the project folder to S, then loads the project there
// while the rebuilt objects still carry their R paths. Each path whose old file is gone should
// then point to S, and the rest of the memory should stay as it was.
TEST_P(AnchorfixVersions, ProjectFolderMovedToAnotherDrive) {
    std::string r = mapDrive('r', "from-r"), s = mapDrive('s', "to-s");
    ASSERT_FALSE(r.empty());
    ASSERT_FALSE(s.empty());
    startHost(1, GetParam());
    ASSERT_EQ(checkedMode(), 1);

    // Media of the project folder, one still at its old place, one on the test's own drive.
    const char *moved[] = {"proj\\media\\a.png", "proj\\v.mp4",    "proj\\s.wav",    "proj\\f.png",
                           "proj\\e.png",        "proj\\x\\b.png", "proj\\m.png",    "proj\\c.avi",
                           "proj\\o.png",        "proj\\d.png",    "proj\\p.png",    "proj\\q.png",
                           "proj\\n.png",        "top.png",        "proj\\split.png"};
    for (const char *f : moved)
        makeFile(r + f);
    // This file is recorded as ..\keep\k.png like the others but stays on R, so its old path still
    // opens after the move and must not be replaced.
    makeFile(r + "keep\\k.png");
    // There is no relative path from one drive to another, so this one should produce no record.
    std::string zPath = sim::scratchDir() + "\\z.png";
    makeFile(zPath);
    std::string tail = ";size=2";
    auto objects = [&](const std::string &d) {
        return std::vector<ObjectFixture>{
            {"a.png",
             {plain(1, d + "proj\\media\\a.png"), plain(35, d + "proj\\e.png"), noPath(10),
              script(79, "file=\"" + doubled(d + "proj\\x\\b.png") + "\"" + tail)}},
            {"v.mp4", {plain(0, d + "proj\\v.mp4"), plain(82, d + "proj\\c.avi")}},
            {"s.wav", {audio(d + "proj\\s.wav", 11, 22)}},
            {"f.png(図形)", {plain(4, d + "proj\\f.png"), plain(41, d + "proj\\m.png")}},
            {"figure", {plain(4, d + "proj\\n.png", 300, false)}}, // no "*": no path
            {"fx",
             {noPath(10), plain(69, d + "proj\\o.png"), plain(83, d + "proj\\d.png"),
              plain(88, d + "proj\\p.png"),
              script(80, "file=\"" + doubled(d + "proj\\q.png") + "\"")}},
            {"up", {plain(1, d + "top.png")}},
            {"keep", {plain(1, d + "keep\\k.png")}},
            {"z", {plain(1, zPath)}},
            {"split", {plain(1, d + "proj\\split.png")}, 2},
            {"off", {script(79, "file=\"" + doubled(d + "proj\\x\\b.png") + "\"", 0)}},
            // 表 ends in byte 0x5C. No file: names outside ASCII do not reach the disk under
            // this Wine set-up, and neither saving nor repairing needs the file itself.
            {"dbcs", {plain(1, d + "proj\\表\\k.png")}},
        };
    };
    build(objects(r));
    host.newProject();
    // In mode 1 the records are relative to the project's folder, here R:\proj, which gives
    // .\v.mp4 for a file inside it and ..\top.png for one beside it.
    host.setProjectPath(r + "proj\\p.aup");
    ASSERT_TRUE(host.saveProject(r + "proj\\p.aup"));

    std::string b = block(r + "proj\\p.aup");
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b[0], 1);
    ASSERT_EQ((b.size() - 1) % 288, 0u);
    // Objects 4, 8 and 10 are missing on purpose: a figure without its star, a file on another
    // drive, and a script whose flag byte is 0.
    struct Expected {
        int object;
        uint32_t slot;
        const char *relative;
    } expected[] = {
        {0, 0, ".\\media\\a.png"}, {0, 1, ".\\e.png"},        {0, 3, ".\\x\\b.png"},
        {1, 0, ".\\v.mp4"},        {1, 1, ".\\c.avi"},        {2, 0, ".\\s.wav"},
        {3, 0, ".\\f.png"},        {3, 1, ".\\m.png"},        {5, 1, ".\\o.png"},
        {5, 2, ".\\d.png"},        {5, 3, ".\\p.png"},        {5, 4, ".\\q.png"},
        {6, 0, "..\\top.png"},     {7, 0, "..\\keep\\k.png"}, {9, 0, ".\\split.png"},
        {11, 0, ".\\表\\k.png"},
    };
    std::vector<Record> got = records(b);
    ASSERT_EQ(got.size(), std::size(expected));
    // Objects are built in index order: object i is index i among the first pieces, and
    // the split object's two further pieces come right after it.
    for (size_t i = 0; i < got.size(); ++i) {
        const Expected &e = expected[i];
        // The split object is number 9 and its two extra pieces take indexes 10 and 11, so object
        // 11 of the list is found at index 13.
        int index = e.object > 9 ? e.object + 2 : e.object;
        const uint8_t *o = ex.object(index);
        // The expected words are read from the live objects, so this has to run before host.stop()
        // and while the saved scene is still in place.
        uint32_t w08, w8, w4;
        std::memcpy(&w08, o + 8, 4);
        std::memcpy(&w8, o + S - 8, 4);
        std::memcpy(&w4, o + S - 4, 4);
        EXPECT_EQ(got[i].relative, e.relative) << i;
        EXPECT_EQ(got[i].slot, e.slot) << i;
        EXPECT_EQ(got[i].word08, w08) << i;
        EXPECT_EQ(got[i].wordBeforeLast, w8) << i;
        EXPECT_EQ(got[i].lastWord, w4) << i;
    }
    // Record 5 is the audio filter of object 2, the one fixture whose words at 264 and 272 were
    // set to known values.
    EXPECT_EQ(got[5].w264, 11u);
    EXPECT_EQ(got[5].w272, 22u);
    host.stop();

    // The project folder moves to drive S; keep\ stays on R.
    for (const char *f : moved) {
        makeFile(s + f);
        // The old file has to go, since a path that still opens is left alone.
        ASSERT_TRUE(DeleteFileA((r + f).c_str()));
    }
    ASSERT_TRUE(sim::copyFile(r + "proj\\p.aup", s + "proj\\p.aup"));

    // The setting is 0 while the project was saved in mode 1, so finding mode 1 after loading
    // shows that it came from the project.
    startHost(0, GetParam());
    ASSERT_TRUE(host.loadProject(s + "proj\\p.aup"));
    EXPECT_EQ(checkedMode(), 1);
    // exedit has no objects yet: the repair waits for them.
    host.pump(30);
    build(objects(r));
    // The audio object's two words changed since; the record sets them back.
    uint32_t zero = 0;
    std::memcpy(ex.filterData(2, 0) + 264, &zero, 4);
    std::memcpy(ex.filterData(2, 0) + 272, &zero, 4);
    // No messages are pumped between build and this point, so the timer cannot have run and the
    // snapshot holds the state before the repair.
    Snapshot want = snapshot();
    expectPath(want, 0, 0, 1, s + "proj\\media\\a.png");
    expectName(want, 0, "a.png");
    expectPath(want, 0, 1, 35, s + "proj\\e.png");
    expectText(want, 0, 3, "file=\"" + doubled(s + "proj\\x\\b.png") + "\"" + tail);
    expectPath(want, 1, 0, 0, s + "proj\\v.mp4");
    expectName(want, 1, "v.mp4");
    expectPath(want, 1, 1, 82, s + "proj\\c.avi");
    // Paths of type 82 change without renaming the object, which keeps the name from its type 0
    // filter. The same goes for types 35, 41, 69, 79, 80, 83 and 88 in this scene.
    expectPath(want, 2, 0, 2, s + "proj\\s.wav");
    expectName(want, 2, "s.wav");
    expectWord(want, 2, 0, 264, 11);
    expectWord(want, 2, 0, 272, 22);
    expectPath(want, 3, 0, 4, s + "proj\\f.png");
    // A name taken from a type 4 path carries the suffix (図形) after the file name, unlike those of
    // types 0, 1 and 2.
    expectName(want, 3, "f.png(図形)");
    expectPath(want, 3, 1, 41, s + "proj\\m.png");
    expectPath(want, 5, 1, 69, s + "proj\\o.png");
    expectPath(want, 5, 2, 83, s + "proj\\d.png");
    expectPath(want, 5, 3, 88, s + "proj\\p.png");
    expectText(want, 5, 4, "file=\"" + doubled(s + "proj\\q.png") + "\"");
    expectPath(want, 6, 0, 1, s + "top.png");
    // The object was built as "up", so this shows that the name is taken from the path and not
    // merely kept.
    expectName(want, 6, "top.png");
    expectPath(want, 9, 0, 1, s + "proj\\split.png");
    expectName(want, 9, "split.png");
    // The second byte of 表 is 0x5C and a real backslash follows it. Code that treated the two as a
    // run of backslashes would drop one and break the path.
    expectPath(want, 13, 0, 1, s + "proj\\表\\k.png");
    expectName(want, 13, "k.png");
    host.pump(50);
    // Indexes 4, 7, 8 and 12 have no expectation above, so this also checks that the figure
    // without a star, the kept file, the file on the other drive and the switched-off script are
    // untouched.
    expectMemory(want);
    EXPECT_EQ(textAt(0, 3), "file=\"" + doubled(s + "proj\\x\\b.png") + "\";size=2");
    EXPECT_EQ(pathAt(7, 0, 1), r + "keep\\k.png"); // still there: left alone
    EXPECT_EQ(pathAt(4, 0, 4), r + "proj\\n.png");
    // The pass ran once: a second build is not repaired again.
    build(objects(r));
    host.pump(30);
    EXPECT_EQ(pathAt(0, 0, 1), r + "proj\\media\\a.png");
}

INSTANTIATE_TEST_SUITE_P(Exedit, AnchorfixVersions, ::testing::Values("0.92", "0.91"));

// ---- the host program as base ------------------------------------------------------------

// The host program here is a copy of this test executable, run as a child process that
// plays the editor: once in the old folder to save, once in the moved folder to load.
class AnchorfixChild : public Anchorfix {};

TEST_F(AnchorfixChild, Save) {
    // In a normal run of the suite the variable is unset and this is skipped; the work is done
    // when HostProgramFolderMovedToAnotherDrive starts the copy with the variable set.
    if (env("ANCHORFIX_CHILD") != "save") GTEST_SKIP() << "runs as a child process";
    std::string old = env("ANCHORFIX_OLD");
    // The setting stays unset, which gives mode 0, where paths are relative to the folder of the
    // running program.
    startHost(-1, "0.92", "child-host-save");
    build({{"a.png", {plain(1, old + "tool\\media\\a.png")}}});
    host.newProject();
    ASSERT_TRUE(host.saveProject(old + "tool\\p.aup"));
}

TEST_F(AnchorfixChild, Load) {
    if (env("ANCHORFIX_CHILD") != "load") GTEST_SKIP() << "runs as a child process";
    std::string old = env("ANCHORFIX_OLD"), now = env("ANCHORFIX_NEW");
    startHost(-1, "0.92", "child-host-load");
    ASSERT_TRUE(host.loadProject(now + "tool\\p.aup"));
    // The objects still name the old folder, as they would when read from the moved project. The
    // repair has to derive the new path from the folder this copy of the program runs in.
    build({{"a.png", {plain(1, old + "tool\\media\\a.png")}}});
    host.pump(50);
    EXPECT_EQ(pathAt(0, 0, 1), now + "tool\\media\\a.png");
    EXPECT_EQ(nameOf(0), "a.png");
}

TEST_F(Anchorfix, HostProgramFolderMovedToAnotherDrive) {
    // Keeps a child from starting children of its own.
    if (!env("ANCHORFIX_CHILD").empty()) GTEST_SKIP();
    std::string c = mapDrive('t', "tool-from"), d = mapDrive('u', "tool-to");
    ASSERT_FALSE(c.empty());
    ASSERT_FALSE(d.empty());
    makeDirs(c + "tool");
    ASSERT_TRUE(sim::copyFile(sim::executablePath(), c + "tool\\aviutl.exe"));
    makeFile(c + "tool\\media\\a.png");
    SetEnvironmentVariableA("ANCHORFIX_OLD", c.c_str());
    SetEnvironmentVariableA("ANCHORFIX_NEW", d.c_str());
    SetEnvironmentVariableA("ANCHORFIX_CHILD", "save");
    // Starts with a value other than 0, so that only a real exit code of 0 can pass the check
    // below.
    DWORD code = 99;
    ASSERT_TRUE(runProcess(c + "tool\\aviutl.exe --gtest_filter=AnchorfixChild.Save", &code));
    EXPECT_EQ(code, 0u);
    // A skipped test also ends with exit code 0, so the saved block is what proves that the child
    // did its work.
    std::string b = block(c + "tool\\p.aup");
    ASSERT_EQ(b.size(), 289u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(records(b)[0].relative, ".\\media\\a.png");

    // The whole folder moves, host program included.
    makeDirs(d + "tool");
    ASSERT_TRUE(sim::copyFile(c + "tool\\aviutl.exe", d + "tool\\aviutl.exe"));
    ASSERT_TRUE(sim::copyFile(c + "tool\\p.aup", d + "tool\\p.aup"));
    makeFile(d + "tool\\media\\a.png");
    // With the old picture still in place the path would open and the load would change nothing.
    ASSERT_TRUE(DeleteFileA((c + "tool\\media\\a.png").c_str()));
    SetEnvironmentVariableA("ANCHORFIX_CHILD", "load");
    code = 99;
    ASSERT_TRUE(runProcess(d + "tool\\aviutl.exe --gtest_filter=AnchorfixChild.Load", &code));
    EXPECT_EQ(code, 0u);
    // Removes the variable again; otherwise the tests that look at it would take this process for
    // a child.
    SetEnvironmentVariableA("ANCHORFIX_CHILD", nullptr);
}

// ---- modes ------------------------------------------------------------------------------

TEST_F(Anchorfix, ModeStoredInProjectOverridesSettingUnlessOff) {
    std::string v = mapDrive('v', "mode-from"), w = mapDrive('w', "mode-to");
    ASSERT_FALSE(v.empty());
    ASSERT_FALSE(w.empty());
    makeFile(v + "p\\a.png");
    std::vector<ObjectFixture> scene = {{"a.png", {plain(1, v + "p\\a.png")}}};
    startHost(1);
    build(scene);
    host.newProject();
    host.setProjectPath(v + "p\\p.aup");
    ASSERT_TRUE(host.saveProject(v + "p\\p.aup"));
    host.stop();
    makeFile(w + "p\\a.png");
    ASSERT_TRUE(DeleteFileA((v + "p\\a.png").c_str()));
    ASSERT_TRUE(sim::copyFile(v + "p\\p.aup", w + "p\\p.aup"));

    // Setting 0: the project's mode 1 takes over, and is what the exit keeps. The timer's
    // tick answers 1 (redraw) only when it repaired something, and waits for objects.
    startHost(0);
    // Drops calls recorded earlier, so that the comparison below covers just the timer started by
    // loading the project.
    g_timers.clear();
    ASSERT_TRUE(sim::replaceImport(GetModuleHandleA("anchorfix.auf"), "user32.dll", "SetTimer",
                                   reinterpret_cast<void *>(recordingSetTimer)));
    ASSERT_TRUE(host.loadProject(w + "p\\p.aup"));
    EXPECT_EQ(g_timers, (std::vector<TimerCall>{{fp->hwnd, 1, 5}}));
    // The window procedure is called directly, which shows the return value of each tick. The real
    // timer's messages stay in the queue until pump, so they cannot get in between. The three
    // ticks cover no objects yet, the repair itself, and nothing left to do.
    EXPECT_EQ(fp->func_WndProc(fp->hwnd, WM_TIMER, 1, 0, host.edit(), fp), FALSE);
    build(scene);
    EXPECT_EQ(fp->func_WndProc(fp->hwnd, WM_TIMER, 1, 0, host.edit(), fp), TRUE);
    EXPECT_EQ(fp->func_WndProc(fp->hwnd, WM_TIMER, 1, 0, host.edit(), fp), FALSE);
    host.pump(20);
    EXPECT_EQ(checkedMode(), 1);
    EXPECT_EQ(pathAt(0, 0, 1), w + "p\\a.png");
    // Fetched while the host runs, because the file is read after the stop, when the mode has been
    // written.
    std::string ini = host.iniPath();
    host.stop();
    EXPECT_EQ(GetPrivateProfileIntA(FILTER_NAME, "button", -1, ini.c_str()), 1u);

    // Setting 2: the stored block is ignored.
    startHost(2);
    ASSERT_TRUE(host.loadProject(w + "p\\p.aup"));
    build(scene);
    host.pump(50);
    EXPECT_EQ(checkedMode(), 2);
    // The picture no longer exists at the old path, so this would have been repaired if the block
    // had been used.
    EXPECT_EQ(pathAt(0, 0, 1), v + "p\\a.png");
}

// Saving and loading projects, with the repair that checks whether each path opens, again
// and again: every media file it tried is closed again, so none is kept from the user.
TEST_F(Anchorfix, SavesLoadsAndRepairsKeepNoFileOpen) {
    const std::string dir = sim::freshDir("anchorfix_handles") + "\\";
    makeFile(dir + "media\\a.png");
    // One path opens and the other names a file that was never created, so both outcomes of the
    // check are exercised in each round.
    std::vector<ObjectFixture> scene = {
        {"a.png", {plain(1, dir + "media\\a.png"), plain(35, dir + "media\\gone.png")}}};
    startHost(1);
    auto ledger = std::make_unique<sim::HandleLedger>(GetModuleHandleA("anchorfix.auf"));
    // If the plug-in's CreateFileA were not being watched, the empty result below would prove
    // nothing.
    ASSERT_TRUE(ledger->watches("CreateFileA"));
    build(scene);
    host.newProject();
    host.setProjectPath(dir + "p.aup");
    EXPECT_EQ(ledger->growth([&] {
        ASSERT_TRUE(host.saveProject(dir + "p.aup"));
        ASSERT_TRUE(host.loadProject(dir + "p.aup"));
        build(scene);
        // A direct tick runs the repair at a known point in each round, without waiting for the
        // timer.
        fp->func_WndProc(fp->hwnd, WM_TIMER, 1, 0, host.edit(), fp); // the repair
        EXPECT_EQ(pathAt(0, 0, 1), dir + "media\\a.png");
    }),
              "");
    EXPECT_EQ(ledger->count(), 0u) << ledger->describe();
    EXPECT_EQ(sim::heldAtExit(ledger), "");
}

TEST_F(Anchorfix, DescriptorAndWindow) {
    startHost(-1);
    EXPECT_EQ(fp->flag, 0x4d004u);
    EXPECT_EQ(fp->width, 150);
    EXPECT_EQ(fp->height, 94);
    EXPECT_STREQ(fp->information, "相対パスv0.9b by pelko");
    struct Button {
        int id;
        const char *text;
        int y;
    } buttons[] = {
        {1, "実行ファイル基準", 0}, {2, "プロジェクトファイル基準", 20}, {3, "プラグイン無効", 40}};
    for (const Button &b : buttons) {
        HWND h = GetDlgItem(fp->hwnd, b.id);
        ASSERT_NE(h, nullptr) << b.id;
        char text[64] = {}, cls[16] = {};
        GetWindowTextA(h, text, sizeof text);
        GetClassNameA(h, cls, sizeof cls);
        EXPECT_STREQ(text, b.text);
        EXPECT_STREQ(cls, "Button");
        // BS_RADIOBUTTON, unlike BS_AUTORADIOBUTTON, does not move its check mark when clicked, so
        // the plug-in has to set the marks itself.
        EXPECT_EQ(GetWindowLongA(h, GWL_STYLE) & BS_TYPEMASK, BS_RADIOBUTTON);
        RECT r;
        GetWindowRect(h, &r);
        // Converts the rectangle from screen to client coordinates. It is passed as two points,
        // the top left and bottom right corners, hence the count of 2.
        MapWindowPoints(nullptr, fp->hwnd, reinterpret_cast<POINT *>(&r), 2);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, b.y);
        EXPECT_EQ(r.right - r.left, 200);
        EXPECT_EQ(r.bottom - r.top, 20);
        EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(h, WM_GETFONT, 0, 0)),
                  GetStockObject(DEFAULT_GUI_FONT));
    }
    EXPECT_EQ(checkedMode(), 0);
}

TEST_F(Anchorfix, OffStoresNothingAndButtonsSelectTheMode) {
    std::string v = mapDrive('v', "off");
    ASSERT_FALSE(v.empty());
    makeFile(v + "a.png");
    startHost();
    EXPECT_EQ(checkedMode(), 0);
    build({{"a.png", {plain(1, v + "a.png")}}});
    host.newProject();
    host.setProjectPath(v + "p.aup");
    clickMode(1);
    EXPECT_EQ(checkedMode(), 1);
    // Each mode is saved to a project file of its own, so the second check cannot pick up the
    // block left by the first save.
    ASSERT_TRUE(host.saveProject(v + "p1.aup"));
    EXPECT_EQ(block(v + "p1.aup").size(), 289u);
    clickMode(2);
    EXPECT_EQ(checkedMode(), 2);
    ASSERT_TRUE(host.saveProject(v + "p2.aup"));
    EXPECT_EQ(block(v + "p2.aup"), "");
    std::string ini = host.iniPath();
    host.stop();
    EXPECT_EQ(GetPrivateProfileIntA(FILTER_NAME, "button", -1, ini.c_str()), 2u);
}

TEST_F(Anchorfix, OlderExeditIsLeftAlone) {
    std::string v = mapDrive('v', "old");
    ASSERT_FALSE(v.empty());
    startHost(-1, "0.90e4");
    EXPECT_NE(GetDlgItem(fp->hwnd, 1), nullptr);
    EXPECT_EQ(checkedMode(), 0);
    // The click has no effect with this exedit: the mode stays 0, no block is saved and no setting
    // is written at exit.
    clickMode(1);
    EXPECT_EQ(checkedMode(), 0);
    host.newProject();
    host.setProjectPath(v + "p.aup");
    ASSERT_TRUE(host.saveProject(v + "p.aup"));
    EXPECT_EQ(block(v + "p.aup"), "");
    std::string ini = host.iniPath();
    host.stop();
    // 77 is no mode the plug-in could have stored, so getting the default back shows that the key
    // is absent.
    EXPECT_EQ(GetPrivateProfileIntA(FILTER_NAME, "button", 77, ini.c_str()), 77u);
}

// exedit's tables with implausible values (other plug-ins write this memory too): a count
// far past the table or below zero, a null cell, cells pointing at memory that cannot be
// read, an object's data offset leading nowhere. The save records what can be read.
TEST_F(Anchorfix, ImplausibleObjectTablesAreReadSafely) {
    std::string v = mapDrive('v', "implausible");
    ASSERT_FALSE(v.empty());
    makeFile(v + "p\\a.png");
    makeFile(v + "p\\b.png");
    startHost(1);
    HMODULE exedit = GetModuleHandleA("exedit.auf");
    auto offsetOf = sim::procAddress<uint32_t (*)(int)>(exedit, "SimExedit_OffsetOf");
    auto *base = reinterpret_cast<uint8_t *>(exedit);
    // The count and the table are reached through offsets from exedit's module base, so the cases
    // can spoil the same memory the plug-in reads.
    auto *count = reinterpret_cast<int32_t *>(base + offsetOf(147));
    auto **table = reinterpret_cast<uint8_t **>(base + offsetOf(174));
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    auto *pages = static_cast<uint8_t *>(
        VirtualAlloc(nullptr, 2 * si.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old;
    // The first page can be read and the second cannot. An object placed 64 bytes before the
    // boundary starts with readable bytes and then runs into the protected page.
    ASSERT_TRUE(VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old));
    std::memset(pages, 0xFF, si.dwPageSize);
    struct Case {
        const char *what;
        std::function<void()> spoil;
        std::vector<std::string> recorded;
    };
    const std::vector<Case> cases = {
        {"as built", [] {}, {"a.png", "b.png"}},
        {"count far past the table", [&] { *count = 0x7fffffff; }, {"a.png", "b.png"}},
        {"negative count", [&] { *count = -3; }, {}},
        {"null cell", [&] { table[0] = nullptr; }, {"b.png"}},
        {"cell at unreadable memory", [&] { table[0] = pages + si.dwPageSize; }, {"b.png"}},
        {"object running into unreadable memory",
         [&] { table[0] = pages + si.dwPageSize - 64; },
         {"b.png"}},
        {"data offset leading nowhere",
         [&] {
             uint32_t nowhere = 0x7ff00000;
             std::memcpy(table[0] + simexedit::OBJECT_EXTENDED_OFFSET, &nowhere, 4);
         },
         {"b.png"}},
    };
    for (const Case &c : cases) {
        // Rebuilding the scene undoes what the previous case spoiled, and the count of 2 checked
        // next confirms it.
        build({{"a.png", {plain(1, v + "p\\a.png")}}, {"b.png", {plain(1, v + "p\\b.png")}}});
        ASSERT_EQ(*count, 2);
        c.spoil();
        host.newProject();
        host.setProjectPath(v + "p\\p.aup");
        ASSERT_TRUE(host.saveProject(v + "p\\p.aup")) << c.what;
        std::vector<std::string> got;
        // Reduces each relative path to its file name. Without a backslash find_last_of gives
        // npos, and npos + 1 wraps to 0, so the whole string is kept.
        for (const Record &r : records(block(v + "p\\p.aup")))
            got.push_back(r.relative.substr(r.relative.find_last_of('\\') + 1));
        if (got.size() > c.recorded.size()) got.resize(c.recorded.size()); // garbage after them
        EXPECT_EQ(got, c.recorded) << c.what;
    }
    // The last case rebuilt the table with real objects, so no cell points into these pages any
    // more when they are released.
    VirtualFree(pages, 0, MEM_RELEASE);
}

// ---- bounds -----------------------------------------------------------------------------

TEST_F(Anchorfix, PathsThatDoNotFitAreNotWritten) {
    std::string x = mapDrive('v', "fit-from"), y = mapDrive('w', "fit-to");
    ASSERT_FALSE(x.empty());
    ASSERT_FALSE(y.empty());
    std::string deep = "moved\\much\\further\\down\\";
    std::string longName = std::string(240, 'l') + ".png";
    // Fits with the old path, not with the longer new one doubled.
    std::string longTail = ";" + std::string(230, 't');
    makeFile(x + "p\\f.png");
    makeFile(x + "p\\b.png");
    makeFile(x + "p\\a.png");
    makeFile(x + "p\\" + longName);
    // The figure's new path has 34 bytes and would need 13 + 34 + 1 = 48 of its 30 bytes. The
    // script's text is 250 bytes with the old path (6 + 12 + 1 + 231) and would grow to 278,
    // because the new path doubles to 40 bytes.
    auto scene = [&](const std::string &d) {
        return std::vector<ObjectFixture>{
            // The figure's data end 30 bytes in, where the next filter's begin.
            {"f.png(図形)", {plain(4, d + "p\\f.png", 30), noPath(10)}},
            {"script", {script(79, "file=\"" + doubled(d + "p\\b.png") + "\"" + longTail)}},
            {"a.png", {plain(1, d + "p\\a.png")}},
            {"long", {plain(1, d + "p\\" + longName)}},
        };
    };
    startHost(1);
    build(scene(x));
    host.newProject();
    host.setProjectPath(x + "p\\p.aup");
    ASSERT_TRUE(host.saveProject(x + "p\\p.aup"));
    ASSERT_EQ(records(block(x + "p\\p.aup")).size(), 4u);
    host.stop();
    makeFile(y + deep + "p\\a.png");
    // All four old files are removed, so each object is a candidate for repair and the three that
    // stay unchanged do so because of their size.
    ASSERT_TRUE(DeleteFileA((x + "p\\f.png").c_str()));
    ASSERT_TRUE(DeleteFileA((x + "p\\b.png").c_str()));
    ASSERT_TRUE(DeleteFileA((x + "p\\a.png").c_str()));
    ASSERT_TRUE(DeleteFileA((x + "p\\" + longName).c_str()));
    ASSERT_TRUE(sim::copyFile(x + "p\\p.aup", y + deep + "p\\p.aup"));

    startHost(1);
    ASSERT_TRUE(host.loadProject(y + deep + "p\\p.aup"));
    build(scene(x));
    Snapshot want = snapshot();
    // Only the object whose new path fits changes; the repair goes on past the others.
    expectPath(want, 2, 0, 1, y + deep + "p\\a.png");
    expectName(want, 2, "a.png");
    host.pump(50);
    expectMemory(want);
}

// Script parameter texts of 300 bytes and more: recorded by their quoted path alone, and
// repaired where the new text with its tail fits the data known to be the filter's (up to
// the next filter's data), or is no longer than the old text.
TEST_F(Anchorfix, LongParameterTextsAreRecordedAndRepairedWhereTheyFit) {
    std::string x = mapDrive('v', "long-from"), y = mapDrive('w', "long-to");
    ASSERT_FALSE(x.empty());
    ASSERT_FALSE(y.empty());
    // 301 bytes, so the text is longer than a path field even though the quoted path in it is
    // short.
    const std::string tail = ";" + std::string(300, 't');
    const std::string deep = "moved\\much\\further\\down\\";
    auto text = [&](const std::string &path) { return "file=\"" + doubled(path) + "\"" + tail; };
    auto scene = [&](const std::string &folder) {
        std::string tight = text(folder + "c.png");
        return std::vector<ObjectFixture>{
            // Data of 800 bytes before the next filter's: room for a longer text.
            {"roomy", {script(79, text(folder + "b.png"), 1, 800), noPath(10)}},
            // Data that end right after the old text's NUL.
            {"tight", {script(79, tight, 1, 264 + tight.size() + 1), noPath(10)}},
            // The last filter: nothing says where its data end.
            {"last", {script(80, text(folder + "e.png"), 1, 800)}},
        };
    };
    // The longer folder turns the text from 320 into 348 bytes. With its NUL that fits the 536
    // bytes the roomy filter has from offset 264, but not the 321 of the tight one, and the last
    // filter has no known end. The move back shortens the text, so all three are repaired.
    struct Move {
        const char *what;
        std::string from, to;
        bool tightRepaired, lastRepaired;
    } moves[] = {
        {"to a longer folder", x + "p\\", y + deep + "p\\", false, false},
        {"to a shorter folder", x + deep + "p\\", y + "p\\", true, true},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.what);
        for (const char *f : {"b.png", "c.png", "e.png"})
            makeFile(m.from + f);
        startHost(1);
        build(scene(m.from));
        ASSERT_GT(textAt(0, 0).size(), 300u);
        host.newProject();
        host.setProjectPath(m.from + "p.aup");
        ASSERT_TRUE(host.saveProject(m.from + "p.aup"));
        std::vector<Record> saved = records(block(m.from + "p.aup"));
        ASSERT_EQ(saved.size(), 3u);
        EXPECT_EQ(saved[0].relative, ".\\b.png");
        EXPECT_EQ(saved[1].relative, ".\\c.png");
        EXPECT_EQ(saved[2].relative, ".\\e.png");
        host.stop();
        for (const char *f : {"b.png", "c.png", "e.png"}) {
            makeFile(m.to + f);
            ASSERT_TRUE(DeleteFileA((m.from + f).c_str()));
        }
        ASSERT_TRUE(sim::copyFile(m.from + "p.aup", m.to + "p.aup"));

        startHost(1);
        ASSERT_TRUE(host.loadProject(m.to + "p.aup"));
        build(scene(m.from));
        // Taken after build and before pump, while the texts still hold the old folder. The roomy
        // text is expected to change in both moves, the other two as the case says.
        Snapshot want = snapshot();
        expectText(want, 0, 0, text(m.to + "b.png"));
        if (m.tightRepaired) expectText(want, 1, 0, text(m.to + "c.png"));
        if (m.lastRepaired) expectText(want, 2, 0, text(m.to + "e.png"));
        host.pump(50);
        expectMemory(want);
        EXPECT_EQ(textAt(0, 0), text(m.to + "b.png"));
        host.stop();
    }
}

// ---- malformed blocks ---------------------------------------------------------------------

TEST_F(Anchorfix, MalformedBlocksAreLoadedAsFarAsWellFormed) {
    std::string x = mapDrive('v', "bad-from"), y = mapDrive('w', "bad-to");
    ASSERT_FALSE(x.empty());
    ASSERT_FALSE(y.empty());
    auto scene = [&](const std::string &d) {
        return std::vector<ObjectFixture>{{"a", {plain(1, d + "p\\a.png")}},
                                          {"b", {plain(1, d + "p\\b.png")}},
                                          {"c", {plain(1, d + "p\\c.png")}}};
    };
    for (const char *f : {"a.png", "b.png", "c.png"})
        makeFile(x + "p\\" + f);
    startHost(1);
    build(scene(x));
    host.newProject();
    host.setProjectPath(x + "p\\p.aup");
    ASSERT_TRUE(host.saveProject(x + "p\\p.aup"));
    std::string good = block(x + "p\\p.aup");
    ASSERT_EQ(good.size(), 1u + 3 * 288);
    host.stop();
    for (const char *f : {"a.png", "b.png", "c.png"}) {
        makeFile(y + "p\\" + f);
        ASSERT_TRUE(DeleteFileA((x + "p\\" + f).c_str()));
    }

    std::string unterminated = good;
    // Offset 313 is the path of the second record. The 264 bytes written end exactly at 577, where
    // the third record begins, so the third stays intact and must still be used.
    std::memset(&unterminated[1 + 288 + 24], 'z', 264);
    std::string badMode = good;
    badMode[0] = 5;
    // The 100 trailing bytes are too few for another record. Cutting 10 bytes leaves 855, which
    // holds two whole records. An unknown mode byte discards the whole block and leaves the
    // setting in force, whereas a lone valid mode byte still sets the mode.
    struct Case {
        const char *what;
        std::string block;
        std::vector<int> repaired;
        int mode; // the mode afterwards, the setting being 0
    } cases[] = {
        {"trailing bytes", good + std::string(100, '\x7f'), {0, 1, 2}, 1},
        {"cut inside the third record", good.substr(0, good.size() - 10), {0, 1}, 1},
        {"second path unterminated", unterminated, {0, 2}, 1},
        {"mode byte 5", badMode, {}, 0},
        {"mode byte only", good.substr(0, 1), {}, 1},
    };
    const char *names[] = {"a.png", "b.png", "c.png"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string project = y + "p\\p.aup";
        // Replaces the project file for each case, with the plug-in's block as the only one in it.
        ASSERT_TRUE(sim::Host::writeProjectBlocks(project, {{FILTER_NAME, c.block}}));
        // Setting 0 differs from the saved mode 1, so the mode checked at the end tells whether
        // the block was accepted.
        startHost(0);
        ASSERT_TRUE(host.loadProject(project));
        build(scene(x));
        Snapshot want = snapshot();
        for (int i : c.repaired) {
            expectPath(want, i, 0, 1, y + "p\\" + names[i]);
            expectName(want, i, names[i]);
        }
        host.pump(50);
        expectMemory(want);
        EXPECT_EQ(checkedMode(), c.mode);
        host.stop();
    }
}

} // namespace
