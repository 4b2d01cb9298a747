#!/usr/bin/env bash
# package.sh WINBUILD DIST: assembles the folder a user copies next to aviutl.exe and its
# zip (DIST.zip), and the debug files of its DLLs in a zip of their own (DIST-debug.zip).
set -euo pipefail
win=$1
dist=$2
rm -rf "$dist"
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
debug=()
for f in hubcore.auf addrbook.auf tintbox.auf anmshelf.auf clanctl.auf quickmux.auo \
         framesnap.auf anchorfix.auf rollrow.auf; do
    if [ -f "$win/dist/$f" ]; then
        cp "$win/dist/$f" "$dist/"
        [ -f "$win/debug/$f.debug" ] && debug+=("$f.debug")
    fi
done
# Resources a plug-in needs at run time lie in $win/dist/<name>/ and are copied as they are.
for d in "$win"/dist/*/; do
    [ -d "$d" ] && cp -r "$d" "$dist/"
done
# The read-me: code page 932 with CR LF, as the editor's users expect, with the version
# that the DLLs' version resources state.
version=$(sed -n 's/^#define SUITE_VERSION_TEXT "\(.*\)"/\1/p' "$win/suite_version.h")
iconv -f UTF-8 -t CP932 "$(dirname "$0")/readme-ja.txt" |
    LC_ALL=C sed -e "s/@SUITE_VERSION@/$version/g" -e 's/$/\r/' >"$dist/readme.txt"
rm -f "$dist.zip" "$dist-debug.zip"
(cd "$dist" && zip -qrX "$dist.zip" .)
if [ ${#debug[@]} -gt 0 ]; then
    (cd "$win/debug" && zip -qX "$dist-debug.zip" "${debug[@]}")
fi
ls "$dist"
