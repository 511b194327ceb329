"""varnolt.dask: a check split over a Dask cluster is the one run, object for object.

A generated workload (results, verdicts, missing instances, missing solution
files, run-ending failures) is checked by varnolt-check --format jsonl in one
process and by varnolt.dask over a LocalCluster of two worker processes; the
objects, their keys' order, the summary and the exit status must be the same.
"""

import gc
import json
import os
import random
import subprocess
import sys

import distributed
import pytest

import varnolt
import varnolt.dask

ORS = 3
# A name whose bytes are no UTF-8: it must reach the workers byte for byte.
LATIN1_NAME = os.fsdecode(b"\xe9t\xe9.sol")
SURGERIES = 12


def instance_text(name, rng):
    lines = ["Instance %s" % name, "-", "-", "%d\tORs" % ORS] + ["-"] * 6
    for k in range(1, SURGERIES + 1):
        lines.append("%d\t%r\t%r\t%r" % (k, rng.uniform(3.5, 4.2), rng.uniform(0.1, 0.5), rng.uniform(10, 30)))
    return "\n".join(lines) + "\n"


def solution_line(rng, instance, kind):
    if kind == "missing-instance":
        return "nowhere\t1 2\t3\t4"
    if kind == "failure":  # fewer OR lists than the instance has ORs: the run ends
        return "%s\t1 2" % instance
    if kind == "duplicate":
        return "%s\t1 2 3 4\t5 6 7 8 1\t9 10 11 12" % instance
    if kind == "unreadable-line":  # the instance has a line the reader cannot take, reported on every use
        instance = "ibad"
    numbers = list(range(1, SURGERIES + 1))
    if kind == "invalid":  # a cancelled surgery is a verdict in variant B
        numbers.remove(rng.choice(numbers))
    ors = [[] for _ in range(ORS)]
    for n in numbers:
        rng.choice(ors).append(n)
    return "\t".join([instance] + [" ".join(map(str, planned)) for planned in ors])


@pytest.fixture(scope="module")
def workload(tmp_path_factory):
    """A folder of instances and solution files; files[name] is what each file's lines are."""
    folder = tmp_path_factory.mktemp("dask-workload")
    rng = random.Random(20261217)
    for k in range(4):
        (folder / ("i%d.txt" % k)).write_text(instance_text("i%d" % k, rng))
    (folder / "ibad.txt").write_text(instance_text("ibad", rng) + "13\tabc\t0.2\t3\n")
    plans = {}
    for k in range(24):
        plans["clean%02d.sol" % k] = ["result"] * rng.randint(2, 6)
        plans["mixed%02d.sol" % k] = rng.choices(["result", "invalid", "missing-instance", "duplicate",
                                                  "unreadable-line"], [6, 2, 1, 1, 1], k=5)
    plans["fails.sol"] = ["result", "invalid", "failure", "result"]
    plans["fails-first.sol"] = ["failure"]
    plans["one-verdict.sol"] = ["result", "invalid", "result"]
    plans[LATIN1_NAME] = ["result", "invalid"]
    plans["many-errors.sol"] = ["missing-instance"] * 7 + ["result"]
    for name, kinds in plans.items():
        lines = [solution_line(rng, "i%d" % rng.randrange(4), kind) for kind in kinds]
        (folder / name).write_text("\n".join(lines) + "\n")
    return folder


def test_the_workload_reaches_every_kind(workload, checker, monkeypatch):
    monkeypatch.chdir(workload)
    kinds = set()
    for _, files, options, _ in CASES:
        kinds.update(o["kind"] for o in one_run(checker, files, options)[0])
    assert kinds == {"result", "invalid", "duplicate", "missing-instance", "unreadable-line", "missing-solution-file",
                     "too-many-errors", "failure", "summary"}


def clean(k):
    return ["clean%02d.sol" % i for i in range(k)]


def mixed(k):
    return ["mixed%02d.sol" % i for i in range(k)]


# (what it shows, the files in order, options, groups)
CASES = [
    ("every kind but failures, risk sampled", mixed(12) + ["gone-a.sol", LATIN1_NAME] + clean(6) + ["many-errors.sol", "gone-b.sol"],
     dict(risk=True, samples=64, seed=5), None),
    ("nothing but result rows: exit status 0", clean(20), dict(), None),
    ("one verdict in a middle group decides the exit status", clean(8) + ["one-verdict.sol"] + clean(9)[1:],
     dict(), 5),
    ("a failure in a middle group ends the run there", clean(7) + mixed(5) + ["fails.sol"] + mixed(10)[5:],
     dict(risk=True, samples=16), 4),
    ("a failure in the first file", ["fails-first.sol"] + clean(10), dict(), 3),
    ("a failure in the last file, every file its own group", mixed(6) + ["fails.sol"], dict(variant="A"), 7),
    ("one group, risk figures of the accurate method", mixed(4) + ["gone-c.sol"],
     dict(risk=True, risk_method="accurate"), 1),
]
IDS = [c[0] for c in CASES]


