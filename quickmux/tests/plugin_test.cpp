// The descriptor, the settings record, init and exit, and the settings dialog.
#include "quickmux/tests/fixture.h"
#include "sim/host/import_patch.h"

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Descriptor = QuickmuxTest;

// Reads the descriptor as plain 32-bit words, so the binary layout is pinned and not just the
// member names. Turning a word back into a pointer needs 32-bit pointers. Words 10 to 25 must stay
// zero.
TEST_F(Descriptor, TableWordsAndTexts) {
    const uint32_t *words = reinterpret_cast<const uint32_t *>(out);
    EXPECT_EQ(0u, words[0]);
    EXPECT_STREQ("Tessaro", reinterpret_cast<const char *>(words[1]));
    const char *filter = reinterpret_cast<const char *>(words[2]);
    // EXPECT_STREQ would stop at the first NUL inside the filter. The 20 bytes are 12 for the
    // description with its NUL, 6 for the pattern with its NUL, the empty string that ends the
    // list, and the literal's own terminator.
    EXPECT_EQ(0, std::memcmp("mp4 (*.mp4)\0*.mp4\0\0", filter, 20));
    EXPECT_STREQ("Tessaro version 0.1.1 by luvoth", reinterpret_cast<const char *>(words[3]));
    for (int i = 4; i <= 9; ++i)
        EXPECT_NE(0u, words[i]) << "callback word " << i;
    for (int i = 10; i < 26; ++i)
        EXPECT_EQ(0u, words[i]) << "word " << i;
}

// The getter answers 56, the record's size, even when it copies nothing, so a caller can ask for
// the size with a null buffer. The setter answers 56 when it takes a record and 0 when it refuses
// one.
TEST_F(Descriptor, SettingsGetAndSet) {
    EXPECT_EQ(kDefaults, settings());
    EXPECT_EQ(56, sim::callC<int>("settings get", out->func_config_get, nullptr, 0));
    EXPECT_EQ(56, sim::callC<int>("settings get", out->func_config_get, nullptr, 56));

    // Sizes other than the record's are refused and change nothing; a short buffer is
    // not written past its end.
    EncodeRecord other = {1, 0, 1, 2, 33, 2500, 4, 3, 0, 0, 1, 7, 0x2a, 160};
    // Eight bytes longer than the record: a size of 57 still lies inside it, and the bytes past
    // the record serve as a guard.
    unsigned char buffer[64];
    std::memcpy(buffer, &other, sizeof other);
    for (int size : {55, 57, 0, -1}) {
        EXPECT_EQ(0, sim::callC<int>("settings set", out->func_config_set, buffer, size)) << size;
        EXPECT_EQ(kDefaults, settings()) << size;
    }
    EXPECT_EQ(0, sim::callC<int>("settings set", out->func_config_set, nullptr, 56));
    EXPECT_EQ(kDefaults, settings());

    EXPECT_EQ(56, sim::callC<int>("settings set", out->func_config_set, buffer, 56));
    EXPECT_EQ(other, settings());
    // The fill makes writes visible: a copied record would put the byte 1, from the first field of
    // other, where 0xcc stands now.
    std::memset(buffer, 0xcc, sizeof buffer);
    EXPECT_EQ(56, sim::callC<int>("settings get", out->func_config_get, buffer, 55));
    EXPECT_EQ(0xcc, buffer[0]);
    EXPECT_EQ(56, sim::callC<int>("settings get", out->func_config_get, buffer, 57));
    EXPECT_EQ(0, std::memcmp(buffer, &other, 56));
    EXPECT_EQ(0xcc, buffer[56]);
}

// ---- init and exit ------------------------------------------------------------------------
std::vector<std::string> lifecycleCalls;
// What the fakes hand back. These are globals, like the call log, because the fakes stand in for
// plain C functions and have no object to carry state.
HRESULT coInitResult, startupResult;

