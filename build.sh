#!/usr/bin/env bash
# Sets up the machine, builds the suite into dist/ and runs it once in the simulated host.
# A partial build (SUITE_ONLY) or one in another folder (SUITE_BUILD) packages into its own
# build folder ($SUITE_BUILD/dist, dist.zip) and leaves the repository's dist/ alone.
source "$(dirname "$0")/tools/common.sh"
build_all
DIST=$ROOT/dist
if [ -n "${SUITE_ONLY:-}" ] || [ "$(realpath -m "$BUILD")" != "$(realpath -m "$ROOT/build")" ]; then
    DIST=$BUILD/dist
fi
# Packaged again only when something it packs is newer than the last package.
newer=$(find "$BUILD/win/plugins.txt" "$BUILD/win/suite_version.h" "$BUILD/win/dist" \
    "$BUILD/win/debug" "$ROOT/LICENSE" "$ROOT/tools" -newer "$DIST.zip" -print -quit 2>/dev/null ||
    echo missing)
if [ -d "$DIST" ] && [ -f "$DIST.zip" ] && [ -z "$newer" ]; then
    echo "== package: $DIST (up to date)"
else
    echo "== package: $DIST"
    "$ROOT/tools/package.sh" "$BUILD/win" "$DIST"
fi
trap stop_all EXIT
start_slots 1
wait_slots
SUITE_TESTDATA="$BUILD/win/testdata/smoke" \
    "$ROOT/tools/wine-run.sh" "$BUILD/win/wineprefix" "$BUILD/win/sim/simhost.exe" --smoke "$DIST"
