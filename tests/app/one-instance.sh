#!/usr/bin/env bash
# One Corvane per user, on a virtual desktop with no tray, with a private session bus or with none:
#   - the first start finds no tray host within its bound, says at error level what to install, and
#     opens its status window;
#   - with that window closed, a second start ends at once with status 0 and the window is back; the
#     second start logs that one line and nothing else (it never reaches the services or the
#     preferences file);
#   - two starts at the same moment: exactly one of them runs.
# Exit 77: this machine cannot run it.
#
#   one-instance.sh path/to/corvane bus|nobus
set -euo pipefail

app=${1:?usage: one-instance.sh path/to/corvane bus|nobus}
mode=${2:?usage: one-instance.sh path/to/corvane bus|nobus}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../rig/own-session.sh"
own_session "$0" "$@"
. "$here/desktop-session.sh"

desktop_require dbus-daemon

dir=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  desktop_stop
  end_session_in "$dir"
}
trap cleanup EXIT

fail() { desktop_fail "$dir" "FAIL ($mode): $*"; }

desktop_own_home "$dir"
if [ "$mode" = bus ]; then
  desktop_own_bus "$dir" || fail "the session bus did not start"
else
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus"
fi
# The first launch would open the tour as well; this is about the status window.
mkdir -p "$XDG_CONFIG_HOME"
desktop_start "$dir/desktop" notray || fail "the virtual desktop did not start"

start() { # start NAME: runs corvane in the background, its log in NAME.log, its pid in $started_pid
  "$app" >"$dir/$1.log" 2>&1 &
  started_pid=$!
  pids+=("$started_pid")
}
logged() { grep -aq "$2" "$dir/$1.log"; }
status_window() { visible_window Corvane 200; }
ended() { ! kill -0 "$1" 2>/dev/null; }
quit() { # quit PID: SIGTERM, and an orderly end
  kill -TERM "$1"
  wait_until 15 ended "$1" || fail "corvane did not end after SIGTERM"
  local status=0
  wait "$1" || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}

start first
first=$started_pid
wait_until 30 logged first '\[App\] Corvane .* started' || fail "the first start did not come up"
# The tray host is waited for 10 s.
wait_until 30 logged first '\[App\] No system tray on this desktop: .*AppIndicator extension on GNOME' \
  || fail "no error line about the missing tray"
wait_until 10 status_window || fail "no status window without a tray"
window=$(status_window)
window_geometry "$window"
(( WX >= 0 && WY >= 0 && WX + WW <= 1280 && WY + WH <= 800 )) || fail "the status window is not wholly on screen"
[ -n "${CORVANE_SHOTS:-}" ] && screenshot "$CORVANE_SHOTS/status-window-$mode.png"
xdotool windowactivate --sync "$window" key Escape
wait_until 5 bash -c "! xdotool search --onlyvisible --name '^Corvane\$' | grep -q ." \
  || fail "Escape did not close the status window"

start second
second=$started_pid
wait_until 15 ended "$second" || fail "the second start did not end"
status=0
wait "$second" || status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
logged second '\[App\] Corvane is already running: it was asked to show itself' \
  || fail "the second start did not say it found the running one"
lines=$(grep -ac . "$dir/second.log")
[ "$lines" -eq 1 ] || fail "the second start did more than hand over ($lines lines)"
wait_until 10 status_window || fail "the status window did not come back for the second start"
logged first '\[App\] Another start asked for Corvane: showing the status window' \
  || fail "the first start did not log the request"
ended "$first" && fail "the first start ended"
quit "$first"

# Two at the same moment: one runs, the other hands over to it and ends.
start a; a=$started_pid
start b; b=$started_pid
wait_until 20 bash -c "! kill -0 $a 2>/dev/null || ! kill -0 $b 2>/dev/null" || fail "both simultaneous starts kept running"
if ended "$a"; then loser=a runner=$b; else loser=b runner=$a; fi
status=0
wait "$( [ $loser = a ] && echo "$a" || echo "$b")" || status=$?
[ "$status" -eq 0 ] || fail "the start that lost ended with status $status"
logged "$loser" 'already running' || fail "the start that lost did not hand over"
winner=$([ $loser = a ] && echo b || echo a)
wait_until 30 logged "$winner" '\[App\] Corvane .* started' || fail "the start that won did not come up"
logged "$loser" 'Corvane .* started' && fail "both simultaneous starts came up"
quit "$runner"

if grep -aqE 'ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer' "$dir"/*.log; then
  fail "the sanitizers reported a fault"
fi
if grep -aqE 'qrc:/|\.qml:[0-9]' "$dir"/*.log; then
  fail "QML reported a fault in a view"
fi
echo "PASS ($mode)"
