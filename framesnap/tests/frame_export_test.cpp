// The filter in the simulated host: descriptor, init, and both exports of the current
// frame end to end, with the simulated exedit and filters that record their save calls.
#include "sim/host/simhost.h"
#include "host/exedit.h"
#include "png_decode.h"
#include "framesnap/alpha.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Both savewatch and exedit report into this one log through recordSave, so the order of its
// entries is the order of the save calls across the plug-ins. startHost empties it, and a test
// that checks it after several exports empties it between them.
std::vector<std::string> g_saveLog;
FILTER *g_watchedExedit = nullptr;
// Stays null until a save start of exedit is logged while g_watchedExedit is set. Null therefore
// means that exedit was not told, which the alpha test keeps apart from exedit being told with its
// own callback still in place.
FilterProcessFn g_procSeenAtSaveStart = nullptr;

// The sinks are bare function pointers, which a capturing lambda cannot become, so what is
// recorded has to live in the globals above.
void recordSave(const char *text) {
    g_saveLog.emplace_back(text);
    // Twelve is the length of "exedit start", so the frame numbers after it are not compared. The
    // callback is read at this moment because the export has put the original back by the time the
    // test gets control again.
    if (g_watchedExedit && std::strncmp(text, "exedit start", 12) == 0)
        g_procSeenAtSaveStart = g_watchedExedit->func_proc;
}

// Labels and masks alternate. The two lists differ in the first label alone, so comparing the
// whole list shows which kind of export opened the save dialog.
const std::vector<std::string> kPlainPatterns = {"PNGファイル(透過なし)", "*.png",
                                                 "すべてのファイル", "*.*"};
const std::vector<std::string> kAlphaPatterns = {"PNGファイル(透過あり)", "*.png",
                                                 "すべてのファイル", "*.*"};

// Zero luma and no colour difference: over this source a composed pixel holds nothing but what
// exedit drew, the K of the alpha derivation.
void blackSource(int, PIXEL_YC *px, int w, int h) {
    for (int i = 0; i < w * h; ++i)
        px[i] = PIXEL_YC{0, 0, 0};
}
// The same with full luma, 4096. How far a pixel differs between the two sources tells how much of
// the source the picture lets through.
void whiteSource(int, PIXEL_YC *px, int w, int h) {
    for (int i = 0; i < w * h; ++i)
        px[i] = PIXEL_YC{4096, 0, 0};
}

// A host whose frame read fails, or answers another size than it said, leaves the buffer
// unfilled: nothing is written, the failure is shown, exedit is put back.
BOOL (*g_realRead)(EDIT_HANDLE, int, void *, int *, int *) = nullptr;
int g_readMode = 0; // 0 size query fails, 1 read fails, 2 read answers another size

// Null pixels mark the size query and a buffer marks the read itself, so this one replacement can
// break either step of the export.
BOOL faultyRead(EDIT_HANDLE edit, int frame, void *pixels, int *w, int *h) {
    if (!pixels && g_readMode == 0) return FALSE;
    if (!pixels) return g_realRead(edit, frame, pixels, w, h);
    if (g_readMode == 1) return FALSE;
    // Mode 2 fills the buffer and passes on the real result, but reports one row fewer, 8 instead
    // of 9 at the default size. The changed size is then the only sign that something went wrong.
    BOOL ok = g_realRead(edit, frame, pixels, w, h);
    *h -= 1;
    return ok;
}

// Ticks since t0, scaled to milliseconds: at 10,000,000 ticks a second, a difference of 25,000
// gives 2.5 ms.
double msSince(const LARGE_INTEGER &t0) {
    LARGE_INTEGER freq, t1;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t1);
    return 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) /
           static_cast<double>(freq.QuadPart);
}

