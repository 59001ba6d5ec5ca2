#!/usr/bin/env python3
"""Stands in for Vantorell on the virtual display of scripts/run.sh.

Reports (as JSON, to the file $STAND_IN_REPORT) whether the display's server runs outside its own
process group, so that Ctrl+C in the terminal cannot reach it, and whether the server admits an X
client with the cookie in $XAUTHORITY and refuses one without; and, where the script gave it a
session bus, that bus's process and the keyring's, which it has the bus start as the program's
keychain does. Then waits for SIGINT, SIGHUP or SIGTERM; on it, reports (to $STAND_IN_REPORT.end)
the signal and whether the display still admits a client, and ends as $STAND_IN_ENDING says:
"quiet" exits with status 0, "killed" dies of the signal.
"""
import json
import os
import signal
import socket
import struct
import subprocess
import sys

number = os.environ["DISPLAY"].lstrip(":")
report = os.environ["STAND_IN_REPORT"]


def cookie():
    listing = subprocess.run(["xauth", "-f", os.environ["XAUTHORITY"], "list", ":" + number],
                             capture_output=True, text=True, check=True).stdout.split()
    return bytes.fromhex(listing[2]) if len(listing) >= 3 else b""


def admitted(data):
    """Opens an X connection and returns whether the server accepted it."""
    name = b"MIT-MAGIC-COOKIE-1" if data else b""
    pad = lambda b: b + b"\0" * (-len(b) % 4)
    with socket.socket(socket.AF_UNIX) as s:
        s.connect("/tmp/.X11-unix/X" + number)
        s.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, len(name), len(data)) + pad(name) + pad(data))
        try:
            return s.recv(1) == b"\x01"
        except ConnectionResetError:  # a refusal may close the connection before it is read
            return False


def peer(path):
    """The process at the other end of a connection to the socket at path, as the kernel names it."""
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(path)
        return struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0]


def bus_and_keyring():
    """The session bus's process and the keyring's, started through the bus; None where absent."""
    address = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
    if not address.startswith("unix:path="):
        return None, None
    bus = peer(address[len("unix:path="):].split(",")[0])
    send = ["dbus-send", "--session", "--print-reply"]
    subprocess.run(send + ["--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                           "org.freedesktop.DBus.Peer.Ping"], capture_output=True, timeout=60)
    reply = subprocess.run(send + ["--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                   "string:org.freedesktop.secrets"],
                           capture_output=True, text=True, timeout=60).stdout.split()
    return bus, int(reply[-1]) if reply and reply[-1].isdigit() else None


def write(path, value):
    with open(path + ".part", "w") as f:
        json.dump(value, f)
    os.rename(path + ".part", path)


def interrupted(signum, frame):
    write(report + ".end", {"signal": signal.Signals(signum).name, "admitted": admitted(cookie())})
    if os.environ.get("STAND_IN_ENDING") == "killed":
        signal.signal(signum, signal.SIG_DFL)
        os.kill(os.getpid(), signum)
    sys.exit(0)


for taken in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
    signal.signal(taken, interrupted)
server = peer("/tmp/.X11-unix/X" + number)
bus, keyring = bus_and_keyring()
write(report, {
    "server": server,
    "serverInOwnGroup": os.getpgid(server) == os.getpgid(0),
    "bus": bus,
    "busInOwnGroup": bus is not None and os.getpgid(bus) == os.getpgid(0),
    "keyring": keyring,
    "withCookie": admitted(cookie()),
    "withoutCookie": admitted(b""),
})
while True:
    signal.pause()
