#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build and once with the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
ensure_packages
jobs=$(nproc)

scripts/check-layout.sh

configure_build build -DMEMOKIT_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

configure_build build-asan -DMEMOKIT_WERROR=ON -DMEMOKIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The fuzz targets (tests/fuzz), where clang is there: a few seconds each.
if command -v clang++ >/dev/null; then
    CC=clang CXX=clang++ configure_build build-fuzz -DMEMOKIT_WERROR=ON -DMEMOKIT_TESTS=OFF -DMEMOKIT_FUZZ=ON
    cmake --build build-fuzz --target fuzz_targets
    ctest --test-dir build-fuzz --output-on-failure -j "$jobs"
fi
