#!/usr/bin/env bash
# package.sh WINBUILD DIST: assembles the folder a user copies next to aviutl.exe and its
# zip (DIST.zip), and the debug files of its DLLs in a zip of their own (DIST-debug.zip).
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
dist=$(cd "$dist" && pwd)
debug=()
for f in "${plugins[@]}"; do
    if [ ! -f "$win/dist/$f" ]; then
        echo "package.sh: $win/dist/$f was not built" >&2
        exit 1
    fi
    cp "$win/dist/$f" "$dist/"
    [ -f "$win/debug/$f.debug" ] && debug+=("$f.debug")
    # Resources a plug-in needs at run time lie in $win/dist/<name>/ and are copied as they are.
    [ -d "$win/dist/${f%.*}" ] && cp -r "$win/dist/${f%.*}" "$dist/"
done
# The read-me: code page 932 with CR LF, as the editor's users expect, with the version
# that the DLLs' version resources state.
version=$(sed -n 's/^#define SUITE_VERSION_TEXT "\(.*\)"/\1/p' "$win/suite_version.h" 2>/dev/null || true)
iconv -f UTF-8 -t CP932 "$tools/readme-ja.txt" |
    LC_ALL=C sed -e "s/@SUITE_VERSION@/$version/g" -e 's/$/\r/' >"$dist/readme.txt"
# The suite's licence and the notices of the runtime libraries linked into the DLLs.
sed 's/$/\r/' "$tools/../LICENSE" >"$dist/license.txt"
sed 's/$/\r/' "$tools/third-party-notices.txt" >"$dist/third-party-notices.txt"
rm -f "$dist.zip" "$dist-debug.zip"
(cd "$dist" && zip -qrX "$dist.zip" .)
if [ ${#debug[@]} -gt 0 ]; then
    (cd "$win/debug" && zip -qX "$dist-debug.zip" "${debug[@]}")
fi
ls "$dist"
