"""Helpers of the whole-process benchmark scripts (export-vs-ffmpeg.py, mix-vs-ffmpeg.py)."""
import os
import statistics
import subprocess
import time


def run(command, cpus, capture=False):
    """Wall seconds, peak resident bytes, CPU seconds (user + system) of one whole process pinned
    with taskset, and its standard error when asked."""
    start = time.perf_counter()
    proc = subprocess.Popen(["taskset", "-c", cpus, *command], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE if capture else None)
    err = proc.stderr.read().decode() if capture else ""
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"failed: {' '.join(command)}")
    return wall, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime, err


def loadavg():
    """The 1-, 5- and 15-minute load averages."""
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def spread(values, unit="x", digits=2):
    """Median (min-max)."""
    return (f"{statistics.median(values):.{digits}f}{unit} "
            f"({min(values):.{digits}f}-{max(values):.{digits}f})")
