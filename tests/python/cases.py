"""Generated instance and schedule pairs, and the files they stand for.

Each case is one solution line on one instance: the instance either as
arrays (written as a file with its reals as their shortest round-trip text)
or as the text of an instance file with lines the reader cannot take; a
schedule, one list per OR; and the checker's options. The generator reaches
every outcome kind (result, invalid for overtime and for cancelled
surgeries, duplicate, unreadable lines, run-ending failures), both variants
and parameters far outside any real instance.
"""

import math
import random

# Parameters no real instance has: zeros of both signs, the smallest and
# largest doubles, exponents near the ends of exp's range, huge spreads.
ABSURD = [0.0, -0.0, 5e-324, -5e-324, 1e-300, 2.2250738585072014e-308, 1e-8, 0.5, 2.5, -5.0, 30.0, -30.0,
          37.0, 700.0, -700.0, 709.0, -745.0, 1e6, -1e6, 1e300, -1e300, 1.7976931348623157e308, 12345.678]
NUMBERS_FAR = [2**31 - 1, -2**31, -1, 0, 65536, 65537, 1 << 20, 123456789]

# The checker's options, one run per set: variant, samples, seed, risk level.
OPTION_SETS = [("A", 0, 1, 0.05, "fw"), ("B", 64, 7, 0.05, "fw"), ("B", 0, 1, 0.5, "accurate"), ("A", 32, 99, 0.0, "fw"),
               ("B", 16, 2**64 - 1, 1.0, "accurate")]


class Case:
    def __init__(self, index, kind, options):
        self.index = index
        self.kind = kind  # what the generator aimed at, for messages
        self.variant, self.samples, self.seed, self.risk_level, self.method = options
        self.solution_name = "c%04d.sol" % index
        self.instance_name = "i%04d" % index
        self.ors = 0
        self.surgeries = []  # (number, p1, p2, p3)
        self.instance_text = None  # for cases read from a file of their own
        self.schedule = []
        self.where = None  # the OR of each instance surgery (-1 cancelled), where the schedule has that form

    def instance_file_text(self):
        if self.instance_text is not None:
            return self.instance_text
        lines = ["Instance %s" % self.instance_name, "-", "-", "%d\tORs" % self.ors] + ["-"] * 6
        lines += ["%d\t%r\t%r\t%r" % s for s in self.surgeries]
        return "\n".join(lines) + "\n"

    def solution_line(self):
        return "\t".join([self.instance_name] + [" ".join(str(n) for n in ors) for ors in self.schedule])

    def __repr__(self):
        return "<case %d (%s) %s>" % (self.index, self.kind, self.solution_name)


def _params(rng, absurd):
    if absurd:
        pick = lambda: rng.choice(ABSURD) if rng.random() < 0.6 else rng.uniform(-10, 10)
        return pick(), pick(), pick()
    return rng.uniform(3.5, 5.2), rng.uniform(0.1, 0.6), rng.uniform(10, 40)


def _assign(rng, case, numbers, cancel, in_order):
    """Places each number in an OR or cancels it; in instance order keeps the where form."""
    ors = min(max(case.ors, 0), 40)  # a huge OR count gets a few lists (the line ends before its last OR)
    case.schedule = [[] for _ in range(ors)]
    where = []
    for n in numbers:
        if ors == 0 or rng.random() < cancel:
            where.append(-1)
            continue
        r = rng.randrange(ors)
        case.schedule[r].append(n)
        where.append(r)
    if in_order:
        case.where = where
    else:
        for planned in case.schedule:
            rng.shuffle(planned)


def make_cases(count, seed=20261217):
    rng = random.Random(seed)
    kinds = ["plain", "plain", "absurd", "absurd", "repeated-numbers", "duplicate", "far-numbers", "unknown",
             "extra-lists", "capacity-edge", "or-count", "read", "read-failure"]
    cases = []
    for index in range(count):
        kind = kinds[index % len(kinds)]
        case = Case(index, kind, OPTION_SETS[rng.randrange(len(OPTION_SETS))])
        (_make_read if kind.startswith("read") else _make_arrays)(rng, case, kind)
        cases.append(case)
    return cases


