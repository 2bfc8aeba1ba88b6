#!/usr/bin/env bash
# A panel that comes late, as at a login where the panel starts after the programs that start with the
# session. Corvane starts on a virtual desktop with a private session bus and
#   notray: no tray of any kind; after its wait it says at error level that there is none and opens
#           its status window;
#   xembed: an XEmbed tray only, which docks its icon at once.
# 15 s after the start the panel comes: the real status-notifier-watcher, then a host that registers
# with it. Then
#   - the watcher lists one item, served by Corvane's process;
#   - Corvane logs that the icon is shown as a StatusNotifierItem, and its status window closes (notray),
#     or its XEmbed icon leaves the tray, so that no panel shows it twice (xembed);
#   - the panel's click (Activate) opens the popover.
# Exit 77: this machine cannot run it.
#
#   sni-late-host.sh path/to/corvane notray|xembed
set -euo pipefail

app=${1:?usage: sni-late-host.sh path/to/corvane notray|xembed}
mode=${2:?usage: sni-late-host.sh path/to/corvane notray|xembed}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../rig/own-session.sh"
own_session "$0" "$@"
. "$here/desktop-session.sh"

desktop_require dbus-daemon status-notifier-watcher gdbus
# The panel's host is played with GLib's bindings for Debian's Python.
/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null \
  || { echo "SKIP: python3-gi is not installed (scripts/setup --tests installs it)"; exit 77; }

dir=$(mktemp -d)
cleanup() {
  desktop_stop
  end_session_in "$dir"
}
trap cleanup EXIT

fail() { desktop_fail "$dir" "FAIL ($mode): $*"; }

desktop_own_home "$dir"
desktop_own_bus "$dir" || fail "the session bus did not start"
if [ "$mode" = xembed ]; then
  desktop_start "$dir/desktop" || fail "the virtual desktop did not start"
else
  desktop_start "$dir/desktop" notray || fail "the virtual desktop did not start"
fi

bus_call() { # bus_call DEST PATH METHOD ARGS…
  gdbus call --session --timeout 5 --dest "$1" --object-path "$2" --method "$3" "${@:4}"
}
logged() { grep -aq "$1" "$dir/corvane.log"; }
status_window() { visible_window Corvane 200; }
# The bus names the watcher lists whose owner is Corvane's process.
corvane_items() {
  local entry name pid
  entry=$(bus_call org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems) || return 1
  for name in $(grep -o "'[^']*'" <<<"$entry" | tr -d "'"); do
    name=${name%%/*}
    pid=$(bus_call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
      "$name" | sed -E 's/.*uint32 ([0-9]+).*/\1/') || continue
    [ "$pid" = "$corvane" ] && echo "$name"
  done
  return 0
}
has_item() { [ -n "$(corvane_items)" ]; }

started_at=$(date +%s%N)
"$app" >"$dir/corvane.log" 2>&1 &
corvane=$!
wait_until 30 logged '\[App\] Corvane .* started' || fail "corvane did not come up"
if [ "$mode" = xembed ]; then
  wait_until 30 logged '\[App\] Tray icon shown (host: XEmbed)' || fail "the XEmbed tray did not show the icon"
  wait_until 10 tray_icon corvane || fail "the icon is not in the XEmbed tray"
else
  wait_until 30 logged '\[App\] No system tray on this desktop' || fail "no error line about the missing tray"
  wait_until 10 status_window || fail "no status window without a tray"
fi

# The panel, 15 s after the start.
fifteen_seconds_in() { [ "$(date +%s%N)" -ge $(( started_at + 15000000000 )) ]; }
wait_until 30 fifteen_seconds_in || true
status-notifier-watcher >"$dir/watcher.log" 2>&1 &
wait_until 10 bus_call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner \
  org.kde.StatusNotifierWatcher || fail "status-notifier-watcher did not come onto the bus"
/usr/bin/python3 "$here/sni-host.py" >"$dir/host.log" 2>&1 &
wait_until 10 grep -q '^registered' "$dir/host.log" || fail "the host did not register with the watcher"

wait_until 10 has_item || fail "the watcher lists no item of corvane's"
items=$(corvane_items)
[ "$(wc -l <<<"$items")" -eq 1 ] || fail "corvane registered more than one item: $items"
wait_until 10 logged '\[App\] Tray icon shown (host: StatusNotifierItem)' || fail "no line saying the icon is shown"
if [ "$mode" = xembed ]; then
  no_tray_icon() { ! tray_icon corvane; }
  wait_until 10 no_tray_icon || fail "the icon stayed in the XEmbed tray as well"
else
  wait_until 10 bash -c "! xdotool search --onlyvisible --name '^Corvane\$' | grep -q ." \
    || fail "the status window stayed open with the icon shown"
fi

# The panel's click opens the popover.
bus_call "$items" /StatusNotifierItem org.kde.StatusNotifierItem.Activate 640 12 >/dev/null \
  || fail "Activate failed"
wait_until 10 visible_window Corvane 100 || fail "Activate did not open the popover"

# Another start, now that a panel shows the icon: the running one opens its popover there, not the
# status window it opened while no panel was there.
"$app" >"$dir/second.log" 2>&1 &
second=$!
wait_until 15 bash -c "! kill -0 $second 2>/dev/null" || fail "the second start did not end"
status=0
wait "$second" || status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
wait_until 10 logged '\[App\] Another start asked for Corvane: showing the popover' \
  || fail "the running one did not show its popover for another start"

kill -TERM "$corvane"
wait_until 15 bash -c "! kill -0 $corvane 2>/dev/null" || fail "corvane did not end after SIGTERM"
status=0
wait "$corvane" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
if grep -aqE 'ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer' "$dir"/*.log; then
  fail "the sanitizers reported a fault"
fi
if grep -aqE 'qrc:/|\.qml:[0-9]' "$dir/corvane.log"; then
  fail "QML reported a fault in a view"
fi
echo "PASS ($mode)"
