#!/usr/bin/env bash
# The command-line mode's figures beside the dialogue's: memoscan's listing
# to /dev/null against tr|fold, memoscan --quiet --erase and memoshift
# against cp, and the peak memory of the mode from 1 MiB to 1 GiB. Run by
# hand from anywhere; nothing here is a test.
#
#   bench/command-line.sh     environment: RUNS (default 5), BUILD_DIR (default build),
#                             SIZES (default "1 64 1024", MiB; the timings use 64)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
build=${BUILD_DIR:-build}
sizes=${SIZES:-1 64 1024}
out=bench/out
work=$out/work

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
fi
ninja -C "$build" memoscan memoshift >/dev/null
memoscan=$(realpath "$build/bin/memoscan")
memoshift=$(realpath "$build/bin/memoshift")

mkdir -p "$out" "$work"
for size in $sizes 64; do
    file=$out/memo-$size.dbt
    if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((size * 1048576)) ]; then
        python3 bench/make-memo.py "$size" "$file"
    fi
done

source bench/timing.sh

# Peak resident memory of one run of the command, in KiB, by GNU time
# (Debian package "time"): a child forked from a big process would count
# that process's pages until its exec.
peak_kib() {
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

file=$out/memo-64.dbt
fresh_copy() { cp "$file" "$work/SCAN.DBT"; }
no_output() { rm -f "$work/copy" "$work/NEWMEMO.DBT"; }
listing() { "$memoscan" "$file" >/dev/null 2>&1; }
tr_fold() { tr -c '\40-\176' ' ' <"$file" | fold -w 80 >/dev/null; }
quiet_erase() { "$memoscan" --quiet --erase "$work/SCAN.DBT" 2>/dev/null; }
cp_file() { cp "$file" "$work/copy"; }
shift_insert() { "$memoshift" "$file" --insert 100 --after 1000 -o "$work/NEWMEMO.DBT" 2>/dev/null; }
shift_delete() { "$memoshift" "$file" --delete 100 --after 1000 -o "$work/NEWMEMO.DBT" 2>/dev/null; }

cat "$file" >/dev/null  # in the page cache for everyone alike
echo "command-line mode, 64 MiB ($(($(stat -c %s "$file") / 512)) blocks), median of $runs runs"
list_ns=$(median_of : listing)
tr_ns=$(median_of : tr_fold)
erase_ns=$(median_of fresh_copy quiet_erase)
cp_ns=$(median_of no_output cp_file)
insert_ns=$(median_of no_output shift_insert)
delete_ns=$(median_of no_output shift_delete)
printf '  %-46s %8s s\n' "memoscan FILE > /dev/null" "$(seconds "$list_ns")" \
    "tr -c '\\40-\\176' ' ' < FILE | fold -w 80" "$(seconds "$tr_ns")" \
    "memoscan --quiet --erase FILE (a fresh copy)" "$(seconds "$erase_ns")" \
    "cp FILE copy" "$(seconds "$cp_ns")" \
    "memoshift FILE --insert 100 --after 1000" "$(seconds "$insert_ns")" \
    "memoshift FILE --delete 100 --after 1000" "$(seconds "$delete_ns")"
printf '  ratio listing/(tr|fold):     %6s   (target: at most 1)\n' "$(ratio "$list_ns" "$tr_ns")"
printf '  ratio --quiet --erase/cp:    %6s   (target: at most 1.5)\n' "$(ratio "$erase_ns" "$cp_ns")"
printf '  ratio memoshift/cp:          %6s insert, %s delete   (target: at most 1.1)\n' \
    "$(ratio "$insert_ns" "$cp_ns")" "$(ratio "$delete_ns" "$cp_ns")"

echo
echo "the dialogue on the same file, in an 80x25 pseudo-terminal (as bench/run.sh measures it)"
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
cp "$file" "$work/SCAN.DBT"
line=$(python3 bench/drive.py scan "$memoscan" "$work" SCAN.DBT N)
printf '  %-46s %8s s\n' "memoscan, all blocks, no erasing" "$(field seconds "$line")"
cp "$file" "$work/SCAN.DBT"
line=$(python3 bench/drive.py scan "$memoscan" "$work" SCAN.DBT Y)
printf '  %-46s %8s s\n' "memoscan, all blocks, erasing" "$(field seconds "$line")"
rm -f "$work/NEWMEMO.DBT"
line=$(python3 bench/drive.py shift "$memoshift" "$work" ../memo-64.dbt I 1000 100)
printf '  %-46s %8s s\n' "memoshift, insert 100 after 1000" "$(field seconds "$line")"

echo
if [ ! -x /usr/bin/time ]; then
    echo "peak memory: needs /usr/bin/time (apt-get install time)"
    rm -rf "$work"
    exit 0
fi
echo "peak memory of the command-line mode (max RSS, KiB)"
printf '  %-10s' ""
for size in $sizes; do printf ' %9s' "$size MiB"; done
echo
for what in listing erase shift; do
    printf '  %-10s' "$what"
    for size in $sizes; do
        src=$out/memo-$size.dbt
        case $what in
            listing) kib=$(peak_kib "$memoscan" "$src") ;;
            erase)
                cp "$src" "$work/SCAN.DBT"
                kib=$(peak_kib "$memoscan" --quiet --erase "$work/SCAN.DBT")
                ;;
            shift) kib=$(peak_kib "$memoshift" "$src" --insert 100 --after 1000 -o "$work/NEWMEMO.DBT") ;;
        esac
        printf ' %9s' "$kib"
    done
    echo
done
rm -rf "$work"
