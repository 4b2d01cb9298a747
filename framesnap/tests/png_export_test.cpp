// The PNG writer as other plug-ins call it: OutputPng and OutputPngEx of the built file.
#include "framesnap/framesnap.h"
#include "sim/host/gdi_ledger.h"
#include "sim/host/handle_ledger.h"
#include "sim/host/simhost.h"
#include "sim/host/stack_check.h"
#include "png_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using OutputPngFn = bool (*)(const char *, const void *, int, int, int);
using OutputPngExFn = bool (*)(const char *, const void *, int, int, int, int);

// The plug-in's own declarations: the C convention, as documented for other plug-ins.
static_assert(std::is_same_v<decltype(&OutputPngEx),
                             bool(__cdecl *)(const char *, const void *, int, int, int, int)>);
static_assert(std::is_same_v<decltype(&OutputPng),
                             bool(__cdecl *)(const char *, const void *, int, int, int)>);

// Loads framesnap alone and opens no project, since the exports take their pixels from the caller.
// The functions are looked up in the built module by name, as another plug-in would do it.
struct PngWriter : testing::Test {
    void SetUp() override {
        sim::Host &h = sim::Host::get();
        h.setFolder(sim::freshDir(testing::UnitTest::GetInstance()->current_test_info()->name()));
        sim::Plugin *p = h.load(sim::distDir() + "\\framesnap.auf");
        ASSERT_TRUE(p->error.empty()) << p->error;
        // Init starts GDI+, so the host has to be started before an export is called.
        h.start();
        outputPngFn = sim::procAddress<OutputPngFn>(p->module, "OutputPng");
        outputPngExFn = sim::procAddress<OutputPngExFn>(p->module, "OutputPngEx");
        ASSERT_TRUE(outputPngFn && outputPngExFn);
        module = p->module;
        dir = h.folder();
        sim::Dialogs::get().clear();
    }
    void TearDown() override {
        sim::Host::get().stop();
        sim::Dialogs::get().clear();
    }
    // The exports, called as other plug-ins call them, with the host's stack check.
    bool outputPng(const char *path, const void *pixels, int width, int height, int bpp) {
        return sim::callC<bool>("OutputPng", outputPngFn, path, pixels, width, height, bpp);
    }
    bool outputPngEx(const char *path, const void *pixels, int width, int height, int stride,
                     int bpp) {
        return sim::callC<bool>("OutputPngEx", outputPngExFn, path, pixels, width, height, stride,
                                bpp);
    }
    OutputPngFn outputPngFn = nullptr;
    OutputPngExFn outputPngExFn = nullptr;
    HMODULE module = nullptr;
    std::string dir;
};

// Existence through the wide API, which takes paths longer than the ANSI limit.
bool existsWide(const std::string &path) {
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &w[0], n);
    return GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A bottom-up buffer with a distinct value in every byte, padding included, so that a
// flip, a shift or a swapped channel shows.
std::vector<uint8_t> patterned(int stride, int height, uint32_t seed) {
    std::vector<uint8_t> b(static_cast<size_t>(stride) * height);
    for (auto &v : b) {
        // A linear congruential generator: the same seed gives the same bytes, so a failure can be
        // repeated. The top byte is used because the low bits of such a generator repeat after a
        // short period.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(seed >> 24);
    }
    return b;
}

