/*
 * Compares, byte for byte, the object text written for a selection of standard filters or scripts,
 * and checks how the leading lines of a script become track, check and param values. Expected
 * texts are put together from the header, object, script and closing helpers, so a change in the
 * written format has to be made there as well. The script writer gets fixedHeader as the callback
 * that supplies each script's values, so no script file is read for it. The parser is tested
 * separately on literal text.
 */
#include "anmshelf/exo.h"
#include "anmshelf/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace anmshelf;

namespace {

const ProjectMetrics kMetrics{1920, 1080, 60, 1, 48000, 2};

const char kHeader[] = "[exedit]\nwidth=1920\nheight=1080\nrate=60\nscale=1\nlength=10\n"
                       "audio_rate=48000\naudio_ch=2\n";
const char kColour[] = "_name=色調補正\n明るさ=100.0\nｺﾝﾄﾗｽﾄ=100.0\n色相=0.0\n輝度=100.0\n"
                       "彩度=100.0\n飽和する=0\n";
const char kBlur[] = "_name=ぼかし\n範囲=5\n縦横比=0.0\n光の強さ=0\nサイズ固定=0\n";

// Builds the section that ends object 0 in the modes that have a base section; n is one past the
// last filter or script, e.g. closing(4) after 0.0 to 0.3.
std::string closing(int n) {
    return "[0." + std::to_string(n) +
           "]\n_name=標準描画\nX=0.0\nY=0.0\nZ=0.0\n拡大率=100.00\n透明度=0.0\n回転=0.00\n"
           "blend=0\n";
}

// Objects share frames 1 to 10 and differ in layer, one above the index: object(1) gives [1] with
// layer=2. A filter object has no overlay line, so its tests spell out their own header.
std::string object(int j) {
    return "[" + std::to_string(j) + "]\nstart=1\nend=10\nlayer=" + std::to_string(j + 1) +
           "\noverlay=1\n";
}

// Ignores the entry, so every script gets the same values, which scriptSection repeats. Each value
// brings its own newline, because the writer adds none after it.
ScriptHeader fixedHeader(const ScriptEntry &) {
    ScriptHeader h = defaultScriptHeader();
    h.track[0] = "100\n";
    h.check = 1;
    h.param = "a=1;\n";
    return h;
}

std::string scriptSection(int j, int k, const std::string &name) {
    return "[" + std::to_string(j) + "." + std::to_string(k) +
           "]\n_name=アニメーション効果\ntrack0=100\ntrack1=0.00\ntrack2=0.00\ntrack3=0.00\n"
           "check0=1\ntype=0\nfilter=0\nname=" +
           name + "\nparam=a=1;\n";
}

} // namespace

// A pick is a table index and a repeat count: {0, 2} gives sections 0.0 and 0.1, then {2, 1} gives
// 0.2. This mode has neither a base nor a closing section.
TEST(FilterExo, RepeatsInEffectMode) {
    std::string exo = writeFilterExo({{0, 2}, {2, 1}}, ExoMode::Effect, kMetrics);
    EXPECT_EQ(exo, std::string(kHeader) + object(0) + "[0.0]\n" + kColour + "[0.1]\n" + kColour +
                       "[0.2]\n" + kBlur);
}

// The figure takes 0.0, so the filters start at 0.1. A count of 0 still writes the filter once:
// {2, 0} becomes 0.3, and the closing section follows as 0.4.
TEST(FilterExo, FigureBaseWithClosingSection) {
    std::string exo = writeFilterExo({{0, 2}, {2, 0}}, ExoMode::Figure, kMetrics);
    EXPECT_EQ(exo, std::string(kHeader) + object(0) +
                       "camera=0\n[0.0]\n_name=図形\nサイズ=100\n縦横比=0.0\nライン幅=4000\n"
                       "type=1\ncolor=ffffff\nname=\n" +
                       "[0.1]\n" + kColour + "[0.2]\n" + kColour + "[0.3]\n" + kBlur + closing(4));
}

