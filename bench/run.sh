#!/usr/bin/env bash
# Times memoscan and memoshift on generated memo files of 1 MiB and 64 MiB,
# beside cat, tr|fold, cp and dd on the same files, and shows their peak
# memory. Run by hand from anywhere; nothing here is a test.
#
#   bench/run.sh            environment: RUNS (default 3), BUILD_DIR (default build)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
build=${BUILD_DIR:-build}
out=bench/out
work=$out/work

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
fi
ninja -C "$build" memoscan memoshift >/dev/null
memoscan=$build/bin/memoscan
memoshift=$build/bin/memoshift

mkdir -p "$out" "$work"
for size in 1 64; do
    file=$out/memo-$size.dbt
    # The generator is deterministic: a file of the right size is reused.
    if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((size * 1048576)) ]; then
        python3 bench/make-memo.py "$size" "$file"
    fi
done

source bench/timing.sh
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# best_of COMMAND...: the fastest of $runs runs, in nanoseconds; the old
# copy is removed before each run, outside the time.
best_of() {
    local best=0 i start took
    for ((i = 0; i < runs; i++)); do
        rm -f "$work/copy"
        start=$(now)
        "$@"
        took=$(($(now) - start))
        if [ "$best" -eq 0 ] || [ "$took" -lt "$best" ]; then best=$took; fi
    done
    echo "$best"
}

cat_file() { cat "$1" >/dev/null; }
tr_fold() { tr -c '\40-\176' ' ' <"$1" | fold -w 80 >/dev/null; }
cp_file() { cp "$1" "$work/copy"; }
dd_file() { dd if="$1" of="$work/copy" bs=512 status=none; }

# drive_best KIND ARGS...: the fastest of $runs driven runs; sets
# drive_ns, drive_rss (KiB, the largest seen) and checks every exit status.
drive_best() {
    local kind=$1 i line s rss status ns
    shift
    drive_ns=0
    drive_rss=0
    for ((i = 0; i < runs; i++)); do
        if [ "$kind" = scan ]; then
            cp "$file" "$work/SCAN.DBT"  # a fresh copy: an erasing run changes it
        else
            rm -f "$work/NEWMEMO.DBT"
        fi
        line=$(python3 bench/drive.py "$kind" "$@")
        s=$(field seconds "$line")
        rss=$(field maxrss_kib "$line")
        status=$(field status "$line")
        if [ "$status" != 0 ]; then
            echo "run $kind $* ended with status $status" >&2
            exit 1
        fi
        ns=$(awk -v s="$s" 'BEGIN { printf "%d", s * 1e9 }')
        if [ "$drive_ns" -eq 0 ] || [ "$ns" -lt "$drive_ns" ]; then drive_ns=$ns; fi
        if [ "$rss" -gt "$drive_rss" ]; then drive_rss=$rss; fi
    done
}

row() {
    printf '  %-44s %9s s' "$1" "$(seconds "$2")"
    if [ -n "${3:-}" ]; then printf '  %s' "$3"; fi
    echo
}

declare -A rss_scan rss_shift  # peak memory by file size
echo "memoscan and memoshift benchmarks: best of $runs runs, files in $out"
for size in 1 64; do
    file=$out/memo-$size.dbt
    blocks=$(($(stat -c %s "$file") / 512))
    cat "$file" >/dev/null  # in the page cache for everyone alike
    echo
    echo "== $size MiB ($blocks blocks) =="

    echo " memoscan, blocks 0 to $((blocks - 1)), in an 80x25 pseudo-terminal"
    drive_best scan "$memoscan" "$work" SCAN.DBT N
    scan_ns=$drive_ns
    scan_rss=$drive_rss
    drive_best scan "$memoscan" "$work" SCAN.DBT Y
    erase_ns=$drive_ns
    erase_rss=$drive_rss
    cat_ns=$(best_of cat_file "$file")
    tr_ns=$(best_of tr_fold "$file")
    row "memoscan, no erasing" "$scan_ns" "max RSS $scan_rss KiB"
    row "memoscan, erasing" "$erase_ns" "max RSS $erase_rss KiB"
    row "cat FILE > /dev/null" "$cat_ns"
    row "tr -c '\\40-\\176' ' ' < FILE | fold -w 80" "$tr_ns"
    printf '  ratio memoscan/cat:        %7s (no erasing)  %7s (erasing)\n' \
        "$(ratio "$scan_ns" "$cat_ns")" "$(ratio "$erase_ns" "$cat_ns")"
    printf '  ratio memoscan/(tr|fold):  %7s (no erasing)  %7s (erasing)\n' \
        "$(ratio "$scan_ns" "$tr_ns")" "$(ratio "$erase_ns" "$tr_ns")"

    echo " memoshift, 100 blocks after block 1000 (copy time, without the closing pause)"
    drive_best shift "$memoshift" "$work" "../memo-$size.dbt" I 1000 100
    insert_ns=$drive_ns
    insert_rss=$drive_rss
    drive_best shift "$memoshift" "$work" "../memo-$size.dbt" D 1000 100
    delete_ns=$drive_ns
    delete_rss=$drive_rss
    cp_ns=$(best_of cp_file "$file")
    dd_ns=$(best_of dd_file "$file")
    row "memoshift, insert" "$insert_ns" "max RSS $insert_rss KiB"
    row "memoshift, delete" "$delete_ns" "max RSS $delete_rss KiB"
    row "cp FILE copy" "$cp_ns"
    row "dd if=FILE of=copy bs=512 status=none" "$dd_ns"
    printf '  ratio memoshift/cp:        %7s (insert)      %7s (delete)\n' \
        "$(ratio "$insert_ns" "$cp_ns")" "$(ratio "$delete_ns" "$cp_ns")"
    printf '  ratio memoshift/dd:        %7s (insert)      %7s (delete)\n' \
        "$(ratio "$insert_ns" "$dd_ns")" "$(ratio "$delete_ns" "$dd_ns")"

    rss_scan[$size]=$((scan_rss > erase_rss ? scan_rss : erase_rss))
    rss_shift[$size]=$((insert_rss > delete_rss ? insert_rss : delete_rss))
done

echo
echo "== peak memory (max RSS) =="
printf '  %-10s %10s %10s\n' "" "1 MiB" "64 MiB"
printf '  %-10s %7s KiB %6s KiB\n' memoscan "${rss_scan[1]}" "${rss_scan[64]}"
printf '  %-10s %7s KiB %6s KiB\n' memoshift "${rss_shift[1]}" "${rss_shift[64]}"
rm -rf "$work"
