#!/usr/bin/env bash
# Usage: ./run.sh memoscan | memoshift
# Installs what is missing, builds the program and starts it in this terminal.
set -euo pipefail
cd "$(dirname "$0")"
program=${1:-}
case "$program" in
    memoscan|memoshift) ;;
    *) echo "usage: $0 memoscan|memoshift" >&2; exit 2 ;;
esac
source scripts/ensure-packages.sh
ensure_packages
configure_build build -DMEMOKIT_WERROR=ON
cmake --build build --target "$program" >/dev/null
exec build/bin/"$program"
