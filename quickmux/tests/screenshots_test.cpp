// Picture of the settings dialog for the README, taken by tools/screenshots.sh (a disabled
// test: it checks nothing the other tests do not).
#include "quickmux/tests/fixture.h"

namespace {

using QuickmuxPictures = QuickmuxTest;

TEST_F(QuickmuxPictures, DISABLED_Screenshots) {
    bool saved = false;
    sim::Dialogs::get().clear();
    sim::Dialogs::get().answer([&](HWND dialog) {
        saved = sim::savePicture(dialog, "quickmux-settings");
        sim::clickButton(dialog, IDCANCEL);
    });
    EXPECT_TRUE(out->func_config(nullptr, plugin->module));
    EXPECT_TRUE(saved);
}

} // namespace
