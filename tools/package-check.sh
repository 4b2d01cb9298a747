#!/usr/bin/env bash
# package-check.sh DIST WINBUILD: checks a package made by package.sh from WINBUILD.
# Prints each fault and exits 1 if there is one. Besides the files: both zips byte for byte
# equal to what they pack (DIST.zip the folder, DIST-debug.zip one .debug per DLL), the
# read-me in code page 932 with CR LF, and every DLL as it ships (pecheck under Wine:
# exports, imports, version resource, no debug information, a debug link that matches).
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

# A zip's member names, once each has been compared with the file of that name in the
# folder (Perl's core unzip module).
zip_matches() { # zip folder
    perl -MIO::Uncompress::Unzip -e '
        my ($zip, $dir) = @ARGV;
        my $u = IO::Uncompress::Unzip->new($zip) or die "cannot open $zip\n";
        my @names;
        for (my $s = 1; $s > 0; $s = $u->nextStream) {
            my $name = $u->getHeaderInfo->{Name};
            next if $name =~ m{/$};
            my $data = "";
            $data .= $_ while <$u>;
            push @names, $name;
            open my $f, "<:raw", "$dir/$name" or die "$zip: $name is not in $dir\n";
            local $/;
            my $disk = <$f>;
            die "$zip: $name differs from $dir/$name\n" if $disk ne $data;
        }
        print join("\n", sort @names), "\n";' "$1" "$2"
}

# The zip holds the folder as it is.
if [ -f "$dist.zip" ]; then
    in_dir=$(cd "$dist" && find . -type f | sed 's|^\./||' | sort)
    in_zip=$(zip_matches "$dist.zip" "$dist") || fault "$dist.zip does not match $dist"
    [ "$in_zip" = "$in_dir" ] || fault "$dist.zip does not hold the files of $dist"
else
    fault "$dist.zip missing"
fi

# The debug information, one file per DLL.
mapfile -t lines < <(grep -v '^$' "$win/package.lst" 2>/dev/null || true)
if [ ${#lines[@]} -gt 0 ]; then
    want=$(printf '%s\n' "${lines[@]}" | cut -f1 | sed 's/$/.debug/' | sort)
    in_zip=$(zip_matches "$dist-debug.zip" "$win/debug") ||
        fault "$dist-debug.zip does not match $win/debug"
    [ "$in_zip" = "$want" ] || fault "$dist-debug.zip holds $(echo $in_zip), want $(echo $want)"
fi

# The read-me: every line valid code page 932 and ending in CR LF; a text for users only.
if [ -f "$dist/readme.txt" ]; then
    perl -MEncode -e '
        open my $f, "<:raw", $ARGV[0] or die "no read-me\n";
        local $/ = "\n";
        my ($n, $bad) = (0, 0);
        while (my $line = <$f>) {
            ++$n;
            my $ok = $line =~ /\r\n\z/ && $line !~ /\r.*\r\n\z/s;
            my $text = $line;
            $ok &&= eval { Encode::decode("cp932", $text, Encode::FB_CROAK); 1 };
            $ok &&= $line !~ /(wine|linux|mingw|cmake|build\.sh|test\.sh|xvfb|gtest|\@SUITE_)/i;
            if (!$ok) { print STDERR "readme.txt line $n: not CP932 text ending in CR LF for users\n"; ++$bad }
        }
        exit($bad || !$n ? 1 : 0);' "$dist/readme.txt" || fault "readme.txt"
fi

# Every DLL as it ships; all at once, as each Wine start takes seconds.
version=$(sed -n 's/^#define SUITE_VERSION_TEXT "\(.*\)"/\1/p' "$win/suite_version.h" 2>/dev/null || true)
results=$(mktemp -d)
pids=()
for line in "${lines[@]}"; do
    IFS=$'\t' read -r file exports allowed description <<<"$line"
    "$tools/wine-run.sh" "$win/wineprefix" "$win/pecheck.exe" "$dist/$file" "$exports" \
        "$allowed" "$version" "$description" "$win/debug/$file.debug" >"$results/$file" 2>&1 &
    pids+=($!)
done
for i in "${!pids[@]}"; do
    file=$(cut -f1 <<<"${lines[$i]}")
    wait "${pids[$i]}" || fault "$file: $(cat "$results/$file")"
done
rm -rf "$results"
[ $faults -eq 0 ] || exit 1
echo "package-check: $dist is complete (${#lines[@]} DLLs checked)"
