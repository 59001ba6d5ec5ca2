#!/usr/bin/env bash
# scripts/run.sh interrupted while it checks the packages or builds: a termination or a hang-up of
# the script, or Ctrl+C to its process group as a terminal sends it, ends the script at once with
# the step that runs and every process that step started (here a stand-in that starts a process of
# its own and waits for it), so that nothing goes on unseen after the script, and the script exits
# with the status of the interruption.
set -u
sources=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d) || exit 1
group=""
cleanup() {
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root/scripts" "$work/bin" "$work/tmp" "$work/home"
cp "$sources"/scripts/*.sh "$work/root/scripts/"
# The step that stalls: it starts a process that runs until it is ended, says both processes, and
# waits.
cat >"$work/bin/stalling-step" <<'STUB'
#!/bin/sh
sleep 1000 &
echo "$$ $!" >"$STEP_MARK.part" && mv "$STEP_MARK.part" "$STEP_MARK"
wait
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
[ "$STALL" = setup ] && exec stalling-step
echo "install ok installed"
STUB
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
[ "$1" = --build ] && [ "$STALL" = build ] && exec stalling-step
exit 0
STUB
chmod +x "$work/bin/stalling-step" "$work/bin/dpkg-query" "$work/bin/cmake"

# Whether the process runs (a zombie that nobody has reaped yet has ended).
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

failures=0
for case in "setup TERM 143" "setup HUP 129" "build TERM 143" "build HUP 129" "build INT 130"; do
  read -r stall signal status <<<"$case"
  mark="$work/mark-$stall-$signal"
  # A session of its own: the check's SIGINT goes to this group as a terminal's goes to its
  # foreground group. Started in the background of this check, the script would ignore SIGINT; a
  # terminal's foreground job takes it.
  env --default-signal=INT -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR \
    PATH="$work/bin:$PATH" TMPDIR="$work/tmp" HOME="$work/home" STALL="$stall" STEP_MARK="$mark" \
    setsid bash "$work/root/scripts/run.sh" >"$work/out" 2>&1 &
  group=$!
  until [ -e "$mark" ]; do
    if ! kill -0 "$group" 2>/dev/null; then
      echo "$case: the script ended before its $stall step stalled:"
      cat "$work/out"
      exit 1
    fi
    sleep 0.1
  done
  read -r step child <"$mark"
  if [ "$signal" = INT ]; then
    kill -INT -- "-$group"
  else
    kill "-$signal" "$group"
  fi
  wait "$group"
  got=$?
  group=""
  [ "$got" = "$status" ] || { echo "$case: the script exited with $got, not $status"; failures=$((failures + 1)); }
  # Each was sent its end before the script ended; how soon the system takes them away is its own.
  for pid in "$step" "$child"; do
    waited=0
    while running "$pid" && [ "$waited" -lt 100 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if running "$pid"; then
      echo "$case: process $pid of the $stall step outlived the script"
      kill -KILL "$pid" 2>/dev/null
      failures=$((failures + 1))
    fi
  done
done
exit $((failures > 0))
