# Installs what building and testing need, when it is missing. Sourced by scripts/run and
# scripts/test; apt-get needs root (CI runs as root).
stripmixer_packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools
                     libgl-dev libgtest-dev libgmock-dev fonts-comic-neue ttf-bitstream-vera
                     fonts-dejavu-core)
# What puts the companion sketch on a board (stripmixer --upload-sketch, the window's offer).
stripmixer_packages+=(avrdude)
# What only scripts/test adds, for the package test: dpkg-shlibdeps and file for CPack's .deb,
# its checkers, and the desktop's SVG renderer for the icon test.
stripmixer_test_packages=(dpkg-dev file lintian desktop-file-utils appstream librsvg2-bin)
# udevadm, to check the package's udev rules.
stripmixer_test_packages+=(udev)

# The companion sketch for the Nano (AVR compiler, C library, Arduino core) and simavr to run it.
stripmixer_test_packages+=(gcc-avr binutils-avr avr-libc arduino-core-avr
                           simavr libsimavr-dev libsimavrparts1)

# The accessibility end-to-end test: an X server of its own, key presses, a session bus and the
# AT-SPI bus with its Python client.
stripmixer_test_packages+=(xvfb xdotool dbus-daemon at-spi2-core python3-pyatspi)

# The fuzz targets need clang and its libFuzzer runtime (scripts/test, scripts/fuzz).
stripmixer_fuzz_packages=(clang libclang-rt-dev)

stripmixer_install_deps() {
    local missing=() p
    for p in "${stripmixer_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
