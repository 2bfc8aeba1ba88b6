# shellcheck shell=bash
# rig-desktop.sh: the release corvane on a virtual desktop inside the loopback Samba rig
# (tests/rig/smb-rig.sh), shared by the demonstration in scripts/run and by scripts/bench. Sourced.
#
#   rig_desktop_unavailable      prints why this machine cannot run it (nothing when it can)
#   rig_desktop_start DIR        the virtual desktop (Xvfb, openbox, an XEmbed tray); DIR holds the logs
#   save_share_password          the share's password in the rig's keyring, as GVfs saves it when told to
#                                remember it, so that a silent mount (and remount) finds it
#   mount_share URL [anonymous]  mounts URL through GVfs (gio mount), waits until it is listed
#   share_mounted URL            whether GVfs lists URL as mounted
#   seed_preferences KEY=REAL…   writes the app's preferences file before its first start
#   app_start APP [READY-RE]     starts APP with a fresh HOME (in the rig) and logs on standard error
#                                into $APP_LOG (named for APP); sets APP_PID and APP_START_NS (the wall
#                                time just before), waits until the tray icon is shown (its log line:
#                                READY-RE, Corvane's by default)
#   log_time_ms RE               the time stamp of the app's first log line matching RE, in ms
#   app_logged RE                whether the app's log has a line matching RE
#   close_tour                   Escape on the first-run tour, once it is up
#   answer_volume_alerts N       answers N "Monitor …?" alerts with the keyboard (Return: Monitor)
#   popover_open / popover_close opens or closes the popover with a click on the tray icon
#   server_signal SIG            sends SIG to smbd and its children
#   rig_desktop_stop             ends the app and the desktop, by process id
#   say TEXT…                    a line of narration on the terminal
# Every wait is bounded. Runs inside the rig (as root); the rig ends its own processes afterwards.

RD_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
RD_ROOT=$(cd "$RD_HERE/../.." && pwd)
. "$RD_ROOT/tests/app/desktop-session.sh"

APP_PID=""
APP_LOG=""
RD_DIR=""

say() { printf '%s\n' "$*"; }

rig_desktop_unavailable() {
  if [ "$(id -u)" != 0 ]; then
    echo "it must run as root (the loopback Samba server needs an account of its own and smbd)"
    return
  fi
  local missing c
  missing=$(desktop_missing)
  for c in smbd smbpasswd gnome-keyring-daemon dbus-run-session gdbus gio secret-tool setsid flock \
           fusermount3 ss useradd; do
    command -v "$c" >/dev/null || missing="$missing $c"
  done
  [ -z "$(echo $missing)" ] || { echo "missing commands: $(echo $missing) (scripts/setup --demo installs them)"; return; }
  [ -r /dev/fuse ] && [ -w /dev/fuse ] || echo "no usable /dev/fuse for GVfs's share folders"
}

rig_desktop_start() {
  RD_DIR=$1
  mkdir -p "$RD_DIR"
  desktop_start "$RD_DIR/desktop"
}

save_share_password() {
  secret-tool store --label="$RIG_USER@127.0.0.1:$RIG_PORT" xdg:schema org.gnome.keyring.NetworkPassword \
    user "$RIG_USER" server 127.0.0.1 protocol smb port "$RIG_PORT" domain WORKGROUP <"$RIG_PASSWORD_FILE"
}

