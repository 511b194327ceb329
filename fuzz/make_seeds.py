#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, made from the bundled examples.

usage: make_seeds.py EXAMPLES_DIR OUT_DIR
"""
import pathlib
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
