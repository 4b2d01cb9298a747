// The alpha derivation of the frame export on a full-HD frame, beside a plain copy of the
// same bytes (the memory traffic any derivation has to pay) and the white fill.
#include "framesnap/alpha.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Frames {
    std::vector<uint8_t> normal24, white, work;
    Frames() {
        const size_t stride = static_cast<size_t>(framesnap::rowStride24(kWidth));
        normal24.resize(stride * kHeight);
        white.resize(stride * kHeight);
        work.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        uint32_t seed = 7;
        for (size_t i = 0; i < normal24.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            // A mix of empty, covered and partly covered pixels.
            uint8_t k = static_cast<uint8_t>(seed >> 24);
            uint8_t cover = static_cast<uint8_t>(seed >> 16);
            normal24[i] = static_cast<uint8_t>(k * cover / 255);
            white[i] = static_cast<uint8_t>(normal24[i] + (255 - cover));
        }
    }
};

void BM_DeriveAlpha(benchmark::State &state) {
    static Frames f;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(f.work.data(), f.normal24.data(), f.normal24.size());
        state.ResumeTiming();
        framesnap::deriveAlpha(f.work.data(), f.white.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(f.work.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.work.size()));
}
BENCHMARK(BM_DeriveAlpha)->Unit(benchmark::kMillisecond);

void BM_CopyBaseline(benchmark::State &state) {
    static Frames f;
    for (auto _ : state) {
        std::memcpy(f.work.data(), f.normal24.data(), f.normal24.size());
        std::memcpy(f.work.data() + f.normal24.size() / 2, f.white.data(), f.white.size() / 2);
        benchmark::DoNotOptimize(f.work.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.work.size()));
}
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);

struct Yc {
    int16_t y, cb, cr;
};

void BM_FillWhite(benchmark::State &state) {
    std::vector<Yc> frame(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        framesnap::fillWhite(frame.data(), kWidth, kHeight, kWidth);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillWhite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
