#!/bin/bash
# smb-rig.sh: a loopback Samba server and a private desktop session with GVfs, for the tests of the
# Linux SMB backend.
#
#   smb-rig.sh COMMAND [ARGS...]
#
# As root, in a private temporary folder:
#   1. smbd on 127.0.0.1:$RIG_PORT (the first free port from 14450 on) with three shares: "share"
#      (user $RIG_USER and the password in $RIG_PASSWORD_FILE), and "pub" and "team" (guests welcome;
#      "team" is there for what needs more than two shares, such as scripts/bench);
#   2. a D-Bus session bus, with XDG_RUNTIME_DIR and HOME inside the folder, so that GVfs (started by
#      the bus on first use) puts its FUSE root there;
#   3. gnome-keyring-daemon with its login collection unlocked.
# Then runs COMMAND with these variables:
#   DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR HOME RIG_DIR RIG_PORT RIG_USER RIG_PASSWORD_FILE
#   RIG_URL (smb://user@127.0.0.1:port/share) RIG_PUB_URL RIG_TEAM_URL RIG_SMBD_PIDFILE RIG_SHARE_DIR
#   RIG_PID (SIGUSR1 to it starts smbd again when it has ended) RIG_KEYRING_PASSWORD
# The password is only ever in a file of mode 0600 and on standard input; never on a command line.
# On exit (also on an error or a signal) every process it started is ended by its process id (the
# processes of its own session, which it makes with setsid, and smbd by its pid file), a FUSE mount
# left behind is removed and the folder deleted. The Unix account $RIG_USER is made when missing and
# removed by the last rig to end, but only when a rig made it: an account that was there before is
# kept. CORVANE_RIG_USER names the account (default corvanesmb). Exit status: COMMAND's; 1 when the
# set-up failed.
# Needs (Debian 12): samba samba-common-bin gvfs gvfs-backends gvfs-fuse fuse3 gnome-keyring
#   dbus-daemon libglib2.0-bin iproute2 util-linux procps.
set -u
SELF=$(readlink -f "$0")

log() { printf 'smb-rig: %s\n' "$*" >&2; }

# A session of our own, so that the teardown can find every process started here.
. "$(dirname "$SELF")/own-session.sh"
if [ "${RIG_IN_SESSION:-}" != 1 ]; then
  export RIG_IN_SESSION=1
  exec setsid --wait bash "$SELF" "$@"
fi

if [ "${RIG_INNER:-}" = 1 ]; then
  # ---- inside the private bus session ----------------------------------------------------------
  # An empty keyring password creates no login collection: the rig's is a fixed, non-empty one.
  printf '%s' "$RIG_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  ready=0
  for _ in $(seq 1 50); do
    if gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
        --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection/login; then
      ready=1; break
    fi
    sleep 0.1
  done
  [ $ready = 1 ] || { log "the keyring did not come up"; exit 1; }
  "$@"
  exit $?
fi