// The decoded file equals the buffer, pixel for pixel, upright.
void expectSamePicture(const DecodedImage &img, const std::vector<uint8_t> &buf, int width,
                       int height, int stride, int bpp) {
    ASSERT_EQ(img.width, width);
    ASSERT_EQ(img.height, height);
    int wrong = 0;
    // Stops after five wrong pixels; one flipped picture would otherwise report nearly all of
    // them.
    for (int y = 0; y < height && wrong < 5; ++y)
        for (int x = 0; x < width && wrong < 5; ++x) {
            // The buffer is bottom-up and the decoded picture top-down. With height 5 and stride
            // 12, picture row 0 is read from offset 4 * 12 = 48.
            const uint8_t *src = &buf[static_cast<size_t>(height - 1 - y) * stride + x * bpp];
            const uint8_t *got = img.at(x, y);
            // A 24-bit buffer has no alpha, and such a file decodes as opaque.
            uint8_t alpha = bpp == 4 ? src[3] : 255;
            if (got[0] != src[0] || got[1] != src[1] || got[2] != src[2] || got[3] != alpha) {
                ADD_FAILURE() << "pixel " << x << "," << y << " got " << int(got[0]) << " "
                              << int(got[1]) << " " << int(got[2]) << " " << int(got[3]) << " want "
                              << int(src[0]) << " " << int(src[1]) << " " << int(src[2]) << " "
                              << int(alpha);
                ++wrong;
            }
        }
}

TEST_F(PngWriter, OddWidthsRoundTripUprightAndLeaveTheBufferAlone) {
    const int height = 5;
    for (int bpp : {3, 4})
        for (int width : {1, 3, 17}) {
            SCOPED_TRACE(testing::Message() << bpp << " bytes, width " << width);
            // Widths 1, 3 and 17 give 3, 9 and 51 bytes at 3 bytes per pixel, padded to 4, 12 and
            // 52. Rows of 4-byte pixels need no padding.
            int stride = bpp == 3 ? (3 * width + 3) / 4 * 4 : 4 * width;
            auto buf = patterned(stride, height, static_cast<uint32_t>(width * 10 + bpp));
            if (bpp == 4) // every alpha from opaque to clear, colour kept under it
                for (size_t i = 3; i < buf.size(); i += 4)
                    buf[i] = static_cast<uint8_t>(i * 37);
            // The pixels belong to the caller, so a writer that flipped rows or swapped channels
            // in place would show against this copy.
            const auto before = buf;
            std::string path =
                dir + "\\w" + std::to_string(width) + "_" + std::to_string(bpp) + ".png";
            ASSERT_TRUE(outputPng(path.c_str(), buf.data(), width, height, bpp));
            EXPECT_EQ(buf, before);
            EXPECT_EQ(pngColourType(path), bpp == 4 ? 6 : 2);
            DecodedImage img;
            ASSERT_TRUE(decodePng(path, img));
            // Colour is compared even where alpha is 0, so a detour through premultiplied pixels,
            // which loses it, would be noticed.
            expectSamePicture(img, buf, width, height, stride, bpp);
        }
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
}

TEST_F(PngWriter, ExtendedFormTakesAnyStride) {
    // Rows wider than the picture: the bytes beyond each row are not part of it.
    const int width = 3, height = 4, stride = 40;
    for (int bpp : {3, 4}) {
        // Of the 40 bytes in a row, 9 or 12 are pixels. The other 31 or 28 hold pattern too, so a
        // writer that worked out the stride from the width would take them for picture.
        auto buf = patterned(stride, height, 99u + bpp);
        std::string path = dir + "\\stride" + std::to_string(bpp) + ".png";
        ASSERT_TRUE(outputPngEx(path.c_str(), buf.data(), width, height, stride, bpp));
        DecodedImage img;
        ASSERT_TRUE(decodePng(path, img));
        expectSamePicture(img, buf, width, height, stride, bpp);
    }
}

TEST_F(PngWriter, OtherPixelSizesReturnFalseWithoutFileOrMessage) {
    auto buf = patterned(64, 4, 1);
    for (int bpp : {0, 1, 2, 5, -3}) {
        // Adding 10 keeps the minus sign out of the file name: -3 becomes 7.
        std::string path = dir + "\\bpp" + std::to_string(bpp + 10) + ".png";
        EXPECT_FALSE(outputPng(path.c_str(), buf.data(), 4, 4, bpp)) << bpp;
        EXPECT_FALSE(outputPngEx(path.c_str(), buf.data(), 4, 4, 16, bpp)) << bpp;
        EXPECT_FALSE(sim::fileExists(path)) << bpp;
    }
    // An unsupported pixel size is reported by the return value alone, unlike the failures in the
    // next test, which also show a message.
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
}

