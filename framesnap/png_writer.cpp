// The PNG writer: GDI+ start-up, the encoder lookup and the two exports.
#include "framesnap/framesnap.h"
#include "framesnap/alpha.h"

#include <objidl.h>
#include <gdiplus.h>

#include <climits>
#include <cstdlib>
#include <new>

namespace gp = Gdiplus;
namespace flat = Gdiplus::DllExports;

// Callers read the result as one byte.
static_assert(sizeof(bool) == 1);

GdiplusState g_gdiplus;

namespace {

constexpr int kPathChars = 261;

bool sameClsid(const CLSID &a, const CLSID &b) {
    return IsEqualGUID(a, b) != 0;
}

bool findPngEncoder(CLSID &clsid) {
    UINT count = 0, bytes = 0;
    if (flat::GdipGetImageEncodersSize(&count, &bytes) != gp::Ok || bytes == 0) return false;
    auto *list = static_cast<gp::ImageCodecInfo *>(std::malloc(bytes));
    if (!list) return false;
    if (flat::GdipGetImageEncoders(count, bytes, list) == gp::Ok) {
        for (UINT i = 0; i < count; ++i) {
            if (list[i].MimeType && lstrcmpW(list[i].MimeType, L"image/png") == 0) {
                clsid = list[i].Clsid;
                break;
            }
        }
    }
    std::free(list);
    return true;
}

void reportFailure() {
    MessageBoxA(nullptr, "出力に失敗", FRAMESNAP_NAME, MB_OK);
}

// The path in UTF-16 from the ANSI code page, into `fixed` or, when longer, into a buffer
// of its own size that the caller frees.
wchar_t *widePath(const char *path, wchar_t (&fixed)[kPathChars], wchar_t *&owned) {
    owned = nullptr;
    int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    wchar_t *out = fixed;
    if (n > kPathChars) out = owned = new (std::nothrow) wchar_t[n];
    if (!out || MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, out, n) != n) {
        delete[] owned;
        owned = nullptr;
        return nullptr;
    }
    return out;
}

// GDI+ writes straight into the file it is given: written beside it and renamed over it,
// a picture that does not fit on the disk never replaces the one there, nor leaves half a
// file under its name.
bool saveReplacing(gp::GpBitmap *bitmap, const wchar_t *path) {
    DWORD attributes = GetFileAttributesW(path);
    // A read-only file stays as it is: renaming over it would bypass the protection.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    size_t n = lstrlenW(path);
    wchar_t suffix[32];
    wsprintfW(suffix, L".%lu.tmp", GetCurrentProcessId());
    size_t m = lstrlenW(suffix);
    wchar_t *work = new (std::nothrow) wchar_t[n + m + 1];
    if (!work) return false;
    lstrcpyW(work, path);
    lstrcpyW(work + n, suffix);
    bool ok = flat::GdipSaveImageToFile(bitmap, work, &g_gdiplus.pngEncoder, nullptr) == gp::Ok &&
              MoveFileExW(work, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileW(work);
    delete[] work;
    return ok;
}

} // namespace

bool startGdiplus() {
    gp::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = FALSE;
    input.SuppressExternalCodecs = FALSE;
    if (gp::GdiplusStartup(&g_gdiplus.token, &input, nullptr) != gp::Ok) {
        MessageBoxA(nullptr, "GDI+の起動に失敗", FRAMESNAP_NAME, MB_OK);
        return false;
    }
    CLSID clsid = {};
    if (!findPngEncoder(clsid)) {
        gp::GdiplusShutdown(g_gdiplus.token);
        return false;
    }
    if (sameClsid(clsid, CLSID{})) {
        MessageBoxA(nullptr, "PNGのCLSIDの取得に失敗", FRAMESNAP_NAME, MB_OK);
        gp::GdiplusShutdown(g_gdiplus.token);
        return false;
    }
    g_gdiplus.pngEncoder = clsid;
    return true;
}

extern "C" bool OutputPngEx(const char *path, const void *pixels, int width, int height, int stride,
                            int bytesPerPixel) {
    gp::PixelFormat format;
    if (bytesPerPixel == 3) {
        format = PixelFormat24bppRGB;
    } else if (bytesPerPixel == 4) {
        format = PixelFormat32bppARGB;
    } else {
        return false;
    }
    // Without pixels GDI+ would make a blank bitmap of its own and save that.
    if (!path || !pixels) {
        reportFailure();
        return false;
    }
    wchar_t fixed[kPathChars];
    wchar_t *owned = nullptr;
    const wchar_t *wide = widePath(path, fixed, owned);
    gp::GpBitmap *bitmap = nullptr;
    bool ok = wide &&
              flat::GdipCreateBitmapFromScan0(width, height, stride, format,
                                              static_cast<BYTE *>(const_cast<void *>(pixels)),
                                              &bitmap) == gp::Ok &&
              bitmap;
    // The rows arrive bottom-up; flipping makes them upright.
    ok = ok && flat::GdipImageRotateFlip(bitmap, gp::RotateNoneFlipY) == gp::Ok;
    ok = ok && saveReplacing(bitmap, wide);
    if (!ok) reportFailure();
    if (bitmap) flat::GdipDisposeImage(bitmap);
    delete[] owned;
    return ok;
}

extern "C" bool OutputPng(const char *path, const void *pixels, int width, int height,
                          int bytesPerPixel) {
    int stride;
    if (bytesPerPixel == 3) {
        stride = framesnap::rowStride24(width);
    } else if (bytesPerPixel == 4) {
        stride = width > 0 && width <= INT_MAX / 4 ? 4 * width : 0;
    } else {
        return false;
    }
    return OutputPngEx(path, pixels, width, height, stride, bytesPerPixel);
}
