#!/usr/bin/env python3
"""Opening a long sound in the real program: how long the main thread stays away from its event
loop, and the process's peak memory.

    xvfb-run -a -s '-screen 0 1280x800x24' bench/open-long-sound.py [--minutes 60] [--cpus 0,1] \
        [--rounds 3] [--row 290,150] [--shot FILE.png] NAME=PROGRAM [NAME=PROGRAM...]

PROGRAM may be a command with arguments (NAME='heaptrack -o /tmp/open build/rel/vantorell'): the
figures are then those of the process that shows the main window.

Needs xdotool and ffmpeg (Debian packages). The sound is a stereo 48 kHz 16-bit WAV made once by
ffmpeg in --work (a 440 Hz tone, loud 2 s in every 5, so the editor finds parts in it). Each run
gets a private home whose library holds a 1 s sound (the newest, first in the list, shown at
start) and the long one (the second row). The program starts pinned with taskset to --cpus, with
VANTORELL_TRACE_START=1; once it says "vantorell: library listed" and --settle seconds more, its
window is sized to 1180x740; once it is at rest (as below: the web engine's start and the first
paints are over), the second row is clicked with xdotool at --row (window coordinates).

From the click until the program's processor time stays under a tenth of a core for 3 s (the
sound decoded, analysed and its parts named), the probe looks at the main thread's system call
about every millisecond (/proc/PID/task/PID/syscall; the probe runs on the cores not given to the
program). Waiting for events, the main thread's event loop sits in poll(); a stretch between two
looks that find it there is a time it was away from its event loop (handling the click, painting,
waiting for another thread). Printed per run: the longest stretch, the number of stretches over
100 ms and over 1 s, the seconds away in stretches over 50 ms, the time from the click to idle,
the longest stretch in the second before the click, and the process's resident set before the
click and at its peak (VmHWM, the whole run's). The last lines give, per program, the median and
range over the rounds.

--shot FILE.png saves a picture of the window just before the click (to check --row) and just
after idle (FILE-after.png), taken with ffmpeg's x11grab.
"""
import argparse
import math
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import time
import uuid
import wave

WINDOW_SIZE = (1180, 740)


class LoopProbe:
    """Watches the main thread's system call: in the event loop it waits in poll() (or ppoll());
    anywhere else (painting, waiting for a lock or another thread, computing) it is away. The
    stretches between two looks that find it in poll() are the times it was away."""

    POLL = ("7", "271")  # poll, ppoll on x86-64

    def __init__(self, pid):
        self.path = f"/proc/{pid}/task/{pid}/syscall"
        self.last_in_loop = time.monotonic()
        self.stretches = []

    def look(self):
        try:
            with open(self.path) as f:
                call = f.read().split()[0]
        except (OSError, IndexError):
            return
        now = time.monotonic()
        if call in self.POLL:
            self.stretches.append(now - self.last_in_loop)
            self.last_in_loop = now

    def restart(self):
        self.stretches.clear()
        self.last_in_loop = time.monotonic()

    def longest(self):
        return max(self.stretches + [time.monotonic() - self.last_in_loop])


def make_sound(path, minutes):
    if os.path.exists(path):
        return
    tmp = path + ".part.wav"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                    "-af", "volume='if(lt(mod(t,5),2),1,0.05)':eval=frame", "-ac", "2", "-t", str(minutes * 60),
                    "-c:a", "pcm_s16le", tmp], check=True)
    os.rename(tmp, path)


def write_library(folder, long_sound, minutes):
    os.makedirs(folder, exist_ok=True)
    records = []
    for i, (name, seconds) in enumerate((("Short tone", 1.0), ("Long tone", minutes * 60.0))):
        sound_id = str(uuid.uuid4()).upper()
        file_name = sound_id + ".wav"
        path = os.path.join(folder, file_name)
        if i == 0:
            with wave.open(path, "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(48000)
                w.writeframes(b"".join(struct.pack("<hh", v, v) for v in
                                       (int(13000 * math.sin(2 * math.pi * 440 * n / 48000)) for n in range(48000))))
        else:
            os.link(long_sound, path)
        records.append({
            "id": sound_id, "name": name, "fileName": file_name, "duration": seconds, "tags": ["tone"],
            "descriptors": ["long"], "origin": "imported", "createdAt": 757382400.0 - i, "nameIsAuto": False,
            "thumbnail": [0.5] * 48,
        })
    import json
    with open(os.path.join(folder, "index.json"), "w") as f:
        json.dump(records, f)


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


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def wait_idle(pid, probe, limit):
    """Waits until the process uses under a tenth of a core for 3 s, looking at its main thread
    about every millisecond meanwhile; returns when that quiet began, None after `limit` s."""
    start = time.monotonic()
    last_cpu, last_at, idle_since = cpu_seconds(pid), start, None
    while True:
        if probe:
            probe.look()
        time.sleep(0.001)
        now = time.monotonic()
        if now - last_at >= 0.5:
            cpu = cpu_seconds(pid)
            busy = (cpu - last_cpu) / (now - last_at)
            last_cpu, last_at = cpu, now
            idle_since = (idle_since or now) if busy < 0.1 else None
            if idle_since and now - idle_since >= 3.0 and now - start > 5.0:
                return idle_since
            if now - start > limit:
                return None


def wait_for_line(process, text, timeout):
    end = time.monotonic() + timeout
    buffered = b""
    while time.monotonic() < end:
        ready, _, _ = select.select([process.stdout], [], [], 0.5)
        if ready:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                return False
            buffered += chunk
            if text.encode() in buffered:
                return True
    return False


def main_window():
    """The main window and the process that shows it (the program may run under a wrapper)."""
    for _ in range(100):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vantorell$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            pid = subprocess.run(["xdotool", "getwindowpid", found[0]], capture_output=True, text=True).stdout
            return int(found[0]), int(pid)
        time.sleep(0.1)
    raise SystemExit("no main window")


def window_origin(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], capture_output=True,
                         text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def shot(path, origin):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", "%dx%d" % WINDOW_SIZE,
                    "-i", "%s+%d,%d" % (os.environ["DISPLAY"], origin[0], origin[1]), "-frames:v", "1", path],
                   check=False)