# ---- outside: set-up and teardown ------------------------------------------------------------------
[ $# -gt 0 ] || { log "usage: smb-rig.sh COMMAND [ARGS...]"; exit 1; }
[ "$(id -u)" = 0 ] || { log "must run as root (it makes a Unix account for Samba)"; exit 1; }
for c in smbd smbpasswd gnome-keyring-daemon dbus-run-session gdbus setsid flock fusermount3 ss useradd; do
  command -v "$c" >/dev/null || { log "missing command: $c"; exit 1; }
done

RIG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/smb-rig.XXXXXX"); export RIG_DIR
RIG_USER=${CORVANE_RIG_USER:-corvanesmb}; export RIG_USER
RIG_SMBD_PIDFILE=$RIG_DIR/samba/smbd.pid; export RIG_SMBD_PIDFILE


teardown() {
  trap - EXIT INT TERM HUP
  # smbd makes a session of its own: end it by its pid (it ends its children), let it go on first
  # in case a test stopped it.
  sp=$(cat "$RIG_SMBD_PIDFILE" 2>/dev/null)
  if [ -n "$sp" ] && kill -0 "$sp" 2>/dev/null; then
    kids=$(ps -o pid= --ppid "$sp" | tr '\n' ' ')
    kill -CONT $sp $kids 2>/dev/null
    kill -TERM "$sp" 2>/dev/null
    for _ in $(seq 1 50); do [ -z "$(alive $sp $kids)" ] && break; sleep 0.1; done
    still=$(alive $sp $kids); [ -n "$still" ] && kill -KILL $still 2>/dev/null
  fi
  # Everything else of our session (bus, GVfs daemons, keyring, the command): politely, then not.
  end_session_processes
  # gvfsd-fuse unmounts its root when it exits cleanly; after a SIGKILL the mount may stay.
  if grep -q " $RIG_DIR/run/gvfs " /proc/self/mountinfo 2>/dev/null; then
    fusermount3 -u -z "$RIG_DIR/run/gvfs" 2>/dev/null || umount -l "$RIG_DIR/run/gvfs" 2>/dev/null
  fi
  rm -rf "$RIG_DIR"
  account_release
}
trap 'teardown; exit $rc' EXIT
trap 'rc=130; exit 130' INT
trap 'rc=143; exit 143' TERM HUP
rc=1

# ---- the account ---------------------------------------------------------------------------------
# Rigs run side by side (the tests, a demonstration) share one account: each signs in under a lock,
# and the last one out removes the account if a rig made it. A rig that was killed leaves its entry;
# an entry whose process is gone does not count. The record outlives a reboot, as the account does.
ACCOUNT_STATE=/var/lib/corvane-smb-rig
ACCOUNT_USERS=$ACCOUNT_STATE/$RIG_USER.users
ACCOUNT_MADE=$ACCOUNT_STATE/$RIG_USER.made
account_signed_in=0

# The lock is a file of its own, so that the record's folder can go with the account.
ACCOUNT_LOCK=/run/lock/corvane-smb-rig.account.lock
[ -d /run/lock ] || ACCOUNT_LOCK=/tmp/corvane-smb-rig.account.lock
account_lock() { exec 8>"$ACCOUNT_LOCK" && flock 8; }
account_unlock() { flock -u 8; exec 8>&-; }

account_acquire() {
  account_lock || return 1
  mkdir -m 700 "$ACCOUNT_STATE" 2>/dev/null
  if [ -L "$ACCOUNT_STATE" ] || [ ! -O "$ACCOUNT_STATE" ] || [ ! -d "$ACCOUNT_STATE" ]; then
    log "$ACCOUNT_STATE is not a folder of root's"; account_unlock; return 1
  fi
  if ! id "$RIG_USER" >/dev/null 2>&1; then
    useradd -M -s /usr/sbin/nologin "$RIG_USER" || { account_unlock; return 1; }
    : >"$ACCOUNT_MADE"
  fi
  mkdir -p "$ACCOUNT_USERS" && : >"$ACCOUNT_USERS/$$" && account_signed_in=1
  account_unlock
  [ $account_signed_in = 1 ]
}

account_release() {
  [ $account_signed_in = 1 ] || return 0
  account_signed_in=0
  account_lock || return 0
  rm -f "$ACCOUNT_USERS/$$"
  local entry others=0
  for entry in "$ACCOUNT_USERS"/*; do
    [ -e "$entry" ] || continue
    if kill -0 "${entry##*/}" 2>/dev/null; then others=1; else rm -f "$entry"; fi
  done
  if [ $others = 0 ] && [ -e "$ACCOUNT_MADE" ]; then
    if userdel "$RIG_USER" 2>/dev/null || ! id "$RIG_USER" >/dev/null 2>&1; then
      rm -f "$ACCOUNT_MADE"
    else
      log "could not remove the account $RIG_USER"
    fi
  fi
  [ $others = 1 ] || rmdir "$ACCOUNT_USERS" 2>/dev/null
  rmdir "$ACCOUNT_STATE" 2>/dev/null
  account_unlock
}

account_acquire || { log "could not make the account $RIG_USER"; exit 1; }

# ---- Samba ---------------------------------------------------------------------------------------
S=$RIG_DIR/samba
mkdir -p "$S"/{private,lock,state,cache,log,pid,ncalrpc} "$RIG_DIR/share/sub" "$RIG_DIR/pub" "$RIG_DIR/team" \
         "$RIG_DIR/run" "$RIG_DIR/home"
