// What the hub knows about the running editor, shared by every part of the hub. No Windows
// header: the platform-neutral parts of the hub read it too.
#pragma once

#include <cstdint>

struct FILTER;

namespace hub {

inline constexpr int kVersionTextSize = 8;

struct HubState {
    // -1 until detection has run, then 0 (not recognised) or 1 to 56.
    int8_t hostVersionIndex = -1;
    char hostVersionText[kVersionTextSize] = "NotYet";
    // 0 (not recognised) or 1 to 52.
    uint8_t exeditVersionIndex = 0;
    char exeditVersionText[kVersionTextSize] = "NotYet";
    // Load addresses; exeditBase is 0 while exedit.auf is not loaded.
    uintptr_t hostModule = 0;
    uintptr_t exeditBase = 0;
    // The hub's own FILTER as handed to its initialisation; null before it.
    FILTER *filter = nullptr;
    // exedit version index 18 or more.
    bool backupEnabled = false;

    bool detected() const { return hostVersionIndex >= 0; }
};

// The one instance of the process.
HubState &hubState();

} // namespace hub
