#!/usr/bin/env bash
# Runs a test program on a desktop with a StatusNotifierItem watcher and nothing else: a private
# session bus, a virtual X display (Xvfb, no window manager, no XEmbed tray) and the real
# status-notifier-watcher on that bus. The program plays the panel that hosts the items. Exit 77: this
# machine cannot run it.
#
#   sni-session.sh PROGRAM [ARGS…]
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: sni-session.sh PROGRAM [ARGS…]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../rig/own-session.sh"
own_session "$0" "$@"

for c in dbus-daemon Xvfb status-notifier-watcher; do
  command -v "$c" >/dev/null || { echo "SKIP: $c is not installed (scripts/setup --tests installs it)"; exit 77; }
done

dir=$(mktemp -d)
cleanup() {
  # The bus, the display, the watcher and whatever the bus started.
  end_session_processes
  rm -rf "$dir"
}
trap cleanup EXIT

wait_for() {
  local bound=$1; shift
  local deadline=$(( $(date +%s%N) + bound * 1000000000 ))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

mkdir -p "$dir/home" "$dir/runtime"
chmod 700 "$dir/runtime"
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share"
export XDG_CACHE_HOME="$dir/home/.cache" XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# A bus of our own that stays in this session (with --fork it would leave it), so that the teardown
# ends it and everything it started.
: >"$dir/bus-address"
dbus-daemon --session --nofork --print-address=3 3>"$dir/bus-address" >/dev/null 2>&1 &
wait_for 10 grep -q . "$dir/bus-address" || { echo "FAIL: the session bus did not start"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus-address")
export DBUS_SESSION_BUS_ADDRESS

# Xvfb picks a free display itself and writes its number to the descriptor once it accepts clients.
: >"$dir/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
wait_for 10 grep -q '[0-9]' "$dir/display" || { echo "FAIL: Xvfb did not start"; cat "$dir/xvfb.log"; exit 1; }
DISPLAY=":$(tr -dc '0-9' <"$dir/display")"
export DISPLAY

# The program waits (bounded) for the watcher's name on the bus.
status-notifier-watcher >"$dir/watcher.log" 2>&1 &

status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- status-notifier-watcher's log"
  cat "$dir/watcher.log"
fi
exit "$status"
