#!/usr/bin/perl
# Writes a dBase III table with a memo field through Perl's XBase module:
# DIR/PEOPLE.DBF and DIR/PEOPLE.DBT, the memo file carrying the garbage that
# memoscan erases. Prints the memos the table is meant to hold, in the form of
# read_memos.py and read_memos.pl: one line per record, sorted by name,
#   NAME <tab> deleted (0 or 1) <tab> the memo's bytes in hex, or "-" for none
#
# The memo file is laid out so that it has exactly 26 blocks: the header's
# next free block number is then 26, the end-of-memo byte itself.
use strict;
use warnings;

use XBase;
use XBase::Memo;

my $dir = shift or die "usage: make_table.pl DIR\n";
my $dbf = "$dir/PEOPLE.DBF";
my $dbt = "$dir/PEOPLE.DBT";
unlink $dbf, $dbt, "$dir/PEOPLE.dbf", "$dir/PEOPLE.dbt";

use constant BLOCK => 512;
use constant BLOCKS => 26;
use constant EOM => "\x1a";

# A small linear congruential generator, so that the file is the same on
# every run and with every Perl.
my $rand = 19870315;
sub next_rand {
    $rand = ($rand * 1103515245 + 12345) % 2147483648;
    return $rand >> 8;
}

# Memo text as it is typed into dBase: words, hard returns (13 10), the soft
# returns (141 10) of dBase's word wrap, and letters of code page 437.
my @WORDS = ('Customer', 'since', 'order', "M\x81ller", "Stra\xe1e", "K\x94ln",
             'invoice', 'paid', '12.03.87', 'call', 'back', "\x84rger", 'about',
             'the', 'late', 'delivery', '#4711', '(urgent)', 'ok.');
sub memo_text {
    my ($length) = @_;
    my $text = '';
    my $line = 0;
    while (length $text < $length) {
        my $word = $WORDS[next_rand() % @WORDS];
        if ($line + length($word) > 60) {
            $text .= next_rand() % 4 ? "\x8d\x0a" : "\x0d\x0a";
            $line = 0;
        }
        $text .= "$word ";
        $line += length($word) + 1;
    }
    return substr $text, 0, $length;
}

# Bytes of every value, 0 and 26 among them: what a memory buffer written
# out behind a memo's end holds.
sub junk {
    my ($length) = @_;
    return join '', map { chr(next_rand() & 255) } 1 .. $length;
}

# XBase names the files after a lower-case extension only; they get the
# DOS names afterwards.
my $created = XBase->create(
    name           => "$dir/PEOPLE.dbf",
    field_names    => ['NAME', 'NOTES'],
    field_types    => ['C', 'M'],
    field_lengths  => [10, 10],
    field_decimals => [0, 0],
) or die XBase->errstr;
$created->close;
rename "$dir/PEOPLE.dbf", $dbf or die "$dbf: $!\n";
rename "$dir/PEOPLE.dbt", $dbt or die "$dbt: $!\n";
my $table = XBase->new($dbf) or die XBase->errstr;

# The memo each record should end with, by name; undef for none.
my %memo;
my %deleted;
my @names;
sub put {
    my ($recno, $name, $text) = @_;
    $table->set_record($recno, $name, $text) or die $table->errstr;
    $names[$recno] = $name;
    $memo{$name} = (defined $text and $text ne '') ? $text : undef;
    $deleted{$name} = 0;
}

put(0, 'SHORT', 'Ring back.');
put(1, 'EMPTY', undef);
# 510 bytes: the text and its two end bytes fill one block exactly.
put(2, 'FULL', memo_text(510));
# 511 bytes: the first end byte is the block's last byte, the second one
# opens the next block.
put(3, 'STRADDLE', memo_text(511));
# 512 bytes: the text fills the block, both end bytes open the next one.
put(4, 'EXACT', memo_text(512));
put(5, 'LONG', memo_text(1800));
put(6, 'EDITED', memo_text(1500));
put(7, 'SHRUNK', memo_text(400));
put(8, 'GROWN', memo_text(100));
put(9, 'CLEARED', memo_text(300));
put(10, 'DROPPED', memo_text(700));

# Editing through the table writes the new memo behind the others and leaves
# the old one where it was, in blocks that nothing points to any more.
put(8, 'GROWN', memo_text(900));
put(9, 'CLEARED', '');
$table->delete_record(10) or die $table->errstr;
$deleted{DROPPED} = 1;

# The number of the first block of a record's memo, from the record itself:
# the deletion flag, NAME (10 bytes), then NOTES, ten digits.
sub memo_block {
    my ($recno) = @_;
    open my $fh, '<:raw', $dbf or die "$dbf: $!\n";
    local $/;
    my $bytes = <$fh>;
    my ($header_length, $record_length) = unpack '@8 v v', $bytes;
    my $field = substr $bytes, $header_length + $recno * $record_length + 11, 10;
    $field =~ /^\s*(\d+)$/ or die "record $recno has no memo\n";
    return $1;
}

# A shorter text written over a memo in its own blocks: the old text's rest
# stays behind the new end bytes.
$table->close;
my $memofile = XBase::Memo->new($dbt, dbf_version => 3) or die XBase::Memo->errstr;
for ([6, memo_text(600)], [7, memo_text(50)]) {
    my ($recno, $text) = @$_;
    my $block = memo_block($recno);
    my $written = $memofile->write_record($block - 1, 'M', $text);
    defined $written and $written == $block - 1 or die "memo of record $recno moved\n";
    $memo{$names[$recno]} = $text;
}
$memofile->close;

# The last memo runs to the last of the 26 blocks.
$table = XBase->new($dbf) or die XBase->errstr;
my $next_free = int(((-s $dbt) + BLOCK - 1) / BLOCK);
$next_free < BLOCKS or die "the memos take $next_free blocks already\n";
put(11, 'LAST', memo_text((BLOCKS - $next_free) * BLOCK - 40));
$table->close;

# Garbage: behind every pair of end bytes the zero bytes up to the end of its
# block become junk, the last block is filled up to its end, and the
# header's unused bytes from 32 on get junk too, a 26 at byte 40 among it.
open my $fh, '+<:raw', $dbt or die "$dbt: $!\n";
my $bytes = do { local $/; <$fh> };
my @ends;
while ($bytes =~ /(?<!\x1a)\x1a\x1a/g) {
    push @ends, pos($bytes);
}
for my $end (@ends) {
    next if $end <= BLOCK;
    my $block_end = int(($end + BLOCK - 1) / BLOCK) * BLOCK;
    $bytes .= "\0" x ($block_end - length $bytes) if length $bytes < $block_end;
    for my $i ($end .. $block_end - 1) {
        substr($bytes, $i, 1) = junk(1) if substr($bytes, $i, 1) eq "\0";
    }
}
substr($bytes, 32, BLOCK - 32) = junk(BLOCK - 32);
substr($bytes, 40, 1) = EOM;
length $bytes == BLOCKS * BLOCK or die "memo file is " . length($bytes) . " bytes\n";
unpack('V', $bytes) == BLOCKS or die "next free block is " . unpack('V', $bytes) . "\n";
seek $fh, 0, 0 or die "$dbt: $!\n";
print $fh $bytes or die "$dbt: $!\n";
close $fh or die "$dbt: $!\n";

for my $name (sort keys %memo) {
    my $text = $memo{$name};
    print join("\t", $name, $deleted{$name}, defined $text ? unpack('H*', $text) : '-'), "\n";
}
