#!/usr/bin/env bash
# Builds the Debian package of a build and checks it: lintian's verdict, the
# files it installs and where, its dependencies, postinst and conffile (an
# edit kept over a reinstall), the copyright file, the desktop entry and
# AppStream metainfo against their validators, each man page rendered by
# man, and the command-line program started from the unpacked package.
#
#   check_deb.sh BUILD_DIR WORK_DIR VERSION SOURCE_DIR
set -euo pipefail
build="$1"
work="$2"
version="$3"
source="$4"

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
    /etc/quellbrook-upgrader/zandrel.cfg
    /usr/share/doc/quellbrook-upgrader/copyright
    /usr/share/doc/quellbrook-upgrader/changelog.gz
    /usr/share/doc/quellbrook-upgrader/README.md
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
# Nothing outside /usr but the conffile's folder: no /usr/local, no build
# paths.
outside="$(grep -v '^/usr/' "$work/contents" | grep -vx -e '/' -e '/etc/' -e '/etc/quellbrook-upgrader/' \
           -e '/etc/quellbrook-upgrader/zandrel.cfg' || true)"
[ -z "$outside" ] || fail "the package installs outside /usr: $(head -3 <<<"$outside")"

# What Debian's archive checks would say; informational tags may remain.
lintian --pedantic --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.log"; then
    fail "lintian reports errors or warnings (above)"
fi

# Dependencies computed from the programs' libraries.
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libwxgtk3.2 libwxbase3.2 libusb-1.0-0; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | grep -q '^-rwxr-xr-x .* \./postinst$' || fail "no executable postinst"
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./postinst | grep -q 'udevadm control --reload-rules' ||
    fail "the postinst does not reload the udev rules"

dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles | grep -qx '/etc/quellbrook-upgrader/zandrel.cfg' ||
    fail "the system's zandrel.cfg is no conffile"

root="$work/root"
dpkg -x "$deb" "$root"

# The copyright file in Debian's machine-readable form, under the licence
# the project ships.
copyright="$root/usr/share/doc/quellbrook-upgrader/copyright"
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
grep -qx 'License: MIT' "$copyright" || fail "the copyright file names no MIT licence"
diff <(sed -n '/^Permission is hereby/,$p' "$source/LICENSE") \
     <(sed -n '/^ Permission is hereby/,$p' "$copyright" | sed 's/^ //; s/^\.$//') >"$work/licence.diff" ||
    fail "the copyright file's licence text is not LICENSE's: $(cat "$work/licence.diff")"
zcat "$root/usr/share/doc/quellbrook-upgrader/changelog.gz" | head -1 |
    grep -q "^quellbrook-upgrader ($version) " || fail "the changelog does not begin with version $version"

# Installed by dpkg into a root folder of its own, the conffile keeps the
# administrator's edit over a reinstall.
system="$work/system"
mkdir -p "$system/var/lib/dpkg/info" "$system/var/lib/dpkg/updates"
touch "$system/var/lib/dpkg/status" "$system/var/lib/dpkg/available"
install_into_system() {
    dpkg --root="$system" --force-script-chrootless --force-depends -i "$deb" >>"$work/dpkg.log" 2>&1 ||
        fail "dpkg could not install the package: $(tail -3 "$work/dpkg.log")"
}
install_into_system
cmp -s "$system/etc/quellbrook-upgrader/zandrel.cfg" "$source/zandrel.cfg" ||
    fail "/etc/quellbrook-upgrader/zandrel.cfg is not the sample"
echo "'Z:Own device:10:00:F0:1000:01" >>"$system/etc/quellbrook-upgrader/zandrel.cfg"
install_into_system
tail -1 "$system/etc/quellbrook-upgrader/zandrel.cfg" | grep -qx "'Z:Own device:10:00:F0:1000:01" ||
    fail "a reinstall did not keep the edit of /etc/quellbrook-upgrader/zandrel.cfg"

entry="$root/usr/share/applications/quellbrook-upgrader.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
grep -qx 'Exec=/usr/bin/quellbrook-upgrader' "$entry" || fail "Exec= is not /usr/bin: $(grep Exec= "$entry")"
# The program finds the user's device types wherever it starts.
! grep -q '^Path=' "$entry" || fail "the desktop entry fixes the working folder: $(grep Path= "$entry")"

# With the network checks: the metainfo names no address to check.
metainfo="$root/usr/share/metainfo/org.example.quellbrook.FirmwareUpgrader.metainfo.xml"
appstreamcli validate "$metainfo" || fail "appstreamcli refused the metainfo"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo names no project licence"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"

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
# Started in a folder without device types, by a user without any, it reads
# the installed sample (or the system's, where this machine has one).
mkdir -p "$work/elsewhere" "$work/home"
found="$(cd "$work/elsewhere" && HOME="$work/home" XDG_CONFIG_HOME= \
         "$root/usr/bin/quellbrook-upgrader-cli" types --verbose 2>&1 >/dev/null)"
if [ -e /etc/quellbrook-upgrader/zandrel.cfg ]; then
    expected_file=/etc/quellbrook-upgrader/zandrel.cfg
else
    expected_file="$root/usr/share/quellbrook-upgrader/zandrel.cfg"
fi
[ "$found" = "Device types from $expected_file" ] || fail "the unpacked CLI read: $found"
echo "check_deb: $deb is complete"
