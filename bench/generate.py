#!/usr/bin/env python3
"""Writes the benchmark workloads into OUT_DIR (deterministic: the same bytes every time).

  W1: 50 instances of 10 ORs and 200 surgeries; 10 solution files of 2,000
      lines each, every line planning about 90% of its instance's surgeries.
  W2: one instance of 100 ORs and 20,000 surgeries; one solution file of
      200 lines, every line planning every surgery.

  The floor comparison (floor.py) adds, each from its own seed:
  RES:  20,000 lines planning every surgery of 50 instances of 10 ORs and
        100 surgeries, so that every line gives a result row (variant B).
  VER:  20,000 lines planning 90% of them: every line an INVALID verdict (B).
  MEGA: 1,000,000 short lines over 20 instances of 4 ORs and 16 surgeries,
        and MEGA20K, its first 20,000 lines (the same cost per line).
  F64:  64 files of 500 W1-shaped lines.
  Long lines are W2's.

  The ranking's workload (workloads.py), from a seed of its own:
  RANK: 1,000 instances of 5 ORs and 40 surgeries of about an hour; 100
        solution files, one per team, each answering every instance once in
        an order of its own (100,000 lines); a line in ten leaves some
        surgery out.

usage: generate.py OUT_DIR
"""
import os
import random
import shutil
import sys

SEED = 20261215


def write_instance(path, name, num_ors, params):
    """params: (number, mu, sigma, shift) per surgery line, in file order."""
    rows = [
        "Instance %s" % name,
        "generated for the benchmarks",
        "durations: exp(mu + sigma^2/2) + shift",
        "%d\tORs" % num_ors,
        "-", "-", "-", "-", "-",
        "nr\tmu\tsigma\tshift",
    ]
    for n, mu, sigma, shift in params:
        text = "%d\t%.6f\t%.6f\t%.4f" % (n, mu, sigma, shift)
        if n % 10 == 3:
            text = text.replace(".", ",")  # some files use decimal commas
        rows.append(text)
    with open(path, "w", encoding="cp1252", newline="\r\n") as f:
        f.write("\n".join(rows) + "\n")


def solution_line(rng, name, numbers, num_ors, share):
    planned = [n for n in numbers if rng.random() < share]
    rng.shuffle(planned)
    ors = [[] for _ in range(num_ors)]
    for k, n in enumerate(planned):
        ors[k % num_ors].append(n)
    return "\t".join([name] + [" ".join(map(str, o)) for o in ors])


def w1(rng, out):
    inst_dir = os.path.join(out, "w1", "instances")
    sol_dir = os.path.join(out, "w1", "solutions")
    os.makedirs(inst_dir, exist_ok=True)
    os.makedirs(sol_dir, exist_ok=True)
    names = []
    for i in range(50):
        name = "w1-inst%02d" % i
        numbers = list(range(1, 201))
        rng.shuffle(numbers)
        params = [(n, rng.uniform(2.8, 3.2), rng.uniform(0.1, 0.5), rng.uniform(0.0, 5.0)) for n in numbers]
        write_instance(os.path.join(inst_dir, name + ".txt"), name, 10, params)
        names.append((name, numbers))
    for f in range(10):
        with open(os.path.join(sol_dir, "w1-sol%02d.sol" % f), "w", encoding="cp1252", newline="\n") as s:
            for _ in range(2000):
                name, numbers = names[rng.randrange(len(names))]
                s.write(solution_line(rng, name, numbers, 10, 0.9) + "\n")


def w2(rng, out):
    inst_dir = os.path.join(out, "w2", "instances")
    sol_dir = os.path.join(out, "w2", "solutions")
    os.makedirs(inst_dir, exist_ok=True)
    os.makedirs(sol_dir, exist_ok=True)
    name = "w2-inst"
    numbers = list(range(1, 20001))
    rng.shuffle(numbers)
    params = [(n, rng.uniform(0.4, 1.0), rng.uniform(0.1, 0.4), rng.uniform(0.0, 0.5)) for n in numbers]
    write_instance(os.path.join(inst_dir, name + ".txt"), name, 100, params)
    with open(os.path.join(sol_dir, "w2-sol.sol"), "w", encoding="cp1252", newline="\n") as s:
        for _ in range(200):
            s.write(solution_line(rng, name, numbers, 100, 1.0) + "\n")


