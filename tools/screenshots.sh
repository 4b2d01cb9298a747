#!/usr/bin/env bash
# Retakes the README's pictures of the plug-in windows: builds, then runs every Wine test
# executable's disabled screenshot cases in the simulated host under Xvfb. Pictures go to
# docs/; one whose pixels did not change is left untouched, so git shows only real changes.
source "$(dirname "$0")/common.sh"
build_all
trap stop_all EXIT
start_slots 1
wait_slots
(cd "$BUILD/win" && SUITE_PICTURES="$ROOT/docs" GTEST_ALSO_RUN_DISABLED_TESTS=1 \
    GTEST_FILTER='*Screenshot*' ctest --output-on-failure --resource-spec-file "$WINE_SLOT_SPEC" \
    -E '^(pe_|pecheck_|package$|wine_shards$)')
git -C "$ROOT" status --short -- docs
