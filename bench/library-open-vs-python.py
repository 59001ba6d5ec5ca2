#!/usr/bin/env python3
"""The background opening of a library (bench_LibraryOpenOnce) against a Python open of the same index.

    bench/library-open-vs-python.py [--rounds 9] [--cpus 0,1] [--count 50000] [--folder F]
                                    NAME=BINARY [NAME=BINARY...]

The library folder (index.json of COUNT sounds with all keys and a thumbnail each, and an empty
file for each sound) is written once by the first binary's `make` into FOLDER (default
/tmp/vantorell-open-bench-COUNT). Each round runs the Python reference and then every binary
once, in turn, pinned with taskset, each in a process of its own. Each prints its own times of
the opening (wall, and CPU of all its threads); the figures are in process, from just before the
opening starts until the records are in hand. The reference reads and parses index.json with
Python's json module, lists the folder and keeps the records whose file is there (PYTHON below).
Prints per binary its CPU and wall times and their ratios to the reference of the same round,
median and range.
"""
import argparse
import os
import re
import statistics
import subprocess

PYTHON = r"""
import json, os, sys, time
folder = sys.argv[1]
wall, cpu = time.perf_counter(), time.process_time()
with open(os.path.join(folder, "index.json"), "rb") as f:
    records = json.load(f)
present = set(os.listdir(folder))
items = [r for r in records if r["fileName"] in present]
print(f"{len(items)} sounds, wall {(time.perf_counter() - wall) * 1000:.1f} ms, cpu {(time.process_time() - cpu) * 1000:.1f} ms")
"""

LINE = re.compile(rb"(\d+) sounds, wall ([\d.]+) ms, cpu ([\d.]+) ms")


def run(command, cpus):
    out = subprocess.run(["taskset", "-c", cpus, *command], check=True, capture_output=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    match = LINE.search(out)
    if not match:
        raise SystemExit(f"no figures from {' '.join(command)}: {out!r}")
    return int(match[1]), float(match[2]), float(match[3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--cpus", default="0,1")
    parser.add_argument("--count", type=int, default=50000)
    parser.add_argument("--folder")
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    binaries = [b.split("=", 1) for b in args.binaries]
    folder = args.folder or f"/tmp/vantorell-open-bench-{args.count}"
    if not os.path.exists(os.path.join(folder, "index.json")):
        os.makedirs(folder, exist_ok=True)
        subprocess.run([binaries[0][1], "make", folder, str(args.count)], check=True,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    reference = ["python3", "-c", PYTHON, folder]
    run(reference, args.cpus)
    for _, binary in binaries:
        run([binary, "open", folder], args.cpus)
    rows = {name: [] for name, _ in binaries}
    python = []
    for _ in range(args.rounds):
        count, wall, cpu = run(reference, args.cpus)
        python.append((wall, cpu))
        for name, binary in binaries:
            got, w, c = run([binary, "open", folder], args.cpus)
            if got != count:
                raise SystemExit(f"{name} opened {got} sounds, the reference {count}")
            rows[name].append((w, c, w / wall, c / cpu))

    def summary(values, digits=0):
        return f"{statistics.median(values):.{digits}f} [{min(values):.{digits}f}-{max(values):.{digits}f}]"

    print(f"python3 reference: cpu {summary([c for _, c in python])} ms, wall {summary([w for w, _ in python])} ms")
    for name, values in rows.items():
        print(f"{name}: cpu {summary([v[1] for v in values])} ms, wall {summary([v[0] for v in values])} ms; "
              f"ratio to the reference: cpu {summary([v[3] for v in values], 2)}, wall {summary([v[2] for v in values], 2)}")


if __name__ == "__main__":
    main()
