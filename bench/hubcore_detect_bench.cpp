// The hub's version detection as the shipped 32-bit plug-in runs it, under Wine: the
// detection's own sources, built as hubcore.auf is, read the benchmark's two files (in blocks
// of 64 KB, each scanned after its ReadFile) beside one plain read (ReadFile) of the same
// files, and beside a read-only mapping of each file scanned in one piece, for comparison. The
// cases take turns in a shuffled order each round, so a load on the machine hits all of them alike;
// each figure is the median of its rounds. The files are read once before the rounds and the first
// round is not kept, so every case finds them in the page cache.
//
//   hubcore_detect_bench [rounds]    prints "bench: <key> <ms> ms" lines for bench/table.py
#include "bench/detect_files.h"
#include "hubcore/hub_internal.h"
#include "hubcore/version_scan.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr DWORD kBlock = 256 * 1024;

// Environment paths come from the Linux side; Wine maps them through drive Z:.
std::string windowsPath(std::string p) {
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char &c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string scratchDir() {
    const char *v = std::getenv("SUITE_TESTDATA");
    std::string dir = v && *v ? windowsPath(v) : std::string("testdata");
    for (size_t i = 3; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '\\') CreateDirectoryA(dir.substr(0, i).c_str(), nullptr);
    return dir;
}

// One plain read of a file into a buffer kept between calls; the bytes read, or 0.
size_t plainRead(const std::string &path, std::vector<uint8_t> &buffer) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    size_t total = 0;
    DWORD got = 0;
    while (ReadFile(file, buffer.data(), kBlock, &got, nullptr) && got > 0)
        total += got;
    CloseHandle(file);
    return total;
}

// What the mapping costs without the scan: opens the file, and with `map` maps it and
// unmaps it again, reading a byte of every page in between when `touch` is set. The sum of
// the bytes read plus one, or 0 when the file cannot be opened or mapped.
size_t openAndMap(const std::string &path, bool map, bool touch) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    size_t sum = 1;
    if (map) {
        LARGE_INTEGER size;
        HANDLE mapping = GetFileSizeEx(file, &size)
                             ? CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                             : nullptr;
        const volatile uint8_t *view =
            mapping ? static_cast<const uint8_t *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0))
                    : nullptr;
        if (view && touch)
            for (LONGLONG i = 0; i < size.QuadPart; i += 4096)
                sum += view[i];
        if (view) UnmapViewOfFile(const_cast<const uint8_t *>(view));
        if (mapping) CloseHandle(mapping);
        if (!view) sum = 0;
    }
    CloseHandle(file);
    return sum;
}

// For comparison, the way the detection read before: a read-only mapping of each file,
// scanned in one piece.
template <class Scan> bool scanMapped(const std::string &path, Scan &scan) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    HANDLE mapping = GetFileSizeEx(file, &size)
                         ? CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                         : nullptr;
    const void *view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view) {
        scan.feed(static_cast<const uint8_t *>(view), static_cast<size_t>(size.QuadPart));
        scan.finish();
        UnmapViewOfFile(view);
    }
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);
    return view != nullptr;
}

enum class Way { Hub, HubSse2, PlainRead, Mapped, OpenClose, MapOnly, MapTouch, InMemory };

struct Case {
    std::string key;
    const detect_files::FilePair *files;
    Way way;
    std::vector<double> ms;
};

// Runs a case once; false when its answer is wrong.
bool runCase(const Case &c, std::vector<uint8_t> &buffer) {
    if (c.way == Way::PlainRead)
        return plainRead(c.files->host, buffer) == detect_files::kHostSize &&
               plainRead(c.files->exedit, buffer) == detect_files::kExeditSize;
    if (c.way == Way::OpenClose || c.way == Way::MapOnly || c.way == Way::MapTouch) {
        bool map = c.way != Way::OpenClose, touch = c.way == Way::MapTouch;
        return openAndMap(c.files->host, map, touch) && openAndMap(c.files->exedit, map, touch);
    }
    if (c.way == Way::InMemory) {
        hub::HostVersionScan host;
        hub::ExeditVersionScan exedit;
        const std::string &h = c.files->hostBytes, &e = c.files->exeditBytes;
        host.feed(reinterpret_cast<const uint8_t *>(h.data()), h.size());
        host.finish();
        exedit.feed(reinterpret_cast<const uint8_t *>(e.data()), e.size());
        exedit.finish();
        return host.index() == 56 && exedit.index() == 52;
    }
    hub::ScanLoops loops = c.way == Way::HubSse2 ? hub::ScanLoops::Sse2 : hub::bestScanLoops();
    hub::HostVersionScan host(loops);
    hub::ExeditVersionScan exedit(loops);
    bool read = c.way == Way::Mapped
                    ? scanMapped(c.files->host, host) && scanMapped(c.files->exedit, exedit)
                    : hub::scanVersionFile(c.files->host.c_str(), host) &&
                          hub::scanVersionFile(c.files->exedit.c_str(), exedit);
    return read && host.index() == 56 && std::strcmp(host.text(), "1.10") == 0 &&
           exedit.index() == 52 && std::strcmp(exedit.text(), "0.92") == 0;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 61;
    if (rounds < 2) rounds = 2;
    const detect_files::Files files(scratchDir() + "\\detect_",
                                    "Z:\\usr\\lib\\i386-linux-gnu\\wine\\i386-windows\\");
    if (hub::bestScanLoops() != hub::ScanLoops::Avx2)
        std::printf("hubcore_detect_bench: this processor has no AVX2; the scans use SSE2\n");
    if (!files.pe.ok) {
        std::printf("hubcore_detect_bench: no machine code to build the files from\n");
        return 1;
    }
    std::vector<Case> cases;
    // Both kinds of file as the plug-in reads them; the rest on machine code.
    for (auto [way, wayName] : {std::pair{Way::Hub, "hub"}, std::pair{Way::PlainRead, "read"}})
        for (auto [name, pair] : {std::pair{"pe", &files.pe}, std::pair{"random", &files.random}})
            cases.push_back({std::string("wine.detect.") + wayName + "." + name, pair, way, {}});
    for (auto [way, wayName] :
         {std::pair{Way::HubSse2, "hubsse2"}, std::pair{Way::Mapped, "mapped"},
          std::pair{Way::OpenClose, "openclose"}, std::pair{Way::MapOnly, "maponly"},
          std::pair{Way::MapTouch, "maptouch"}, std::pair{Way::InMemory, "memory"}})
        cases.push_back({std::string("wine.detect.") + wayName + ".pe", &files.pe, way, {}});
    std::vector<uint8_t> buffer(kBlock);
    for (const Case &c : cases)
        if (c.way == Way::PlainRead && !runCase(c, buffer)) {
            std::printf("hubcore_detect_bench: cannot read %s\n", c.files->host.c_str());
            return 1;
        }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::mt19937 rng(7);
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i : order) {
            Case &c = cases[i];
            LARGE_INTEGER t0, t1;
            QueryPerformanceCounter(&t0);
            bool right = runCase(c, buffer);
            QueryPerformanceCounter(&t1);
            if (!right) {
                std::printf("hubcore_detect_bench: %s gave a wrong answer\n", c.key.c_str());
                return 1;
            }
            if (round > 0)
                c.ms.push_back(1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) /
                               static_cast<double>(frequency.QuadPart));
        }
    }
    for (Case &c : cases) {
        std::sort(c.ms.begin(), c.ms.end());
        std::printf("bench: %s %.4f ms\n", c.key.c_str(), c.ms[c.ms.size() / 2]);
    }
    return 0;
}
