#!/usr/bin/env python3
"""Runs the workloads that generate.py wrote through varnolt-check (standard
output and --log) and through the plain-Python peer checker, side by side, and
prints lines per second, the ratio, time per planned slot and peak memory.

usage: workloads.py BUILD_DIR DATA_DIR PEER_CHECKER [PEER_RISK]

With PEER_RISK (peer_risk.py, run with Debian's python3 and its numpy)
`varnolt-check --risk --samples N` (and the risk engine alone, when
varnolt_riskbench is built) is compared with it at the same N, and what
`--risk` adds to the W1 run with the W1 text run.
"""
import glob
import os
import resource
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
import page_timing  # noqa: E402

REPEATS = 5  # runs of varnolt-check and the window per mode; the fastest counts
# (the structured formats' runs alternate with text runs, the ratio between the fastest of each)
SPEEDUP_TARGET = 50.0
RISK_MC_TARGET = 2.0        # the Monte Carlo part against peer_risk.py at the same N, on one thread
RISK_ANALYTIC_TARGET = 0.30  # the analytic part's processor time against the W1 text run's
RISK_METHOD_LINES = 200      # the W1 lines each --risk-method runs on
ACCURATE_DEFAULT_RATIO = 3.0  # --risk-method accurate would be the default within this cost of fw
# The Monte Carlo comparison: the first lines of a workload's first solution file, at N samples.
RISK_RUNS = [("W1", 20, 20000), ("W2", 1, 2000)]
# Debian's python3, which has python3-numpy; another python3 first in PATH may not.
DEBIAN_PYTHON = "/usr/bin/python3"
SLOT_RATIO_TARGET = 2.0
MEMORY_TARGET_MB = 64.0
WINDOW_RATIO_TARGET = 3.0
JSONL_RATIO_TARGET = 1.5  # --format jsonl against the text log, both to standard output
REPORT_RATIO_TARGET = 2.0  # --report beside the text log against --format jsonl
REPORT_SIZE_TARGET_MB = 15.0
RANK_ADDED_TARGET = 0.10  # --rank beside --format jsonl on the RANK workload (100,000 lines, 1,000 instances)
# Headless Chromium on the W1 report, its own start left out: from the navigation
# to the first frame after the load event, and from a header's click to the next frame.
REPORT_OPEN_TARGET_S = 3.0
REPORT_SORT_TARGET_S = 1.0
SORT_COLUMN = 5  # idle time
CHROMIUM = page_timing.CHROMIUM


class Workload:
    def __init__(self, name, data_dir, variant):
        self.name = name
        self.variant = variant
        self.instances = os.path.join(data_dir, name.lower(), "instances")
        self.solutions = sorted(glob.glob(os.path.join(data_dir, name.lower(), "solutions", "*.sol")))
        self.lines = 0
        self.slots = 0
        for path in self.solutions:
            with open(path, encoding="cp1252") as f:
                for line in f:
                    self.lines += 1
                    self.slots += sum(len(field.split()) for field in line.rstrip("\n").split("\t")[1:])


# A child started straight from this script would report this script's own peak
# memory when it is larger (Linux keeps the high-water mark across exec), so
# GNU time starts the command and reports its peak.
TIME = shutil.which("time", path="/usr/bin:/bin")


