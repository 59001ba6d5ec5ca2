# Sourced by scripts/run.sh: a virtual display (Xvfb) of the program's own.
#
# The display runs in a session of its own, outside the terminal's process group, so Ctrl+C in the
# terminal reaches the program and not the display: the program ends first, on a display that is
# still there, and the display is ended after it. (Under xvfb-run, Ctrl+C ended both at once and
# the program reported a broken X connection.) The display admits only clients holding a cookie
# written to a private folder of this run's, which goes with the display.

virtual_display_folder=""
virtual_display_pid=""

# Ends the display, waits for it to go and removes the run's folder. Safe to call more than once.
end_virtual_display() {
  if [ -n "$virtual_display_pid" ]; then
    kill "$virtual_display_pid" 2>/dev/null || true
    wait "$virtual_display_pid" 2>/dev/null || true
    virtual_display_pid=""
  fi
  if [ -n "$virtual_display_folder" ]; then
    rm -rf "$virtual_display_folder"
    virtual_display_folder=""
  fi
}

# Starts a display and exports DISPLAY and XAUTHORITY for it. Prints nothing of its own unless
# the display cannot start (then it says why and returns 1).
start_virtual_display() {
  local cookie number=""
  virtual_display_folder=$(mktemp -d "${TMPDIR:-/tmp}/vantorell-display.XXXXXX") || return 1
  local auth="$virtual_display_folder/Xauthority" ready="$virtual_display_folder/ready"
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # The server reads every cookie in the file whatever display it names; the client's entry for
  # the display's real number is added once the server has chosen it.
  if ! : >"$auth" || ! xauth -q -f "$auth" add :0 . "$cookie" || ! mkfifo "$ready"; then
    echo "run: the virtual display could not be prepared in $virtual_display_folder" >&2
    return 1
  fi
  # In the background of a script (no job control) the child is not a process group leader, so
  # setsid makes the new session in that very process and execs Xvfb: $! is the server's pid.
  # -displayfd: the server takes the first free display number and writes it to the pipe once it
  # accepts clients; if it cannot start it exits, and the read meets the end of the pipe.
  setsid Xvfb -displayfd 3 -nolisten tcp -auth "$auth" -screen 0 1920x1080x24 \
    3>"$ready" </dev/null >"$virtual_display_folder/Xvfb.log" 2>&1 &
  virtual_display_pid=$!
  read -r number <"$ready" || true
  if [ -z "$number" ] || ! xauth -q -f "$auth" add ":$number" . "$cookie"; then
    echo "run: the virtual display (Xvfb) did not start:" >&2
    cat "$virtual_display_folder/Xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number" XAUTHORITY="$auth"
}
