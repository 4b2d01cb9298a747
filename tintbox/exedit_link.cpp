/*
 * Carries colours and project settings between this program and exedit. Addresses come from the
 * hub at each call and pass accessible() before they are read or written, so a missing table makes
 * the operation do nothing. Setting a colour in the settings dialog follows a chain from the shown
 * object to a filter slot, then to the colour's bytes and the row that displays it. A timeline
 * drop writes an object file, sends the timeline a file-drop message for it and deletes the file
 * again. refreshProjectInfo fills app.project, from which the drop text takes its header, so it
 * belongs before a drop.
 */
#include "tintbox/exedit_link.h"
#include "tintbox/win_files.h"

#include "host/hub_memory_data.h"
#include "host/memory_ids.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tintbox {

namespace {

// ExeditObject fields used here.
constexpr uint32_t kObjRedirect = 0x50, kObjFilterSlots = 0x54, kFilterSlotStride = 12;
// Rows are 24 bytes apart; the four bytes at +4 hold the handle of the window that shows the row's
// text.
constexpr uint32_t kParameterRowSize = 24, kRowTextField = 4;
constexpr int kSectionMarkerBase = 4500;

// Copies the bytes instead of dereferencing a cast pointer, so the address need not be aligned for
// T. The caller checks the address first.
template <class T> T readAt(uintptr_t address) {
    T v;
    std::memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
    return v;
}

// Whether n bytes at address are committed memory this process may read (or write). Other
// plug-ins and other exedit versions can leave an address the hub answers without memory.
bool accessible(uintptr_t address, size_t n, bool write) {
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const DWORD writable =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    uintptr_t end = address + n;
    // Refuses null and a range that wraps past the top of the address space.
    if (!address || end < address) return false;
    // VirtualQuery describes one run of pages with equal attributes, so a range may need several
    // queries. For 8 bytes at 0x1FFC with a region ending at 0x2000, the second query starts at
    // 0x2000. Guard pages are refused because touching one raises an exception.
    while (address < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(reinterpret_cast<const void *>(address), &mbi, sizeof mbi) ||
            mbi.State != MEM_COMMIT || (mbi.Protect & PAGE_GUARD) ||
            !(mbi.Protect & (write ? writable : readable)))
            return false;
        address = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    }
    return true;
}

// The hub gives the address of a 32-bit cell, and the cell holds the handle. A zero id result or
// an unreadable cell gives null.
HWND windowInCell(int32_t id) {
    uint32_t cell = PelkoGetMemoryData(id);
    return cell && accessible(cell, 4, false)
               ? reinterpret_cast<HWND>(static_cast<uintptr_t>(readAt<uint32_t>(cell)))
               : nullptr;
}

bool keyDown(int vk) {
    // The high bit means the key is down now; the low bit, about earlier presses, is masked out.
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

// Where the colour of a filter type lies in its data, and which of its rows shows it.
struct ColourPlace {
    int offset, row;
};
// The offset counts bytes from the start of the filter's data, and the row counts from the
// filter's first control. Types 3 and 75 have two places, and Ctrl picks the second. Other types
// return false, and then the caller writes nothing.
bool colourPlaceFor(int type, bool ctrl, ColourPlace &place) {
    switch (type) {
    case 3: place = ctrl ? ColourPlace{16, 1} : ColourPlace{12, 0}; return true;
    case 4: place = {8, 1}; return true;
    case 6: place = {296, 1}; return true;
    case 23:
    case 24:
    case 35:
    case 73:
    case 74: place = {4, 0}; return true;
    case 25:
    case 28:
    case 29:
    case 33:
    case 34: place = {4, 1}; return true;
    case 37: place = {4, 2}; return true;
    case 75: place = ctrl ? ColourPlace{12, 3} : ColourPlace{8, 2}; return true;
    default: return false;
    }
}

// The filter section of the dialog the cursor is over.
int filterSlotAt(HWND dialog, POINT cursor) {
    HWND first = GetDlgItem(dialog, kSectionMarkerBase + 1);
    // Without a visible first marker there is just section 0.
    if (!first || !IsWindowVisible(first)) return 0;
    RECT r;
    GetWindowRect(first, &r);
    // Compares with the marker's middle, both sides doubled to avoid halving. For a marker from
    // 100 to 110 the sum is 210: y = 105 gives 210 and stays in section 0, y = 106 gives 212 and
    // lies beyond it.
    if (2 * cursor.y <= r.top + r.bottom) return 0;
    int c = 2;
    for (;;) {
        HWND marker = GetDlgItem(dialog, kSectionMarkerBase + c);
        if (!marker || !IsWindowVisible(marker)) break;
        GetWindowRect(marker, &r);
        // Stops at the first marker whose middle is not above the cursor, which relies on the
        // markers running from top to bottom.
        if (!(r.top + r.bottom < 2 * cursor.y)) break;
        ++c;
    }
    // c is the first marker not passed, so the section is the one before it: if marker 2 already
    // lies below the cursor, the result is 1.
    return c - 1;
}

// X positions of successive dropped figures, indexed by app.figureTurn, which must stay within
// 0-6. The fifth figure jumps from 150 to -150.
constexpr int kFigureOffsets[7] = {0, 50, 100, 150, -150, -100, -50};

// WriteFile translates no line ends, so each LF of the object text gets its CR here.
std::string textMode(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

} // namespace

int exeditVersion() {
    return static_cast<int>(PelkoGetMemoryData(MEM_EXEDIT_VERSION));
}
HWND settingsDialog() {
    return windowInCell(MEM_OBJECT_DIALOG_CELL);
}
HWND timelineWindow() {
    return windowInCell(MEM_TIMELINE_CELL);
}

bool hitsWindow(HWND hit, HWND target) {
    if (!hit || !target || !IsWindow(target) || !IsWindowVisible(target)) return false;
    // target is not null at this point, so a hit without a parent cannot match through a null
    // GetParent result.
    return hit == target || GetParent(hit) == target;
}

void applyPaletteToEditor() {
    uint32_t base = PelkoGetMemoryData(MEM_COLOUR_PALETTE);
    // The whole table is checked before the first write, so it is replaced completely or not at
    // all. A base of 0 fails the check too.
    if (!accessible(base, 4u * kPaletteSize, true)) return;
    auto *slots = reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(base));
    for (int j = 0; j < kPaletteSize; ++j)
        slots[j] = swapRedBlue(app.palette.entries[j].colour & 0xFFFFFF);
}

