# Sourced by scripts/run.sh: a session bus of the program's own where the session has none.
#
# Without one, the desktop libraries the program uses start a bus through dbus-launch themselves,
# in the terminal's process group: Ctrl+C then ends that bus while the program is still connecting
# to it (which the libraries report on the terminal), a bus or a keyring can outlive the program,
# and they keep their sockets in the program's temporary folder. This bus runs in a session of its
# own, so that only the program hears Ctrl+C, with a private runtime folder of its own for its
# files and those of the services it starts (the keyring). It goes when the script ends, with
# those services and that folder.

session_bus_folder=""
session_bus_pid=""

# Ends the bus and every service it started, waits for them to go and removes the bus's folder.
# Safe to call more than once.
end_session_bus() {
  if [ -n "$session_bus_pid" ]; then
    # The services the bus started run in its process group.
    kill -TERM -- "-$session_bus_pid" 2>/dev/null || true
    wait "$session_bus_pid" 2>/dev/null || true
    local waited=0
    while kill -0 -- "-$session_bus_pid" 2>/dev/null && [ "$waited" -lt 50 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL -- "-$session_bus_pid" 2>/dev/null || true
    session_bus_pid=""
  fi
  if [ -n "$session_bus_folder" ]; then
    rm -rf "$session_bus_folder"
    session_bus_folder=""
  fi
}

# Whether the folder is a runtime folder as the program trusts one: a folder (not a link) of this
# user's that only this user may enter (mode 0700). Another user's could hold anything under the
# name "bus", and the bus the libraries then launched for themselves would outlive the script.
trusted_runtime_folder() {
  [ -n "$1" ] && [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] && [ "$(stat -c %a "$1")" = 700 ]
}

# Whether the session has a bus: one named by DBUS_SESSION_BUS_ADDRESS, or the user's bus in
# the runtime folder, where the libraries look when no address is named.
session_has_bus() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] ||
    { trusted_runtime_folder "${XDG_RUNTIME_DIR:-}" && [ -S "$XDG_RUNTIME_DIR/bus" ]; }
}

# Starts a bus and exports DBUS_SESSION_BUS_ADDRESS for it. Prints nothing of its own unless the
# bus cannot start (then it says why and returns 1).
start_session_bus() {
  local address=""
  session_bus_folder=$(mktemp -d "${TMPDIR:-/tmp}/vantorell-bus.XXXXXX") || return 1
  local ready="$session_bus_folder/ready" log="$session_bus_folder/bus.log"
  if ! mkfifo "$ready"; then
    echo "run: the session bus could not be prepared in $session_bus_folder" >&2
    return 1
  fi
  # As with the display: setsid execs the bus in a new session of its own, so $! is its pid and
  # its process group. It writes its address to the pipe once it accepts connections.
  XDG_RUNTIME_DIR="$session_bus_folder" setsid dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$session_bus_folder/bus" --print-address=3 \
    3>"$ready" </dev/null >"$log" 2>&1 &
  session_bus_pid=$!
  read -r address <"$ready" || true
  if [ -z "$address" ]; then
    echo "run: the session bus (dbus-daemon) did not start:" >&2
    cat "$log" >&2
    return 1
  fi
  export DBUS_SESSION_BUS_ADDRESS="$address"
}
