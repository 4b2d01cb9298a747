// Pictures of the windows for the README, taken by tools/screenshots.sh (a disabled test:
// it checks nothing the other tests do not).
#include "tintbox/tests/session.h"

#include <gtest/gtest.h>

using tbtest::Session;

TEST(TintboxPictures, DISABLED_Screenshots) {
    Session s("screenshots", [](const std::string &d) {
        // CreateDirectoryA makes just the last part of a path, so the palette folder comes before
        // its sub-folders, and these before their files.
        CreateDirectoryA(d.c_str(), nullptr);
        CreateDirectoryA((d + "季節").c_str(), nullptr);
        CreateDirectoryA((d + "web").c_str(), nullptr);
        sim::writeFile(d + "季節\\春.cpe",
                       "FFB7C5;桜,F8C3CD;桃,E8D3D1,FDEFF2\r\n9ACD32;若葉,C1D8AC,A8C97F,D8E698\r\n"
                       "FFF352;菜の花,F8E58C,EDDC44,FFEC47\r\nA0D8EF;空,BCE2E8,89C3EB,EBF6F7\r\n");
        sim::writeFile(d + "季節\\秋.cpe", "E95464;紅葉,C9171E,D9333F,E2041B\r\n");
        sim::writeFile(d + "web\\material.cpe", "F44336,E91E63,9C27B0,673AB7\r\n");
        sim::writeFile(d + "モノクロ.cpe", "000000,404040,808080,C0C0C0\r\n");
    });
    ASSERT_TRUE(s.select("季節", "春"));
    HWND my = s.myPalette();
    ASSERT_NE(my, nullptr);
    RECT r;
    GetWindowRect(s.window, &r);
    // Puts the second window 4 pixels right of the first with their tops level, so that neither
    // covers the other; SWP_NOSIZE makes the zero sizes ignored.
    SetWindowPos(my, HWND_TOP, r.right + 4, r.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    sim::Host::pump(200);
    ASSERT_TRUE(sim::savePicture(s.window, "tintbox-palette"));
    ASSERT_TRUE(sim::savePicture(my, "tintbox-mypalette"));
    bool saved = false;
    // The answer has to be queued before the click, which runs the dialog and comes back after it.
    // saved stays false if no dialog opens, so the last check catches that as well as a failed
    // picture.
    sim::Dialogs::get().answer([&](HWND dlg) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        SetWindowPos(dlg, HWND_TOP, 500, 300, 0, 0, SWP_NOSIZE);
        sim::Host::pump(200);
        saved = sim::savePicture(dlg, "tintbox-colour-dialog");
        sim::clickButton(dlg, 200);
    });
    s.clickCell(0);
    EXPECT_TRUE(saved);
}
