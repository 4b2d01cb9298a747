#!/usr/bin/env bash
# The platform-neutral code as the plug-ins run it, with a 32-bit size_t: builds the native
# tree with -m32 under AddressSanitizer and UndefinedBehaviorSanitizer, runs its tests and
# fuzz replays, and with SECONDS also every fuzz target for that long (fuzz/run.sh).
#   tools/audit32.sh [SECONDS]
# Not part of ./test.sh or CI. Needs gcc-multilib, g++-multilib, lib32asan8 and lib32ubsan1
# (Debian 12); GoogleTest is built 32-bit from /usr/src/googletest once. The tree is
# build/audit32 (SUITE_AUDIT32 moves it); SUITE_JOBS caps the jobs.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${SUITE_AUDIT32:-$ROOT/build/audit32}
JOBS=${SUITE_JOBS:-$(nproc)}
if [ $# -gt 1 ] || { [ $# -eq 1 ] && ! [[ $1 =~ ^[0-9]+$ ]]; }; then
    sed -n '5p' "$0" | sed 's/^# *//' >&2
    exit 2
fi
if ! echo 'int main(){}' | g++ -m32 -fsanitize=address,undefined -x c++ - -o /dev/null 2>/dev/null; then
    echo "audit32: g++ -m32 with the sanitizers does not link here;" \
        "apt-get install g++-multilib lib32asan8 lib32ubsan1" >&2
    exit 1
fi
if [ ! -f "$OUT/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$OUT/gtest-build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_INSTALL_PREFIX="$OUT/gtest" >/dev/null
    cmake --build "$OUT/gtest-build" -j "$JOBS" >/dev/null
    cmake --install "$OUT/gtest-build" >/dev/null
fi
# The benchmarks would link the 64-bit Google Benchmark: left out.
cmake -S "$ROOT" -B "$OUT/native" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-m32 \
    -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 -DCMAKE_PREFIX_PATH="$OUT/gtest" \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$OUT/native" -j "$JOBS" -- --no-print-directory
(cd "$OUT/native" && ctest --output-on-failure -j "$JOBS")
if [ $# -eq 1 ]; then
    SUITE_BUILD=$OUT "$ROOT/fuzz/run.sh" "$1"
fi
