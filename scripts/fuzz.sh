#!/usr/bin/env bash
# Builds the fuzz programs with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in build/fuzz and runs the ones named (all by default) for a while each, a few at a time, at the
# lowest priority. Findings land in build/fuzz/findings/<program>/; a finding worth keeping goes
# into fuzz/corpus/<program>/. With -r, each program only replays its corpus once.
#   scripts/fuzz.sh [-t seconds] [-j parallel] [-r] [ProgramFuzz ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=600
parallel=3
replay=0
while getopts "t:j:r" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    r) replay=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing; run scripts/setup.sh" >&2; exit 1; }

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTORELL_FUZZ=ON -DVANTORELL_TESTS=OFF >/dev/null
if [ $# -eq 0 ]; then
  set -- $(cd fuzz && ls *Fuzz.cpp | sed 's/\.cpp$//')
fi
nice -n 19 cmake --build "$build" --target $(printf 'fuzz_%s ' "$@")

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ "$replay" = 1 ]; then
  status=0
  for name in "$@"; do
    if "$build/fuzz/fuzz_$name" fuzz/corpus/"$name"/* >"$build/$name-replay.log" 2>&1; then
      echo "fuzz: $name corpus replays clean"
    else
      echo "fuzz: $name FAILS on its corpus, see $build/$name-replay.log"
      status=1
    fi
  done
  exit $status
fi
run() {
  local name=$1
  mkdir -p "$build/work/$name" "$build/findings/$name"
  nice -n 19 "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name/" "$build/work/$name" "fuzz/corpus/$name" \
    >"$build/findings/$name.log" 2>&1 && echo "fuzz: $name clean" || echo "fuzz: $name FOUND something, see $build/findings/$name.log"
}
for name in "$@"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 5; done
  run "$name" &
done
wait