// Fixture around the one shared host. SetUp only remembers the host's frame source; a test calls
// startHost itself, because tests differ in frame size and in whether exedit is there. Whatever a
// test changes on the host outlives it, so TearDown has to put it back.
struct FrameExport : testing::Test {
    // withExedit false: the editor without exedit.
    void startHost(bool withExedit, int width = 17, int height = 9) {
        sim::Host &h = sim::Host::get();
        // A fresh folder named after the test, so that a picture left by another test cannot
        // satisfy or upset the checks for the output file.
        h.setFolder(sim::freshDir(testing::UnitTest::GetInstance()->current_test_info()->name()));
        if (withExedit) {
            // exedit is loaded before savewatch, and the log of the plain export expects their
            // entries in the same order.
            exeditPlugin = h.load(sim::simDir() + "\\0.92\\exedit.auf");
            ASSERT_TRUE(exeditPlugin->error.empty()) << exeditPlugin->error;
        }
        sim::Plugin *watch = h.load(sim::simDir() + "\\plugins\\savewatch.auf");
        ASSERT_TRUE(watch->error.empty()) << watch->error;
        plugin = h.load(sim::distDir() + "\\framesnap.auf");
        ASSERT_TRUE(plugin->error.empty()) << plugin->error;
        fp = plugin->filters.at(0);
        g_saveLog.clear();
        g_procSeenAtSaveStart = nullptr;
        sim::procAddress<void (*)(void (*)(const char *))>(watch->module,
                                                           "SaveWatch_SetSink")(recordSave);
        // Without exedit the members exedit, drawPicture and coverage stay null, so only tests
        // that pass true may use them.
        if (withExedit) {
            exedit = exeditPlugin->filters.at(0);
            g_watchedExedit = exedit;
            sim::procAddress<void (*)(void (*)(const char *))>(exeditPlugin->module,
                                                               "SimExedit_SetSaveSink")(recordSave);
            drawPicture =
                sim::procAddress<void (*)(int)>(exeditPlugin->module, "SimExedit_DrawPicture");
            coverage = sim::procAddress<int (*)(int, int)>(exeditPlugin->module,
                                                           "SimExedit_PictureCoverage");
            ASSERT_TRUE(drawPicture && coverage);
            // Puts a picture of known coverage into the frame. coverage(x, y) then tells from 0
            // (nothing drawn) to 256 (opaque) which alpha the exported pixel should have.
            drawPicture(1);
        }
        h.start();
        sim::Project p;
        p.width = width;
        p.height = height;
        h.newProject(p);
        // Frame 7 is the frame in the "start 7 7" log entries and the one composedUpright
        // composes, so these three have to change together.
        h.setCurrentFrame(7);
        out = h.folder() + "\\frame.png";
        // Stands in for the user in the save dialog. It reads out when the dialog opens, so a test
        // can still choose another path after startHost. It captures the fixture, which is why
        // TearDown removes it.
        h.onSaveName = [this](std::string &path, const std::vector<std::string> &,
                              const char *def) {
            defaultName = def;
            path = out;
            return true;
        };
        // Messages from loading and starting are dropped here, so the dialog counts in the tests
        // begin with the first command.
        sim::Dialogs::get().clear();
    }
    void SetUp() override { defaultSource = sim::Host::get().sourceFrame; }
    // Must bear being run twice: the test with the huge frames calls it at the end of each round,
    // and the framework calls it once more. The checks for null and the resets make the second run
    // harmless.
    void TearDown() override {
        sim::Host &h = sim::Host::get();
        if (drawPicture) drawPicture(0);
        drawPicture = nullptr;
        coverage = nullptr;
        // Set only by the test that replaces the host's frame read. Restoring it here covers the
        // case where an ASSERT left that test before its own restore.
        if (g_realRead) h.funcs()->frame_read_filtered = g_realRead;
        g_realRead = nullptr;
        h.stop();
        h.onSaveName = nullptr;
        h.sourceFrame = defaultSource;
        g_watchedExedit = nullptr;
        sim::Dialogs::get().clear();
    }
    // The frame as the host composes it now, upright, 3 bytes per pixel without padding.
    std::vector<uint8_t> composedUpright(int &w, int &h) {
        std::vector<uint8_t> bgr;
        EXPECT_TRUE(sim::Host::get().composeFrame(7, bgr, w, h));
        // The host pads rows to a multiple of 4 bytes. At width 17 a row has 51 bytes of pixels
        // and (51 + 3) / 4 * 4 = 52 in the buffer.
        int stride = (3 * w + 3) / 4 * 4;
        std::vector<uint8_t> upright(static_cast<size_t>(w) * h * 3);
        // The host's rows run bottom-up. For the default height of 9, output row 0 comes from
        // buffer row 8, at offset 8 * 52 = 416, and 51 bytes are copied without the padding.
        for (int y = 0; y < h; ++y)
            std::memcpy(&upright[static_cast<size_t>(y) * w * 3],
                        &bgr[static_cast<size_t>(h - 1 - y) * stride], static_cast<size_t>(w) * 3);
        return upright;
    }
    // Composes the frame anew and compares it with the file, so the source and exedit's picture
    // must still be what they were during the export. Alpha has to decode as 255 because a plain
    // PNG carries none.
    void expectFileIsComposedFrame(const std::string &path) {
        int w, h;
        auto want = composedUpright(w, h);
        DecodedImage img;
        ASSERT_TRUE(decodePng(path, img));
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *g = img.at(x, y), *e = &want[(static_cast<size_t>(y) * w + x) * 3];
                ASSERT_TRUE(g[0] == e[0] && g[1] == e[1] && g[2] == e[2] && g[3] == 255)
                    << "pixel " << x << "," << y;
            }
    }
    // Null when the filter has no item of that id. The result points into the host's own list, so
    // use it before that list changes.
    const sim::MenuItem *menuItem(int id) {
        for (const sim::MenuItem &m : sim::Host::get().menuItems())
            if (m.filter == fp && m.id == id) return &m;
        return nullptr;
    }
    const std::vector<sim::DialogRecord> &dialogs() { return sim::Dialogs::get().seen(); }

    sim::Plugin *plugin = nullptr, *exeditPlugin = nullptr;
    FILTER *fp = nullptr, *exedit = nullptr;
    void (*drawPicture)(int) = nullptr;
    int (*coverage)(int, int) = nullptr;
    std::string out;
    // Starts as text so that a null default name passed by the plug-in can be told from a dialog
    // that never opened.
    const char *defaultName = "unset";
    std::function<void(int, PIXEL_YC *, int, int)> defaultSource;
};

