// Pictures of the script sorter and the standard-filter manager for the README, taken by
// tools/screenshots.sh (a disabled test: it checks nothing the other tests do not).
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

TEST(AnmshelfPictures, DISABLED_Screenshots) {
    sim::Host &h = sim::Host::get();
    std::string folder = sim::freshDir("pictures");
    h.setFolder(folder);
    // Memos, a URL and use counts, so that every column shows something; every script of the
    // simulated exedit is listed, so that no registration date is today's.
    sim::writeFile(folder + "\\anmshelf.lst",
                   "回転\t@効果集\t回す\thttp://example.jp/\t1\t4\t1522\r\n"
                   "単体\t\t\t\t0\t2\t61\r\n"
                   "揺れ\t@効果集\t小刻みに\t\t0\t12\t1600\r\n"
                   "波紋風\t\t\t\t0\t0\t1700\r\n"
                   "一\t@パック\t\t\t0\t1\t1800\r\n"
                   "二\t@パック\t\t\t0\t0\t1800\r\n");
    ASSERT_TRUE(h.load(sim::simDir() + "\\0.92\\exedit.auf"));
    ASSERT_TRUE(h.load(sim::distDir() + "\\hubcore.auf"));
    sim::Plugin *p = h.load(sim::distDir() + "\\anmshelf.auf");
    ASSERT_TRUE(p && p->error.empty()) << (p ? p->error : "");
    h.newProject();
    h.start();
    FILTER *sorter = h.filterNamed("スクリプト並び替え");
    FILTER *manager = h.filterNamed("標準フィルタ管理");
    ASSERT_TRUE(sorter && manager);
    EXPECT_TRUE(sim::savePicture(sorter->hwnd, "anmshelf-sorter"));
    ShowWindow(sorter->hwnd, SW_HIDE);
    EXPECT_TRUE(sim::savePicture(manager->hwnd, "anmshelf-filters"));
    h.stop();
}
