# Installs the Debian packages that are missing, and configures build folders.
# Sourced by run.sh (building only) and test.sh (building and the tests).

# What building the programs needs: liburing for memoscan's batched writes.
MEMOKIT_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config liburing-dev)
# What the tests need besides: GoogleTest and libvterm for the test programs,
# the interoperability checks' readers of .DBT files, and for the Debian
# package test its tools (dpkg-shlibdeps, file for CPack, man to render the pages,
# lintian to lint the package, mandoc to lint the man pages).
MEMOKIT_TEST_PACKAGES=(pkg-config libgtest-dev libvterm-dev python3 python3-dbfread libdbd-xbase-perl
    dpkg-dev file man-db util-linux lintian mandoc)
# The fuzz targets: clang and its libFuzzer runtime (Debian's default version of both).
MEMOKIT_TEST_PACKAGES+=(clang libclang-rt-dev)

# Prints the given packages that are not installed.
missing_packages() {
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || echo "$pkg"
    done
}

# Installs the given packages where they are missing; quick when none is.
ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}

# $1: build directory; further arguments (-DNAME=VALUE) go to cmake. CMake
# runs when the folder has no build yet or one of the settings differs
# from the folder's cache.
configure_build() {
    local dir=$1
    shift
    local configure=0 option name value
    [ -f "$dir/build.ninja" ] || configure=1
    for option in "$@"; do
        option=${option#-D}
        name=${option%%=*}
        value=${option#*=}
        grep -qxF -e "$name:BOOL=$value" -e "$name:STRING=$value" -e "$name:UNINITIALIZED=$value" \
            "$dir/CMakeCache.txt" 2>/dev/null || configure=1
    done
    if [ "$configure" -eq 1 ]; then
        cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    fi
}
