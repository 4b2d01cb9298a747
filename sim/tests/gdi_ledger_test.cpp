// The GDI ledger applied to this test executable's own imports: it counts what the module
// made, forgets what it released, flags wrong releases and restores every import.
#include "sim/host/gdi_ledger.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Makes and releases GDI objects from this executable while a sim::GdiLedger stands over its
// imports, and compares the ledger's records with what was done. Calls written here go through the
// ledger's replacements for as long as it lives, and objects are filed under the name of the
// function that made them. A ledger must therefore exist before the calls it is to see. The last
// test checks the import addresses around a ledger's life and then puts one over a plug-in that
// the host loads.
HMODULE self() {
    // Null asks for the executable of this process. No reference is taken, so there is nothing to
    // free.
    return GetModuleHandleA(nullptr);
}

// Returns an icon that the caller must destroy. CreateIconIndirect copies the two bitmaps, so they
// are deleted here; otherwise they would stay behind as live objects beside the icon.
HICON makeIcon() {
    // One bit per pixel: 32 * 32 / 8 = 128 bytes for each bitmap.
    BYTE bits[32 * 32 / 8] = {};
    HBITMAP mask = CreateBitmap(32, 32, 1, 1, bits);
    HBITMAP colour = CreateBitmap(32, 32, 1, 1, bits);
    ICONINFO ii{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&ii);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

} // namespace

TEST(GdiLedger, CountsEachMadeObjectUntilItsRelease) {
    HWND w =
        CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    sim::GdiLedger ledger(self());
    EXPECT_EQ(ledger.count(), 0u);
    // Made after the ledger, so it counts as one live GetDC object until it is released near the
    // end.
    HDC screen = GetDC(w);
    // Handles pass as void * so that objects of different types fit one table and one vector; each
    // release casts back to the type its function needs.
    struct Case {
        const char *maker;
        std::function<void *()> make;
        std::function<bool(void *)> release;
    } cases[] = {
        {"CreatePen", [] { return (void *)CreatePen(PS_SOLID, 1, 0); },
         [](void *h) { return DeleteObject(h) != 0; }},
        {"CreateSolidBrush", [] { return (void *)CreateSolidBrush(0xff); },
         [](void *h) { return DeleteObject(h) != 0; }},
        {"CreateRectRgn", [] { return (void *)CreateRectRgn(0, 0, 4, 4); },
         [](void *h) { return DeleteObject(h) != 0; }},
        {"CreateCompatibleDC", [screen] { return (void *)CreateCompatibleDC(screen); },
         [](void *h) { return DeleteDC(static_cast<HDC>(h)) != 0; }},
        {"CreateCompatibleBitmap",
         [screen] { return (void *)CreateCompatibleBitmap(screen, 4, 4); },
         [](void *h) { return DeleteObject(h) != 0; }},
        {"GetDC", [w] { return (void *)GetDC(w); },
         [w](void *h) { return ReleaseDC(w, static_cast<HDC>(h)) != 0; }},
        {"CreateIconIndirect", [] { return (void *)makeIcon(); },
         [](void *h) { return DestroyIcon(static_cast<HICON>(h)) != 0; }},
        {"ImageList_Create", [] { return (void *)ImageList_Create(16, 16, ILC_COLOR32, 1, 1); },
         [](void *h) { return ImageList_Destroy(static_cast<HIMAGELIST>(h)) != 0; }},
    };
    // Made one after another, all live at once; released in turn, each goes alone.
    std::vector<void *> handles;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.maker);
        // Checked first, so that a function the ledger doesn't replace is reported as such and not
        // as a wrong count.
        ASSERT_TRUE(ledger.watches(c.maker));
        size_t before = ledger.count(c.maker); // the screen DC is one from GetDC
        void *h = c.make();
        ASSERT_NE(h, nullptr);
        handles.push_back(h);
        EXPECT_EQ(ledger.count(c.maker), before + 1) << ledger.describe();
    }
    // Eight cases and the screen DC make nine.
    EXPECT_EQ(ledger.count(), 1 + std::size(cases)) << ledger.describe(); // and the screen DC
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].maker);
        size_t before = ledger.count(cases[i].maker);
        ASSERT_TRUE(cases[i].release(handles[i]));
        EXPECT_EQ(ledger.count(cases[i].maker), before - 1) << ledger.describe();
        // After release i, 8 - i - 1 cases and the screen DC are left, which is 8 - i: 8 after the
        // first, 1 after the last.
        EXPECT_EQ(ledger.count(), std::size(cases) - i) << ledger.describe();
    }
    std::string left = ledger.describe();
    EXPECT_NE(left.find("GetDC"), std::string::npos) << left;
    ReleaseDC(w, screen);
    EXPECT_EQ(ledger.count(), 0u) << ledger.describe();
    EXPECT_EQ(ledger.describe(), "none");
    // What it did not see made is passed on and not counted.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
    // Loaded without LR_SHARED, so the cursor belongs to the caller and has to be destroyed.
    HCURSOR loaded = static_cast<HCURSOR>(
        LoadImageA(nullptr, MAKEINTRESOURCEA(32512), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
    ASSERT_NE(loaded, nullptr);
    DestroyCursor(loaded);
    EXPECT_EQ(ledger.count(), 0u);
    EXPECT_TRUE(ledger.misreleases().empty()) << ledger.describe();
    DestroyWindow(w);
}

TEST(GdiLedger, FlagsAWrongReleaseAndADeleteWhileSelected) {
    HWND w =
        CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    sim::GdiLedger ledger(self());
    HDC screen = GetDC(w);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 4, 4);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    // SelectObject returns the object it replaces. It is kept so that it can be put back before
    // the new one is deleted.
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    HGDIOBJ oldPen = SelectObject(mem, pen);
    // Deselected first: no fault.
    SelectObject(mem, oldPen);
    DeleteObject(pen);
    EXPECT_TRUE(ledger.misreleases().empty()) << ledger.describe();
    // Still selected into the live memory DC: a fault, named with its maker.
    DeleteObject(bmp);
    // Asserted, because the next line indexes the list.
    ASSERT_EQ(ledger.misreleases().size(), 1u) << ledger.describe();
    EXPECT_EQ(ledger.misreleases()[0], "CreateCompatibleBitmap deleted while selected into a DC");
    // Takes the bitmap out of the DC before the DC goes, so that the DeleteObject near the end
    // meets one that is no longer selected.
    SelectObject(mem, oldBmp);
    DeleteDC(mem);
    // A DC from GetDC given to DeleteDC.
    DeleteDC(screen);
    ASSERT_EQ(ledger.misreleases().size(), 2u) << ledger.describe();
    // Faults are kept in the order they happened and name the maker first, then the function that
    // released it.
    EXPECT_EQ(ledger.misreleases()[1], "GetDC released by DeleteDC");
    ReleaseDC(w, screen);
    DeleteObject(bmp);
    DestroyWindow(w);
}