def instances(rng, inst_dir, prefix, count, num_ors, surgeries):
    os.makedirs(inst_dir, exist_ok=True)
    names = []
    for i in range(count):
        name = "%s-inst%02d" % (prefix, i)
        numbers = list(range(1, surgeries + 1))
        rng.shuffle(numbers)
        params = [(n, rng.uniform(2.8, 3.2), rng.uniform(0.1, 0.5), rng.uniform(0.0, 5.0)) for n in numbers]
        write_instance(os.path.join(inst_dir, name + ".txt"), name, num_ors, params)
        names.append((name, numbers))
    return names


def solutions(rng, path, names, num_ors, share, lines):
    with open(path, "w", encoding="cp1252", newline="\n") as s:
        for _ in range(lines):
            name, numbers = names[rng.randrange(len(names))]
            s.write(solution_line(rng, name, numbers, num_ors, share) + "\n")


def shaped(out, key, seed, count, num_ors, surgeries, share, files):
    """files: (file name, lines) each."""
    rng = random.Random(seed)
    names = instances(rng, os.path.join(out, key, "instances"), key, count, num_ors, surgeries)
    sol_dir = os.path.join(out, key, "solutions")
    os.makedirs(sol_dir, exist_ok=True)
    for name, lines in files:
        solutions(rng, os.path.join(sol_dir, name), names, num_ors, share, lines)


def floor_workloads(out):
    shaped(out, "res", SEED + 1, 50, 10, 100, 1.0, [("res.sol", 20000)])
    shaped(out, "ver", SEED + 2, 50, 10, 100, 0.9, [("ver.sol", 20000)])
    shaped(out, "mega", SEED + 3, 20, 4, 16, 1.0, [("mega.sol", 1000000)])
    mega = os.path.join(out, "mega")
    os.makedirs(os.path.join(out, "mega20k", "solutions"), exist_ok=True)
    # A copy, not a link: both read their instances the same way.
    shutil.copytree(os.path.join(mega, "instances"), os.path.join(out, "mega20k", "instances"), dirs_exist_ok=True)
    with open(os.path.join(mega, "solutions", "mega.sol"), "rb") as f, \
            open(os.path.join(out, "mega20k", "solutions", "mega20k.sol"), "wb") as g:
        for _ in range(20000):
            g.write(f.readline())
    shaped(out, "f64", SEED + 4, 50, 10, 200, 0.9, [("f64-sol%02d.sol" % k, 500) for k in range(64)])


def rank_workload(out):
    rng = random.Random(SEED + 5)
    # Surgeries of about an hour, eight to an OR: some ORs run over, so the teams' lines differ.
    inst_dir = os.path.join(out, "rank", "instances")
    os.makedirs(inst_dir, exist_ok=True)
    names = []
    for i in range(1000):
        name = "rank-inst%03d" % i
        numbers = list(range(1, 41))
        rng.shuffle(numbers)
        params = [(n, rng.uniform(3.8, 4.2), rng.uniform(0.1, 0.4), rng.uniform(0.0, 5.0)) for n in numbers]
        write_instance(os.path.join(inst_dir, name + ".txt"), name, 5, params)
        names.append((name, numbers))
    sol_dir = os.path.join(out, "rank", "solutions")
    os.makedirs(sol_dir, exist_ok=True)
    for team in range(100):
        order = list(names)
        rng.shuffle(order)
        with open(os.path.join(sol_dir, "team%03d.sol" % team), "w", encoding="cp1252", newline="\n") as s:
            for name, numbers in order:
                share = 0.98 if rng.random() < 0.1 else 1.0
                s.write(solution_line(rng, name, numbers, 5, share) + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = random.Random(SEED)
    w1(rng, sys.argv[1])
    w2(rng, sys.argv[1])
    floor_workloads(sys.argv[1])
    rank_workload(sys.argv[1])


if __name__ == "__main__":
    main()
