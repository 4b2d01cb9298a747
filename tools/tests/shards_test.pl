#!/usr/bin/env perl
# shards_test.pl BUILD: the CTest entries of each sharded test executable of a tree (those
# whose environment sets GTEST_TOTAL_SHARDS) are shards 0..n-1 of n with a scratch folder
# each, and under a --gtest_filter their shards together run each selected case exactly once.
use strict;
use warnings;
use JSON::PP;

my $build = shift or die "usage: shards_test.pl BUILD\n";
chdir $build or die "shards_test: $build: $!\n";
my $failed = 0;
sub fail { print STDERR "shards_test: @_\n"; $failed++ }

my $json = decode_json(scalar `ctest --show-only=json-v1`);
my %groups;    # command => [entries]
for my $t (@{$json->{tests}}) {
    my %env;
    for my $p (@{$t->{properties} || []}) {
        next unless $p->{name} eq 'ENVIRONMENT';
        /^([^=]*)=(.*)$/s and $env{$1} = $2 for @{$p->{value}};
    }
    next unless exists $env{GTEST_TOTAL_SHARDS};
    push @{$groups{join "\0", @{$t->{command}}}}, {name => $t->{name}, env => \%env};
}
die "shards_test: no sharded test executable\n" unless %groups;

# Runs the command with the environment given, without the caller's GoogleTest settings;
# returns its output.
sub run {
    my ($cmd, %env) = @_;
    local %ENV = %ENV;
    delete $ENV{$_} for grep {/^GTEST_/} keys %ENV;
    @ENV{keys %env} = values %env;
    open(my $out, '-|', @$cmd) or die "shards_test: @$cmd: $!\n";
    local $/;
    my $text = <$out> // '';
    close $out;
    return ($text, $?);
}

for my $command (sort keys %groups) {
    my @cmd = split /\0/, $command;
    my @entries = @{$groups{$command}};
    my $before = $failed;
    my ($exe) = $cmd[-1] =~ m{([^/\\]+)$};
    my %totals = map { $_->{env}{GTEST_TOTAL_SHARDS} => 1 } @entries;
    if (keys %totals != 1) { fail("$exe: entries disagree on the shard count"); next }
    my ($total) = keys %totals;
    my $indexes = join ' ', sort { $a <=> $b } map { $_->{env}{GTEST_SHARD_INDEX} // '-' } @entries;
    my $want = join ' ', 0 .. $total - 1;
    fail("$exe: shard indexes $indexes, want $want") if $indexes ne $want;
    my %folders = map { ($_->{env}{SUITE_TESTDATA} // '') => 1 } @entries;
    fail("$exe: shards share a scratch folder") if keys %folders != @entries;

    # The first runnable cases, one more than there are shards, so one shard runs two.
    my %env = %{$entries[0]{env}};
    delete @env{qw(GTEST_TOTAL_SHARDS GTEST_SHARD_INDEX)};
    my ($list) = run([@cmd, '--gtest_list_tests'], %env);
    my ($suite, @cases);
    for (split /\n/, $list) {
        if (/^(\S+)/) { $suite = $1 }
        elsif (/^  (\S+)/ && $suite && "$suite$1" !~ /DISABLED_/) { push @cases, "$suite$1" }
    }
    if (@cases < $total + 1) { fail("$exe: lists only " . @cases . " cases"); next }
    my @selected = @cases[0 .. $total];
    my %ran;
    # Each entry as CTest runs it, in a scratch folder of this test.
    for my $entry (@entries) {
        my ($out, $status) = run(\@cmd, %{$entry->{env}},
            SUITE_TESTDATA => "$build/testdata/shards_test/$entry->{name}",
            GTEST_FILTER => join(':', @selected));
        fail("$entry->{name} failed:\n$out") if $status;
        $ran{$_}++ for $out =~ /^\[ RUN      \] (\S+)\s*$/mg;
    }
    for my $case (@selected) {
        my $n = $ran{$case} // 0;
        fail("$exe: $case ran $n times in its shards") if $n != 1;
    }
    my @extra = grep { my $c = $_; !grep { $_ eq $c } @selected } sort keys %ran;
    fail("$exe: outside the filter, @extra ran") if @extra;
    print "$exe: ", scalar @entries, " shards, each of ", scalar @selected, " selected cases ran once\n"
        if $failed == $before;
}
exit($failed ? 1 : 0);
