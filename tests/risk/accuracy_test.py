#!/usr/bin/python3
"""varnolt-check --risk-method accurate against references worked out here.

usage: accuracy_test.py VARNOLT_CHECK

ORs of 2 to 30 random surgeries (spreads 0.05 to 1, some with one surgery
far larger than the rest) are placed so that their true P(overtime) falls in
each regime: [1e-6, 0.05), [0.05, 0.95] and (0.95, 1 - 1e-6]. The reference
is the sum's distribution on a grid many times finer than the checker's, by
FFT convolution of each log-normal's cell masses (scipy), extrapolated from
two spacings; ORs of one random surgery are checked against the closed form
in 50-digit arithmetic (mpmath). Every figure must lie within its error bound
(plus the reference's own), and P(overtime) within the median and worst
relative errors below, 1 - P in the upper regime.
"""
import json
import os
import subprocess
import sys
import tempfile

import mpmath
import numpy as np
from scipy import signal, stats

CAPACITY = 480.0
FIGURES = ["p_overtime", "expected_overtime", "expected_idle_time", "p10", "p90"]
# (regime, median, worst) of the relative error of P (of 1 - P in the upper regime).
TARGETS = [("[1e-6, 0.05)", 0.05, 0.25), ("[0.05, 0.95]", 0.02, None), ("(0.95, 1 - 1e-6]", 0.05, None)]
CASES_PER_REGIME = 30
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)


def moments(parts):
    mean = sum(np.exp(m + s * s / 2) for m, s in parts)
    variance = sum(np.expm1(s * s) * np.exp(2 * m + s * s) for m, s in parts)
    return mean, variance


def distribution(parts, top, d):
    """The masses of the sum at the points j d (each cell's mass at its middle) and the mass past the last."""
    n = int(np.ceil(top / d)) + 2
    acc = np.zeros(n)
    acc[0] = 1.0
    beyond = 0.0
    edges = (np.arange(n) + 0.5) * d
    for m, s in parts:
        kernel = np.diff(np.concatenate([[0.0], stats.lognorm.cdf(edges, s, scale=np.exp(m))]))
        full = signal.fftconvolve(acc, kernel)
        beyond += full[n:].sum() + acc.sum() * stats.lognorm.sf(edges[-1], s, scale=np.exp(m))
        acc = np.clip(full[:n], 0, None)
    return np.arange(n) * d, acc, beyond


def figures(x, p, beyond, fixed, mean):
    k = CAPACITY - fixed
    cdf = np.cumsum(p) - p / 2
    at_k = np.interp(k, x, cdf)
    j = np.searchsorted(x, k, side="right")
    over = 1 - at_k if at_k > 0.5 else beyond + cdf[-1] + p[-1] / 2 - at_k
    idle = np.trapz(cdf[:j], x[:j]) + (k - x[j - 1]) * (cdf[j - 1] + at_k) / 2
    return np.array([over, mean - k + idle, idle, fixed + np.interp(0.1, cdf, x), fixed + np.interp(0.9, cdf, x)])


def reference(fixed, parts, per_sd=100):
    """The five figures and a bound on their error: two spacings, extrapolated."""
    mean, variance = moments(parts)
    sd = variance ** 0.5
    top = max(CAPACITY - fixed, mean + 3 * sd) + 8 * sd
    narrowest = min(np.sqrt(np.expm1(s * s) * np.exp(2 * m + s * s)) for m, s in parts)
    d = min(sd, 4 * narrowest) / per_sd
    a = figures(*distribution(parts, top, d), fixed, mean)
    b = figures(*distribution(parts, top, 2 * d), fixed, mean)
    return (4 * a - b) / 3, np.abs(a - b)


def quantile_of_sum(parts, level):
    mean, variance = moments(parts)
    sd = variance ** 0.5
    x, p, _ = distribution(parts, mean + 40 * sd, sd / 200)
    return np.interp(level, np.cumsum(p) - p / 2, x)


def cases(seed):
    """(regime, fixed part, [(mu, s)]) with the true P(overtime) in the regime."""
    rng = np.random.default_rng(seed)
    out = []
    for c in range(3 * CASES_PER_REGIME):
        regime = c % 3
        n = int(rng.choice([2, 2, 3, 4, 6, 10, 15, 20, 30]))
        mu = rng.uniform(2.0, 4.0, n)
        if rng.random() < 0.3:
            mu[0] += rng.uniform(1.0, 2.0)
        s = rng.uniform(0.05, 0.6, n) if rng.random() < 0.6 else rng.uniform(0.05, 1.0, n)
        mean, _ = moments(list(zip(mu, s)))
        parts = [(m + np.log(300.0 / mean), x) for m, x in zip(mu, s)]
        if regime == 0:
            p = 10 ** rng.uniform(-6, np.log10(0.05))
        elif regime == 1:
            p = rng.uniform(0.05, 0.95)
        else:
            p = 1 - 10 ** rng.uniform(-6, np.log10(0.05))
        q = quantile_of_sum(parts, 1 - p)
        out.append((regime, CAPACITY - q, parts))
    return out


