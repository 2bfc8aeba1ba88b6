# own-session.sh: a script that starts daemons (a D-Bus bus and what it activates, GVfs, a keyring,
# an X server) runs in a session of its own, so that its teardown finds every one of them by session
# id, including those the bus started, which are not its children. Sourced.
#
#   own_session SCRIPT ARGS…   re-runs SCRIPT under setsid unless it already leads its own session
#   end_session_processes      ends every other live process of this session: TERM, then KILL
#   end_session_in DIR         ends them, lets go of GVfs's FUSE folder under DIR/runtime, removes DIR
#   alive PID…                 prints which of the PIDs are alive and not zombies

own_session() {
  if [ "$(ps -o sid= -p $$ | tr -d ' ')" != "$$" ]; then
    exec setsid --wait bash "$@"
  fi
}

alive() { [ -n "$*" ] && ps -o pid=,stat= -p "$(echo "$@" | tr ' ' ,)" 2>/dev/null | awk '$2 !~ /^Z/ {print $1}'; }

end_session_processes() {
  local sid sig others live p
  sid=$(ps -o sid= -p $$ | tr -d ' ')
  for sig in TERM KILL; do
    others=$(ps -e -o pid=,sid=,stat= | awk -v s="$sid" -v me=$$ '$2==s && $1!=me && $3 !~ /^Z/ {print $1}')
    live=""; for p in $others; do kill -0 "$p" 2>/dev/null && live="$live $p"; done
    [ -z "$live" ] && break
    kill -CONT $live 2>/dev/null
    kill -$sig $live 2>/dev/null
    for _ in $(seq 1 30); do [ -z "$(alive $live)" ] && break; sleep 0.1; done
  done
  return 0
}

end_session_in() {
  local dir=$1
  # The bus and what it started (GVfs and its FUSE folder under the runtime folder in DIR).
  end_session_processes
  if grep -q " $dir/runtime/gvfs " /proc/self/mountinfo 2>/dev/null; then
    fusermount3 -u -z "$dir/runtime/gvfs" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
