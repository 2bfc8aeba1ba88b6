# desktop-session.sh: a virtual X desktop for looking at Corvane without a screen, sourced by the
# desktop smoke test, scripts/bench and the demonstration in scripts/run.
#
#   desktop_missing          prints what this machine lacks for it (nothing when it has all)
#   desktop_require CMD…     in a test: skips it (exit 77, with the reason) unless this machine has the
#                            desktop's programs and every CMD
#   desktop_own_home DIR     a home and a runtime folder (0700) of the test's own under DIR, the app's
#                            log on standard error, no system bus, and no offscreen platform
#   desktop_own_bus DIR      a session bus of the test's own (its address file in DIR), exported in
#                            DBUS_SESSION_BUS_ADDRESS; false when it does not start
#   desktop_start DIR [notray]
#                            Xvfb (-noreset) with openbox and an XEmbed tray (trayer) at the top right,
#                            or no tray at all; exports DISPLAY; logs in DIR
#   desktop_stop             ends what desktop_start started, by process id
#   wait_until SECONDS CMD…  runs CMD every 50 ms until it succeeds; false when the time passes
#   visible_window RE MINW   prints the first visible window whose whole title matches the regular
#                            expression RE and which is at least MINW pixels wide
#   tray_icon CLASS          prints the tray icon window of the program whose window class is CLASS (a
#                            visible window of tray size; its title is not reliably searchable)
#   window_geometry ID       sets WX WY WW WH
#   click X Y                moves the pointer there and clicks
#   screenshot FILE [ID]     the whole screen, or one window with a margin around it
# Nothing here needs root; every process is ended by its process id.

DESKTOP_PIDS=()

desktop_missing() {
  local c
  for c in Xvfb openbox trayer xdotool scrot xwininfo; do
    command -v "$c" >/dev/null || echo "$c"
  done
}

desktop_own_home() {
  local dir=$1
  mkdir -p "$dir/home/.config" "$dir/runtime"
  chmod 700 "$dir/runtime"
  export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share"
  export XDG_CACHE_HOME="$dir/home/.cache" XDG_RUNTIME_DIR="$dir/runtime" CORVANE_LOG=stderr
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/no-system-bus"
  unset QT_QPA_PLATFORM XCTestConfigurationFilePath
}

desktop_own_bus() {
  # It stays in this session (with --fork it would leave it), so that the teardown ends it and
  # everything it started.
  dbus-daemon --session --nofork --print-address=3 3>"$1/bus-address" >/dev/null 2>&1 &
  wait_until 5 grep -q . "$1/bus-address" || return 1
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$1/bus-address")
}

desktop_require() {
  local missing c
  missing=$(desktop_missing)
  for c in "$@"; do
    command -v "$c" >/dev/null || missing="$missing $c"
  done
  if [ -n "$missing" ]; then
    echo "SKIP: missing $(echo $missing) (scripts/setup --tests installs them)"
    exit 77
  fi
}

wait_until() {
  local bound=$1; shift
  local deadline=$(( $(date +%s%N) + bound * 1000000000 ))
  while ! "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

desktop_start() {
  local dir=$1
  mkdir -p "$dir"
  # Xvfb picks a free display itself and writes its number to the descriptor.
  : >"$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  wait_until 10 grep -q '[0-9]' "$dir/display" || { echo "desktop: Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; return 1; }
  local number
  number=$(tr -dc '0-9' <"$dir/display")
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY

  openbox >"$dir/openbox.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  [ "${2:-}" = notray ] && return 0
  trayer --edge top --align right --widthtype request --height 28 --transparent false --tint 0x2b2b2b \
    --SetDockType true >"$dir/trayer.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  # The tray is there once it owns the tray manager selection of screen 0.
  wait_until 10 tray_manager_present || { echo "desktop: the tray did not come up" >&2; return 1; }
}

tray_manager_present() {
  xdotool search --name '^panel$' | grep -q .
}

# Ends a test as failed: prints the message, then every log of the test's folder.
# desktop_fail DIR MESSAGE...
desktop_fail() {
  local dir=$1 log
  shift
  echo "$*"
  for log in "$dir"/*.log; do echo "--- ${log##*/}"; cat "$log"; done
  exit 1
}

desktop_stop() {
  local pid
  for pid in "${DESKTOP_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${DESKTOP_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  DESKTOP_PIDS=()
}

visible_window() {
  local name=$1 min_width=$2 id
  for id in $(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null); do
    window_geometry "$id" || continue
    if [ "$WW" -ge "$min_width" ]; then echo "$id"; return 0; fi
  done
  return 1
}

tray_icon() {
  local id
  for id in $(xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null); do
    window_geometry "$id" || continue
    if [ "$WW" -le 64 ] && [ "$WH" -le 64 ]; then echo "$id"; return 0; fi
  done
  return 1
}

window_geometry() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  WX=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  WY=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  WW=$(awk '/Width:/ {print $2}' <<<"$info")
  WH=$(awk '/Height:/ {print $2}' <<<"$info")
}

click() {
  # mousemove --sync waits for the pointer to move: where it already is, it would wait in vain.
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  if [ "$X" = "$1" ] && [ "$Y" = "$2" ]; then
    xdotool click 1
  else
    xdotool mousemove --sync "$1" "$2" click 1
  fi
}

screenshot() {
  local file=$1 id=${2:-}
  if [ -z "$id" ]; then
    scrot --overwrite "$file"
    return
  fi
  window_geometry "$id" || return 1
  local margin=24 x y
  x=$(( WX > margin ? WX - margin : 0 )); y=$(( WY > margin ? WY - margin : 0 ))
  local w=$(( WW + 2 * margin )) h=$(( WH + 2 * margin ))
  (( x + w <= 1280 )) || w=$(( 1280 - x ))
  (( y + h <= 800 )) || h=$(( 800 - y ))
  scrot --overwrite --autoselect "$x,$y,$w,$h" "$file"
}
