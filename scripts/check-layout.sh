#!/usr/bin/env bash
# Checks the one-way include rule between the folders:
#   core <- terminal, files, printer <- program <- memoscan, memoshift, memocheck
# terminal, files and printer include only core and themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
allowed() {
    case "$1" in
        core) echo "core" ;;
        terminal) echo "core terminal" ;;
        files) echo "core files" ;;
        printer) echo "core printer" ;;
        program) echo "core terminal files printer program" ;;
        *) echo "core terminal files printer program $1" ;;
    esac
}
status=0
for dir in core terminal files printer program memoscan memoshift memocheck; do
    [ -d "$dir" ] || continue
    ok=" $(allowed "$dir") "
    while IFS= read -r line; do
        file=${line%%:*}
        target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$line")
        if [[ "$ok" != *" $target "* ]]; then
            echo "layout: $file includes $target/ against the rule" >&2
            status=1
        fi
    done < <(grep -H -E '^#include "[a-z_]+/' "$dir"/*.h "$dir"/*.cpp 2>/dev/null || true)
done
exit $status
