#!/usr/bin/env bash
# Runs the README's worked repair of CLIENTS.DBF on copies in a temporary
# directory and prints what a terminal shows: each command after "$ ", then
# its output. Uses the programs on the PATH, or those of build/bin when
# MEMOKIT_BIN names that folder. The examples themselves are never changed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${MEMOKIT_BIN:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/CLIENTS.DBF" "$here/CLIENTS.DBT" "$work/"
cd "$work"
run() {
    echo "\$ $*"
    local program=$1
    shift
    if [ -n "$bin" ] && [ -x "$bin/$program" ]; then program=$bin/$program; fi
    "$program" "$@" 2>&1
}
run memocheck CLIENTS.DBF
run memoshift CLIENTS.DBT --insert 1 --after 3 -o FIXED.DBT
run memocheck CLIENTS.DBF --memo FIXED.DBT
run mv FIXED.DBT CLIENTS.DBT
# Record 3's pointer says block 5: its memo must start there now.
echo '$ memoscan --from 5 --to 5 CLIENTS.DBT | head -3'
if [ -n "$bin" ]; then "$bin/memoscan" --from 5 --to 5 CLIENTS.DBT; else memoscan --from 5 --to 5 CLIENTS.DBT; fi 2>/dev/null | head -3
if command -v dbf_dump >/dev/null; then
    echo "\$ dbf_dump --fs ' | ' --fields NAME,NOTES CLIENTS.DBF | grep ' | '"
    dbf_dump --fs ' | ' --fields NAME,NOTES CLIENTS.DBF | grep ' | '
fi
