// FileArea on a 1920 x 1080 image: a full-image region and one with ragged borders, for an
// alpha, a hue and a luminance kind, beside OpenCV's floodFill (4-connected, mask only,
// same region) when OpenCV is there. Built by bench/hubcore_util_bench.sh.
#include "hubcore/region.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#ifdef WITH_OPENCV // set by the benchmark script, which installs OpenCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 1920, kH = 1080;

struct Picture {
    std::vector<uint8_t> bgra;
    std::vector<uint8_t> alpha; // the alpha plane, for OpenCV
    int startX, startY;
};

// Region pixels: reddish, opaque, bright; the rest: blue, transparent, dark.
Picture makePicture(bool ragged) {
    Picture p{std::vector<uint8_t>(4 * kW * kH), std::vector<uint8_t>(kW * kH), 10, kH / 2};
    std::mt19937 rng(42);
    for (int y = 0; y < kH; ++y) {
        int end = ragged ? 960 + static_cast<int>(rng() % 801) - 400 : kW;
        for (int x = 0; x < kW; ++x) {
            bool in = x < end && !(ragged && x > 10 && rng() % 20 == 0);
            uint8_t *px = &p.bgra[4 * (x + kW * y)];
            if (in) {
                px[0] = 0;
                px[1] = static_cast<uint8_t>(rng() % 20);
                px[2] = static_cast<uint8_t>(200 + rng() % 50);
                px[3] = 255;
            } else {
                px[0] = 200;
                px[1] = 0;
                px[2] = 0;
                px[3] = 0;
            }
            p.alpha[x + kW * y] = px[3];
        }
    }
    return p;
}

const Picture &picture(bool ragged) {
    static const Picture full = makePicture(false), rough = makePicture(true);
    return ragged ? rough : full;
}

struct Kind {
    uint32_t kind;
    int32_t t;
};
// alpha >= 128; hue within 30 degrees of the start; luminance within 4000 of the start.
constexpr Kind kKinds[] = {{0, 128}, {9, 30}, {24, 4000}};

size_t count(const uint8_t *mask, size_t n) {
    size_t c = 0;
    for (size_t i = 0; i < n; ++i)
        c += mask[i];
    return c;
}

void BM_FileArea(benchmark::State &state) {
    const Picture &p = picture(state.range(0));
    Kind k = kKinds[state.range(1)];
    bool withList = state.range(2);
    size_t selected = 0;
    for (auto _ : state) {
        region::PixelEntry *list = nullptr;
        region::Rect rect;
        uint8_t *mask = region::selectRegion(p.bgra.data(), kW, kH, p.startX, p.startY, k.kind, k.t,
                                             withList ? &list : nullptr, &rect);
        if (!mask) {
            state.SkipWithError("no region");
            break;
        }
        benchmark::DoNotOptimize(mask);
        state.PauseTiming();
        if (!selected) selected = count(mask, size_t(kW) * kH);
        state.ResumeTiming();
        std::free(mask);
        std::free(list);
    }
    state.counters["pixels"] = static_cast<double>(selected);
}
// args: ragged, kind (0 alpha, 1 hue, 2 luminance), with the pixel list
BENCHMARK(BM_FileArea)
    ->ArgNames({"ragged", "kind", "list"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {0}})
    ->ArgsProduct({{0, 1}, {0}, {1}})
    ->Unit(benchmark::kMillisecond);

#ifdef WITH_OPENCV
void BM_OpenCvFloodFillAlpha(benchmark::State &state) {
    const Picture &p = picture(state.range(0));
    cv::Mat img(kH, kW, CV_8UC1, const_cast<uint8_t *>(p.alpha.data()));
    size_t selected = 0;
    for (auto _ : state) {
        cv::Mat mask = cv::Mat::zeros(kH + 2, kW + 2, CV_8UC1);
        cv::Rect rect;
        // Fixed range from the seed (255): 255 - 127 .. 255, i.e. alpha >= 128.
        cv::floodFill(img, mask, cv::Point(p.startX, p.startY), cv::Scalar(0), &rect,
                      cv::Scalar(127), cv::Scalar(0),
                      4 | cv::FLOODFILL_MASK_ONLY | cv::FLOODFILL_FIXED_RANGE | (1 << 8));
        benchmark::DoNotOptimize(mask.data);
        state.PauseTiming();
        if (!selected) {
            // Same region as FileArea, or the comparison means nothing.
            uint8_t *ours = region::selectRegion(p.bgra.data(), kW, kH, p.startX, p.startY, 0, 128,
                                                 nullptr, nullptr);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (ours[x + kW * y] != mask.at<uint8_t>(y + 1, x + 1)) {
                        state.SkipWithError("OpenCV selected another region");
                        std::free(ours);
                        return;
                    }
            selected = count(ours, size_t(kW) * kH);
            std::free(ours);
        }
        state.ResumeTiming();
    }
    state.counters["pixels"] = static_cast<double>(selected);
}
BENCHMARK(BM_OpenCvFloodFillAlpha)
    ->ArgName("ragged")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
