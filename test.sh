#!/usr/bin/env bash
# Installs what is missing (the test dependencies too), builds, and runs every
# test: once in the normal build and once with the address and
# undefined-behaviour sanitizers. Each build ends in one summary line; its
# full log is kept in the build folder (test.log) and shown when it fails.
# MEMOKIT_JOBS sets the parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
ensure_packages "${MEMOKIT_BUILD_PACKAGES[@]}" "${MEMOKIT_TEST_PACKAGES[@]}"
jobs=${MEMOKIT_JOBS:-$(nproc)}

scripts/check-layout.sh

# $1: build folder; $2: its name in the summary; further arguments: cmake settings.
build_and_test() {
    local dir=$1 name=$2
    shift 2
    configure_build "$dir" "$@"
    local log="$dir/test.log"
    local started=$SECONDS
    if ! { cmake --build "$dir" -j "$jobs" --target "${MEMOKIT_TARGET:-all}" && ctest --test-dir "$dir" --output-on-failure -j "$jobs"; } >"$log" 2>&1; then
        cat "$log"
        echo "$name: FAILED after $((SECONDS - started)) s (the log above is kept in $log)" >&2
        return 1
    fi
    local result skipped
    result=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
    skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log" | paste -sd, - | sed 's/,/, /g')
    echo "$name: ${result:-no tests ran}${skipped:+; skipped: $skipped} ($((SECONDS - started)) s, log in $log)"
}

build_and_test build "normal build" -DMEMOKIT_TESTS=ON -DMEMOKIT_WERROR=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build_and_test build-asan "sanitizer build" -DMEMOKIT_TESTS=ON -DMEMOKIT_WERROR=ON -DMEMOKIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# The fuzz targets (tests/fuzz), where clang is there: a few seconds each.
# The library and the programs are built there too, so that they build
# without warnings with clang as well.
if command -v clang++ >/dev/null; then
    CC=clang CXX=clang++ \
        build_and_test build-fuzz "clang build and fuzz targets" -DMEMOKIT_WERROR=ON -DMEMOKIT_TESTS=OFF -DMEMOKIT_FUZZ=ON
fi
