#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts Vantorell.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTORELL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vantorell
# Without a desktop session the window has nowhere to go: start under a virtual display instead
# (the self-test needs none).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${VANTORELL_SELFTEST:-}" != 1 ] &&
  command -v xvfb-run >/dev/null; then
  echo "run: no desktop session found; starting Vantorell under a virtual display (xvfb-run)"
  exec xvfb-run -a "$build/vantorell" "$@"
fi
exec "$build/vantorell" "$@"
