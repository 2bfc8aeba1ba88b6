#!/usr/bin/env bash
# Starts the real corvane offscreen, in a private D-Bus session and with a home of its own, and checks
# that it comes up, logs its start, and ends with status 0 within a bound after SIGTERM; built without
# an announcement feed, that it fetches nothing and loads no TLS library. Prints the start-up time and
# the resident memory once it is up. Exit 77: this machine cannot run it.
set -euo pipefail

app=${1:?usage: smoke.sh path/to/corvane}
. "$(cd "$(dirname "$0")" && pwd)/../rig/own-session.sh"
own_session "$0" "$@"
start_bound=${CORVANE_SMOKE_START_BOUND:-30}   # seconds until the start is logged
quit_bound=${CORVANE_SMOKE_QUIT_BOUND:-10}     # seconds from SIGTERM to exit

command -v dbus-daemon >/dev/null || { echo "SKIP: dbus-daemon is not installed"; exit 77; }

dir=$(mktemp -d)
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
  end_session_in "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/runtime"
chmod 700 "$dir/runtime"
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
export XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM=offscreen CORVANE_LOG=stderr
# No system bus, whatever the machine has: logind is then out of reach, which the app must say.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/no-system-bus"
unset DISPLAY WAYLAND_DISPLAY XCTestConfigurationFilePath

# A bus of our own that stays in this session (with --fork it would leave it), so that the teardown
# ends it and everything it started.
dbus-daemon --session --nofork --print-address=3 3>"$dir/bus-address" >/dev/null 2>&1 &
wait_for_bus() { grep -q . "$dir/bus-address"; }
for _ in $(seq 1 100); do wait_for_bus && break; sleep 0.05; done
wait_for_bus || { echo "FAIL: the session bus did not start"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus-address")

log="$dir/corvane.log"
t0=$(date +%s%N)
"$app" >"$log" 2>&1 &
app_pid=$!

started=""
deadline=$((t0 + start_bound * 1000000000))
while [ "$(date +%s%N)" -lt "$deadline" ]; do
  if grep -q '\[App\] Corvane .* started' "$log"; then started=$(date +%s%N); break; fi
  if ! kill -0 "$app_pid" 2>/dev/null; then echo "FAIL: corvane ended during start-up"; cat "$log"; exit 1; fi
  sleep 0.05
done
[ -n "$started" ] || { echo "FAIL: no start logged within ${start_bound}s"; cat "$log"; exit 1; }
grep -q '\[DesktopPosition\] Desktop icon positions are not kept: this desktop cannot be scripted' "$log" \
  || { echo "FAIL: the desktop-position notice was not logged"; cat "$log"; exit 1; }
grep -q '\[Power\] No system bus: power-off and sleep are not observed' "$log" \
  || { echo "FAIL: the missing system bus was not logged"; cat "$log"; exit 1; }

# Settle, then read the resident set while idle.
sleep 2
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")

# Built without a feed address (CORVANE_SMOKE_FEED_URL set and empty, as ctest passes the build's
# setting): nothing is fetched, one line says so, and no TLS library is in the process.
if [ -n "${CORVANE_SMOKE_FEED_URL+set}" ] && [ -z "$CORVANE_SMOKE_FEED_URL" ]; then
  feed_lines=$(grep -c '\[Announcements\]' "$log" || true)
  grep -q '\[Announcements\] No announcement feed was set when Corvane was built: no notices are fetched' "$log" \
    && [ "$feed_lines" -eq 1 ] \
    || { echo "FAIL: expected one announcement line for a build without a feed, got $feed_lines"; cat "$log"; exit 1; }
  if tls=$(grep -E '/(libssl|libgnutls)[^/]*\.so|/tls/libq[^/]*backend' "/proc/$app_pid/maps"); then
    echo "FAIL: a TLS library is loaded although the build names no feed:"; echo "$tls" | awk '{print $6}' | sort -u
    exit 1
  fi
fi

kill -TERM "$app_pid"
quit_deadline=$(( $(date +%s%N) + quit_bound * 1000000000 ))
while kill -0 "$app_pid" 2>/dev/null && [ "$(date +%s%N)" -lt "$quit_deadline" ]; do sleep 0.05; done
if kill -0 "$app_pid" 2>/dev/null; then echo "FAIL: still running ${quit_bound}s after SIGTERM"; cat "$log"; exit 1; fi
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status after SIGTERM"; cat "$log"; exit 1; }
grep -q '\[App\] Corvane quit' "$log" || { echo "FAIL: no orderly quit logged"; cat "$log"; exit 1; }

echo "corvane: start logged after $(( (started - t0) / 1000000 )) ms; resident memory ${rss_kb} kB when idle"
echo "PASS"
