#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from the build folder, checked by lintian,
# unpacked into a scratch root, its file list, menu entry and metainfo checked, and the program
# the menu entry names started on the offscreen platform.
#   package_test.sh BUILD_DIR VERSION WITH_FIRMWARE(0|1)
set -euo pipefail
build=$1
version=$2
with_firmware=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/stripmixer-package-XXXXXX")
app_pid=
cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill -TERM "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; exit 1; }
deb=$(echo "$scratch"/package/stripmixer_"$version"_*.deb)
[ -f "$deb" ] || { ls "$scratch/package"; echo "no stripmixer_${version} package" >&2; exit 1; }
echo "package: $(basename "$deb")"

# Dependencies come from dpkg-shlibdeps: the Qt libraries the programs link, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6; do
    [[ ", $depends" == *", $lib (>= "[0-9]* ]] || fail "Depends lacks $lib with a version"
done
# And what the window needs at run time that no library names: its faces, display plugins and
# the uploader of the sketch.
for package in fonts-comic-neue ttf-bitstream-vera fonts-dejavu-core qt6-qpa-plugins avrdude; do
    [[ ", $depends," == *", $package,"* ]] || fail "Depends lacks $package"
done

# lintian's verdict: no errors (it exits non-zero on one).
lintian --tag-display-limit 0 "$deb" 2>/dev/null | tee "$scratch/lintian.txt" ||
    fail "lintian found errors"
if grep -q '^E:' "$scratch/lintian.txt"; then fail "lintian errors"; fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"
id=example.halvorne.StripMixer
expected=(
    ./usr/bin/stripmixer
    ./usr/bin/stripmixer-board
    ./usr/share/applications/$id.desktop
    ./usr/share/doc/stripmixer/changelog.gz
    ./usr/share/doc/stripmixer/copyright
    ./usr/share/man/man1/stripmixer-board.1.gz
    ./usr/share/man/man1/stripmixer.1.gz
    ./usr/share/metainfo/$id.metainfo.xml
    ./usr/share/icons/hicolor/scalable/apps/$id.svg
    ./usr/lib/udev/rules.d/60-stripmixer.rules
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
firmware=./usr/share/doc/stripmixer/firmware
actual=$(cd "$root" && find . \( -type f -o -type l \) | sort)
if [ "$with_firmware" = 1 ]; then
    # The image the upload takes, where the program looks for it.
    expected+=(./usr/share/stripmixer/StripMixer_Effects_01.hex)
    grep -q "^$firmware/[^/]*\.hex$" <<<"$actual" || fail "no firmware .hex in $firmware"
    grep -q "^$firmware/StripMixer_Effects_01/StripMixer_Effects_01\.ino$" <<<"$actual" ||
        fail "no sketch sources in $firmware/StripMixer_Effects_01"
    actual=$(grep -v "^$firmware/" <<<"$actual" || true)
fi
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
    fail "the package's files differ from the expected list"
    diff <(echo "$wanted") <(echo "$actual") >&2 || true
fi

desktop=$root/usr/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
grep -q '<screenshot type="default">' "$metainfo" || fail "the metainfo names no screenshot"
grep -qx "Icon=$id" "$desktop" || fail "the menu entry's icon is not $id"

# The udev rules, as udev reads them. udev 253 and later check a file with udevadm verify;
# before it, udevadm test reads the rules of a real device, with this file alone in a private
# /etc/udev/rules.d, and names every line of it that it rejects or ignores.
rules=$root/usr/lib/udev/rules.d/60-stripmixer.rules
if udevadm verify --help >/dev/null 2>&1; then
    udevadm verify "$rules" || fail "udevadm verify rejects the udev rules"
else
    mkdir "$scratch/rules.d"
    cp "$rules" "$scratch/rules.d/"
    private=(-m)
    [ "$(id -u)" -ne 0 ] && private=(-r -m)
    device=$(ls -d /sys/class/tty/* | head -n 1)
    if unshare "${private[@]}" sh -c 'mount --bind "$1" /etc/udev/rules.d && udevadm test --action=add "$2"' \
        sh "$scratch/rules.d" "$device" >"$scratch/udev.log" 2>&1; then
        grep -q "^Reading rules file: /etc/udev/rules.d/60-stripmixer.rules$" "$scratch/udev.log" ||
            fail "udevadm test did not read the udev rules"
        if grep "60-stripmixer.rules:" "$scratch/udev.log" >&2; then
            fail "udevadm test rejects lines of the udev rules"
        fi
    else
        cat "$scratch/udev.log" >&2
        fail "udevadm test could not run on the udev rules"
    fi
fi

# Start what the menu entry starts, as the desktop would (Exec names a program on PATH).
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
program=${exec_line%% *}
[ -x "$root/usr/bin/$program" ] || fail "Exec=$exec_line names no installed program"
ldd "$root/usr/bin/$program" | grep 'not found' && fail "$program misses libraries"

mkdir -p "$scratch/coms"
STRIPMIXER_COM_DIR="$scratch/coms" QT_QPA_PLATFORM=offscreen PATH="$root/usr/bin:$PATH" \
    "$program" >"$scratch/app.log" 2>&1 &
app_pid=$!
# Started means: alive and idle in its event loop, its CPU time unchanged over a few looks.
started=0
last=
steady=0
for _ in $(seq 300); do
    if ! kill -0 "$app_pid" 2>/dev/null; then break; fi
    read -r -a stat <"/proc/$app_pid/stat"
    cpu="${stat[13]}+${stat[14]}"
    if [ "${stat[2]}" = S ] && [ "$cpu" = "$last" ]; then
        steady=$((steady + 1))
        [ "$steady" -ge 5 ] && { started=1; break; }
    else
        steady=0
    fi
    last=$cpu
    sleep 0.05
done
if [ "$started" = 1 ]; then
    echo "the installed $program started and waits in its event loop"
else
    fail "the installed $program did not start"
    cat "$scratch/app.log" >&2
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed"
