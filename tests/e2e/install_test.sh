#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs of it: the
# three programs, the D-Bus activatable launcher entry, the bus service naming the
# installed program, the icon; the launcher entry and a login item written by the app
# pass desktop-file-validate.
#
#   install_test.sh BUILD_DIR LOGIN_ENTRY_WRITER
set -euo pipefail
build=$1 writer=$2
scratch=$(mktemp -d "${NIMBRAL_TEST_SCRATCH:-/tmp}/install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$scratch/prefix with space"
cmake --install "$build" --prefix "$prefix" >/dev/null
for program in nimbral nimbral-mcp nimbral-controls; do
    [ -x "$prefix/bin/$program" ] || fail "not installed: bin/$program"
done
desktop="$prefix/share/applications/fr.tessory.nimbral.desktop"
service="$prefix/share/dbus-1/services/fr.tessory.nimbral.service"
[ -f "$prefix/share/icons/hicolor/scalable/apps/fr.tessory.nimbral.svg" ] || fail "no icon"
# Raster sizes beside it, for servers and panels that read no SVG: real PNGs of their size.
for size in 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/fr.tessory.nimbral.png"
    [ -f "$png" ] || fail "no ${size} px icon"
    header=$(head -c 24 "$png" | od -An -tx1 | tr -d ' \n')
    [ "${header:0:16}" = "89504e470d0a1a0a" ] || fail "the ${size} px icon is no PNG"
    [ $((16#${header:32:8})) -eq "$size" ] && [ $((16#${header:40:8})) -eq "$size" ] ||
        fail "the ${size} px icon is $((16#${header:32:8}))x$((16#${header:40:8}))"
done
[ -f "$desktop" ] || fail "no desktop entry"
[ -f "$service" ] || fail "no D-Bus service"

desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
grep -qx 'DBusActivatable=true' "$desktop" || fail "the desktop entry is not D-Bus activatable"
grep -qx 'Icon=fr.tessory.nimbral' "$desktop" || fail "the desktop entry names another icon"
# Taskbars match windows to the entry by the X11 class, which is the application's name.
grep -qx 'StartupWMClass=Nimbral' "$desktop" || fail "the desktop entry names no window class"
grep -qx 'Name=fr.tessory.nimbral' "$service" || fail "the service owns another name"
# The bus reads Exec as a command line: the installed path, whatever --prefix said, quoted
# here since the prefix holds a space.
exec_line=$(sed -n 's/^Exec=//p' "$service")
[ "$exec_line" = "\"$prefix/bin/nimbral\"" ] || fail "service Exec is '$exec_line'"
grep -qx "Exec=\"$prefix/bin/nimbral\"" "$desktop" || fail "launcher Exec: $(grep ^Exec= "$desktop")"

export XDG_CONFIG_HOME="$scratch/config"
entry=$("$writer" "$prefix/bin/nimbral")
desktop-file-validate "$entry" || fail "the login item does not validate"
echo "install: passed"
