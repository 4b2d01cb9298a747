# Sourced by build.sh and test.sh: set-up, configure and build both trees.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${SUITE_BUILD:-$ROOT/build}
JOBS=${SUITE_JOBS:-$(nproc)}
"$ROOT/tools/setup.sh"

# A tree configured before with the same SUITE_ONLY only has CMake's own check run (it
# configures again when a CMakeLists.txt or a globbed folder changed); a full configure of
# both trees costs most of a build with nothing to do.
configure_tree() {
    local dir=$1
    shift
    if [ -f "$dir/Makefile" ] && [ -f "$dir/CMakeCache.txt" ] &&
        [ "$(sed -n 's/^SUITE_ONLY:STRING=//p' "$dir/CMakeCache.txt")" = "${SUITE_ONLY:-}" ]; then
        cmake --build "$dir" --target cmake_check_build_system >/dev/null
    else
        cmake -S "$ROOT" -B "$dir" -DSUITE_ONLY="${SUITE_ONLY:-}" "$@" >/dev/null
    fi
}

configure_all() {
    configure_tree "$BUILD/win" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release
    configure_tree "$BUILD/native" -DCMAKE_BUILD_TYPE=Debug
}

build_trees() {
    cmake --build "$BUILD/win" -j "$JOBS" -- --no-print-directory
    cmake --build "$BUILD/native" -j "$JOBS" -- --no-print-directory
}

build_all() {
    configure_all
    build_trees
}

# One Xvfb for the whole run; windows cannot be created without a display.
XVFB_PID=""
start_xvfb() {
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    local num
    read -r num <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$num"
}

# A small file system for the tests of full disks, which wine-run.sh maps as drive Q: in
# the Wine prefix. Mounting needs root (or CAP_SYS_ADMIN); elsewhere those tests skip and
# say why.
FULL_DISK_MOUNTED=""
mount_full_disk() {
    local dir=$BUILD/win/fulldisk
    mkdir -p "$dir"
    # One left mounted by an interrupted run is taken over.
    if ! mountpoint -q "$dir" &&
        ! mount -t tmpfs -o size=32m,mode=1777 suite-fulldisk "$dir" 2>/dev/null; then
        export SUITE_FULL_DISK_SKIP="cannot mount a size-limited file system (tmpfs) here"
        return 0
    fi
    FULL_DISK_MOUNTED=$dir
    export SUITE_FULL_DISK_DIR=$dir
}

# One Wine server for the whole run, kept alive, with Wine's own processes (desktop, services)
# started here with their output on /dev/null: otherwise every Wine test pays for starting
# them (about 2.5 s), and, were the server kept alive, they would hold CTest's output pipe of
# whichever test started them. Call after start_xvfb and mount_full_disk.
start_wine() {
    local prefix=$BUILD/win/wineprefix
    "$ROOT/tools/wine-run.sh" "$prefix" --prepare </dev/null >/dev/null 2>&1 || true
    # Fails harmlessly when a server of this prefix runs already.
    WINEPREFIX=$prefix wineserver -p </dev/null >/dev/null 2>&1 || true
    "$ROOT/tools/wine-run.sh" "$prefix" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

stop_all() {
    WINEPREFIX="$BUILD/win/wineprefix" wineserver -k >/dev/null 2>&1 || true
    if [ -n "$FULL_DISK_MOUNTED" ]; then
        umount "$FULL_DISK_MOUNTED" >/dev/null 2>&1 || true
    fi
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" >/dev/null 2>&1 || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
}