def _make_arrays(rng, case, kind):
    case.ors = rng.randint(1, 12)
    n = rng.choice([0, 1, 2, 5, 12, 30, 60, 90])
    numbers = list(range(1, n + 1))
    if kind == "far-numbers":
        numbers = rng.sample(NUMBERS_FAR + [rng.randint(-2**31, 2**31 - 1) for _ in range(40)], min(n, 40))
    if kind == "repeated-numbers" and numbers:
        numbers += [rng.choice(numbers) for _ in range(rng.randint(1, 4))]
        rng.shuffle(numbers)
    absurd = kind == "absurd"
    case.surgeries = [(k,) + _params(rng, absurd) for k in numbers]
    if kind == "capacity-edge":
        # Durations whose sums meet 480 exactly, or pass it by less than the tolerance of variant A.
        shift = rng.choice([239.0, 479.0, 479.00000005, 479.0000002, 159.0])
        case.surgeries = [(k, 0.0, 0.0, shift) for k in numbers]
    if kind == "or-count":
        case.ors = rng.choice([0, 0, -1, -2**31, 2**31 - 1, 1, 40])
    distinct = list(dict.fromkeys(numbers))
    cancel = rng.choice([0.0, 0.0, 0.1, 0.5, 1.0])
    _assign(rng, case, distinct, cancel, in_order=kind in ("plain", "capacity-edge") and rng.random() < 0.5)
    if case.ors > 40:  # a huge OR count: the line cannot have that many fields
        case.schedule = [[k] for k in distinct[:3]]
    if kind == "duplicate" and distinct and case.schedule:
        twice = rng.choice(distinct)
        rng.choice(case.schedule).insert(0, twice)
        rng.choice(case.schedule).append(twice)
    if kind == "unknown" and case.schedule:
        for _ in range(rng.randint(1, 3)):
            rng.choice(case.schedule).append(rng.choice([0, -7, 10**6, 2**31 - 1]))
    if kind == "extra-lists":
        case.schedule += [[rng.randint(1, 5) for _ in range(rng.randint(0, 3))] for _ in range(rng.randint(1, 3))]
    if kind == "or-count" and case.ors > 0 and rng.random() < 0.3:
        case.schedule = case.schedule[: rng.randrange(case.ors)]  # fewer lists than ORs


def _make_read(rng, case, kind):
    """An instance file with lines the reader cannot take."""
    case.ors = rng.randint(1, 6)
    head = ["Instance", "-", "-", "%d\tORs" % case.ors if rng.random() < 0.8 else rng.choice(["two", "", "3.5"]),
            "-", "-", "-", "-", "-", "nr\tmu\tsigma\tshift"]
    body = []
    numbers = []
    for k in range(1, rng.randint(1, 25)):
        roll = rng.random()
        if roll < 0.1:
            body.append(rng.choice(["", "x\t1\t2\t3", "%d\tabc\t0.2\t3" % k, "%d\t4,5\t0,25\t20" % k, " "]))
            if body[-1] == "%d\t4,5\t0,25\t20" % k:
                numbers.append(k)
            continue
        p1, p2, p3 = _params(rng, rng.random() < 0.2)
        body.append("%d\t%r\t%r\t%r\textra" % (k, p1, p2, p3) if roll < 0.2 else "%d\t%r\t%r\t%r" % (k, p1, p2, p3))
        numbers.append(k)
    if kind == "read-failure":
        at = rng.randint(0, len(body))
        body.insert(at, rng.choice(["%d" % 77, "%d\t4.5" % 78, "%d\t4.5\t0.3" % 79, "80\t1\t40\t0"]))
    case.instance_text = "\n".join(head + body) + ("\n" if rng.random() < 0.8 else "")
    ors = case.ors if head[3].endswith("ORs") else 0
    case.ors = ors
    _assign(rng, case, numbers, rng.choice([0.0, 0.2]), in_order=False)
    if not head[3].endswith("ORs"):
        case.schedule = [[n] for n in numbers[:2]]
