#!/usr/bin/env bash
# How the app's memory moves under steady use: the real app (offscreen, on a private session
# bus, with folders of its own) paired with one purifier on the local network (mosquitto on
# a private network namespace, found by Avahi), under each load alone and all together:
#   sensors  the purifier reports fresh sensor data every second (mosquitto_pub on its topic)
#   mcp      one nimbral-mcp asked get_air_quality every 2 s
#   all      both, plus two `nimbral-controls watch` and a power toggle a minute
# The loads run side by side, each in a namespace of its own. RSS, with its anonymous part
# and the heap mapping's RSS, is sampled every 30 s from the purifier going live; printed are
# the figures at minute 5 and at the end, and the slope of a least-squares line through the
# samples after minute 10, in kB/h. A run too short for those prints the figures it has and
# says which it lacks.
#
#   memory_bench.sh BUILD_DIR [minutes] [loads]
#     minutes  length of each run (default 3; the figures need at least 15)
#     loads    comma-separated, of sensors,mcp,all (default all three)
# Environment: NIMBRAL_MEMORY_WRAPPER, a command put before the app (a profiler, say: the
# word %load in it becomes the load's name); NIMBRAL_MEMORY_KEEP, a folder that keeps each
# load's samples and logs; NIMBRAL_MEMORY_HISTORY=full, the app starts with the history of
# a purifier used for weeks (a day of samples a minute, then one per five minutes back to
# thirty days: what the history holds from then on) instead of none.
#
# Reading the slopes: they also count two things that fill up, each to a bound of its own.
# A fresh history adds a sample a minute until it holds thirty days. And glibc keeps, in each
# thread, up to 7 freed blocks of each of its 64 smallest sizes (up to 1,040 bytes, so at
# most 240 kB a thread) for that thread's next allocations; they stay counted as memory in
# use, and the threads' caches fill over the first hour or more. To see the app without the
# caches, give NIMBRAL_MEMORY_WRAPPER="env GLIBC_TUNABLES=glibc.malloc.tcache_count=0".
#
# Needs root (network namespaces of its own); says so and exits 0 otherwise.
set -euo pipefail

serial=AB1-EU-12345
credential=bench-local-credential
sample_seconds=30

fail() { echo "FAIL: $*" >&2; exit 1; }
e2e=$(cd "$(dirname "$0")/../e2e" && pwd)
source "$e2e/purifier_network.sh"

# Prints the figures of one load from its samples file ("seconds rss anon heap heap-size"
# lines, kB). RSS counts the program's file pages too, which the kernel drops and reads back
# as other programs need memory; the anonymous part and the heap mapping move only with what
# the program allocates, so their slopes are printed beside it.
report() {
    local load=$1 samples=$2 minutes=$3
    awk -v load="$load" -v minutes="$minutes" '
        function slope(v, from,   n, sx, sy, sxx, sxy, i, x) {
            n = 0; sx = sy = sxx = sxy = 0
            for (i = 1; i <= count; ++i) {
                if (t[i] < from) continue
                x = t[i] / 3600
                n++; sx += x; sy += v[i]; sxx += x * x; sxy += x * v[i]
            }
            if (n < 3 || n * sxx == sx * sx) return "n/a"
            return sprintf("%.0f", (n * sxy - sx * sy) / (n * sxx - sx * sx))
        }
        function slopes(from) {
            return sprintf("RSS %s kB/h, anonymous %s kB/h, heap mapping %s kB/h",
                slope(r, from), slope(a, from), slope(h, from))
        }
        function at(seconds,   i, best) {
            best = 0
            for (i = 1; i <= count; ++i) if (t[i] <= seconds + 1) best = i
            return best
        }
        function mb(i) {
            return sprintf("RSS %.2f MB (anonymous %.2f, heap mapping %.2f)",
                r[i] / 1000, a[i] / 1000, h[i] / 1000)
        }
        { ++count; t[count] = $1; r[count] = $2; a[count] = $3; h[count] = $4 }
        END {
            if (count == 0) { print "memory " load ": no samples"; exit 1 }
            last = count
            five = at(300)
            if (t[last] >= 300 && five > 0)
                printf "memory %s: at 5 min %s\n", load, mb(five)
            else
                printf "memory %s: no figure at 5 min (run of %s min)\n", load, minutes
            printf "memory %s: at %.1f min %s\n", load, t[last] / 60, mb(last)
            if (t[last] >= 900)
                printf "memory %s: slope after minute 10: %s (aim: at most 100 kB/h)\n",
                    load, slopes(600)
            else
                printf "memory %s: no slope after minute 10 (needs 15 min or more); over the " \
                    "second half, only as a hint: %s\n", load, slopes(t[last] / 2)
        }' "$samples"
}

