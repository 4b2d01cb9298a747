#!/usr/bin/env bash
# Writes the notices of what the toolchain links into the plug-ins, from the licence files
# of the installed Debian packages, to stdout:
#   tools/make-notices.sh > tools/third-party-notices.txt
# The plug-ins link statically (-static, -static-libgcc, -static-libstdc++): the mingw-w64
# runtime and winpthreads (mingw-w64-i686-dev), libgcc and libstdc++ (gcc-mingw-w64-*).
set -euo pipefail
mingw=/usr/share/doc/mingw-w64-i686-dev/copyright
gcc=/usr/share/doc/gcc-mingw-w64-base/copyright
gpl=/usr/share/common-licenses/GPL-3
version() { dpkg-query -W -f='${Version}' "$1"; }

# Lines of FILE from the first line matching FROM up to the first one after it matching TO.
between() {
    local out
    out=$(awk -v from="$2" -v to="$3" '
        !on && $0 ~ from { on = 1 }
        on { print }
        on && $0 ~ to { exit }' "$1")
    if [ -z "$out" ]; then
        echo "make-notices.sh: '$2' not found in $1" >&2
        exit 1
    fi
    printf '%s\n' "$out"
}

rule() { printf '%s\n' "==============================================================================="; }

cat <<HEAD
Third-party notices

The plug-ins of this package (*.auf, *.auo) are built with GCC and mingw-w64, which link
parts of their runtime libraries into every DLL:

  1. the mingw-w64 runtime (mingw-w64-crt) and winpthreads, the POSIX threads library for
     Windows: under the licences listed in part 1;
  2. the GCC runtime libraries libgcc and libstdc++: under the GNU General Public License,
     version 3, with the GCC Runtime Library Exception, version 3.1 (part 2).

The texts below are those that the Debian packages used for the build carry:
mingw-w64-i686-dev $(version mingw-w64-i686-dev), gcc-mingw-w64-base $(version gcc-mingw-w64-base).

HEAD
rule
echo "1. mingw-w64 runtime and winpthreads ($mingw)"
rule
echo
cat "$mingw"
echo
rule
echo "2. GCC runtime libraries: libgcc, libstdc++ ($gcc)"
rule
echo
between "$gcc" '^GCC is Copyright' '^for more details\.$'
echo
between "$gcc" '^The following runtime libraries are licensed' '^ - libvtv$'
echo
echo
between "$gcc" '^GCC RUNTIME LIBRARY EXCEPTION$' '^requirements of the license of GCC\.$'
echo
rule
echo "GNU General Public License, version 3 ($gpl)"
rule
echo
cat "$gpl"
