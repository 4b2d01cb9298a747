#!/usr/bin/env bash
# package.sh WINBUILD DIST: assembles the folder a user copies next to aviutl.exe, and a zip.
# It holds the plug-ins that WINBUILD's configuration builds (WINBUILD/plugins.txt), not
# whatever else lies in WINBUILD/dist.
set -euo pipefail
win=$1
dist=$2
tools=$(dirname "$0")
if [ ! -f "$win/plugins.txt" ]; then
    echo "package.sh: $win/plugins.txt is missing (configure the Windows tree first)" >&2
    exit 1
fi
mapfile -t plugins <"$win/plugins.txt"
if [ ${#plugins[@]} -eq 0 ]; then
    echo "package.sh: no plug-in in $win/plugins.txt" >&2
    exit 1
fi
rm -rf "$dist"
mkdir -p "$dist"
for f in "${plugins[@]}"; do
    if [ ! -f "$win/dist/$f" ]; then
        echo "package.sh: $win/dist/$f was not built" >&2
        exit 1
    fi
    cp "$win/dist/$f" "$dist/"
    # Resources a plug-in needs at run time lie in $win/dist/<name>/ and are copied as they are.
    [ -d "$win/dist/${f%.*}" ] && cp -r "$win/dist/${f%.*}" "$dist/"
done
# The read-me: code page 932 with CR LF, as the editor's users expect.
iconv -f UTF-8 -t CP932 "$tools/readme-ja.txt" | sed 's/$/\r/' >"$dist/readme.txt"
# The suite's licence and the notices of the runtime libraries linked into the DLLs.
sed 's/$/\r/' "$tools/../LICENSE" >"$dist/license.txt"
sed 's/$/\r/' "$tools/third-party-notices.txt" >"$dist/third-party-notices.txt"
rm -f "$dist.zip"
(cd "$dist" && zip -qr "$dist.zip" .)
ls "$dist"
