#!/bin/sh
# Builds the Debian package from a Release build of the sources, lists and
# unpacks it, and runs what it holds: the programs and their man pages.
# Where lintian is installed, any error or warning it reports fails the test.
# Usage: check-debian-package.sh SOURCE_DIR WORK_DIR VERSION
set -eu
source_dir=$1
work=$2
version=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in cmake cpack dpkg-deb dpkg-shlibdeps man readelf; do
    command -v "$tool" >/dev/null || fail "$tool is missing (./test.sh installs the test dependencies)"
done

# The Release build is kept between runs, so a later run only rebuilds what changed.
build="$work/release"
log="$work/build.log"
mkdir -p "$work"
if ! { cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEMOKIT_TESTS=OFF &&
    cmake --build "$build" -j 4 &&
    rm -f "$build"/memokit_*.deb &&
    (cd "$build" && cpack -G DEB); } >"$log" 2>&1; then
    cat "$log" >&2
    fail "the package was not built"
fi
package=$(ls "$build"/memokit_"$version"_*.deb 2>/dev/null) || fail "no memokit_${version}_*.deb in $build"
echo "built $package"

# The control fields.
field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = memokit ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
case "$(field Depends)" in
    *libc6*) ;;
    *) fail "Depends, '$(field Depends)', names no libc6: the dependencies were not computed" ;;
esac

# What it installs.
contents=$(dpkg-deb --contents "$package")
for path in usr/bin/memoscan usr/bin/memoshift usr/bin/memocheck usr/share/man/man1/memoscan.1.gz \
    usr/share/man/man1/memoshift.1.gz usr/share/man/man1/memocheck.1.gz usr/share/doc/memokit/README.md \
    usr/share/doc/memokit/CONTRIBUTING.md usr/share/doc/memokit/copyright usr/share/doc/memokit/changelog.gz \
    usr/share/doc/memokit/examples/SAMPLE.DBT usr/share/doc/memokit/examples/CLIENTS.DBF \
    usr/share/doc/memokit/examples/CLIENTS.DBT; do
    echo "$contents" | grep -q " \./$path\$" || fail "$path is not in the package:
$contents"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$package" "$unpacked"

for program in memoscan memoshift memocheck; do
    binary="$unpacked/usr/bin/$program"
    [ -x "$binary" ] || fail "$program is not executable"
    readelf -S "$binary" | grep -q '\.symtab' && fail "$program is not stripped"
    readelf -S "$binary" | grep -q ' \.comment ' && fail "$program keeps its .comment section"

    # --version where the program has it; before that, the start-up
    # refusal without a terminal shows that the binary runs at all.
    if version_text=$("$binary" --version </dev/null 2>&1); then
        case "$version_text" in
            *"$version"*) ;;
            *) fail "$program --version says '$version_text', not $version" ;;
        esac
    else
        status=$?
        [ "$status" -eq 1 ] || fail "$program exits with $status without a terminal: $version_text"
        [ -n "$version_text" ] || fail "$program refused to start without saying why"
    fi

    page=$(MANPAGER=cat MANWIDTH=80 man -l "$unpacked/usr/share/man/man1/$program.1.gz" 2>&1) ||
        fail "man -l of $program's page failed: $page"
    echo "$page" | grep -q "^NAME" || fail "$program's page has no NAME section"
    echo "$page" | grep -q "memokit $version" || fail "$program's page does not show version $version"
done

if command -v lintian >/dev/null; then
    # As root lintian says it would rather not be; that line is no finding.
    report=$(lintian --fail-on error,warning --tag-display-limit 0 "$package" 2>&1) ||
        fail "lintian reports errors or warnings:
$report"
    echo "lintian: clean"
else
    echo "lintian is not installed: the package was not linted"
fi
echo "the package and its contents are in order"