TEST_F(PngWriter, FailuresShowTheMessageAndReturnFalse) {
    // 52 bytes is a 24-bit row of 17 pixels with its padding, so in the cases below only the named
    // part of the call is wrong.
    auto buf = patterned(52, 4, 2);
    struct Case {
        const char *what;
        std::string path;
        const void *pixels;
        int width;
    } cases[] = {
        {"folder does not exist", dir + "\\missing\\a.png", buf.data(), 17},
        {"no pixels", dir + "\\nopixels.png", nullptr, 17},
        {"zero width", dir + "\\zero.png", buf.data(), 0},
    };
    for (const Case &c : cases) {
        sim::Dialogs::get().clear();
        EXPECT_FALSE(outputPng(c.path.c_str(), c.pixels, c.width, 4, 3)) << c.what;
        EXPECT_FALSE(sim::fileExists(c.path)) << c.what;
        ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u) << c.what;
        EXPECT_EQ(sim::Dialogs::get().seen()[0].caption, "PNG出力");
        EXPECT_EQ(sim::Dialogs::get().seen()[0].text, "出力に失敗");
        EXPECT_EQ(sim::Dialogs::get().seen()[0].owner, nullptr);
        EXPECT_EQ(sim::Dialogs::get().seen()[0].buttons, std::vector<int>{IDOK});
    }
    sim::Dialogs::get().clear();
    // A null path has to end like the other failures, with the message and false.
    EXPECT_FALSE(outputPng(nullptr, buf.data(), 17, 4, 3));
    EXPECT_EQ(sim::Dialogs::get().seen().size(), 1u);
}

TEST_F(PngWriter, PathInTheAnsiCodePage) {
    // The folder is ASCII, so the wide name can be spelt out independently.
    const std::wstring wideDir(dir.begin(), dir.end());
    const std::wstring probe = wideDir + L"\\試験.txt";
    HANDLE f = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "this Wine cannot create files with Japanese names (no Japanese "
                        "locale on the Linux side)";
    CloseHandle(f);
    auto buf = patterned(52, 4, 3);
    // Double-byte name: the file must appear under the same name in UTF-16.
    std::string jp = dir + "\\出力画像.png";
    ASSERT_TRUE(outputPng(jp.c_str(), buf.data(), 17, 4, 3));
    // Looked up by a wide name written out in the source, not converted from jp, so a wrong
    // conversion in the plug-in cannot cancel itself out here.
    EXPECT_NE(GetFileAttributesW((wideDir + L"\\出力画像.png").c_str()), INVALID_FILE_ATTRIBUTES);
    DecodedImage img;
    ASSERT_TRUE(decodePng(jp, img));
    expectSamePicture(img, buf, 17, 4, 52, 3);
}

// Files beside the target other than the target itself.
std::vector<std::string> othersIn(const std::string &folder, const std::string &keep) {
    // The mask ends in a star so that work files with something added after ".png" are found as
    // well. With an empty keep, whatever matches is returned.
    std::vector<std::string> out;
    for (const std::string &n : sim::filesMatching(folder + "\\*.png*"))
        if (n != keep) out.push_back(n);
    return out;
}

