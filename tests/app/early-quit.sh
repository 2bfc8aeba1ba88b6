#!/usr/bin/env bash
# Quits the real corvane by SIGTERM at a spread of moments from the start line to 3 s after it, 20 runs
# (a few at a time, each offscreen with a home, a runtime folder and a private session bus of its own):
# every run ends with status 0 and "Corvane quit", with no teardown given up and no sanitizer report,
# within a bound of taking the signal and one of its sending (a main thread still loading the first
# windows reads it late). The bounds are generous, for a sanitizer build on a loaded machine; a plain
# build on a quiet one quits within a second. Exit 77: this machine cannot run it.
#
#   early-quit.sh path/to/corvane
set -euo pipefail

app=${1:?usage: early-quit.sh path/to/corvane}
. "$(cd "$(dirname "$0")" && pwd)/../rig/own-session.sh"
own_session "$0" "$@"
runs=${CORVANE_EARLY_QUIT_RUNS:-20}
batch=${CORVANE_EARLY_QUIT_BATCH:-4}
start_bound=60   # seconds until the start line, on a loaded machine with a sanitizer
quit_bound_ms=${CORVANE_EARLY_QUIT_BOUND_MS:-15000}  # from the line that says the signal was taken to the end
sent_bound_ms=${CORVANE_EARLY_QUIT_SENT_BOUND_MS:-45000}  # from sending the signal to the end of the process

command -v dbus-daemon >/dev/null || { echo "SKIP: dbus-daemon is not installed"; exit 77; }

dir=$(mktemp -d)
cleanup() { end_session_in "$dir"; }
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# run_one N DELAY_MS: one start and its quit; the verdict goes to N/verdict, the log to N/corvane.log.
run_one() {
  local n=$1 delay_ms=$2 home="$dir/$1" app_pid t0 status=0 waited=0
  mkdir -p "$home/home" "$home/config" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  export HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
  export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen CORVANE_LOG=stderr
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-system-bus"
  unset DISPLAY WAYLAND_DISPLAY XCTestConfigurationFilePath
  dbus-daemon --session --nofork --print-address=3 3>"$home/bus-address" >/dev/null 2>&1 &
  local bus=$!
  for _ in $(seq 1 200); do grep -q . "$home/bus-address" && break; sleep 0.05; done
  grep -q . "$home/bus-address" || { echo "the session bus did not start" >"$home/verdict"; return; }
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$home/bus-address")

  local log="$home/corvane.log"
  "$app" >"$log" 2>&1 </dev/null &
  app_pid=$!
  for _ in $(seq 1 $((start_bound * 20))); do
    grep -aq '\[App\] Corvane .* started' "$log" && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  grep -aq '\[App\] Corvane .* started' "$log" || { echo "no start line" >"$home/verdict"; return; }
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  t0=$(now_ms)
  kill -TERM "$app_pid"
  while kill -0 "$app_pid" 2>/dev/null && (( $(now_ms) - t0 < sent_bound_ms + 5000 )); do sleep 0.02; done
  local ended_ms taken taken_ms quit_ms=-1
  ended_ms=$(now_ms)
  waited=$(( ended_ms - t0 ))
  kill -0 "$app_pid" 2>/dev/null && { echo "still running $(( sent_bound_ms / 1000 + 5 )) s after SIGTERM" >"$home/verdict"; return; }
  wait "$app_pid" || status=$?
  local problems=""
  [ "$status" -eq 0 ] || problems+=" exit status $status;"
  taken=$(grep -a '\[App\] Signal 15 received: quitting' "$log" | head -n 1 | cut -c1-23)
  if [ -n "$taken" ]; then
    taken_ms=$(( $(date -d "$taken" +%s%N) / 1000000 ))
    quit_ms=$(( ended_ms - taken_ms ))
    (( quit_ms < quit_bound_ms )) || problems+=" the quit took ${quit_ms} ms after the signal was taken;"
  else
    problems+=" the signal was not logged;"
  fi
  (( waited < sent_bound_ms )) || problems+=" the process ended ${waited} ms after the signal was sent;"
  grep -aq '\[App\] Corvane quit' "$log" || problems+=" no 'Corvane quit';"
  grep -aqE 'without an orderly teardown|still held|did not stop in time' "$log" && problems+=" a teardown given up;"
  grep -aqE 'ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer' "$log" \
    && problems+=" a sanitizer report;"
  kill "$bus" 2>/dev/null || true
  echo "${problems:-ok} (SIGTERM ${delay_ms} ms after the start line; ended ${waited} ms after it, ${quit_ms} ms after taking it)" >"$home/verdict"
}

pids=()
for ((i = 0; i < runs; ++i)); do
  # From 0 to 3 s, evenly.
  delay_ms=$(( runs > 1 ? i * 3000 / (runs - 1) : 0 ))
  ( run_one "$i" "$delay_ms" ) &
  pids+=($!)
  if (( ${#pids[@]} == batch )); then wait "${pids[@]}"; pids=(); fi
done
(( ${#pids[@]} == 0 )) || wait "${pids[@]}"

failed=0
for ((i = 0; i < runs; ++i)); do
  verdict=$(cat "$dir/$i/verdict" 2>/dev/null || echo "no verdict")
  echo "run $i: $verdict"
  case "$verdict" in
    ok*) ;;
    *) failed=1; echo "--- log of run $i"; cat "$dir/$i/corvane.log" 2>/dev/null || true ;;
  esac
done
[ "$failed" -eq 0 ] || { echo "FAIL"; exit 1; }
echo "PASS"
