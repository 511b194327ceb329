"""Varnolt in memory: operating-room schedules evaluated as varnolt-check does.

Evaluating a schedule on an instance gives exactly what varnolt-check gives
for one solution line naming that instance, checked against an instance file
that holds the instance's surgeries: the same figures (as the same doubles),
messages, failures and log lines, without files or a process.

    import varnolt
    inst = varnolt.Instance.read("instance.txt")
    out = varnolt.evaluate(inst, [[1, 4], [2, 3]], variant="B")
    out.overtime, out.idle_time, out.kind, out.to_dict()
    varnolt.risk(inst, [[1, 4], [2, 3]])["p_any_overtime"]

evaluate_many() and risk_many() take a whole population at once (a K x S
array of OR indices); check_files() runs the checker over files and yields
its JSON lines as dicts.
"""

import json
import os

import numpy as _np

from . import _varnolt
from ._varnolt import CAPACITY, Error, Instance, OROutcome, Outcome, evaluate, risk

__version__ = _varnolt.__version__
__all__ = [
    "CAPACITY",
    "Error",
    "Instance",
    "OROutcome",
    "Outcome",
    "check_files",
    "evaluate",
    "evaluate_many",
    "risk",
    "risk_many",
]


def _read(path):
    """Instance.read(path) -> Instance

    Reads an instance file (str, bytes or os.PathLike) with the checker's
    reading rules; the lines it cannot read are reported by evaluate() as the
    checker reports them. Raises OSError when the file cannot be read.
    """
    return Instance._read(os.fsencode(path))


Instance.read = staticmethod(_read)


def _is_schedule_list(where):
    if isinstance(where, _np.ndarray) or not isinstance(where, (list, tuple)) or not where:
        return False
    first = where[0]
    return isinstance(first, (list, tuple)) and any(isinstance(x, (list, tuple, _np.ndarray)) for x in first)


def _population(instance, where):
    """The K x S array of OR indices a list of schedules stands for."""
    position = {}
    for j, number in enumerate(instance.numbers.tolist()):
        position.setdefault(number, []).append(j)
    out = _np.full((len(where), len(instance)), -1, dtype=_np.int64)
    for k, schedule in enumerate(where):
        for r, surgeries in enumerate(schedule):
            for number in surgeries:
                for j in position.get(int(number), ()):
                    out[k, j] = r
    return out


def evaluate_many(instance, where, variant="B"):
    if _is_schedule_list(where):
        outcomes = [evaluate(instance, schedule, variant) for schedule in where]
        ors = max(instance.ors, 0)
        planned = _np.zeros((len(outcomes), ors))
        for k, o in enumerate(outcomes):
            if o.kind != "duplicate":
                for r, OR in enumerate(o.ors[:ors]):
                    planned[k, r] = OR.planned_time
        figure = lambda name, dtype: _np.array([getattr(o, name) or 0 for o in outcomes], dtype=dtype)
        return {
            "kind": _np.array([o.kind for o in outcomes], dtype="U9"),
            "overtime": figure("overtime", float),
            "idle_time": figure("idle_time", float),
            "scheduled": figure("scheduled", _np.int32),
            "cancelled": figure("cancelled", _np.int32),
            "planned_time": figure("planned_time", float),
            "cancelled_time": figure("cancelled_time", float),
            "or_planned_time": planned,
        }
    return _varnolt._evaluate_many(instance, where, variant)


evaluate_many.__doc__ = _varnolt._evaluate_many.__doc__


def risk_many(instance, where, risk_level=0.05):
    if _is_schedule_list(where):
        where = _population(instance, where)
    return _varnolt._risk_many(instance, where, risk_level)


risk_many.__doc__ = _varnolt._risk_many.__doc__

# What the checker accepts, checked here so that a wrong argument fails at the call.
_MAX_JOBS = 256
_MAX_SAMPLES = 10_000_000


def check_files(files, instances=".", variant="B", risk=False, samples=0, seed=1, risk_level=0.05, jobs=1,
                risk_method="fw"):
    """check_files(files, instances=".", variant="B", risk=False, samples=0, seed=1, risk_level=0.05, jobs=1, risk_method="fw")

    Runs varnolt-check --format jsonl over the solution files (str, bytes or
    os.PathLike, checked in order) with the instance directory `instances`,
    and returns an iterator of dicts, each equal to json.loads of the
    matching output line: one per outcome, then the summary (or, when a
    failure ended the run, the failure object last). risk adds the risk
    figures; samples > 0 (which implies risk) adds Monte Carlo estimates
    from `seed`; jobs checks that many files at once (0: one per core), with
    the same output. The run goes on in the background as the iterator is
    read; closing or dropping the iterator stops it after its current line.
    varnolt.dask.check_files() splits the same run over a Dask cluster.

    Raises ValueError for options varnolt-check refuses.
    """
    files = _file_arguments(files)
    args = _checker_options(instances, variant, risk, samples, seed, risk_level, jobs, risk_method)
    return _JsonLines(_varnolt._CheckFilesRun(args + files))


def _checker_options(instances, variant, risk, samples, seed, risk_level, jobs, risk_method):
    """varnolt-check's options for check_files(), checked here so that a wrong argument fails at the call."""
    if str(variant).upper() not in ("A", "B"):
        raise ValueError('the variant is "A" or "B", not "%s"' % variant)
    if not isinstance(jobs, int) or not 0 <= jobs <= _MAX_JOBS:
        raise ValueError("jobs must be a number from 0 to %d, not %r" % (_MAX_JOBS, jobs))
    if not isinstance(samples, int) or not 0 <= samples <= _MAX_SAMPLES:
        raise ValueError("samples must be a number from 0 to %d, not %r" % (_MAX_SAMPLES, samples))
    if not isinstance(seed, int) or not 0 <= seed < 2**64:
        raise ValueError("seed must be a number from 0 to %d, not %r" % (2**64 - 1, seed))
    if not 0 <= risk_level <= 1:
        raise ValueError("risk_level must be a number from 0 to 1, not %r" % (risk_level,))
    args = [b"--format=jsonl", b"--variant=" + str(variant).upper().encode(), b"--jobs=%d" % jobs]
    args.append(b"--instances=" + os.fsencode(instances))
    if risk_method not in ("fw", "accurate"):
        raise ValueError('risk_method is "fw" or "accurate", not %r' % (risk_method,))
    if risk or samples > 0:
        args += [b"--risk", b"--samples=%d" % samples, b"--seed=%d" % seed, b"--risk-level=" + repr(float(risk_level)).encode(),
                 b"--risk-method=" + risk_method.encode()]
    return args


def _file_arguments(files):
    """The solution files as the last arguments: names stay file names whatever they start with."""
    if isinstance(files, (str, bytes, os.PathLike)):
        files = [files]
    files = [os.fsencode(f) for f in files]
    if not files:
        raise ValueError("no solution file given")
    return [b"--"] + files


class _JsonLines:
    """The checker's JSON lines as dicts, read as the run writes them."""

    def __init__(self, run):
        self._run = run

    def __iter__(self):
        return self

    def __next__(self):
        if self._run is None:
            raise StopIteration
        line = self._run.next_line()
        if line is not None:
            return json.loads(line)
        run, self._run = self._run, None
        if run.exit_status == 2:
            text = run.error_text.decode("utf-8", "replace").splitlines()
            raise ValueError(text[0].removeprefix("varnolt-check: ") if text else "varnolt-check refused the options")
        raise StopIteration

    def close(self):
        """Stops the run after its current line."""
        self._run = None