HRESULT WINAPI fakeCoInitializeEx(void *reserved, DWORD flags) {
    lifecycleCalls.push_back("CoInitializeEx " + std::to_string(flags) +
                             (reserved ? " reserved" : ""));
    return coInitResult;
}
void WINAPI fakeCoUninitialize() {
    lifecycleCalls.push_back("CoUninitialize");
}
HRESULT WINAPI fakeMFStartup(ULONG version, DWORD flags) {
    char text[64];
    // The version is logged in hexadecimal and the flags in decimal, so version 0x20070 with flags
    // 0 gives "MFStartup 20070 0".
    snprintf(text, sizeof text, "MFStartup %lx %lu", version, flags);
    lifecycleCalls.push_back(text);
    return startupResult;
}
HRESULT WINAPI fakeMFShutdown() {
    lifecycleCalls.push_back("MFShutdown");
    return S_OK;
}

class Lifecycle : public QuickmuxTest {
  protected:
    // Swaps the plug-in's imports for the fakes before the host calls init, so that call is
    // already logged when a test body starts. The log and the results outlast a test, hence the
    // reset first.
    void beforeStart() override {
        lifecycleCalls.clear();
        coInitResult = startupResult = S_OK;
        ASSERT_TRUE(sim::replaceImport(plugin->module, "ole32.dll", "CoInitializeEx",
                                       reinterpret_cast<void *>(fakeCoInitializeEx)));
        ASSERT_TRUE(sim::replaceImport(plugin->module, "ole32.dll", "CoUninitialize",
                                       reinterpret_cast<void *>(fakeCoUninitialize)));
        ASSERT_TRUE(sim::replaceImport(plugin->module, "mfplat.dll", "MFStartup",
                                       reinterpret_cast<void *>(fakeMFStartup)));
        ASSERT_TRUE(sim::replaceImport(plugin->module, "mfplat.dll", "MFShutdown",
                                       reinterpret_cast<void *>(fakeMFShutdown)));
    }
};

// COM has to be up before Media Foundation starts, and the two are taken down in reverse. Whole
// logs are compared, so an extra or repeated call fails just like a wrong order.
TEST_F(Lifecycle, StartsAndStopsThePlatformInOrder) {
    std::vector<std::string> start = {"CoInitializeEx 6", "MFStartup 20070 0"};
    EXPECT_EQ(start, lifecycleCalls); // the host's own init call

    // init puts every field back to its default.
    setSettings({1, 0, 1, 2, 33, 2500, 4, 3, 0, 0, 1, 7, 0x2a, 160});
    // Ends the host's own init, so that the func_init below starts from a stopped plug-in.
    out->func_exit();
    lifecycleCalls.clear();
    EXPECT_TRUE(out->func_init());
    EXPECT_EQ(start, lifecycleCalls);
    EXPECT_EQ(kDefaults, settings());

    lifecycleCalls.clear();
    EXPECT_TRUE(out->func_exit());
    EXPECT_EQ((std::vector<std::string>{"MFShutdown", "CoUninitialize"}), lifecycleCalls);
    lifecycleCalls.clear();
    EXPECT_TRUE(out->func_init()); // the host's exit at stop() is then balanced
}