TEST(FilterExo, FilterObjectModeSkipsRows) {
    // Clipping has no filter-object form; only such rows selected: nothing to write.
    EXPECT_EQ(writeFilterExo({{1, 3}}, ExoMode::FilterObject, kMetrics), "");
    // Index 1 is dropped without leaving a gap in the numbering, so index 2 is 0.0 and index 55 is
    // 0.1. The blur is one line shorter than kBlur, as サイズ固定 is absent in this mode.
    std::string exo = writeFilterExo({{1, 1}, {2, 1}, {55, 1}}, ExoMode::FilterObject, kMetrics);
    EXPECT_EQ(exo,
              std::string(kHeader) + "[0]\nstart=1\nend=10\nlayer=1\n" +
                  "[0.0]\n_name=ぼかし\n範囲=5\n縦横比=0.0\n光の強さ=0\n" +
                  "[0.1]\n_name=ノイズ除去フィルタ(フィルタ)\n強さ=256\n範囲=2\nしきい値=24\n");
    // Filter-object-only entries never go into other objects.
    EXPECT_EQ(writeFilterExo({{55, 1}, {61, 2}}, ExoMode::Effect, kMetrics), "");
    EXPECT_EQ(writeFilterExo({{61, 1}}, ExoMode::Image, kMetrics), "")
        << "no lone closing section when nothing was written";
}

// An object takes ten filter sections, and the surplus goes to a further object whose numbering
// restarts at 0: twelve copies become 0.0 to 0.9, then 1.0 and 1.1.
TEST(FilterExo, TenSectionsPerObject) {
    std::string exo = writeFilterExo({{28, 12}}, ExoMode::Effect, kMetrics);
    std::string expected = std::string(kHeader) + object(0);
    for (int k = 0; k < 10; ++k)
        expected += "[0." + std::to_string(k) + "]\n_name=透明度\n透明度=0.0\n";
    expected += object(1);
    for (int k = 0; k < 2; ++k)
        expected += "[1." + std::to_string(k) + "]\n_name=透明度\n透明度=0.0\n";
    EXPECT_EQ(exo, expected);
}

// Every standard filter alone, in an ordinary and in a filter object, against the texts
// exedit writes for them (fixture with "\n" written as two characters).
TEST(FilterExo, EveryStandardFilterInBothModes) {
    std::string bytes;
    const char *src = std::getenv("SUITE_SOURCE_DIR");
    std::string path = std::string(src ? src : ".") + "/anmshelf/tests/data/std_filters.tsv";
    ASSERT_TRUE(readWholeFile(path.c_str(), bytes)) << path;
    // Searching from the beginning each time still ends, because every replaced pair leaves a
    // newline and no backslash.
    auto unescape = [](std::string s) {
        for (size_t at; (at = s.find("\\n")) != std::string::npos;)
            s.replace(at, 2, "\n");
        return s;
    };
    std::istringstream in(bytes);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        for (size_t p = 0;;) {
            size_t t = line.find('\t', p);
            // With no further tab, t is npos, which as a length takes the rest of the line. Empty
            // fields are kept, so a line has one field more than it has tabs.
            f.push_back(line.substr(p, t == std::string::npos ? t : t - p));
            if (t == std::string::npos) break;
            p = t + 1;
        }
        ASSERT_EQ(f.size(), 4u) << line;
        int index = std::atoi(f[0].c_str());
        // Rows must be numbered 0, 1, 2 and on without gaps; a mismatch ends the test before the
        // number is used as an index into kStdFilters.
        ASSERT_EQ(index, rows++);
        EXPECT_STREQ(kStdFilters[index].name, f[1].c_str());
        for (ExoMode mode : {ExoMode::Effect, ExoMode::FilterObject}) {
            const std::string &text = mode == ExoMode::Effect ? f[2] : f[3];
            std::string exo = writeFilterExo({{index, 1}}, mode, kMetrics);
            // A dash marks a filter that has no form in this mode; the writer must then return
            // nothing, not even the header.
            if (text == "-") {
                EXPECT_EQ(exo, "") << index;
                continue;
            }
            std::string objectHeader =
                mode == ExoMode::Effect ? object(0) : "[0]\nstart=1\nend=10\nlayer=1\n";
            EXPECT_EQ(exo, std::string(kHeader) + objectHeader + "[0.0]\n_name=" + f[1] + "\n" +
                               unescape(text))
                << index;
        }
    }
    // Catches a fixture that ends early, which the row check inside the loop would accept.
    EXPECT_EQ(rows, kStdFilterCount);
}

