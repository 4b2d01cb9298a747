#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS each, in parallel over the cores:
#   fuzz/run.sh SECONDS [target ...]
# SUITE_JOBS caps the processes at once (default: all cores); FUZZ_RUNS stops a target after
# that many executions instead; FUZZ_MAX_LEN bounds the inputs (default 4096 bytes; longer
# seeds are cut to it while fuzzing, and replayed whole by ./test.sh). FUZZ_WORKERS runs that
# many processes per target sharing its corpus (FUZZ_RUNS and the table then count all of
# them together). Each target grows its own corpus under build/native/fuzz/work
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
    local name=${1%%:*} worker=${1#*:} corpus work log
    corpus=$(cat "$FUZZ/$name.corpus")
    work=$FUZZ/work/$name
    mkdir -p "$work"
    log=$FUZZ/logs/$name.log
    [ "$worker" -gt 0 ] && log=$FUZZ/logs/$name.w$worker.log
    local limit=(-max_total_time="$SECONDS_EACH")
    # Workers share the executions asked for; the first takes the remainder.
    if [ -n "${FUZZ_RUNS:-}" ]; then
        local share=$((FUZZ_RUNS / FUZZ_WORKERS))
        [ "$worker" -eq 0 ] && share=$((share + FUZZ_RUNS % FUZZ_WORKERS))
        limit+=(-runs="$share")
    fi
    "$FUZZ/$name" "${limit[@]}" -max_len="${FUZZ_MAX_LEN:-4096}" -print_final_stats=1 \
        -timeout=10 -rss_limit_mb=1024 -seed=$((worker * 7919 + 1)) \
        -artifact_prefix="$FUZZ/findings/$name-" "$work" "$corpus" >"$log" 2>&1
}
export -f run_one
FUZZ_WORKERS=${FUZZ_WORKERS:-1}
if ! [[ $FUZZ_WORKERS =~ ^[1-9][0-9]*$ ]]; then
    echo "FUZZ_WORKERS must be a positive number" >&2
    exit 2
fi
export FUZZ SECONDS_EACH FUZZ_RUNS FUZZ_MAX_LEN FUZZ_WORKERS

status=0
for name in "${targets[@]}"; do
    rm -f "$FUZZ/logs/$name.log" "$FUZZ"/logs/"$name".w[0-9]*.log
    for ((w = 0; w < FUZZ_WORKERS; w++)); do echo "$name:$w"; done
done | xargs -P "$JOBS" -I{} bash -c 'run_one {}' || status=1

printf '%-28s %14s %10s %10s  %s\n' target executions seconds exec/s result
for name in "${targets[@]}"; do
    runs=0 rate=0 secs=0 result=clean
    for log in "$FUZZ/logs/$name.log" "$FUZZ"/logs/"$name".w[0-9]*.log; do
        [ -f "$log" ] || continue
        r=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        a=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
        t=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
        runs=$((runs + ${r:-0})) rate=$((rate + ${a:-0}))
        [ "${t:-0}" -gt "$secs" ] && secs=$t
        if grep -q -e '^==[0-9]*==ERROR' -e 'runtime error:' -e 'deadly signal' \
            -e 'ERROR: libFuzzer' "$log"; then
            result="FINDING (see $log)"
            status=1
        fi
    done
    printf '%-28s %14s %10s %10s  %s\n' "$name" "$runs" "$secs" "$rate" "$result"
done
exit $status
