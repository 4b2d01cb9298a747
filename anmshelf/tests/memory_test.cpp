// Memory running out at each allocation in turn while the catalogue is read, built and
// saved: no exception leaves these functions, exedit's list and the user's file stay as they
// were unless the operation completed, and nothing leaks (the sanitizer checks at exit).
#include "anmshelf/catalogue.h"
#include "anmshelf/exo.h"
#include "anmshelf/text.h"
#include "anmshelf/use_count.h"
#include "host/tests/alloc_failure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <unistd.h>

using namespace anmshelf;

namespace {

const int32_t kToday = 9000;
const std::string kFile = "回転\t@効果集\t回す\thttp://example.jp/\t1\t4\t1522\r\n"
                          "単体\t\t\t\t0\t2\t61\r\n"
                          "gone\t\t\t\t0\t9\t10\r\n";
// Two built-in names, then the user names, then the empty name.
std::string nameList() {
    std::string list;
    for (const char *n : {"震える", "点滅", "単体", "回転@効果集\x01グループ", "新しい"})
        list.append(n, std::strlen(n) + 1);
    return list + '\0';
}
const std::string kList = nameList();

std::string fileOf(const std::vector<ScriptEntry> &entries) {
    std::vector<ScriptEntry> copy = entries;
    return formatCatalogueText(copy);
}

} // namespace

TEST(CatalogueMemory, ReadingBuildingAndSavingWithEachAllocationFailing) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("anmshelf_memory_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "anmshelf.lst").string();
    { std::ofstream(path, std::ios::binary) << kFile; }

    // Without failures, for comparison.
    bool unreadable = true;
    std::vector<CatalogueRecord> records = loadCatalogueFile(path.c_str(), kToday, &unreadable);
    ASSERT_FALSE(unreadable);
    ASSERT_EQ(records.size(), 3u);
    ScriptCatalogue whole;
    std::string list = kList;
    std::vector<CatalogueRecord> consumed = records;
    ASSERT_TRUE(buildCatalogue(whole, list.data(), list.size(), 2, {"@効果集"}, consumed, kToday));
    const std::string wholeFile = fileOf(whole.entries);

    for (size_t k = 1;; ++k) {
        bool reached = false;
        // Reading: all records, or none and the file marked as not to be replaced.
        {
            bool keep = false;
            std::vector<CatalogueRecord> got;
            {
                allocfail::Failing f(k);
                EXPECT_NO_THROW(got = loadCatalogueFile(path.c_str(), kToday, &keep)) << k;
                reached = f.failed();
            }
            if (reached) {
                EXPECT_TRUE(got.empty() && keep) << k;
            } else {
                EXPECT_EQ(got.size(), 3u);
                EXPECT_FALSE(keep);
            }
        }
        // Building: the whole catalogue or none; exedit's list untouched either way.
        {
            ScriptCatalogue c;
            std::string l = kList;
            std::vector<std::string> scanned = {"@効果集"};
            std::vector<CatalogueRecord> r = records;
            bool ok;
            bool failed;
            {
                allocfail::Failing f(k);
                ok = false;
                EXPECT_NO_THROW(ok = buildCatalogue(c, l.data(), l.size(), 2, scanned, r, kToday))
                    << k;
                failed = f.failed();
            }
            reached = reached || failed;
            EXPECT_EQ(l, kList) << k;
            if (ok) {
                EXPECT_EQ(fileOf(c.entries), wholeFile) << k;
            } else {
                EXPECT_TRUE(failed) << k;
                EXPECT_TRUE(c.entries.empty() && !c.built) << k;
            }
        }
        // Saving: the new file whole, or the old one as it was.
        {
            { std::ofstream(path, std::ios::binary) << kFile; }
            std::vector<ScriptEntry> entries = whole.entries;
            bool ok;
            bool failed;
            {
                allocfail::Failing f(k);
                ok = false;
                EXPECT_NO_THROW(ok = saveCatalogueFile(path.c_str(), entries)) << k;
                failed = f.failed();
            }
            reached = reached || failed;
            std::string bytes;
            ASSERT_TRUE(readWholeFile(path.c_str(), bytes));
            EXPECT_EQ(bytes, ok ? wholeFile : kFile) << k;
            EXPECT_TRUE(ok || failed) << k;
            EXPECT_FALSE(fs::exists(path + ".new")) << k;
        }
        if (!reached) break; // every allocation of the three has failed once
    }
    fs::remove_all(dir);
}