// Twelve entries less the hidden one leave eleven scripts. The text base is 0.0, s0 to s9 without
// s3 fill 0.1 to 0.9, and the closing section is 0.10, beyond the ten. The two scripts left over
// form object 1, which has neither base nor closing section.
TEST(ScriptExo, ElevenSectionsWithTextBase) {
    std::vector<ScriptEntry> entries(12);
    // The pointers stay valid because entries has its full size from the start and is not resized.
    std::vector<const ScriptEntry *> selection;
    for (int i = 0; i < 12; ++i) {
        entries[i].name = "s" + std::to_string(i);
        if (i == 3) entries[i].hidden = 1; // skipped
        if (i == 5) entries[i].file = "@集";
        selection.push_back(&entries[i]);
    }
    std::string exo = writeScriptExo(selection, ExoMode::Text, kMetrics, fixedHeader);
    std::string textBase =
        "camera=0\n[0.0]\n_name=テキスト\nサイズ=34\n表示速度=0.0\n文字毎に個別オブジェクト=0\n"
        "移動座標上に表示する=0\n自動スクロール=0\nB=0\nI=0\ntype=0\nautoadjust=0\nsoft=1\n"
        "monospace=0\nalign=0\nspacing_x=0\nspacing_y=0\nprecision=1\ncolor=ffffff\n"
        "color2=000000\nfont=MS UI Gothic\ntext=" +
        std::string(4096, '0') + "\n";
    std::string expected = std::string(kHeader) + object(0) + textBase;
    const char *shown[] = {"s0", "s1", "s2", "s4", "s5@集", "s6", "s7", "s8", "s9", "s10", "s11"};
    for (int k = 1; k <= 9; ++k)
        expected += scriptSection(0, k, shown[k - 1]);
    expected +=
        closing(10) + object(1) + scriptSection(1, 0, shown[9]) + scriptSection(1, 1, shown[10]);
    EXPECT_EQ(exo, expected);
}

// Where two keys are held, the earlier one in the list wins: third and fourth together give Image.
// The first key matters only if shiftCounts is set; without it, first and second give Figure, and
// the first alone gives Effect, the same as no key.
TEST(ScriptExo, ModesFromKeys) {
    struct Case {
        ExoKeys keys;
        bool shiftCounts;
        ExoMode mode;
    } cases[] = {
        {{true, true, false, false, false, false}, true, ExoMode::FilterObject},
        {{true, true, false, false, false, false}, false, ExoMode::Figure},
        {{true, false, false, false, false, false}, false, ExoMode::Effect},
        {{false, false, true, true, false, false}, false, ExoMode::Image},
        {{false, false, false, true, true, false}, false, ExoMode::Movie},
        {{false, false, false, false, true, true}, false, ExoMode::Text},
        {{false, false, false, false, false, true}, false, ExoMode::FrameBuffer},
        {{false, false, false, false, false, false}, true, ExoMode::Effect},
    };
    for (const Case &c : cases)
        EXPECT_EQ(exoModeFromKeys(c.keys, c.shiftCounts), c.mode);
}

