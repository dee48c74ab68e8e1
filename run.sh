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
# One line per stage on standard error, so that a first run that installs
# and builds for a minute says what it is doing; a run with nothing to do
# starts the program at once.
say() { echo "run.sh: $*" >&2; }
[ -z "$(missing_packages "${MEMOKIT_BUILD_PACKAGES[@]}")" ] ||
    say "installing what building needs (apt-get, once)"
ensure_packages "${MEMOKIT_BUILD_PACKAGES[@]}"
# Only building is needed here: without the test dependencies the build
# folder leaves the tests out (./test.sh installs them and turns them on).
tests=()
[ -z "$(missing_packages "${MEMOKIT_TEST_PACKAGES[@]}")" ] || tests=(-DMEMOKIT_TESTS=OFF)
[ -f build/build.ninja ] || say "configuring the build in build/"
configure_build build -DMEMOKIT_WERROR=ON "${tests[@]}"
# The build's own lines go to a log; the first that compiles or links brings
# the stage line.
log=build/run.log
announce() {
    local line said=0
    while IFS= read -r line; do
        case "$line" in
            *"Building "* | *"Linking "*)
                [ "$said" -eq 1 ] || say "building $program in build/ (the first build takes about a minute)"
                said=1
                ;;
        esac
    done
}
if ! cmake --build build --target "$program" 2>&1 | tee "$log" | announce; then
    cat "$log" >&2
    say "the build failed (its log is kept in $log)"
    exit 1
fi
cd "$here"
exec "$repo/build/bin/$program" "$@"
