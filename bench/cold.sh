#!/usr/bin/env bash
# The command-line listing, erasing and memocheck on files that are not in
# the page cache, beside cat of the same files (erasing: beside dd's
# in-place rewrite of the same file), each run after the caches were
# dropped (echo 3 > /proc/sys/vm/drop_caches, as root). A and B in turn,
# RUNS times each; the medians and the median of the pair-by-pair ratios.
# Where dropping the caches is refused it says so and stops. Run by hand
# on a quiet machine; nothing here is a test.
#
#   bench/cold.sh      environment: RUNS (default 5), BUILD_DIR (default build), SIZE_MIB (default 2048),
#                      WORK (the folder for the erased copy, removed at the end; default
#                      bench/out/work, which every worktree shares)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
build=${BUILD_DIR:-build}
size=${SIZE_MIB:-2048}
out=bench/out
work=${WORK:-$out/work}

if ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "cold.sh: stopped: dropping the page cache is refused here (it needs root)"
    exit 0
fi
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
fi
ninja -C "$build" memoscan memocheck >/dev/null
memoscan=$(realpath "$build/bin/memoscan")
memocheck=$(realpath "$build/bin/memocheck")

mkdir -p "$work"
memos=$out/memo-$size.dbt
garbage=$out/garbage-$size.dbt
for kind in memos garbage; do
    file=$out/memo-$size.dbt
    [ "$kind" = garbage ] && file=$garbage
    if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((size * 1048576)) ]; then
        python3 bench/make-memo.py "$size" "$file" "$kind"
    fi
done
check=$out/check-1000000-512
if [ ! -f "$check/BIG.DBF" ]; then python3 bench/make-table.py "$check"; fi

drop() { sync && echo 3 >/proc/sys/vm/drop_caches; }
now() { date +%s%N; }

# pair LABEL_A PREPARE_A COMMAND_A LABEL_B PREPARE_B COMMAND_B: each run after
# its preparation (outside the time) and a drop of the caches.
pair() {
    local label_a=$1 prep_a=$2 run_a=$3 label_b=$4 prep_b=$5 run_b=$6 i start a b
    local as=() bs=() rs=()
    for ((i = 0; i < runs; i++)); do
        "$prep_a"
        drop
        start=$(now)
        "$run_a"
        a=$(($(now) - start))
        "$prep_b"
        drop
        start=$(now)
        "$run_b"
        b=$(($(now) - start))
        as+=("$a")
        bs+=("$b")
        rs+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
    done
    median() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
    printf '  %-50s %7.3f s\n' "$label_a" "$(awk -v n="$(median "${as[@]}")" 'BEGIN { print n / 1e9 }')"
    printf '    vs %-46s %7.3f s   ratio %.2f (min %.2f, max %.2f)\n' "$label_b" \
        "$(awk -v n="$(median "${bs[@]}")" 'BEGIN { print n / 1e9 }')" "$(median "${rs[@]}")" \
        "$(printf '%s\n' "${rs[@]}" | sort -g | head -n 1)" "$(printf '%s\n' "${rs[@]}" | sort -g | tail -n 1)"
}

none() { :; }
fresh_copy() { cp "$garbage" "$work/SCAN.DBT" && sync "$work/SCAN.DBT"; }
listing() { "$memoscan" "$memos" >/dev/null 2>&1; }
cat_memos() { cat "$memos" >/dev/null; }
erase() { "$memoscan" --quiet --erase "$work/SCAN.DBT" 2>/dev/null; }
dd_rewrite() { dd if="$work/SCAN.DBT" of="$work/SCAN.DBT" bs=128K conv=notrunc status=none; }
check_table() { "$memocheck" "$check/BIG.DBF" >/dev/null; }
cat_check() { cat "$check/BIG.DBF" "$check/BIG.DBT" >/dev/null; }

echo "cold page cache, $size MiB memo files, median of $runs alternated runs (goal: at most 1.1)"
pair "memoscan FILE >/dev/null" none listing "cat FILE >/dev/null" none cat_memos
pair "memoscan --quiet --erase (every block cleansed)" fresh_copy erase \
    "dd if=F of=F bs=128K conv=notrunc" fresh_copy dd_rewrite
pair "memocheck BIG.DBF (1M records, 512 MiB)" none check_table \
    "cat BIG.DBF BIG.DBT >/dev/null" none cat_check
rm -rf "$work"
