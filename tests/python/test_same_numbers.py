"""Every figure of the library, from Python and from C++, is the checker's.

Generated instance and schedule pairs are written as the files they stand
for and checked by varnolt-check --format jsonl; the Python package and the
C++ API evaluate the same pairs in memory. Every key, every figure (as a
double, the sign of zero included), every message and every failure must
be the same; check_files must give the JSON lines object for object.
"""

import collections
import json
import math
import os
import subprocess

import numpy as np
import pytest

import cases as generated
import varnolt

CASES = int(os.environ.get("VARNOLT_CASES", "1300"))


def load_json_line(line):
    # "-0" is a real here (json would make it the integer 0 and lose its sign).
    return json.loads(line, parse_int=lambda text: -0.0 if text == "-0" else int(text))


def same(a, b, where="outcome"):
    """Asserts a equals b, reals as doubles (the sign of zero too), dicts key for key."""
    if isinstance(a, dict) and isinstance(b, dict):
        assert list(a) == list(b), "%s: keys %s != %s" % (where, list(a), list(b))
        for key in a:
            same(a[key], b[key], "%s.%s" % (where, key))
    elif isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        assert len(a) == len(b), "%s: %d items != %d" % (where, len(a), len(b))
        for k, (x, y) in enumerate(zip(a, b)):
            same(x, y, "%s[%d]" % (where, k))
    elif isinstance(a, bool) or isinstance(b, bool):
        assert a is b, "%s: %r != %r" % (where, a, b)
    elif isinstance(a, float) or isinstance(b, float):
        assert float(a) == float(b) and math.copysign(1, a) == math.copysign(1, b), "%s: %r != %r" % (where, a, b)
    else:
        assert type(a) is type(b) and a == b, "%s: %r != %r" % (where, a, b)


def run_checker(checker, folder, files, options, extra=()):
    variant, samples, seed, level, method = options
    args = [checker, "--format", "jsonl", "--variant", variant, "--instances", folder, *extra]
    args += ["--risk", "--samples", str(samples), "--seed", str(seed), "--risk-level", repr(level),
             "--risk-method", method]
    args += ["--"] + [os.path.join(folder, f) for f in files]
    done = subprocess.run(args, capture_output=True, env=dict(os.environ, LC_ALL="C"), check=False)
    assert done.returncode in (0, 1, 3), done.stderr
    return done.stdout.decode().splitlines()


def without_place(obj):
    """The JSON object without what only a file gives (its names and paths) and without the risk figures."""
    out = {k: v for k, v in obj.items() if k not in ("file", "path", "line", "instance", "instance_path", "risk")}
    if "ors" in out:
        out["ors"] = [{k: v for k, v in o.items() if k != "risk"} for o in out["ors"]]
    return out


def risk_of(obj):
    risk = dict(obj["risk"])
    risk["ors"] = [o["risk"] for o in obj["ors"]]
    return risk


def dump_input(case):
    variant, samples, seed, level = case.variant, case.samples, case.seed, case.risk_level
    words = ["case", case.solution_name, case.instance_name, variant, str(samples), str(seed), float(level).hex(),
             case.method]
    if case.instance_text is not None:
        words += ["read", os.path.join(case.folder, case.instance_name + ".txt")]
    else:
        words += ["arrays", str(case.ors), str(len(case.surgeries))]
        for number, p1, p2, p3 in case.surgeries:
            words += [str(number), p1.hex(), p2.hex(), p3.hex()]
    words += ["schedule", str(len(case.schedule))]
    for planned in case.schedule:
        words += [str(len(planned))] + [str(n) for n in planned]
    return " ".join(words)


def instance_of(case):
    if case.instance_text is not None:
        return varnolt.Instance.read(os.path.join(case.folder, case.instance_name + ".txt"))
    numbers = [s[0] for s in case.surgeries]
    p1, p2, p3 = ([s[i] for s in case.surgeries] for i in (1, 2, 3))
    return varnolt.Instance(case.ors, numbers, np.array(p1), p2, p3, name=case.instance_name)


@pytest.fixture(scope="module")
def checked(tmp_path_factory, checker, api_dump):
    """The cases, each with the checker's JSON objects and the C++ API's answer."""
    folder = str(tmp_path_factory.mktemp("same-numbers"))
    cases = generated.make_cases(CASES)
    for case in cases:
        case.folder = folder
        with open(os.path.join(folder, case.instance_name + ".txt"), "w", newline="\n") as f:
            f.write(case.instance_file_text())
        with open(os.path.join(folder, case.solution_name), "w", newline="\n") as f:
            f.write(case.solution_line() + "\n")
    # A failure ends a run: the lines that fail are checked one run each.
    failing = set()
    for case in cases:
        try:
            varnolt.evaluate(instance_of(case), case.schedule, case.variant)
        except varnolt.Error:
            failing.add(case.index)
    objects = collections.defaultdict(list)
    batches = collections.defaultdict(list)
    for case in cases:
        options = (case.variant, case.samples, case.seed, case.risk_level, case.method)
        if case.index in failing:
            lines = run_checker(checker, folder, [case.solution_name], options)
            for line in lines:
                obj = load_json_line(line)
                if obj.get("file") == case.solution_name:
                    objects[case.index].append(obj)
        else:
            batches[options].append(case)
    for options, batch in batches.items():
        lines = run_checker(checker, folder, [c.solution_name for c in batch], options)
        by_name = {c.solution_name: c.index for c in batch}
        for line in lines:
            obj = load_json_line(line)
            if "file" in obj:
                objects[by_name[obj["file"]]].append(obj)
        assert load_json_line(lines[-1])["kind"] == "summary"
    dump = subprocess.run([api_dump], input="\n".join(dump_input(c) for c in cases) + "\n", capture_output=True,
                          text=True, check=True)
    answers = [load_json_line(line) for line in dump.stdout.splitlines()]
    assert len(answers) == len(cases)
    return cases, objects, answers, batches


