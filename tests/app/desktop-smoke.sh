#!/usr/bin/env bash
# The real corvane on a virtual desktop (Xvfb, openbox, an XEmbed tray), driven as a user would with
# the pointer: the tour opens on the first launch, the tray icon appears, a click on it opens the
# popover, its Settings button opens the settings window, and its menu's Quit ends the process with
# status 0. A screenshot is saved at each step (CORVANE_SHOTS=DIR keeps them there; their paths are
# printed). Fails on any sanitizer report. Exit 77: this machine cannot run it.
#
#   desktop-smoke.sh path/to/corvane
set -euo pipefail

app=${1:?usage: desktop-smoke.sh path/to/corvane}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../rig/own-session.sh"
own_session "$0" "$@"
. "$here/desktop-session.sh"

desktop_require dbus-daemon

dir=$(mktemp -d)
shots=${CORVANE_SHOTS:-$dir/shots}
mkdir -p "$shots"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
  desktop_stop
  end_session_in "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  screenshot "$shots/failure.png" 2>/dev/null && echo "screenshot: $shots/failure.png"
  echo "--- windows on screen"
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    window_geometry "$id" && echo "$id ${WW}x${WH}+${WX}+${WY} $(xdotool getwindowname "$id")"
  done
  echo "--- corvane's log"; cat "$dir/corvane.log"
  exit 1
}

desktop_own_home "$dir"
desktop_own_bus "$dir" || { echo "FAIL: the session bus did not start"; exit 1; }

desktop_start "$dir/desktop"

"$app" >"$dir/corvane.log" 2>&1 &
app_pid=$!
logged() { grep -aq "$1" "$dir/corvane.log"; }

wait_until 30 logged '\[App\] Tray icon shown (host: XEmbed)' || fail "no tray icon within 30 s"
wait_until 10 visible_window 'Welcome to Corvane' 300 || fail "the tour did not open on the first launch"
tour=$(visible_window 'Welcome to Corvane' 300)
screenshot "$shots/1-tour.png" "$tour"
# Escape ends the tour.
xdotool windowactivate --sync "$tour" key Escape
wait_until 5 bash -c "! xdotool search --onlyvisible --name '^Welcome to Corvane\$' | grep -q ." \
  || fail "Escape did not close the tour"

icon=$(tray_icon corvane) || fail "the tray icon is not on screen"
window_geometry "$icon"
icon_x=$((WX + WW / 2)); icon_y=$((WY + WH / 2))
screenshot "$shots/2-tray.png"

click "$icon_x" "$icon_y"
wait_until 5 visible_window Corvane 200 || fail "a click on the icon did not open the popover"
popover=$(visible_window Corvane 200)
window_geometry "$popover"
(( WY >= 0 && WX + WW <= 1280 && WY + WH <= 800 )) || fail "the popover is not wholly on screen"
screenshot "$shots/3-popover.png"

# The Settings button sits at the left of the popover's footer.
click $((WX + 50)) $((WY + WH - 22))
wait_until 5 visible_window 'Settings.*' 200 || fail "the Settings button did not open the settings window"
screenshot "$shots/4-settings.png" "$(visible_window 'Settings.*' 200)"

# Corvane started again (from the application menu, say): the start ends at once with status 0 and the
# running one shows its popover at the icon.
visible_window Corvane 200 >/dev/null && { xdotool key Escape; wait_until 5 bash -c "! xdotool search --onlyvisible --name '^Corvane\$' | grep -q ."; }
status=0
"$app" >"$dir/second.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$dir/second.log"; fail "a second start ended with status $status"; }
grep -aq '\[App\] Corvane is already running: it was asked to show itself' "$dir/second.log" \
  || { cat "$dir/second.log"; fail "a second start did not hand over to the running one"; }
wait_until 5 visible_window Corvane 200 || fail "a second start did not show the popover"
window_geometry "$(visible_window Corvane 200)"
(( WY <= 28 + 8 && WX + WW >= icon_x - 200 )) || fail "the popover a second start asked for is not at the icon"
screenshot "$shots/5-second-start.png"

# The popover again, its menu at the right of the footer, and Quit, the menu's last item, which opens
# level with the button. The menu is drawn inside the popover, so nothing tells when it is up: a
# loaded machine gets more time on each of three tries.
quit_by_menu() {
  local try pause
  for try in 1 2 3; do
    pause=$((try * try))
    visible_window Corvane 200 >/dev/null || click "$icon_x" "$icon_y"
    wait_until 5 visible_window Corvane 200 || continue
    window_geometry "$(visible_window Corvane 200)"
    click $((WX + WW - 28)) $((WY + WH - 22))
    sleep "$pause"
    [ "$try" -gt 1 ] || screenshot "$shots/6-menu.png"
    click $((WX + WW - 180)) $((WY + WH - 21))
    wait_until $((pause + 5)) bash -c "! kill -0 $app_pid" && return 0
  done
  return 1
}
quit_by_menu || fail "Quit in the popover's menu did not end corvane"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status after Quit"
logged '\[App\] Corvane quit' || fail "no orderly quit logged"
if grep -aqE 'ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer' "$dir/corvane.log"; then
  fail "the sanitizers reported a fault"
fi
# QML only logs a fault in a view (a binding that throws, a binding loop) and carries on.
if grep -aqE 'qrc:/|\.qml:[0-9]' "$dir/corvane.log"; then
  fail "QML reported a fault in a view"
fi

if [ -n "${CORVANE_SHOTS:-}" ]; then
  for f in "$shots"/*.png; do echo "screenshot: $f"; done
fi
echo "PASS"
