#!/usr/bin/env bash
# The README's run command, as a new user runs it: it sets up, builds and starts the app,
# here offscreen on a private session bus with folders of its own. The app answers
# "list_devices" on its bridge socket and exits 0 on SIGTERM, leaving no socket behind.
#
#   run_command_test.sh SOURCE_DIR BRIDGE_CALL
set -euo pipefail
source_dir=$1 bridge_call=$2
scratch=$(mktemp -d "${NIMBRAL_TEST_SCRATCH:-/tmp}/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$source_dir/tests/e2e/desktop_session.sh"
use_private_desktop_folders "$scratch"

cat > "$scratch/inside.sh" <<'INSIDE'
set -euo pipefail
source_dir=$1 bridge_call=$2 scratch=$3
socket="$XDG_RUNTIME_DIR/K7VW2M4PXR.nimbral/nimbral.sock"
"$source_dir/scripts/run" > "$scratch/run.log" 2>&1 &
app=$!
for _ in $(seq 1 600); do
    [ -S "$socket" ] && break
    kill -0 "$app" 2>/dev/null || { echo "FAIL: scripts/run ended: $(tail -5 "$scratch/run.log")" >&2; exit 1; }
    sleep 0.1
done
[ -S "$socket" ] || { echo "FAIL: no bridge socket after 60 s" >&2; kill "$app"; exit 1; }
reply=$("$bridge_call" list_devices)
[ "$reply" = '{"devices":[]}' ] || { echo "FAIL: list_devices: $reply" >&2; kill "$app"; exit 1; }
kill -TERM "$app"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: the app exited with $status" >&2; exit 1; }
[ ! -e "$socket" ] || { echo "FAIL: the socket outlived the app" >&2; exit 1; }
INSIDE
# A bus that starts no service of its own, and everything the session starts writing to
# files here, shown when the test fails.
write_session_bus_config "$scratch/bus.conf" "$scratch/runtime"
dbus-run-session --config-file="$scratch/bus.conf" -- \
    bash "$scratch/inside.sh" "$source_dir" "$bridge_call" "$scratch" \
    < /dev/null > "$scratch/session.log" 2>&1 ||
    fail "$(cat "$scratch/session.log"; tail -20 "$scratch/run.log" 2>/dev/null)"
echo "run command: passed"
