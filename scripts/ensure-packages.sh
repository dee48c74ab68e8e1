# Installs the Debian packages the build and the tests need, only when one is missing.
# Sourced by run.sh and test.sh.

MEMOKIT_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev python3 python3-dbfread libdbd-xbase-perl)
# The fuzz targets: clang and its libFuzzer runtime (Debian's default version of both).
MEMOKIT_PACKAGES+=(clang libclang-rt-dev)

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "${MEMOKIT_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}

configure_build() {
    # $1: build directory; further arguments go to cmake.
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    fi
}
