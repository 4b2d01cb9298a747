// Pictures of both windows for the README, taken by tools/screenshots.sh (a disabled test:
// it checks nothing the other tests do not).
#include "drop_session.h"

#include <gtest/gtest.h>

using namespace droptest;

namespace {

// A script folder as a user's grows: scripts of their own, multi-script files, and
// subfolders holding both.
struct ScriptFile {
    // Relative to the script folder, with the backslashes of a Windows path.
    const char *path;
    // Empty for a file that is one script by itself.
    std::vector<const char *> scripts; // names inside a multi-script file
};
// These come to 30 scripts: 18 files of their own, and 4 + 3 + 5 names inside the three
// multi-script files. kCatalogue has a record for each, and the sorter test expects that many
// rows, so the two tables must change together.
const ScriptFile kFolder[] = {
    {"縁取り強調.anm", {}},
    {"色収差.anm", {}},
    {"ぼかし遷移.anm", {}},
    {"回転登場.anm", {}},
    {"文字揺らし.anm", {}},
    {"波打ち.anm", {}},
    {"フラッシュ.anm", {}},
    {"円形ワイプ.anm", {}},
    {"@揺れ系.anm", {"揺れ横", "揺れ縦", "揺れランダム", "揺れ減衰"}},
    {"テキスト\\一文字ずつ登場.anm", {}},
    {"テキスト\\タイプライター.anm", {}},
    {"テキスト\\文字バラし.anm", {}},
    {"テキスト\\@字幕.anm", {"字幕フェード", "字幕スライド", "字幕ポップ"}},
    {"カメラ\\手ぶれ.anm", {}},
    {"カメラ\\ズーム追従.anm", {}},
    {"カメラ\\回り込み.anm", {}},
    {"トランジション\\@切替.anm",
     {"クロスズーム", "スピン切替", "ブラインド", "モザイク切替", "斜めワイプ"}},
    {"パーティクル\\紙吹雪.anm", {}},
    {"パーティクル\\雪.anm", {}},
    {"パーティクル\\光の粒.anm", {}},
    {"パーティクル\\泡.anm", {}},
};

// name, file, memo, url, hidden, uses, registered (day number)
const char *const kCatalogue[] = {
    "手ぶれ\t\tカメラ制御と一緒に\t\t0\t48\t7013",
    "一文字ずつ登場\t\tOP の文字\t\t0\t35\t7488",
    "字幕フェード\t@字幕\t字幕はこれ\t\t0\t120\t7488",
    "字幕スライド\t@字幕\t\t\t0\t12\t7488",
    "字幕ポップ\t@字幕\tバラエティ向け\t\t0\t9\t7691",
    "タイプライター\t\t音と合わせる\t\t0\t22\t7691",
    "クロスズーム\t@切替\t場面転換の定番\thttps://example.jp/kirikae\t0\t64\t7978",
    "スピン切替\t@切替\t\thttps://example.jp/kirikae\t0\t7\t7978",
    "ブラインド\t@切替\t\thttps://example.jp/kirikae\t0\t3\t7978",
    "モザイク切替\t@切替\t\thttps://example.jp/kirikae\t1\t0\t7978",
    "斜めワイプ\t@切替\t\thttps://example.jp/kirikae\t0\t15\t7978",
    "揺れ横\t@揺れ系\t\t\t0\t40\t8161",
    "揺れ縦\t@揺れ系\t\t\t0\t18\t8161",
    "揺れランダム\t@揺れ系\t強さ 20 くらい\t\t0\t27\t8161",
    "揺れ減衰\t@揺れ系\t\t\t0\t5\t8161",
    "縁取り強調\t\tテロップ用\t\t0\t31\t8442",
    "色収差\t\tMV っぽく\thttps://example.jp/aberration\t0\t19\t8632",
    "ぼかし遷移\t\t\t\t0\t11\t8632",
    "ズーム追従\t\t\t\t0\t6\t8773",
    "回り込み\t\t重いので注意\t\t0\t4\t8773",
    "紙吹雪\t\t結婚式の動画で\t\t0\t8\t8948",
    "雪\t\t\t\t0\t2\t8948",
    "光の粒\t\t発光と重ねる\t\t0\t13\t9212",
    "泡\t\t\t\t1\t0\t9212",
    "回転登場\t\t\t\t0\t10\t9415",
    "文字揺らし\t\t\t\t0\t16\t9415",
    "波打ち\t\t旗に使う\t\t0\t3\t9415",
    "フラッシュ\t\t点滅注意\t\t0\t1\t9853",
    "円形ワイプ\t\t\t\t0\t0\t9853",
    "文字バラし\t\t\t\t0\t0\t9853",
};

// Fills a session's folder before pictures are taken of it. File names are appended directly, so
// folder must end in a backslash.
void writeUserFolder(const std::string &folder) {
    const std::string script = folder + "script\\";
    // CreateDirectoryA makes one level at a time, so the script folder has to come before its
    // subfolders, and both before the files.
    CreateDirectoryA(script.c_str(), nullptr);
    for (const char *sub : {"テキスト", "カメラ", "トランジション", "パーティクル"})
        CreateDirectoryA((script + sub).c_str(), nullptr);
    for (const ScriptFile &f : kFolder) {
        std::string text = "--track0:強さ,0,100,50\r\n--dialog:色/col,col=0xffffff\r\n";
        if (!f.scripts.empty()) {
            // A multi-script file has no text ahead of its first section; each name becomes an
            // "@name" line with a track of its own.
            text.clear();
            for (const char *name : f.scripts)
                text += std::string("@") + name + "\r\n--track0:強さ,0,100,50\r\n";
        }
        sim::writeFile(script + f.path, text);
    }
    std::string lines;
    for (const char *l : kCatalogue)
        lines += std::string(l) + "\r\n";
    sim::writeFile(folder + "anmshelf.lst", lines);
}

} // namespace

