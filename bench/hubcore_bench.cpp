// Start-up cost of the hub's version detection, and the registry's save and load.
//
//   hubcore_bench --benchmark_filter=Detect   both scans (as the hub reads, and over mappings)
//   beside
//                                              one plain read of the files
//   hubcore_bench --benchmark_filter=Registry save and load against the number of blocks
#include "bench/detect_files.h"
#include "hubcore/registry.h"
#include "hubcore/version_scan.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- detection -------------------------------------------------------------------------

constexpr size_t kBlock = 256 * 1024, kHubBlock = 64 * 1024;

using detect_files::FilePair;

// Builds the files on the first call and returns the pair that range(0) picks. An error set here,
// before the caller's timing loop, keeps that loop from running.
const FilePair &files(benchmark::State &state) {
    static detect_files::Files f = [] {
        const char *tmp = std::getenv("TMPDIR");
        return detect_files::Files(std::string(tmp ? tmp : "/tmp") + "/hubcore_bench_",
                                   "/usr/lib/i386-linux-gnu/wine/i386-windows/");
    }();
    const FilePair &p = state.range(0) ? f.pe : f.random;
    if (!p.ok) state.SkipWithError("no machine code to build the files from");
    return p;
}

// Opens a file for reads without buffering, handing the reading function to `use`.
template <class Use>
void readBlocks(const std::string &path, std::vector<uint8_t> &buffer, Use use) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    // Has to come before the first read on the stream. Without a stdio buffer, the block size the
    // caller asks for is not split or rounded by a buffer of another size.
    std::setvbuf(f, nullptr, _IONBF, 0);
    // Returns the bytes read, and 0 at the end of the file as well as on a read error, so callers
    // stop on either.
    auto read = [f](uint8_t *p, size_t n) -> long {
        return static_cast<long>(std::fread(p, 1, n, f));
    };
    // The reader is passed as an lvalue, hence the auto & in the callers' lambdas. It holds the
    // open stream and must not be kept after use returns.
    use(read);
    std::fclose(f);
}

