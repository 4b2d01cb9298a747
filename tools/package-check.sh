#!/usr/bin/env bash
# package-check.sh DIST WINBUILD: checks a package made by package.sh from WINBUILD.
# Prints each fault and exits 1 if there is one.
set -euo pipefail
dist=$1
win=$2
tools=$(cd "$(dirname "$0")" && pwd)
faults=0
fault() {
    echo "package-check: $*" >&2
    faults=$((faults + 1))
}
crlf() { sed 's/$/\r/' "$1"; }

# The plug-ins: exactly those the configuration builds.
expected=$(sort "$win/plugins.txt")
actual=$(cd "$dist" && ls -1 -- *.auf *.auo 2>/dev/null | sort || true)
[ "$expected" = "$actual" ] ||
    fault "plug-ins in $dist: $(echo $actual); the build makes: $(echo $expected)"

# The licence and the notices of what is linked into the DLLs, beside readme.txt.
for f in readme.txt license.txt third-party-notices.txt; do
    [ -s "$dist/$f" ] || fault "$f missing or empty"
done
if [ -f "$dist/license.txt" ]; then
    cmp -s "$dist/license.txt" <(crlf "$tools/../LICENSE") ||
        fault "license.txt is not LICENSE (with CR LF)"
fi
if [ -f "$dist/third-party-notices.txt" ]; then
    cmp -s "$dist/third-party-notices.txt" <(crlf "$tools/third-party-notices.txt") ||
        fault "third-party-notices.txt is not tools/third-party-notices.txt (with CR LF)"
    for part in 'mingw-w64-libraries/winpthreads' 'mingw-w64-crt' 'libgcc' 'libstdc++' \
        'GCC RUNTIME LIBRARY EXCEPTION' 'GNU GENERAL PUBLIC LICENSE'; do
        grep -qF -- "$part" "$dist/third-party-notices.txt" || fault "notices lack '$part'"
    done
fi
# The notices must be those of the toolchain that built the DLLs.
if ! cmp -s "$tools/third-party-notices.txt" <("$tools/make-notices.sh"); then
    fault "tools/third-party-notices.txt differs from the installed toolchain's licences;" \
        "review and regenerate it: tools/make-notices.sh > tools/third-party-notices.txt"
fi

# The zip holds the folder as it is.
if [ -f "$dist.zip" ]; then
    in_zip=$(unzip -Z1 "$dist.zip" | grep -v '/$' | sort)
    in_dir=$(cd "$dist" && find . -type f | sed 's|^\./||' | sort)
    [ "$in_zip" = "$in_dir" ] || fault "$dist.zip does not hold the files of $dist"
else
    fault "$dist.zip missing"
fi
[ $faults -eq 0 ] || exit 1
echo "package-check: $dist is complete"
