#!/usr/bin/python3
"""varnolt.dask on two local worker processes beside one varnolt-check --jobs 1.

usage: dask_bench.py BUILD_DIR DATA_DIR

The files: the first LINES lines of each of F64's 64 solution files (W1's
shape: 10 ORs, 200 surgeries), checked with --risk --samples SAMPLES, a risk
study where each line costs far more than its JSON object. One run of
varnolt-check --jobs 1 --format jsonl writes them to a file; varnolt.dask
checks them over a LocalCluster of 2 worker processes of one thread each,
already running (its start is timed apart and left out: a user with a
running cluster does not pay it), every object read into a dict. Both
outputs must be the same objects. The faster of REPEATS runs each.
Target: the Dask run at most 0.7 x the one run. Without --risk the same
files are timed too, for information only: there the calling process's
reading of the objects costs more than the check itself.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

TARGET = 0.7
FILES = 64
LINES = 50
SAMPLES = 4000
REPEATS = 2


def one_run(checker, instances, files, extra, out_path):
    args = [checker, "--jobs", "1", "--variant", "A", "--instances", instances, "--format", "jsonl"] + extra
    with open(out_path, "wb") as out:
        t = time.perf_counter()
        done = subprocess.run(args + ["--"] + files, stdout=out, stdin=subprocess.DEVNULL, check=False)
        elapsed = time.perf_counter() - t
    assert done.returncode in (0, 1), "varnolt-check exited with %d" % done.returncode
    return elapsed


def dask_run(varnolt_dask, client, instances, files, options):
    t = time.perf_counter()
    objects = list(varnolt_dask.check_files(files, client, instances=instances, variant="A", **options))
    return time.perf_counter() - t, objects


def same_objects(objects, path):
    with open(path, "rb") as f:
        lines = f.read().splitlines()
    return len(lines) == len(objects) and all(json.loads(line) == o for line, o in zip(lines, objects))


def main():
    build, data = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(build, "python"))
    import varnolt.dask
    from dask.distributed import Client, LocalCluster

    checker = os.path.join(build, "bin", "varnolt-check")
    instances = os.path.join(data, "f64", "instances")
    source = sorted(os.path.join(data, "f64", "solutions", n) for n in os.listdir(os.path.join(data, "f64", "solutions")))
    assert len(source) == FILES, "F64 has %d files" % len(source)
    all_met = True
    with tempfile.TemporaryDirectory(prefix="varnolt-dask-bench-") as scratch:
        files = []
        for path in source:
            with open(path, "rb") as f:
                head = b"".join(f.readline() for _ in range(LINES))
            files.append(os.path.join(scratch, os.path.basename(path)))
            with open(files[-1], "wb") as f:
                f.write(head)
        out = os.path.join(scratch, "one-run.jsonl")
        t = time.perf_counter()
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                          silence_logs=40) as cluster, Client(cluster) as client:
            started = time.perf_counter() - t
            print("varnolt.dask, 2 local worker processes of 1 thread (cluster started in %.2f s, not counted), "
                  "%d files of %d W1-shaped lines:" % (started, FILES, LINES))
            for what, extra, options, timed in (
                    ("--risk --samples %d" % SAMPLES, ["--risk", "--samples", str(SAMPLES)],
                     dict(risk=True, samples=SAMPLES), True),
                    ("no risk figures", [], {}, False)):
                t_one = min(one_run(checker, instances, files, extra, out) for _ in range(REPEATS))
                runs = [dask_run(varnolt.dask, client, instances, files, options) for _ in range(REPEATS)]
                t_dask = min(t for t, _ in runs)
                same = same_objects(runs[-1][1], out)
                ratio = t_dask / t_one
                line = "  %-24s one run --jobs 1 %7.3f s, Dask %7.3f s: %.2fx, %s" % (
                    what, t_one, t_dask, ratio, "the same objects" if same else "OBJECTS DIFFER")
                all_met &= same
                if timed:
                    met = ratio <= TARGET
                    all_met &= met
                    line += "; target <= %.1fx: %s" % (TARGET, "met" if met else "MISSED")
                else:
                    line += " (for information)"
                print(line)
    print("  load average: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("Dask: the target met." if all_met else "Dask: the target MISSED.")


if __name__ == "__main__":
    main()
