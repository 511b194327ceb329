#!/usr/bin/env python3
"""Times a merge of 64 shards of W1 beside the cost of reading its input.

usage: merge_bench.py BUILD_DIR DATA_DIR

The shards' JSON lines are written first (not timed) and the merge is
checked to be the one run's bytes. "Reading its input" is the merge's own
reading alone: every line read, parsed and taken back into its outcome
(varnolt_mergebench), without the checks, the rendering or the writing; the
target is a merge within twice that. `cat` of the same files is shown
beside it.
"""
import glob
import os
import subprocess
import sys
import tempfile
import time

REPEATS = 5
SHARDS = 64
MERGE_READ_TARGET = 2.0


def best_time(argv, repeats=REPEATS):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        with open(os.devnull, "wb") as out:
            status = subprocess.run(argv, stdout=out, stderr=subprocess.DEVNULL).returncode
        best = min(best, time.perf_counter() - start)
        if status not in (0, 1):
            sys.exit("%s failed with status %d" % (argv[0], status))
    return best


def main():
    build, data = sys.argv[1], sys.argv[2]
    check = os.path.join(build, "bin", "varnolt-check")
    reader = os.path.join(build, "bench", "varnolt_mergebench")
    if not os.path.exists(reader):
        print("== Merge: varnolt_mergebench is not built in %s" % build)
        return 0
    instances = os.path.join(data, "w1", "instances")
    solutions = sorted(glob.glob(os.path.join(data, "w1", "solutions", "*.sol")))
    run = [check, "--variant", "A", "--instances", instances]
    with tempfile.TemporaryDirectory() as tmp:
        shards = []
        for k in range(1, SHARDS + 1):
            path = os.path.join(tmp, "shard-%02d.jsonl" % k)
            with open(path, "wb") as out:
                subprocess.run(run + ["--format", "jsonl", "--shard", "%d/%d" % (k, SHARDS)] + solutions,
                               stdout=out, check=False)
            shards.append(path)
        merge = [check, "--merge", "--variant", "A", "--instances", instances, "--format", "jsonl"] + shards
        one = subprocess.run(run + ["--format", "jsonl"] + solutions, stdout=subprocess.PIPE).stdout
        merged = subprocess.run(merge, stdout=subprocess.PIPE).stdout
        if merged != one:
            sys.exit("the merge of %d shards of W1 is not the one run's JSON lines" % SHARDS)
        size = sum(os.path.getsize(p) for p in shards)
        lines = one.count(b"\n")
        merge_s = best_time(merge)
        merge_text_s = best_time(merge[:-len(shards) - 2] + ["--format", "text"] + shards)
        read_s = float("inf")
        for _ in range(REPEATS):
            out = subprocess.run([reader, "1"] + shards, stdout=subprocess.PIPE, check=True).stdout.split()
            read_s = min(read_s, float(out[0]))
        cat_s = best_time(["cat"] + shards)
    ratio = merge_s / read_s
    print("== Merge of %d shards of W1 (%.1f MB, %d JSON lines); load %.1f" %
          (SHARDS, size / 1e6, lines, os.getloadavg()[0]))
    print("  merge, --format jsonl: %.3f s; --format text: %.3f s" % (merge_s, merge_text_s))
    print("  reading its input (parsed into outcomes, nothing else): %.3f s; cat: %.3f s" % (read_s, cat_s))
    print("  merge / reading = %.2f (target <= %.1f: the cost of reading its input twice) %s" %
          (ratio, MERGE_READ_TARGET, "OK" if ratio <= MERGE_READ_TARGET else "OVER"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
