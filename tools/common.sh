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

# The Wine slots of a run. Slot N has an Xvfb display, a Wine prefix (build/win/wineprefix,
# or wineprefix-N), a Wine server kept alive for the whole run and a small full-disk file
# system; tools/wine-run.sh runs each Wine test on the slot CTest hands it (RESOURCE_GROUPS
# wine:1, from the resource file that start_slots writes), so tests on different slots run at once.
# The prefixes stay in the build folder: only the first run pays for creating them.
SLOT_COUNT=0
SLOT_PIDS=()   # Xvfb of each slot
SLOT_MOUNTS=() # full-disk file systems mounted here
SLOT_JOBS=()   # the start of each slot's Wine server, in the background
WINE_SLOT_SPEC=""

# Slot N's processes (Xvfb, the Wine server and services, the tests) share one processor
# of those this run may use, counted from the last: a Wine test's every call waits on the
# Wine server or the X server, and a partner asleep on another processor is slow to wake
# (on this project's machines the tintbox tests ran 2 s faster so). SUITE_WINE_PIN=0 turns
# it off, and so does having fewer processors than slots. Sets SLOT_TASKSET and exports
# SUITE_WINE_CPUS_<N> for wine-run.sh.
slot_cpus() {
    SLOT_TASKSET=()
    [ "${SUITE_WINE_PIN:-1}" != 0 ] && command -v taskset >/dev/null || return 0
    local list part cpus=() c
    list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
    for part in ${list//,/ }; do
        if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
            for ((c = BASH_REMATCH[1]; c <= BASH_REMATCH[2]; c++)); do cpus+=("$c"); done
        elif [[ $part =~ ^[0-9]+$ ]]; then
            cpus+=("$part")
        fi
    done
    [ "${#cpus[@]}" -ge "$SLOT_COUNT" ] || return 0
    c=${cpus[${#cpus[@]} - 1 - $1]}
    export "SUITE_WINE_CPUS_$1=$c"
    SLOT_TASKSET=(taskset -c "$c")
}

slot_prefix() {
    if [ "$1" -eq 0 ]; then echo "$BUILD/win/wineprefix"; else echo "$BUILD/win/wineprefix-$1"; fi
}

# Xvfb displays for slots 0..$1-1, exported as SUITE_WINE_DISPLAY_<slot>; started at once,
# each telling its display number through a pipe of its own, held open here from the start.
start_xvfbs() {
    local i num fifo fd fds=()
    for ((i = 0; i < $1; i++)); do
        fifo=$(mktemp -u)
        mkfifo "$fifo"
        exec {fd}<>"$fifo"
        rm -f "$fifo"
        fds+=("$fd")
        slot_cpus "$i"
        ${SLOT_TASKSET[@]+"${SLOT_TASKSET[@]}"} Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>&"$fd" {fd}>&- >/dev/null 2>&1 &
        SLOT_PIDS+=($!)
    done
    for ((i = 0; i < $1; i++)); do
        read -r num <&"${fds[i]}"
        exec {fds[i]}>&-
        export "SUITE_WINE_DISPLAY_$i=:$num"
    done
}

# A small file system for the tests of full disks, which wine-run.sh maps as drive Q: in
# the slot's prefix. Mounting needs root (or CAP_SYS_ADMIN); elsewhere those tests skip and
# say why.
mount_full_disk() {
    local dir=$BUILD/win/fulldisk
    [ "$1" -eq 0 ] || dir=$dir-$1
    mkdir -p "$dir"
    # One left mounted by an interrupted run is taken over.
    if ! mountpoint -q "$dir" &&
        ! mount -t tmpfs -o size=32m,mode=1777 suite-fulldisk "$dir" 2>/dev/null; then
        export SUITE_FULL_DISK_SKIP="cannot mount a size-limited file system (tmpfs) here"
        return 0
    fi
    SLOT_MOUNTS+=("$dir")
    export "SUITE_FULL_DISK_DIR_$1=$dir"
}

# The slot's Wine server, kept alive, with Wine's own processes (desktop, services) started
# here with their output on /dev/null: otherwise every Wine test pays for starting them
# (about 2.5 s), and, were the server kept alive, they would hold CTest's output pipe of
# whichever test started them.
start_wine() {
    (
        export SUITE_WINE_SLOT=$1
        "$ROOT/tools/wine-run.sh" "$BUILD/win/wineprefix" --prepare
        # Fails harmlessly when a server of this prefix runs already.
        slot_cpus "$1"
        WINEPREFIX=$(slot_prefix "$1") ${SLOT_TASKSET[@]+"${SLOT_TASKSET[@]}"} wineserver -p || true
        "$ROOT/tools/wine-run.sh" "$BUILD/win/wineprefix" cmd /c exit
    ) </dev/null >/dev/null 2>&1 || true
}

# start_slots N: N slots, their Wine servers starting side by side in the background
# (wait_slots waits for them). Slot 0's display is also DISPLAY.
start_slots() {
    local n=$1 i slots=""
    SLOT_COUNT=$n
    start_xvfbs "$n"
    for ((i = 0; i < n; i++)); do
        mount_full_disk "$i"
        start_wine "$i" &
        SLOT_JOBS+=($!)
        slots+="${slots:+,}{\"id\": \"$i\", \"slots\": 1}"
    done
    export DISPLAY=$SUITE_WINE_DISPLAY_0
    WINE_SLOT_SPEC=$BUILD/win/wine-slots.json
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"wine": [%s]}]}\n' "$slots" \
        >"$WINE_SLOT_SPEC"
}

wait_slots() {
    local pid
    for pid in "${SLOT_JOBS[@]}"; do
        wait "$pid" || true
    done
    SLOT_JOBS=()
}

# The Wine processes of this run's prefixes that are still there, as "pid:name ...".
leftover_wine() {
    local i f patterns=()
    for ((i = 0; i < SLOT_COUNT; i++)); do
        patterns+=(-e "WINEPREFIX=$(slot_prefix "$i")")
    done
    [ ${#patterns[@]} -gt 0 ] || return 0
    # grep also fails on processes that end while it reads.
    for f in $(grep -lzxF "${patterns[@]}" /proc/[0-9]*/environ 2>/dev/null || true); do
        f=${f%/environ}
        printf '%s:%s ' "${f#/proc/}" "$(cat "$f/comm" 2>/dev/null || true)"
    done
}

# Stops what start_slots started; a Wine process of the run that outlives it fails the run.
stop_all() {
    local i pid dir left
    for pid in "${SLOT_JOBS[@]}"; do
        kill "$pid" >/dev/null 2>&1 || true
        wait "$pid" 2>/dev/null || true
    done
    # Killed outright, all at once: a gentle stop waits most of a second per server, and
    # nothing of the tests' is left to save. Then waited for, so that the next run finds no
    # server going.
    local servers=()
    for ((i = 0; i < SLOT_COUNT; i++)); do
        (
            export WINEPREFIX
            WINEPREFIX=$(slot_prefix "$i")
            wineserver -k9 || true
            wineserver -w || true
        ) >/dev/null 2>&1 &
        servers+=($!)
    done
    for pid in "${servers[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    # A killed server leaves Wine's own service processes behind (about 50 MB a slot), and
    # they would stay for good.
    for i in $(leftover_wine); do
        kill -9 "${i%%:*}" >/dev/null 2>&1 || true
    done
    for ((i = 0; i < 40; i++)); do
        left=$(leftover_wine)
        [ -n "$left" ] || break
        sleep 0.05
    done
    for dir in "${SLOT_MOUNTS[@]}"; do
        umount "$dir" >/dev/null 2>&1 || true
    done
    for pid in "${SLOT_PIDS[@]}"; do
        kill "$pid" >/dev/null 2>&1 || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "$left" ]; then
        echo "Wine processes of this run outlived their servers: $left" >&2
        exit 1
    fi
}
