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
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    avahi-daemon -k 2>/dev/null || true
    [ -f "$scratch/system-bus.pid" ] && kill "$(cat "$scratch/system-bus.pid")" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1; shift
    local end=$(( $(date +%s%N) + seconds * 1000000000 ))
    until "$@"; do
        [ "$(date +%s%N)" -lt "$end" ] || return 1
        sleep 0.05
    done
}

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
ip link set lo up
ip link add d0 type veth peer name d1
ip link set d1 up
ip link set d0 multicast on up
ip addr add 10.77.0.1/24 dev d0
# avahi-daemon keeps its pid file and socket in /run/avahi-daemon: a private one here.
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon
cat > "$scratch/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$scratch/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$scratch/system-bus.conf" --fork --print-pid > "$scratch/system-bus.pid"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/system_bus_socket"
cat > "$scratch/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=d0
enable-dbus=yes
[publish]
publish-addresses=yes
CONF
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$scratch/avahi.conf" -D
wait_for 30 avahi-daemon -c || fail "avahi-daemon did not start"

step "mosquitto and the simulated purifier on 10.77.0.1, power off"
mkdir "$scratch/purifier"
"$build/tests/e2e/nimbral_e2e_purifier" --dir "$scratch/purifier" --address 10.77.0.1 \
    --serial "$serial" --password "$credential" --product 438K \
    --state fpwr=OFF --state auto=OFF --state fnsp=0004 --state nmod=OFF \
    > "$scratch/purifier.log" 2>&1 &
pids+=($!)
wait_for 30 grep -qx ready "$scratch/purifier.log" || fail "purifier: $(cat "$scratch/purifier.log")"
avahi-publish -s "438K_$serial" _dyson_mqtt._tcp 1883 >/dev/null 2>&1 &
pids+=($!)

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
