#!/usr/bin/env bash
# The single-instance socket and a start during a quit, with the real corvane offscreen and no session
# bus (so that every request goes over the socket):
#   - a start that finds the running instance quitting waits while it still holds the lock, and once it
#     has ended runs in its place, saying so in one line (the instance that quits is played by the test:
#     it holds the lock and answers "quitting", so that the wait is not a race);
#   - a start made while a real instance quits ends with that instance quit and itself running;
#   - the running instance, its descriptors limited to 256, stays answering through an overlong line,
#     1,100 connections that never send (held, then closed) and a peer that never sends, which it
#     closes; it says once that descriptors ran out; a later start is shown every time.
# Exit 77: this machine cannot run it.
#
#   instance-socket.sh path/to/corvane
set -euo pipefail

app=${1:?usage: instance-socket.sh path/to/corvane}
. "$(cd "$(dirname "$0")" && pwd)/../rig/own-session.sh"
own_session "$0" "$@"
command -v perl >/dev/null || { echo "SKIP: perl is not installed"; exit 77; }

dir=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  end_session_in "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  local log
  for log in "$dir"/*.log; do echo "--- ${log##*/}"; cat "$log"; done
  exit 1
}
wait_until() { # wait_until SECONDS COMMAND...: true once COMMAND succeeds within SECONDS
  local end=$(( $(date +%s) + $1 )); shift
  until "$@"; do (( $(date +%s) < end )) || return 1; sleep 0.05; done
}

mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/runtime"
chmod 700 "$dir/runtime"
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
export XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM=offscreen CORVANE_LOG=stderr
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/no-system-bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus"
unset DISPLAY WAYLAND_DISPLAY XCTestConfigurationFilePath
socket="$dir/runtime/corvane.socket"
lock="$dir/runtime/corvane.lock"

start() { # start NAME [LIMIT]: corvane in the background (descriptors limited to LIMIT), its pid in $started_pid
  if [ -n "${2:-}" ]; then
    ( ulimit -n "$2"; exec "$app" ) >"$dir/$1.log" 2>&1 </dev/null &
  else
    "$app" >"$dir/$1.log" 2>&1 </dev/null &
  fi
  started_pid=$!
  pids+=("$started_pid")
}
logged() { grep -aq "$2" "$dir/$1.log"; }
count() { grep -ac "$2" "$dir/$1.log" || true; }
ended() { ! kill -0 "$1" 2>/dev/null; }
status_of() { local s=0; wait "$1" || s=$?; echo "$s"; }
shown_start() { # shown_start NAME: a later start that is shown and ends with 0
  start "$1"
  wait_until 30 ended "$started_pid" || fail "$1 did not end"
  [ "$(status_of "$started_pid")" -eq 0 ] || fail "$1 did not end with status 0"
  logged "$1" 'Corvane is already running: it was asked to show itself' || fail "$1 was not shown"
}
quit() { # quit PID: SIGTERM, and an orderly end
  kill -TERM "$1"
  wait_until 15 ended "$1" || fail "corvane did not end after SIGTERM"
  [ "$(status_of "$1")" -eq 0 ] || fail "corvane did not end with status 0 after SIGTERM"
}

# ---- a start while the running instance quits

# The quitting instance: holds the lock, answers every request with "quitting", and lets go of the lock
# (ending) once the file "let-go" appears.
cat >"$dir/quitting.pl" <<'PERL'
use strict; use warnings; use Fcntl qw(:flock O_RDWR O_CREAT); use IO::Socket::UNIX; use Socket;
my ($lock, $path, $dir) = @ARGV;
sysopen(my $held, $lock, O_RDWR | O_CREAT, 0600) or die "lock: $!";
flock($held, LOCK_EX | LOCK_NB) or die "flock: $!";
unlink $path;
my $server = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $path, Listen => 8) or die "listen: $!";
open(my $ready, '>', "$dir/quitting-ready") or die; close $ready;
$server->blocking(0);
until (-e "$dir/let-go") {
  if (my $client = $server->accept) {
    $client->blocking(1);
    my $line = <$client>;
    if (defined $line && $line eq "show\n") {
      print $client "quitting\n";
      open(my $asked, '>>', "$dir/asked") or die; print $asked "1\n"; close $asked;
    }
    close $client;
  }
  select(undef, undef, undef, 0.05);
}
PERL
perl "$dir/quitting.pl" "$lock" "$socket" "$dir" &
quitting=$!
pids+=("$quitting")
wait_until 10 test -e "$dir/quitting-ready" || fail "the quitting instance did not come up"
start waiting
waiting=$started_pid
wait_until 30 test -e "$dir/asked" || fail "the later start did not ask the quitting instance"
# While the lock is held the later start neither runs nor gives up.
sleep 1
ended "$waiting" && fail "the later start ended while the quitting instance still held the lock"
logged waiting 'Corvane .* started' && fail "the later start ran while the quitting instance held the lock"
touch "$dir/let-go"
wait "$quitting"
wait_until 30 logged waiting '\[App\] Corvane .* started' || fail "the later start did not run once the other had ended"
[ "$(count waiting 'Corvane was quitting: this start waited for it to end and runs in its place')" -eq 1 ] \
  || fail "the later start did not say once that it took the place of the one that quit"