TEST(GdiLedger, RestoresEveryImportAndWatchesOnlyWhatTheModuleImports) {
    // Taken before any ledger exists, these are the addresses that must be back once it is gone.
    void *pen = sim::importAddress(self(), "gdi32.dll", "CreatePen");
    void *release = sim::importAddress(self(), "user32.dll", "ReleaseDC");
    ASSERT_NE(pen, nullptr);
    ASSERT_NE(release, nullptr);
    {
        sim::GdiLedger ledger(self());
        EXPECT_NE(sim::importAddress(self(), "gdi32.dll", "CreatePen"), pen);
        EXPECT_NE(sim::importAddress(self(), "user32.dll", "ReleaseDC"), release);
        // The replaced import must still do the real work as well as count it.
        HPEN p = CreatePen(PS_SOLID, 1, 0);
        EXPECT_EQ(ledger.count(), 1u);
        DeleteObject(p);
    }
    EXPECT_EQ(sim::importAddress(self(), "gdi32.dll", "CreatePen"), pen);
    EXPECT_EQ(sim::importAddress(self(), "user32.dll", "ReleaseDC"), release);
    // The probe plug-in draws nothing: nothing of its is replaced, and it still loads and runs.
    sim::Host &h = sim::Host::get();
    h.setFolder(sim::freshDir("ledger"));
    sim::Plugin *probe = h.load(sim::simDir() + "\\plugins\\probe.auf");
    ASSERT_TRUE(probe->error.empty()) << probe->error;
    {
        // Built between load and start, so that it is in place for whatever the plug-in does when
        // the host starts.
        sim::GdiLedger ledger(probe->module);
        EXPECT_FALSE(ledger.watches("CreatePen"));
        EXPECT_FALSE(ledger.watches("CreateDIBPatternBrushPt"));
        h.start();
        EXPECT_EQ(ledger.count(), 0u) << ledger.describe();
    }
    // The block above has ended, so the plug-in's imports are restored before the host stops.
    h.stop();
}
