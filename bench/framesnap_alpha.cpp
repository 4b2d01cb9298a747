// The alpha derivation of the frame export on a full-HD frame, beside the same formula
// written with a divide per channel, a plain copy of the same bytes (the memory traffic
// any derivation has to pay) and the white fill.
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
        // Room for four bytes per pixel, because the 24-bit frame is copied in and widened to 32
        // bits in place.
        work.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        uint32_t seed = 7;
        for (size_t i = 0; i < normal24.size(); ++i) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence repeats exactly; the two
            // bytes taken below come from the high, better mixed bits.
            seed = seed * 1664525u + 1013904223u;
            // A mix of empty, covered and partly covered pixels.
            uint8_t k = static_cast<uint8_t>(seed >> 24);
            uint8_t cover = static_cast<uint8_t>(seed >> 16);
            // The product over 255 is at most cover, so the sum for white stays within 255. With k
            // = 200 and cover = 128, normal is 100 and white is 100 + 127 = 227.
            normal24[i] = static_cast<uint8_t>(k * cover / 255);
            white[i] = static_cast<uint8_t>(normal24[i] + (255 - cover));
        }
    }
};

void BM_DeriveAlpha(benchmark::State &state) {
    // Static, so the frames are built once although the library may call this function several
    // times.
    static Frames f;
    for (auto _ : state) {
        state.PauseTiming();
        // The derivation overwrites its input, so the 24-bit frame is put back before each round,
        // outside the measured time.
        std::memcpy(f.work.data(), f.normal24.data(), f.normal24.size());
        state.ResumeTiming();
        framesnap::deriveAlpha(f.work.data(), f.white.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(f.work.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.work.size()));
}
BENCHMARK(BM_DeriveAlpha)->Unit(benchmark::kMillisecond);

// The formula as written, one integer divide per channel.
void deriveAlphaDividing(uint8_t *normal, const uint8_t *white, int width, int height) {
    const size_t stride = static_cast<size_t>(framesnap::rowStride24(width));
    const size_t w = static_cast<size_t>(width);
    // Runs from the last pixel to the first: the output at 4 bytes per pixel then lands at or
    // behind the source bytes still to be read, as long as the stride is at most 4 * width. Going
    // forward would overwrite unread pixels.
    for (size_t y = static_cast<size_t>(height); y-- > 0;)
        for (size_t x = w; x-- > 0;) {
            const size_t from = y * stride + 3 * x;
            // Copied first because output and source overlap: pixel 1 of row 0 reads bytes 3 to 5
            // and writes 4 to 7.
            uint8_t k[3] = {normal[from], normal[from + 1], normal[from + 2]};
            unsigned sum = 0;
            uint8_t *out = normal + (y * w + x) * 4;
            for (int c = 0; c < 3; ++c) {
                // Taken modulo 256, this gives the coverage back: 100 - 227 - 1 = -128, which is
                // 128. Equal values give 255 (opaque); 0 on black and 255 on white give 0.
                unsigned a = static_cast<uint8_t>(k[c] - white[from + c] - 1);
                sum += a;
                // Undoes the multiplication by coverage, 100 * 255 / 128 = 199 for the original
                // 200; an uncovered channel becomes 0 instead of dividing by zero.
                out[c] = a ? static_cast<uint8_t>(k[c] * 255u / a) : 0;
            }
            out[3] = static_cast<uint8_t>(sum / 3);
        }
}

void BM_DeriveAlphaDividing(benchmark::State &state) {
    static Frames f;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(f.work.data(), f.normal24.data(), f.normal24.size());
        state.ResumeTiming();
        deriveAlphaDividing(f.work.data(), f.white.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(f.work.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.work.size()));
}
BENCHMARK(BM_DeriveAlphaDividing)->Unit(benchmark::kMillisecond);

void BM_CopyBaseline(benchmark::State &state) {
    static Frames f;
    for (auto _ : state) {
        std::memcpy(f.work.data(), f.normal24.data(), f.normal24.size());
        // Starts halfway into the first copy and ends where that one ended, so both stay inside
        // work.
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
