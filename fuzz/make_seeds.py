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

# Saved lines: one object of each kind as varnolt-check writes them, and the objects that end a run or a shard.
saved = [
    b'{"kind":"result","file":"a.sol","path":"/d/a.sol","line":1,"log":["tiny\t0\t441.37039242359\t4\t0\t518.62960757641\t0\ta.sol"],"instance":"tiny","instance_path":"/d/tiny.txt","variant":"B","overtime":0,"idle_time":441.3703924235905,"scheduled":4,"cancelled":0,"planned_time":518.6296075764095,"cancelled_time":0,"ors":[{"or":1,"surgeries":[1,2],"planned_time":259.3,"overtime":0,"idle_time":220.7,"risk":{"mean":259.3,"sd":20.5,"p_overtime":0.0001,"expected_overtime":0.001,"expected_idle_time":220.701,"p10":233.1,"p90":286.2,"at_risk":false,"mc":{"p_overtime":0,"p_overtime_se":0,"expected_overtime":0,"expected_overtime_se":0}}}],"cancelled_surgeries":[],"unknown_surgeries":[7],"risk":{"p_any_overtime":0.0001,"expected_overtime":0.001,"at_risk":false,"method":"fw","mc":{"p_any_overtime":0,"p_any_overtime_se":0}}}',
    b'{"kind":"invalid","file":"v.sol","path":"/d/v.sol","line":1,"log":["v.sol\tINVALID (there is overtime)"],"instance":"crowded","instance_path":"/d/crowded.txt","variant":"A","overtime":110.76058671302474,"idle_time":0,"scheduled":3,"cancelled":0,"planned_time":590.7605867130247,"cancelled_time":0,"ors":[{"or":1,"surgeries":[1,2,3],"planned_time":590.7605867130247,"overtime":110.76058671302474,"idle_time":0}],"cancelled_surgeries":[],"unknown_surgeries":[],"reason":"overtime","over_capacity":[1]}',
    b'{"kind":"duplicate","file":"t.sol","path":"/d/t.sol","line":1,"log":["Solutions for instance tiny, from file t.sol:","Error: Some surgeries are scheduled twice."],"instance":"tiny","instance_path":"/d/tiny.txt","surgeries":[{"surgery":2,"ors":[1,2]}]}',
    b'{"kind":"missing-instance","file":"m.sol","path":"/d/m.sol","line":1,"log":["ERROR: Cannot find the instance /d/x.txt! Skipping solution."],"instance":"x","tried":["/d/x.txt"]}',
    b'{"kind":"unreadable-line","file":"u.sol","path":"/d/u.sol","line":1,"log":["cannot interpret line: 2\tabc"],"instance_path":"/d/b.txt","instance_line":12,"text":"2\tabc"}',
    b'{"kind":"missing-solution-file","file":"g.sol","path":"/d/g.sol","log":["ERROR: Selected solution file \"/d/g.sol\" cannot be found."]}',
    b'{"kind":"too-many-errors","file":"e.sol","path":"/d/e.sol","line":6,"log":["TOO MANY ERRORS. Skipping remainder of solution file \"e.sol\"!"],"errors":6}',
    b'{"kind":"failure","file":"f.sol","path":"/d/f.sol","line":2,"log":[],"message":"\'x\' is not a valid integer value."}',
    b'{"kind":"summary","files":1,"lines":2,"results":1,"invalid":0,"messages":1,"exit_status":1}',
    b'{"kind":"shard","shard":2,"shards":3,"run_id":"a23e10d03d9fd701","first_file":3,"last_file":4,"complete":true,"files":2,"lines":2,"results":1,"invalid":0,"messages":2,"exit_status":1}',
]
for k, line in enumerate(saved):
    put("fuzz_saved_lines", f"line{k}", line)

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
