#!/usr/bin/env bash
# Sets up the machine, builds the suite into dist/ and runs it once in the simulated host.
source "$(dirname "$0")/tools/common.sh"
build_all
"$ROOT/tools/package.sh" "$BUILD/win" "$ROOT/dist"
start_xvfb
trap stop_all EXIT
SUITE_TESTDATA="$BUILD/win/testdata/smoke" \
    "$ROOT/tools/wine-run.sh" "$BUILD/win/wineprefix" "$BUILD/win/sim/simhost.exe" --smoke "$ROOT/dist"
