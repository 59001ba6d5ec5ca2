#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts Vantorell.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTORELL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vantorell
exec "$build/vantorell" "$@"
