"""varnolt-check over a Dask cluster: one run's JSON lines, checked by many workers.

    from dask.distributed import Client
    import varnolt.dask

    client = Client("tcp://scheduler:8786")   # or a LocalCluster's client
    run = varnolt.dask.check_files(files, client, instances="/shared/instances", risk=True, samples=10000)
    for outcome in run:                       # dicts, in the one run's order, the summary last
        ...
    run.exit_status                           # what varnolt-check would have exited with

    frame = varnolt.dask.check_files(files, client).to_dataframe()

The files are split into contiguous groups, one Dask task per group; each
task runs the checker over its group on a worker, and the groups' JSON lines
are joined on the calling side into exactly what varnolt-check --format
jsonl would have written over all the files: the same objects in the same
order, the one run's summary and exit status, and after a failure nothing
that the one run would not have reached.

The workers read the files themselves, so the solution files and the
instance folder must be reachable from every worker under the same paths (a
shared file system), and the workers need this package. Only paths travel
to the workers; relative ones are made absolute here first, against this
process's working directory, as varnolt-check makes them against its own.
"""

import json
import os
import sys
import uuid

from . import Error, _checker_options, _file_arguments, _varnolt

__all__ = ["CheckRun", "check_files"]

# Groups per worker thread: enough that a slow group does not leave the other
# threads idle at the end, few enough that each task is worth sending.
GROUPS_PER_THREAD = 4

# The columns every outcome has, first in to_dataframe()'s frame.
_LEADING_COLUMNS = ("kind", "file", "path", "line")


def check_files(files, client=None, *, instances=".", variant="B", risk=False, samples=0, seed=1, risk_level=0.05,
                jobs=1, risk_method="fw", groups=None):
    """check_files(files, client=None, *, instances=".", variant="B", risk=False, samples=0, seed=1, risk_level=0.05, jobs=1, risk_method="fw", groups=None) -> CheckRun

    varnolt.check_files() split over a Dask cluster: the same options, and
    the same dicts, each equal to json.loads of the matching line of
    varnolt-check --format jsonl over all the files, in that run's order,
    with its summary last (or, when a failure ended the run, the failure
    object last, and nothing from the files after it).

    The files are split into `groups` contiguous groups (default: a few per
    worker thread, never more than there are files); group K of N takes the
    files at 0-based positions i with floor(i N / F) + 1 = K, and is one task
    that checks its files with `jobs` threads. client is a
    distributed.Client; without one, the current client is used if there is
    one, else the groups are checked on threads of this process.

    The workers open the files themselves: the solution files and the
    instance folder must be reachable from every worker under the same paths
    (a shared file system). Relative paths are made absolute here, against
    this process's working directory, before they are sent.

    All groups are submitted at once; the returned CheckRun yields the
    outcomes as the groups finish, in order. Raises ValueError for options
    varnolt-check refuses; varnolt.Error when a group's run ended without a
    result (its worker's message). Closing the CheckRun cancels the groups
    not yet finished (one already running goes on to its end, and what it
    gives is dropped).
    """
    named = _file_arguments(files)
    options = _checker_options(instances, variant, risk, samples, seed, risk_level, jobs, risk_method)
    folder, paths = _varnolt._run_paths(options + named)
    options = _checker_options(folder, variant, risk, samples, seed, risk_level, jobs, risk_method)
    if groups is not None and (not isinstance(groups, int) or isinstance(groups, bool) or groups < 1):
        raise ValueError("groups must be a whole number of at least 1, not %r" % (groups,))
    if client is None:
        client = _current_client()
    threads = _threads_of(client)
    count = min(len(paths), groups if groups is not None else GROUPS_PER_THREAD * threads)
    parts = _split(paths, count)
    token = uuid.uuid4().hex[:12]
    if client is None:
        from concurrent.futures import ThreadPoolExecutor

        pool = ThreadPoolExecutor(max_workers=threads, thread_name_prefix="varnolt-check")
        futures = [pool.submit(_check_group, options + [b"--"] + part) for part in parts]
        return CheckRun(futures, lambda: pool.shutdown(wait=False, cancel_futures=True))
    futures = [
        client.submit(_check_group, options + [b"--"] + part, key="varnolt-check-%s-%d-of-%d" % (token, k + 1, count),
                      pure=False) for k, part in enumerate(parts)
    ]
    return CheckRun(futures, lambda: None)


def _current_client():
    # Without distributed loaded there can be no client, and loading it costs time.
    if "distributed" not in sys.modules:
        return None
    try:
        return sys.modules["distributed"].default_client()
    except ValueError:
        return None