TEST_F(FrameExport, DescriptorAndMenuItems) {
    startHost(true);
    EXPECT_EQ(plugin->entry, "GetFilterTable");
    EXPECT_EQ(fp->flag, 0x40004u);
    EXPECT_STREQ(fp->name, "PNG出力");
    ASSERT_EQ(fp->check_n, 2);
    EXPECT_STREQ(fp->check_name[0], "現在フレームの画像をPNG形式で出力");
    EXPECT_STREQ(fp->check_name[1], "現在フレームの画像をアルファPNG形式で出力");
    EXPECT_EQ(fp->check_default[0], -1);
    EXPECT_EQ(fp->check_default[1], -1);
    EXPECT_STREQ(fp->information, "ZorvPNG出力 (unofficial fixed by Qal)");
    EXPECT_EQ(fp->func_exit, nullptr);
    // With no frame callback the filter takes no part in processing; its work is started by
    // commands that reach func_WndProc.
    EXPECT_EQ(fp->func_proc, nullptr);
    EXPECT_NE(fp->func_init, nullptr);
    EXPECT_NE(fp->func_WndProc, nullptr);
    // Menu ids count from 1 and the check items from 0, so id 2 carries the text of check_name[1].
    for (int id : {1, 2}) {
        const sim::MenuItem *m = menuItem(id);
        ASSERT_NE(m, nullptr) << id;
        EXPECT_EQ(m->text, fp->check_name[id - 1]);
        EXPECT_EQ(m->hwnd, fp->hwnd);
        EXPECT_EQ(m->key, 0);
        EXPECT_EQ(m->flags, 0);
    }
    // The total over the whole host: neither exedit nor savewatch adds an item.
    EXPECT_EQ(sim::Host::get().menuItems().size(), 2u);
    EXPECT_TRUE(dialogs().empty());
}

TEST_F(FrameExport, PlainExportWritesTheComposedFrameBetweenSaveCalls) {
    startHost(true);
    sim::Host &h = sim::Host::get();
    h.clickCheckItem(fp, 0);
    ASSERT_EQ(h.saveNameCalls.size(), 1u);
    EXPECT_EQ(h.saveNameCalls[0], kPlainPatterns);
    EXPECT_EQ(defaultName, nullptr);
    EXPECT_EQ(pngColourType(out), 2);
    expectFileIsComposedFrame(out);
    // Every filter with save-start, in index order, exedit once more, then every save-end.
    const std::vector<std::string> want = {
        "exedit start 7 7", "watch both start 7 7", "watch start start 7 7", "exedit start 7 7",
        "exedit end",       "watch both end",       "watch end end"};
    EXPECT_EQ(g_saveLog, want);
    EXPECT_TRUE(dialogs().empty());
}

