// Helpers for tests that drive windows: held keys and pictures of windows.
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

bool saveWindowBitmap(HWND w, const std::string &path) {
    RECT r;
    GetWindowRect(w, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr), mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(mem, old);
    BITMAPINFOHEADER bih{sizeof bih, width, height, 1, 24, BI_RGB};
    int stride = (width * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<size_t>(stride) * height);
    GetDIBits(mem, bmp, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO *>(&bih),
              DIB_RGB_COLORS);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER bfh{};
    bfh.bfType = 0x4D42;
    bfh.bfOffBits = sizeof bfh + sizeof bih;
    bfh.bfSize = bfh.bfOffBits + static_cast<DWORD>(pixels.size());
    std::string file(reinterpret_cast<char *>(&bfh), sizeof bfh);
    file.append(reinterpret_cast<char *>(&bih), sizeof bih);
    file.append(pixels.data(), pixels.size());
    return writeFile(path, file);
}

} // namespace sim