TEST(AnmshelfPictures, DISABLED_Screenshots) {
    {
        Session s("shots_sorter", Session::Window::Sorter, writeUserFolder);
        // The two records flagged hidden have rows as well: all 30 scripts are listed.
        ASSERT_EQ(s.rows(), 30);
        s.selectInOrder({6, 7, 10});
        // Lets the window work off its messages, so that the picture shows the new selection.
        sim::Host::pump(300);
        ASSERT_TRUE(sim::savePicture(s.window, "anmshelf-sorter"));
    }
    {
        // Favourites first, and repeat counts on some of them.
        Session s("shots_manager", Session::Window::Manager, [](const std::string &) {
            // Two-digit numbers, each ended by "*". The five favourites lead and the loop appends
            // the rest of 0 to 61, skipping those five, so each number occurs once and 62 are
            // written. A 9 becomes "09*".
            std::string sort = "02*05*08*14*13*";
            for (int i = 0; i < 62; ++i)
                if (i != 2 && i != 5 && i != 8 && i != 14 && i != 13)
                    sort += (i < 10 ? "0" : "") + std::to_string(i) + "*";
            WritePrivateProfileStringA(kManagerName, "SORT", sort.c_str(),
                                       sim::Host::get().iniPath().c_str());
        });
        ASSERT_EQ(s.rows(), 62);
        // Row 0 gets two double clicks, row 1 one and row 3 three, so the picture shows differing
        // counts; row 2 gets none.
        for (int k = 0; k < 2; ++k)
            s.doubleClick(0, 0);
        s.doubleClick(1, 0);
        for (int k = 0; k < 3; ++k)
            s.doubleClick(3, 0);
        s.selectInOrder({0, 3});
        sim::Host::pump(300);
        ASSERT_TRUE(sim::savePicture(s.window, "anmshelf-manager"));
    }
}
