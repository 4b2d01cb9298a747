// pecheck FILE EXPORTS ALLOWED: checks a built plug-in's tables. EXPORTS is the exact,
// comma-separated export list; ALLOWED the DLLs its import table may name.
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

std::vector<std::string> split(const std::string &s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Image {
    std::vector<uint8_t> bytes;
    struct Section {
        uint32_t va, vsize, raw, rawSize;
    };
    std::vector<Section> sections;

    template <class T> bool read(size_t off, T &v) const {
        if (off + sizeof(T) > bytes.size()) return false;
        std::memcpy(&v, bytes.data() + off, sizeof(T));
        return true;
    }
    long fileOffset(uint32_t rva) const {
        for (const Section &s : sections)
            if (rva >= s.va && rva < s.va + std::max(s.vsize, s.rawSize)) return s.raw + (rva - s.va);
        return -1;
    }
    std::string text(uint32_t rva) const {
        long at = fileOffset(rva);
        std::string s;
        while (at >= 0 && static_cast<size_t>(at) < bytes.size() && bytes[at]) s += static_cast<char>(bytes[at++]);
        return s;
    }
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pecheck FILE EXPORTS ALLOWED\n");
        return 2;
    }
    std::string path = argv[1];
    if (!path.empty() && path[0] == '/') path = "Z:" + path; // run under Wine
    std::ifstream f(path, std::ios::binary);
    Image img;
    img.bytes.assign(std::istreambuf_iterator<char>(f), {});
    uint32_t pe = 0;
    uint16_t machine = 0, nsec = 0, optSize = 0, magic = 0;
    if (!img.read(0x3c, pe) || !img.read(pe + 4, machine) || !img.read(pe + 6, nsec) ||
        !img.read(pe + 20, optSize) || !img.read(pe + 24, magic)) {
        std::printf("%s: not a PE file\n", argv[1]);
        return 1;
    }
    int failures = 0;
    if (machine != 0x14c || magic != 0x10b) {
        std::printf("not a 32-bit x86 image (machine %x, magic %x)\n", machine, magic);
        ++failures;
    }
    size_t table = pe + 24 + optSize;
    for (int i = 0; i < nsec; ++i) {
        Image::Section s{};
        img.read(table + 40 * i + 8, s.vsize);
        img.read(table + 40 * i + 12, s.va);
        img.read(table + 40 * i + 16, s.rawSize);
        img.read(table + 40 * i + 20, s.raw);
        img.sections.push_back(s);
    }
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
    std::sort(exports.begin(), exports.end());
    std::sort(want.begin(), want.end());
    if (exports != want) {
        std::printf("exports differ\n  have:");
        for (auto &e : exports) std::printf(" %s", e.c_str());
        std::printf("\n  want:");
        for (auto &e : want) std::printf(" %s", e.c_str());
        std::printf("\n");
        ++failures;
    }

    std::set<std::string> allowed;
    for (auto &a : split(argv[3])) allowed.insert(lower(a));
    if (importRva) {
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
                if (!lookup) img.read(d + 16, lookup);
                for (long t = img.fileOffset(lookup);; t += 4) {
                    uint32_t entry = 0;
                    if (t < 0 || !img.read(t, entry) || !entry) break;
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
    std::printf("%s: %d export(s), %s\n", argv[1], static_cast<int>(exports.size()),
                failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
