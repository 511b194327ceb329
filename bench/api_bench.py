#!/usr/bin/python3
"""The library beside what a researcher writes inside a solver.

usage: api_bench.py BUILD_DIR PEER_EVAL [CANDIDATES]

At 10 ORs x 60 surgeries and at 20 x 200, the candidates of peer_eval.py
(its own instance and schedules, from its seed) are evaluated by the peer's
three ways (a plain-Python loop, numpy one candidate at a time, numpy over
the population), by varnolt.evaluate and varnolt.evaluate_many, by the C++
Evaluate (bench/varnolt_apibench) and by one varnolt-check process per
candidate. Prints microseconds per candidate and the ratios the library is
held to: evaluate at least 5x the loop, evaluate_many at least 3x the
population numpy, C++ at most 0.3 us at 60 surgeries, each at least 1,000x
one process per candidate. The C++ figure is a local search's step with the
step's own move taken off (the C++ bench times the moves alone too); its
line also gives the figure over distinct candidates read from memory.
"""
import importlib.util
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def load_peer(path):
    spec = importlib.util.spec_from_file_location("peer_eval", path)
    peer = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(peer)
    return peer


def process_per_candidate(checker, instance, plans, count=20):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "bench.txt"), "w") as f:
            f.write("bench\n-\n-\n%d\tORs\n" % len(plans[0]) + "-\n" * 6)
            for k, (p1, p2, p3) in sorted(instance.items()):
                f.write("%d\t%r\t%r\t%r\n" % (k, p1, p2, p3))
        best = float("inf")
        for plan in plans[:count]:
            with open(os.path.join(folder, "one.sol"), "w") as f:
                f.write("\t".join(["bench"] + [" ".join(map(str, ors)) for ors in plan]) + "\n")
            t = time.perf_counter()
            subprocess.run([checker, "--instances", folder, os.path.join(folder, "one.sol")], stdout=subprocess.DEVNULL,
                           check=False)
            best = min(best, time.perf_counter() - t)
        return best * 1e6


ROUNDS = 5


def cpp_bench(build, ors, surgeries):
    return subprocess.run([os.path.join(build, "bench", "varnolt_apibench"), str(ors), str(surgeries)],
                          capture_output=True, text=True, check=True).stdout.strip()


def cpp_evaluate(line):
    """Microseconds of Evaluate in the C++ bench's local search, without its moves."""
    step = float(line.split("Evaluate ")[1].split(" ns")[0])
    moves = float(line.split("its moves alone ")[1].split(" ns")[0])
    return (step - moves) / 1000


def main():
    build, peer_path = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    sys.path.insert(0, os.path.join(build, "python"))
    import varnolt

    peer = load_peer(peer_path)
    for ors, surgeries in ((10, 60), (20, 200)):
        rng = random.Random(1)
        instance = peer.make_instance(rng, surgeries)
        durations = peer.expected_durations(instance)
        dur = np.array([durations[k] for k in range(1, surgeries + 1)])
        plans = peer.make_candidates(rng, surgeries, ors, count)
        where = np.full((len(plans), surgeries), -1)
        for i, plan in enumerate(plans):
            for r, planned in enumerate(plan):
                where[i, np.asarray(planned, dtype=np.int64) - 1] = r
        numbers = list(range(1, surgeries + 1))
        inst = varnolt.Instance(ors, numbers, *[[instance[k][i] for k in numbers] for i in range(3)])
        # The same candidates give the same figures, up to the peer's plain doubles.
        many = varnolt.evaluate_many(inst, where)
        check = peer.evaluate_batch(dur, where, ors)
        assert np.allclose(many["idle_time"], check["idle_time"], atol=1e-6)

        n = len(plans)
        # Rounds of every way one after another, so that a busy spell of the
        # machine falls on all of them; each figure is the median of its rounds.
        ways = {
            "loop": lambda: peer.per_candidate(lambda: [peer.evaluate_loop(durations, p) for p in plans], n),
            "one": lambda: peer.per_candidate(lambda: [peer.evaluate_numpy(dur, p, ors) for p in plans], n),
            "batch": lambda: peer.per_candidate(lambda: peer.evaluate_batch(dur, where, ors), n),
            "ours": lambda: peer.per_candidate(lambda: [varnolt.evaluate(inst, p) for p in plans], n),
            "ours_many": lambda: peer.per_candidate(lambda: varnolt.evaluate_many(inst, where), n),
            "cpp": lambda: cpp_evaluate(cpp_bench(build, ors, surgeries)),
        }
        rounds = {name: [] for name in ways}
        for _ in range(ROUNDS):
            for name, way in ways.items():
                rounds[name].append(way())
        loop, one, batch, ours, ours_many, cpp = (statistics.median(rounds[name]) for name in ways)
        cpp_line = cpp_bench(build, ors, surgeries)
        process = process_per_candidate(os.path.join(build, "bin", "varnolt-check"), instance, plans)
        print("%d ORs x %d surgeries, %d candidates (us/candidate, medians of %d rounds; load %.1f):"
              % (ors, surgeries, n, ROUNDS, os.getloadavg()[0]))
        print("  peer: loop %.3g; numpy %.3g; numpy population %.3g" % (loop, one, batch))
        print("  varnolt.evaluate %.3g (%.1fx the loop; wanted >= 5x)" % (ours, loop / ours))
        print("  varnolt.evaluate_many %.3g (%.1fx the numpy population; wanted >= 3x)" % (ours_many, batch / ours_many))
        print("  C++ Evaluate in a local search %.3g%s" % (cpp, " (wanted <= 0.3 at 60 surgeries)" if surgeries == 60 else ""))
        print("  one varnolt-check process per candidate %.0f: evaluate %.0fx, evaluate_many %.0fx, C++ %.0fx "
              "(wanted >= 1000x)" % (process, process / ours, process / ours_many, process / cpp))
        print("  " + cpp_line)


if __name__ == "__main__":
    main()
