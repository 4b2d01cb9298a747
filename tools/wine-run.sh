#!/usr/bin/env bash
# CTest's emulator for Windows executables: wine-run.sh PREFIX program args...
# Runs under a private Wine prefix with the Japanese ANSI code page (932).
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} LC_ALL=ja_JP.UTF-8 WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml=;${WINEDLLOVERRIDES:-}"
mkdir -p "$(dirname "$prefix")"
# The first run creates the prefix; parallel tests wait for it.
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.suite-ready-2" ]; then
    wineboot -i >/dev/null 2>&1 || true
    # Unmanaged windows: without a window manager on Xvfb, Wine otherwise waits two seconds
    # for every hidden managed window (each message box) to be withdrawn.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
    # A crashing test prints its backtrace and ends; the crash dialog would wait for a click
    # until CTest's time-out.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    wineserver -w || true
    touch "$prefix/.suite-ready-2"
fi
# Drive Q: is the size-limited file system of the full-disk tests, when there is one.
if [ -n "${SUITE_FULL_DISK_DIR:-}" ]; then
    ln -sfn "$SUITE_FULL_DISK_DIR" "$prefix/dosdevices/q:"
else
    rm -f "$prefix/dosdevices/q:"
fi
flock -u 9
# --prepare only makes the prefix ready; no Wine server is left running (start_wine).
[ "${1:-}" = --prepare ] && exit 0
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"
fi
exec wine "$@"