// A picture that cannot be written (read-only target, target held open without sharing, a
// disk that fills up) leaves the file there as it was and no partial file, and says so.
TEST_F(PngWriter, UnwritableTargetsKeepTheFileThere) {
    auto buf = patterned(3 * 400, 400, 7); // noise: about 480 KB of PNG
    auto fails = [&](const std::string &folder, const char *what) {
        sim::Dialogs::get().clear();
        std::string path = folder + "\\old.png";
        EXPECT_FALSE(outputPng(path.c_str(), buf.data(), 400, 400, 3)) << what;
        ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u) << what;
        EXPECT_EQ(sim::Dialogs::get().seen()[0].text, "出力に失敗");
    };
    std::string path = dir + "\\old.png";
    // Plain text instead of a picture, so even a successful rewrite of the file would change what
    // is read back.
    ASSERT_TRUE(sim::writeFile(path, "the picture that was there"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    fails(dir, "read-only");
    // The attribute is cleared so that the open handle is the only obstacle in the next case.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(sim::readFile(path), "the picture that was there");
    // A share mode of 0 refuses others access to read, write or delete until the handle is closed,
    // which is also why it is closed before the content is read back.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    fails(dir, "held open");
    CloseHandle(held);
    EXPECT_EQ(sim::readFile(path), "the picture that was there");
    EXPECT_EQ(othersIn(dir, "old.png"), std::vector<std::string>{});

    std::string why;
    std::string root = sim::fullDiskRoot(&why);
    // The read-only and held-open cases have already been checked by now; only the full disk is
    // skipped.
    if (root.empty()) GTEST_SKIP() << why;
    std::string full = sim::freshDirOn(root, "png");
    // The old file has to be in place before the filler takes up the room.
    ASSERT_TRUE(sim::writeFile(full + "\\old.png", "the picture that was there"));
    {
        // The disk is full only while filler lives. The end of this block gives the space back,
        // which the successful write further down needs.
        sim::DiskFiller filler(root, 20000);
        ASSERT_TRUE(filler.full());
        fails(full, "full disk");
    }
    EXPECT_EQ(sim::readFile(full + "\\old.png"), "the picture that was there");
    EXPECT_EQ(othersIn(full, "old.png"), std::vector<std::string>{});
    // With room again it is replaced.
    sim::Dialogs::get().clear();
    EXPECT_TRUE(outputPng((full + "\\old.png").c_str(), buf.data(), 400, 400, 3));
    DecodedImage img;
    ASSERT_TRUE(decodePng(full + "\\old.png", img));
    expectSamePicture(img, buf, 400, 400, 3 * 400, 3);
    // This folder lies on the small disk and not in the test's own folder, so it is removed here.
    sim::removeFolder(full);
}

TEST_F(PngWriter, PathsLongerThanTheFixedBuffer) {
    auto buf = patterned(52, 4, 3);
    // Converted whole, never truncated into another name; success only with a file.
    std::string longName = dir + "\\" + std::string(240, 'a') + ".png";
    // The first path is long through one file name of 244 characters, the second through a folder
    // that does not exist.
    std::string longPath =
        dir + "\\" + std::string(200, 'b') + "\\" + std::string(200, 'c') + ".png";
    for (const std::string &p : {longName, longPath}) {
        sim::Dialogs::get().clear();
        bool ok = outputPng(p.c_str(), buf.data(), 17, 4, 3);
        // Either outcome is accepted for the long name, but the return value has to agree with the
        // file found under the full name.
        EXPECT_EQ(ok, existsWide(p)) << p.size();
        EXPECT_EQ(sim::Dialogs::get().seen().size(), ok ? 0u : 1u);
    }
    // Names that a cut-off path could have produced; neither may exist.
    EXPECT_FALSE(existsWide(dir + "\\" + std::string(200, 'b')));
    EXPECT_FALSE(existsWide(dir + "\\" + std::string(240, 'a')));
}

} // namespace

