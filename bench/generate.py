#!/usr/bin/env python3
"""Writes the benchmark workloads into OUT_DIR (deterministic: the same bytes every time).

  W1: 50 instances of 10 ORs and 200 surgeries; 10 solution files of 2,000
      lines each, every line planning about 90% of its instance's surgeries.
  W2: one instance of 100 ORs and 20,000 surgeries; one solution file of
      200 lines, every line planning every surgery.

usage: generate.py OUT_DIR
"""
import os
import random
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


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = random.Random(SEED)
    w1(rng, sys.argv[1])
    w2(rng, sys.argv[1])


if __name__ == "__main__":
    main()