// Changes only the colours; the entries' names stay. On false the palette is untouched.
bool takePaletteFromEditor(Palette &palette) {
    uint32_t base = PelkoGetMemoryData(MEM_COLOUR_PALETTE);
    if (!accessible(base, 4u * kPaletteSize, false)) return false;
    for (int j = 0; j < kPaletteSize; ++j)
        palette.entries[j].colour = swapRedBlue(readAt<uint32_t>(base + 4u * j) & 0xFFFFFF);
    return true;
}

void refreshProjectInfo(FILTER *fp, EDIT_HANDLE edit) {
    HOST_FUNCS *host = fp ? fp->exfunc : nullptr;
    if (!host) return;
    // With a project open its own figures are used. If that query fails, the earlier values stay,
    // and the ini file is not consulted.
    if (host->query_edit_open && host->query_edit_open(edit)) {
        MEDIA_INFO mi{};
        if (host->query_edit_file_info && host->query_edit_file_info(edit, &mi)) {
            app.project = {mi.width, mi.height, mi.rate, mi.scale, mi.audio_rate, mi.audio_ch};
        }
        return;
    }
    char ini[MAX_PATH + 4] = "";
    DWORD n = GetModuleFileNameA(nullptr, ini, MAX_PATH);
    // A result of MAX_PATH means the path was cut, and fewer than 3 characters leave no extension
    // to replace.
    if (n < 3 || n >= MAX_PATH) return;
    // Overwrites the last three characters and the terminator, so "host.exe" becomes "host.ini".
    // This expects a three-letter extension.
    std::memcpy(ini + n - 3, "ini", 4);
    const char *section = "拡張編集";
    app.project.width = static_cast<int>(GetPrivateProfileIntA(section, "new_w", 640, ini));
    app.project.height = static_cast<int>(GetPrivateProfileIntA(section, "new_h", 360, ini));
    app.project.rate = static_cast<int>(GetPrivateProfileIntA(section, "new_fps", 30, ini));
    // The ini value is a whole number of frames per second, so rate / scale needs no divisor but
    // 1.
    app.project.scale = 1;
    app.project.audioRate = static_cast<int>(GetPrivateProfileIntA(section, "new_hz", 44100, ini));
    app.project.audioCh = 2;
}

