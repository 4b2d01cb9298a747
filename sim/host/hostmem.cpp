// The host's memory: a writable section at RVA 0x1000 of the executable, so that host
// addresses are the executable's base plus the editor's offsets. The version text stands
// at its very start, where the hub's scan of the executable's file meets it first.
#include "sim/host/simhost.h"

#include <cstring>

namespace {

struct HostMemory {
    char version[8];
    uint8_t rest[0x2FF000 - 8];
};

__attribute__((section(".hostmem"), used)) HostMemory g_hostMemory = {{'1', '.', '1', '0'}, {1}};

// Cells of ids 3 and 30 per host version. The names are kept with '_' for '.', so this
// executable holds no version text but the one in its slot: the hub scans the whole file
// when the slot's text is not one it knows.
struct HostCells {
    const char *name;
    uint32_t editHandle;
    uint32_t hostFilter;
};
const HostCells kHostCells[] = {
    {"1_10", 0x8717c, 0x27984c},   {"1_10rc2", 0x7627c, 0x249d00}, {"1_10rc1", 0x7627c, 0x249d00},
    {"1_00", 0x76ec8, 0x24a714},   {"0_99m", 0x75ea8, 0x2496f4},   {"0_99l", 0x75e90, 0x2496dc},
    {"0_99k2", 0x74b70, 0x247f8c}, {"0_99k", 0x73b20, 0x246f3c},   {"0_99j2", 0x72568, 0x245984},
    {"0_99j", 0x72338, 0x245754},  {"0_99i9", 0x72310, 0x245504},  {"0_99i8", 0x71188, 0x243b5c},
    {"0_99i7", 0x7116c, 0x243b34}, {"0_99i6", 0x7112c, 0x24324c},
};

const HostCells *cellsOfRunningVersion() {
    char text[9] = {};
    std::memcpy(text, g_hostMemory.version, 8);
    for (char &c : text)
        if (c == '.') c = '_';
    for (const HostCells &h : kHostCells)
        if (std::strcmp(h.name, text) == 0) return &h;
    return nullptr;
}

} // namespace

namespace sim {

uint8_t *hostBase() {
    return reinterpret_cast<uint8_t *>(GetModuleHandleA(nullptr));
}

const char *hostVersionText() {
    return g_hostMemory.version;
}

uint32_t editHandleCellOffset() {
    const HostCells *h = cellsOfRunningVersion();
    return h ? h->editHandle : 0;
}

uint32_t hostFilterCellOffset() {
    const HostCells *h = cellsOfRunningVersion();
    return h ? h->hostFilter : 0;
}

std::string executablePath() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, n);
}

// File offset of the version slot: the raw data of the section that holds it.
static long versionSlotFileOffset(const std::string &image) {
    if (image.size() < 0x40) return -1;
    uint32_t pe;
    std::memcpy(&pe, image.data() + 0x3c, 4);
    if (pe + 24 > image.size()) return -1;
    uint16_t sections, optSize;
    std::memcpy(&sections, image.data() + pe + 6, 2);
    std::memcpy(&optSize, image.data() + pe + 20, 2);
    size_t table = pe + 24 + optSize;
    uint32_t slotRva =
        static_cast<uint32_t>(reinterpret_cast<uint8_t *>(&g_hostMemory) - hostBase());
    for (int i = 0; i < sections; ++i) {
        size_t s = table + 40 * i;
        if (s + 40 > image.size()) return -1;
        uint32_t size, rva, raw;
        std::memcpy(&size, image.data() + s + 8, 4);
        std::memcpy(&rva, image.data() + s + 12, 4);
        std::memcpy(&raw, image.data() + s + 20, 4);
        if (rva <= slotRva && slotRva < rva + size) return raw + (slotRva - rva);
    }
    return -1;
}

namespace {

// An environment variable as a child process is to see it (null: absent); this process gets
// its own value back at the end of the scope.
class ChildVariable {
  public:
    ChildVariable(const char *name, const char *value) : name_(name) {
        DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
        if (size) {
            previous_.resize(size);
            DWORD got = GetEnvironmentVariableA(name, &previous_[0], size);
            had_ = got < size;
            previous_.resize(got);
        }
        SetEnvironmentVariableA(name, value);
    }
    ~ChildVariable() { SetEnvironmentVariableA(name_, had_ ? previous_.c_str() : nullptr); }
    ChildVariable(const ChildVariable &) = delete;
    ChildVariable &operator=(const ChildVariable &) = delete;

  private:
    const char *name_;
    std::string previous_;
    bool had_ = false;
};

} // namespace

// This executable's file with `version` in its slot; empty when it cannot be made.
static std::string variantImage(const std::string &version) {
    std::string image = readFile(executablePath());
    long at = versionSlotFileOffset(image);
    if (at < 0 || version.size() > 7) return "";
    std::memset(&image[at], 0, 8);
    std::memcpy(&image[at], version.data(), version.size());
    return image;
}

const char kVariantMark[] = "SUITE_HOST_VARIANT";

HANDLE startHostVariant(const std::string &version, const std::string &args) {
    std::string image = variantImage(version);
    if (image.empty()) return nullptr;
    std::string dir = freshDir("variant-" + version);
    std::string exe = dir + "\\host.exe";
    if (!writeFile(exe, image)) return nullptr;
    std::string cmd = "\"" + exe + "\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    BOOL started;
    {
        // Its scratch folders lie in its own folder, so that copies running at once do not
        // share their host folders. It runs the cases `args` name, all of them: this
        // process may be one shard of its executable's cases, the copy is not.
        ChildVariable scratch("SUITE_TESTDATA", (dir + "\\scratch").c_str());
        ChildVariable shards("GTEST_TOTAL_SHARDS", nullptr);
        ChildVariable shard("GTEST_SHARD_INDEX", nullptr);
        ChildVariable mark(kVariantMark, "1");
        started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                                 &si, &pi);
    }
    if (!started) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

int finishHostVariant(HANDLE process) {
    if (!process) return -1;
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    BOOL got = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return got ? static_cast<int>(code) : -1;
}

int runHostVariant(const std::string &version, const std::string &args) {
    return finishHostVariant(startHostVariant(version, args));
}

bool becomeHostVariant(const std::string &version) {
    // Never the build's own executable, which other tests run at the same time.
    if (!GetEnvironmentVariableA(kVariantMark, nullptr, 0)) return false;
    std::string image = variantImage(version);
    if (image.empty()) return false;
    std::string exe = executablePath();
    static int renamed = 0;
    std::string away = exe + "." + std::to_string(++renamed);
    // A running executable can be renamed, not overwritten.
    if (!MoveFileA(exe.c_str(), away.c_str())) return false;
    if (!writeFile(exe, image)) {
        DeleteFileA(exe.c_str());
        MoveFileA(away.c_str(), exe.c_str());
        return false;
    }
    std::memset(g_hostMemory.version, 0, sizeof g_hostMemory.version);
    std::memcpy(g_hostMemory.version, version.data(), version.size());
    return true;
}

} // namespace sim