def run_once(program, args, home, long_sound):
    if os.path.exists(home):
        shutil.rmtree(home)
    env = environment(home)
    write_library(os.path.join(home, "data", "Vantorell", "Library"), long_sound, args.minutes)
    process = subprocess.Popen(["taskset", "-c", args.cpus] + program.split(), env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    pid = None
    try:
        if not wait_for_line(process, "vantorell: library listed", 120):
            raise SystemExit(f"{program}: the library was not listed")
        time.sleep(args.settle)
        window, pid = main_window()
        subprocess.run(["xdotool", "windowsize", "--sync", str(window), str(WINDOW_SIZE[0]), str(WINDOW_SIZE[1])],
                       check=False)
        time.sleep(1.0)
        origin = window_origin(window)
        if args.shot:
            shot(args.shot, origin)
        # At rest before the click: the web engine's start and the first paints are over.
        if wait_idle(pid, None, 120) is None:
            raise SystemExit(f"{program}: never at rest before the click")
        probe = LoopProbe(pid)
        rss_before = status_kib(pid, "VmRSS")
        # A second of looks before the click: what the window does when nothing is asked of it.
        end = time.monotonic() + 1.0
        while time.monotonic() < end:
            probe.look()
            time.sleep(0.001)
        if not probe.stretches:
            raise SystemExit(f"{program}: the main thread is never seen in its event loop")
        before = probe.longest()
        x, y = args.row
        subprocess.run(["xdotool", "mousemove", str(origin[0] + x), str(origin[1] + y), "click", "1"], check=True)
        # Measured from the click's arrival: the stretch that handles the click counts.
        probe.restart()
        clicked = time.monotonic()
        done = wait_idle(pid, probe, args.limit)
        if done is None:
            print(f"  (still busy after {args.limit} s)")
            done = time.monotonic()
        stretches = probe.stretches
        result = {
            "longest_ms": probe.longest() * 1000,
            "over_100ms": sum(t > 0.1 for t in stretches),
            "over_1s": sum(t > 1.0 for t in stretches),
            "away_s": sum(t for t in stretches if t > 0.05),
            "to_idle_s": done - clicked,
            "idle_longest_ms": before * 1000,
            "rss_before_mib": rss_before / 1024,
            "peak_rss_mib": status_kib(pid, "VmHWM") / 1024,
        }
        if args.shot:
            shot(args.shot.replace(".png", "-after.png"), origin)
        return result
    finally:
        if pid:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=int, default=60)
    parser.add_argument("--cpus", default="0,1")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--limit", type=float, default=300.0)
    parser.add_argument("--row", default="290,150", help="the second row, in window coordinates")
    parser.add_argument("--work", default="/tmp/vantorell-open-long-sound")
    parser.add_argument("--shot")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    args.row = tuple(int(v) for v in args.row.split(","))
    program_cpus = {int(c) for part in args.cpus.split(",") for c in
                    (range(int(part.split("-")[0]), int(part.split("-")[-1]) + 1))}
    others = set(os.sched_getaffinity(0)) - program_cpus
    if others:
        os.sched_setaffinity(0, others)
    os.makedirs(args.work, exist_ok=True)
    long_sound = os.path.join(args.work, f"tone-{args.minutes}min-48000-2-s16.wav")
    make_sound(long_sound, args.minutes)
    programs = [p.split("=", 1) for p in args.programs]
    results = {name: [] for name, _ in programs}
    for r in range(args.rounds):
        for name, program in programs:
            home = os.path.join(args.work, "home-" + name)
            load = os.getloadavg()[0]
            result = run_once(program, args, home, long_sound)
            results[name].append(result)
            print(f"round {r + 1} {name} (load {load:.1f} → {os.getloadavg()[0]:.1f}): "
                  + ", ".join(f"{k} {v:.1f}" if isinstance(v, float) else f"{k} {v}" for k, v in result.items()),
                  flush=True)
    for name, runs in results.items():
        print(name + ":")
        for key in runs[0]:
            values = [run[key] for run in runs]
            print(f"  {key}: median {statistics.median(values):.1f} [{min(values):.1f}–{max(values):.1f}]")


if __name__ == "__main__":
    main()