namespace {

// The object the settings dialog shows, after its +0x50 redirect: its record, or 0 when
// exedit's tables do not lead to a record that can be read whole. Other plug-ins write
// these tables too, so the index is held to the object count and every cell is checked.
uintptr_t shownObjectRecord(uint32_t size) {
    const uint32_t shownCell = PelkoGetMemoryData(MEM_SHOWN_OBJECT_INDEX);
    const uint32_t arrayCell = PelkoGetMemoryData(MEM_OBJECT_ARRAY_CELL);
    const uint32_t countCell = PelkoGetMemoryData(MEM_SORTED_COUNT_CELL);
    if (!accessible(shownCell, 4, false) || !accessible(arrayCell, 4, false) ||
        !accessible(countCell, 4, false))
        return 0;
    const uintptr_t objects = readAt<uint32_t>(arrayCell);
    const int32_t count = readAt<int32_t>(countCell);
    // Works out the record address in 64 bits so that a large index times size cannot wrap. An
    // index outside 0 to count - 1, or a record not readable in full, gives 0.
    auto recordOf = [&](int32_t i) -> uintptr_t {
        if (!objects || i < 0 || i >= count) return 0;
        const uint64_t at = objects + static_cast<uint64_t>(i) * size;
        if (at + size > UINTPTR_MAX) return 0;
        return accessible(static_cast<uintptr_t>(at), size, false) ? static_cast<uintptr_t>(at) : 0;
    };
    const uintptr_t shown = recordOf(readAt<int32_t>(shownCell));
    if (!shown) return 0;
    // Reading at +0x50 needs a record that long; the caller has already held size to at least 84 +
    // 12 = 96. A redirect of -1 means the shown object itself, and any other value is followed
    // once.
    const int32_t redirect = readAt<int32_t>(shown + kObjRedirect);
    return redirect == -1 ? shown : recordOf(redirect);
}

} // namespace

void setColourInSettingsDialog(uint32_t colour) {
    HWND dialog = settingsDialog();
    const uint32_t size = PelkoGetMemoryData(MEM_OBJECT_SIZE);
    const uint32_t extCell = PelkoGetMemoryData(MEM_EXTENDED_DATA_CELL);
    const uint32_t extField = PelkoGetMemoryData(MEM_EXTENDED_OFFSET_FIELD);
    const uint32_t rows = PelkoGetMemoryData(MEM_PARAMETER_ROWS);
    if (!dialog || !size || !extCell || !extField || !rows) return;
    POINT cursor;
    GetCursorPos(&cursor);
    // The section comes from the cursor's present position, so this must run while the cursor is
    // still over the section meant.
    const uint32_t slot = static_cast<uint32_t>(filterSlotAt(dialog, cursor));
    const bool ctrl = keyDown(VK_CONTROL);
    // The slot and the extended-data offset must lie inside the record.
    const uint64_t slotEnd =
        kObjFilterSlots + static_cast<uint64_t>(kFilterSlotStride) * (slot + 1);
    // For slot 2 the record must reach 84 + 12 * 3 = 120 bytes.
    if (slotEnd > size || static_cast<uint64_t>(extField) + 4 > size) return;
    const uintptr_t object = shownObjectRecord(size);
    if (!object) return;

    // Within a slot the filter type is at +0, the 16-bit index of its first control at +6 and the
    // offset of its data at +8.
    const uintptr_t filterSlot = object + kObjFilterSlots + kFilterSlotStride * slot;
    const int32_t type = readAt<int32_t>(filterSlot);
    const int16_t firstControl = readAt<int16_t>(filterSlot + 6);
    const int32_t dataOffset = readAt<int32_t>(filterSlot + 8);
    ColourPlace place;
    if (!colourPlaceFor(type, ctrl, place) || !accessible(extCell, 4, false)) return;
    // Nothing is written unless the colour's place and its row can both be reached.
    const uintptr_t target =
        readAt<uint32_t>(extCell) + readAt<int32_t>(object + extField) + dataOffset + place.offset;
    const int32_t rowIndex = firstControl + place.row;
    // A negative index wraps in this cast, but the test below rejects it before row is used.
    const uintptr_t row = rows + kParameterRowSize * static_cast<uint32_t>(rowIndex);
    if (rowIndex < 0 || !accessible(target, 4, true) || !accessible(row + kRowTextField, 4, false))
        return;
    const int red = (colour >> 16) & 0xFF, green = (colour >> 8) & 0xFF, blue = colour & 0xFF;
    // The colour lies in memory as red, green, blue and a zero byte, so all four bytes at the
    // target are replaced.
    const uint8_t bytes[4] = {static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                              static_cast<uint8_t>(blue), 0};
    std::memcpy(reinterpret_cast<void *>(target), bytes, 4);
    // Sent rather than posted: the dialog has handled the key before the field's text is set
    // below.
    SendMessageA(dialog, WM_KEYDOWN, VK_F5, 0);
    HWND field =
        reinterpret_cast<HWND>(static_cast<uintptr_t>(readAt<uint32_t>(row + kRowTextField)));
    char text[64];
    std::snprintf(text, sizeof text, "RGB ( %d , %d , %d )", red, green, blue);
    if (field) SetWindowTextA(field, text);
}