// A step that succeeded must be undone, one that failed must not. When CoInitializeEx fails,
// nothing follows it, not even CoUninitialize. S_FALSE is a success code and still needs its
// CoUninitialize, so when MFStartup then fails the log ends with that call and has no MFShutdown.
TEST_F(Lifecycle, FailedInitLeavesNothingToUndo) {
    const struct {
        HRESULT com, media;
        std::vector<std::string> calls;
    } cases[] = {
        {RPC_E_CHANGED_MODE, S_OK, {"CoInitializeEx 6"}},
        {E_FAIL, S_OK, {"CoInitializeEx 6"}},
        {S_FALSE, E_FAIL, {"CoInitializeEx 6", "MFStartup 20070 0", "CoUninitialize"}},
        {S_OK,
         MF_E_BAD_STARTUP_VERSION,
         {"CoInitializeEx 6", "MFStartup 20070 0", "CoUninitialize"}},
    };
    out->func_exit();
    for (const auto &c : cases) {
        coInitResult = c.com;
        startupResult = c.media;
        lifecycleCalls.clear();
        EXPECT_FALSE(out->func_init()) << std::hex << c.com << " " << c.media;
        EXPECT_EQ(c.calls, lifecycleCalls) << std::hex << c.com << " " << c.media;
        // exit shuts down only what init started.
        lifecycleCalls.clear();
        // Exit reports success even after a failed init. A second CoUninitialize here would
        // unbalance COM's count for the thread.
        EXPECT_TRUE(out->func_exit());
        EXPECT_TRUE(lifecycleCalls.empty()) << std::hex << c.com << " " << c.media;
    }
}

// ---- the settings dialog ------------------------------------------------------------------
class SettingsDialog : public QuickmuxTest {
  protected:
    // The base fixture comes up first and goes down last, around the life of the owner window. A
    // real window is needed because withDialog compares its handle with the dialog's owner.
    void SetUp() override {
        QuickmuxTest::SetUp();
        sim::Dialogs::get().clear();
        parent = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        DestroyWindow(parent);
        QuickmuxTest::TearDown();
    }
    // Opens the dialog through configure and runs `how` on it once it shows.
    void withDialog(std::function<void(HWND)> how) {
        // Expectations inside `how` cannot fail if the dialog never opens, so this flag catches
        // that. `how` has to close the dialog itself, as nothing here does it afterwards.
        bool ran = false;
        // One test may open the dialog twice. Emptying the list keeps the count of 1 below about
        // this dialog alone.
        sim::Dialogs::get().clear();
        sim::Dialogs::get().answer([&](HWND dialog) {
            ran = true;
            how(dialog);
        });
        // The result is TRUE after Cancel as well as after OK, so it does not tell whether the
        // record changed.
        EXPECT_TRUE(sim::callC<BOOL>("configure", out->func_config, parent, plugin->module));
        EXPECT_TRUE(ran) << "the dialog never showed";
        ASSERT_EQ(1u, sim::Dialogs::get().seen().size());
        EXPECT_EQ(parent, sim::Dialogs::get().seen()[0].owner);
    }
    HWND parent = nullptr;
};

std::string text(HWND w) {
    char buf[256];
    // A return of 0 means an empty text or a failure, and both become an empty string.
    int n = GetWindowTextA(w, buf, sizeof buf);
    return std::string(buf, n > 0 ? n : 0);
}
std::string itemText(HWND dialog, int id) {
    return text(GetDlgItem(dialog, id));
}
int position(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageA(dialog, id, TBM_GETPOS, 0, 0));
}
bool checked(HWND dialog) {
    return IsDlgButtonChecked(dialog, 1010) == BST_CHECKED;
}
// What the trackbar tells its parent while the user drags its thumb.
void drag(HWND dialog, int id, int to, int code = TB_THUMBTRACK) {
    // TBM_SETPOS moves the thumb without telling the parent, so the notification is sent by hand.
    // The position is set first, so a handler gets the same value from the slider as from the high
    // word of wParam.
    HWND slider = GetDlgItem(dialog, id);
    SendMessageA(slider, TBM_SETPOS, TRUE, to);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(code, to), reinterpret_cast<LPARAM>(slider));
}

