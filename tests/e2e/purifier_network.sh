# Sourced by the end-to-end test and the memory measurement: the local network a purifier
# is found on, inside a private network namespace (the caller's, made with unshare), and the
# purifier on it.

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1; shift
    local end=$(( $(date +%s%N) + seconds * 1000000000 ))
    until "$@"; do
        [ "$(date +%s%N)" -lt "$end" ] || return 1
        sleep 0.05
    done
}

# Brings up d0 at 10.77.0.1 (its veth peer d1 up too), a private system bus listening in the
# folder $1 and avahi-daemon on d0, and exports DBUS_SYSTEM_BUS_ADDRESS. Called outside a
# condition, so that a failing step ends a `set -e` caller; stop_purifier_network ends the
# daemons.
start_purifier_network() {
    local scratch=$1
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
    wait_for 30 avahi-daemon -c || { echo "FAIL: avahi-daemon did not start" >&2; return 1; }
}

# Ends what start_purifier_network started in the folder $1.
stop_purifier_network() {
    local scratch=$1
    avahi-daemon -k 2>/dev/null || true
    [ -f "$scratch/system-bus.pid" ] && kill "$(cat "$scratch/system-bus.pid")" 2>/dev/null
    return 0
}

# Starts mosquitto and the simulated purifier (a 438K, power off) on 10.77.0.1 with the
# serial $3 and credential $4, from the build folder $2, logging to $1/purifier.log, and
# announces it on d0 once it listens. Adds what it starts to the caller's `pids`.
start_purifier() {
    local scratch=$1 build=$2 serial=$3 credential=$4
    mkdir "$scratch/purifier"
    "$build/tests/e2e/nimbral_e2e_purifier" --dir "$scratch/purifier" --address 10.77.0.1 \
        --serial "$serial" --password "$credential" --product 438K \
        --state fpwr=OFF --state auto=OFF --state fnsp=0004 --state nmod=OFF \
        > "$scratch/purifier.log" 2>&1 &
    pids+=($!)
    wait_for 30 grep -qx ready "$scratch/purifier.log" ||
        { echo "FAIL: purifier: $(cat "$scratch/purifier.log")" >&2; return 1; }
    avahi-publish -s "438K_$serial" _dyson_mqtt._tcp 1883 >/dev/null 2>&1 &
    pids+=($!)
}
