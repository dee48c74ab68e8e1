#!/usr/bin/env bash
# Usage: run-target.sh TARGET SEED_CORPUS ARTIFACT_DIR SECONDS
# Runs one fuzz target for SECONDS (MEMOKIT_FUZZ_SECONDS overrides) on a
# temporary copy of its seed corpus, so the run never writes into the source
# tree. A crash, a leak, a timeout or a failed property leaves the input in
# ARTIFACT_DIR and fails; the log's tail is shown then, nothing otherwise.
set -euo pipefail
target=$1
seeds=$2
artifacts=$3
seconds=${MEMOKIT_FUZZ_SECONDS:-$4}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$artifacts"
if [ -d "$seeds" ]; then
    cp -R "$seeds/." "$work/corpus/"
fi

if "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work/corpus" >"$work/log" 2>&1; then
    grep -m1 -E '^stat::number_of_executed_units' "$work/log" || true
    exit 0
fi
tail -n 60 "$work/log"
echo "$(basename "$target"): failed; the input is in $artifacts/" >&2
exit 1
