#!/usr/bin/env bash
# CTest's emulator for Windows executables: wine-run.sh PREFIX program args...
# Runs under a private Wine prefix with the Japanese ANSI code page (932).
#
# Under ./test.sh, CTest hands each Wine test one slot of the run (CTEST_RESOURCE_GROUP_0_WINE,
# from the test's RESOURCE_GROUPS; else SUITE_WINE_SLOT, else 0): slot N > 0 runs in the prefix PREFIX-N, on the display
# SUITE_WINE_DISPLAY_<N>, with drive Q: on SUITE_FULL_DISK_DIR_<N>. Slots share no display
# and no Wine server, so their tests cannot move each other's cursor or focus. Whoever runs
# here, one program at a time holds a prefix: without slots (a plain ctest, tools/screenshots.sh)
# the tests queue for PREFIX.
set -euo pipefail
prefix=$1
shift
slot=${SUITE_WINE_SLOT:-0}
if [[ ${CTEST_RESOURCE_GROUP_0_WINE:-} =~ ^id:([0-9]+), ]]; then
    slot=${BASH_REMATCH[1]}
fi
[ "$slot" = 0 ] || prefix=$prefix-$slot
var=SUITE_WINE_DISPLAY_$slot
[ -z "${!var:-}" ] || export DISPLAY=${!var}
var=SUITE_WINE_CPUS_$slot
pin=()
[ -z "${!var:-}" ] || pin=(taskset -c "${!var}")
var=SUITE_FULL_DISK_DIR_$slot
[ -z "${!var:-}" ] || export SUITE_FULL_DISK_DIR=${!var}
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} LC_ALL=ja_JP.UTF-8 WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml=;${WINEDLLOVERRIDES:-}"
mkdir -p "$(dirname "$prefix")"
# The first run creates the prefix; the others wait for it, and then for each other. The
# lock is this script's alone (fd 9 is closed for Wine): a Wine server started from here must
# not hold it.
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.suite-ready-2" ]; then
    wineboot -i >/dev/null 2>&1 9>&- || true
    # Unmanaged windows: without a window manager on Xvfb, Wine otherwise waits two seconds
    # for every hidden managed window (each message box) to be withdrawn.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 9>&- || true
    # A crashing test prints its backtrace and ends; the crash dialog would wait for a click
    # until CTest's time-out.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 9>&- || true
    wineserver -w 9>&- || true
    touch "$prefix/.suite-ready-2"
fi
# Drive Q: is the size-limited file system of the full-disk tests, when there is one.
if [ -n "${SUITE_FULL_DISK_DIR:-}" ]; then
    ln -sfn "$SUITE_FULL_DISK_DIR" "$prefix/dosdevices/q:"
else
    rm -f "$prefix/dosdevices/q:"
fi
# --prepare only makes the prefix ready; no Wine server is left running (start_wine).
[ "${1:-}" = --prepare ] && exit 0
# Wine's own report of an unhandled exception fails the run whatever the exit status: when
# winedbg ends the crashed process, the status is now and then 0, which CTest would count as
# a pass. Wine's stderr goes straight into a file, so the search below sees all of it once
# Wine returns (a copier in a pipe could still be behind then, on a loaded machine); a copy
# follows the file onto stderr as it comes.
report=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
tail -n +1 -f "$report" >&2 9>&- &
follower=$!
trap 'kill "$follower" 2>/dev/null || true; rm -f "$report"' EXIT
status=0
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@" 9>&- 2>>"$report" || status=$?
else
    ${pin[@]+"${pin[@]}"} wine "$@" 9>&- 2>>"$report" || status=$?
fi
sleep 0.2 # for the copy on stderr only: the search reads the file
if grep -aqE '^(wine: Unhandled |Unhandled exception: )' "$report"; then
    echo "wine-run.sh: the program or one it started crashed (Wine's exit status: $status)" >&2
    [ "$status" != 0 ] || status=70
fi
exit $status
