#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts Vantorell.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/virtual-display.sh
source scripts/session-bus.sh

# The step that runs (the package check and set-up, the build), while it runs.
step_pid=""

# Ends the process pid and every process it started: each is stopped before its children are
# looked up, so none starts another meanwhile, and then ended.
end_tree() {
  local child
  kill -STOP "$1" 2>/dev/null || return 0
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    end_tree "$child"
  done
  kill -TERM "$1" 2>/dev/null || true
  kill -CONT "$1" 2>/dev/null || true
}

# Ends the step that runs, with all it started. Safe to call more than once.
end_step() {
  if [ -n "$step_pid" ]; then
    end_tree "$step_pid"
    wait "$step_pid" 2>/dev/null || true
    step_pid=""
  fi
}

# Runs a step in the background of this script and waits for it. A script runs its traps only once
# a command in the foreground has ended: a set-up or a build in the foreground would go on, unseen,
# after an interruption had ended the script. Its input stays the terminal's (the set-up may ask
# for a password).
run_step() {
  local status=0
  "$@" <&0 &
  step_pid=$!
  wait "$step_pid" || status=$?
  step_pid=""
  return "$status"
}

# Set before anything runs: an interruption (Ctrl+C, a hang-up, a termination) ends the script at
# every moment, and what it started goes with it, the program first.
trap 'end_step; end_session_bus; end_virtual_display' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

run_step bash scripts/setup.sh
build=build/release
echo "build: configuring the Release build in $build…"
run_step cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTORELL_TESTS=OFF >/dev/null
run_step cmake --build "$build" -j "$(nproc)" --target vantorell
# Without a desktop session the window has nowhere to go: start on a virtual display instead
# (the self-test needs none).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${VANTORELL_SELFTEST:-}" != 1 ] &&
  command -v Xvfb >/dev/null && command -v xauth >/dev/null; then
  echo "run: no desktop session was found, so Vantorell runs on a virtual display where its window cannot be seen."
  echo "run: press Ctrl+C to end Vantorell."
  start_virtual_display || exit 1
fi
if ! session_has_bus && command -v dbus-daemon >/dev/null; then
  start_session_bus || true
fi
# The program runs in the background of this script, which waits for it: a script runs its traps
# only once a command in the foreground has ended, so a hang-up (its terminal closed) or a
# termination would otherwise reach neither the program nor what was started for it. Ctrl+C
# reaches the program itself, as in the foreground (a script's background command ignores it
# unless told otherwise), and the script waits on; a hang-up or a termination of the script is
# passed on to it, once its process id is known. Either way the program ends as when the user
# quits it, and then the script ends what it started.
#
# The script does not wait for the program with bash's wait: a wait cut short by a trap just as
# the program ends can lose its status, and the next wait then waits for ever on the display and
# the bus. A go-between that takes none of these signals starts the program, waits for it and
# writes its process id and then its status to a pipe, which the script reads (a read goes on
# after a trap).
program=""
signal_before_start=""
pass_on() {
  if [ -n "$program" ]; then
    kill "-$1" "$program" 2>/dev/null || true
  else
    signal_before_start=$1
  fi
}
trap '' INT
trap 'pass_on HUP' HUP
trap 'pass_on TERM' TERM
exec {terminal}>&1
exec {ended}< <(
  trap '' INT HUP TERM
  env --default-signal=INT,HUP,TERM "$build/vantorell" "$@" >&"$terminal" {terminal}>&- &
  echo "$!"
  ended_with=0
  wait "$!" || ended_with=$?
  echo "$ended_with"
)
exec {terminal}>&-
status=1
if read -r program <&"$ended"; then
  [ -n "$signal_before_start" ] && pass_on "$signal_before_start"
  read -r status <&"$ended" || status=1
fi
exit "$status"
