#!/usr/bin/env bash
# Times memocheck on a table of a million records with a 512 MiB memo file,
# healthy and with a block lost halfway, beside cat (and dd) of the same two
# files (the ratio to cat for both), and shows memocheck's peak memory. The files of each size are kept
# in bench/out/check-RECORDS-MEMO_MIB. Run by hand; nothing here is a test.
#
#   RECORDS=4000000 MEMO_MIB=2048 bench/check.sh     the four-million-record table
#
#   bench/check.sh          environment: RUNS (default 3), BUILD_DIR (default build),
#                           RECORDS (default 1000000), MEMO_MIB (default 512)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
build=${BUILD_DIR:-build}
records=${RECORDS:-1000000}
memo_mib=${MEMO_MIB:-512}
out=bench/out/check-$records-$memo_mib

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
fi
ninja -C "$build" memocheck >/dev/null
memocheck=$(pwd)/$build/bin/memocheck

# The generator is deterministic: files of the right sizes are reused.
lost_after=$((memo_mib * 1024))  # the block after the file's middle one goes
if [ ! -f "$out/BIG.DBF" ] || [ ! -f "$out/BIG-LOST.DBT" ] ||
    [ "$(stat -c %s "$out/BIG.DBT")" -ne $((memo_mib * 1048576)) ] ||
    [ "$(stat -c %s "$out/BIG.DBF")" -ne $((97 + records * 21 + 1)) ]; then
    DAMAGE=$lost_after python3 bench/make-table.py "$out" "$records" "$memo_mib"
fi
cd "$out"
cat BIG.DBF BIG.DBT BIG-LOST.DBT >/dev/null  # in the page cache for everyone alike

# timed LABEL EXPECTED_STATUS COMMAND...: the best wall time of $runs runs
# and the largest peak RSS, from /usr/bin/time -v.
timed() {
    local label=$1 expected=$2 best="" rss=0 i status seconds kib
    shift 2
    for ((i = 0; i < runs; i++)); do
        set +e
        /usr/bin/time -v -o time.log "$@" >report.txt 2>/dev/null
        status=$?
        set -e
        if [ "$status" -ne "$expected" ]; then
            echo "$label: status $status, expected $expected" >&2
            exit 1
        fi
        seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                  for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' time.log)
        kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.log)
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
        if [ "$kib" -gt "$rss" ]; then rss=$kib; fi
    done
    printf '  %-46s %7.2f s  max RSS %7d KiB\n' "$label" "$best" "$rss"
}

echo "memocheck benchmark: best of $runs runs, $records records, $memo_mib MiB memo file, in $out"
timed "memocheck BIG.DBF (healthy)" 0 "$memocheck" BIG.DBF
head -1 report.txt | sed 's/^/    /'
timed "memocheck BIG.DBF --json (healthy)" 0 "$memocheck" BIG.DBF --json
timed "memocheck BIG.DBF --memo BIG-LOST.DBT" 1 "$memocheck" BIG.DBF --memo BIG-LOST.DBT
grep -E '^(shift|repair)' report.txt | sed 's/^/    /'
timed "cat BIG.DBF BIG.DBT >/dev/null" 0 sh -c 'cat BIG.DBF BIG.DBT >/dev/null'
timed "dd BIG.DBF, BIG.DBT to /dev/null, bs=4M" 0 sh -c 'dd if=BIG.DBF of=/dev/null bs=4M status=none && dd if=BIG.DBT of=/dev/null bs=4M status=none'

# memocheck and cat of its two files in turn, $runs times each: the median
# of the pair-by-pair ratios; healthy, then with the block lost.
now() { date +%s%N; }
ratio() {
    local label=$1 memo=$2 ratios=() i start a b
    for ((i = 0; i < runs; i++)); do
        start=$(now)
        "$memocheck" BIG.DBF --memo "$memo" >/dev/null || true
        a=$(($(now) - start))
        start=$(now)
        cat BIG.DBF "$memo" >/dev/null
        b=$(($(now) - start))
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
    done
    printf '  %s: median %s of %s alternated pairs (min %s, max %s; goal: at most 2)\n' "$label" \
        "$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')" "$runs" \
        "$(printf '%s\n' "${ratios[@]}" | sort -g | head -n 1)" "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n 1)"
}
ratio "memocheck BIG.DBF / cat BIG.DBF BIG.DBT" BIG.DBT
ratio "memocheck BIG.DBF --memo BIG-LOST.DBT / cat BIG.DBF BIG-LOST.DBT" BIG-LOST.DBT
rm -f report.txt time.log
