#!/usr/bin/env bash
# The second half of end_to_end.sh, run inside the test's session bus: the flow a user
# sees, from a panel click that starts the app to the app's exit.
set -euo pipefail

prefix=$NIMBRAL_E2E_PREFIX scratch=$NIMBRAL_E2E_SCRATCH serial=$NIMBRAL_E2E_SERIAL
build=$NIMBRAL_E2E_BUILD source_dir=$NIMBRAL_E2E_SOURCE
controls="$prefix/bin/nimbral-controls"
socket="$XDG_RUNTIME_DIR/K7VW2M4PXR.nimbral/nimbral.sock"
unavailable='Open Nimbral on this computer and pair a purifier, then try again. The local app connection is unavailable.'

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }
source "$source_dir/tests/e2e/purifier_network.sh" # wait_for
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT

mcp() { node "$source_dir/tests/mcp/call_tool.mjs" "$prefix/bin/nimbral-mcp" "$@"; }

step "keyring unlocked, the purifier saved as paired (product 438K, no cloud)"
# The keyring daemon outlives this script unless stopped: it must not hold the test's output.
bash "$source_dir/tests/e2e/start_keyring.sh" > "$scratch/keyring.log" 2>&1
keyring_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ {print $2}')
[ -n "$keyring_pid" ] && pids+=("$keyring_pid")
"$build/tests/e2e/nimbral_save_pairing" "$serial" "Bedroom" 438K "$NIMBRAL_E2E_CREDENTIAL"

step "nimbral-controls open starts the installed app by D-Bus activation"
"$controls" open
wait_for 30 test -S "$socket" || fail "the app did not start: no bridge socket"
app_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:fr.tessory.nimbral | awk '/uint32/ {print $2}')
[ -n "$app_pid" ] || fail "nobody owns fr.tessory.nimbral"
[ "$(readlink "/proc/$app_pid/exe")" = "$prefix/bin/nimbral" ] || fail "the bus name's owner is not the installed app"
# The app is the bus daemon's child, not ours: strace tells how it ends.
strace -q -e trace=none -p "$app_pid" -o "$scratch/app-exit.txt" &
pids+=($!)

step "nimbral-controls list shows the purifier once discovery found it"
listed() { "$controls" list | grep -q "^$serial	"; }
wait_for 30 listed || fail "list: $("$controls" list)"
live() { "$controls" value power --serial "$serial" | grep -qx 'Power: Off'; }
wait_for 30 live || fail "the purifier never went live: $("$controls" value power --serial "$serial")"

step "a panel watches power"
"$controls" watch power --serial "$serial" --json > "$scratch/watch.txt" &
pids+=($!)
wait_for 30 grep -q '"text":"Power: Off"' "$scratch/watch.txt" || fail "watch: $(cat "$scratch/watch.txt")"

step "MCP set_power on: confirmed"
called=$(date +%s%N)
reply=$(mcp set_power "{\"device_id\":\"$serial\",\"enabled\":true}")
answered=$(date +%s%N)
echo "$reply" | grep -q '"isError":false' || fail "set_power: $reply"
echo "$reply" | grep -q '\\"fpwr\\":\\"ON\\"' || fail "set_power reply lacks fpwr ON: $reply"
got_set() { grep -q '^command STATE-SET .*"fpwr":"ON"' "$scratch/purifier.log"; }
wait_for 30 got_set || fail "the purifier got no STATE-SET"
wait_for 30 grep -q '"text":"Power: On"' "$scratch/watch.txt" || fail "watch did not follow: $(cat "$scratch/watch.txt")"
shown=$(date +%s%N)
echo "   MCP set_power took $(( (answered - called) / 1000000 )) ms; the watch showed it $(( (shown - answered) / 1000000 )) ms after the answer"

step "nimbral-controls toggle power, then MCP get_device_state shows OFF"
"$controls" toggle power --serial "$serial"
reply=$(mcp get_device_state "{\"device_id\":\"$serial\"}")
echo "$reply" | grep -q '\\"fpwr\\":\\"OFF\\"' || fail "get_device_state: $reply"

step "SIGTERM to the app: exit 0, socket gone, the panel and MCP see it gone"
kill -TERM "$app_pid"
wait_for 30 grep -q 'exited with' "$scratch/app-exit.txt" || fail "the app did not exit"
grep -q '+++ exited with 0 +++' "$scratch/app-exit.txt" || fail "app exit: $(cat "$scratch/app-exit.txt")"
[ ! -e "$socket" ] || fail "the bridge socket outlived the app"
wait_for 30 grep -q '"text":"Power: Open Nimbral"' "$scratch/watch.txt" || fail "watch: $(cat "$scratch/watch.txt")"
reply=$(mcp get_device_state "{\"device_id\":\"$serial\"}")
[ "$reply" = "{\"isError\":true,\"text\":\"$unavailable\"}" ] || fail "MCP after exit: $reply"