chmod 700 "$RIG_DIR/run"
chmod 755 "$RIG_DIR"
RIG_PASSWORD_FILE=$RIG_DIR/password; export RIG_PASSWORD_FILE
( umask 077; head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$RIG_PASSWORD_FILE" )
echo hello > "$RIG_DIR/share/hello.txt"
echo pub > "$RIG_DIR/pub/pub.txt"
echo team > "$RIG_DIR/team/team.txt"
chown -R "$RIG_USER" "$RIG_DIR/share"; chmod 777 "$RIG_DIR/pub" "$RIG_DIR/team"
RIG_SHARE_DIR=$RIG_DIR/share; export RIG_SHARE_DIR

write_conf() {
cat > "$S/smb.conf" <<CONF
[global]
  workgroup = WORKGROUP
  server role = standalone server
  security = user
  map to guest = Bad User
  guest account = nobody
  smb ports = $1
  interfaces = lo
  bind interfaces only = yes
  disable netbios = yes
  private dir = $S/private
  lock directory = $S/lock
  state directory = $S/state
  cache directory = $S/cache
  pid directory = $S/pid
  ncalrpc dir = $S/ncalrpc
  log file = $S/log/log.%m
  log level = 1
  passdb backend = tdbsam
  rpc start on demand helpers = no
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  server min protocol = SMB2
[share]
  path = $RIG_DIR/share
  read only = no
  valid users = $RIG_USER
[pub]
  path = $RIG_DIR/pub
  read only = no
  guest ok = yes
[team]
  path = $RIG_DIR/team
  read only = no
  guest ok = yes
CONF
}
write_conf 445   # smbpasswd reads the configuration; the real port comes below
{ cat "$RIG_PASSWORD_FILE"; echo; cat "$RIG_PASSWORD_FILE"; echo; } | smbpasswd -c "$S/smb.conf" -s -a "$RIG_USER" >/dev/null 2>&1 \
  || { log "smbpasswd failed"; exit 1; }

# Starts smbd; succeeds once this smbd (not another one) listens on the port.
start_smbd() {
  smbd -F -s "$S/smb.conf" --debug-stdout -d1 >>"$S/smbd.out" 2>&1 &
  local pid=$!
  echo $pid > "$RIG_SMBD_PIDFILE"
  for _ in $(seq 1 100); do
    ss -ltnpH "sport = :$1" | grep -q "pid=$pid," && return 0
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  kill $pid 2>/dev/null
  return 1
}
# Rigs that start at the same moment take turns through a lock, so that two never pick one port.
exec 9>"${TMPDIR:-/tmp}/smb-rig.ports.lock"
flock 9
RIG_PORT=""
for p in $(seq 14450 14549); do
  ss -ltnH "sport = :$p" | grep -q . && continue
  write_conf "$p"
  if start_smbd "$p"; then RIG_PORT=$p; break; fi
done
flock -u 9; exec 9>&-
[ -n "$RIG_PORT" ] || { log "smbd did not come up on any port"; exit 1; }
export RIG_PORT

# ---- the session ---------------------------------------------------------------------------------
# Services the bus starts inherit its environment: set the folders before it starts.
export XDG_RUNTIME_DIR=$RIG_DIR/run HOME=$RIG_DIR/home
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GIO_USE_VFS
# The keyring's own password: a fixed one, no secret (it guards only the rig's throw-away keyring).
export RIG_KEYRING_PASSWORD=rig-keyring
export RIG_URL="smb://$RIG_USER@127.0.0.1:$RIG_PORT/share"
export RIG_PUB_URL="smb://127.0.0.1:$RIG_PORT/pub"
export RIG_TEAM_URL="smb://127.0.0.1:$RIG_PORT/team"
# A command that ended the server (a test of a dead server) has it started again, on the same port, by
# sending SIGUSR1 to RIG_PID; it waits for the port to listen again.
export RIG_PID=$$
server_again() {
  interrupted=1
  [ -n "$(alive "$(cat "$RIG_SMBD_PIDFILE" 2>/dev/null)")" ] && return
  start_smbd "$RIG_PORT" || log "smbd did not come back on port $RIG_PORT"
}
trap server_again USR1
# In the background and waited for, so that a signal runs the teardown at once. A handled SIGUSR1 ends
# the wait early too: then the command is waited for again.
RIG_INNER=1 dbus-run-session -- bash "$SELF" "$@" &
session=$!
while :; do
  interrupted=0
  wait $session
  rc=$?
  [ $interrupted = 1 ] || break
done
exit $rc