# Asked of GVfs's mount tracker (cheap, and quiet: `gio mount -l` starts every volume monitor each
# time). A share's mount spec names its server, port and share.
share_mounted() {
  local rest=${1#smb://*@} share
  rest=${rest#smb://}
  share=${rest#*/}; share=${share%/}
  gdbus call --session --timeout 5 --dest org.gtk.vfs.Daemon --object-path /org/gtk/vfs/mounttracker \
      --method org.gtk.vfs.MountTracker.ListMounts2 false 2>/dev/null \
    | grep -qE "'smb-share:port=$RIG_PORT,server=127\.0\.0\.1,share=$share(,[^']*)?'"
}

mount_share() {
  local url=$1 out=$RD_DIR/gio-mount.out
  if [ "${2:-}" = anonymous ]; then
    timeout 30 gio mount -a "$url" </dev/null >"$out" 2>&1 || { cat "$out" >&2; return 1; }
  else
    # With the password saved GVfs asks nothing; should it ask, gio reads the domain, then the password.
    { echo; cat "$RIG_PASSWORD_FILE"; echo; } | timeout 30 gio mount "$url" >"$out" 2>&1 \
      || { cat "$out" >&2; return 1; }
  fi
  wait_until 10 share_mounted "$url"
}

# The preferences file the app reads (a property list named for its bundle identifier, in the
# configuration folder), with the given numbers, before the app first starts.
seed_preferences() {
  local file=$XDG_CONFIG_HOME/com.corvane.Corvane.plist pair
  mkdir -p "$XDG_CONFIG_HOME"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">'
    echo '<plist version="1.0"><dict>'
    for pair in "$@"; do
      echo "<key>${pair%%=*}</key><real>${pair#*=}</real>"
    done
    echo '</dict></plist>'
  } >"$file"
}

# The rig's HOME is fresh for every run; the app's folders go inside it.
rig_app_environment() {
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  export CORVANE_LOG=stderr
  unset QT_QPA_PLATFORM
}

app_logged() { grep -aqE "$1" "$APP_LOG"; }

app_start() {
  local app=$1 ready=${2:-'\[App\] Tray icon shown \(host: XEmbed\)'}
  APP_LOG=$RD_DIR/$(basename "$app").log
  APP_START_NS=$(( ${EPOCHREALTIME/./} * 1000 ))
  "$app" >"$APP_LOG" 2>&1 &
  APP_PID=$!
  wait_until 30 app_logged "$ready" || { say "the tray icon did not appear within 30 s"; return 1; }
}

# A line's time stamp (local time, milliseconds) in milliseconds since the epoch.
log_time_ms() {
  local line stamp
  line=$(grep -aE -m1 "$1" "$APP_LOG") || return 1
  stamp=$(cut -c1-23 <<<"$line")
  date -d "$stamp" +%s%3N
}

tour_window() { visible_window 'Welcome to Corvane' 300; }

close_tour() {
  wait_until 10 tour_window || { say "the tour did not open"; return 1; }
  xdotool windowactivate --sync "$(tour_window)" key Escape
  wait_until 5 bash -c "! xdotool search --onlyvisible --name '^Welcome to Corvane\$' | grep -q ."
}

# The new-volume alert: a message box of the app's, the only dialog-sized window of its class that
# is neither the tray icon nor the popover's width. Found by its text is not possible (X titles only).
volume_alert() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^corvane$' 2>/dev/null); do
    window_geometry "$id" || continue
    [ "$WW" -gt 64 ] || continue
    case "$(xdotool getwindowname "$id" 2>/dev/null)" in
      Corvane | '') echo "$id"; return 0 ;;
    esac
  done
  return 1
}

# Answers N alerts with Return (the default button, Monitor); the first one is shot into $1 if given.
answer_volume_alerts() {
  local n=$1 shot=${2:-} i alert
  for i in $(seq 1 "$n"); do
    wait_until 15 volume_alert || { say "no new-volume alert came (number $i)"; return 1; }
    alert=$(volume_alert)
    if [ "$i" = 1 ] && [ -n "$shot" ]; then sleep 0.3; screenshot "$shot"; fi
    xdotool windowactivate --sync "$alert" key Return
    wait_until 5 bash -c "! xwininfo -id $alert 2>/dev/null | grep -q IsViewable"
  done
}

popover_window() { visible_window Corvane 200; }

icon_centre() {
  local icon
  icon=$(tray_icon corvane) || return 1
  window_geometry "$icon"
  ICON_X=$((WX + WW / 2)); ICON_Y=$((WY + WH / 2))
}

popover_open() {
  popover_window >/dev/null && return 0
  icon_centre || return 1
  click "$ICON_X" "$ICON_Y"
  wait_until 5 popover_window
}

popover_close() {
  popover_window >/dev/null || return 0
  icon_centre || return 1
  click "$ICON_X" "$ICON_Y"
  wait_until 5 bash -c "! xdotool search --onlyvisible --name '^Corvane\$' | grep -q ."
}

server_pids() {
  local parent
  parent=$(cat "$RIG_SMBD_PIDFILE" 2>/dev/null) || return 0
  kill -0 "$parent" 2>/dev/null || return 0
  echo "$parent" $(ps -o pid= --ppid "$parent")
}

server_signal() {
  local pids
  pids=$(server_pids)
  [ -n "$pids" ] && kill "-$1" $pids
}

rig_desktop_stop() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    kill -TERM "$APP_PID" 2>/dev/null
    wait_until 10 bash -c "! kill -0 $APP_PID" || kill -KILL "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
  fi
  APP_PID=""
  desktop_stop
}
