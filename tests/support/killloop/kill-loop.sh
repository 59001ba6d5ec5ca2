#!/bin/sh
# Kills library saves and imports with SIGKILL at random moments, then checks that the next start
# leaves no temporary index file behind and moves every audio file no record names into
# "Recovered". Not a test (it takes minutes): run it by hand.
#
#   tests/support/killloop/kill-loop.sh <kill_loop_driver> [kills of each kind, default 50] [sounds, default 5000]
#
# Each round starts the driver on the library, lets it save (renames) or import for a random
# 2-5 s (the driver starts in about 2 s in the sanitizer build), kills it with SIGKILL, and runs
# "check", which counts what the killed run left, opens the library (tidying up) and fails when
# anything is left or a record lost its file. Copy the driver out of a build tree that may be
# rebuilt meanwhile. KILL_AFTER sets the range in tenths of a second (default 20-50); on a busy
# machine the driver needs longer to start.
set -eu
driver=${1:?usage: kill-loop.sh <kill_loop_driver> [kills] [sounds]}
kills=${2:-50}
sounds=${3:-5000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
library="$work/Library"
"$driver" seed "$library" "$sounds"
# A 2 s stereo WAV to import (ffmpeg is one of the project's packages).
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=2:sample_rate=48000" -ac 2 "$work/tone.wav"

temporary=0 orphans=0 recovered=0 failed=0
round() {
    "$@" &
    pid=$!
    sleep "$(shuf -i "${KILL_AFTER:-20-50}" -n 1)e-1"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if line=$("$driver" check "$library"); then :; else failed=$((failed + 1)); echo "FAILED: $line"; fi
    t_temporary=0 t_orphans=0 t_recovered=0
    eval "$(echo "$line" | grep -E '^temporary=[0-9]+ orphans=[0-9]+ recovered=[0-9]+' | tr ' ' '\n' | sed 's/^/t_/')"
    temporary=$((temporary + t_temporary)) orphans=$((orphans + t_orphans)) recovered=$((recovered + t_recovered))
}
i=0
while [ "$i" -lt "$kills" ]; do
    round "$driver" save "$library"
    round "$driver" import "$library" "$work/tone.wav"
    i=$((i + 1))
done
inRecovered=$(find "$library/Recovered" -type f 2>/dev/null | wc -l)
echo "kills: $kills saves, $kills imports; left by killed runs: $temporary temporary index files, $orphans orphan audio files"
echo "after each next start: $recovered moved to Recovered ($inRecovered there now), $failed checks failed"
[ "$failed" -eq 0 ] && [ "$recovered" -eq "$orphans" ]