def _threads_of(client):
    if client is None:
        return os.cpu_count() or 1
    return max(1, sum(client.nthreads().values()))


def _split(paths, count):
    """The contiguous groups: path i (0-based) goes to group floor(i count / F) (0-based); none is empty."""
    parts = [[] for _ in range(count)]
    for i, path in enumerate(paths):
        parts[i * count // len(paths)].append(path)
    return parts


def _check_group(args):
    """Runs the checker with these arguments where it is called (on a worker): its JSON lines, exit status and
    standard error."""
    run = _varnolt._CheckFilesRun(args)
    lines = []
    while (line := run.next_line()) is not None:
        lines.append(line)
    return b"\n".join(lines), run.exit_status, run.error_text


class CheckRun:
    """The outcomes of varnolt.dask.check_files(), read as the groups finish.

    Iterating yields dicts in the one run's order, the summary (or the
    failure) last; it can be iterated once. summary and exit_status are set
    once the last object has been read. to_dataframe() reads what has not
    been read yet into a pandas DataFrame.
    """

    def __init__(self, futures, shutdown):
        self._futures = futures
        self._shutdown = shutdown
        self._objects = self._read()
        self.summary = None
        """The one run's summary, once read; None when a failure ended the run."""
        self.failure = None
        """The failure object that ended the run, once read."""
        self.exit_status = None
        """varnolt-check's exit status for the whole run, once the last object has been read."""

    def __iter__(self):
        return self

    def __next__(self):
        return next(self._objects)

    def close(self):
        """Cancels the groups not yet finished (one already running goes on to its end); the iteration ends."""
        self._objects.close()
        self._finish()

    def __del__(self):
        if hasattr(self, "_objects"):
            self.close()

    def _finish(self):
        for future in self._futures:
            # A client that has closed took our tasks with it; asking it to cancel them would fail.
            client = getattr(future, "client", None)
            if client is None or client.status == "running":
                future.cancel()
        self._futures = []
        if self._shutdown is not None:
            self._shutdown()
            self._shutdown = None

    def _read(self):
        summaries = []
        try:
            for k, future in enumerate(self._futures):
                text, status, error = future.result()
                lines = text.split(b"\n") if text else []
                last = json.loads(lines[-1]) if lines else {}
                if status == 2:
                    raise ValueError(_message(error) or "varnolt-check refused the options")
                if last.get("kind") not in ("summary", "failure"):
                    raise Error("the check of group %d of %d ended without a summary: %s" %
                                (k + 1, len(self._futures), _message(error) or "no message"))
                for line in lines[:-1]:
                    yield json.loads(line)
                if last["kind"] == "failure":
                    self.failure, self.exit_status = last, status
                    yield last
                    return
                summaries.append(last)
            summary = json.loads(_varnolt._joined_summary(summaries))
            self.summary, self.exit_status = summary, summary["exit_status"]
            yield summary
        finally:
            self._finish()

    def to_dataframe(self):
        """to_dataframe() -> pandas.DataFrame

        One row per outcome not yet read (all of them on a fresh CheckRun),
        in order; the summary is not a row (see .summary). Columns: kind,
        file, path, line, then every other key in order of first appearance.
        Numbers stay numbers (integers as pandas' nullable Int64 where some
        outcome lacks them, reals as float with NaN), text stays text, and
        nested lists and objects (log, ors, risk, tried, ...) are kept as
        Python objects in their cells. A key an outcome lacks is missing
        (None, NaN or <NA>).
        """
        import pandas

        rows = [o for o in self if o.get("kind") != "summary"]
        keys = dict.fromkeys(_LEADING_COLUMNS)
        for row in rows:
            keys.update(dict.fromkeys(row))
        return pandas.DataFrame({key: _column(pandas, [row.get(key) for row in rows]) for key in keys},
                                index=pandas.RangeIndex(len(rows)))


def _column(pandas, values):
    present = [v for v in values if v is not None]
    if present and all(isinstance(v, bool) for v in present):
        return pandas.array(values, dtype="boolean")
    if present and all(isinstance(v, int) and not isinstance(v, bool) for v in present):
        return pandas.array(values, dtype="Int64")
    if present and all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in present):
        return pandas.array([float("nan") if v is None else float(v) for v in values], dtype="float64")
    column = pandas.array([None] * len(values), dtype=object)
    for k, v in enumerate(values):
        column[k] = v  # lists and dicts stay whole in their cells
    return column


def _message(error):
    text = error.decode("utf-8", "replace").splitlines()
    return text[0].removeprefix("varnolt-check: ") if text else ""
