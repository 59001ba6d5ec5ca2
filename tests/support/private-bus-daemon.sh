#!/bin/sh
# The D-Bus daemon of the tests' private session bus. Started as root, dbus-daemon tries to raise
# its open-file limit to 65536 and, where the hard limit is lower (containers, CI), writes a
# warning in the middle of the test output. A private test bus needs no more files than it has,
# so its own notes go to the system log only. The services it starts on demand inherit its output:
# gnome-keyring-daemon, started for the first test that asks for the Secret Service, prints
# "GNOME_KEYRING_CONTROL=..." there, so that output is dropped too. The bus address reaches
# dbus-run-session through a descriptor of its own (--print-address), not through this output.
exec dbus-daemon --syslog-only "$@" >/dev/null 2>&1
