#!/usr/bin/env bash
# package_test.sh WINBUILD WORKDIR: packages the built tree and checks the package; then, on
# a stand-in tree, that only the plug-ins of the configuration go into a package.
set -euo pipefail
win=$1
work=$2
tools=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work"

"$tools/package.sh" "$win" "$work/dist" >/dev/null
"$tools/package-check.sh" "$work/dist" "$win"

# A stale DLL of an earlier, larger configuration stays out; its resources too.
fake=$work/fake
mkdir -p "$fake/dist/tintbox" "$fake/dist/rollrow"
printf 'rollrow.auf\n' >"$fake/plugins.txt"
echo built >"$fake/dist/rollrow.auf"
echo stale >"$fake/dist/tintbox.auf"
echo res >"$fake/dist/tintbox/res.bin"
echo res >"$fake/dist/rollrow/res.bin"
"$tools/package.sh" "$fake" "$work/fake-dist" >/dev/null
got=$(cd "$work/fake-dist" && find . -type f | sort | tr '\n' ' ')
want="./license.txt ./readme.txt ./rollrow.auf ./rollrow/res.bin ./third-party-notices.txt "
if [ "$got" != "$want" ]; then
    echo "package_test: stand-in package holds: $got; expected: $want" >&2
    exit 1
fi
# A plug-in the configuration builds but that is missing fails the packaging.
printf 'rollrow.auf\nclanctl.auf\n' >"$fake/plugins.txt"
if "$tools/package.sh" "$fake" "$work/fake-dist" >/dev/null 2>&1; then
    echo "package_test: packaging succeeded without clanctl.auf" >&2
    exit 1
fi
# And the check notices a package that is not what the build makes.
printf 'rollrow.auf\n' >"$fake/plugins.txt"
"$tools/package.sh" "$fake" "$work/fake-dist" >/dev/null
echo stale >"$work/fake-dist/tintbox.auf"
(cd "$work/fake-dist" && zip -q "../fake-dist.zip" tintbox.auf)
if "$tools/package-check.sh" "$work/fake-dist" "$fake" 2>/dev/null; then
    echo "package_test: package-check accepted a stale tintbox.auf" >&2
    exit 1
fi
# A copy of the real package with one fault each: the check must name it.
expect_fault() { # what-it-must-say
    local said
    if said=$("$tools/package-check.sh" "$work/bad" "$win" 2>&1); then
        echo "package_test: package-check accepted a package where $1" >&2
        exit 1
    fi
    grep -qF -- "$1" <<<"$said" || { echo "package_test: no '$1' in: $said" >&2; exit 1; }
}
fresh_copy() {
    rm -rf "$work/bad" "$work/bad.zip" "$work/bad-debug.zip"
    cp -r "$work/dist" "$work/bad"
    cp "$work/dist-debug.zip" "$work/bad-debug.zip"
}
# Faults go into a plug-in this configuration builds, so a partial build checks them too.
plugin=$(cd "$work/dist" && find . -maxdepth 1 \( -name '*.auf' -o -name '*.auo' \) -printf '%f\n' | sort | head -n 1)
fresh_copy
printf 'LF only\n' >>"$work/bad/readme.txt"
(cd "$work/bad" && zip -qrX "$work/bad.zip" .)
expect_fault "readme.txt line"
fresh_copy
(cd "$work/bad" && zip -qrX "$work/bad.zip" .)
printf 'changed after zipping' >>"$work/bad/$plugin"
expect_fault "bad.zip does not match"
fresh_copy
(cd "$work/bad" && zip -qrX "$work/bad.zip" .)
zip -qd "$work/bad-debug.zip" "$plugin.debug"
expect_fault "bad-debug.zip holds"
echo "package_test: ok"
