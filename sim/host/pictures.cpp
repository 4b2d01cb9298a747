// Pictures of plug-in windows for the README, taken from the screen under Xvfb and written
// as PNG through GDI+ (the same encoder Wine gives the plug-ins).
#include "sim/host/simhost.h"

#include <objidl.h>

#include <gdiplus.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace sim {
namespace {

// The length -1 makes n count the terminating NUL, which the resize drops again. A failed
// conversion (n = 0) starts from one character and so ends as an empty string.
std::wstring wide(const std::string &ansi) {
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &w[0], n);
    w.resize(w.size() - 1);
    return w;
}

bool pngEncoder(CLSID &clsid) {
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || !size) return false;
    // Sized in bytes, not in entries: GDI+ puts the strings that the entries point to into the
    // same block, behind the array.
    std::vector<uint8_t> buffer(size);
    auto *codecs = reinterpret_cast<Gdiplus::ImageCodecInfo *>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (std::wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    return false;
}

// The picture's pixels as 32-bit BGRA rows, with its size in front; empty when unreadable.
std::vector<uint32_t> pixelsOf(Gdiplus::Bitmap &b) {
    UINT w = b.GetWidth(), h = b.GetHeight();
    Gdiplus::Rect all(0, 0, static_cast<INT>(w), static_cast<INT>(h));
    Gdiplus::BitmapData data{};
    if (!w || !h ||
        b.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return {};
    // The size takes part in the comparison, so a 2x8 and a 4x4 picture with the same 16 pixels
    // still differ.
    std::vector<uint32_t> out{w, h};
    for (UINT y = 0; y < h; ++y) {
        // Stride may be negative for a bottom-up bitmap, so the row offset is computed as a signed
        // number.
        auto *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(data.Scan0) +
                                                       static_cast<ptrdiff_t>(y) * data.Stride);
        out.insert(out.end(), row, row + w);
    }
    b.UnlockBits(&data);
    return out;
}

// Loads and compares within its own scope, so the old file is released by the time saveScreenRect
// writes to the same path.
bool samePicture(const std::wstring &path, Gdiplus::Bitmap &shot) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    Gdiplus::Bitmap old(path.c_str()); // holds the file until the end of this scope
    if (old.GetLastStatus() != Gdiplus::Ok) return false;
    std::vector<uint32_t> a = pixelsOf(old), b = pixelsOf(shot);
    // An empty result means the pixels could not be read; two failed reads must not pass for equal
    // pictures.
    return !a.empty() && a == b;
}

bool saveScreenRect(const RECT &r, const std::string &path) {
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr), mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // GDI+ needs a bitmap that is not selected into a device context, so it is taken out before
    // being wrapped below.
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    bool ok = false;
    {
        // The inner block destroys this wrapper before DeleteObject frees the bitmap it was made
        // from, and before savePicture shuts GDI+ down.
        Gdiplus::Bitmap shot(bmp, nullptr);
        CLSID png{};
        std::wstring file = wide(path);
        if (shot.GetLastStatus() == Gdiplus::Ok && pngEncoder(png))
            ok = samePicture(file, shot) || shot.Save(file.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    DeleteObject(bmp);
    return ok;
}

} // namespace

bool savePicture(HWND w, const std::string &name) {
    // On top and painted: the picture is what the screen shows there.
    if (!IsWindow(w)) return false;
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    // Painting arrives as messages, so without this wait the copy could show what the window
    // covered before.
    Host::pump(200);
    RECT r;
    if (!GetWindowRect(w, &r)) return false;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    bool ok = saveScreenRect(r, picturesDir() + "\\" + name + ".png");
    Gdiplus::GdiplusShutdown(token);
    return ok;
}

} // namespace sim
