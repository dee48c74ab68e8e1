#!/bin/sh
# The README's worked repair shows what the programs print on the example
# table today. Without dbf_dump (libdbd-xbase-perl), the README's second
# reader, the check is skipped (status 77).
# Usage: check-readme-example.sh SOURCE_DIR BIN_DIR
set -eu
command -v dbf_dump >/dev/null || { echo "dbf_dump is missing: not checked"; exit 77; }
MEMOKIT_BIN=$2 exec "$1/examples/repair-example.sh" --check-readme
