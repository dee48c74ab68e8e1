#!/usr/bin/env bash
# Usage: ./run.sh memoscan|memoshift|memocheck [ARGUMENT...]
# Installs what building needs where it is missing, builds the program and
# starts it in this terminal, in the directory it was called from (memoshift
# writes NEWMEMO.DBT there), with the arguments given (none: the dialogue).
set -euo pipefail
program=${1:-}
case "$program" in
    memoscan|memoshift|memocheck) shift ;;
    *) echo "usage: $0 memoscan|memoshift|memocheck [ARGUMENT...]" >&2; exit 2 ;;
esac
here=$(pwd)
repo=$(cd "$(dirname "$0")" && pwd)
cd "$repo"
source scripts/ensure-packages.sh
ensure_packages "${MEMOKIT_BUILD_PACKAGES[@]}"
# Only building is needed here: without the test dependencies the build
# folder leaves the tests out (./test.sh installs them and turns them on).
tests=()
[ -z "$(missing_packages "${MEMOKIT_TEST_PACKAGES[@]}")" ] || tests=(-DMEMOKIT_TESTS=OFF)
configure_build build -DMEMOKIT_WERROR=ON "${tests[@]}"
cmake --build build --target "$program" >/dev/null
cd "$here"
exec "$repo/build/bin/$program" "$@"