def write_case(folder, name, fixed, parts):
    rows = ["%d\t%r\t%r\t%r" % (j + 1, m, s, fixed / len(parts)) for j, (m, s) in enumerate(parts)]
    with open(os.path.join(folder, name + ".txt"), "w") as f:
        f.write("Instance %s\nOne OR\n-\n1\tOR\n-\n-\n-\n-\n-\nnr\tmu\tsigma\tshift\n%s\n" % (name, "\n".join(rows)))
    return "%s\t%s" % (name, " ".join(str(j + 1) for j in range(len(parts))))


def run(checker, folder, lines, method):
    sol = os.path.join(folder, "cases.sol")
    with open(sol, "w") as f:
        f.write("\n".join(lines) + "\n")
    out = subprocess.run([checker, "--instances", folder, "--format", "jsonl", "--risk-method", method, sol],
                         capture_output=True, text=True, check=False).stdout
    objects = [json.loads(line) for line in out.splitlines()]
    objects = [o for o in objects if o.get("kind") in ("result", "invalid")]
    for o in objects:
        check(o["risk"]["method"] == method, "method %s on line %d" % (o["risk"]["method"], o["line"]))
    return [o["ors"][0]["risk"] for o in objects]


def exact_one_surgery(fixed, m, s):
    """P(overtime) and the expected overtime of fixed + exp(m + s Z), in 50 digits."""
    mpmath.mp.dps = 50
    k = mpmath.mpf(CAPACITY) - fixed
    d2 = (m - mpmath.log(k)) / s
    p = mpmath.ncdf(d2)
    over = mpmath.exp(m + s * s / 2) * mpmath.ncdf(d2 + s) - k * p
    return float(p), float(over)


def main():
    checker = sys.argv[1]
    all_cases = cases(26)
    singles = [(100.0, np.log(300.0), 0.2), (20.0, np.log(200.0), 0.5), (400.0, np.log(20.0), 0.9),
               (5.0, np.log(470.0), 0.05)]
    with tempfile.TemporaryDirectory() as folder:
        lines = [write_case(folder, "case%03d" % i, fixed, parts) for i, (_, fixed, parts) in enumerate(all_cases)]
        lines += [write_case(folder, "single%d" % i, fixed, [(m, s)]) for i, (fixed, m, s) in enumerate(singles)]
        accurate = run(checker, folder, lines, "accurate")
        fw = run(checker, folder, lines, "fw")
    check(len(accurate) == len(lines) and len(fw) == len(lines), "%d lines, %d figures" % (len(lines), len(accurate)))
    if FAILURES:
        sys.exit("FAILED: " + "; ".join(FAILURES))

    errors = {0: [], 1: [], 2: []}
    fw_errors = {0: [], 1: [], 2: []}
    for i, (regime, fixed, parts) in enumerate(all_cases):
        truth, truth_error = reference(fixed, parts)
        got = accurate[i]
        for key, t, te in zip(FIGURES, truth, truth_error):
            off = abs(got[key] - t)
            check(off <= got["error"][key] + te + 1e-12 * abs(t),
                  "case %d (%d surgeries) %s %.17g, reference %.17g: off by %.3g, bound %.3g" %
                  (i, len(parts), key, got[key], t, off, got["error"][key]))
        p = truth[0]
        relative = (lambda v: abs(v - p) / p) if regime < 2 else (lambda v: abs(v - p) / (1 - p))
        errors[regime].append(relative(got["p_overtime"]))
        fw_errors[regime].append(relative(fw[i]["p_overtime"]))
    for r, (name, median, worst) in enumerate(TARGETS):
        e, f = np.array(errors[r]), np.array(fw_errors[r])
        what = "1 - P" if r == 2 else "P"
        print("true P in %-17s %s off by: accurate median %.2g, worst %.2g; fw median %.2g, worst %.2g (%d ORs)" %
              (name, what, np.median(e), e.max(), np.median(f), f.max(), len(e)))
        check(np.median(e) <= median, "%s: median %.3g above %.3g" % (name, np.median(e), median))
        if worst is not None:
            check(e.max() <= worst, "%s: worst %.3g above %.3g" % (name, e.max(), worst))

    for i, (fixed, m, s) in enumerate(singles):
        got = accurate[len(all_cases) + i]
        p, over = exact_one_surgery(fixed, m, s)
        for key, value in (("p_overtime", p), ("expected_overtime", over)):
            check(abs(got[key] - value) <= got["error"][key] + 1e-300,
                  "one surgery %d: %s %.17g, exact %.17g, bound %.3g" % (i, key, got[key], value, got["error"][key]))
            check(abs(got[key] - value) <= 1e-11 * abs(value), "one surgery %d: %s not exact" % (i, key))
    if FAILURES:
        print("\n".join(FAILURES))
        print("0 passed, 1 failed")
        sys.exit(1)
    print("every figure within its bound; 1 passed, 0 failed")


if __name__ == "__main__":
    main()
