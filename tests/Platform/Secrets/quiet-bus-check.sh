#!/bin/sh
# Asks for the Secret Service on the tests' private bus, as the first keychain test of a run does,
# so the bus starts gnome-keyring-daemon, and fails when anything of theirs reaches the run's output
# (the daemon printed a bare "GNOME_KEYRING_CONTROL=..." line in the middle of the tests). Exits 77
# with the reason when the session or the keyring cannot start.
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup.sh)"; exit 77; }
done
home=$(mktemp -d) || exit 1
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
out=$(dbus-run-session --dbus-daemon="$(dirname "$0")/../../support/private-bus-daemon.sh" -- sh -c '
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 || exit 77' 2>&1)
status=$?
rm -rf "$home"
if [ $status -eq 77 ]; then
  echo "skipped: the bus could not start the Secret Service"
  exit 77
fi
if [ $status -ne 0 ] || [ -n "$out" ]; then
  echo "the private bus session ended with $status and printed:"
  printf '%s\n' "$out"
  exit 1
fi