// Every GDI+ bitmap a write makes is disposed of, whether the write succeeds or fails.
TEST_F(PngWriter, RepeatedWritesHoldNoImage) {
    sim::GdiLedger ledger(module);
    // If the ledger did not see these two functions, its empty report below would prove nothing.
    ASSERT_TRUE(ledger.watches("GdipCreateBitmapFromScan0"));
    ASSERT_TRUE(ledger.watches("GdipDisposeImage"));
    // 68 is a row of 17 pixels at 4 bytes. The 24-bit calls read rows of 52 from the same buffer,
    // which is therefore large enough for both.
    auto buf = patterned(68, 4, 3);
    const std::string ok = dir + "\\again.png", missing = dir + "\\missing\\a.png";
    struct Case {
        const char *what;
        std::function<bool()> write;
        bool written;
    } cases[] = {
        {"24-bit", [&] { return outputPng(ok.c_str(), buf.data(), 17, 4, 3); }, true},
        {"32-bit", [&] { return outputPngEx(ok.c_str(), buf.data(), 17, 4, 68, 4); }, true},
        {"into a missing folder", [&] { return outputPng(missing.c_str(), buf.data(), 17, 4, 3); },
         false},
        {"zero width", [&] { return outputPng(ok.c_str(), buf.data(), 0, 4, 3); }, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ledger.growth([&] {
            EXPECT_EQ(c.write(), c.written) << c.what;
            EXPECT_EQ(sim::Dialogs::get().seen().size(), c.written ? 0u : 1u) << c.what;
            // Cleared inside the callback, so the count above holds for each run however often
            // growth repeats it.
            sim::Dialogs::get().clear();
        }),
                  "")
            << c.what;
        EXPECT_EQ(ledger.count(), 0u) << c.what << ": " << ledger.describe();
    }
}

// No write keeps the file it wrote open, framesnap's own handles or GDI+'s: the picture can be
// deleted right after, and a write that failed, on a full disk too, leaves none open either.
TEST_F(PngWriter, RepeatedWritesKeepNoFileOpen) {
    auto ledger = std::make_unique<sim::HandleLedger>(module);
    ASSERT_TRUE(ledger->watches("CloseHandle"));
    auto buf = patterned(3 * 64, 64, 5);
    const std::string ok = dir + "\\again.png", missing = dir + "\\missing\\a.png";
    // Deleting fails while a handle that does not share deletion is open, so this also notices a
    // handle the ledger does not watch.
    auto deletable = [](const std::string &path) { return DeleteFileA(path.c_str()) != 0; };
    struct Case {
        const char *what;
        std::function<bool()> write;
        bool written;
    } cases[] = {
        {"24-bit", [&] { return outputPng(ok.c_str(), buf.data(), 64, 64, 3); }, true},
        {"32-bit", [&] { return outputPngEx(ok.c_str(), buf.data(), 48, 64, 3 * 64, 4); }, true},
        {"into a missing folder", [&] { return outputPng(missing.c_str(), buf.data(), 64, 64, 3); },
         false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ledger->growth([&] {
            EXPECT_EQ(c.write(), c.written) << c.what;
            if (c.written) {
                EXPECT_TRUE(deletable(ok)) << c.what << ": the picture is held";
            }
            sim::Dialogs::get().seen();
        }),
                  "")
            << c.what;
        EXPECT_EQ(ledger->count(), 0u) << c.what << ": " << ledger->describe();
    }
    std::string why;
    std::string root = sim::fullDiskRoot(&why);
    // Without such a disk this part is passed over and the skip is reported at the very end, so
    // the checks in between still run.
    if (!root.empty()) {
        std::string full = sim::freshDirOn(root, "png_handles");
        std::string path = full + "\\full.png";
        auto big = patterned(3 * 400, 400, 7); // noise: about 480 KB of PNG
        {
            sim::DiskFiller filler(root, 20000);
            ASSERT_TRUE(filler.full());
            EXPECT_EQ(ledger->growth([&] {
                EXPECT_FALSE(outputPng(path.c_str(), big.data(), 400, 400, 3));
                sim::Dialogs::get().seen();
            }),
                      "");
        }
        // There was no old file here, so nothing is exempted: even full.png itself would count as
        // a leftover.
        EXPECT_EQ(othersIn(full, ""), std::vector<std::string>{}) << "a work file is left";
        sim::removeFolder(full);
    }
    // Comes before the skip, because GTEST_SKIP leaves the test at once.
    EXPECT_EQ(sim::heldAtExit(ledger), "");
    if (root.empty()) GTEST_SKIP() << "no full disk: " << why;
}
