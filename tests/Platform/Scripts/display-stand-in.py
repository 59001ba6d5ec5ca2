#!/usr/bin/env python3
"""Stands in for Vantorell on the virtual display of scripts/run.sh.

Reports (as JSON, to the file $STAND_IN_REPORT) whether the display's server runs outside its own
process group, so that Ctrl+C in the terminal cannot reach it, and whether the server admits an X
client with the cookie in $XAUTHORITY and refuses one without. Then waits for SIGINT; on it,
reports (to $STAND_IN_REPORT.end) whether the display still admits a client, and ends as
$STAND_IN_ENDING says: "quiet" exits with status 0, "killed" dies of the signal.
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


def server_pid():
    """The display server's process, as the kernel names the peer of a connection to it."""
    with socket.socket(socket.AF_UNIX) as s:
        s.connect("/tmp/.X11-unix/X" + number)
        return struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0]


def write(path, value):
    with open(path + ".part", "w") as f:
        json.dump(value, f)
    os.rename(path + ".part", path)


def interrupted(signum, frame):
    write(report + ".end", {"admitted": admitted(cookie())})
    if os.environ.get("STAND_IN_ENDING") == "killed":
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGINT)
    sys.exit(0)


signal.signal(signal.SIGINT, interrupted)
server = server_pid()
write(report, {
    "server": server,
    "serverInOwnGroup": os.getpgid(server) == os.getpgid(0),
    "withCookie": admitted(cookie()),
    "withoutCookie": admitted(b""),
})
while True:
    signal.pause()