TEST_F(FrameExport, PlainExportFromTheMenuItemAndOnlyFromItsIds) {
    startHost(true);
    sim::Host &h = sim::Host::get();
    // Ids that are not the filter's own do nothing.
    h.send(fp, HOST_MSG_COMMAND, 3);
    // Right numbers under the wrong message: 1 is a menu id, which belongs to HOST_MSG_COMMAND,
    // and CHECK_ITEM_COMMAND_BASE is a button id, which belongs to WM_COMMAND. Exchanged, neither
    // may open the save dialog.
    h.send(fp, WM_COMMAND, 1);
    h.send(fp, HOST_MSG_COMMAND, CHECK_ITEM_COMMAND_BASE);
    EXPECT_TRUE(h.saveNameCalls.empty());
    h.chooseMenuItem(*menuItem(1));
    ASSERT_EQ(h.saveNameCalls.size(), 1u);
    EXPECT_EQ(h.saveNameCalls[0], kPlainPatterns);
    expectFileIsComposedFrame(out);
}

TEST_F(FrameExport, CancelledOrClosedEndsSilently) {
    startHost(true);
    sim::Host &h = sim::Host::get();
    const FilterProcessFn original = exedit->func_proc;
    // Returning false is the user's cancel. The log has to stay empty afterwards, which shows that
    // the name is asked for before a filter hears of a save.
    h.onSaveName = [](std::string &, const std::vector<std::string> &, const char *) {
        return false;
    };
    for (int k : {0, 1})
        h.clickCheckItem(fp, k);
    EXPECT_EQ(h.saveNameCalls.size(), 2u);
    EXPECT_TRUE(g_saveLog.empty());
    EXPECT_EQ(exedit->func_proc, original);
    h.closeProject();
    for (int k : {0, 1})
        h.clickCheckItem(fp, k);
    EXPECT_EQ(h.saveNameCalls.size(), 2u); // no dialog without a project
    EXPECT_FALSE(sim::fileExists(out));
    EXPECT_TRUE(dialogs().empty());
}

// K: the frame composed over black, as exedit composes it; W: over white.
struct TwoRenders {
    int w = 0, h = 0;
    std::vector<uint8_t> k, white;
};

TEST_F(FrameExport, AlphaExportDerivesAlphaFromTwoRenders) {
    startHost(true);
    sim::Host &h = sim::Host::get();
    h.sourceFrame = blackSource;
    const FilterProcessFn original = exedit->func_proc;
    TwoRenders r;
    r.k = composedUpright(r.w, r.h);
    h.sourceFrame = whiteSource;
    r.white = composedUpright(r.w, r.h);
    // Back to black before the export. The test supplies no white frame to the plug-in, so the
    // second render over white has to come from the export itself.
    h.sourceFrame = blackSource;

    h.clickCheckItem(fp, 1);
    ASSERT_EQ(h.saveNameCalls.size(), 1u);
    EXPECT_EQ(h.saveNameCalls[0], kAlphaPatterns);
    EXPECT_EQ(defaultName, nullptr);
    // Only exedit is told, with our callback in its place meanwhile; then it is restored.
    EXPECT_EQ(g_saveLog, (std::vector<std::string>{"exedit start 7 7", "exedit end"}));
    // Both checks are needed: the first shows that exedit was told at all, the second that its
    // callback had already been exchanged by then.
    EXPECT_NE(g_procSeenAtSaveStart, nullptr);
    EXPECT_NE(g_procSeenAtSaveStart, original);
    EXPECT_EQ(exedit->func_proc, original);
    EXPECT_TRUE(dialogs().empty());

    EXPECT_EQ(pngColourType(out), 6);
    DecodedImage img;
    ASSERT_TRUE(decodePng(out, img));
    ASSERT_EQ(img.width, r.w);
    ASSERT_EQ(img.height, r.h);
    int seen[3] = {0, 0, 0}; // empty, opaque, partial
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const uint8_t *got = img.at(x, y);
            const uint8_t *k = &r.k[(static_cast<size_t>(y) * r.w + x) * 3];
            const uint8_t *wh = &r.white[(static_cast<size_t>(y) * r.w + x) * 3];
            int cover = coverage(x, y);
            // Nothing drawn: k = 0 and white = 255 give (0 - 255 - 1) & 0xFF = 0 in each channel,
            // so alpha is 0 and the colour is set to 0 instead of being divided by it.
            if (cover == 0) {
                ++seen[0];
                ASSERT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{0, 0, 0, 0}));
            } else if (cover == 256) {
                // Opaque: both renders agree, so (k - wh - 1) & 0xFF is 255 and k * 255 / 255
                // leaves the colour unchanged.
                ++seen[1];
                ASSERT_EQ(std::vector<int>(got, got + 4),
                          (std::vector<int>{k[0], k[1], k[2], 255}));
            } else {
                ++seen[2];
                int sum = 0;
                for (int c = 0; c < 3; ++c) {
                    // Equals 255 - (wh - k). With k = 100 and wh = 227 it is -128 & 0xFF = 128,
                    // and the colour becomes 100 * 255 / 128 = 199, undoing the blend with black.
                    int a = (k[c] - wh[c] - 1) & 0xFF;
                    sum += a;
                    ASSERT_EQ(got[c], a ? (k[c] * 255 / a) & 0xFF : 0) << "channel " << c;
                }
                // One alpha for the pixel: the mean of the three channel values, rounded down.
                ASSERT_EQ(got[3], sum / 3);
                // And that alpha is the picture's coverage, give or take rounding.
                ASSERT_NEAR(got[3], cover * 255 / 256, 3);
            }
        }
    // The picture must show all three kinds of pixel, or a branch above would pass without having
    // checked anything.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
    // Afterwards frames compose as before: the white fill is off again.
    int w, hh;
    EXPECT_EQ(composedUpright(w, hh), r.k);
}

