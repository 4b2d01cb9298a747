#!/usr/bin/env bash
# Builds everything and runs every test: native (ASan/UBSan) first, then the plug-ins
# under Wine in the simulated host. Extra arguments go to both ctest runs (e.g. -R tintbox).
source "$(dirname "$0")/tools/common.sh"
build_all
start_xvfb
trap stop_all EXIT
mount_full_disk
status=0
echo "== native tests"
(cd "$BUILD/native" && ctest --output-on-failure -j "$JOBS" "$@") || status=1
echo "== plug-in tests under Wine"
(cd "$BUILD/win" && ctest --output-on-failure -j "$JOBS" "$@") || status=1
exit $status
