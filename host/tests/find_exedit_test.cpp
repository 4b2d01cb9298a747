// The four ways of finding exedit, against the simulated exedit and a second filter that
// carries exedit's name with another banner.
#include "host/exedit.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

namespace {

struct Session {
    explicit Session(const std::vector<std::string> &files, const char *name) {
        sim::Host &h = sim::Host::get();
        h.setFolder(sim::freshDir(name));
        for (const std::string &f : files) plugins.push_back(h.load(f));
        h.start();
    }
    ~Session() { sim::Host::get().stop(); }
    std::vector<sim::Plugin *> plugins;
};

std::string exedit(const char *version = "0.92") {
    return sim::simDir() + "\\" + version + "\\exedit.auf";
}
std::string namesake() { return sim::simDir() + "\\plugins\\namesake.auf"; }

TEST(FindExedit, NoExedit) {
    Session s({namesake()}, "none");
    HOST_FUNCS *f = sim::Host::get().funcs();
    EXPECT_EQ(findExeditByModule(), nullptr);
    EXPECT_EQ(findExeditByNameThenBanner(f).result, ExeditSearch::OtherVersion);
    EXPECT_EQ(findExeditByBanner(f), nullptr);
    EXPECT_EQ(findExeditByName(f), s.plugins[0]->filters[0]);
}

TEST(FindExedit, EachWayPicksItsFilterAmongNamesakes) {
    // Index 0: exedit, index 1: the namesake. Way 2 searches from the last index down.
    Session s({exedit(), namesake()}, "exedit-first");
    HOST_FUNCS *f = sim::Host::get().funcs();
    FILTER *ex = s.plugins[0]->filters[0];
    EXPECT_EQ(findExeditByModule(), s.plugins[0]->module);
    EXPECT_EQ(findExeditByNameThenBanner(f).result, ExeditSearch::OtherVersion);
    EXPECT_EQ(findExeditByBanner(f), ex);
    EXPECT_EQ(findExeditByName(f), ex);
    EXPECT_EQ(exeditBaseOf(ex), reinterpret_cast<uint8_t *>(s.plugins[0]->module));
}

TEST(FindExedit, NamesakeFirst) {
    Session s({namesake(), exedit()}, "namesake-first");
    HOST_FUNCS *f = sim::Host::get().funcs();
    FILTER *ex = s.plugins[1]->filters[0];
    ExeditMatch m = findExeditByNameThenBanner(f);
    EXPECT_EQ(m.result, ExeditSearch::Found);
    EXPECT_EQ(m.filter, ex);
    EXPECT_EQ(findExeditByBanner(f), ex);
    EXPECT_EQ(findExeditByName(f), s.plugins[0]->filters[0]);
    // The matching filter's window is exedit's timeline window.
    EXPECT_TRUE(IsWindow(ex->hwnd));
}

TEST(FindExedit, OtherVersionIsNotTaken) {
    Session s({exedit("0.91")}, "v091");
    HOST_FUNCS *f = sim::Host::get().funcs();
    EXPECT_NE(findExeditByModule(), nullptr);
    EXPECT_EQ(findExeditByNameThenBanner(f).result, ExeditSearch::OtherVersion);
    EXPECT_EQ(findExeditByBanner(f), nullptr);
    EXPECT_EQ(findExeditByName(f), s.plugins[0]->filters[0]);
}

} // namespace