TEST_F(FrameExport, AlphaExportFromTheMenuItem) {
    // Three pixels make a row of 9 bytes padded to 12, and the frame is still wide enough for one
    // empty and one opaque pixel.
    startHost(true, 3, 2);
    sim::Host &h = sim::Host::get();
    h.sourceFrame = blackSource;
    h.chooseMenuItem(*menuItem(2));
    ASSERT_EQ(h.saveNameCalls.size(), 1u);
    EXPECT_EQ(h.saveNameCalls[0], kAlphaPatterns);
    EXPECT_EQ(pngColourType(out), 6);
    DecodedImage img;
    ASSERT_TRUE(decodePng(out, img));
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.at(0, 0)[3], 0);   // coverage 0 at (0,0)
    EXPECT_EQ(img.at(1, 0)[3], 255); // opaque at (1,0)
}

TEST_F(FrameExport, WithoutExeditTheAlphaCommandsWritePlainPngs) {
    startHost(false);
    sim::Host &h = sim::Host::get();
    h.clickCheckItem(fp, 1);
    ASSERT_EQ(h.saveNameCalls.size(), 1u);
    // Without exedit there is nothing to derive alpha from, so the alpha button behaves as the
    // plain one throughout: file patterns, colour type, pixels and the save calls to the other
    // filters.
    EXPECT_EQ(h.saveNameCalls[0], kPlainPatterns);
    EXPECT_EQ(pngColourType(out), 2);
    expectFileIsComposedFrame(out);
    EXPECT_EQ(g_saveLog, (std::vector<std::string>{"watch both start 7 7", "watch start start 7 7",
                                                   "watch both end", "watch end end"}));
    // The first picture is removed so that the check after the menu command cannot pass on a
    // leftover file.
    ASSERT_TRUE(DeleteFileA(out.c_str()));
    h.chooseMenuItem(*menuItem(2));
    EXPECT_EQ(h.saveNameCalls.back(), kPlainPatterns);
    expectFileIsComposedFrame(out);
}

// Frames too large to hold: 30000 x 30000 fails to allocate in a 32-bit process, and
// 40000 x 40000 x 4 does not even fit 32 bits.
TEST_F(FrameExport, FramesTooLargeReportNoMemoryAndRestoreExedit) {
    // At 40000 the 24-bit buffer would need 4,800,000,000 bytes. Cut to 32 bits that is
    // 505,032,704, which might well be allocated, so a size that wraps around would show here as a
    // missing message.
    for (int side : {30000, 40000}) {
        SCOPED_TRACE(side);
        startHost(true, side, side);
        sim::Host &h = sim::Host::get();
        const FilterProcessFn original = exedit->func_proc;
        for (int k : {0, 1}) {
            sim::Dialogs::get().clear();
            g_saveLog.clear();
            h.clickCheckItem(fp, k);
            ASSERT_EQ(dialogs().size(), 1u) << k;
            EXPECT_EQ(dialogs()[0].text, "メモリの確保に失敗しました");
            EXPECT_EQ(dialogs()[0].caption, "PNG出力");
            EXPECT_EQ(dialogs()[0].owner, fp->hwnd);
            EXPECT_EQ(dialogs()[0].buttons, std::vector<int>{IDOK});
            EXPECT_FALSE(sim::fileExists(out));
            EXPECT_EQ(exedit->func_proc, original);
            ASSERT_FALSE(g_saveLog.empty());
            // The last entry shows that the save was closed although the export failed. The plain
            // export ends with savewatch's last filter, the alpha export with exedit, the only one
            // it told.
            EXPECT_EQ(g_saveLog.back(), k == 0 ? "watch end end" : "exedit end");
        }
        // Ends this round's host so that the next size starts from a new one.
        TearDown();
    }
}

