// Building the script catalogue from 10,000 user scripts and a catalogue file of 10,000
// records in shuffled order, and writing the list back: the indexed build beside the plain
// linear searches.
#include "anmshelf/catalogue.h"
#include "anmshelf/tests/reference_build.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace anmshelf;

namespace {

constexpr int kScripts = 10000;

// The same scripts in three shapes: list, the NUL-separated names with the built-ins first;
// userNames, its user part as separate strings for the plain searches; and file, the tab-separated
// records for parseCatalogueText.
struct Fixture {
    std::string list;
    std::vector<std::string> userNames;
    std::vector<std::string> scanned;
    std::string file;
    uint32_t builtIns = 40;

    Fixture() {
        for (uint32_t i = 0; i < builtIns; ++i)
            list += "built-in " + std::to_string(i) + '\0';
        for (int f = 0; f < 100; ++f)
            scanned.push_back("@pack" + std::to_string(f));
        std::vector<std::string> lines;
        // i = 21 gives the entry "script21@pack21", a byte 1 and "group8" (21 % 13), and a record
        // with script21, @pack21, memo 21, 21 and 1021. The record does not carry the group.
        for (int i = 0; i < kScripts; ++i) {
            std::string name = "script" + std::to_string(i);
            std::string file = i % 3 == 0 ? scanned[i % 100] : "";
            std::string entry = name + file;
            // The g ends the \x01 escape; a text starting with a digit or a to f would be read as
            // part of it.
            if (i % 7 == 0) entry += "\x01group" + std::to_string(i % 13);
            userNames.push_back(entry);
            list += entry + '\0';
            lines.push_back(name + "\t" + file + "\tmemo " + std::to_string(i) + "\t\t0\t" +
                            std::to_string(i % 50) + "\t" + std::to_string(1000 + i) + "\r\n");
        }
        // A second NUL after the last entry, so an empty name closes the list.
        list += '\0';
        // The fixed seed keeps the record order the same from run to run.
        std::shuffle(lines.begin(), lines.end(), std::mt19937(7));
        for (const auto &l : lines)
            file += l;
    }
};

const Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_BuildCatalogue(benchmark::State &state) {
    const Fixture &f = fixture();
    const auto parsed = parseCatalogueText(f.file, 9000);
    for (auto _ : state) {
        // Each round hands the build a fresh copy, so parsed stays as it was; making the copy is
        // part of the measured time.
        auto records = parsed;
        ScriptCatalogue c;
        bool ok =
            buildCatalogue(c, f.list.data(), f.list.size(), f.builtIns, f.scanned, records, 9000);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_BuildCatalogue)->Unit(benchmark::kMillisecond);

void BM_BuildCataloguePlainSearches(benchmark::State &state) {
    const Fixture &f = fixture();
    const auto parsed = parseCatalogueText(f.file, 9000);
    for (auto _ : state) {
        auto entries = reference::build(f.userNames, f.scanned, parsed, 9000);
        benchmark::DoNotOptimize(entries.data());
    }
}
// One iteration only: the figure is a single sample, not an average.
BENCHMARK(BM_BuildCataloguePlainSearches)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ParseCatalogueFile(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseCatalogueText(f.file, 9000));
}
BENCHMARK(BM_ParseCatalogueFile)->Unit(benchmark::kMillisecond);

void BM_WriteBackNameList(benchmark::State &state) {
    const Fixture &f = fixture();
    auto records = parseCatalogueText(f.file, 9000);
    // The write-back gets a mutable pointer, so it works on a private copy and the shared fixture
    // stays as built.
    std::string list = f.list;
    ScriptCatalogue c;
    if (!buildCatalogue(c, list.data(), list.size(), f.builtIns, f.scanned, records, 9000)) {
        state.SkipWithError("build failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(writeBackNameList(c, list.data()));
}
BENCHMARK(BM_WriteBackNameList)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
