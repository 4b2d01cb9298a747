#!/usr/bin/perl
# patch-exedit-version.pl IN OUT VERSION: a copy of the simulated exedit.auf whose version
# slot (the 8 bytes after the signature) holds VERSION.
use strict;
use warnings;
my ($in, $out, $version) = @ARGV;
die "version too long\n" if length($version) > 7;
open(my $f, '<:raw', $in) or die "$in: $!\n";
local $/;
my $image = <$f>;
close $f;
my $signature = "\x8a\x67\x92\xa3\x95\xd2\x8f\x57 version ";
my $slot = pack('a8', '0.92');
my $count = () = $image =~ /\Q$signature$slot\E/g;
die "signature found $count times\n" unless $count == 1;
my $new = pack('a8', $version);
$image =~ s/\Q$signature$slot\E/$signature$new/;
open(my $o, '>:raw', $out) or die "$out: $!\n";
print $o $image;
close $o;
