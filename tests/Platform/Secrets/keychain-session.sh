#!/bin/sh
# Runs the real-keychain test of the program in $1 inside a private D-Bus session with an unlocked
# gnome-keyring (its own HOME, so no user keyring is touched). Exits 77 with the reason when the
# session or the keyring cannot start.
program=$1
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup.sh)"; exit 77; }
done
home=$(mktemp -d) || exit 1
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Not exec: the folder holding the keyring is removed after the session ends, keeping its status.
dbus-run-session --dbus-daemon="$(dirname "$0")/../../support/private-bus-daemon.sh" -- sh -c '
  out=$(printf "vantorell-test\n" | gnome-keyring-daemon --unlock --components=secrets 2>&1) || {
    echo "skipped: gnome-keyring-daemon could not start: $out"; exit 77; }
  VANTORELL_KEYCHAIN_TEST=1 exec "$0" --gtest_filter=RealKeychain.*' "$program"
status=$?
rm -rf "$home"
exit $status
