// pecheck FILE EXPORTS ALLOWED VERSION DESCRIPTION [DEBUGFILE]: checks a built plug-in as
// it ships. EXPORTS is the exact, comma-separated export list; ALLOWED the DLLs its import
// table may name; VERSION and DESCRIPTION what its version resource must state. The file
// must carry no debug information, only a debug link to DEBUGFILE (name and checksum), and
// make no function's static on first use.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Empty items are dropped: "a,,b" gives a and b, and an empty argument gives an empty list.
std::vector<std::string> split(const std::string &s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values other than EOF, which a signed
    // char above 0x7F would become.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The file's bytes as stored on disk, with its section table. Headers and tables refer to each
// other by RVA, the address relative to the loaded image, so following such a reference goes
// through fileOffset first.
struct Image {
    std::vector<uint8_t> bytes;
    struct Section {
        std::string name;
        // va and vsize place the section in memory, raw and rawSize in the file.
        uint32_t va, vsize, raw, rawSize;
    };
    std::vector<Section> sections;

    // Copies with memcpy because the offset need not be aligned for T. When it returns false v
    // keeps its old value, so callers that ignore the result rely on having set it to zero.
    template <class T> bool read(size_t off, T &v) const {
        if (off + sizeof(T) > bytes.size()) return false;
        std::memcpy(&v, bytes.data() + off, sizeof(T));
        return true;
    }
    // With va 0x1000 and raw 0x400, RVA 0x1010 becomes file offset 0x410. The larger of the two
    // sizes bounds the section, since either may exceed the other through padding or zero-filled
    // data. An RVA outside the sections gives -1.
    long fileOffset(uint32_t rva) const {
        for (const Section &s : sections)
            if (rva >= s.va && rva < s.va + std::max(s.vsize, s.rawSize))
                return s.raw + (rva - s.va);
        return -1;
    }
    // Reads up to a null byte or the end of the file. An RVA that no section holds gives an empty
    // string.
    std::string text(uint32_t rva) const {
        long at = fileOffset(rva);
        std::string s;
        while (at >= 0 && static_cast<size_t>(at) < bytes.size() && bytes[at])
            s += static_cast<char>(bytes[at++]);
        return s;
    }
};

std::string winPath(std::string p) {
    if (!p.empty() && p[0] == '/') p = "Z:" + p; // run under Wine
    return p;
}

std::string baseName(const std::string &p) {
    size_t at = p.find_last_of("/\\");
    return at == std::string::npos ? p : p.substr(at + 1);
}

// A file that cannot be opened gives an empty string, which checkStripped reports as a mismatch.
std::string readAll(const std::string &path) {
    std::ifstream f(winPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The checksum of a debug link (CRC-32, reflected, polynomial 0xEDB88320).
uint32_t crc32(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // One round for each bit, lowest first. The subtraction turns a low bit of 1 into a mask
        // of all ones and 0 into zero, so the polynomial is applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A section name "/n" stands for the text at offset n of the string table, which follows
// the symbol table.
std::string longName(const Image &img, uint32_t pe, const char *name) {
    uint32_t symbols = 0, symbolCount = 0, at = 0;
    if (name[0] != '/' || std::sscanf(name + 1, "%u", &at) != 1 || !img.read(pe + 12, symbols) ||
        !img.read(pe + 16, symbolCount) || !symbols)
        return name;
    // A symbol record takes 18 bytes. With the table at 4096, 10 symbols and the name "/4", the
    // text is at 4096 + 180 + 4 = 4280. A count of zero still works: the strings then start where
    // the symbols would.
    size_t off = symbols + 18ull * symbolCount + at;
    std::string s;
    while (off < img.bytes.size() && img.bytes[off])
        s += static_cast<char>(img.bytes[off++]);
    // Text that is empty or beyond the file falls back to the raw name.
    return s.empty() ? name : s;
}

// Whether a COFF symbol table (as the separate debug file carries) names the symbol.
bool namesSymbol(const std::string &file, const std::string &symbol) {
    // Reads past the end give 0, which leads to the "no table" answer below when a header field is
    // absent.
    auto word = [&](size_t off) -> uint32_t {
        uint32_t v = 0;
        if (off + 4 <= file.size()) std::memcpy(&v, file.data() + off, 4);
        return v;
    };
    uint32_t pe = word(0x3c), table = word(pe + 12), count = word(pe + 16);
    size_t strings = table + 18ull * count;
    if (!table || strings > file.size()) return false;
    // Byte 17 of a record counts the auxiliary records after it. They are not symbols and must be
    // skipped: record 5 with two of them leads on to record 8.
    for (size_t i = 0; i < count; i += 1 + static_cast<uint8_t>(file[table + 18 * i + 17])) {
        size_t at = table + 18 * i;
        std::string name;
        // Four zero bytes mean that the next four hold an offset into the string table. Otherwise
        // the name sits in the record itself, where one of exactly eight characters has no
        // terminator.
        if (word(at) == 0) {
            for (size_t k = strings + word(at + 4); k < file.size() && file[k]; ++k)
                name += file[k];
        } else {
            name.assign(file.data() + at, strnlen(file.data() + at, 8));
        }
        if (name == symbol) return true;
    }
    return false;
}

// No symbols, no debug section, and a debug link naming the separate debug file with its
// checksum.
int checkStripped(const Image &img, uint32_t pe, const char *debugFile) {
    int failures = 0;
    uint32_t symbolCount = 0;
    img.read(pe + 16, symbolCount);
    if (symbolCount) {
        std::printf("carries a symbol table (%u symbols)\n", symbolCount);
        ++failures;
    }
    const Image::Section *link = nullptr;
    for (const Image::Section &s : img.sections) {
        if (s.name.rfind(".debug", 0) == 0 || s.name.rfind(".zdebug", 0) == 0) {
            std::printf("debug section %s\n", s.name.c_str());
            ++failures;
        }
        // This name is longer than the eight bytes of a section header, so it matches only because
        // longName has already resolved it.
        if (s.name == ".gnu_debuglink") link = &s;
    }
    // Without DEBUGFILE the link and the guard check below are both left out.
    if (!debugFile) return failures;
    if (!link || link->raw + link->rawSize > img.bytes.size()) {
        std::printf("no debug link\n");
        return failures + 1;
    }
    std::string body(reinterpret_cast<const char *>(img.bytes.data()) + link->raw, link->rawSize);
    std::string name = body.substr(0, body.find('\0'));
    // The section holds the name, its null, padding to a multiple of four, then the checksum. A
    // name of 8 characters takes 9 bytes with its null, and (8 + 4) & ~3 puts the checksum at 12.
    size_t at = (name.size() + 4) & ~size_t(3);
    uint32_t crc = 0;
    if (at + 4 <= body.size()) std::memcpy(&crc, body.data() + at, 4);
    // Serves two checks: its checksum against the link, and its symbol table, which a stripped
    // image no longer has.
    std::string debug = readAll(debugFile);
    if (name != baseName(debugFile) || debug.empty() || crc != crc32(debug)) {
        std::printf("debug link %s (crc %08x) does not match %s\n", name.c_str(), crc, debugFile);
        ++failures;
    }
    // A function's static made on first use goes through the C++ runtime's guard, whose
    // set-up allocates without checking: when memory runs out there, the host crashes.
    if (namesSymbol(debug, "___cxa_guard_acquire")) {
        std::printf("makes a function's static on first use (___cxa_guard_acquire)\n");
        ++failures;
    }
    return failures;
}

std::string versionValue(const std::vector<char> &info, const char *key) {
    char *value = nullptr;
    UINT size = 0;
    // The block's name is language 0x0411 followed by code page 0x04B0, which is 1200: the same
    // pair checkVersion expects in the translation entry.
    std::string query = std::string("\\StringFileInfo\\041104B0\\") + key;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void **>(&value), &size) ||
        !value)
        return "";
    // The reported size can include the terminator, so the text is cut at the first null.
    return std::string(value, strnlen(value, size));
}

// The version resource as Windows' file properties show it: Japanese, Unicode strings.
int checkVersion(const std::string &path, const std::string &version,
                 const std::string &description) {
    DWORD handle = 0, size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    // At least one byte, so that data() points to something even when there is no resource.
    std::vector<char> info(size ? size : 1);
    if (!size || !GetFileVersionInfoA(path.c_str(), 0, size, info.data())) {
        std::printf("no version resource\n");
        return 1;
    }
    int failures = 0;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT len = 0;
    unsigned v[4] = {};
    std::sscanf(version.c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    DWORD ms = (v[0] << 16) | v[1], ls = (v[2] << 16) | v[3];
    if (!VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &len) || !fixed ||
        fixed->dwSignature != 0xFEEF04BD || fixed->dwFileVersionMS != ms ||
        fixed->dwFileVersionLS != ls || fixed->dwProductVersionMS != ms ||
        fixed->dwProductVersionLS != ls || fixed->dwFileType != VFT_DLL) {
        std::printf("fixed version information is not %s for a DLL\n", version.c_str());
        ++failures;
    }
    WORD *lang = nullptr;
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&lang),
                        &len) ||
        len < 4 || lang[0] != 0x0411 || lang[1] != 1200) {
        std::printf("translation is not Japanese, Unicode\n");
        ++failures;
    }
    // The strings are compared exactly, so VERSION must be written as the resource spells it. Both
    // file names come from the path being checked, so a renamed plug-in fails.
    const std::pair<const char *, std::string> want[] = {
        {"FileDescription", description}, {"FileVersion", version},
        {"ProductVersion", version},      {"OriginalFilename", baseName(path)},
        {"InternalName", baseName(path)},
    };
    for (const auto &[key, value] : want) {
        std::string have = versionValue(info, key);
        if (have != value) {
            std::printf("version %s is \"%s\", want \"%s\"\n", key, have.c_str(), value.c_str());
            ++failures;
        }
    }
    if (versionValue(info, "ProductName").empty()) {
        std::printf("version ProductName is empty\n");
        ++failures;
    }
    return failures;
}

} // namespace

