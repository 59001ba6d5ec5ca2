#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts Vantorell.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
build=build/release
echo "build: configuring the Release build in $build…"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTORELL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vantorell
source scripts/virtual-display.sh
source scripts/session-bus.sh
# What this script starts for the program goes when the script ends, after the program.
trap 'end_session_bus; end_virtual_display' EXIT
# Until the program runs, an interruption ends the script.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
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
# unless told otherwise); a hang-up or a termination of the script is passed on to it. Either
# way the program ends as when the user quits it, and then the script ends what it started.
env --default-signal=INT "$build/vantorell" "$@" &
program=$!
trap : INT
trap 'kill -HUP "$program" 2>/dev/null || true' HUP
trap 'kill -TERM "$program" 2>/dev/null || true' TERM
# A signal taken by a trap ends a wait early, while the program still runs.
while kill -0 "$program" 2>/dev/null; do
  wait "$program" || true
done
status=0
wait "$program" || status=$?
exit "$status"