def split(objs):
    unreadable = [o for o in objs if o["kind"] == "unreadable-line"]
    main = [o for o in objs if o["kind"] != "unreadable-line"]
    assert len(main) == 1, main
    return unreadable, main[0]


def test_every_kind_is_reached(checked):
    cases, objects, _, _ = checked
    kinds = collections.Counter()
    for case in cases:
        unreadable, main = split(objects[case.index])
        kinds[main["kind"] + ("/" + main.get("reason", "") if main["kind"] == "invalid" else "")] += 1
        kinds["unreadable-line"] += bool(unreadable)
        kinds["variant " + case.variant] += 1
    print("outcome kinds over %d cases:" % len(cases), dict(sorted(kinds.items())))
    for kind in ["result", "invalid/overtime", "invalid/cancelled", "duplicate", "failure", "unreadable-line",
                 "variant A", "variant B"]:
        assert kinds[kind] >= 10, kinds
    assert len(cases) >= 1000


def test_python_evaluate_and_risk_are_the_checkers(checked):
    cases, objects, _, _ = checked
    for case in cases:
        unreadable, main = split(objects[case.index])
        try:
            inst = instance_of(case)
            o = varnolt.evaluate(inst, case.schedule, case.variant, file=case.solution_name)
        except varnolt.Error as e:
            assert main["kind"] == "failure", case
            assert str(e) == main["message"], case
            continue
        assert main["kind"] != "failure", case
        same(o.to_dict(), without_place(main), repr(case))
        same(o.unreadable, [without_place(u) for u in unreadable], repr(case))
        assert o.instance == main["instance"] and o.file == main["file"]
        if main["kind"] == "duplicate":
            with pytest.raises(ValueError):
                varnolt.risk(inst, case.schedule)
            continue
        r = varnolt.risk(inst, case.schedule, case.samples, case.seed, case.risk_level, file=case.solution_name,
                         method=case.method)
        same(r, risk_of(main), repr(case) + " risk")


def test_cpp_api_is_the_checkers(checked):
    cases, objects, answers, _ = checked
    for case, answer in zip(cases, answers):
        unreadable, main = split(objects[case.index])
        if main["kind"] == "failure":
            assert answer == {"error": main["message"]}, case
            continue
        expected = without_place(main)
        same(answer["log"], expected.pop("log"), repr(case) + " log")
        same(answer["outcome"], expected, repr(case))
        same(answer["unreadable"], [{k: u[k] for k in ("instance_line", "text")} | {"log": u["log"][0]}
                                    for u in unreadable], repr(case))
        if main["kind"] != "duplicate":
            same(answer["risk"], risk_of(main), repr(case) + " risk")


def test_populations_are_the_checkers(checked):
    cases, objects, _, _ = checked
    population = [c for c in cases if c.where is not None]
    assert len(population) >= 50
    for case in population:
        _, main = split(objects[case.index])
        if main["kind"] == "failure":
            continue
        inst = instance_of(case)
        many = varnolt.evaluate_many(inst, np.array([case.where, case.where], dtype=np.int64), case.variant)
        for key in ("overtime", "idle_time", "scheduled", "cancelled", "planned_time", "cancelled_time"):
            for k in (0, 1):
                same(many[key][k].item(), main[key], "%r %s" % (case, key))
        assert list(many["kind"]) == [main["kind"]] * 2
        same(many["or_planned_time"][1].tolist(), [o["planned_time"] for o in main["ors"]], repr(case))
        if case.method != "fw":
            continue  # risk_many gives the Fenton-Wilkinson figures
        risk = varnolt.risk_many(inst, np.array([case.where], dtype=np.int64), case.risk_level)
        same(risk["p_any_overtime"][0].item(), main["risk"]["p_any_overtime"], repr(case))
        same(risk["expected_overtime"][0].item(), main["risk"]["expected_overtime"], repr(case))
        same(risk["p_overtime"][0].tolist(), [o["risk"]["p_overtime"] for o in main["ors"]], repr(case))


def test_check_files_gives_the_json_lines(checked, checker):
    cases, _, _, batches = checked
    folder = cases[0].folder
    for options, batch in batches.items():
        variant, samples, seed, level, method = options
        files = [os.path.join(folder, c.solution_name) for c in batch]
        expected = [load_json_line(line) for line in run_checker(checker, folder, [c.solution_name for c in batch],
                                                                 options)]
        for jobs in (1, 4):
            got = list(varnolt.check_files(files, instances=folder, variant=variant, risk=True, samples=samples,
                                           seed=seed, risk_level=level, jobs=jobs, risk_method=method))
            same(got, expected, "check_files %r jobs=%d" % (options, jobs))
