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
[ -f "$desktop" ] || fail "no desktop entry"
[ -f "$service" ] || fail "no D-Bus service"

desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
grep -qx 'DBusActivatable=true' "$desktop" || fail "the desktop entry is not D-Bus activatable"
grep -qx 'Icon=fr.tessory.nimbral' "$desktop" || fail "the desktop entry names another icon"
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
