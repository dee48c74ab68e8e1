#!/usr/bin/env bash
# Runs the README's worked repair of CLIENTS.DBF on copies in a temporary
# directory and prints what a terminal shows: each command after "$ ", then
# its output. Uses the programs on the PATH, or those in the folder that
# MEMOKIT_BIN names (such as build/bin). The examples themselves are never
# changed.
#   --update-readme  writes the output into the README's example block
#   --check-readme   fails when the README's block differs from the output
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:-}
if [ -n "$mode" ]; then
    readme=$here/../README.md
    begin='<!-- The block below is the output of examples/repair-example.sh --update-readme. -->'
    end='<!-- end of the repair example -->'
    output=$("$0") || exit 1
    block=$(printf '```\n%s\n```' "$output")
    current=$(BEGIN=$begin END=$end awk '
        $0 == ENVIRON["END"] { inside = 0 }
        inside { print }
        $0 == ENVIRON["BEGIN"] { inside = 1 }' "$readme")
    case "$mode" in
        --check-readme)
            [ "$current" = "$block" ] && exit 0
            echo "README.md's repair example is not what the programs print now; run" >&2
            echo "examples/repair-example.sh --update-readme (with MEMOKIT_BIN=build/bin) and read it over:" >&2
            diff <(echo "$current") <(echo "$block") >&2
            exit 1
            ;;
        --update-readme)
            BLOCK=$block BEGIN=$begin END=$end awk '
                $0 == ENVIRON["BEGIN"] { print; print ENVIRON["BLOCK"]; skip = 1; next }
                $0 == ENVIRON["END"] { skip = 0 }
                !skip { print }' "$readme" >"$readme.new" && mv "$readme.new" "$readme"
            exit 0
            ;;
        *) echo "usage: $0 [--update-readme | --check-readme]" >&2; exit 2 ;;
    esac
fi
bin=${MEMOKIT_BIN:-}
[ -z "$bin" ] || PATH=$(cd "$bin" && pwd):$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/CLIENTS.DBF" "$here/CLIENTS.DBT" "$work/"
cd "$work"
# Shows the command line, then runs it through the shell. The CR of the
# memos' CR LF line ends (which a terminal does not show) is left out.
run() {
    echo "\$ $1"
    bash -c "$1" 2>&1 | tr -d '\r'
}
# What a reader of the table shows before the repair.
if command -v dbf_dump >/dev/null; then
    run "dbf_dump --fs ' | ' --fields NAME,NOTES CLIENTS.DBF | grep ' | '"
fi
run "memocheck CLIENTS.DBF"
run "memoshift CLIENTS.DBT --insert 1 --after 3"
run "memocheck CLIENTS.DBF --memo NEWMEMO.DBT"
# Record 3's pointer says block 5: its memo must start there now.
run "memoscan --from 5 --to 5 NEWMEMO.DBT 2>/dev/null | head -3"
if command -v dbf_dump >/dev/null; then
    run "dbf_dump --memofile NEWMEMO.DBT --fs ' | ' --fields NAME,NOTES CLIENTS.DBF | grep ' | '"
fi
run "mv NEWMEMO.DBT CLIENTS.DBT"