// A track's value is the text between its third and fourth comma: 速さ,0,500,10,0.01 gives 10.
// Reading ends at the next line that starts with @, so track1 in the last case keeps its default.
// The param text ends in a newline even when it is empty.
TEST(ScriptHeaderRules, Lines) {
    struct Case {
        const char *file;
        const char *track[4];
        int check;
        const char *param;
    } cases[] = {
        {"--track0:サイズ,0,500,100\n", {"100\n", "0.00\n", "0.00\n", "0.00\n"}, 0, "\n"},
        {"--track1:速さ,0,500,10,0.01\n--track2:a,b\n",
         {"0.00\n", "10\n", "0.00\n", "0.00\n"},
         0,
         "\n"},
        {"--track3:x,1,2,3", {"0.00\n", "0.00\n", "0.00\n", "3\n"}, 0, "\n"},
        // Two commas are one too few.
        {"--track2:x,1,2\n", {"0.00\n", "0.00\n", "0.00\n", "0.00\n"}, 0, "\n"},
        // Nothing after the third comma: a newline, or at the file's end an empty value,
        // which is then the default.
        {"--track0:x,1,2,\n--track1:x,1,2,,9\n--track2:x,1,2,5\n--track2:x,1,2,",
         {"\n", "\n", "0.00\n", "0.00\n"},
         0,
         "\n"},
        {"--check0:反転,1\r\n--color:0xff0000\r\n",
         {"0.00\n", "0.00\n", "0.00\n", "0.00\n"},
         1,
         "color=0xff0000\n"},
        {"--check0:no comma\n--param:a=1;b=2\n",
         {"0.00\n", "0.00\n", "0.00\n", "0.00\n"},
         0,
         "a=1;b=2\n"},
        {"--dialog:色/col,col=0xffffff;サイズ,size=100\n",
         {"0.00\n", "0.00\n", "0.00\n", "0.00\n"},
         0,
         "col=0xffffff;size=100;\n"},
        {"--dialog:no items\n", {"0.00\n", "0.00\n", "0.00\n", "0.00\n"}, 0, "\n"},
        // param= stays one line: what stands before the dialog items joins them.
        {"--color:1\n--dialog:l,a=2\n",
         {"0.00\n", "0.00\n", "0.00\n", "0.00\n"},
         0,
         "color=1;a=2;\n"},
        {"--param:amp=3\n--dialog:l,a=2\n--dialog:m,b=3\n",
         {"0.00\n", "0.00\n", "0.00\n", "0.00\n"},
         0,
         "amp=3;a=2;b=3;\n"},
        {"--param:x=1;\n--dialog:l,a=2\n--dialog:no items\n",
         {"0.00\n", "0.00\n", "0.00\n", "0.00\n"},
         0,
         "x=1;a=2;\n"},
        {"-- comment\n--track0:a,0,1,5\n@next\n--track1:a,0,1,7\n",
         {"5\n", "0.00\n", "0.00\n", "0.00\n"},
         0,
         "\n"},
    };
    for (const Case &c : cases) {
        ScriptHeader h = parseScriptHeader(c.file, nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(h.track[k], c.track[k]) << c.file << " track" << k;
        EXPECT_EQ(h.check, c.check) << c.file;
        EXPECT_EQ(h.param, c.param) << c.file;
    }
}

// The label before the comma is dropped and each kept assignment gains a closing semicolon.
// Semicolons inside quotes or braces do not split items, an unclosed quote or brace runs to the
// end, and an item without = is left out. The blank after = goes while the one before it stays, so
// k = 'x;y' becomes k ='x;y'.
TEST(ScriptHeaderRules, DialogItemGrammar) {
    struct Case {
        const char *line;
        const char *param;
    } cases[] = {
        {"--dialog:a,k=1;b,k2=2", "k=1;k2=2;"},
        {"--dialog:a,local k = 'x;y';b,m=1", "local k ='x;y';m=1;"},
        {"--dialog:a,s=\"say \\\"hi\\\"\";b,t=2", "s=\"say \\\"hi\\\"\";t=2;"},
        {"--dialog:a,s='ends in \\\\';b,t=2", "s='ends in \\\\';t=2;"},
        {"--dialog:a,s=\"open", "s=\"open;"},
        {"--dialog:a,t={1,{2,3}};b,u=4", "t={1,{2,3}};u=4;"},
        {"--dialog:a,t={1,{2}", "t={1,{2};"},
        {"--dialog:a,v=;", "v=;;"},
        {"--dialog:a,v=", "v=;"},
        {"--dialog:a,k=1;no equals", "k=1;"},
        {"--dialog:a,s='x'", "s='x';"},
        // A trail byte 0x5C (ソ) is no escape, and 0x7D (ｽ is single-byte; 倍 0x94 0x7B) no brace.
        {"--dialog:a,s='ソ';b,t=1", "s='ソ';t=1;"},
        {"--dialog:a,t={倍};b,u=1", "t={倍};u=1;"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dialogItems(c.line), c.param) << c.line;
}

// Only the lines between the matching @ line and the next one count: second gets track0 from its
// own part, 2, neither 1 nor 3. An unknown name yields the default values.
TEST(ScriptHeaderRules, MultiScriptFileSkipsToTheScript) {
    const char file[] = "@first\n--track0:a,0,1,1\n@second part\n--track0:a,0,1,2\n"
                        "--param:p\n@third\n--track0:a,0,1,3\n";
    EXPECT_EQ(parseScriptHeader(file, "first").track[0], "1\n");
    ScriptHeader second = parseScriptHeader(file, "second");
    EXPECT_EQ(second.track[0], "2\n") << "a prefix match finds the script";
    EXPECT_EQ(second.param, "p\n");
    EXPECT_EQ(parseScriptHeader(file, "missing").track[0], "0.00\n");
}

TEST(ScriptHeaderRules, LongValuesAreCutAtCharacterBoundaries) {
    // 125 digits, a two-byte character and the newline make 128 bytes. The character is cut as a
    // whole, which leaves 126.
    std::string longTrack = "--track0:a,0,1," + std::string(125, '9') + "表\n";
    ScriptHeader h = parseScriptHeader(longTrack, nullptr);
    EXPECT_EQ(h.track[0], std::string(125, '9') + "\n")
        << "the double-byte character is whole or gone";
    EXPECT_LE(h.track[0].size(), kTrackMax);
    std::string longParam = "--param:" + std::string(513, 'p') + "表表\n";
    h = parseScriptHeader(longParam, nullptr);
    EXPECT_EQ(h.param, std::string(513, 'p') + "\n");
    std::string dialogs;
    // 200 items of 5 bytes each would come to 1000 bytes, so the joined text has to be cut as
    // well, with its one newline still at the end.
    for (int i = 0; i < 200; ++i)
        dialogs += "--dialog:l,k=表;\n";
    h = parseScriptHeader(dialogs, nullptr);
    EXPECT_LE(h.param.size(), kParamMax);
    EXPECT_EQ(h.param.back(), '\n');
    EXPECT_EQ(h.param.substr(0, 10), "k=表;k=表;");
    EXPECT_EQ(h.param.find('\n'), h.param.size() - 1) << "one line";
    EXPECT_EQ(fitWholeCharacters(h.param.data(), h.param.size(), h.param.size()), h.param.size());
}

// Without a file, the entry's name becomes the file name. With one, the file is looked for in the
// group's folder, and the script name 揺れ does not appear in the path.
TEST(ScriptHeaderRules, FilePaths) {
    ScriptEntry own;
    own.name = "波";
    ScriptEntry multi;
    multi.name = "揺れ";
    multi.file = "@集";
    multi.group = "グループ";
    EXPECT_EQ(scriptFilePath("C:\\aviutl\\script\\", own), "C:\\aviutl\\script\\波.anm");
    EXPECT_EQ(scriptFilePath("C:\\aviutl\\script\\", multi),
              "C:\\aviutl\\script\\グループ\\@集.anm");
    // A script file that cannot be read gives the default values.
    ScriptHeader h = readScriptHeader("/nonexistent/", own);
    EXPECT_EQ(h.track[3], "0.00\n");
    EXPECT_EQ(h.param, "\n");
}
