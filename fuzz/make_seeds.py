#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, made from the bundled examples.

usage: make_seeds.py EXAMPLES_DIR OUT_DIR
"""
import math
import pathlib
import struct
import sys

examples = pathlib.Path(sys.argv[1])
out = pathlib.Path(sys.argv[2])
instances = {p.stem: p.read_bytes() for p in sorted(examples.glob("*.txt"))}
solutions = {p.name: p.read_bytes() for p in sorted(examples.glob("*.sol"))}


def put(target, name, data):
    d = out / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


# Numbers: every field of every example file, with both separators.
fields = set()
for data in list(instances.values()) + list(solutions.values()):
    for line in data.splitlines():
        for field in line.split(b"\t"):
            fields.add(field)
            fields.update(field.split(b" "))
for k, field in enumerate(sorted(fields)):
    for flags in (0, 1):
        put("fuzz_numbers", f"field{k}-{flags}", bytes([flags]) + field)

# Lines: every example file as it stands and across the reader's refill.
for name, data in sorted({**{n + ".txt": d for n, d in instances.items()}, **solutions}.items()):
    put("fuzz_text_reader", name, b"\0\0" + data)
    put("fuzz_text_reader", name + "-refill", b"\1\3" + data)
    put("fuzz_text_reader", name + "-crlf", b"\1\1" + data.replace(b"\n", b"\r\n"))

# Runs: each solution file with the instance its first line names, every
# existing instance renamed "tiny"; variant A and B, both separators.
for name, sol in solutions.items():
    first = sol.split(b"\n", 1)[0].split(b"\t", 1)[0].decode("latin-1")
    inst = instances.get(first, instances["tiny"])
    for stem in instances:
        sol = b"\n".join(
            b"tiny" + line[len(stem):] if line.split(b"\t", 1)[0] == stem.encode() else line
            for line in sol.split(b"\n"))
    for flags in (0, 1, 2, 3, 1 | (3 << 2)):
        put("fuzz_check_run", f"{name}-{flags}", bytes([flags]) + inst + b"\n--8<--\n" + sol)

# Exponentials: the 80-bit arguments of the example durations, P1 + P2^2 / 2,
# and the edges of the range.

def long_double(x):
    """x as x86 80-bit extended: 64-bit significand with explicit integer bit, then sign and exponent."""
    if x == 0:
        return bytes(10)
    m, e = math.frexp(abs(x))  # x = m * 2^e, 0.5 <= m < 1
    significand = int(m * (1 << 64))
    exponent = e - 1 + 16383
    return struct.pack("<QH", significand, exponent | (0x8000 if x < 0 else 0))


args = {0.0, 1.0, -1.0, 709.0, -745.0, 11000.5, -11355.5, 1e-12}
for data in instances.values():
    for line in data.splitlines()[10:]:
        f = line.split(b"\t")
        try:
            p1, p2 = float(f[1].replace(b",", b".")), float(f[2].replace(b",", b"."))
        except (IndexError, ValueError):
            continue
        args.add(p1 + p2 * p2 / 2)
for k, x in enumerate(sorted(args)):
    put("fuzz_exp", f"arg{k}", long_double(x))

# Shortest reals: the doubles at the edges of the notations and the range.
reals = [0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e-5, 1e-4, 0.1, 1.0, 706.485592288762,
         1e15, 1e16, 2.0**53, 2.0**70, 1e21, 1e22, 1e23]
for k, x in enumerate(reals):
    put("fuzz_shortest_real", f"real{k}", struct.pack("<d", x))

# The library: a few instances of every shape, each with a few schedules.
put("fuzz_api", "two-ors", bytes([3, 6]) + bytes(range(24)) + bytes([3, 2, 1, 2, 1, 3, 0, 0, 1, 3, 1, 2, 1]))
put("fuzz_api", "raw-reals", bytes([2, 2, 1, 255]) + struct.pack("<d", 1e300) + bytes([5, 255]) +
    struct.pack("<d", float("nan")) + bytes([9, 2, 1, 1, 2, 0]))
put("fuzz_api", "negative-ors", bytes([0, 1, 3, 10, 20, 30, 1, 1, 3, 1]))
