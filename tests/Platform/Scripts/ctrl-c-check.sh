#!/usr/bin/env bash
# scripts/run.sh where there is no desktop session, ended by Ctrl+C as a terminal sends it: SIGINT
# to the whole foreground process group. The program (a stand-in) must end on a display that is
# still there, the display must go after it, and the script must print its two lines and nothing
# else and exit with the program's status. Exits 77 with the reason when Xvfb is not installed.
set -u
sources=$(cd "$(dirname "$0")/../../.." && pwd)
check=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xauth setsid python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup.sh)"; exit 77; }
done

work=$(mktemp -d) || exit 1
group=""
cleanup() {
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of the scripts with the packages, the build and the program stood in for.
mkdir -p "$work/root/scripts" "$work/bin" "$work/tmp"
cp "$sources"/scripts/*.sh "$work/root/scripts/"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo "install ok installed"
STUB
cat >"$work/bin/cmake" <<STUB
#!/bin/sh
[ "\$1" = --build ] && mkdir -p "\$2" && cp "$check/display-stand-in.py" "\$2/vantorell"
exit 0
STUB
chmod +x "$work/bin/dpkg-query" "$work/bin/cmake"

failures=0
fail() {
  echo "$ending: $*"
  failures=$((failures + 1))
}
expected="run: no desktop session was found, so Vantorell runs on a virtual display where its window cannot be seen.
run: press Ctrl+C to end Vantorell."

# The program ends quietly on Ctrl+C, or dies of it; either way the script says nothing more.
for case in "quiet 0" "killed 130"; do
  read -r ending status <<<"$case"
  report="$work/report-$ending"
  # A session of its own: the check's SIGINT goes to this group as a terminal's goes to its
  # foreground group.
  env -u DISPLAY -u WAYLAND_DISPLAY -u VANTORELL_SELFTEST PATH="$work/bin:$PATH" TMPDIR="$work/tmp" \
    STAND_IN_REPORT="$report" STAND_IN_ENDING="$ending" \
    setsid bash "$work/root/scripts/run.sh" >"$work/out-$ending" 2>&1 &
  group=$!
  until [ -e "$report" ]; do
    if ! kill -0 "$group" 2>/dev/null; then
      fail "the script ended before the program started:"
      cat "$work/out-$ending"
      exit 1
    fi
    sleep 0.1
  done
  kill -INT -- "-$group"
  wait "$group"
  got=$?
  group=""

  read -r server own with without < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
print(r["server"], r["serverInOwnGroup"], r["withCookie"], r["withoutCookie"])' "$report")
  [ "$own" = False ] || fail "the display runs in the program's process group, so Ctrl+C ends it too"
  [ "$with" = True ] || fail "the display refused the program's cookie"
  [ "$without" = False ] || fail "the display admitted a client without the cookie"
  if [ ! -e "$report.end" ]; then
    fail "the program did not see Ctrl+C"
  elif ! python3 -c 'import json, sys; sys.exit(not json.load(open(sys.argv[1]))["admitted"])' "$report.end"; then
    fail "the display was gone before the program ended"
  fi
  [ "$got" = "$status" ] || fail "the script exited with $got, not $status"
  # From its first line of its own on (the set-up and the build speak before it).
  [ "$(sed -n '/^run: /,$p' "$work/out-$ending")" = "$expected" ] || fail "the script printed:
$(cat "$work/out-$ending")"
  kill -0 "$server" 2>/dev/null && fail "the display (process $server) outlived the script"
  [ -z "$(ls -A "$work/tmp")" ] || fail "the script left $(ls -A "$work/tmp") in the temporary folder"
done
exit $((failures > 0))
