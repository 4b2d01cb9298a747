// Helpers for tests that drive windows: held keys (pictures of windows: pictures.cpp).
#include "sim/host/simhost.h"

#include <windows.h>

namespace sim {

void holdKeys(const std::vector<WORD> &keys, bool down) {
    // The thread's key state, which is what a plug-in reads; the sent input keeps the
    // system's view in step.
    BYTE state[256];
    GetKeyboardState(state);
    std::vector<INPUT> in;
    for (WORD k : keys) {
        state[k] = down ? 0x80 : 0;
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k;
        i.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        in.push_back(i);
    }
    if (!in.empty()) SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    Host::pump(30);
    SetKeyboardState(state);
}

} // namespace sim
