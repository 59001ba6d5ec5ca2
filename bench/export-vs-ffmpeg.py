#!/usr/bin/env python3
"""Whole-process export timings: bench_ExportOnce (one or more builds) against ffmpeg's same conversion.

    bench/export-vs-ffmpeg.py [--pairs N] [--cpus 0,1] [--minutes 10] [--source wav|mp3]
                              [--preset anyEditor|shortForm|studio] [--fade 0.5] [--out FOLDER]
                              BINARY [BINARY...]

Each round runs ffmpeg and then every binary once, in turn (alternating, so load changes hit all
alike), pinned with taskset. Prints per binary the wall time, its ratio to the ffmpeg run of the
same round (median and range), the same for CPU time (user + system), and the peak resident set above the same binary exporting a
0.1 s file (the process at rest). The fixture is pink noise with a 440 Hz tone, stereo 44.1 kHz,
made by ffmpeg in a temporary folder (kept between runs under /tmp/vantorell-export-bench).
"""
import argparse
import os
import statistics
import subprocess
import time

FOLDER = "/tmp/vantorell-export-bench"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def fixture(minutes, kind):
    os.makedirs(FOLDER, exist_ok=True)
    seconds = round(minutes * 60, 3)
    wav = os.path.join(FOLDER, f"noise-tone-{seconds:g}s-44100-2-s16.wav")
    if not os.path.exists(wav):
        ffmpeg("-f", "lavfi", "-i", f"anoisesrc=d={seconds}:c=pink:r=44100:a=0.25", "-f", "lavfi", "-i",
               f"sine=frequency=440:sample_rate=44100:duration={seconds}", "-filter_complex",
               "[0][1]amerge=inputs=2[a]", "-map", "[a]", "-c:a", "pcm_s16le", wav)
    if kind == "wav":
        return wav
    mp3 = wav[:-4] + ".mp3"
    if not os.path.exists(mp3):
        ffmpeg("-i", wav, mp3)
    return mp3


def run(command, cpus):
    """Wall seconds, peak resident bytes and CPU seconds (user + system) of one whole process."""
    start = time.perf_counter()
    proc = subprocess.Popen(["taskset", "-c", cpus, *command], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"failed: {' '.join(command)}")
    return wall, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--cpus", default="0,1")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--source", choices=["wav", "mp3"], default="wav")
    parser.add_argument("--preset", choices=["anyEditor", "shortForm", "studio"], default="anyEditor")
    parser.add_argument("--fade", type=float, default=0)
    parser.add_argument("--out", default=FOLDER, help="folder of the outputs (and of our spill file)")
    parser.add_argument("binaries", nargs="+")
    a = parser.parse_args()

    source = fixture(a.minutes, a.source)
    tiny = fixture(0.1 / 60, "wav")
    ext = "m4a" if a.preset == "shortForm" else "wav"
    out = os.path.join(a.out, f"out.{ext}")
    codec = ["-c:a", "aac", "-b:a", "256k"] if a.preset == "shortForm" else ["-c:a", "pcm_s24le"]
    reference = ["ffmpeg", "-v", "error", "-y", "-i", source, "-ar", "48000", *codec, out]

    def ours(binary, path):
        command = [binary, path, out, a.preset]
        if a.fade > 0:
            command += [str(a.fade), str(a.fade)]
        return command

    rest = {b: run(ours(b, tiny), a.cpus)[1] for b in a.binaries}
    times = {b: [] for b in a.binaries}
    ratios = {b: [] for b in a.binaries}
    cpu_ratios = {b: [] for b in a.binaries}
    peaks = {b: [] for b in a.binaries}
    refs = []
    ref_cpus = []
    with open("/proc/loadavg") as f:
        load_before = f.read().split()[:3]
    for _ in range(a.pairs):
        ref, _, ref_cpu = run(reference, a.cpus)
        refs.append(ref)
        ref_cpus.append(ref_cpu)
        for b in a.binaries:
            wall, peak, cpu = run(ours(b, source), a.cpus)
            times[b].append(wall)
            ratios[b].append(wall / ref)
            cpu_ratios[b].append(cpu / ref_cpu)
            peaks[b].append(peak - rest[b])
    with open("/proc/loadavg") as f:
        load_after = f.read().split()[:3]

    print(f"source {os.path.basename(source)}, preset {a.preset}, fades {a.fade} s, {a.pairs} rounds, "
          f"outputs in {a.out}, taskset -c {a.cpus}, load {' '.join(load_before)} -> {' '.join(load_after)}")
    print(f"ffmpeg: median {statistics.median(refs):.3f} s ({min(refs):.3f}-{max(refs):.3f}), "
          f"CPU {statistics.median(ref_cpus):.3f} s")
    for b in a.binaries:
        print(f"{b}: median {statistics.median(times[b]):.3f} s ({min(times[b]):.3f}-{max(times[b]):.3f}), "
              f"ratio median {statistics.median(ratios[b]):.2f}x ({min(ratios[b]):.2f}-{max(ratios[b]):.2f}), "
              f"CPU ratio median {statistics.median(cpu_ratios[b]):.2f}x ({min(cpu_ratios[b]):.2f}-{max(cpu_ratios[b]):.2f}), "
              f"peak above rest {max(peaks[b]) / 2**20:.0f} MiB")


if __name__ == "__main__":
    main()
