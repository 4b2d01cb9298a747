// Picture of the filter window's two buttons for the README, taken by
// tools/screenshots.sh (a disabled test: it checks nothing the other tests do not).
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

TEST(FramesnapPictures, DISABLED_Screenshots) {
    sim::Host &h = sim::Host::get();
    h.setFolder(sim::freshDir("pictures"));
    ASSERT_TRUE(h.load(sim::simDir() + "\\0.92\\exedit.auf"));
    sim::Plugin *p = h.load(sim::distDir() + "\\framesnap.auf");
    ASSERT_TRUE(p && p->error.empty()) << (p ? p->error : "");
    h.newProject();
    h.start();
    FILTER *fp = h.filterNamed("PNG出力");
    ASSERT_NE(fp, nullptr);
    EXPECT_TRUE(sim::savePicture(fp->hwnd, "framesnap-buttons"));
    h.stop();
}
