// Picture of the filter window's three buttons for the README, taken by
// tools/screenshots.sh (a disabled test: it checks nothing the other tests do not).
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

TEST(AnchorfixPictures, DISABLED_Screenshots) {
    sim::Host &h = sim::Host::get();
    h.setFolder(sim::freshDir("pictures"));
    ASSERT_TRUE(h.load(sim::simDir() + "\\0.92\\exedit.auf"));
    ASSERT_TRUE(h.load(sim::distDir() + "\\hubcore.auf"));
    sim::Plugin *p = h.load(sim::distDir() + "\\anchorfix.auf");
    ASSERT_TRUE(p && p->error.empty()) << (p ? p->error : "");
    h.newProject();
    h.start();
    FILTER *fp = h.filterNamed("相対パスv0.9");
    ASSERT_NE(fp, nullptr);
    EXPECT_TRUE(sim::savePicture(fp->hwnd, "anchorfix-buttons"));
    h.stop();
}
