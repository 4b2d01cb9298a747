#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS each, in parallel over the cores:
#   fuzz/run.sh SECONDS [target ...]
# SUITE_JOBS caps the processes at once (default: all cores); FUZZ_RUNS stops a target after
# that many executions instead; FUZZ_MAX_LEN bounds the inputs (default 4096 bytes; longer
# seeds are cut to it while fuzzing, and replayed whole by ./test.sh). Each target grows its own corpus under build/native/fuzz/work
# from the seeds checked in beside it; findings go to build/native/fuzz/findings, the log of
# each run to build/native/fuzz/logs. Exits non-zero when a target found something.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${SUITE_BUILD:-$ROOT/build}/native
JOBS=${SUITE_JOBS:-$(nproc)}
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [target ...]" >&2
    exit 2
fi
SECONDS_EACH=$1
shift

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug >/dev/null
FUZZ=$BUILD/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for c in "$FUZZ"/*.corpus; do
        targets+=("$(basename "$c" .corpus)")
    done
fi
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets (is clang with libFuzzer installed?)" >&2
    exit 1
fi
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}" -- --no-print-directory >/dev/null
mkdir -p "$FUZZ/logs" "$FUZZ/findings"

run_one() {
    local name=$1 corpus work
    corpus=$(cat "$FUZZ/$name.corpus")
    work=$FUZZ/work/$name
    mkdir -p "$work"
    local limit=(-max_total_time="$SECONDS_EACH")
    [ -n "${FUZZ_RUNS:-}" ] && limit+=(-runs="$FUZZ_RUNS")
    "$FUZZ/$name" "${limit[@]}" -max_len="${FUZZ_MAX_LEN:-4096}" -print_final_stats=1 \
        -timeout=10 -rss_limit_mb=1024 \
        -artifact_prefix="$FUZZ/findings/$name-" "$work" "$corpus" >"$FUZZ/logs/$name.log" 2>&1
}
export -f run_one
export FUZZ SECONDS_EACH FUZZ_RUNS FUZZ_MAX_LEN

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one {}' || status=1

printf '%-28s %14s %10s %10s  %s\n' target executions seconds exec/s result
for name in "${targets[@]}"; do
    log=$FUZZ/logs/$name.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    result=clean
    if grep -q -e '^==[0-9]*==ERROR' -e 'runtime error:' -e 'deadly signal' \
        -e 'ERROR: libFuzzer' "$log"; then
        result="FINDING (see $log)"
        status=1
    fi
    printf '%-28s %14s %10s %10s  %s\n' "$name" "${runs:-?}" "${secs:-?}" "${rate:-?}" "$result"
done
exit $status