# ---- one load, inside its own network namespace and session bus -------------------------
if [ "${1:-}" = --session ]; then
    load=$2 scratch=$3 minutes=$4 build=$5
    controls="$build/bin/nimbral-controls"
    socket="$XDG_RUNTIME_DIR/K7VW2M4PXR.nimbral/nimbral.sock"
    pids=()
    trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT

    bash "$e2e/start_keyring.sh" > "$scratch/keyring.log" 2>&1
    keyring_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ {print $2}')
    [ -n "$keyring_pid" ] && pids+=("$keyring_pid")
    "$build/tests/e2e/nimbral_save_pairing" "$serial" "Bedroom" 438K "$credential"
    if [ "${NIMBRAL_MEMORY_HISTORY:-}" = full ]; then
        mkdir -p -m 700 "$XDG_DATA_HOME/Nimbral"
        awk -v serial="$serial" -v now="$(date +%s)" 'BEGIN {
            printf "{\"%s\":{\"samples\":[", serial
            n = 0
            for (age = 30 * 86400 - 300; age > 0; age -= (age > 86400 ? 300 : 60)) {
                printf "%s{\"date\":%.0f,\"values\":[\"pm25\",%d,\"pm10\",%d,\"humidity\",%d," \
                    "\"temperature\",%.1f,\"voc\",%.1f,\"nitrogenDioxide\",%.1f]}", \
                    n++ ? "," : "", (now - age) * 1000, age % 97, age % 131, 30 + age % 41,
                    18 + (age % 61) / 10, (age % 53) / 10, (age % 17) / 10
            }
            printf "]}}"
        }' > "$XDG_DATA_HOME/Nimbral/air-history.json"
        chmod 600 "$XDG_DATA_HOME/Nimbral/air-history.json"
    fi

    wrapper=${NIMBRAL_MEMORY_WRAPPER:-}
    # shellcheck disable=SC2086 # the wrapper is a command line of its own
    ${wrapper//%load/$load} "$build/bin/nimbral" > "$scratch/app.log" 2>&1 &
    pids+=($!)
    wait_for 600 test -S "$socket" || fail "$load: the app did not start: $(tail -5 "$scratch/app.log")"
    app_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:fr.tessory.nimbral | awk '/uint32/ {print $2}')
    [ -n "$app_pid" ] || fail "$load: nobody owns fr.tessory.nimbral"
    live() { "$controls" value power --serial "$serial" 2>/dev/null | grep -q '^Power: O'; }
    wait_for 600 live || fail "$load: the purifier never went live"

    if [ "$load" = mcp ] || [ "$load" = all ]; then
        # One MCP server kept open, as an assistant keeps it, asked every 2 s.
        {
            echo '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"memory-bench","version":"1"}}}'
            echo '{"jsonrpc":"2.0","method":"notifications/initialized"}'
            id=1
            while kill -0 "$app_pid" 2>/dev/null; do
                echo "{\"jsonrpc\":\"2.0\",\"id\":$id,\"method\":\"tools/call\",\"params\":{\"name\":\"get_air_quality\",\"arguments\":{\"device_id\":\"$serial\"}}}"
                id=$((id + 1))
                sleep 2
            done
        } | "$build/bin/nimbral-mcp" > "$scratch/mcp.out" 2> "$scratch/mcp.err" &
        pids+=($!)
    fi
    if [ "$load" = all ]; then
        for n in 1 2; do
            "$controls" watch power --serial "$serial" --json > "$scratch/watch$n.txt" 2>&1 &
            pids+=($!)
        done
        (
            while kill -0 "$app_pid" 2>/dev/null; do
                sleep 60
                if "$controls" toggle power --serial "$serial" > /dev/null 2>&1; then
                    echo confirmed >> "$scratch/toggles.txt"
                else
                    echo failed >> "$scratch/toggles.txt"
                fi
            done
        ) &
        pids+=($!)
    fi

    : > "$scratch/samples"
    start=$(date +%s)
    end=$(( start + minutes * 60 ))
    while :; do
        now=$(date +%s)
        rss=$(awk '/^VmRSS:/ {r = $2} /^RssAnon:/ {a = $2} END {print r, a}' "/proc/$app_pid/status")
        # The heap mapping's resident part, then its size.
        heap=$(awk '/\[heap\]/ {h = 1; next} /^[0-9a-f]+-/ {h = 0}
                    h && /^Size:/ {size = $2} h && /^Rss:/ {rss = $2} END {print rss + 0, size + 0}' \
            "/proc/$app_pid/smaps")
        echo "$(( now - start )) $rss $heap" >> "$scratch/samples"
        [ "$now" -lt "$end" ] || break
        sleep $(( sample_seconds < end - now ? sample_seconds : end - now ))
    done
    # What the loads got: the MCP answers by kind, the toggles confirmed, the purifier's
    # STATE-SETs and the watches' lines.
    got="threads $(awk '/^Threads:/ {print $2}' "/proc/$app_pid/status"), descriptors"
    got+=" $(find "/proc/$app_pid/fd" -mindepth 1 | wc -l)"
    if [ -f "$scratch/mcp.out" ]; then
        got+=", MCP answers: $( (grep -o '"isError":[a-z]*' "$scratch/mcp.out" || true) | sort | uniq -c | xargs)"
    fi
    if [ -f "$scratch/toggles.txt" ]; then
        got+=", toggles confirmed $(grep -c confirmed "$scratch/toggles.txt" || true) of"
        got+=" $(wc -l < "$scratch/toggles.txt"), STATE-SET received"
        got+=" $(grep -c '^command STATE-SET' "$scratch/purifier.log" || true), watch lines"
        got+=" $(cat "$scratch"/watch*.txt | wc -l)"
    fi
    echo "memory $load: $got"
    kill -TERM "$app_pid"
    wait_for 60 test ! -e "/proc/$app_pid" || echo "memory $load: the app did not end on SIGTERM"
    exit 0
fi

# ---- one load, in a network namespace of its own ---------------------------------------
if [ "${1:-}" = --namespace ]; then
    load=$2 scratch=$3 minutes=$4 build=$5
    pids=()
    cleanup() {
        for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
        stop_purifier_network "$scratch"
        wait 2>/dev/null || true
    }
    trap cleanup EXIT
    start_purifier_network "$scratch"

    start_purifier "$scratch" "$build" "$serial" "$credential"
    if [ "$load" != mcp ]; then
        # The purifier streaming its readings: a report a second on its status topic, each
        # with new values on periods that do not line up, as on a real day.
        n=0
        while sleep 1; do
            printf '{"msg":"ENVIRONMENTAL-CURRENT-SENSOR-DATA","time":"%s","data":{"p25r":"%04d","p10r":"%04d","va10":"%04d","noxl":"%04d","hact":"%04d","tact":"%04d","hchr":"%04d"}}\n' \
                "$(date -u +%Y-%m-%dT%H:%M:%SZ)" $((n % 97)) $((n % 131)) $((n % 53)) \
                $((n % 17)) $((30 + n % 41)) $((2900 + n % 61)) $((n % 23))
            n=$((n + 1))
        done | mosquitto_pub -h 10.77.0.1 -u "$serial" -P "$credential" -q 1 -l \
            -t "438K/$serial/status/current" &
        pids+=($!)
    fi

    source "$e2e/desktop_session.sh"
    use_private_desktop_folders "$scratch"
    export HOME="$scratch/data"
    write_session_bus_config "$scratch/session-bus.conf" "$scratch/runtime"
    dbus-run-session --config-file="$scratch/session-bus.conf" -- \
        bash "$0" --session "$load" "$scratch" "$minutes" "$build" < /dev/null
    exit 0
fi

# ---- the loads side by side ------------------------------------------------------------
build=$(cd "$1" && pwd)
minutes=${2:-3}
loads=${3:-sensors,mcp,all}
if [ "$(id -u)" -ne 0 ] || ! unshare --net --mount true 2>/dev/null; then
    echo "memory: skipped, it needs root for network namespaces of its own"
    exit 0
fi
[ "$minutes" -ge 15 ] ||
    echo "memory: a run of $minutes min is too short for the figures at 5 min and after minute 10;" \
        "give 30 for those"

root=$(mktemp -d "${TMPDIR:-/tmp}/nimbral-memory.XXXXXX")
trap 'rm -rf "$root"' EXIT
runs=()
IFS=, read -ra chosen <<< "$loads"
for load in "${chosen[@]}"; do
    case $load in sensors|mcp|all) ;; *) fail "unknown load: $load" ;; esac
    mkdir "$root/$load"
    unshare --net --mount "$0" --namespace "$load" "$root/$load" "$minutes" "$build" \
        > "$root/$load/run.log" 2>&1 &
    runs+=("$!:$load")
done
status=0
for run in "${runs[@]}"; do
    load=${run#*:}
    if ! wait "${run%%:*}"; then
        echo "memory $load: the run failed: $(tail -5 "$root/$load/run.log")"
        status=1
    fi
    grep -a '^memory ' "$root/$load/run.log" || true
    report "$load" "$root/$load/samples" "$minutes" || status=1
    if [ -n "${NIMBRAL_MEMORY_KEEP:-}" ]; then
        mkdir -p "$NIMBRAL_MEMORY_KEEP/$load"
        cp -r "$root/$load/samples" "$root/$load"/*.log "$root/$load"/*.out "$NIMBRAL_MEMORY_KEEP/$load/" \
            2>/dev/null || true
    fi
done
exit $status
