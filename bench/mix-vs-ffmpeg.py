#!/usr/bin/env python3
"""Whole-process Studio mixdown timings: bench_MixOnce (one or more builds) against ffmpeg's amix.

    bench/mix-vs-ffmpeg.py [--pairs N] [--cpus 0,1] [--clips 16] [--seconds 30] [--out FOLDER]
                           BINARY [BINARY...]

The inputs are CLIPS stereo 48 kHz 32-bit float WAV files of SECONDS each (a tone with pink noise,
each its own pitch and noise), made once by ffmpeg under /tmp/vantorell-mix-bench. Our side:
`bench_MixOnce OUT F1 ... Fn` (each clip placed 2 s after the one before, rendered, mixed and written
as a float WAV). Reference, the same job: `ffmpeg -i F1 ... -i Fn -filter_complex
"[k]adelay=2000k:all=1[dk];...;[d0]...amix=inputs=n:normalize=0:duration=longest" -c:a pcm_f32le OUT`.

Each round runs ffmpeg and then every binary once, in turn, all pinned with the same taskset. Prints
per binary the wall and CPU (user + system) time and their ratios to the ffmpeg run of the same round
(median and range), its peak resident set, and the load average (/proc/loadavg) before and after.
"""
import argparse
import os
import subprocess

from whole_process import loadavg, run, spread

FOLDER = "/tmp/vantorell-mix-bench"


def fixtures(clips, seconds):
    os.makedirs(FOLDER, exist_ok=True)
    paths = []
    for k in range(clips):
        path = os.path.join(FOLDER, f"clip-{k}-{seconds:g}s-48000-2-f32.wav")
        if not os.path.exists(path):
            subprocess.run(["ffmpeg", "-v", "error", "-y",
                            "-f", "lavfi", "-i", f"anoisesrc=d={seconds}:c=pink:r=48000:a=0.1:s={k + 1}",
                            "-f", "lavfi", "-i", f"sine=frequency={220 + 30 * k}:sample_rate=48000:duration={seconds}",
                            "-filter_complex", "[0][1]amerge=inputs=2[a]", "-map", "[a]", "-c:a", "pcm_f32le", path],
                           check=True)
        paths.append(path)
    return paths


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--cpus", default="0,1")
    parser.add_argument("--clips", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--out", default="/dev/shm", help="folder of the outputs")
    parser.add_argument("binaries", nargs="+")
    a = parser.parse_args()

    sources = fixtures(a.clips, a.seconds)
    out = os.path.join(a.out, "mix.wav")
    graph = "".join(f"[{k}]adelay={2000 * k}:all=1[d{k}];" for k in range(a.clips))
    graph += "".join(f"[d{k}]" for k in range(a.clips))
    graph += f"amix=inputs={a.clips}:normalize=0:duration=longest"
    reference = ["ffmpeg", "-v", "error", "-y"]
    for s in sources:
        reference += ["-i", s]
    reference += ["-filter_complex", graph, "-c:a", "pcm_f32le", out]

    ref_walls, ref_cpus = [], []
    walls = {b: [] for b in a.binaries}
    cpus = {b: [] for b in a.binaries}
    peaks = {b: [] for b in a.binaries}
    wall_ratios = {b: [] for b in a.binaries}
    cpu_ratios = {b: [] for b in a.binaries}
    load_before = loadavg()
    for _ in range(a.pairs):
        ref_wall, _, ref_cpu, _ = run(reference, a.cpus)
        ref_walls.append(ref_wall)
        ref_cpus.append(ref_cpu)
        for b in a.binaries:
            wall, peak, cpu, _ = run([b, out, *sources], a.cpus)
            walls[b].append(wall)
            cpus[b].append(cpu)
            peaks[b].append(peak)
            wall_ratios[b].append(wall / ref_wall)
            cpu_ratios[b].append(cpu / ref_cpu)
    load_after = loadavg()

    print(f"{a.clips} clips of {a.seconds:g} s, {a.pairs} rounds, outputs in {a.out}, taskset -c {a.cpus}, "
          f"load {load_before} -> {load_after}")
    print(f"ffmpeg amix: wall {spread(ref_walls, ' s', 3)}, CPU {spread(ref_cpus, ' s', 3)}")
    for b in a.binaries:
        print(f"{b}: wall {spread(walls[b], ' s', 3)}, CPU {spread(cpus[b], ' s', 3)}, "
              f"peak {max(peaks[b]) / 2**20:.0f} MiB")
        print(f"    / amix: wall {spread(wall_ratios[b])}, CPU {spread(cpu_ratios[b])}")


if __name__ == "__main__":
    main()
