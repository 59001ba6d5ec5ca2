#!/bin/sh
# The D-Bus daemon of the tests' private session bus. Started as root, dbus-daemon tries to raise
# its open-file limit to 65536 and, where the hard limit is lower (containers, CI), writes a
# warning in the middle of the test output. A private test bus needs no more files than it has,
# so its own notes go to the system log only.
exec dbus-daemon --syslog-only "$@"
