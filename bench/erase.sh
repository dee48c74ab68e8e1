#!/usr/bin/env bash
# memoscan --erase against the floor of rewriting a file in place and
# against its own plain scan: a file whose every block needs cleansing
# beside `dd if=F of=F bs=128K conv=notrunc` (each on a fresh copy), and an
# already clean file beside `memoscan --quiet` of it (erasing must write
# nothing there). With the tests built, the same without io_uring (refused
# by a system call filter, as some containers refuse it). Run by hand; not
# a test.
#
#   bench/erase.sh     environment: RUNS (default 5), BUILD_DIR (default build), SIZE (MiB, default 1024)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
build=${BUILD_DIR:-build}
size=${SIZE:-1024}
out=bench/out
work=$out/work

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
fi
ninja -C "$build" memoscan >/dev/null
memoscan=$(realpath "$build/bin/memoscan")
no_io_uring=
[ -x "$build/bin/no_io_uring" ] && no_io_uring=$(realpath "$build/bin/no_io_uring")

mkdir -p "$out" "$work"
garbage=$out/memo-$size-garbage.dbt
clean=$out/memo-$size-clean.dbt
for kind in garbage clean; do
    file=$out/memo-$size-$kind.dbt
    if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((size * 1048576)) ]; then
        python3 bench/make-memo.py "$size" "$file" "$kind"
    fi
done

source bench/timing.sh

target=$work/ERASE.DBT
fresh_garbage() { cp "$garbage" "$target"; cat "$target" >/dev/null; }
fresh_clean() { cp "$clean" "$target"; cat "$target" >/dev/null; }
erase() { "$memoscan" --quiet --erase "$target" 2>/dev/null; }
erase_pwrite() { "$no_io_uring" "$memoscan" --quiet --erase "$target" 2>/dev/null; }
rewrite() { dd if="$target" of="$target" bs=128K conv=notrunc status=none; }
scan() { "$memoscan" --quiet "$target" 2>/dev/null; }
erase_listing() { "$memoscan" --erase "$target" >/dev/null 2>&1; }
scan_listing() { "$memoscan" "$target" >/dev/null 2>&1; }

echo "memoscan --erase, $size MiB, files in the page cache, median of $runs runs"
erase_ns=$(median_of fresh_garbage erase)
dd_ns=$(median_of fresh_garbage rewrite)
clean_erase_ns=$(median_of fresh_clean erase)
scan_ns=$(median_of fresh_clean scan)
clean_erase_list_ns=$(median_of fresh_clean erase_listing)
scan_list_ns=$(median_of fresh_clean scan_listing)
printf '  %-58s %8s s\n' \
    "every block cleansed: memoscan --quiet --erase" "$(seconds "$erase_ns")" \
    "every block cleansed: dd if=F of=F bs=128K conv=notrunc" "$(seconds "$dd_ns")" \
    "already clean: memoscan --quiet --erase" "$(seconds "$clean_erase_ns")" \
    "already clean: memoscan --quiet (the plain scan)" "$(seconds "$scan_ns")" \
    "already clean: memoscan --erase FILE > /dev/null" "$(seconds "$clean_erase_list_ns")" \
    "already clean: memoscan FILE > /dev/null (the plain scan)" "$(seconds "$scan_list_ns")"
echo "  erase / dd (every block cleansed):    $(ratio "$erase_ns" "$dd_ns")   (goal at most 1.2)"
echo "  erase / scan (already clean, quiet):  $(ratio "$clean_erase_ns" "$scan_ns")   (goal at most 1.1)"
echo "  erase / scan (already clean, listing): $(ratio "$clean_erase_list_ns" "$scan_list_ns")   (goal at most 1.1)"
if [ -n "$no_io_uring" ]; then
    pwrite_ns=$(median_of fresh_garbage erase_pwrite)
    printf '  %-58s %8s s\n' "every block cleansed, without io_uring (one pwrite each)" "$(seconds "$pwrite_ns")"
    echo "  erase without io_uring / dd:          $(ratio "$pwrite_ns" "$dd_ns")"
fi
rm -f "$target"
