#!/bin/sh
# The man pages as they stand in the sources: mandoc's lint finds nothing,
# and each .TH line shows the project's version and a full date.
# Usage: check-man-pages.sh SOURCE_DIR VERSION
set -eu
source_dir=$1
version=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v mandoc >/dev/null || fail "mandoc is missing (./test.sh installs the test dependencies)"
for page in "$source_dir"/man/*.1; do
    findings=$(mandoc -T lint "$page" 2>&1) || true
    [ -z "$findings" ] || fail "mandoc -T lint $page:
$findings"
    grep -Eq "^\.TH [A-Z]+ 1 [0-9]{4}-[0-9]{2}-[0-9]{2} \"memokit $version\"" "$page" ||
        fail "$page: the .TH line has no full date or not the version $version: $(grep '^\.TH' "$page")"
    # Rendered, every line (the examples too) fits an 80-column terminal.
    wide=$(mandoc -T ascii -O width=80 "$page" | sed 's/.\x08//g' | awk 'length > 80')
    [ -z "$wide" ] || fail "$page renders lines wider than 80 columns:
$wide"
done
echo "the man pages are lint-clean and show version $version"
