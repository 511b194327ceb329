#!/usr/bin/env python3
"""Runs varnolt-check (one job) beside floor, the least work that gives the
same rows, on each workload, interleaved, and prints the medians, the ratio
and varnolt-check's peak memory. varnolt-check's standard output must equal
the saved reference (bench/reference.sha256, one "workload sha256" a line),
and so must its W1 risk figures in JSON lines (W1-RISK).

usage: floor.py BUILD_DIR DATA_DIR FLOOR_SOURCE [--record]

--record writes the reference from this build's outputs instead of checking.
"""
import glob
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time

RUNS = 5  # interleaved pairs per workload; the medians count
# The ratios of two modes of varnolt-check itself (--jobs, --format) take
# under a second a pair: more pairs, so that their medians hold still on a
# shared machine.
RATIO_RUNS = 15
RATIO_TARGET = 1.5
MEMORY_TARGET_MB = 16.0
JOBS_TARGET = 0.6    # --jobs 2 against --jobs 1 on the 64 files
JSONL_TARGET = 1.5   # --format jsonl against the text log on W1
PER_LINE_TARGET = 1.0  # cost per line on a million lines against 20,000 of the same shape
RISK_SAMPLES = 20  # the Monte Carlo samples of the saved W1 risk output
HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "reference.sha256")
TIME = shutil.which("time", path="/usr/bin:/bin")

# (name, data folder, variant, what it measures)
WORKLOADS = [
    ("W1", "w1", "A", "W1-shaped lines"),
    ("RES", "res", "B", "result rows"),
    ("VER", "ver", "B", "verdicts"),
    ("LONG", "w2", "B", "long lines"),
    ("MEGA20K", "mega20k", "B", "20,000 short lines"),
    ("MEGA", "mega", "B", "a million short lines"),
    ("F64", "f64", "A", "64 files"),
]


def files_of(data, folder):
    return (os.path.join(data, folder, "instances"),
            sorted(glob.glob(os.path.join(data, folder, "solutions", "*.sol"))))


def count_lines(paths):
    n = 0
    for p in paths:
        with open(p, "rb") as f:
            n += sum(1 for _ in f)
    return n


