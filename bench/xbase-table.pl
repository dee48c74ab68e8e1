#!/usr/bin/perl
# Writes a dBase III table with Perl's XBase module (libdbd-xbase-perl) for
# the damage runner: DIR/T.DBF and DIR/T.DBT, fields NAME (C 10) and NOTES
# (M 10). Standard input holds the writes in order, one per line:
#   put <tab> RECNO <tab> NAME <tab> the memo in hex, or "-" for none
#   delete <tab> RECNO
# A put on a record that has a memo already is an edit, as XBase does it.
use strict;
use warnings;

use XBase;

my $dir = shift or die "usage: xbase-table.pl DIR < WRITES\n";
unlink "$dir/T.dbf", "$dir/T.dbt", "$dir/T.DBF", "$dir/T.DBT";
my $created = XBase->create(
    name           => "$dir/T.dbf",
    field_names    => ['NAME', 'NOTES'],
    field_types    => ['C', 'M'],
    field_lengths  => [10, 10],
    field_decimals => [0, 0],
) or die XBase->errstr;
$created->close;
my $table = XBase->new("$dir/T.dbf") or die XBase->errstr;
while (my $line = <STDIN>) {
    chomp $line;
    my @f = split /\t/, $line;
    if ($f[0] eq 'put') {
        my $text = $f[3] eq '-' ? undef : pack('H*', $f[3]);
        $table->set_record($f[1], $f[2], $text) or die $table->errstr;
    } elsif ($f[0] eq 'delete') {
        $table->delete_record($f[1]) or die $table->errstr;
    }
}
$table->close;
rename "$dir/T.dbf", "$dir/T.DBF" or die "$!\n";
rename "$dir/T.dbt", "$dir/T.DBT" or die "$!\n";
