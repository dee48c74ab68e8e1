#!/usr/bin/env bash
# Runs the README's worked repair of CLIENTS.DBF on copies in a temporary
# directory and prints what a terminal shows: each command after "$ ", then
# its output. Uses the programs on the PATH, or those in the folder that
# MEMOKIT_BIN names (such as build/bin). The examples themselves are never
# changed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${MEMOKIT_BIN:-}
[ -z "$bin" ] || PATH=$(cd "$bin" && pwd):$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/CLIENTS.DBF" "$here/CLIENTS.DBT" "$work/"
cd "$work"
# Shows the command line, then runs it through the shell.
run() {
    echo "\$ $1"
    bash -c "$1" 2>&1
}
# What a reader of the table shows before the repair.
if command -v dbf_dump >/dev/null; then
    run "dbf_dump --fs ' | ' --fields NAME,NOTES CLIENTS.DBF | grep ' | '"
fi
run "memocheck CLIENTS.DBF"
run "memoshift CLIENTS.DBT --insert 1 --after 3 -o FIXED.DBT"
run "memocheck CLIENTS.DBF --memo FIXED.DBT"
# Record 3's pointer says block 5: its memo must start there now.
run "memoscan --from 5 --to 5 FIXED.DBT 2>/dev/null | head -3"
if command -v dbf_dump >/dev/null; then
    run "dbf_dump --memofile FIXED.DBT --fs ' | ' --fields NAME,NOTES CLIENTS.DBF | grep ' | '"
fi
run "mv FIXED.DBT CLIENTS.DBT"