// The object file's text of a drop, written with each allocation failing in turn (the texts
// of the filters and of each script's header lines, the sections, the objects): either the
// whole text or std::bad_alloc, which the drop then gives up on; nothing leaks.
TEST(ObjectFileMemory, TextWholeOrBadAllocWithEachAllocationFailing) {
    const ProjectMetrics metrics{1920, 1080, 60, 1, 48000, 2};
    const std::string anm = "--track0:サイズ,0,500,100\n--track1:角度,-360,360,0,0.1\n"
                            "--check0:反転,1\n--dialog:色/col,col=0xffffff;大きさ,size=100;\n";
    std::vector<ScriptEntry> entries(11);
    std::vector<const ScriptEntry *> selection;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = "script number " + std::to_string(i); // longer than a short string
        if (i == 4) entries[i].file = "@a multi-script file";
        selection.push_back(&entries[i]);
    }
    auto reader = [&anm](const ScriptEntry &e) {
        return parseScriptHeader(anm, e.file ? e.name.c_str() : nullptr);
    };
    std::vector<FilterPick> picks = {{0, 2}, {2, 1}, {47, 9}, {61, 1}};
    struct Writer {
        const char *what;
        std::function<std::string()> write;
    } writers[] = {
        {"filters, effect mode", [&] { return writeFilterExo(picks, ExoMode::Effect, metrics); }},
        {"filters, text base", [&] { return writeFilterExo(picks, ExoMode::Text, metrics); }},
        {"filters, filter objects",
         [&] { return writeFilterExo(picks, ExoMode::FilterObject, metrics); }},
        {"scripts, effect mode",
         [&] { return writeScriptExo(selection, ExoMode::Effect, metrics, reader); }},
        {"scripts, figure base",
         [&] { return writeScriptExo(selection, ExoMode::Figure, metrics, reader); }},
    };
    for (const Writer &w : writers) {
        const std::string whole = w.write();
        ASSERT_NE(whole.find("[0.1]"), std::string::npos) << w.what;
        size_t k = 1;
        for (;; ++k) {
            std::string text;
            bool threw = false, failed;
            {
                allocfail::Failing f(k);
                try {
                    text = w.write();
                } catch (const std::bad_alloc &) {
                    threw = true;
                }
                failed = f.failed();
            }
            if (!failed) {
                EXPECT_EQ(text, whole) << w.what;
                break;
            }
            if (!threw) {
                EXPECT_EQ(text, whole) << w.what << ", allocation " << k;
            }
        }
        EXPECT_GT(k, 1u) << w.what << ": no allocation was made to fail";
    }
}

// A look cut short by memory running out counts nothing, and the next look then counts each
// new choice once: the baseline is either the old one or the new one, never a mix.
TEST(UseCounterMemory, EachNewChoiceCountedOnceWithEachAllocationFailing) {
    auto texts = [](std::vector<std::string> v) {
        SelectorTexts t;
        for (const std::string &s : v)
            t.add(s);
        return t;
    };
    // Longer than a short string, so that each copy takes memory; two selectors change.
    const SelectorTexts before =
        texts({"script number one", "script number two", "third one's a long name"});
    const SelectorTexts after =
        texts({"script number four", "script number five", "third one's a long name"});
    const std::vector<std::string> changed = {"script number four", "script number five"};
    for (size_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " failing");
        UseCounter c;
        ASSERT_TRUE(c.look(7, before, false).empty()); // the baseline
        std::vector<std::string> counted;
        bool failed;
        {
            allocfail::Failing f(k);
            try {
                counted = c.look(7, after, false);
            } catch (const std::bad_alloc &) {
            }
            failed = f.failed();
        }
        for (const std::string &t : c.look(7, after, false))
            counted.push_back(t);
        EXPECT_EQ(counted, changed);
        if (!failed) break;
    }
}
