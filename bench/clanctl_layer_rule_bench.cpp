// The layer rule runs for every frame exedit draws: 100 layers with 30 nested groups, timed
// per call, with heap allocations counted (there must be none).
#include "clanctl/tests/layer_cases.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_allocations{0};

// A scene in host memory at a fixed 32-bit origin. Static like the plug-in's own adapter,
// which reads absolute addresses: nothing the rule writes can alias the adapter.
constexpr uint32_t kOrigin = 0x10000000;
uint8_t *g_scene;

struct FlatMemory {
    static uint8_t *at(uint32_t a) { return g_scene + (a - kOrigin); }
    static uint32_t word(uint32_t a) {
        uint32_t v;
        std::memcpy(&v, at(a), 4);
        return v;
    }
    static int32_t i32(uint32_t a) { return static_cast<int32_t>(word(a)); }
    static uint8_t byte(uint32_t a) { return *at(a); }
    static void setWord(uint32_t a, uint32_t v) { std::memcpy(at(a), &v, 4); }
};

clanctl_test::LayerCase benchScene() {
    clanctl_test::LayerCase c{"100 layers, 30 nested groups", {}};
    // Groups on every other layer of 0..58, each reaching 40 layers down, some restricted
    // to a grouping word, so the search walks deep stacks.
    for (int g = 0; g < 30; ++g)
        c.objects.push_back({.layer = 2 * g,
                             .group = true,
                             .count = 40,
                             .nested = 1,
                             .sameGroup = g % 3 == 0,
                             .grouping = g % 2});
    for (int l = 0; l < 100; ++l)
        if (l >= 60 || l % 2) c.objects.push_back({.layer = l, .grouping = l % 2});
    return c;
}

void runScene(benchmark::State &state, const clanctl_test::LayerCase &c) {
    std::vector<uint8_t> buf(clanctl_test::sceneSize(c));
    g_scene = buf.data();
    clanctl_test::Scene s = clanctl_test::buildScene(c, buf.data(), kOrigin);
    FlatMemory mem;
    clanctl::LayerRule<FlatMemory> rule(mem, s.objects, s.values);
    long before = g_allocations.load();
    for (auto _ : state) {
        rule.apply(s.record);
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocations_per_call"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) / state.iterations());
}

// The case to judge: 100 layers, 30 nested groups.
void BM_LayerRule(benchmark::State &state) {
    runScene(state, benchScene());
}
// For comparison in the same run: an empty timeline, 100 plain objects, 100 nested groups.
void BM_LayerRuleEmpty(benchmark::State &state) {
    runScene(state, {"empty", {}});
}
void BM_LayerRulePlain(benchmark::State &state) {
    clanctl_test::LayerCase c{"plain", {}};
    clanctl_test::fill(c.objects, 0, 99);
    runScene(state, c);
}
void BM_LayerRule100Groups(benchmark::State &state) {
    runScene(state, clanctl_test::layerCases().back());
}
BENCHMARK(BM_LayerRule);
BENCHMARK(BM_LayerRuleEmpty);
BENCHMARK(BM_LayerRulePlain);
BENCHMARK(BM_LayerRule100Groups);

} // namespace

// Replacing the global allocation functions counts every heap allocation of the process;
// GCC takes the replacement pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t n) {
    ++g_allocations;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();
