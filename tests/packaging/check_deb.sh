#!/usr/bin/env bash
# Builds the Debian package of a build and checks it: the files it installs
# and where, its dependencies and postinst, the desktop entry and AppStream
# metainfo against their validators, each man page rendered by man, and the
# command-line program started from the unpacked package.
#
#   check_deb.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build="$1"
work="$2"
version="$3"

fail() {
    echo "check_deb: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
if ! cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
fi
deb="$work/quellbrook-upgrader_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb"

dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
expected=(
    /usr/bin/quellbrook-upgrader
    /usr/bin/quellbrook-upgrader-cli
    /usr/share/quellbrook-upgrader/zandrel.cfg
    /usr/share/quellbrook-upgrader/samples/thermolink-t1.hex
    /usr/share/quellbrook-upgrader/samples/thermolink-t1.asm
    /usr/share/applications/quellbrook-upgrader.desktop
    /usr/share/icons/hicolor/scalable/apps/quellbrook-upgrader.svg
    /usr/lib/udev/rules.d/60-quellbrook-nxt.rules
    /usr/share/man/man1/quellbrook-upgrader.1.gz
    /usr/share/man/man1/quellbrook-upgrader-cli.1.gz
    /usr/share/metainfo/org.example.quellbrook.FirmwareUpgrader.metainfo.xml
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/quellbrook-upgrader.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
# Nothing outside /usr: no /usr/local, no build paths.
if grep -v '^/usr/' "$work/contents" | grep -qv '^/$'; then
    fail "the package installs outside /usr: $(grep -v '^/usr/' "$work/contents" | grep -v '^/$' | head -3)"
fi

# Dependencies computed from the programs' libraries.
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libwxgtk3.2 libwxbase3.2 libusb-1.0-0; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | grep -q '^-rwxr-xr-x .* \./postinst$' || fail "no executable postinst"
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./postinst | grep -q 'udevadm control --reload-rules' ||
    fail "the postinst does not reload the udev rules"

root="$work/root"
dpkg -x "$deb" "$root"

entry="$root/usr/share/applications/quellbrook-upgrader.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
grep -qx 'Exec=/usr/bin/quellbrook-upgrader' "$entry" || fail "Exec= is not /usr/bin: $(grep Exec= "$entry")"
grep -qx 'Path=/usr/share/quellbrook-upgrader' "$entry" || fail "Path= is not the config's folder: $(grep Path= "$entry")"

appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.quellbrook.FirmwareUpgrader.metainfo.xml" ||
    fail "appstreamcli refused the metainfo"

for page in quellbrook-upgrader quellbrook-upgrader-cli; do
    file="$root/usr/share/man/man1/$page.1.gz"
    # Justified text: runs of spaces folded to one.
    rendered="$(MANWIDTH=80 man --warnings -l "$file" 2>"$work/$page.warnings" | tr -s ' ')" ||
        fail "man cannot render $page"
    [ ! -s "$work/$page.warnings" ] || fail "man warns on $page: $(cat "$work/$page.warnings")"
    [[ "$rendered" == *"$page - upgrade the firmware"* ]] || fail "$page renders without its NAME line"
done

cli_version="$("$root/usr/bin/quellbrook-upgrader-cli" --version)"
[ "$cli_version" = "quellbrook-upgrader-cli $version" ] || fail "the unpacked CLI says: $cli_version"
echo "check_deb: $deb is complete"
