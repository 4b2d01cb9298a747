#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine; skips what is there.
set -euo pipefail
packages=(g++-mingw-w64-i686 wine xvfb xauth cmake googletest libgtest-dev libgmock-dev
    fonts-ipafont-gothic libbenchmark-dev g++ make locales perl zip wine32:i386)
# One query for all: every run of build.sh and test.sh passes here.
declare -A installed=()
while read -r name arch state; do
    [ "$state" = "install ok installed" ] || continue
    installed[$name]=1
    installed[$name:$arch]=1
done < <(dpkg-query -W -f='${Package} ${Architecture} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
need=()
for p in "${packages[@]}"; do
    [ -n "${installed[$p]:-}" ] || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "setup: installing ${need[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# Wine takes code page 932 from LC_ALL=ja_JP.UTF-8, and file names need the locale to exist
# on the Linux side too (without it, names with Japanese characters cannot be created).
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    echo "setup: generating the ja_JP.UTF-8 locale"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
