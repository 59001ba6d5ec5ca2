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
# Without a desktop session the window has nowhere to go: start on a virtual display instead
# (the self-test needs none).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${VANTORELL_SELFTEST:-}" != 1 ] &&
  command -v Xvfb >/dev/null && command -v xauth >/dev/null; then
  echo "run: no desktop session was found, so Vantorell runs on a virtual display where its window cannot be seen."
  echo "run: press Ctrl+C to end Vantorell."
  source scripts/virtual-display.sh
  status=0
  run_on_virtual_display "$build/vantorell" "$@" || status=$?
  exit "$status"
fi
exec "$build/vantorell" "$@"