def one_run(checker, files, options):
    """varnolt-check --format jsonl over the files in the working directory: its objects and exit status."""
    args = [checker, "--format", "jsonl", "--variant", options.get("variant", "B"), "--instances", "."]
    if options.get("risk"):
        args += ["--risk", "--samples", str(options.get("samples", 0)), "--seed", str(options.get("seed", 1)),
                 "--risk-method", options.get("risk_method", "fw")]
    done = subprocess.run(args + ["--"] + files, capture_output=True, stdin=subprocess.DEVNULL, check=False)
    assert done.returncode in (0, 1, 3), done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()], done.returncode


def assert_same_objects(got, expected):
    # Text comparison keeps what == would not: the keys' order, 1 against 1.0.
    assert len(got) == len(expected)
    for k, (a, b) in enumerate(zip(got, expected)):
        assert json.dumps(a) == json.dumps(b), "object %d" % k


@pytest.fixture(scope="module")
def client():
    """Two worker processes of one thread each, no dashboard; not the default client."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  scheduler_port=0, silence_logs=40) as cluster:
        with distributed.Client(cluster, set_as_default=False) as c:
            yield c


@pytest.mark.parametrize("what,files,options,groups", CASES, ids=IDS)
def test_cluster_gives_the_one_run(client, workload, checker, monkeypatch, what, files, options, groups):
    # Relative names from a working directory the workers do not share.
    monkeypatch.chdir(workload)
    expected, status = one_run(checker, files, options)
    run = varnolt.dask.check_files(files, client, instances=".", groups=groups, **options)
    got = list(run)
    assert_same_objects(got, expected)
    assert run.exit_status == status
    if status == 3:
        assert run.failure == expected[-1] and run.summary is None
    else:
        assert run.summary == expected[-1] and run.failure is None


def test_without_a_client_the_groups_run_here(workload, checker, monkeypatch):
    monkeypatch.chdir(workload)
    for what, files, options, groups in CASES:
        expected, status = one_run(checker, files, options)
        run = varnolt.dask.check_files(files, instances=".", groups=groups, **options)
        assert_same_objects(list(run), expected)
        assert run.exit_status == status, what


def test_the_current_client_is_used(client, workload, monkeypatch):
    files = [str(workload / name) for name in clean(6)]
    keys = []
    submit = client.submit

    def recording_submit(*args, **kwargs):
        keys.append(kwargs["key"])
        return submit(*args, **kwargs)

    monkeypatch.setattr(client, "submit", recording_submit)
    with client.as_current():
        objects = list(varnolt.dask.check_files(files, instances=workload, groups=3))
    assert len(keys) == 3 and all(key.startswith("varnolt-check-") for key in keys), keys
    assert objects[-1]["files"] == 6


def test_a_run_dropped_after_its_client_closed_raises_nothing(client, workload, monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    files = [str(workload / name) for name in clean(4)]
    with distributed.Client(client.cluster, set_as_default=False) as other:
        run = varnolt.dask.check_files(files, other, instances=workload)
        assert next(run)["kind"] == "result"
    del run
    gc.collect()
    assert not unraisable, [u.exc_value for u in unraisable]


def test_dataframe_has_a_row_per_outcome(client, workload):
    files = [str(workload / name) for name in mixed(6) + ["gone-d.sol"]]
    expected = list(varnolt.check_files(files, instances=workload, risk=True))
    frame = varnolt.dask.check_files(files, client, instances=workload, risk=True).to_dataframe()
    outcomes = expected[:-1]
    assert len(frame) == len(outcomes)
    assert list(frame.columns[:4]) == ["kind", "file", "path", "line"]
    assert str(frame["line"].dtype) == "Int64" and str(frame["overtime"].dtype) == "float64"
    keys = set().union(*outcomes)
    assert set(frame.columns) == keys
    for k, o in enumerate(outcomes):
        for key in frame.columns:
            cell = frame[key].iloc[k]
            if key in o:
                assert cell == o[key], (k, key)  # lists and objects compare whole
            else:
                assert cell is None or bool(frame[key].isna().iloc[k]), (k, key)


@pytest.mark.parametrize("args,error", [
    (dict(files=[]), "no solution file"),
    (dict(files=["x.sol"], variant="C"), "variant"),
    (dict(files=["x.sol"], groups=0), "groups"),
    (dict(files=["x.sol"], groups=2.5), "groups"),
    (dict(files=["x.sol"], risk_level=2), "risk_level"),
])
def test_refused_before_anything_is_sent(args, error):
    with pytest.raises(ValueError, match=error):
        varnolt.dask.check_files(**args)


def test_docs_and_stubs_name_everything():
    stubs = open(os.path.join(os.path.dirname(varnolt.dask.__file__), "dask.pyi")).read()
    for name in varnolt.dask.__all__:
        obj = getattr(varnolt.dask, name)
        assert obj.__doc__ and "shared file system" in varnolt.dask.check_files.__doc__, name
        assert name in stubs, name
    for name in ("to_dataframe", "close", "summary", "exit_status", "groups"):
        assert name in stubs, name
