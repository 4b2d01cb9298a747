#!/usr/bin/env bash
# package.sh WINBUILD DIST: assembles the folder a user copies next to aviutl.exe, and a zip.
set -euo pipefail
win=$1
dist=$2
rm -rf "$dist"
mkdir -p "$dist"
for f in hubcore.auf addrbook.auf tintbox.auf anmshelf.auf clanctl.auf quickmux.auo \
         framesnap.auf anchorfix.auf rollrow.auf; do
    [ -f "$win/dist/$f" ] && cp "$win/dist/$f" "$dist/"
done
# Resources a plug-in needs at run time lie in $win/dist/<name>/ and are copied as they are.
for d in "$win"/dist/*/; do
    [ -d "$d" ] && cp -r "$d" "$dist/"
done
# The read-me: code page 932 with CR LF, as the editor's users expect.
iconv -f UTF-8 -t CP932 "$(dirname "$0")/readme-ja.txt" | sed 's/$/\r/' >"$dist/readme.txt"
rm -f "$dist.zip"
(cd "$dist" && zip -qr "$dist.zip" .)
ls "$dist"