TEST_F(FrameExport, UnwritablePathReportsFailure) {
    startHost(true);
    sim::Host &h = sim::Host::get();
    const FilterProcessFn original = exedit->func_proc;
    // A folder that was never created: the frame is read normally and the export fails only when
    // it comes to writing.
    out = h.folder() + "\\no such folder\\frame.png";
    for (int k : {0, 1}) {
        sim::Dialogs::get().clear();
        h.clickCheckItem(fp, k);
        ASSERT_EQ(dialogs().size(), 1u);
        EXPECT_EQ(dialogs()[0].text, "出力に失敗");
        EXPECT_EQ(dialogs()[0].caption, "PNG出力");
        EXPECT_EQ(exedit->func_proc, original);
    }
}

TEST_F(FrameExport, FailedFrameReadsReportFailure) {
    startHost(true);
    sim::Host &h = sim::Host::get();
    const FilterProcessFn original = exedit->func_proc;
    // The real function is kept before it is replaced, since faultyRead passes calls on to it and
    // TearDown uses it as the sign that a restore is due.
    g_realRead = h.funcs()->frame_read_filtered;
    h.funcs()->frame_read_filtered = faultyRead;
    for (int mode : {0, 1, 2})
        for (int k : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " button " << k);
            g_readMode = mode;
            sim::Dialogs::get().clear();
            g_saveLog.clear();
            h.clickCheckItem(fp, k);
            ASSERT_EQ(dialogs().size(), 1u);
            EXPECT_EQ(dialogs()[0].text, "出力に失敗");
            // This message has no owner window, unlike the one about memory, which belongs to the
            // filter's window.
            EXPECT_EQ(dialogs()[0].owner, nullptr);
            EXPECT_EQ(dialogs()[0].buttons, std::vector<int>{IDOK});
            EXPECT_FALSE(sim::fileExists(out));
            EXPECT_EQ(exedit->func_proc, original);
            ASSERT_FALSE(g_saveLog.empty());
            EXPECT_EQ(g_saveLog.back(), k == 0 ? "watch end end" : "exedit end");
        }
    // Reads work again from here on, so the failure below comes from the empty frame alone.
    h.funcs()->frame_read_filtered = g_realRead;
    // An empty frame: nothing to write, and no claim that memory ran out.
    h.project().width = 0;
    sim::Dialogs::get().clear();
    h.clickCheckItem(fp, 0);
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs()[0].text, "出力に失敗");
}

// The failure message pumps messages; a command arriving then must not start a second
// export on top of the first (it would take our own callback for exedit's).
TEST_F(FrameExport, CommandsDuringAnExportAreIgnored) {
    startHost(true);
    sim::Host &h = sim::Host::get();
    const FilterProcessFn original = exedit->func_proc;
    out = h.folder() + "\\no such folder\\frame.png";
    bool answered = false;
    // Runs while the first export is still waiting in its failure message. SendMessageA returns
    // only after the window procedure has dealt with the command, so both commands are handled
    // before the button is clicked.
    sim::Dialogs::get().answer([this, &answered](HWND dialog) {
        answered = true;
        SendMessageA(fp->hwnd, HOST_MSG_COMMAND, 2, 0);
        SendMessageA(fp->hwnd, WM_COMMAND, CHECK_ITEM_COMMAND_BASE, 0);
        sim::clickButton(dialog, IDOK);
    });
    h.clickCheckItem(fp, 1);
    ASSERT_TRUE(answered);
    // The one call is that of the outer export; a nested export would have opened a save dialog of
    // its own.
    EXPECT_EQ(h.saveNameCalls.size(), 1u);
    EXPECT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(exedit->func_proc, original);
    // And afterwards exports run again.
    out = h.folder() + "\\after.png";
    // The block on commands has to be lifted after a failed export too, or this one would write
    // nothing.
    h.clickCheckItem(fp, 1);
    EXPECT_EQ(pngColourType(out), 6);
}