// Exits with 2 for wrong usage and 1 for an unreadable image or a failed check. Past the header
// test, failures are counted rather than returned at once, so that one run reports them together.
int main(int argc, char **argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr,
                     "usage: pecheck FILE EXPORTS ALLOWED VERSION DESCRIPTION [DEBUGFILE]\n");
        return 2;
    }
    std::string path = argv[1];
    if (!path.empty() && path[0] == '/') path = "Z:" + path; // run under Wine
    std::ifstream f(path, std::ios::binary);
    Image img;
    img.bytes.assign(std::istreambuf_iterator<char>(f), {});
    uint32_t pe = 0;
    uint16_t machine = 0, nsec = 0, optSize = 0, magic = 0;
    // The field at 0x3c gives the offset of the PE header. After its four-byte signature come the
    // machine at 4, the section count at 6 and the optional header's size at 20; the optional
    // header begins at 24.
    if (!img.read(0x3c, pe) || !img.read(pe + 4, machine) || !img.read(pe + 6, nsec) ||
        !img.read(pe + 20, optSize) || !img.read(pe + 24, magic)) {
        std::printf("%s: not a PE file\n", argv[1]);
        return 1;
    }
    int failures = 0;
    // The directory offsets 96 and 104 used further down apply to this 32-bit header format.
    if (machine != 0x14c || magic != 0x10b) {
        std::printf("not a 32-bit x86 image (machine %x, magic %x)\n", machine, magic);
        ++failures;
    }
    // The section table follows the optional header, whose size is stored rather than fixed. Each
    // entry takes 40 bytes.
    size_t table = pe + 24 + optSize;
    for (int i = 0; i < nsec; ++i) {
        Image::Section s{};
        // One byte more than the field, because an eight-character name has no terminator.
        char name[9] = {};
        if (table + 40 * i + 8 <= img.bytes.size())
            std::memcpy(name, img.bytes.data() + table + 40 * i, 8);
        s.name = longName(img, pe, name);
        img.read(table + 40 * i + 8, s.vsize);
        img.read(table + 40 * i + 12, s.va);
        img.read(table + 40 * i + 16, s.rawSize);
        img.read(table + 40 * i + 20, s.raw);
        img.sections.push_back(s);
    }
    // The export and import directories are the first two entries, eight bytes apart. An RVA of
    // zero means that the image has no such table.
    uint32_t exportRva = 0, importRva = 0;
    img.read(pe + 24 + 96, exportRva);
    img.read(pe + 24 + 104, importRva);

    std::vector<std::string> exports;
    if (exportRva) {
        long ed = img.fileOffset(exportRva);
        uint32_t count = 0, namesRva = 0;
        img.read(ed + 24, count);
        img.read(ed + 32, namesRva);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t nameRva = 0;
            img.read(img.fileOffset(namesRva) + 4 * i, nameRva);
            exports.push_back(img.text(nameRva));
        }
    }
    std::vector<std::string> want = split(argv[2]);
    // Both lists are sorted so that the order in the argument does not matter; a missing, extra or
    // repeated name still makes them differ.
    std::sort(exports.begin(), exports.end());
    std::sort(want.begin(), want.end());
    if (exports != want) {
        std::printf("exports differ\n  have:");
        for (auto &e : exports)
            std::printf(" %s", e.c_str());
        std::printf("\n  want:");
        for (auto &e : want)
            std::printf(" %s", e.c_str());
        std::printf("\n");
        ++failures;
    }

    std::set<std::string> allowed;
    for (auto &a : split(argv[3]))
        allowed.insert(lower(a));
    if (importRva) {
        // Import descriptors take 20 bytes each, and one without a name ends the list.
        for (long d = img.fileOffset(importRva);; d += 20) {
            uint32_t nameRva = 0, thunk = 0;
            if (!img.read(d + 12, nameRva) || !img.read(d, thunk)) break;
            if (!nameRva) break;
            std::string dll = img.text(nameRva);
            std::printf("imports %s\n", dll.c_str());
            if (!allowed.count(lower(dll))) {
                std::printf("  not allowed: %s\n", dll.c_str());
                ++failures;
            }
            // From the hub, siblings take exactly one function, bound by name.
            if (lower(dll) == "hubcore.auf") {
                uint32_t lookup = thunk;
                // Some linkers leave the lookup table out. The address table at 16 holds the same
                // entries in the file, before loading overwrites them.
                if (!lookup) img.read(d + 16, lookup);
                for (long t = img.fileOffset(lookup);; t += 4) {
                    uint32_t entry = 0;
                    if (t < 0 || !img.read(t, entry) || !entry) break;
                    // The top bit marks an import by ordinal, which has no name and so counts as
                    // unexpected. Otherwise the entry is the RVA of a two-byte hint with the name
                    // right after it, hence the + 2.
                    std::string name = (entry & 0x80000000u) ? "#ordinal" : img.text(entry + 2);
                    std::printf("  %s\n", name.c_str());
                    if (name != "PelkoGetMemoryData") {
                        std::printf("  unexpected import from hubcore.auf: %s\n", name.c_str());
                        ++failures;
                    }
                }
            }
        }
    }
    failures += checkStripped(img, pe, argc == 7 ? argv[6] : nullptr);
    failures += checkVersion(path, argv[4], argv[5]);
    std::printf("%s: %d export(s), %s\n", argv[1], static_cast<int>(exports.size()),
                failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
