#!/usr/bin/env python3
"""Whole-process export timings: bench_ExportOnce (one or more builds) against ffmpeg doing the same job.

    bench/export-vs-ffmpeg.py [--pairs N] [--cpus 0,1] [--minutes 10] [--source wav|mp3]
                              [--preset anyEditor|shortForm|studio] [--fade 0.5]
                              [--start SECONDS --length SECONDS] [--out FOLDER]
                              BINARY [BINARY...]

Two references, each a whole job as a user would script it with ffmpeg:
- "two passes" (the same job as a levelled export): `ffmpeg -i SRC -af [fades,]volumedetect -f null -`
  to measure the peak, then `ffmpeg -i SRC -af [fades,]volume=GAINdB -ar 48000 -c:a pcm_s24le OUT`
  with the gain that brings it to -1 dBFS; its time is the two processes' together;
- "one conversion" (the floor: it does not level): `ffmpeg -i SRC [-af fades] -ar 48000 -c:a pcm_s24le OUT`.
With --start and --length both read the part (`-ss START -t LENGTH` before `-i`) and ours exports
it (bench_ExportOnce SRC OUT PRESET FADE FADE START END). The fades' placement needs the range's
length, which ffmpeg is given (taken once with ffprobe, outside the timing).

Each round runs the one conversion, the two passes and then every binary once, in turn
(alternating, so load changes hit all alike), all pinned with the same taskset. Prints per binary
the wall time, its ratio to each reference of the same round (median and range), the same for CPU
time (user + system), and the peak resident set above the same binary exporting a 0.1 s file (the
process at rest), with the load average (/proc/loadavg) before and after. The fixture is pink
noise with a 440 Hz tone, stereo 44.1 kHz, made by ffmpeg in a temporary folder (kept between runs
under /tmp/vantorell-export-bench).
"""
import argparse
import os
import re
import subprocess

from whole_process import loadavg, run, spread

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


def duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                         check=True, capture_output=True, text=True).stdout
    return float(out.strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--cpus", default="0,1")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--source", choices=["wav", "mp3"], default="wav")
    parser.add_argument("--preset", choices=["anyEditor", "shortForm", "studio"], default="anyEditor")
    parser.add_argument("--fade", type=float, default=0)
    parser.add_argument("--start", type=float, default=None, help="export the part from here (seconds)")
    parser.add_argument("--length", type=float, default=None, help="of this length (seconds)")
    parser.add_argument("--out", default=FOLDER, help="folder of the outputs (and of our spill file)")
    parser.add_argument("binaries", nargs="+")
    a = parser.parse_args()
    if (a.start is None) != (a.length is None):
        raise SystemExit("--start and --length go together")

    source = fixture(a.minutes, a.source)
    tiny = fixture(0.1 / 60, "wav")
    ext = "m4a" if a.preset == "shortForm" else "wav"
    out = os.path.join(a.out, f"out.{ext}")
    codec = ["-c:a", "aac", "-b:a", "256k"] if a.preset == "shortForm" else ["-c:a", "pcm_s24le"]
    part = ["-ss", f"{a.start:g}", "-t", f"{a.length:g}"] if a.start is not None else []
    span = a.length if a.start is not None else duration(source)
    fades = []
    if a.fade > 0:
        fades = [f"afade=t=in:d={a.fade:g}", f"afade=t=out:st={span - a.fade:.6f}:d={a.fade:g}"]

    def one_conversion():
        command = ["ffmpeg", "-v", "error", "-y", *part, "-i", source]
        if fades:
            command += ["-af", ",".join(fades)]
        return run([*command, "-ar", "48000", *codec, out], a.cpus)

    def two_passes():
        wall1, peak1, cpu1, err = run(["ffmpeg", "-hide_banner", "-nostats", *part, "-i", source, "-af",
                                       ",".join([*fades, "volumedetect"]), "-f", "null", "-"], a.cpus, capture=True)
        found = re.search(r"max_volume: (-?[\d.]+) dB", err)
        if not found:
            raise SystemExit("volumedetect gave no max_volume")
        gain = -1 - float(found.group(1)) if a.preset != "studio" else 0
        wall2, peak2, cpu2, _ = run(["ffmpeg", "-v", "error", "-y", *part, "-i", source, "-af",
                                     ",".join([*fades, f"volume={gain:.2f}dB"]), "-ar", "48000", *codec, out], a.cpus)
        return wall1 + wall2, max(peak1, peak2), cpu1 + cpu2, ""

    def ours(binary, path):
        command = [binary, path, out, a.preset]
        if a.fade > 0 or a.start is not None:
            command += [f"{a.fade:g}", f"{a.fade:g}"]
        if a.start is not None:
            command += [f"{a.start:g}", f"{a.start + a.length:g}"]
        return command

    rest = {b: run([b, tiny, out, a.preset], a.cpus)[1] for b in a.binaries}
    refs = {"one conversion": one_conversion, "two passes": two_passes}
    ref_walls = {r: [] for r in refs}
    ref_cpus = {r: [] for r in refs}
    walls = {b: [] for b in a.binaries}
    cpus = {b: [] for b in a.binaries}
    ratios = {(b, r, k): [] for b in a.binaries for r in refs for k in ("wall", "cpu")}
    peaks = {b: [] for b in a.binaries}
    load_before = loadavg()
    for _ in range(a.pairs):
        round_refs = {}
        for r, job in refs.items():
            wall, _, cpu, _ = job()
            ref_walls[r].append(wall)
            ref_cpus[r].append(cpu)
            round_refs[r] = (wall, cpu)
        for b in a.binaries:
            wall, peak, cpu, _ = run(ours(b, source), a.cpus)
            walls[b].append(wall)
            cpus[b].append(cpu)
            peaks[b].append(peak - rest[b])
            for r, (ref_wall, ref_cpu) in round_refs.items():
                ratios[(b, r, "wall")].append(wall / ref_wall)
                ratios[(b, r, "cpu")].append(cpu / ref_cpu)
    load_after = loadavg()

    what = f"part {a.start:g}+{a.length:g} s of " if a.start is not None else ""
    print(f"{what}{os.path.basename(source)}, preset {a.preset}, fades {a.fade} s, {a.pairs} rounds, "
          f"outputs in {a.out}, taskset -c {a.cpus}, load {load_before} -> {load_after}")
    for r in refs:
        print(f"ffmpeg {r}: wall {spread(ref_walls[r], ' s', 3)}, CPU {spread(ref_cpus[r], ' s', 3)}")
    for b in a.binaries:
        print(f"{b}: wall {spread(walls[b], ' s', 3)}, CPU {spread(cpus[b], ' s', 3)}, "
              f"peak above rest {max(peaks[b]) / 2**20:.0f} MiB")
        for r in refs:
            print(f"    / {r}: wall {spread(ratios[(b, r, 'wall')])}, CPU {spread(ratios[(b, r, 'cpu')])}")


if __name__ == "__main__":
    main()