// The first held key in table order wins, so C with T gives 1. With none of them held the type is
// 2.
int figureTypeFromKeys() {
    static const struct {
        int key, type;
    } kKeys[] = {{'C', 1}, {'T', 3}, {'P', 4}, {'H', 5}, {'S', 6}, {'B', 0}};
    for (const auto &k : kKeys)
        if (keyDown(k.key)) return k.type;
    return 2;
}

std::string dropObjectText(uint32_t colour, bool shift, bool ctrl, int figureType) {
    const ProjectInfo &p = app.project;
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "[exedit]\nwidth=%d\nheight=%d\nrate=%d\nscale=%d\nlength=10\naudio_rate=%d\n"
                  "audio_ch=%d\n",
                  p.width, p.height, p.rate, p.scale, p.audioRate, p.audioCh);
    std::string text = buf;
    unsigned c = colour & 0xFFFFFF;
    // Shift or Ctrl makes a filter object, and figureType is then ignored. Ctrl alone adds the
    // overlay line; Shift leaves it out even when both are held.
    if (shift || ctrl) {
        std::snprintf(buf, sizeof buf,
                      "[0]\nstart=1\nend=10\nlayer=1\n%s[0.0]\n_name=単色化\n強さ=100.0\n"
                      "輝度を保持する=1\ncolor=%06x\n",
                      shift ? "" : "overlay=1\n", c);
        return text + buf;
    }
    text += "[0]\nstart=1\nend=10\nlayer=1\noverlay=1\ncamera=0\n";
    std::snprintf(buf, sizeof buf,
                  "[0.0]\n_name=図形\nサイズ=100\n縦横比=0.0\nライン幅=4000\ntype=%d\n"
                  "color=%06x\nname=\n",
                  figureType, c);
    text += buf;
    std::snprintf(buf, sizeof buf,
                  "[0.1]\n_name=標準描画\nX=%d.0\nY=0.0\nZ=0.0\n拡大率=100.00\n透明度=0.0\n"
                  "回転=0.00\nblend=0\n",
                  kFigureOffsets[app.figureTurn]);
    return text + buf;
}

void dropColourOnTimeline(uint32_t colour) {
    HWND timeline = timelineWindow();
    if (!timeline) return;
    // Read once, so the object text and the later step of figureTurn agree even if a key is
    // released meanwhile.
    bool shift = keyDown(VK_SHIFT), ctrl = keyDown(VK_CONTROL);
    std::string path = paletteFolder() + "dropcolor.exo";
    std::string text =
        textMode(dropObjectText(colour, shift, ctrl, shift || ctrl ? 0 : figureTypeFromKeys()));
    // Converted before the file is written: running out of memory here leaves no file behind.
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    bool wide = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
#pragma GCC diagnostic pop
    std::u16string widePath = systemCodec().fromAnsi(path);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as a failure, and the partial file is removed.
    if (!ok || written != text.size()) {
        DeleteFileA(path.c_str());
        return;
    }
    // A 20-byte header, the path, its terminator and one more that ends the list. A 10-character
    // path takes 20 + 22 + 2 = 44 bytes wide, or 20 + 10 + 2 = 32 as ANSI. The zeroed block
    // supplies both terminators.
    size_t size = wide ? 20 + 2 * (widePath.size() + 1) + 2 : 20 + path.size() + 2;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto *p = block ? static_cast<uint8_t *>(GlobalLock(block)) : nullptr;
    if (!p) {
        if (block) GlobalFree(block);
        DeleteFileA(path.c_str());
        return;
    }
    POINT pt;
    GetCursorPos(&pt);
    ScreenToClient(timeline, &pt);
    // The DROPFILES layout: offset of the path, drop point, 0 for client coordinates, and whether
    // the path is wide.
    const uint32_t head[5] = {20, static_cast<uint32_t>(pt.x), static_cast<uint32_t>(pt.y), 0,
                              wide ? 1u : 0u};
    std::memcpy(p, head, sizeof head);
    if (wide)
        std::memcpy(p + 20, widePath.data(), 2 * widePath.size());
    else
        std::memcpy(p + 20, path.data(), path.size());
    GlobalUnlock(block);
    // The receiver owns the block.
    SendMessageA(timeline, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
    // The send returns once the timeline's window procedure has finished, so the file exists
    // throughout the handling of the message.
    DeleteFileA(path.c_str());
    // Only a figure that was dropped moves the next one along.
    if (!shift && !ctrl) app.figureTurn = (app.figureTurn + 1) % 7;
}

} // namespace tintbox
