#!/usr/bin/env bash
# package-check.sh WINBUILD DIST: packages the cross build into DIST (DIST.zip,
# DIST-debug.zip) and checks the package a user downloads: every file in the folder and in
# the zip, the zip's bytes equal to the folder's, one debug file per DLL, the read-me in
# code page 932 with CR LF, and every DLL as it ships (pecheck: exports, imports, version
# resource, no debug information, a debug link that matches its debug file).
set -uo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
win=$1
dist=$2
failures=0
fail() {
    echo "package: $*"
    failures=$((failures + 1))
}
"$tools/package.sh" "$win" "$dist" >/dev/null || fail "packaging failed"

# What must ship: the DLLs listed by the build, the read-me, the resource folders.
mapfile -t dlls < <(cut -f1 "$win/package.lst")
want=("${dlls[@]}" readme.txt)
for d in "$win"/dist/*/; do
    [ -d "$d" ] && while IFS= read -r f; do want+=("$f"); done < <(cd "$win/dist" && find "$(basename "$d")" -type f)
done
have=$(cd "$dist" && find . -type f | sed 's#^\./##' | sort)
[ "$have" = "$(printf '%s\n' "${want[@]}" | sort)" ] ||
    fail "folder holds $(echo $have), want ${want[*]}"

# A zip's members must be the folder's files, byte for byte (Perl's core unzip module).
zip_matches() { # zip folder
    perl -MIO::Uncompress::Unzip=:all -e '
        my ($zip, $dir) = @ARGV;
        my $u = IO::Uncompress::Unzip->new($zip) or die "cannot open $zip\n";
        my @names;
        for (my $s = 1; $s > 0; $s = $u->nextStream) {
            my $name = $u->getHeaderInfo->{Name};
            next if $name =~ m{/$};
            my $data = "";
            $data .= $_ while <$u>;
            push @names, $name;
            open my $f, "<:raw", "$dir/$name" or die "$zip: $name is not in the folder\n";
            local $/;
            my $disk = <$f>;
            die "$zip: $name differs from the folder\n" if $disk ne $data;
        }
        print join("\n", sort @names), "\n";' "$1" "$2"
}
zipped=$(zip_matches "$dist.zip" "$dist") || fail "dist.zip does not match the folder"
[ "$zipped" = "$have" ] || fail "dist.zip holds $(echo $zipped), the folder $(echo $have)"
debugged=$(zip_matches "$dist-debug.zip" "$win/debug") || fail "dist-debug.zip does not match the debug files"
[ "$debugged" = "$(printf '%s.debug\n' "${dlls[@]}" | sort)" ] ||
    fail "dist-debug.zip holds $(echo $debugged), want one .debug per DLL"

# The read-me: every line valid code page 932 and ending in CR LF; a text for users only.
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
        if (!$ok) { print "readme.txt line $n: not CP932 text ending in CR LF for users\n"; ++$bad }
    }
    exit($bad || !$n ? 1 : 0);' "$dist/readme.txt" || fail "readme.txt"

# Every DLL as it ships.
while IFS=$'\t' read -r file exports allowed description; do
    out=$("$tools/wine-run.sh" "$win/wineprefix" "$win/pecheck.exe" "$dist/$file" "$exports" \
        "$allowed" "$(sed -n 's/^#define SUITE_VERSION_TEXT "\(.*\)"/\1/p' "$win/suite_version.h")" \
        "$description" "$win/debug/$file.debug" 2>&1) || fail "$file: $out"
done <"$win/package.lst"

if [ "$failures" -gt 0 ]; then
    echo "package check: $failures failure(s)"
    exit 1
fi
echo "package check: ${#dlls[@]} DLLs, $(echo "$have" | wc -l) files, ok"