def run(argv, stdout_path, memory_file):
    """Wall time in seconds, peak resident memory in MB and processor time in seconds of one run.
    The processor time is the children's as the kernel counts it, to the microsecond: GNU time's
    own figures are in hundredths, too coarse for runs of a few tens of milliseconds."""
    if TIME:
        argv = [TIME, "-f", "%M", "-o", memory_file] + argv
    with open(stdout_path, "wb") as out:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        proc = subprocess.run(argv, stdout=out, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    err = proc.stderr.decode("utf-8", "replace")
    if proc.returncode not in (0, 1):
        sys.exit("%s failed with status %d: %s" % (argv[0], proc.returncode, err.strip()))
    processor = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if not TIME:
        return elapsed, float("nan"), processor
    with open(memory_file) as f:
        peak = f.read().split("\n")[-2].split()[0]
    return elapsed, int(peak) / 1024.0, processor


def best_of(argv, stdout_path, memory_file, repeats=REPEATS):
    runs = [run(argv, stdout_path, memory_file) for _ in range(repeats)]
    return min(t for t, _, _ in runs), max(m for _, m, _ in runs), min(c for _, _, c in runs)


def rows_agree(ours_path, peer_path):
    """Compares our rows with the peer's: verdicts and counts exactly, reals to 1e-9 relative.
    Returns (rows compared, rows that differ)."""
    with open(ours_path, encoding="utf-8") as f:
        ours = f.read().splitlines()
    with open(peer_path, encoding="utf-8") as f:
        peer = f.read().splitlines()
    if len(ours) != len(peer):
        return len(ours), abs(len(ours) - len(peer))
    differ = 0
    for a, b in zip(ours[1:], peer[1:]):
        fa, fb = a.split("\t"), b.split("\t")
        if len(fa) != len(fb):
            differ += 1
        elif len(fa) == 8:
            same = fa[0] == fb[0] and fa[3:5] == fb[3:5] and fa[7] == fb[7]
            for k in (1, 2, 5, 6):
                x, y = float(fa[k]), float(fb[k])
                same = same and abs(x - y) <= 1e-9 * max(1.0, abs(x), abs(y))
            differ += not same
        else:
            differ += a != b
    return len(ours) - 1, differ


def log_matches_stdout(log_path, stdout_path):
    with open(log_path, "rb") as f:
        log = f.read().decode("cp1252", "surrogateescape").replace("\r\n", "\n")
    with open(stdout_path, "rb") as f:
        return log == f.read().decode("utf-8", "surrogateescape")


def mb(x):
    return "%.1f MB" % x


def risk_figures(path):
    """Rows of varnolt_riskbench or peer_risk.py: (file, line) -> the P(overtime) figures."""
    with open(path) as f:
        return {tuple(r[:2]): [float(x) for x in r[3:]] for r in (line.rstrip("\n").split("\t") for line in f)}


def risk_bench(argv):
    """Runs varnolt_riskbench: (its timed processor seconds, ComputeLineRisk's part)."""
    proc = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        sys.exit("varnolt_riskbench failed: " + proc.stderr.strip())
    words = proc.stderr.split()
    return float(words[1]), float(words[4])


def sampled_figures(jsonl_path):
    """varnolt-check --format jsonl --risk --samples N: (file, line) -> the sampled P(overtime) of each OR, then
    P(any OR over), as peer_risk.py prints them."""
    import json
    figures = {}
    with open(jsonl_path, encoding="utf-8") as f:
        for text in f:
            o = json.loads(text)
            if o.get("kind") in ("result", "invalid"):
                row = [room["risk"]["mc"]["p_overtime"] for room in o["ors"]] + [o["risk"]["mc"]["p_any_overtime"]]
                figures[(o["file"], str(o["line"]))] = row
    return figures


def agreement(ours, theirs, samples):
    """Two independent estimates of the same probabilities: how many lie within 5 standard errors of their
    difference, of how many."""
    compared = agree = 0
    for key, values in ours.items():
        for a, b in zip(values, theirs.get(key, [])):
            p = 0.5 * (a + b)
            compared += 1
            agree += abs(a - b) <= 5 * (2 * p * (1 - p) / samples) ** 0.5 + 1.0 / samples
    return agree, compared


def risk_check(build, out_dir, memory_file, workloads, c_w1_out):
    """varnolt-check --risk: what it adds to the W1 run. True when the target holds."""
    checker = os.path.join(build, "bin", "varnolt-check")
    by_name = {w.name: w for w in workloads}
    all_met = True
    w1 = by_name["W1"]
    base = [checker, "--variant", w1.variant, "--instances", w1.instances]
    print("varnolt-check --risk, all W1 lines (processor time; the W1 text run took %.3f s):" % c_w1_out)
    for fmt in ("csv", "jsonl"):
        path = os.path.join(out_dir, "W1-risk." + fmt)
        _, _, c_plain = best_of(base + ["--format", fmt] + w1.solutions, path, memory_file)
        _, _, c_risk = best_of(base + ["--format", fmt, "--risk"] + w1.solutions, path, memory_file)
        added = (c_risk - c_plain) / c_w1_out
        met = added <= RISK_ANALYTIC_TARGET
        all_met &= met
        print("  --format %-5s %.3f s, with --risk %.3f s: adds %.0f%% of the text run; target <= %.0f%%: %s" %
              (fmt, c_plain, c_risk, 100 * added, 100 * RISK_ANALYTIC_TARGET, "met" if met else "MISSED"))
    # The methods side by side on W1's first lines: accurate costs far more, so fw stays the default unless this
    # ratio is at most ACCURATE_DEFAULT_RATIO.
    path = risk_solution(w1, out_dir, "W1-methods", RISK_METHOD_LINES)
    times = {}
    for method in ("fw", "accurate"):
        _, _, times[method] = best_of(base + ["--format", "jsonl", "--jobs", "1", "--risk-method", method, path],
                                      path + "." + method, memory_file, 1 if method == "accurate" else REPEATS)
    ors = 10 * RISK_METHOD_LINES
    print("  --risk-method on the first %d W1 lines (%d ORs), one job: fw %.3f s, accurate %.3f s "
          "(%.0f us per OR): %.0fx; accurate is the default only at <= %.0fx" %
          (RISK_METHOD_LINES, ors, times["fw"], times["accurate"], times["accurate"] / ors * 1e6,
           times["accurate"] / times["fw"], ACCURATE_DEFAULT_RATIO))
    return all_met


def peer_risk_runs(out_dir, memory_file, workloads, peer):
    """peer_risk.py once on each RISK_RUNS case: name -> (count, samples, solution path, wall s, peak MB,
    processor s), or None without the peer or numpy."""
    has_numpy = subprocess.run([DEBIAN_PYTHON, "-c", "import numpy"], capture_output=True).returncode == 0
    if not os.path.isfile(peer) or not has_numpy:
        print("Risk, Monte Carlo: no %s" % (peer if not os.path.isfile(peer) else "numpy for " + DEBIAN_PYTHON))
        return None
    by_name = {w.name: w for w in workloads}
    runs = {}
    for name, count, samples in RISK_RUNS:
        w = by_name[name]
        path = risk_solution(w, out_dir, name, count)
        t, m, c = run([DEBIAN_PYTHON, peer, "--instances", w.instances, "--samples", str(samples), path],
                      path + ".peer", memory_file)
        runs[name] = (count, samples, path, t, m, c)
    return runs


def monte_carlo_against_peer(what, command_of, figures_of, suffix, peer_runs, memory_file):
    """Ours, command_of(workload name, samples, solution path), beside the peer's runs at the same N.
    True when the target holds in every case."""
    all_met = True
    for name, (count, samples, path, t_peer, m_peer, c_peer) in peer_runs.items():
        ours_path = path + suffix
        t_ours, _, c_ours = best_of(command_of(name, samples, path), ours_path, memory_file, 3)
        ratio = min(t_peer / t_ours, c_peer / c_ours)
        met = ratio >= RISK_MC_TARGET
        all_met &= met
        print("%s, %s: %d lines, N = %d" % (what, name, count, samples))
        print("  ours               %8.3f s  (processor %.2f s)" % (t_ours, c_ours))
        print("  peer_risk.py       %8.3f s  (processor %.2f s, peak %s)" % (t_peer, c_peer, mb(m_peer)))
        print("  ratio: %.1fx (wall %.1fx, processor %.1fx); target >= %.0fx: %s" %
              (ratio, t_peer / t_ours, c_peer / c_ours, RISK_MC_TARGET, "met" if met else "MISSED"))
        agree, compared = agreement(figures_of(ours_path), risk_figures(path + ".peer"), samples)
        print("  figures within 5 standard errors of the peer's: %d of %d" % (agree, compared))
    return all_met


def risk_solution(w, out_dir, name, count):
    """The first count lines of the workload's first solution file, in a file of their own."""
    with open(w.solutions[0], "rb") as f:
        head = f.read().split(b"\n")[:count]
    path = os.path.join(out_dir, "risk-%s.sol" % name.lower())
    with open(path, "wb") as f:
        f.write(b"\n".join(head) + b"\n")
    return path


def risk(build, out_dir, memory_file, workloads, c_w1_out):
    """The risk engine alone, analytic figures, against the W1 text run. True when the target holds."""
    bench = os.path.join(build, "bench", "varnolt_riskbench")
    if not os.path.isfile(bench):
        print("Risk engine alone: not built (no %s)" % bench)
        return True
    all_met = True
    by_name = {w.name: w for w in workloads}

    # Analytic figures of every W1 line, terms worked out once per instance line (the fast form) and per line.
    w1 = by_name["W1"]
    total, compute = risk_bench([bench, "--instances", w1.instances, "--repeat", str(REPEATS)] + w1.solutions)
    total_params, compute_params = risk_bench(
        [bench, "--instances", w1.instances, "--repeat", str(REPEATS), "--params"] + w1.solutions)
    ratio = total / c_w1_out
    met = ratio <= RISK_ANALYTIC_TARGET
    all_met &= met
    print("Risk, analytic, all W1 lines (processor time; the W1 text run took %.3f s):" % c_w1_out)
    print("  terms once per instance line: %.3f s (ComputeLineRisk %.3f s, %.2f us per line)" %
          (total, compute, compute / w1.lines * 1e6))
    print("  parameters per line:          %.3f s (ComputeLineRisk %.3f s)" % (total_params, compute_params))
    print("  added to the W1 text run: %.0f%%; target <= %.0f%%: %s" %
          (100 * ratio, 100 * RISK_ANALYTIC_TARGET, "met" if met else "MISSED"))
    return all_met


def report_bench(base, w, out_dir, memory_file, t_jsonl):
    """The HTML report of a workload: its write time against --format jsonl, its size, and Chromium opening it."""
    page = os.path.join(out_dir, w.name + ".html")
    t_rep, m_rep, c_rep = best_of(base + ["--report", page] + w.solutions, os.devnull, memory_file)
    size = os.path.getsize(page) / 1e6
    ratio = t_rep / t_jsonl
    met = ratio <= REPORT_RATIO_TARGET and size < REPORT_SIZE_TARGET_MB
    print("  varnolt-check --report          %8.3f s  %12.0f lines/s  (processor %.2f s, peak %s)" %
          (t_rep, w.lines / t_rep, c_rep, mb(m_rep)))
    print("  --report / --format jsonl: %.2f; target <= %.1f; %.1f MB, target < %.0f MB: %s" %
          (ratio, REPORT_RATIO_TARGET, size, REPORT_SIZE_TARGET_MB, "met" if met else "MISSED"))
    if os.path.isfile(CHROMIUM):
        # Measured inside the browser (bench/page_timing.py), the best of three fresh browsers each.
        try:
            t = page_timing.measure(page, SORT_COLUMN, 3)
        except (RuntimeError, OSError) as e:
            print("  Chromium could not be measured: %s" % e)
            return False
        print("  Chromium: start %.2f s (an empty page); the report's load event %.2f s, first paint %.2f s" %
              (t["start"], t["open"], t["paint"]))
        opened = t["ready"] <= REPORT_OPEN_TARGET_S and t["hash"] <= REPORT_OPEN_TARGET_S
        sorted_ = t["sort"] <= REPORT_SORT_TARGET_S and t["resort"] <= REPORT_SORT_TARGET_S
        print("  opened and drawn %.2f s, opened sorted (#sort=%d) %.2f s; target <= %.1f s: %s" %
              (t["ready"], SORT_COLUMN, t["hash"], REPORT_OPEN_TARGET_S, "met" if opened else "MISSED"))
        print("  sorted by idle time %.2f s, and back %.2f s (click to the next frame); target <= %.1f s: %s" %
              (t["sort"], t["resort"], REPORT_SORT_TARGET_S, "met" if sorted_ else "MISSED"))
        met = met and opened and sorted_
    return met


def rank_bench(build, data, out_dir, memory_file):
    """--format jsonl with and without --rank on the RANK workload, run by turns. True when the target holds."""
    checker = os.path.join(build, "bin", "varnolt-check")
    w = Workload("RANK", data, "B")
    if not w.solutions:
        print("RANK: no workload in %s" % data)
        return False
    base = [checker, "--variant", w.variant, "--instances", w.instances, "--format", "jsonl"]
    plain, ranked = [], []
    for _ in range(REPEATS):
        plain.append(run(base + w.solutions, os.path.join(out_dir, "RANK.jsonl"), memory_file))
        ranked.append(run(base + ["--rank"] + w.solutions, os.path.join(out_dir, "RANK-ranked.jsonl"), memory_file))
    t_plain, t_ranked = min(t for t, _, _ in plain), min(t for t, _, _ in ranked)
    c_plain, c_ranked = min(c for _, _, c in plain), min(c for _, _, c in ranked)
    added = t_ranked / t_plain - 1
    met = added <= RANK_ADDED_TARGET
    print("RANK: %d solution lines in %d files over 1,000 instances, variant %s" % (w.lines, len(w.solutions), w.variant))
    print("  varnolt-check --format jsonl         %8.3f s  (processor %.2f s)" % (t_plain, c_plain))
    print("  varnolt-check --format jsonl --rank  %8.3f s  (processor %.2f s, peak %s)" %
          (t_ranked, c_ranked, mb(max(m for _, m, _ in ranked))))
    print("  --rank adds %.1f%% (processor %.1f%%); target <= %.0f%%: %s" %
          (100 * added, 100 * (c_ranked / c_plain - 1), 100 * RANK_ADDED_TARGET, "met" if met else "MISSED"))
    return met


MANY_FILES = 20000
MANY_FILES_MEMORY_TARGET_MB = 32


def many_files(checker, out_dir, memory_file):
    """Peak memory of --jobs 8 over many small files: what waits to be written is bounded as a whole."""
    folder = os.path.join(out_dir, "many")
    names = [os.path.join(folder, "s%05d.sol" % k) for k in range(MANY_FILES)]
    if not os.path.isfile(names[-1]):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "tiny.txt"), "w") as f:
            f.write("Instance tiny\ncomment\ncomment\n2\tORs\n-\n-\n-\n-\n-\nnr\tmu\tsigma\tshift\n"
                    "1\t4.5\t0.25\t20\n2\t4.8\t0.3\t15\n3\t5.0\t0.2\t10\n4\t4.2\t0.4\t30\n")
        for k, name in enumerate(names):
            with open(name, "w") as f:
                f.write("tiny\t1 2\t3 4\n" * (1 + k % 7))
    argv = [checker, "--format", "jsonl", "--jobs", "8", "--instances", folder] + names
    t, m, _ = run(argv, os.devnull, memory_file)
    met = m <= MANY_FILES_MEMORY_TARGET_MB
    print("%d small files, --format jsonl --jobs 8: %.3f s, peak %s; target <= %d MB: %s" %
          (MANY_FILES, t, mb(m), MANY_FILES_MEMORY_TARGET_MB, "met" if met else "MISSED"))
    return met


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    build, data, peer = sys.argv[1:4]
    checker = os.path.join(build, "bin", "varnolt-check")
    out_dir = os.path.join(data, "out")
    os.makedirs(out_dir, exist_ok=True)
    memory_file = os.path.join(out_dir, "peak-memory")
    if not TIME:
        print("GNU time (/usr/bin/time, Debian package time) is missing: no peak memory.")
    has_peer = os.path.isfile(peer)
    if not has_peer:
        print("The peer checker %s is missing: no ratios." % peer)

    workloads = [Workload("W1", data, "A"), Workload("W2", data, "B")]
    per_slot = {}
    peaks = []
    all_met = True
    for w in workloads:
        print("%s: %d solution lines, %d planned slots, variant %s" % (w.name, w.lines, w.slots, w.variant))
        base = [checker, "--variant", w.variant, "--instances", w.instances]
        stdout_path = os.path.join(out_dir, w.name + ".out")
        log_path = os.path.join(out_dir, w.name + ".log")
        t_out, m_out, c_out = best_of(base + w.solutions, stdout_path, memory_file)
        t_log, m_log, c_log = best_of(base + ["--log", log_path] + w.solutions, os.devnull, memory_file)
        peaks += [(w.name + " standard output", m_out), (w.name + " --log", m_log)]
        print("  varnolt-check, standard output  %8.3f s  %12.0f lines/s  (processor %.2f s)" %
              (t_out, w.lines / t_out, c_out))
        print("  varnolt-check --log             %8.3f s  %12.0f lines/s  (processor %.2f s)" %
              (t_log, w.lines / t_log, c_log))
        if not log_matches_stdout(log_path, stdout_path):
            print("  the log file and standard output differ")
            all_met = False
        if has_peer:
            peer_path = os.path.join(out_dir, w.name + ".peer")
            t_peer, m_peer, c_peer = run([sys.executable, peer, w.variant, w.instances] + w.solutions, peer_path, memory_file)
            print("  peer_checker.py                 %8.3f s  %12.0f lines/s  (processor %.2f s, peak %s)" %
                  (t_peer, w.lines / t_peer, c_peer, mb(m_peer)))
            slowest = max(t_out, t_log)
            ratio = t_peer / slowest
            met = ratio >= SPEEDUP_TARGET
            all_met &= met
            print("  ratio: %.1fx (standard output %.1fx, --log %.1fx); target >= %.0fx: %s" %
                  (ratio, t_peer / t_out, t_peer / t_log, SPEEDUP_TARGET, "met" if met else "MISSED"))
            compared, differ = rows_agree(stdout_path, peer_path)
            print("  rows agree with the peer's: %d of %d" % (compared - differ, compared))
        per_slot[w.name] = t_out / w.slots * 1e9
        if w.name == "W1":
            t_w1_out, c_w1_out = t_out, c_out
            for fmt in ("jsonl", "csv"):
                # Each run beside a text run, so that the machine slowing down or
                # speeding up between the two modes' runs stays out of the ratio.
                runs_text, runs_fmt = [], []
                for _ in range(REPEATS):
                    runs_text.append(run(base + w.solutions, stdout_path, memory_file))
                    runs_fmt.append(run(base + ["--format", fmt] + w.solutions,
                                        os.path.join(out_dir, w.name + "." + fmt), memory_file))
                t_text = min(t for t, _, _ in runs_text)
                t_fmt, m_fmt, c_fmt = (min(t for t, _, _ in runs_fmt), max(m for _, m, _ in runs_fmt),
                                       min(c for _, _, c in runs_fmt))
                c_text = min(c for _, _, c in runs_text)
                peaks.append((w.name + " --format " + fmt, m_fmt))
                print("  varnolt-check --format %-5s    %8.3f s  %12.0f lines/s  (processor %.2f s; the text log"
                      " beside it %.3f s, processor %.2f s: %.2fx)" %
                      (fmt, t_fmt, w.lines / t_fmt, c_fmt, t_text, c_text, t_fmt / t_text))
                if fmt == "jsonl":
                    t_fmt_jsonl = t_fmt
                    met = t_fmt / t_text <= JSONL_RATIO_TARGET
                    all_met &= met
                    print("  --format jsonl / text: %.2f (processor %.2f); target <= %.1f: %s" %
                          (t_fmt / t_text, c_fmt / c_text, JSONL_RATIO_TARGET, "met" if met else "MISSED"))
            all_met &= report_bench(base, w, out_dir, memory_file, t_fmt_jsonl)
        print("  time per planned slot: %.1f ns" % per_slot[w.name])

    # The window, offscreen: W1 into its pane, and a STOP click during such a run.
    window = os.path.join(build, "bench", "varnolt_windowbench")
    if os.path.isfile(window):
        w1 = workloads[0]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        argv = [window, os.path.dirname(w1.solutions[0]), w1.instances, w1.variant,
                os.path.join(out_dir, w1.name + ".out")]
        runs = []  # (the run itself from the click to its end, the whole program, what it printed)
        for _ in range(REPEATS):
            start = time.perf_counter()
            proc = subprocess.run(argv, env=env, capture_output=True, text=True)
            whole = time.perf_counter() - start
            if proc.returncode != 0:
                print("Window: the run failed: " + (proc.stdout + proc.stderr).strip())
                all_met = False
                break
            runs.append((float(proc.stdout.split()[0]), whole, proc.stdout.strip()))
        else:
            t_run, t_whole, said = min(runs)
            ratio = t_run / t_w1_out
            met = ratio <= WINDOW_RATIO_TARGET
            all_met &= met
            print("Window (offscreen), W1 into Memo1: run %s; whole program %.3f s" % (said, t_whole))
            print("  window run / command line (standard output): %.2f; target <= %.0f: %s" %
                  (ratio, WINDOW_RATIO_TARGET, "met" if met else "MISSED"))
            proc = subprocess.run(argv + ["100"], env=env, capture_output=True, text=True)
            print("  STOP clicked 100 ms into the run: " + proc.stdout.strip())
    else:
        print("Window: not built (no %s)" % window)

    slot_ratio = per_slot["W2"] / per_slot["W1"]
    met = slot_ratio <= SLOT_RATIO_TARGET
    all_met &= met
    print("W2 per slot / W1 per slot: %.2f; target <= %.0f: %s" %
          (slot_ratio, SLOT_RATIO_TARGET, "met" if met else "MISSED"))

    # Peak memory must not grow with the number of solution lines: W1 again, every file twice.
    w1 = workloads[0]
    t, m, _ = run([checker, "--variant", w1.variant, "--instances", w1.instances] + w1.solutions * 2,
               os.path.join(out_dir, "W1x2.out"), memory_file)
    peaks.append(("W1 doubled (%d lines)" % (2 * w1.lines), m))
    print("Peak memory (max RSS) of varnolt-check:")
    for what, m in peaks:
        print("  %-30s %s" % (what, mb(m)))
    top = max(m for _, m in peaks)
    met = top < MEMORY_TARGET_MB
    all_met &= met
    print("  largest %s; target < %.0f MB: %s" % (mb(top), MEMORY_TARGET_MB, "met" if met else "MISSED"))
    all_met &= rank_bench(build, data, out_dir, memory_file)
    all_met &= many_files(checker, out_dir, memory_file)
    if len(sys.argv) > 4:
        all_met &= risk_check(build, out_dir, memory_file, workloads, c_w1_out)
        all_met &= risk(build, out_dir, memory_file, workloads, c_w1_out)
        peers = peer_risk_runs(out_dir, memory_file, workloads, sys.argv[4])
        if peers:
            by_name = {w.name: w for w in workloads}
            all_met &= monte_carlo_against_peer(
                "varnolt-check --risk --samples (the whole check, JSON lines included)",
                lambda name, samples, path: [checker, "--variant", by_name[name].variant, "--instances",
                                             by_name[name].instances, "--format", "jsonl", "--samples", str(samples),
                                             "--jobs", "1", path],
                sampled_figures, ".jsonl", peers, memory_file)
            bench = os.path.join(build, "bench", "varnolt_riskbench")
            if os.path.isfile(bench):
                all_met &= monte_carlo_against_peer(
                    "Risk engine alone (varnolt_riskbench), Monte Carlo",
                    lambda name, samples, path: [bench, "--instances", by_name[name].instances, "--samples",
                                                 str(samples), path],
                    risk_figures, ".ours", peers, memory_file)
    print("All targets met." if all_met else "Some targets MISSED.")


if __name__ == "__main__":
    main()
