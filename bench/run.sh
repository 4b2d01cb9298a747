#!/usr/bin/env bash
# Builds and runs every benchmark of the suite beside its baseline in the same run and prints
# one table (benchmark, this project, baseline, ratio, goal), which it also writes to
# docs/performance.md.
#
#   bench/run.sh                      everything: native benchmarks, then the shipped 32-bit
#                                     plug-ins under Wine in the simulated host
#   SUITE_BENCH_REPS=5 bench/run.sh   fewer repetitions while trying things (default 15)
#   SUITE_BENCH_OUT=file bench/run.sh write the table there instead of docs/performance.md
#
# Native benchmarks are Google Benchmark executables built without sanitizers (-O2) in a tree
# of their own, $SUITE_BUILD/bench, with OpenCV for the FileArea comparison; OpenCV is
# installed here for that only and the normal build never needs it. Each benchmark and its
# baseline are repetitions interleaved at random in one process; figures are medians. Under
# Wine, the disabled benchmark tests of the Wine suites time the built DLLs the same way, and
# bench/hubcore_detect_bench.exe the hub's version detection, built from the plug-in's sources.
source "$(dirname "$0")/../tools/common.sh"
REPS=${SUITE_BENCH_REPS:-15}
OUT_MD=${SUITE_BENCH_OUT:-$ROOT/docs/performance.md}
RESULTS=$BUILD/bench/results
mkdir -p "$RESULTS"
rm -f "$RESULTS"/*

if ! dpkg-query -W -f='${Status}' libopencv-imgproc-dev 2>/dev/null | grep -q 'install ok installed'; then
    echo "bench: installing libopencv-imgproc-dev for the comparison with floodFill"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        libopencv-imgproc-dev >/dev/null
fi

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load averages before: $(load)" >"$RESULTS/load.txt"

echo "== building the native benchmarks"
cmake -S "$ROOT" -B "$BUILD/bench" -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH_OPENCV=ON \
    -DSUITE_ONLY="${SUITE_ONLY:-}" >/dev/null
cmake --build "$BUILD/bench" -j "$JOBS" --target benchmarks -- --no-print-directory >/dev/null

echo "== building the plug-ins and the Wine suites"
cmake -S "$ROOT" -B "$BUILD/win" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
    -DSUITE_ONLY="${SUITE_ONLY:-}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD/win" -j "$JOBS" -- --no-print-directory >/dev/null
cmake --build "$BUILD/win" -j "$JOBS" --target wine_benchmarks -- --no-print-directory >/dev/null

echo "== native benchmarks ($REPS interleaved repetitions each)"
for exe in "$BUILD/bench/bench"/*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    name=$(basename "$exe")
    echo "   $name"
    "$exe" --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true \
        --benchmark_min_time=0.05 --benchmark_report_aggregates_only=true \
        --benchmark_format=json --benchmark_out="$RESULTS/$name.json" \
        --benchmark_out_format=json >/dev/null
done

echo "== the shipped plug-ins under Wine"
trap stop_all EXIT
start_slots 1
wait_slots
wine_run() { # label, executable, arguments...
    local label=$1 exe=$2
    shift 2
    if [ ! -f "$exe" ]; then
        echo "bench: $(basename "$exe") is missing" >&2
        return
    fi
    echo "   $label"
    SUITE_DIST=$BUILD/win/dist SUITE_SIM_DIR=$BUILD/win/sim SUITE_SOURCE_DIR=$ROOT \
        SUITE_TESTDATA=$BUILD/win/testdata/bench_$(basename "$exe" .exe) \
        "$ROOT/tools/wine-run.sh" "$BUILD/win/wineprefix" "$exe" "$@" >>"$RESULTS/wine.txt" 2>&1 ||
        echo "bench: $(basename "$exe" .exe) failed (see $RESULTS/wine.txt)" >&2
}
wine_bench() { # test executable, filter
    wine_run "$1 $2" "$BUILD/win/tests/$1.exe" --gtest_also_run_disabled_tests \
        --gtest_filter="$2"
}
wine_bench hubcore_tests '*DISABLED_Bench*'
# The version detection's own sources, built as the plug-in is (the detection is no export).
wine_run "hubcore_detect_bench ($((4 * REPS + 1)) rounds)" "$BUILD/win/bench/hubcore_detect_bench.exe" \
    $((4 * REPS + 1))

echo "load averages after: $(load)" >>"$RESULTS/load.txt"
python3 "$ROOT/bench/table.py" "$RESULTS" "$OUT_MD"
