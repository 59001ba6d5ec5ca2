#!/usr/bin/env python3
"""Ctrl+Q to the end of the process: the real program with an empty library and with a large one.

    xvfb-run -a -s '-screen 0 1280x800x24' bench/quit-time.py [--rounds 5] [--cpus 0,1] [--sizes 0,50000] \
        [--settle 3] NAME=PROGRAM [NAME=PROGRAM...]

Needs xdotool (Debian package) for the key press. Each program gets a private home per library
size (index.json with every key and a thumbnail per sound, the newest sound a real 0.6 s WAV, the
others empty stand-in files), used by every run of that program and size after one uncounted run.
Each round runs every program and size once, in turn, pinned with taskset. A run starts the
program with VANTORELL_TRACE_START=1, waits for "vantorell: library listed", then --settle
seconds more (the web engine's page is prepared after the list), focuses the main window, and
times from just before `xdotool key ctrl+q` until the process is reaped. Prints, per program and
size, the median and range of those times, and each size's excess over the empty library of the
same program and round (median and range).
"""
import argparse
import json
import math
import os
import random
import struct
import select
import statistics
import subprocess
import tempfile
import time
import uuid
import wave

WORDS = ("door slam whoosh swoosh impact punch boom laugh giggle rain thunder wind glass break footsteps click pop "
         "bubble riser swell bass deep sparkle chime crowd engine car bird forest fire metal wood water").split()


def write_library(folder, count):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(7)
    records = []
    for i in range(count):
        sound_id = str(uuid.uuid4()).upper()
        file_name = sound_id + ".wav"
        path = os.path.join(folder, file_name)
        if i == 0:
            with wave.open(path, "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(48000)
                w.writeframes(b"".join(struct.pack("<hh", v, v) for v in
                                       (int(13000 * math.sin(2 * math.pi * 440 * n / 48000)) for n in range(28800))))
        else:
            open(path, "wb").close()
        records.append({
            "id": sound_id, "name": f"{rng.choice(WORDS)} {rng.choice(WORDS)} {i}", "fileName": file_name,
            "duration": rng.randrange(60000) / 1000, "tags": [rng.choice(WORDS) for _ in range(3)],
            "descriptors": ["short", "hit", "punchy"], "origin": "imported", "createdAt": 757382400.0 - i,
            "nameIsAuto": False, "sourceID": str(100000 + i), "license": "CC BY", "credit": "Someone",
            "pageURL": f"https://freesound.org/s/{i}/", "thumbnail": [rng.randrange(1000) / 1000 for _ in range(48)],
        })
    with open(os.path.join(folder, "index.json"), "w") as f:
        json.dump(records, f, separators=(",", ":"))


def environment(home):
    env = dict(os.environ)
    for sub in ("config", "data", "cache", "runtime", "tmp"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.chmod(os.path.join(home, "runtime"), 0o700)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "TMPDIR": os.path.join(home, "tmp"),
        "QT_QPA_PLATFORM": "xcb",
        "VANTORELL_TRACE_START": "1",
        # Every request of the web engine goes to a closed local port; no session bus.
        "QTWEBENGINE_CHROMIUM_FLAGS": "--proxy-server=http://127.0.0.1:9",
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/vantorell-no-bus",
    })
    return env


def wait_for_line(proc, text, timeout):
    deadline = time.monotonic() + timeout
    seen = b""
    while text not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([proc.stdout], [], [], left)[0]:
            return False
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            return False
        seen += chunk
    return True


def window_of(pid):
    for _ in range(200):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Vantorell$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.05)
    raise SystemExit(f"no window for process {pid}")


def quit_once(program, env, cpus, settle):
    """Seconds from Ctrl+Q to the process reaped."""
    proc = subprocess.Popen(["taskset", "-c", cpus, program], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    try:
        if not wait_for_line(proc, b"vantorell: library listed", 180):
            raise SystemExit(f"{program}: the library was not listed")
        time.sleep(settle)
        window = window_of(proc.pid)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        start = time.perf_counter()
        subprocess.run(["xdotool", "key", "ctrl+q"], check=True)
        # The output pipe is drained so a late line cannot block the program.
        while True:
            ready = select.select([proc.stdout], [], [], 0.005)[0]
            if ready and not os.read(proc.stdout.fileno(), 65536):
                break
            if proc.poll() is not None:
                break
            if time.perf_counter() - start > 120:
                raise SystemExit(f"{program}: still running 120 s after Ctrl+Q")
        proc.wait()
        return time.perf_counter() - start
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpus", default="0,1")
    parser.add_argument("--sizes", default="0,50000")
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    programs = [p.split("=", 1) for p in args.programs]
    root = tempfile.mkdtemp(prefix="vantorell-quit-")
    homes = {}
    for name, program in programs:
        for size in sizes:
            home = os.path.join(root, f"{name}-{size}")
            env = environment(home)
            library = os.path.join(home, "data", "Vantorell", "Library")
            os.makedirs(library, exist_ok=True)
            if size:
                write_library(library, size)
            homes[name, size] = env
            quit_once(program, env, args.cpus, args.settle)
    times = {key: [] for key in homes}
    for round_ in range(args.rounds):
        for name, program in programs:
            for size in sizes:
                times[name, size].append(quit_once(program, homes[name, size], args.cpus, args.settle))
        print(f"round {round_ + 1}: " + ", ".join(f"{n}/{s} {t[-1] * 1000:.0f} ms" for (n, s), t in times.items()),
              flush=True)

    def summary(values):
        return f"{statistics.median(values) * 1000:.0f} ms [{min(values) * 1000:.0f}-{max(values) * 1000:.0f}]"

    for name, _ in programs:
        for size in sizes:
            line = f"{name}, {size} sounds: {summary(times[name, size])}"
            if size and 0 in sizes:
                excess = [a - b for a, b in zip(times[name, size], times[name, 0])]
                line += f"; over the empty library: {summary(excess)}"
            print(line)


if __name__ == "__main__":
    main()
