# Timing helpers the bench scripts source: $runs sets how many runs a median takes.

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# median_of PREPARE COMMAND...: the median of $runs runs in nanoseconds;
# PREPARE (a function name, or :) runs before each run, outside the time.
median_of() {
    local prepare=$1 i start
    shift
    local times=()
    for ((i = 0; i < runs; i++)); do
        "$prepare"
        start=$(now)
        "$@"
        times+=($(($(now) - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}
