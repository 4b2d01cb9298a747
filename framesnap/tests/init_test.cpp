// Init's failure paths: GDI+ functions of the loaded plug-in replaced in its import table
// by fakes, before the host calls init.
#include "sim/host/simhost.h"

#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include "sim/host/import_patch.h"

#include <cstring>
#include <string>

namespace gp = Gdiplus;

namespace {

// Turns the result into a bool for ASSERT_TRUE; null means that the import was not replaced.
bool replaceImport(HMODULE module, const char *dll, const char *function, void *fake) {
    return sim::replaceImport(module, dll, function, fake) != nullptr;
}

// What the fakes saw and what they answer.
struct Fakes {
    gp::Status startup = gp::Ok;
    // Zero makes the size query report no encoders, so a test that leaves the defaults alone gets
    // that case.
    UINT encoderBytes = 0;
    const wchar_t *mime = L"image/jpeg";
    int shutdowns = 0;
    gp::GdiplusStartupInput input{};
} g_fakes;

// Keeps a copy of the input for the test to inspect. The token is a marker that fakeShutdown
// compares, so a shutdown with some other token is not counted.
gp::Status WINAPI fakeStartup(ULONG_PTR *token, const gp::GdiplusStartupInput *input,
                              gp::GdiplusStartupOutput *) {
    g_fakes.input = *input;
    *token = 0x5150;
    return g_fakes.startup;
}

void WINAPI fakeShutdown(ULONG_PTR token) {
    if (token == 0x5150) ++g_fakes.shutdowns;
}

// Count and size agree, one encoder or none, and the status is Ok either way, so the plug-in has
// to notice an empty list from the numbers.
gp::Status WINAPI fakeEncodersSize(UINT *count, UINT *bytes) {
    *count = g_fakes.encoderBytes ? 1 : 0;
    *bytes = g_fakes.encoderBytes;
    return gp::Ok;
}

gp::Status WINAPI fakeEncoders(UINT count, UINT bytes, gp::ImageCodecInfo *list) {
    // Accepts only what the size query answered: one encoder and room for at least one entry.
    if (count != 1 || bytes < sizeof *list) return gp::InvalidParameter;
    std::memset(list, 0, sizeof *list);
    list->Clsid.Data1 = 0x1234; // a CLSID, but not the PNG encoder's
    list->MimeType = const_cast<WCHAR *>(g_fakes.mime);
    return gp::Ok;
}

// The order matters: the plug-in is loaded, its imports are replaced, the test then sets the
// answers in g_fakes, and only start() runs init against them.
struct InitFailure : testing::Test {
    void SetUp() override {
        // The fakes are global, so answers and counts from the test before are reset.
        g_fakes = Fakes();
        sim::Host &h = sim::Host::get();
        h.setFolder(sim::freshDir(testing::UnitTest::GetInstance()->current_test_info()->name()));
        plugin = h.load(sim::distDir() + "\\framesnap.auf");
        ASSERT_TRUE(plugin->error.empty()) << plugin->error;
        struct {
            const char *name;
            void *fake;
        } fakes[] = {{"GdiplusStartup", reinterpret_cast<void *>(fakeStartup)},
                     {"GdiplusShutdown", reinterpret_cast<void *>(fakeShutdown)},
                     {"GdipGetImageEncodersSize", reinterpret_cast<void *>(fakeEncodersSize)},
                     {"GdipGetImageEncoders", reinterpret_cast<void *>(fakeEncoders)}};
        for (auto &f : fakes)
            ASSERT_TRUE(replaceImport(plugin->module, "gdiplus.dll", f.name, f.fake)) << f.name;
        sim::Dialogs::get().clear();
    }
    void TearDown() override {
        sim::Host::get().stop();
        sim::Dialogs::get().clear();
    }
    // Init ran and gave up: no menu items, and the buttons do nothing.
    void expectInert() {
        sim::Host &h = sim::Host::get();
        EXPECT_TRUE(h.menuItems().empty());
        // A project is open and a save handler is in place, so an empty saveNameCalls can only
        // mean that the plug-in itself ignored the buttons.
        h.newProject();
        h.onSaveName = [](std::string &, const std::vector<std::string> &, const char *) {
            return false;
        };
        for (int k : {0, 1})
            h.clickCheckItem(plugin->filters.at(0), k);
        EXPECT_TRUE(h.saveNameCalls.empty());
        h.onSaveName = nullptr;
    }
    sim::Plugin *plugin = nullptr;
};

TEST_F(InitFailure, StartUpFails) {
    g_fakes.startup = gp::GdiplusNotInitialized;
    sim::Host::get().start();
    EXPECT_EQ(g_fakes.input.GdiplusVersion, 1u);
    EXPECT_EQ(g_fakes.input.DebugEventCallback, nullptr);
    EXPECT_FALSE(g_fakes.input.SuppressBackgroundThread);
    EXPECT_FALSE(g_fakes.input.SuppressExternalCodecs);
    ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
    EXPECT_EQ(sim::Dialogs::get().seen()[0].text, "GDI+の起動に失敗");
    EXPECT_EQ(sim::Dialogs::get().seen()[0].caption, "PNG出力");
    EXPECT_EQ(sim::Dialogs::get().seen()[0].owner, nullptr);
    EXPECT_EQ(sim::Dialogs::get().seen()[0].buttons, std::vector<int>{IDOK});
    // A start-up that failed gave nothing to shut down.
    EXPECT_EQ(g_fakes.shutdowns, 0);
    expectInert();
}

TEST_F(InitFailure, NoEncodersEndsWithoutMessage) {
    sim::Host::get().start();
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
    // Here GDI+ did start, so giving up has to shut it down, exactly once and with the token from
    // start-up.
    EXPECT_EQ(g_fakes.shutdowns, 1);
    expectInert();
}

TEST_F(InitFailure, NoPngEncoderReportsTheClsid) {
    // One encoder is listed now, but its type is still the default image/jpeg, so the search goes
    // through the list without a match.
    g_fakes.encoderBytes = sizeof(gp::ImageCodecInfo);
    sim::Host::get().start();
    ASSERT_EQ(sim::Dialogs::get().seen().size(), 1u);
    EXPECT_EQ(sim::Dialogs::get().seen()[0].text, "PNGのCLSIDの取得に失敗");
    EXPECT_EQ(sim::Dialogs::get().seen()[0].caption, "PNG出力");
    EXPECT_EQ(sim::Dialogs::get().seen()[0].buttons, std::vector<int>{IDOK});
    EXPECT_EQ(g_fakes.shutdowns, 1);
    expectInert();
}

TEST_F(InitFailure, PngEncoderFoundByMimeType) {
    g_fakes.encoderBytes = sizeof(gp::ImageCodecInfo);
    g_fakes.mime = L"image/png";
    sim::Host::get().start();
    EXPECT_TRUE(sim::Dialogs::get().seen().empty());
    // GDI+ has to stay up after a successful init, since the exports need it later.
    EXPECT_EQ(g_fakes.shutdowns, 0);
    sim::Host &h = sim::Host::get();
    EXPECT_EQ(h.menuItems().size(), 2u);
    h.newProject();
    // Cancelling keeps the test from writing through an encoder whose CLSID is made up; opening
    // the dialog is proof enough that the button works.
    h.onSaveName = [](std::string &, const std::vector<std::string> &, const char *) {
        return false;
    };
    h.clickCheckItem(plugin->filters.at(0), 0);
    EXPECT_EQ(h.saveNameCalls.size(), 1u); // and the filter works
    h.onSaveName = nullptr;
}

} // namespace