TEST_F(SettingsDialog, ResourceLayout) {
    withDialog([&](HWND dialog) {
        EXPECT_EQ("Tessaroの設定", text(dialog));
        RECT client;
        GetClientRect(dialog, &client);
        // MapDialogRect turns dialog units into pixels by the dialog's own font, so these checks
        // do not depend on the screen's resolution.
        RECT units = {0, 0, 200, 80};
        MapDialogRect(dialog, &units);
        EXPECT_EQ(units.right, client.right);
        EXPECT_EQ(units.bottom, client.bottom);
        LOGFONTA font{};
        ASSERT_TRUE(GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)),
                               sizeof font, &font));
        EXPECT_STREQ("MS Shell Dlg", font.lfFaceName);
        HDC screen = GetDC(nullptr);
        // A negative lfHeight gives the character height. For 8 points at 96 dpi, 8 x 96 / 72 =
        // 10.67, which MulDiv rounds to 11, hence -11.
        EXPECT_EQ(-MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72), font.lfHeight);
        ReleaseDC(nullptr, screen);

        // styleMask picks the style bits to compare. A bit in the mask but not in style must be
        // off: TBS_VERT in the slider rows demands horizontal sliders.
        const struct {
            int id;
            const char *cls, *text;
            int x, y, w, h;
            DWORD style, styleMask;
        } controls[] = {
            {1, "Button", "OK", 90, 58, 50, 14, BS_DEFPUSHBUTTON, BS_TYPEMASK},
            {2, "Button", "キャンセル", 140, 58, 50, 14, BS_PUSHBUTTON, BS_TYPEMASK},
            {1009, "Button", "リセット", 8, 58, 40, 14, BS_PUSHBUTTON | BS_FLAT,
             BS_TYPEMASK | BS_FLAT},
            {1001, TRACKBAR_CLASSA, "", 45, 2, 120, 20, TBS_AUTOTICKS | TBS_BOTH | TBS_TOOLTIPS,
             TBS_AUTOTICKS | TBS_BOTH | TBS_TOOLTIPS | TBS_VERT},
            {1002, "Static", "70", 160, 10, 12, 8, SS_RIGHT, SS_TYPEMASK},
            {1003, TRACKBAR_CLASSA, "", 45, 22, 120, 20, TBS_AUTOTICKS | TBS_BOTH | TBS_TOOLTIPS,
             TBS_AUTOTICKS | TBS_BOTH | TBS_TOOLTIPS | TBS_VERT},
            {1004, "Static", "128", 160, 30, 12, 8, SS_RIGHT, SS_TYPEMASK},
            {1010, "Button", "ハードウェアエンコード", 8, 44, 80, 12, BS_AUTOCHECKBOX, BS_TYPEMASK},
        };
        for (const auto &c : controls) {
            HWND w = GetDlgItem(dialog, c.id);
            ASSERT_TRUE(w) << c.id;
            char cls[64];
            GetClassNameA(w, cls, sizeof cls);
            EXPECT_STRCASEEQ(c.cls, cls) << c.id;
            // TRACKBAR_CLASSA is "msctls_trackbar32", the one class in the table that starts with
            // m, so sliders skip the text check.
            if (c.cls[0] != 'm') {
                EXPECT_EQ(c.text, text(w)) << c.id;
            }
            DWORD style = static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE));
            EXPECT_EQ(c.style, style & c.styleMask) << c.id;
            // A trackbar moves its buddy beside itself, so the numbers keep no position.
            if (c.id == 1002 || c.id == 1004) continue;
            RECT expect = {c.x, c.y, c.x + c.w, c.y + c.h};
            MapDialogRect(dialog, &expect);
            RECT r;
            GetWindowRect(w, &r);
            // GetWindowRect answers in screen coordinates, so both corners are moved into the
            // dialog's client area, where expect lies.
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
            EXPECT_EQ(expect.left, r.left) << c.id;
            EXPECT_EQ(expect.top, r.top) << c.id;
            EXPECT_EQ(expect.right, r.right) << c.id;
            EXPECT_EQ(expect.bottom, r.bottom) << c.id;
        }
        // The three captions without ids, where the layout puts them.
        const struct {
            const char *text;
            RECT at;
        } captions[] = {
            {"画質", {8, 10, 43, 18}}, {"音質", {8, 30, 43, 38}}, {"kbps", {180, 32, 194, 40}}};
        std::vector<std::string> labels;
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            // An id of -1 can come back as 0xffff when only 16 bits of it are kept, so both values
            // mark a control without an id.
            if (GetDlgCtrlID(c) != 0xffff && GetDlgCtrlID(c) != -1) continue;
            labels.push_back(text(c));
            // A caption beyond the table is recorded but not measured. This keeps the index inside
            // the array and still fails the list comparison below.
            if (labels.size() > std::size(captions)) continue;
            RECT expect = captions[labels.size() - 1].at;
            MapDialogRect(dialog, &expect);
            RECT r;
            GetWindowRect(c, &r);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
            EXPECT_TRUE(EqualRect(&expect, &r)) << labels.back();
        }
        EXPECT_EQ((std::vector<std::string>{"画質", "音質", "kbps"}), labels);

        // Trackbar set-up.
        EXPECT_EQ(1, SendDlgItemMessageA(dialog, 1001, TBM_GETRANGEMIN, 0, 0));
        EXPECT_EQ(100, SendDlgItemMessageA(dialog, 1001, TBM_GETRANGEMAX, 0, 0));
        EXPECT_EQ(10, SendDlgItemMessageA(dialog, 1001, TBM_GETPAGESIZE, 0, 0));
        EXPECT_EQ(96, SendDlgItemMessageA(dialog, 1003, TBM_GETRANGEMIN, 0, 0));
        EXPECT_EQ(192, SendDlgItemMessageA(dialog, 1003, TBM_GETRANGEMAX, 0, 0));
        EXPECT_EQ(32, SendDlgItemMessageA(dialog, 1003, TBM_GETPAGESIZE, 0, 0));
        EXPECT_EQ(32, SendDlgItemMessageA(dialog, 1003, TBM_GETLINESIZE, 0, 0));
        // Automatic ticks stand one tick frequency apart, the first one above the minimum.
        EXPECT_EQ(11, SendDlgItemMessageA(dialog, 1001, TBM_GETTIC, 0, 0));
        // With minimum 1 and frequency 10 the ticks stand at 11 and 21; with 96 and 32 they stand
        // at 128 and 160.
        EXPECT_EQ(21, SendDlgItemMessageA(dialog, 1001, TBM_GETTIC, 1, 0));
        EXPECT_EQ(128, SendDlgItemMessageA(dialog, 1003, TBM_GETTIC, 0, 0));
        EXPECT_EQ(160, SendDlgItemMessageA(dialog, 1003, TBM_GETTIC, 1, 0));
        EXPECT_EQ(reinterpret_cast<LRESULT>(GetDlgItem(dialog, 1002)),
                  SendDlgItemMessageA(dialog, 1001, TBM_GETBUDDY, FALSE, 0));
        EXPECT_EQ(reinterpret_cast<LRESULT>(GetDlgItem(dialog, 1004)),
                  SendDlgItemMessageA(dialog, 1003, TBM_GETBUDDY, FALSE, 0));
        EXPECT_EQ(70, position(dialog, 1001));
        EXPECT_EQ(128, position(dialog, 1003));
        EXPECT_FALSE(checked(dialog));
        sim::clickButton(dialog, IDCANCEL);
    });
}

