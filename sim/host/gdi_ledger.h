// A ledger of the GDI and cursor objects one loaded plug-in makes: its imports of the
// functions that create pens, brushes, fonts, bitmaps, regions, DCs, icons, cursors, image
// lists and GDI+ bitmaps, and of those that release them, are pointed at stand-ins that call
// the real function and keep the set of live handles it made. Windows gives a process 10,000
// GDI objects and Wine's GetGuiResources answers 0, so a leak per paint or per drag shows
// only here. A handle released that the ledger did not see made (a stock object, one from
// LoadImage) is passed on and not counted. Destroy the ledger before the plug-in unloads.
// One instance at a time.
#pragma once

#include "sim/host/import_ledger.h"

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The functions that make an object and answer its handle: (dll, kind, return type, name,
// parameters, arguments).
#define SIM_GDI_MAKERS(X)                                                                          \
    X("gdi32.dll", Object, HPEN, CreatePen, (int a, int b, COLORREF c), (a, b, c))                 \
    X("gdi32.dll", Object, HPEN, CreatePenIndirect, (const LOGPEN *a), (a))                        \
    X("gdi32.dll", Object, HPEN, ExtCreatePen,                                                     \
      (DWORD a, DWORD b, const LOGBRUSH *c, DWORD d, const DWORD *e), (a, b, c, d, e))             \
    X("gdi32.dll", Object, HBRUSH, CreateSolidBrush, (COLORREF a), (a))                            \
    X("gdi32.dll", Object, HBRUSH, CreateHatchBrush, (int a, COLORREF b), (a, b))                  \
    X("gdi32.dll", Object, HBRUSH, CreateBrushIndirect, (const LOGBRUSH *a), (a))                  \
    X("gdi32.dll", Object, HBRUSH, CreatePatternBrush, (HBITMAP a), (a))                           \
    X("gdi32.dll", Object, HBRUSH, CreateDIBPatternBrushPt, (const void *a, UINT b), (a, b))       \
    X("gdi32.dll", Object, HFONT, CreateFontA,                                                     \
      (int a, int b, int c, int d, int e, DWORD f, DWORD g, DWORD h, DWORD i, DWORD j, DWORD k,    \
       DWORD l, DWORD m, LPCSTR n),                                                                \
      (a, b, c, d, e, f, g, h, i, j, k, l, m, n))                                                  \
    X("gdi32.dll", Object, HFONT, CreateFontIndirectA, (const LOGFONTA *a), (a))                   \
    X("gdi32.dll", Object, HFONT, CreateFontIndirectW, (const LOGFONTW *a), (a))                   \
    X("gdi32.dll", Object, HBITMAP, CreateCompatibleBitmap, (HDC a, int b, int c), (a, b, c))      \
    X("gdi32.dll", Object, HBITMAP, CreateBitmap, (int a, int b, UINT c, UINT d, const void *e),   \
      (a, b, c, d, e))                                                                             \
    X("gdi32.dll", Object, HBITMAP, CreateBitmapIndirect, (const BITMAP *a), (a))                  \
    X("gdi32.dll", Object, HBITMAP, CreateDIBSection,                                              \
      (HDC a, const BITMAPINFO *b, UINT c, void **d, HANDLE e, DWORD f), (a, b, c, d, e, f))       \
    X("gdi32.dll", Object, HBITMAP, CreateDIBitmap,                                                \
      (HDC a, const BITMAPINFOHEADER *b, DWORD c, const void *d, const BITMAPINFO *e, UINT f),     \
      (a, b, c, d, e, f))                                                                          \
    X("gdi32.dll", Object, HRGN, CreateRectRgn, (int a, int b, int c, int d), (a, b, c, d))        \
    X("gdi32.dll", Object, HRGN, CreateRectRgnIndirect, (const RECT *a), (a))                      \
    X("gdi32.dll", Object, HRGN, CreateRoundRectRgn, (int a, int b, int c, int d, int e, int f),   \
      (a, b, c, d, e, f))                                                                          \
    X("gdi32.dll", Object, HRGN, CreateEllipticRgn, (int a, int b, int c, int d), (a, b, c, d))    \
    X("gdi32.dll", Object, HRGN, CreateEllipticRgnIndirect, (const RECT *a), (a))                  \
    X("gdi32.dll", Object, HRGN, CreatePolygonRgn, (const POINT *a, int b, int c), (a, b, c))      \
    X("gdi32.dll", Object, HPALETTE, CreatePalette, (const LOGPALETTE *a), (a))                    \
    X("gdi32.dll", MadeDc, HDC, CreateCompatibleDC, (HDC a), (a))                                  \
    X("gdi32.dll", MadeDc, HDC, CreateDCA, (LPCSTR a, LPCSTR b, LPCSTR c, const DEVMODEA *d),      \
      (a, b, c, d))                                                                                \
    X("user32.dll", GotDc, HDC, GetDC, (HWND a), (a))                                              \
    X("user32.dll", GotDc, HDC, GetDCEx, (HWND a, HRGN b, DWORD c), (a, b, c))                     \
    X("user32.dll", GotDc, HDC, GetWindowDC, (HWND a), (a))                                        \
    X("user32.dll", Icon, HICON, CreateIconIndirect, (ICONINFO * a), (a))                          \
    X("user32.dll", Icon, HICON, CopyIcon, (HICON a), (a))                                         \
    X("user32.dll", Icon, HICON, CreateIcon,                                                       \
      (HINSTANCE a, int b, int c, BYTE d, BYTE e, const BYTE *f, const BYTE *g),                   \
      (a, b, c, d, e, f, g))                                                                       \
    X("user32.dll", Icon, HCURSOR, CreateCursor,                                                   \
      (HINSTANCE a, int b, int c, int d, int e, const void *f, const void *g),                     \
      (a, b, c, d, e, f, g))                                                                       \
    X("comctl32.dll", ImageList, HIMAGELIST, ImageList_Create,                                     \
      (int a, int b, UINT c, int d, int e), (a, b, c, d, e))

namespace sim {

// The kinds follow the way an object is given back, not what it is: pens, fonts, bitmaps and
// regions share Object because DeleteObject frees them all, while DCs need three kinds because a
// created, a fetched and a paint DC each have their own release function.
enum class GdiLedgerKind { Object, MadeDc, GotDc, PaintDc, Icon, ImageList, GdipImage };

class GdiLedger : public ImportLedger<GdiLedger, GdiLedgerKind> {
  public:
    explicit GdiLedger(HMODULE module) : ImportLedger(module) {}

  private:
    friend class ImportLedger<GdiLedger, GdiLedgerKind>;
    // Answers the name of the matching release function, not of the kind, so that a fault reads as
    // a sentence, such as "CreatePen released by DeleteDC". A cursor given to DestroyCursor also
    // goes by Kind::Icon, so a fault from there names DestroyIcon.
    static const char *kindName(Kind k) {
        switch (k) {
        case Kind::Object: return "DeleteObject";
        case Kind::MadeDc: return "DeleteDC";
        case Kind::GotDc: return "ReleaseDC";
        case Kind::PaintDc: return "EndPaint";
        case Kind::Icon: return "DestroyIcon";
        case Kind::ImageList: return "ImageList_Destroy";
        case Kind::GdipImage: return "GdipDisposeImage";
        }
        return "?";
    }
    static void made(void *h, const char *maker, Kind kind) {
        // Null is how these functions report failure, so a failed creation leaves no entry and
        // cannot look like a leak.
        if (!h) return;
        Guard g;
        // Assignment replaces an entry already kept under the same handle value, so the latest
        // maker is the one named in a fault. The count stays at 1, as this ledger never raises it.
        live()[h] = Entry{h, maker, kind, 1};
    }
    static bool isDc(Kind k) { return k == Kind::MadeDc || k == Kind::GotDc || k == Kind::PaintDc; }
    // Under Windows an object selected into a DC is not deleted.
    static bool selectedSomewhere(void *h) {
        // Asks GDI for the object's type and then looks at what each live DC has selected. Regions
        // fall out at the type test because selecting a region uses a copy, which leaves the
        // original free to be deleted. It takes no Guard itself, as its caller checkRelease
        // already holds one while live() is walked.
        DWORD type = GetObjectType(h);
        if (type != OBJ_PEN && type != OBJ_EXTPEN && type != OBJ_BRUSH && type != OBJ_FONT &&
            type != OBJ_BITMAP)
            return false;
        // GetObjectType tells extended pens apart, but GetCurrentObject knows only OBJ_PEN for
        // both sorts. Without this step a pen from ExtCreatePen would not be found as selected.
        UINT current = type == OBJ_EXTPEN ? OBJ_PEN : type;
        // Only DCs in the ledger are looked at, of all three kinds. An object selected into a DC
        // the module did not make or fetch through a replaced import goes unnoticed.
        for (const auto &e : live())
            if (isDc(e.second.kind) && GetCurrentObject(static_cast<HDC>(e.first), current) == h)
                return true;
        return false;
    }
    // Called before the real release, while the handle is still valid.
    static void checkRelease(void *h, Kind by) {
        Guard g;
        auto it = live().find(h);
        // An unknown handle is no fault here: stock objects and handles made elsewhere may be
        // passed to these functions too.
        if (it == live().end()) return;
        // At most one fault is recorded per call, and the wrong function comes first. DeleteObject
        // on a DC from CreateCompatibleDC finds MadeDc where Object is expected and records
        // "CreateCompatibleDC released by DeleteObject". The search through the DCs runs only when
        // the kind fits and is Object.
        if (it->second.kind != by)
            faults().push_back(std::string(it->second.maker) + " released by " + kindName(by));
        else if (by == Kind::Object && selectedSomewhere(h))
            faults().push_back(std::string(it->second.maker) + " deleted while selected into a DC");
    }
    static void released(void *h, bool ok) {
        // A refused release leaves the object alive, so its entry stays and still counts as held.
        if (!ok) return;
        Guard g;
        // The entry goes whatever its kind, so a release by the wrong function that succeeded is
        // reported as a fault but not as a leak as well. Erasing a handle that has no entry does
        // nothing.
        live().erase(h);
    }

    enum Fn {
// Pastes the prefix onto the function name: the CreatePen row yields fnCreatePen, the next one
// fnCreatePenIndirect, and so on in table order.
#define SIM_GDI_ENUM(dll, kind, R, name, params, args) fn##name,
        SIM_GDI_MAKERS(SIM_GDI_ENUM)
#undef SIM_GDI_ENUM
            fnCopyImage,
        fnBeginPaint,
        fnGdipCreateBitmapFromScan0,
        fnGdipCreateBitmapFromHBITMAP,
        fnGdipDisposeImage,
        fnDeleteObject,
        fnDeleteDC,
        fnReleaseDC,
        fnEndPaint,
        fnDestroyIcon,
        fnDestroyCursor,
        fnImageList_Destroy,
        fnCount
    };

#define SIM_GDI_STAND_IN(dll, kind, R, name, params, args)                                         \
    static R WINAPI on##name params {                                                              \
        R r = real<R(WINAPI *) params>(fn##name) args;                                             \
        made(reinterpret_cast<void *>(r), #name, Kind::kind);                                      \
        return r;                                                                                  \
    }
    SIM_GDI_MAKERS(SIM_GDI_STAND_IN)
#undef SIM_GDI_STAND_IN

    static HANDLE WINAPI onCopyImage(HANDLE h, UINT type, int cx, int cy, UINT flags) {
        // Written by hand because the kind of the result depends on an argument, which a table row
        // cannot express.
        HANDLE r = real<HANDLE(WINAPI *)(HANDLE, UINT, int, int, UINT)>(fnCopyImage)(h, type, cx,
                                                                                     cy, flags);
        // Icons and cursors share a kind, so anything but a bitmap goes under Icon and may be
        // given back by DestroyIcon or DestroyCursor.
        made(r, "CopyImage", type == IMAGE_BITMAP ? Kind::Object : Kind::Icon);
        return r;
    }
    // GDI+ answers a status (0: Ok) and hands the image out through its last parameter.
    static int WINAPI onGdipCreateBitmapFromScan0(INT w, INT h, INT stride, INT format, BYTE *scan0,
                                                  void **bitmap) {
        int r = real<int(WINAPI *)(INT, INT, INT, INT, BYTE *, void **)>(
            fnGdipCreateBitmapFromScan0)(w, h, stride, format, scan0, bitmap);
        // The output is read only after success, when GDI+ has filled it in. The return value is a
        // status and must not be recorded as a handle.
        if (r == 0 && bitmap) made(*bitmap, "GdipCreateBitmapFromScan0", Kind::GdipImage);
        return r;
    }
    static int WINAPI onGdipCreateBitmapFromHBITMAP(HBITMAP from, HPALETTE palette, void **bitmap) {
        int r = real<int(WINAPI *)(HBITMAP, HPALETTE, void **)>(fnGdipCreateBitmapFromHBITMAP)(
            from, palette, bitmap);
        // The new image is an object of its own. The source bitmap keeps its entry and still needs
        // DeleteObject.
        if (r == 0 && bitmap) made(*bitmap, "GdipCreateBitmapFromHBITMAP", Kind::GdipImage);
        return r;
    }
    static int WINAPI onGdipDisposeImage(void *image) {
        checkRelease(image, Kind::GdipImage);
        int r = real<int(WINAPI *)(void *)>(fnGdipDisposeImage)(image);
        // GDI+ reports success as 0, the reverse of a BOOL, so the status is compared and not
        // passed on as it is.
        released(image, r == 0);
        return r;
    }
// Builds a releaser for functions that take one handle and answer a BOOL. The check has to come
// before the real call, because GetObjectType and GetCurrentObject need the object to exist still.
// The entry goes only afterwards, once the result is known.
#define SIM_GDI_RELEASER(name, T, kind)                                                            \
    static BOOL WINAPI on##name(T h) {                                                             \
        checkRelease(h, Kind::kind);                                                               \
        BOOL r = real<BOOL(WINAPI *)(T)>(fn##name)(h);                                             \
        released(h, r);                                                                            \
        return r;                                                                                  \
    }
    // Kind::Object appears only in this line of the group, so only DeleteObject leads to the test
    // for an object still selected. The two lines for icons and cursors use the same kind, so
    // either function may release what the other's maker created.
    SIM_GDI_RELEASER(DeleteObject, HGDIOBJ, Object)
    SIM_GDI_RELEASER(DeleteDC, HDC, MadeDc)
    SIM_GDI_RELEASER(DestroyIcon, HICON, Icon)
    SIM_GDI_RELEASER(DestroyCursor, HCURSOR, Icon)
    SIM_GDI_RELEASER(ImageList_Destroy, HIMAGELIST, ImageList)
#undef SIM_GDI_RELEASER
    static int WINAPI onReleaseDC(HWND w, HDC h) {
        // Only the DC is looked up; the window is handed on without being compared with the one
        // given to GetDC. A DC from CreateCompatibleDC passed here is recorded as a fault.
        checkRelease(h, Kind::GotDc);
        int r = real<int(WINAPI *)(HWND, HDC)>(fnReleaseDC)(w, h);
        // ReleaseDC answers 0 when the DC was not released, and the entry then stays.
        released(h, r != 0);
        return r;
    }
    static HDC WINAPI onBeginPaint(HWND w, PAINTSTRUCT *ps) {
        HDC r = real<HDC(WINAPI *)(HWND, PAINTSTRUCT *)>(fnBeginPaint)(w, ps);
        // BeginPaint returns the same DC that it stores in ps->hdc, which is how onEndPaint finds
        // this entry again.
        made(r, "BeginPaint", Kind::PaintDc);
        return r;
    }
    static BOOL WINAPI onEndPaint(HWND w, const PAINTSTRUCT *ps) {
        // The DC is read from the structure before the real call, so ps must be the one that
        // BeginPaint filled in.
        checkRelease(ps->hdc, Kind::PaintDc);
        BOOL r = real<BOOL(WINAPI *)(HWND, const PAINTSTRUCT *)>(fnEndPaint)(w, ps);
        released(ps->hdc, true); // EndPaint always ends the paint
        return r;
    }

    // The table is built on first use and lives until the process ends. Row n must describe the
    // function whose Fn value is n. A row too many does not compile, but a missing one does: the
    // rows after it move up, the last stays zeroed, and the numbers no longer match. A new
    // function therefore needs its enumerator and its row at the same place.
    static std::array<Hook, fnCount> &hooks() {
        static std::array<Hook, fnCount> h = {{
#define SIM_GDI_HOOK(dll, kind, R, name, params, args)                                             \
    {dll, #name, reinterpret_cast<void *>(&on##name), nullptr},
            SIM_GDI_MAKERS(SIM_GDI_HOOK)
#undef SIM_GDI_HOOK
                {"user32.dll", "CopyImage", reinterpret_cast<void *>(&onCopyImage), nullptr},
            {"user32.dll", "BeginPaint", reinterpret_cast<void *>(&onBeginPaint), nullptr},
            {"gdiplus.dll", "GdipCreateBitmapFromScan0",
             reinterpret_cast<void *>(&onGdipCreateBitmapFromScan0), nullptr},
            {"gdiplus.dll", "GdipCreateBitmapFromHBITMAP",
             reinterpret_cast<void *>(&onGdipCreateBitmapFromHBITMAP), nullptr},
            {"gdiplus.dll", "GdipDisposeImage", reinterpret_cast<void *>(&onGdipDisposeImage),
             nullptr},
            {"gdi32.dll", "DeleteObject", reinterpret_cast<void *>(&onDeleteObject), nullptr},
            {"gdi32.dll", "DeleteDC", reinterpret_cast<void *>(&onDeleteDC), nullptr},
            {"user32.dll", "ReleaseDC", reinterpret_cast<void *>(&onReleaseDC), nullptr},
            {"user32.dll", "EndPaint", reinterpret_cast<void *>(&onEndPaint), nullptr},
            {"user32.dll", "DestroyIcon", reinterpret_cast<void *>(&onDestroyIcon), nullptr},
            {"user32.dll", "DestroyCursor", reinterpret_cast<void *>(&onDestroyCursor), nullptr},
            {"comctl32.dll", "ImageList_Destroy", reinterpret_cast<void *>(&onImageList_Destroy),
             nullptr},
        }};
        // Returned by reference, so whatever is written into a row is there for the next caller.
        return h;
    }
};

} // namespace sim

#undef SIM_GDI_MAKERS
