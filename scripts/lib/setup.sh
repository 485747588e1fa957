# Shared by scripts/run and scripts/test: installs the Debian packages that
# are missing, then configures and builds into build/.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

RUN_PACKAGES=(cmake g++ make pkg-config libwxgtk3.2-dev libusb-1.0-0-dev libssl-dev)
# CPack's Debian generator needs dpkg-shlibdeps and file.
PACKAGE_PACKAGES=(dpkg-dev file)
# The package test also runs lintian and validates the desktop entry, the
# metainfo and the man pages.
TEST_PACKAGES=(libgtest-dev libgmock-dev xvfb xauth xdotool umockdev libumockdev-dev
               "${PACKAGE_PACKAGES[@]}" desktop-file-utils appstream man-db lintian)

# Installs whichever of the given packages are not installed yet. Quiet and
# quick when all of them are there.
install_missing() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    # A fresh machine may have no package lists yet.
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds; the arguments are cache settings for the configure.
# They are given every time, so a build folder made by ./scripts/run (no
# tests) gets its tests when ./scripts/test uses it next.
build() {
    cmake -S "$ROOT" -B "$BUILD_DIR" "$@" >/dev/null
    cmake --build "$BUILD_DIR" -j "$(nproc)"
}
