# Sourced by the run-command and end-to-end tests: a desktop session of the test's own.

# Makes the XDG folders below $1 (a 0700 runtime folder among them), points the session at
# them and at the offscreen platform, and forgets any display or bus of the caller.
use_private_desktop_folders() {
    local root=$1
    mkdir -p "$root"/{runtime,config,data,cache,state}
    chmod 0700 "$root/runtime"
    export XDG_RUNTIME_DIR="$root/runtime" XDG_CONFIG_HOME="$root/config"
    export XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" XDG_STATE_HOME="$root/state"
    export QT_QPA_PLATFORM=offscreen
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

# Writes a session bus configuration to $1 that listens in the folder $2 and starts only
# the services of the folder $3 (none when $3 is empty): a service the bus started on its
# own (a keyring, say) could outlive the bus and hold the test's output open.
write_session_bus_config() {
    local file=$1 listen=$2 services=${3:-}
    {
        echo '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
        echo ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">'
        echo '<busconfig>'
        echo '  <type>session</type>'
        echo "  <listen>unix:dir=$listen</listen>"
        echo '  <auth>EXTERNAL</auth>'
        [ -n "$services" ] && echo "  <servicedir>$services</servicedir>"
        echo '  <policy context="default">'
        echo '    <allow send_destination="*" eavesdrop="true"/>'
        echo '    <allow eavesdrop="true"/>'
        echo '    <allow own="*"/>'
        echo '  </policy>'
        echo '</busconfig>'
    } > "$file"
}