// Argument 0: files of random bytes (hits every few hundred bytes); 1: of machine code.
void DetectPlainRead(benchmark::State &state) {
    std::vector<uint8_t> buffer(kBlock);
    const FilePair &f = files(state);
    for (auto _ : state) {
        // Both files add up to 3,670,016 bytes: four full blocks of 256 KB for the host file and
        // ten for the exedit file, each followed by a read that returns 0.
        size_t total = 0;
        for (const std::string *path : {&f.host, &f.exedit})
            readBlocks(*path, buffer, [&](auto &read) {
                long n;
                while ((n = read(buffer.data(), buffer.size())) > 0)
                    total += static_cast<size_t>(n);
            });
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(DetectPlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Both scans as the hub runs them: each file read in 64 KB blocks, each block scanned after
// its read. Argument 2 (0: random bytes, 1: machine code): the search loops, best or SSE2.
void DetectBothScans(benchmark::State &state) {
    std::vector<uint8_t> buffer(kHubBlock);
    const FilePair &f = files(state);
    // range(0) picks the files and range(1) the loops: 0 takes the best ones for this processor,
    // anything else forces SSE2.
    hub::ScanLoops loops = state.range(1) ? hub::ScanLoops::Sse2 : hub::bestScanLoops();
    for (auto _ : state) {
        // The scans carry state from block to block, so each round needs new ones.
        hub::HostVersionScan host(loops);
        hub::ExeditVersionScan exedit(loops);
        readBlocks(f.host, buffer,
                   [&](auto &read) { hub::scanBlocks(host, read, buffer.data(), kHubBlock); });
        readBlocks(f.exedit, buffer,
                   [&](auto &read) { hub::scanBlocks(exedit, read, buffer.data(), kHubBlock); });
        // 56 and 52 are the indexes for the texts "1.10" and "0.92" that detect_files places near
        // the end of the files; any other result means the timing is of a scan that went wrong.
        if (host.index() != 56 || exedit.index() != 52) state.SkipWithError("wrong versions");
        benchmark::DoNotOptimize(host.index() + exedit.index());
    }
}
BENCHMARK(DetectBothScans)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

// For comparison, the way the hub read before: a read-only mapping of each file, scanned in
// one piece.
template <class Scan> void scanMapped(const std::string &path, Scan &scan) {
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    // The test on fd comes first, so fstat is not called with a failed descriptor.
    if (fd < 0 || fstat(fd, &st) != 0) std::abort();
    size_t size = static_cast<size_t>(st.st_size);
    // Pages are brought in as the scan touches them, so page faults count towards the scan time. A
    // mapping of length 0 fails, so an empty file aborts below.
    void *view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) std::abort();
    scan.feed(static_cast<const uint8_t *>(view), size);
    // The scan is finished while the view is still mapped; after munmap its bytes can no longer be
    // read.
    scan.finish();
    munmap(view, size);
    close(fd);
}

void DetectBothScansMapped(benchmark::State &state) {
    const FilePair &f = files(state);
    for (auto _ : state) {
        hub::HostVersionScan host;
        hub::ExeditVersionScan exedit;
        scanMapped(f.host, host);
        scanMapped(f.exedit, exedit);
        if (host.index() != 56 || exedit.index() != 52) state.SkipWithError("wrong versions");
        benchmark::DoNotOptimize(host.index() + exedit.index());
    }
}
BENCHMARK(DetectBothScansMapped)->Arg(1)->Unit(benchmark::kMicrosecond);

// The byte-at-a-time reading the scans replace, for scale.
void DetectByteByByte(benchmark::State &state) {
    const FilePair &f = files(state);
    for (auto _ : state) {
        int found = 0;
        if (FILE *in = std::fopen(f.host.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(in)) != EOF) {
                // Only a 0 or 1 followed by a dot is taken as the start of a version text.
                if (c != '0' && c != '1') continue;
                int d = std::fgetc(in);
                if (d != '.') continue;
                // Goes back over the digit and the dot so that the text is read from its first
                // character.
                std::fseek(in, -2, SEEK_CUR);
                char text[16];
                size_t n = 0;
                // Reads on to the closing NUL but keeps at most 15 characters, which leaves room
                // for the terminator in text[16]. A longer text is cut, yet the file position
                // still ends up behind its NUL.
                while ((c = std::fgetc(in)) != EOF && c != 0)
                    if (n < 15) text[n++] = static_cast<char>(c);
                text[n] = 0;
                // Index 0 stands for no known version, and the search goes on behind the text just
                // read.
                if ((found = hub::hostVersionIndexOf(text))) break;
            }
            std::fclose(in);
        }
        if (FILE *in = std::fopen(f.exedit.c_str(), "rb")) {
            size_t matched = 0;
            int c;
            // The count is tested before the read, so no byte beyond the 17 of the signature is
            // taken. A mismatch starts the count again at 0.
            while (matched < 17 && (c = std::fgetc(in)) != EOF)
                matched = c == hub::kVersionSignature[matched] ? matched + 1 : 0;
            std::fclose(in);
            // The sum has no meaning of its own; it makes the result depend on both searches so
            // that neither can be optimized away.
            found += static_cast<int>(matched);
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(DetectByteByByte)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- registry ----------------------------------------------------------------------------

constexpr size_t kMaxBlocks = 2048;
constexpr int32_t kBlockSize = 1024;
const std::string &blockData() {
    static std::string d(kBlockSize, 'd');
    return d;
}

// Each plug-in registers its own callback.
template <size_t I> int saveBlock(void *buffer, int32_t *size, REGISTER_CONTEXT *) {
    if (!buffer)
        *size = kBlockSize;
    else
        std::memcpy(buffer, blockData().data(), kBlockSize);
    return 1;
}
// Expands the indexes 0 to kMaxBlocks - 1 into a table of function pointers at compile time, one
// saveBlock instance per entry.
template <size_t... I> constexpr auto makeCallbacks(std::index_sequence<I...>) {
    return std::array<hub::SaveCallback, sizeof...(I)>{&saveBlock<I>...};
}
constexpr auto kCallbacks = makeCallbacks(std::make_index_sequence<kMaxBlocks>());

// A load callback that does nothing, so claiming a block is timed without any work by a plug-in.
int claimed(void *, int32_t, REGISTER_CONTEXT *) {
    return 0;
}

std::vector<std::string> names(size_t n) {
    std::vector<std::string> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back("plug-in block " + std::to_string(i));
    return v;
}

// Pairs name i with callback i. The index is not checked, so n must not have more than kMaxBlocks
// names.
void registerAll(hub::Registry &r, const std::vector<std::string> &n) {
    for (size_t i = 0; i < n.size(); ++i)
        r.registerSave(n[i].c_str(), kCallbacks[i], 0);
}

std::vector<uint8_t> saveAll(hub::Registry &r) {
    // The size has to be asked for first, since it sets the length of the buffer that the write
    // then fills.
    std::vector<uint8_t> out(static_cast<size_t>(r.projectSaveSize(nullptr, nullptr)));
    r.projectSaveWrite(nullptr, nullptr, out.data());
    return out;
}

void RegistryRegister(benchmark::State &state) {
    auto n = names(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // A new registry each round, so registration starts from empty; building and destroying it
        // is part of the time.
        hub::Registry r;
        registerAll(r, n);
        benchmark::DoNotOptimize(r.saveCount());
    }
    // Gives the block count to the fit against O(N) over 256, 512, 1024 and 2048 blocks.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(RegistryRegister)->RangeMultiplier(2)->Range(256, kMaxBlocks)->Complexity(benchmark::oN);

void RegistrySave(benchmark::State &state) {
    hub::Registry r;
    registerAll(r, names(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        // The time includes allocating and zeroing the output buffer, which saveAll creates anew
        // for each save.
        auto block = saveAll(r);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetComplexityN(state.range(0));
    // Counts the callbacks' data only: 2048 blocks of 1024 bytes make 2 MiB per save. The load
    // below counts the whole saved block instead.
    state.SetBytesProcessed(state.iterations() * state.range(0) * kBlockSize);
}
BENCHMARK(RegistrySave)->RangeMultiplier(2)->Range(256, kMaxBlocks)->Complexity(benchmark::oN);

void RegistryLoad(benchmark::State &state) {
    hub::Registry source;
    registerAll(source, names(static_cast<size_t>(state.range(0))));
    auto block = saveAll(source);
    // A separate registry with no load callbacks, so nothing here claims the loaded blocks. It is
    // kept between rounds, so later loads meet what the earlier ones left.
    hub::Registry r;
    for (auto _ : state) {
        r.projectLoad(nullptr, nullptr, block.data(), static_cast<int32_t>(block.size()));
        benchmark::DoNotOptimize(r.pendingCount());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(RegistryLoad)->RangeMultiplier(2)->Range(256, kMaxBlocks)->Complexity(benchmark::oN);

void RegistryLoadAndClaimAll(benchmark::State &state) {
    auto n = names(static_cast<size_t>(state.range(0)));
    hub::Registry source;
    registerAll(source, n);
    auto block = saveAll(source);
    hub::Registry r;
    for (auto _ : state) {
        r.projectLoad(nullptr, nullptr, block.data(), static_cast<int32_t>(block.size()));
        // In the first round the names are registered only after the load; in later rounds r
        // already knows them when the load starts.
        for (const std::string &name : n)
            r.registerLoad(name.c_str(), claimed, 0, nullptr, 0);
        // Checks that the claims really happened; blocks still waiting would make the time
        // meaningless.
        if (r.pendingCount() != 0) state.SkipWithError("blocks left");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(RegistryLoadAndClaimAll)
    ->RangeMultiplier(2)
    ->Range(256, kMaxBlocks)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
