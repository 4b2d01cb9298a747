#!/usr/bin/env bash
# Benchmarks of hubcore's utilities:
#   1. FileArea on 1920 x 1080 beside OpenCV's floodFill (native, -O2, no sanitizers);
#   2. building the raw-audio cache of one hour of audio beside a plain WriteFile loop
#      (under Wine, in the simulated host).
# OpenCV is installed here for the comparison only; the normal build never needs it.
# Usage: bench/hubcore_util_bench.sh   (SUITE_BUILD selects the build folder, as for test.sh)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${SUITE_BUILD:-$ROOT/build}
OUT=$BUILD/bench
mkdir -p "$OUT"

if ! dpkg -s libopencv-imgproc-dev >/dev/null 2>&1; then
    apt-get install -y -q libopencv-imgproc-dev >/dev/null
fi
g++ -std=c++20 -O2 -DWITH_OPENCV -Wno-deprecated -finput-charset=UTF-8 -fexec-charset=CP932 -I"$ROOT" \
    -I/usr/include/opencv4 \
    "$ROOT/bench/hubcore_util_filearea_bench.cpp" "$ROOT/hubcore/region.cpp" "$ROOT/hubcore/colour.cpp" \
    -o "$OUT/hubcore_util_filearea_bench" \
    -lbenchmark -lpthread -lopencv_imgproc -lopencv_core
echo "== FileArea, 1920 x 1080"
"$OUT/hubcore_util_filearea_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo "== raw-audio cache, one hour of 48 kHz stereo"
source "$ROOT/tools/common.sh"
build_all >/dev/null
start_xvfb
trap stop_all EXIT
SUITE_DIST=$BUILD/win/dist SUITE_SIM_DIR=$BUILD/win/sim SUITE_SOURCE_DIR=$ROOT \
    SUITE_TESTDATA=$BUILD/win/testdata/hubcore_audio_bench \
    "$ROOT/tools/wine-run.sh" "$BUILD/win/wineprefix" "$BUILD/win/tests/hubcore_audio_cache.exe" \
    --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Bench*'