// A drag snaps down to a multiple of 32, so 150 becomes 128 and 191 becomes 160, and both the
// slider and its label must show the snapped value. The dialog closes with Cancel, so the record
// must still hold the defaults afterwards.
TEST_F(SettingsDialog, SlidersShowTheirValuesAndAudioStepsBy32) {
    withDialog([&](HWND dialog) {
        const struct {
            int to, kbps;
        } audio[] = {{96, 96},   {100, 96},  {127, 96},  {128, 128},
                     {150, 128}, {170, 160}, {191, 160}, {192, 192}};
        for (auto c : audio) {
            drag(dialog, 1003, c.to);
            EXPECT_EQ(c.kbps, position(dialog, 1003)) << c.to;
            EXPECT_EQ(std::to_string(c.kbps), itemText(dialog, 1004)) << c.to;
        }
        // The end-of-tracking notification changes nothing.
        drag(dialog, 1003, 150, TB_ENDTRACK);
        // The slider now stands at 150, yet the label keeps the 192 of the last row above.
        EXPECT_EQ("192", itemText(dialog, 1004));
        // Keys move the slider by its line size; the trackbar itself notifies.
        HWND slider = GetDlgItem(dialog, 1003);
        // This sends no notification, so the label reads 192 until the key press. One line to the
        // right is 128 + 32 = 160.
        SendMessageA(slider, TBM_SETPOS, TRUE, 128);
        SendMessageA(slider, WM_KEYDOWN, VK_RIGHT, 0);
        EXPECT_EQ(160, position(dialog, 1003));
        EXPECT_EQ("160", itemText(dialog, 1004));

        drag(dialog, 1001, 42);
        EXPECT_EQ("42", itemText(dialog, 1002));
        drag(dialog, 1001, 77, TB_ENDTRACK);
        EXPECT_EQ("42", itemText(dialog, 1002));
        sim::clickButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(kDefaults, settings());
}

TEST_F(SettingsDialog, ResetThenCancelKeepsTheRecord) {
    EncodeRecord stored = {1, 0, 0, 1, 33, 800, 1, 1, 2, 0, 0, 50, 41, 160};
    setSettings(stored);
    withDialog([&](HWND dialog) {
        EXPECT_EQ("33", itemText(dialog, 1002));
        EXPECT_EQ(160, position(dialog, 1003));
        EXPECT_TRUE(checked(dialog));
        // Reset changes only the controls. The record waits for OK, so Cancel afterwards leaves 33
        // and 160 stored.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1009, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1009)));
        EXPECT_EQ("70", itemText(dialog, 1002));
        EXPECT_EQ(70, position(dialog, 1001));
        EXPECT_EQ("128", itemText(dialog, 1004));
        EXPECT_EQ(128, position(dialog, 1003));
        EXPECT_FALSE(checked(dialog));
        sim::clickButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(stored, settings());
}

TEST_F(SettingsDialog, OkStoresQualityAudioAndHardwareOnly) {
    // Fields that the dialog does not show hold values such as 800 here, so an OK that rebuilt the
    // record from the defaults would be caught.
    EncodeRecord stored = {7, 0, 1, 1, 33, 800, 4, 3, 1, 0, 5, 9, 0x2b, 160};
    setSettings(stored);
    withDialog([&](HWND dialog) {
        drag(dialog, 1001, 55);
        drag(dialog, 1003, 180);
        EXPECT_TRUE(checked(dialog)); // any non-zero value shows as checked
        sim::clickButton(dialog, IDOK);
    });
    // Hardware goes from 7 to 1 because the box can only say checked or not, and the drag to 180
    // snaps to 160.
    EncodeRecord expect = stored;
    expect.quality = 55;
    expect.audio_kbps = 160;
    expect.hardware = 1;
    EXPECT_EQ(expect, settings());

    withDialog([&](HWND dialog) {
        // BM_CLICK toggles an automatic check box, and this one opened checked because the first
        // OK stored 1.
        SendDlgItemMessageA(dialog, 1010, BM_CLICK, 0, 0);
        EXPECT_FALSE(checked(dialog));
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1009, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1009)));
        sim::clickButton(dialog, IDOK);
    });
    // Reset followed by OK writes just the three values shown; the other fields keep what was
    // stored, not their defaults.
    expect.quality = 70;
    expect.audio_kbps = 128;
    expect.hardware = 0;
    EXPECT_EQ(expect, settings());
}

} // namespace