quit "$waiting"

# The same with a real instance: whichever moment the quit is at, the later start ends up running.
start first
first=$started_pid
wait_until 60 logged first '\[App\] Corvane .* started' || fail "the first start did not come up"
kill -TERM "$first"
start second
second=$started_pid
wait_until 15 ended "$first" || fail "the first start did not end after SIGTERM"
[ "$(status_of "$first")" -eq 0 ] || fail "the first start did not end with status 0"
logged first '\[App\] Corvane quit' || fail "the first start did not quit in order"
wait_until 60 logged second '\[App\] Corvane .* started' || fail "the start made during the quit did not run"
ended "$second" && fail "the start made during the quit ended"
quit "$second"

# ---- the socket under abuse

start running 256
running=$started_pid
wait_until 60 logged running '\[App\] Corvane .* started' || fail "the instance did not come up"
[ "$(stat -c %a "$socket")" = 600 ] || [ "$(stat -c %a "$socket")" = 700 ] || fail "the socket is open to others"

# An overlong line without a newline: the instance reads a few hundred bytes and closes.
perl -MIO::Socket::UNIX -e '
  $SIG{PIPE} = "IGNORE";
  my $c = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) or die "connect: $!";
  my $chunk = "x" x 65536; my $sent = 0;
  while ($sent < 64 * 1024 * 1024) { my $n = syswrite($c, $chunk); last unless defined $n && $n > 0; $sent += $n; }
  exit($sent < 64 * 1024 * 1024 ? 0 : 1);' "$socket" || fail "the instance took a 64 MB line without closing"
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$running/status")
shown_start after-line

# A peer that never sends: closed within a few seconds.
perl -MIO::Socket::UNIX -e '
  my $c = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) or die "connect: $!";
  my $t0 = time; my $got = sysread($c, my $buf, 16);
  exit((defined $got && $got == 0 && time - $t0 < 20) ? 0 : 1);' "$socket" \
  || fail "a connection that never sent was not closed"

# 1,100 connections that never send, more than the instance has descriptors: held while a later start
# asks, then closed. The client raises only its own limit, up to what it is allowed.
cat >"$dir/flood.pl" <<'PERL'
use strict; use warnings; use IO::Socket::UNIX;
my ($path, $count, $dir) = @ARGV;
my @held;
for (1 .. $count) {
  my $c = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $path) or die "connect $_: $!";
  push @held, $c;
}
open(my $ready, '>', "$dir/flood-ready") or die; close $ready;
sleep 1 until -e "$dir/flood-end";
close $_ for @held;
PERL
( ulimit -n 4096; exec perl "$dir/flood.pl" "$socket" 1100 "$dir" ) &
flood=$!
pids+=("$flood")
wait_until 60 test -e "$dir/flood-ready" || fail "the 1,100 connections were not made"
shown_start during-flood
touch "$dir/flood-end"
wait "$flood" || fail "the flood client failed"
shown_start after-flood
[ "$(count running 'Out of file descriptors')" -eq 1 ] || fail "running out of descriptors was not logged exactly once"
ended "$running" && fail "the instance ended"
quit "$running"
logged running '\[App\] Corvane quit' || fail "the instance did not quit in order"

if grep -aqE 'ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer' "$dir"/*.log; then
  fail "a sanitizer reported"
fi
echo "resident memory after the overlong line: ${rss_kb} kB"
echo "PASS"
