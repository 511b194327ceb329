"""The Python package's behaviours: its arguments, errors, shapes and docs."""

import gc
import math
import os
import threading

import numpy as np
import pytest

import varnolt


@pytest.fixture
def tiny(examples):
    return varnolt.Instance.read(os.path.join(examples, "tiny.txt"))


def small():
    return varnolt.Instance(2, [1, 2, 3], [4.0, 4.5, 5.0], [0.2, 0.3, 0.1], [10, 20, 30], name="small")


def test_instance_from_arrays_or_sequences_is_the_same():
    a = small()
    b = varnolt.Instance(2, np.array([1, 2, 3], dtype=np.int16), np.array([4.0, 4.5, 5.0]), (0.2, 0.3, 0.1),
                         np.array([10, 20, 30], dtype=np.int64), name="small")
    for key in ("numbers", "p1", "p2", "p3", "expected_durations"):
        assert getattr(a, key).tolist() == getattr(b, key).tolist()
    assert a.ors == 2 and len(a) == 3 and a.name == "small"
    # Worked out in extended precision and rounded once: within an ulp of the plain double sum.
    assert abs(a.expected_durations[0] - (math.exp(4.0 + 0.2 * 0.2 / 2) + 10)) <= 2 * math.ulp(65.7)


@pytest.mark.parametrize(
    "args, error",
    [
        ((2, [1, 2], [4.0], [0.2, 0.2], [1, 1]), ValueError),  # unequal lengths
        ((2, [1], [[4.0]], [0.2], [1]), ValueError),  # two-dimensional
        ((2, [1], [float("nan")], [0.2], [1]), ValueError),
        ((2, [1], [4.0], [float("inf")], [1]), ValueError),
        ((2, [1], [4.0], [0.2], [-float("inf")]), ValueError),
        # after a line whose duration overflows, which ends the reading: still no file holds it
        ((1, [1, 2], [4.0, 1.0], [40.0, float("nan")], [0, 0]), ValueError),
        ((2, [2**31], [4.0], [0.2], [1]), ValueError),  # a number beyond 32 bits
        ((2, [-2**31 - 1], [4.0], [0.2], [1]), ValueError),
        ((2**31, [1], [4.0], [0.2], [1]), ValueError),  # an OR count beyond 32 bits
        ((-2**40, [1], [4.0], [0.2], [1]), ValueError),
        ((2.5, [1], [4.0], [0.2], [1]), TypeError),
        ((2, [1.5], [4.0], [0.2], [1]), TypeError),
        ((2, ["1"], [4.0], [0.2], [1]), TypeError),
        ((2, [1], ["x"], [0.2], [1]), ValueError),
    ],
)
def test_instance_refuses_what_no_file_holds(args, error):
    with pytest.raises(error):
        varnolt.Instance(*args)


def test_read_failures_are_os_errors(tmp_path):
    with pytest.raises(OSError, match="Cannot open file"):
        varnolt.Instance.read(tmp_path / "missing.txt")
    with pytest.raises(OSError):
        varnolt.Instance.read(tmp_path)  # a directory


@pytest.mark.parametrize(
    "schedule, error, message",
    [
        ([[1]], varnolt.Error, r"^List index out of bounds \(2\)$"),
        ([], varnolt.Error, r"^List index out of bounds \(1\)$"),
        ([[1], [2**31]], ValueError, "outside 32 bits"),
        ([[1], [-2**31 - 1]], ValueError, "outside 32 bits"),
        ([[1], [1.0]], TypeError, "integer"),
        ([[1], "2"], TypeError, "sequence"),
        ("12", TypeError, "sequence"),
        (5, TypeError, "schedule"),
        ([[1], None], TypeError, "sequence"),
    ],
)
def test_bad_schedules_raise_clear_errors(schedule, error, message):
    with pytest.raises(error, match=message):
        varnolt.evaluate(small(), schedule)


