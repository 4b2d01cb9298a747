// libFuzzer: palette, colour-name and delete-list files and the "select" and "mypalette"
// settings of any bytes are read, and names registered, without reading or writing past a
// buffer; a palette that was read is written so that it reads back with the same colours.
#include "tintbox/colour_names.h"
#include "tintbox/palette_store.h"

#include <cstring>

namespace {

// A stand-in for the code page: bytes below 0x80 map one to one, others to '?'.
std::string toAnsi(const std::u16string &w) {
    std::string out;
    for (char16_t u : w)
        out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    return out;
}
std::u16string fromAnsi(const std::string &a) {
    std::u16string out;
    for (unsigned char c : a)
        out.push_back(c < 0x80 ? c : u'?');
    return out;
}
const tintbox::AnsiCodec kCodec{toAnsi, fromAnsi};

struct Yes : tintbox::Prompt {
    bool askYesNo(const std::string &, const char *) override { return true; }
    void tell(const std::string &, const char *) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tintbox::Palette p = tintbox::defaultPalette();
    tintbox::TextEncoding e = tintbox::parsePalette(data, size, kCodec, p);
    for (const auto &entry : p.entries)
        if (std::strlen(entry.name) > tintbox::kNameMax) __builtin_trap();
    // What is written reads back with every colour.
    std::vector<uint8_t> written = tintbox::formatPalette(p, e, kCodec);
    tintbox::Palette back = tintbox::defaultPalette();
    tintbox::parsePalette(written.data(), written.size(), kCodec, back);
    for (int j = 0; j < tintbox::kPaletteSize; ++j)
        if (back.entries[j].colour != p.entries[j].colour) __builtin_trap();
    std::string name(reinterpret_cast<const char *>(data), size < 8 ? size : 8);
    name.resize(std::strlen(name.c_str()));
    tintbox::lookupColourName(data, size, kCodec, name.c_str());
    Yes yes;
    tintbox::registerColourName(data, size, kCodec, name.c_str(), 0x123456, yes);
    std::string text(reinterpret_cast<const char *>(data), size);
    tintbox::validatePaletteName(text.c_str());
    uint32_t my[tintbox::kMyPaletteSize] = {};
    tintbox::parseMyPalette(text.c_str(), my);
    std::string folder, pname;
    tintbox::splitSelect(text.c_str(), folder, pname);
    if (folder.size() > tintbox::kIdentityMax || pname.size() > tintbox::kIdentityMax)
        __builtin_trap();
    for (const std::string &path : tintbox::parseDeleteList(data, size))
        if (path.empty() || path.find('\0') != std::string::npos ||
            path.find('\n') != std::string::npos)
            __builtin_trap();
    return 0;
}
