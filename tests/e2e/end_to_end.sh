#!/usr/bin/env bash
# The main road, end to end, on real peers: a purifier announced by Avahi in a private
# network namespace and served by mosquitto; the installed app started by D-Bus activation
# from the quick controls; a panel's `watch`; an AI assistant's MCP client.
#
#   end_to_end.sh BUILD_DIR SOURCE_DIR
#
# Needs root (a network namespace of its own); exits 77 (skipped) otherwise.
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
serial=AB1-EU-12345
credential=e2e-local-credential

if [ "${NIMBRAL_E2E_INSIDE:-}" != 1 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: the end-to-end test needs root for a private network namespace"
        exit 77
    fi
    if ! unshare --net --mount true 2>/dev/null; then
        echo "skipped: unshare --net --mount is refused here"
        exit 77
    fi
    NIMBRAL_E2E_INSIDE=1 exec unshare --net --mount "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

scratch=$(mktemp -d "${NIMBRAL_TEST_SCRATCH:-/tmp}/e2e.XXXXXX")
pids=()
source "$source_dir/tests/e2e/purifier_network.sh"
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_purifier_network "$scratch"
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

step "install into a temporary prefix"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/nimbral bin/nimbral-mcp bin/nimbral-controls \
         share/applications/fr.tessory.nimbral.desktop \
         share/dbus-1/services/fr.tessory.nimbral.service \
         share/icons/hicolor/scalable/apps/fr.tessory.nimbral.svg; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
done
grep -qx "Exec=$prefix/bin/nimbral" "$prefix/share/dbus-1/services/fr.tessory.nimbral.service" ||
    fail "the D-Bus service does not start the installed program"

step "network namespace, private system bus, avahi-daemon on d0"
start_purifier_network "$scratch"

step "mosquitto and the simulated purifier on 10.77.0.1, power off"
start_purifier "$scratch" "$build" "$serial" "$credential"

step "session bus with the installed D-Bus services, keyring, the saved pairing"
source "$source_dir/tests/e2e/desktop_session.sh"
use_private_desktop_folders "$scratch"
export HOME="$scratch/data"
write_session_bus_config "$scratch/session-bus.conf" "$scratch/runtime" "$prefix/share/dbus-1/services"
export NIMBRAL_E2E_PREFIX="$prefix" NIMBRAL_E2E_SCRATCH="$scratch" NIMBRAL_E2E_SERIAL="$serial"
export NIMBRAL_E2E_CREDENTIAL="$credential" NIMBRAL_E2E_BUILD="$build" NIMBRAL_E2E_SOURCE="$source_dir"
dbus-run-session --config-file="$scratch/session-bus.conf" -- \
    bash "$source_dir/tests/e2e/on_session_bus.sh"
echo "end to end: passed"