def test_evaluate_takes_instances_of_subclasses_and_refuses_other_objects():
    class Named(varnolt.Instance):
        pass

    plain, sub = small(), Named(2, [1, 2, 3], [4.0, 4.5, 5.0], [0.2, 0.3, 0.1], [10, 20, 30], name="small")
    assert varnolt.evaluate(sub, [[1], [2, 3]], "A").to_dict() == varnolt.evaluate(plain, [[1], [2, 3]], "A").to_dict()
    for other in (None, 3, "instance.txt", [[1]]):
        with pytest.raises(TypeError, match="varnolt.Instance"):
            varnolt.evaluate(other, [[1], [2]])


def test_run_ending_failures_of_the_instance():
    with pytest.raises(varnolt.Error, match="^Range check error.$"):
        varnolt.evaluate(varnolt.Instance(-3, [1], [4.0], [0.2], [1]), [[1]])
    overflowing = varnolt.Instance(1, [1, 2], [4.0, 1.0], [0.2, 40.0], [1, 0])
    assert len(overflowing) == 1  # the overflowing line ends the surgery lines, as in a file
    with pytest.raises(varnolt.Error, match="^Floating point overflow.$"):
        varnolt.evaluate(overflowing, [[1]])
    # Sums beyond the range end the line in a population as in evaluate; the rows before it are figures.
    huge = varnolt.Instance(1, [1, 2, 3], [709.0] * 3, [0.0] * 3, [0.0] * 3)
    row = varnolt.evaluate_many(huge, np.array([[0, -1, 0]]))
    assert row["planned_time"][0] == varnolt.evaluate(huge, [[1, 3]]).planned_time > 1e308
    with pytest.raises(varnolt.Error, match="^Floating point overflow.$"):
        varnolt.evaluate_many(huge, np.array([[0, -1, 0], [0, 0, 0]]))
    assert issubclass(varnolt.Error, RuntimeError)


def test_outcome_attributes_follow_the_json_keys(tiny):
    o = varnolt.evaluate(tiny, [[1, 2], [3, 4]], "a", file="mine.sol")
    d = o.to_dict()
    assert d["kind"] == o.kind == "result"
    assert [k for k in d] == ["kind", "log", "variant", "overtime", "idle_time", "scheduled", "cancelled",
                              "planned_time", "cancelled_time", "ors", "cancelled_surgeries", "unknown_surgeries"]
    for key in d:
        if key not in ("ors", "log"):
            assert getattr(o, key) == d[key]
    assert [OR.to_dict() for OR in o.ors] == d["ors"]
    assert o.ors[1].or_ == 2 and o.ors[1].surgeries == [3, 4]
    assert o.log[0].endswith("\tmine.sol") and o.log[0].startswith("tiny\t")
    assert o.reason is None and o.over_capacity is None and o.surgeries is None

    dup = varnolt.evaluate(tiny, [[1, 2], [2]])
    assert dup.kind == "duplicate" and dup.overtime is None
    assert dup.to_dict() == {"kind": "duplicate", "log": dup.log, "surgeries": [{"surgery": 2, "ors": [1, 2]}]}

    over = varnolt.evaluate(tiny, [[1, 2, 3, 4], []], "A")
    assert (over.kind, over.reason, over.over_capacity) == ("invalid", "overtime", [1])
    with pytest.raises(ValueError, match="variant"):
        varnolt.evaluate(tiny, [[1]], "C")


def test_evaluate_many_rows_are_evaluate(tiny):
    rng = np.random.default_rng(5)
    where = rng.integers(-1, 2, size=(300, 4))
    many = varnolt.evaluate_many(tiny, where, "A")
    as_lists = varnolt.evaluate_many(tiny, [[[j + 1 for j in range(4) if row[j] == r] for r in range(2)]
                                            for row in where], "A")
    for k, row in enumerate(where):
        schedule = [[j + 1 for j in range(4) if row[j] == r] for r in range(2)]
        o = varnolt.evaluate(tiny, schedule, "A")
        assert many["kind"][k] == o.kind
        for key in ("overtime", "idle_time", "scheduled", "cancelled", "planned_time", "cancelled_time"):
            assert many[key][k] == getattr(o, key) == as_lists[key][k]
        assert many["or_planned_time"][k].tolist() == [OR.planned_time for OR in o.ors]
    assert many["or_planned_time"].shape == (300, 2)
    risk = varnolt.risk_many(tiny, where)
    r = varnolt.risk(tiny, [[j + 1 for j in range(4) if where[7][j] == r] for r in range(2)])
    assert risk["p_any_overtime"][7] == r["p_any_overtime"]
    assert risk["p_overtime"][7].tolist() == [OR["p_overtime"] for OR in r["ors"]]


