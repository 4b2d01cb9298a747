/*
 * Reads PNG files back for the tests, in two independent ways. decodePng starts GDI+ on first use,
 * lets it convert the picture to 32-bit pixels and copies them into a DecodedImage. pngColourType
 * reads the raw header instead, because after that conversion a file without alpha looks like an
 * opaque one with it.
 */
#include "png_decode.h"
#include "sim/host/simhost.h"

#include <objidl.h>
#include <gdiplus.h>

namespace gp = Gdiplus;
namespace flat = Gdiplus::DllExports;

void startTestGdiplus() {
    static ULONG_PTR token = 0;
    // A token that is set means GDI+ already runs in this process.
    if (token) return;
    gp::GdiplusStartupInput input;
    gp::GdiplusStartup(&token, &input, nullptr);
}

bool decodePng(const std::string &path, DecodedImage &out) {
    startTestGdiplus();
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], n);
    gp::GpBitmap *bitmap = nullptr;
    if (flat::GdipCreateBitmapFromFile(wide.c_str(), &bitmap) != gp::Ok || !bitmap) return false;
    UINT w = 0, h = 0;
    flat::GdipGetImageWidth(bitmap, &w);
    flat::GdipGetImageHeight(bitmap, &h);
    gp::Rect rect(0, 0, static_cast<INT>(w), static_cast<INT>(h));
    gp::BitmapData data{};
    bool ok = flat::GdipBitmapLockBits(bitmap, &rect, gp::ImageLockModeRead, PixelFormat32bppARGB,
                                       &data) == gp::Ok;
    if (ok) {
        out.width = static_cast<int>(w);
        out.height = static_cast<int>(h);
        out.bgra.resize(static_cast<size_t>(w) * h * 4);
        // Copied row by row, since the locked rows may be farther apart than w * 4 bytes.
        for (UINT y = 0; y < h; ++y)
            memcpy(&out.bgra[y * w * 4], static_cast<uint8_t *>(data.Scan0) + y * data.Stride,
                   w * 4);
        flat::GdipBitmapUnlockBits(bitmap, &data);
    }
    flat::GdipDisposeImage(bitmap);
    return ok;
}

int pngColourType(const std::string &path) {
    std::string b = sim::readFile(path);
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    // Signature 8, chunk length 4, "IHDR" 4, width 4, height 4 and bit depth 1 come first, which
    // puts the colour type at offset 25.
    if (b.size() < 26 || b.compare(0, 8, kSignature, 8) != 0 || b.compare(12, 4, "IHDR") != 0)
        return -1;
    return static_cast<uint8_t>(b[25]);
}
