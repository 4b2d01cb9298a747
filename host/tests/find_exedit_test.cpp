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

// The namesake's information text varied: two filters with the 0.92 banner decide each way's
// direction, and texts one character longer or shorter, or none, decide that the banner is
// compared whole.
TEST(FindExedit, BannerComparedWholeAndSearchedInEachWaysDirection) {
    const std::string banner = EXEDIT_092_BANNER;
    const std::string longer = banner + " ";
    const std::string shorter = banner.substr(0, banner.size() - 2); // less its last character
    struct Case {
        const char *what;
        const char *information;
        bool matches; // taken for the 0.92 banner
    } cases[] = {
        {"the 0.92 banner", banner.c_str(), true},
        {"one character longer", longer.c_str(), false},
        {"one character shorter", shorter.c_str(), false},
        {"no information text", nullptr, false},
    };
    for (bool namesakeFirst : {false, true}) {
        Session s(namesakeFirst ? std::vector<std::string>{namesake(), exedit()}
                                : std::vector<std::string>{exedit(), namesake()},
                  namesakeFirst ? "banners-namesake-first" : "banners-exedit-first");
        HOST_FUNCS *f = sim::Host::get().funcs();
        FILTER *ex = s.plugins[namesakeFirst ? 1 : 0]->filters[0];
        FILTER *other = s.plugins[namesakeFirst ? 0 : 1]->filters[0];
        FILTER *first = namesakeFirst ? other : ex, *last = namesakeFirst ? ex : other;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (namesakeFirst ? ", namesake first" : ""));
            other->information = c.information;
            // Way 2 takes the last filter of the name, whose banner then decides.
            ExeditMatch m = findExeditByNameThenBanner(f);
            bool lastMatches = last == ex || c.matches;
            EXPECT_EQ(m.result, lastMatches ? ExeditSearch::Found : ExeditSearch::OtherVersion);
            EXPECT_EQ(m.filter, lastMatches ? last : nullptr);
            // Way 3 takes the first filter with the banner; way 4 the first of the name.
            EXPECT_EQ(findExeditByBanner(f), first == ex || c.matches ? first : ex);
            EXPECT_EQ(findExeditByName(f), first);
        }
    }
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