@pytest.mark.parametrize(
    "where, error",
    [
        (np.zeros((3, 5), dtype=np.int64), ValueError),  # five columns, four surgeries
        (np.zeros(4, dtype=np.int64), ValueError),  # one-dimensional
        (np.zeros((2, 4)), TypeError),  # reals
        (np.full((2, 4), 2), ValueError),  # OR index 2 of two ORs
        (np.full((2, 4), -2), ValueError),
        ("where", TypeError),
    ],
)
def test_evaluate_many_refuses_wrong_populations(tiny, where, error):
    with pytest.raises(error):
        varnolt.evaluate_many(tiny, where)


def test_risk_arguments_and_shape(tiny):
    r = varnolt.risk(tiny, [[1, 2], [3, 4]], samples=500, seed=3, file="x.sol", line=4)
    assert set(r) == {"p_any_overtime", "expected_overtime", "at_risk", "method", "mc", "ors"}
    assert "error" in varnolt.risk(tiny, [[1, 2], [3, 4]], method="accurate")["ors"][0]
    with pytest.raises(ValueError):
        varnolt.risk(tiny, [[1, 2], [3, 4]], method="exact")
    assert set(r["ors"][0]) == {"mean", "sd", "p_overtime", "expected_overtime", "expected_idle_time", "p10", "p90",
                                "at_risk", "mc"}
    assert "mc" not in varnolt.risk(tiny, [[1, 2], [3, 4]])
    with pytest.raises(ValueError):
        varnolt.risk(tiny, [[1, 2], [3, 4]], samples=-1)
    with pytest.raises(ValueError):
        varnolt.risk(tiny, [[1, 2], [3, 4]], risk_level=1.5)
    with pytest.raises(ValueError, match="planned more than once"):
        varnolt.risk(tiny, [[1, 2], [2]])


def test_threads_share_an_instance_and_get_the_same_numbers(tiny):
    where = np.random.default_rng(9).integers(-1, 2, size=(2000, 4))
    expected = varnolt.evaluate_many(tiny, where)["idle_time"]
    results = [None] * 6

    def work(k):
        results[k] = varnolt.evaluate_many(tiny, where)["idle_time"]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got in results:
        assert got.tolist() == expected.tolist()


def test_check_files_stops_when_dropped_and_refuses_bad_options(examples, checker):
    lines = varnolt.check_files([os.path.join(examples, "clean.sol")] * 50, instances=examples)
    first = next(lines)
    assert first["kind"] == "result"
    del lines
    gc.collect()  # the run stops after its current line; nothing waits on it
    with pytest.raises(ValueError):
        varnolt.check_files([], instances=examples)
    with pytest.raises(ValueError):
        varnolt.check_files(["x.sol"], variant="C")
    with pytest.raises(ValueError):
        varnolt.check_files(["x.sol"], jobs=-1)
    # A file name that looks like an option is still a file.
    got = list(varnolt.check_files(["--help"], instances=examples))
    assert got[0]["kind"] == "missing-solution-file" and got[-1]["kind"] == "summary"


def test_docs_and_stubs_name_everything():
    for name in varnolt.__all__:
        obj = getattr(varnolt, name)
        if callable(obj) and name != "Error":
            assert obj.__doc__ and len(obj.__doc__) > 40, name
    stubs = open(os.path.join(os.path.dirname(varnolt.__file__), "__init__.pyi")).read()
    for name in varnolt.__all__:
        assert name in stubs, name
    assert "GIL" in varnolt.evaluate_many.__doc__
