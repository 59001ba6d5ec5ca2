#!/usr/bin/env bash
# scripts/run.sh without a desktop session or a session bus, where Ctrl+C comes as soon as the
# program has started (within a tenth of a second) and the program dies of it at once (here a
# stand-in that sleeps). The script's wait, cut short by the signal just as the program ends, must
# not lose the program's end: every time, the script ends on its own with the program's status,
# and the display and the session bus go with it, with their folders. Tries it $EARLY_CTRL_C_TRIES
# times (10 by default), up to the first that fails; a try whose script still runs two minutes
# after the Ctrl+C has failed, and a second Ctrl+C ends it. Exits 77 with the reason when Xvfb is
# not installed.
set -u
sources=$(cd "$(dirname "$0")/../../.." && pwd)
tries=${EARLY_CTRL_C_TRIES:-10}
for tool in Xvfb xauth setsid dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup.sh)"; exit 77; }
done

work=$(mktemp -d) || exit 1
group=""
cleanup() {
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root/scripts" "$work/bin" "$work/tmp" "$work/home"
cp "$sources"/scripts/*.sh "$work/root/scripts/"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo "install ok installed"
STUB
cat >"$work/bin/dies-at-once" <<'STUB'
#!/bin/sh
: >"$STAND_IN_MARK"
exec sleep 1000
STUB
cat >"$work/bin/cmake" <<STUB
#!/bin/sh
[ "\$1" = --build ] && mkdir -p "\$2" && cp "$work/bin/dies-at-once" "\$2/vantorell"
exit 0
STUB
chmod +x "$work/bin/dpkg-query" "$work/bin/dies-at-once" "$work/bin/cmake"

passed=0
failed=0
for try in $(seq "$tries"); do
  problems=()
  # A session of its own, whose process group takes the Ctrl+C; started as a terminal's foreground
  # job is, with SIGINT not ignored.
  env --default-signal=INT -u DISPLAY -u WAYLAND_DISPLAY -u VANTORELL_SELFTEST -u DBUS_SESSION_BUS_ADDRESS \
    -u XDG_RUNTIME_DIR PATH="$work/bin:$PATH" TMPDIR="$work/tmp" HOME="$work/home" STAND_IN_MARK="$work/started" \
    setsid bash "$work/root/scripts/run.sh" >"$work/out" 2>&1 &
  group=$!
  until [ -e "$work/started" ] || ! kill -0 "$group" 2>/dev/null; do
    sleep 0.1
  done
  rm -f "$work/started"
  kill -INT -- "-$group" 2>/dev/null
  waited=0
  while kill -0 "$group" 2>/dev/null && [ "$waited" -lt 1200 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$group" 2>/dev/null; then
    problems+=("the script still waited two minutes after the program had ended")
    kill -INT -- "-$group"
  fi
  wait "$group"
  got=$?
  group=""
  [ "$got" = 130 ] || problems+=("the script exited with $got, not the program's 130")
  left=$(pgrep -f -- "$work/tmp" | tr '\n' ' ')
  [ -z "$left" ] && [ -z "$(ls -A "$work/tmp")" ] ||
    problems+=("the display or the bus outlived the script: processes ${left:-none}, folders $(ls -A "$work/tmp" | tr '\n' ' ')")
  if [ "${#problems[@]}" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf "try $try: %s\n" "${problems[@]}"
    sed -n '/^run: /,$p' "$work/out"
    for pid in $left; do kill -KILL "$pid" 2>/dev/null; done
    break
  fi
done
echo "$passed passed, $failed failed"
exit $((failed > 0))
