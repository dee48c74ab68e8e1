#!/usr/bin/perl
# Reads a table's memos through Perl's XBase module and prints them one line
# per record, sorted by name:
#   NAME <tab> deleted (0 or 1) <tab> the memo's bytes in hex, or "-" for none
use strict;
use warnings;

use XBase;

my $dbf = shift or die "usage: read_memos.pl TABLE.DBF\n";
my $table = XBase->new($dbf) or die XBase->errstr;
my @lines;
for my $recno (0 .. $table->last_record) {
    my ($deleted, $name, $notes) = $table->get_record($recno, 'NAME', 'NOTES')
        or die $table->errstr;
    $name =~ s/\s+$//;
    push @lines, join("\t", $name, $deleted ? 1 : 0, defined $notes ? unpack('H*', $notes) : '-');
}
$table->close;
print "$_\n" for sort @lines;
