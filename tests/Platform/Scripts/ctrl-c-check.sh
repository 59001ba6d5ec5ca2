#!/usr/bin/env bash
# scripts/run.sh where there is no desktop session and no session bus, ended by Ctrl+C as a
# terminal sends it (SIGINT to the whole foreground process group), or by a hang-up as a closed
# terminal sends it, or by a termination (SIGHUP, SIGTERM to the script alone). The program (a
# stand-in) must see it and end on a display that is still there; the display, the session bus and
# the keyring the bus started must run outside the terminal's process group and go after it, with
# every folder the script made; and the script must print its two lines and nothing else and exit
# with the program's status. A runtime folder named by XDG_RUNTIME_DIR that is not the user's alone
# (mode 0755 here) is not trusted for its "bus": the script starts a bus of its own all the same, and
# leaves that folder as it was. Exits 77 with the reason when Xvfb is not installed.
set -u
sources=$(cd "$(dirname "$0")/../../.." && pwd)
check=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xauth setsid python3 dbus-daemon dbus-send gnome-keyring-daemon; do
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
mkdir -p "$work/root/scripts" "$work/bin" "$work/tmp" "$work/home"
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

# A runtime folder open to others, with a socket named "bus" in it.
foreign="$work/foreign-runtime"
mkdir "$foreign" && chmod 755 "$foreign"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$foreign/bus"

# The program ends quietly, or dies of the signal; either way the script says nothing more.
for case in "quiet INT 0" "killed INT 130" "quiet HUP 0" "killed HUP 129" "quiet TERM 0" "foreign TERM 0"; do
  read -r ending signal status <<<"$case"
  ending="$ending-$signal"
  report="$work/report-$ending"
  runtime=()
  [ "${ending%-*}" = foreign ] && runtime=(XDG_RUNTIME_DIR="$foreign")
  # A session of its own: the check's SIGINT goes to this group as a terminal's goes to its
  # foreground group, which does not ignore it.
  env --default-signal=INT -u DISPLAY -u WAYLAND_DISPLAY -u VANTORELL_SELFTEST -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR \
    "${runtime[@]}" PATH="$work/bin:$PATH" TMPDIR="$work/tmp" HOME="$work/home" \
    STAND_IN_REPORT="$report" STAND_IN_ENDING="$([ "${ending%-*}" = killed ] && echo killed || echo quiet)" \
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
  # Ctrl+C reaches the whole group; a hang-up of the terminal or a termination reaches the script.
  if [ "$signal" = INT ]; then
    kill -INT -- "-$group"
  else
    kill "-$signal" "$group"
  fi
  wait "$group"
  got=$?
  group=""

  read -r server own bus busown keyring with without < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
print(r["server"], r["serverInOwnGroup"], r["bus"], r["busInOwnGroup"], r["keyring"], r["withCookie"], r["withoutCookie"])' "$report")
  [ "$own" = False ] || fail "the display runs in the program's process group, so Ctrl+C ends it too"
  [ "$with" = True ] || fail "the display refused the program's cookie"
  [ "$without" = False ] || fail "the display admitted a client without the cookie"
  [ "$bus" != None ] || fail "the program was given no session bus"
  [ "$busown" = False ] || fail "the session bus runs in the program's process group, so Ctrl+C ends it too"
  [ "$keyring" != None ] || fail "the session bus did not start the keyring"
  if [ ! -e "$report.end" ]; then
    fail "the program did not see SIG$signal"
  elif ! python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["signal"] != sys.argv[2])' "$report.end" "SIG$signal"; then
    fail "the program saw $(cat "$report.end"), not SIG$signal"
  elif ! python3 -c 'import json, sys; sys.exit(not json.load(open(sys.argv[1]))["admitted"])' "$report.end"; then
    fail "the display was gone before the program ended"
  fi
  [ "$got" = "$status" ] || fail "the script exited with $got, not $status"
  # From its first line of its own on (the set-up and the build speak before it).
  [ "$(sed -n '/^run: /,$p' "$work/out-$ending")" = "$expected" ] || fail "the script printed:
$(cat "$work/out-$ending")"
  for process in "display:$server" "session bus:$bus" "keyring:$keyring"; do
    [ "${process#*:}" != None ] && kill -0 "${process#*:}" 2>/dev/null && fail "the ${process%:*} (process ${process#*:}) outlived the script"
  done
  [ -z "$(ls -A "$work/tmp")" ] || fail "the script left $(ls -A "$work/tmp") in the temporary folder"
  [ "$(ls -A "$foreign")" = bus ] || fail "the foreign runtime folder now holds $(ls -A "$foreign")"
done
exit $((failures > 0))
