#!/usr/bin/env bash
# Starts gnome-keyring's Secret Service on the current session bus with an unlocked,
# password-less "login" collection as the default, for a test's own XDG_DATA_HOME.
#
# `gnome-keyring-daemon --unlock` with an empty password makes no login collection, so the
# keyring file is laid down first, made the default, and unlocked through the service (a
# keyring without a password unlocks without a prompt).
set -eu
: "${DBUS_SESSION_BUS_ADDRESS:?run inside a session bus}"
rings="${XDG_DATA_HOME:?}/keyrings"
mkdir -p -m 700 "$rings"
[ -f "$rings/login.keyring" ] ||
    printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
        > "$rings/login.keyring"
printf 'login' > "$rings/default"
chmod 600 "$rings/login.keyring" "$rings/default"
printf '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
collection=/org/freedesktop/secrets/collection/login
for _ in $(seq 1 300); do
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.Unlock "array:objpath:$collection" >/dev/null 2>&1 || true
    if dbus-send --session --print-reply --dest=org.freedesktop.secrets "$collection" \
           org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection \
           string:Locked 2>/dev/null | grep -q 'boolean false'; then
        exit 0
    fi
    sleep 0.1
done
echo "start_keyring: the login collection did not unlock" >&2
exit 1