def run(argv, out_path, memory_file):
    """(wall seconds, peak MB) of one run with standard output into out_path."""
    if TIME:
        argv = [TIME, "-f", "%M", "-o", memory_file] + argv
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.run(argv, stdout=out, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
    if proc.returncode not in (0, 1):
        sys.exit("%s failed with status %d: %s" % (argv[0], proc.returncode, proc.stderr.decode("utf-8", "replace")))
    peak = float("nan")
    if TIME:
        with open(memory_file) as f:
            peak = int(f.read().split()[-1]) / 1024.0
    return elapsed, peak


def interleaved(commands, out_paths, memory_file, runs=RUNS):
    """Runs the commands in turn, runs times; per command (median wall seconds, largest peak MB)."""
    times = [[] for _ in commands]
    peaks = [0.0 for _ in commands]
    for _ in range(runs):
        for k, argv in enumerate(commands):
            t, m = run(argv, out_paths[k], memory_file)
            times[k].append(t)
            peaks[k] = max(peaks[k], m)
    return [(statistics.median(t), p) for t, p in zip(times, peaks)]


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def sha256_placed(path, data):
    """The digest of an output that names files by their full paths (JSON lines), with the
    data folder's path written as DATA, so that it does not depend on where the build is."""
    with open(path, "rb") as f:
        text = f.read()
    return hashlib.sha256(text.replace(os.path.abspath(data).encode(), b"DATA")).hexdigest()


def build_floor(source, build):
    exe = os.path.join(build, "bench", "floor")
    if not os.path.isfile(exe) or os.path.getmtime(exe) < os.path.getmtime(source):
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        subprocess.run(["g++", "-O2", "-march=x86-64", "-std=c++17", "-o", exe, source], check=True)
    return exe


def main():
    args = [a for a in sys.argv[1:] if a != "--record"]
    record = "--record" in sys.argv[1:]
    if len(args) != 3:
        sys.exit(__doc__)
    build, data, source = args
    if not os.path.isfile(source):
        print("Floor: no %s, nothing to compare with." % source)
        return
    floor = build_floor(source, build)
    checker = os.path.join(build, "bin", "varnolt-check")
    out_dir = os.path.join(data, "out")
    os.makedirs(out_dir, exist_ok=True)
    memory_file = os.path.join(out_dir, "floor-peak-memory")
    reference = {}
    if os.path.isfile(REFERENCE):
        with open(REFERENCE) as f:
            reference = dict(line.split() for line in f if line.strip())
    recorded = {}
    all_met = True
    per_line = {}
    print("== Beside the floor (%d interleaved runs each, medians; varnolt-check --jobs 1)" % RUNS)
    print("  %-8s %-22s %9s %10s %10s %7s %9s  %s" %
          ("workload", "what", "lines", "checker s", "floor s", "ratio", "peak", "output"))
    for name, folder, variant, what in WORKLOADS:
        instances, solutions = files_of(data, folder)
        lines = count_lines(solutions)
        ours = [checker, "--jobs", "1", "--variant", variant, "--instances", instances] + solutions
        theirs = [floor, "-" + variant, instances] + solutions
        ours_out = os.path.join(out_dir, name + ".floor-ours")
        (t_ours, m_ours), (t_floor, _) = interleaved([ours, theirs], [ours_out, os.devnull], memory_file)
        digest = sha256(ours_out)
        recorded[name] = digest
        if record:
            same = "recorded"
        elif name not in reference:
            same = "NO REFERENCE"
            all_met = False
        elif reference[name] == digest:
            same = "as saved"
        else:
            same = "DIFFERS from the saved reference"
            all_met = False
        ratio = t_ours / t_floor
        all_met &= ratio <= RATIO_TARGET and m_ours <= MEMORY_TARGET_MB
        per_line[name] = t_ours / lines
        print("  %-8s %-22s %9d %10.3f %10.3f %6.2fx %6.1f MB  %s" %
              (name, what, lines, t_ours, t_floor, ratio, m_ours, same))
    print("  targets: ratio <= %.1fx, peak <= %.0f MB" % (RATIO_TARGET, MEMORY_TARGET_MB))

    growth = per_line["MEGA"] / per_line["MEGA20K"]
    met = growth <= PER_LINE_TARGET
    all_met &= met
    print("  cost per line, a million lines / 20,000 lines: %.2f (%.2f us / %.2f us); target <= %.1f: %s" %
          (growth, per_line["MEGA"] * 1e6, per_line["MEGA20K"] * 1e6, PER_LINE_TARGET, "met" if met else "MISSED"))

    instances, solutions = files_of(data, "f64")
    base = [checker, "--variant", "A", "--instances", instances]
    outs = [os.path.join(out_dir, "F64.jobs1"), os.path.join(out_dir, "F64.jobs2")]
    (t1, _), (t2, _) = interleaved([base + ["--jobs", "1"] + solutions, base + ["--jobs", "2"] + solutions],
                                   outs, memory_file, RATIO_RUNS)
    met = t2 / t1 <= JOBS_TARGET
    all_met &= met
    same = sha256(outs[0]) == sha256(outs[1])
    all_met &= same
    print("  64 files, --jobs 2 / --jobs 1: %.2f (%.3f s / %.3f s, medians of %d), %s; target <= %.1f: %s" %
          (t2 / t1, t2, t1, RATIO_RUNS, "the same bytes" if same else "OUTPUTS DIFFER", JOBS_TARGET, "met" if met else "MISSED"))

    instances, solutions = files_of(data, "w1")
    base = [checker, "--jobs", "1", "--variant", "A", "--instances", instances]
    outs = [os.path.join(out_dir, "W1.floor-text"), os.path.join(out_dir, "W1.floor-jsonl")]
    (tt, _), (tj, _) = interleaved([base + solutions, base + ["--format", "jsonl"] + solutions], outs, memory_file,
                                   RATIO_RUNS)
    met = tj / tt <= JSONL_TARGET
    all_met &= met
    digest = recorded["W1-JSONL"] = sha256_placed(outs[1], data)
    same = "recorded" if record else "as saved" if reference.get("W1-JSONL") == digest else "DIFFERS from the saved reference"
    all_met &= same != "DIFFERS from the saved reference"
    print("  W1, --format jsonl / text: %.2f (%.3f s / %.3f s, medians of %d); target <= %.1f: %s; output %s" %
          (tj / tt, tj, tt, RATIO_RUNS, JSONL_TARGET, "met" if met else "MISSED", same))

    # The risk figures, analytic and sampled, on W1 (not timed: make bench's risk part times them).
    out = os.path.join(out_dir, "W1.floor-risk")
    run(base + ["--format", "jsonl", "--risk", "--samples", str(RISK_SAMPLES)] + solutions, out, memory_file)
    digest = recorded["W1-RISK"] = sha256_placed(out, data)
    same = "recorded" if record else "as saved" if reference.get("W1-RISK") == digest else "DIFFERS from the saved reference"
    all_met &= same != "DIFFERS from the saved reference"
    print("  W1, --format jsonl --risk --samples %d: output %s" % (RISK_SAMPLES, same))

    if record:
        with open(REFERENCE, "w") as f:
            for name in [w[0] for w in WORKLOADS] + ["W1-JSONL", "W1-RISK"]:
                f.write("%s %s\n" % (name, recorded[name]))
        print("  reference written to %s" % REFERENCE)
    print("Floor: all targets met." if all_met else "Floor: some targets MISSED.")


if __name__ == "__main__":
    main()