// Timing of the whole alpha export of a full-HD frame, beside the plain export.
TEST_F(FrameExport, FullHdExportTimes) {
    startHost(true, 1920, 1080);
    sim::Host &h = sim::Host::get();
    h.sourceFrame = blackSource;
    for (int k : {0, 1}) {
        out = h.folder() + (k ? "\\alpha.png" : "\\plain.png");
        LARGE_INTEGER freq, t0, t1;
        QueryPerformanceFrequency(&freq);
        QueryPerformanceCounter(&t0);
        // The times are printed and recorded but held to no limit, so a slow machine does not fail
        // the test.
        h.clickCheckItem(fp, k);
        QueryPerformanceCounter(&t1);
        double ms = 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) /
                    static_cast<double>(freq.QuadPart);
        EXPECT_EQ(pngColourType(out), k ? 6 : 2);
        std::printf("[ timing   ] %s export of 1920x1080: %.1f ms\n", k ? "alpha" : "plain", ms);
        RecordProperty(k ? "alpha_ms" : "plain_ms", static_cast<int>(ms));
    }
    // The host's own share: composing one frame.
    LARGE_INTEGER t0;
    QueryPerformanceCounter(&t0);
    std::vector<uint8_t> bgr;
    int w, hh;
    ASSERT_TRUE(h.composeFrame(7, bgr, w, hh));
    std::printf("[ timing   ] the simulated host composing one 1920x1080 frame: %.1f ms\n",
                msSince(t0));
    DecodedImage img;
    // out still names the file of the last round, the alpha picture.
    ASSERT_TRUE(decodePng(out, img));
    // The two corners are first confirmed as empty and opaque, so that the alpha values below mean
    // something.
    ASSERT_EQ(coverage(0, 0), 0);
    ASSERT_EQ(coverage(1919, 1079), 256);
    EXPECT_EQ(img.at(0, 0)[3], 0);
    EXPECT_EQ(img.at(1919, 1079)[3], 255);
    EXPECT_TRUE(dialogs().empty());
}

// The derivation alone, built as the plug-in is (32-bit), on a full-HD frame.
TEST(AlphaDerivation, FullHdIn32Bits) {
    const int w = 1920, h = 1080, stride = framesnap::rowStride24(w);
    std::vector<uint8_t> k(static_cast<size_t>(stride) * h), white(k.size());
    for (size_t i = 0; i < k.size(); ++i) {
        // The bytes wrap at 256, and so does the derivation. white - k is i % 200, which makes
        // each channel's alpha 255 - i % 200, from 255 down to 56, so the division is exercised
        // without a zero.
        k[i] = static_cast<uint8_t>(i * 7);
        white[i] = static_cast<uint8_t>(k[i] + i % 200);
    }
    std::vector<uint8_t> a(static_cast<size_t>(w) * h * 4);
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        // deriveAlpha works in place: 3-byte rows go in and 4-byte pixels come out of the same
        // buffer, which is sized for the output. Its input is gone after a run and has to be
        // copied in again, outside the timed part.
        std::copy(k.begin(), k.end(), a.begin());
        LARGE_INTEGER t0;
        QueryPerformanceCounter(&t0);
        framesnap::deriveAlpha(a.data(), white.data(), w, h);
        // The fastest of five runs is the one least disturbed by other work on the machine.
        best = std::min(best, msSince(t0));
    }
    std::printf("[ timing   ] alpha derivation of 1920x1080 (32-bit): %.2f ms\n", best);
    // First, middle and last row, and both ends of each, where a conversion that overwrites its
    // own input or treats the end of a row separately would go wrong first.
    for (int y : {0, 539, 1079})
        for (int x : {0, 1, 1918, 1919}) {
            size_t from = static_cast<size_t>(y) * stride + 3 * x;
            int sum = 0;
            for (int c = 0; c < 3; ++c) {
                int av = (k[from + c] - white[from + c] - 1) & 0xFF;
                sum += av;
                EXPECT_EQ(a[(static_cast<size_t>(y) * w + x) * 4 + c],
                          av ? (k[from + c] * 255 / av) & 0xFF : 0);
            }
            EXPECT_EQ(a[(static_cast<size_t>(y) * w + x) * 4 + 3], sum / 3);
        }
}

} // namespace
