// FileArea on a 1920 x 1080 image: a full-image region and one with ragged borders, for an
// alpha, a hue, a saturation and a luminance kind, with and without the pixel list, beside
// OpenCV's floodFill (4-connected, mask only, same region) when OpenCV is there. Built by
// bench/run.sh, which installs OpenCV for this comparison only.
#include "bench/filearea_pictures.h"
#include "hubcore/region.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef WITH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using filearea_bench::kH;
using filearea_bench::kKinds;
using filearea_bench::kW;
using filearea_bench::Picture;

const Picture &picture(bool ragged) {
    static const Picture full = filearea_bench::makePicture(false),
                         rough = filearea_bench::makePicture(true);
    return ragged ? rough : full;
}

size_t count(const uint8_t *mask, size_t n) {
    size_t c = 0;
    for (size_t i = 0; i < n; ++i)
        c += mask[i];
    return c;
}

size_t alphaRegion(bool ragged) {
    static size_t n[2];
    if (!n[ragged]) {
        const Picture &p = picture(ragged);
        uint8_t *mask = region::selectRegion(p.bgra.data(), kW, kH, p.startX, p.startY, 0, 128,
                                             nullptr, nullptr);
        n[ragged] = mask ? count(mask, size_t(kW) * kH) : 0;
        std::free(mask);
    }
    return n[ragged];
}

void BM_FileArea(benchmark::State &state) {
    const Picture &p = picture(state.range(0));
    filearea_bench::Kind k = kKinds[state.range(1)];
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
        if (!selected) {
            selected = count(mask, size_t(kW) * kH);
            // Every kind must select the alpha kind's region, or the ratios mean nothing.
            if (selected != alphaRegion(state.range(0))) {
                state.SkipWithError("another region than the alpha kind's");
                std::free(mask);
                std::free(list);
                break;
            }
        }
        state.ResumeTiming();
        std::free(mask);
        std::free(list);
    }
    state.counters["pixels"] = static_cast<double>(selected);
}
// args: ragged, kind (0 alpha, 1 hue, 2 saturation, 3 luminance), with the pixel list
BENCHMARK(BM_FileArea)
    ->ArgNames({"ragged", "kind", "list"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {0, 1}})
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
