#!/usr/bin/env python3
"""Checks varnolt-check's JSON lines.

Every line must be one UTF-8 JSON object that the schema accepts; the stream
ends with exactly one summary, or with the failure that ended the run; the
summary's counts are those of the objects before it. With --log, the text log
of the same run must be its header row followed by the objects' log lines,
byte for byte. With --csv, the CSV of the same run must hold the same
outcomes, field by field. Rankings and standings (--rank), where the stream
has them, must come after the last outcome and rank the outcomes as worked
out here afresh, and with --standings, the standings CSV of the same run must
hold the standing objects, field by field.

    validate_jsonl.py --schema docs/varnolt-check.schema.json [--log TEXT_LOG] [--csv CSV]
                      [--standings STANDINGS_CSV] [JSONL]

JSONL defaults to standard input. Exit status 0 when everything holds, 1 with
the findings on standard error otherwise.
"""

import argparse
import csv
import io
import json
import sys

import jsonschema

CAPACITY = 480
CSV_COLUMNS = ["kind", "file", "line", "instance", "variant", "overtime", "idle_time", "scheduled", "cancelled",
               "planned_time", "cancelled_time", "reason", "message"]
RISK_COLUMNS = ["p_any_overtime", "expected_overtime", "at_risk"]
MC_COLUMNS = ["mc_p_any_overtime", "mc_p_any_overtime_se"]
FIGURES = ["overtime", "idle_time", "scheduled", "cancelled", "planned_time", "cancelled_time"]
MESSAGE_KINDS = {"duplicate", "missing-instance", "unreadable-line", "missing-solution-file", "too-many-errors"}
LAST_KINDS = {"summary", "failure", "shard"}
RANK_KINDS = {"ranking", "standing"}
JUDGED_KINDS = {"result", "invalid", "duplicate"}
RISK_KEYS = {"p_any_overtime", "expected_overtime"}
STANDINGS_COLUMNS = ["rank", "file", "path", "lines", "valid", "best", "mean_rank", "score"]


class Findings:
    def __init__(self):
        self.items = []

    def add(self, where, text):
        self.items.append(f"{where}: {text}")

    def report(self):
        for item in self.items[:50]:
            print(item, file=sys.stderr)
        if len(self.items) > 50:
            print(f"... and {len(self.items) - 50} more", file=sys.stderr)
        return 1 if self.items else 0


def reject_constant(name):
    raise ValueError(f"{name} is not JSON")


def unique_keys(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError(f"key {key!r} twice")
        seen[key] = value
    return seen


def read_objects(data, findings):
    """The objects of the stream, in order; None stands for a line that is not one."""
    objects = []
    if data and not data.endswith(b"\n"):
        findings.add("end", "the last line does not end in LF")
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, raw in enumerate(lines, 1):
        where = f"line {number}"
        if raw.endswith(b"\r"):
            findings.add(where, "ends in CR LF")
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as e:
            findings.add(where, f"not UTF-8: {e}")
            objects.append(None)
            continue
        try:
            value = json.loads(text, parse_constant=reject_constant, object_pairs_hook=unique_keys)
        except ValueError as e:
            findings.add(where, f"not one JSON value: {e}")
            objects.append(None)
            continue
        objects.append(value)
    return objects


def lone_surrogates(value):
    """True when some string in value holds a surrogate code point (a \\uD800 escape on its own)."""
    if isinstance(value, str):
        return any(0xD800 <= ord(c) <= 0xDFFF for c in value)
    if isinstance(value, list):
        return any(lone_surrogates(v) for v in value)
    if isinstance(value, dict):
        return any(lone_surrogates(k) or lone_surrogates(v) for k, v in value.items())
    return False


def branch_validators(schema):
    """A validator per kind, from the oneOf branch whose kind it is, for findings that name the key at fault."""
    validators = {}
    for branch in schema.get("oneOf", []):
        name = branch.get("$ref", "").rpartition("/")[2]
        kind = schema["$defs"].get(name, {}).get("properties", {}).get("kind", {}).get("const")
        if kind:
            sub = {"$schema": schema["$schema"], "$defs": schema["$defs"], "$ref": f"#/$defs/{name}"}
            validators[kind] = jsonschema.Draft202012Validator(sub)
    return validators


def check_counts(findings, where, end, before):
    """The counts of the stream's last object against the kinds before it, which it returns."""
    expected = {
        "results": before.count("result"),
        "invalid": before.count("invalid"),
        "messages": sum(1 for k in before if k in MESSAGE_KINDS),
    }
    for key, count in expected.items():
        if end.get(key) != count:
            findings.add(where, f"{key} is {end.get(key)}, the stream holds {count}")
    return expected


def check_stream(objects, schema, findings):
    validator = jsonschema.Draft202012Validator(schema)
    by_kind = branch_validators(schema)
    for number, value in enumerate(objects, 1):
        if value is None:
            continue
        if lone_surrogates(value):
            findings.add(f"line {number}", "a string holds a lone surrogate")
        errors = list(validator.iter_errors(value))
        if not errors:
            continue
        kind = value.get("kind") if isinstance(value, dict) else None
        specific = list(by_kind[kind].iter_errors(value)) if kind in by_kind else []
        for error in sorted(specific or errors, key=lambda e: list(e.path)):
            path = "/".join(str(p) for p in error.path)
            findings.add(f"line {number}", f"schema: {error.message} (at /{path})")

    kinds = [v.get("kind") if isinstance(v, dict) else None for v in objects]
    if not objects:
        findings.add("stream", "empty: no summary and no failure")
        return
    # With --keep-going a failure that ended its file only stands among the
    # outcomes, and the summary counts them.
    going_on = kinds[-1] == "summary" and isinstance(objects[-1], dict) and "failures" in objects[-1]
    # A shard's failure stands before its shard object (and, going on, anywhere).
    shard = kinds[-1] == "shard"
    for number, kind in enumerate(kinds[:-1], 1):
        if kind in ("summary", "shard") or (kind == "failure" and not going_on and not shard):
            findings.add(f"line {number}", f"a {kind} before the end")
    if kinds[-1] not in LAST_KINDS:
        findings.add("stream", "ends without a summary or failure")
    if shard and isinstance(objects[-1], dict):
        end = objects[-1]
        before = kinds[:-1]
        check_counts(findings, "shard", end, before)
        if end.get("complete") != (end.get("exit_status") != 130):
            findings.add("shard", "complete does not fit the exit status")
        if not end.get("first_file", 0) - 1 <= end.get("last_file", 0) or end.get("shard", 1) > end.get("shards", 1):
            findings.add("shard", "its place does not hold together")
    if kinds[-1] == "summary" and isinstance(objects[-1], dict):
        summary = objects[-1]
        before = kinds[:-1]
        expected = check_counts(findings, "summary", summary, before)
        if going_on and summary.get("failures") != before.count("failure"):
            findings.add("summary", f"failures is {summary.get('failures')}, the stream holds {before.count('failure')}")
        status = summary.get("exit_status")
        if (status == 3) != (going_on and before.count("failure") > 0):
            findings.add("summary", f"exit_status {status} does not fit the failures")
        if status in (0, 1):
            logged = expected["invalid"] + expected["messages"] > 0
            if status != (1 if logged else 0):
                findings.add("summary", f"exit_status {status} does not fit the outcomes")


def check_figures(objects, findings):
    """What follows from a result or invalid line's own numbers."""
    for number, value in enumerate(objects, 1):
        if not isinstance(value, dict) or value.get("kind") not in ("result", "invalid"):
            continue
        where = f"line {number}"
        try:
            ors = value["ors"]
            for k, room in enumerate(ors, 1):
                planned = room["planned_time"]
                if room["or"] != k:
                    findings.add(where, f"OR {room['or']} stands at place {k}")
                if room["overtime"] != (planned - CAPACITY if planned > CAPACITY else 0):
                    findings.add(where, f"OR {k}: overtime {room['overtime']} for planned {planned}")
                if room["idle_time"] != (CAPACITY - planned if planned < CAPACITY else 0):
                    findings.add(where, f"OR {k}: idle time {room['idle_time']} for planned {planned}")
            if value["cancelled"] != len(value["cancelled_surgeries"]):
                findings.add(where, "cancelled differs from the cancelled surgeries listed")
            if value["kind"] == "invalid":
                over = [room["or"] for room in ors if room["planned_time"] > CAPACITY]
                if value["reason"] == "overtime" and (value["variant"] != "A" or value["over_capacity"] != over):
                    findings.add(where, f"over_capacity {value.get('over_capacity')} for ORs over capacity {over}")
                if value["reason"] == "cancelled" and (value["variant"] != "B" or value["cancelled"] == 0):
                    findings.add(where, "a cancelled verdict without cancellations in variant B")
            check_risk(where, value, findings)
        except (KeyError, TypeError):
            pass  # the schema has reported it


def check_risk(where, value, findings):
    """A line's risk figures: on the line and on every OR or nowhere, sampled everywhere or nowhere, and the
    line's figures those of its ORs."""
    line = value.get("risk")
    rooms = [room.get("risk") for room in value["ors"]]
    if any((r is None) != (line is None) for r in rooms):
        findings.add(where, "risk on the line and on some ORs only")
        return
    if line is None:
        return
    if any(("mc" in r) != ("mc" in line) for r in rooms):
        findings.add(where, "mc on the line and on some ORs only")
    sampled = "mc" in line
    if line["method"] == "fw" and any("error" in r for r in rooms):
        findings.add(where, "error bounds on Fenton-Wilkinson figures")
    if line["at_risk"] != any(r["at_risk"] for r in rooms):
        findings.add(where, "the line's at_risk is not that of its ORs")
    p_any, expected = 0.0, 0.0
    for r in rooms:
        p_any += r["p_overtime"] * (1 - p_any)
        expected += r["expected_overtime"]
        if r["p10"] > r["p90"] or r["sd"] < 0:
            findings.add(where, f"p10 {r['p10']} above p90 {r['p90']} or sd {r['sd']} below 0")
    if abs(p_any - line["p_any_overtime"]) > 1e-12 or abs(expected - line["expected_overtime"]) > 1e-9 * max(1, expected):
        findings.add(where, f"p_any_overtime {line['p_any_overtime']} or expected_overtime "
                            f"{line['expected_overtime']} is not that of the ORs ({p_any}, {expected})")
    if sampled and line["mc"]["p_any_overtime"] < max([r["mc"]["p_overtime"] for r in rooms], default=0):
        findings.add(where, "the sampled p_any_overtime is below an OR's")


def check_csv(objects, data, findings):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        findings.add("csv", f"not UTF-8: {e}")
        return
    if text and not text.endswith("\r\n"):
        findings.add("csv", "does not end in CR LF")
    try:
        rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    except csv.Error as e:
        findings.add("csv", f"not RFC 4180: {e}")
        return
    headers = [CSV_COLUMNS, CSV_COLUMNS + RISK_COLUMNS, CSV_COLUMNS + RISK_COLUMNS + MC_COLUMNS]
    if not rows or rows[0] not in headers:
        findings.add("csv", f"header row {rows[:1]}")
        return
    columns = rows[0]
    outcomes = [v for v in objects if isinstance(v, dict) and v.get("kind") not in RANK_KINDS | {"summary"}]
    if len(rows) - 1 != len(outcomes):
        findings.add("csv", f"{len(rows) - 1} rows for {len(outcomes)} outcomes")
    for number, (row, value) in enumerate(zip(rows[1:], outcomes), 2):
        where = f"csv row {number}"
        if len(row) != len(columns):
            findings.add(where, f"{len(row)} fields")
            continue
        field = dict(zip(columns, row))
        kind = value.get("kind")
        figures = kind in ("result", "invalid")
        expected = {
            "kind": kind,
            "file": value.get("file", ""),
            "line": str(value["line"]) if "line" in value else "",
            "instance": value.get("instance", ""),
            "variant": value.get("variant", ""),
            "reason": value.get("reason", ""),
            "message": " | ".join(value.get("log", [])) if kind in MESSAGE_KINDS else value.get("message", ""),
        }
        for key, want in expected.items():
            if field[key] != want:
                findings.add(where, f"{key} {field[key]!r} instead of {want!r}")
        for key in FIGURES:
            if not figures:
                if field[key] != "":
                    findings.add(where, f"{key} {field[key]!r} in a {kind} row")
            elif key in ("scheduled", "cancelled"):
                if field[key] != str(value.get(key)):
                    findings.add(where, f"{key} {field[key]!r} instead of {value.get(key)}")
            else:
                try:
                    same = float(field[key]) == value.get(key)
                except ValueError:
                    same = False
                if not same:
                    findings.add(where, f"{key} {field[key]!r} is not {value.get(key)!r}")
        if len(columns) > len(CSV_COLUMNS):
            check_csv_risk(where, field, columns, value.get("risk") if figures else None, findings)


def check_csv_risk(where, field, columns, risk, findings):
    """The risk columns: the JSON line's risk figures, empty where it has none."""
    wanted = {}
    if risk is not None:
        wanted = {"p_any_overtime": risk["p_any_overtime"], "expected_overtime": risk["expected_overtime"],
                  "at_risk": "true" if risk["at_risk"] else "false"}
        if "mc" in risk:
            wanted["mc_p_any_overtime"] = risk["mc"]["p_any_overtime"]
            wanted["mc_p_any_overtime_se"] = risk["mc"]["p_any_overtime_se"]
    for key in columns[len(CSV_COLUMNS):]:
        want = wanted.get(key, "")
        if isinstance(want, float) or isinstance(want, int):
            try:
                same = float(field[key]) == want
            except ValueError:
                same = False
        else:
            same = field[key] == want
        if not same:
            findings.add(where, f"{key} {field[key]!r} instead of {want!r}")


def key_value(value, key):
    """A rank key's value on a result or invalid object."""
    if key in RISK_KEYS:
        return value["risk"][key]
    return value[key]


def expected_ranking(outcomes, keys, best_known):
    """The entries of one instance's ranking, worked out from its outcomes (in stream order) alone: as
    (index into outcomes, rank, class, values, gap, gap_pct, score, gap_best_known, beats_best_known)."""
    names = [k.lstrip("-") for k in keys]
    signs = [-1 if k.startswith("-") else 1 for k in keys]
    klass = {"result": "valid", "invalid": "invalid", "duplicate": "duplicate"}

    def order_key(i):
        o = outcomes[i]
        c = klass[o["kind"]]
        if c == "valid":
            return (0, tuple(s * key_value(o, n) for s, n in zip(signs, names)))
        if c == "invalid":
            if o["variant"] == "A":
                return (1, (o["overtime"],))
            return (1, (o["cancelled"], o["cancelled_time"]))
        return (2, ())

    order = sorted(range(len(outcomes)), key=order_key)  # stable: file order, then line order
    best = None
    if order and klass[outcomes[order[0]]["kind"]] == "valid":
        best = key_value(outcomes[order[0]], names[0])
    entries = []
    rank = 0
    for position, i in enumerate(order):
        if position == 0 or order_key(order[position - 1]) != order_key(i):
            rank = position + 1
        o = outcomes[i]
        c = klass[o["kind"]]
        values = [key_value(o, n) for n in names] if c != "duplicate" else None
        gap = gap_pct = gap_bk = beats = None
        score = 0
        if c == "valid":
            own = values[0]
            gap = own - best
            gap_pct = 100 * gap / best if best != 0 else None
            num, den = (own, best) if signs[0] < 0 else (best, own)
            score = (1.0 if num == 0 else 0.0) if den == 0 else num / den
            if best_known is not None:
                gap_bk = own - best_known
                beats = own > best_known if signs[0] < 0 else own < best_known
        entries.append((i, rank, c, values, gap, gap_pct, score, gap_bk, beats))
    return entries


def check_rankings(objects, findings):
    """The ranking and standing objects against a ranking worked out here from the outcomes."""
    kinds = [v.get("kind") if isinstance(v, dict) else None for v in objects]
    places = [n for n, k in enumerate(kinds) if k in RANK_KINDS]
    if not places:
        return []
    first = places[0]
    if places != list(range(first, first + len(places))) or (first + len(places) < len(kinds) and
                                                             kinds[first + len(places)] != "summary"):
        findings.add("rankings", "the ranking and standing objects are not all together right before the summary")
    if any(k not in RANK_KINDS | {"summary"} for k in kinds[first:]):
        findings.add("rankings", "an outcome after the rankings")
    rankings = [objects[n] for n in places if kinds[n] == "ranking"]
    standings = [objects[n] for n in places if kinds[n] == "standing"]
    if kinds[first:first + len(rankings)] != ["ranking"] * len(rankings):
        findings.add("rankings", "a standing before a ranking")
    judged = [v for v in objects[:first] if isinstance(v, dict) and v.get("kind") in JUDGED_KINDS]
    groups = {}
    for o in judged:
        groups.setdefault(o["instance_path"], []).append(o)
    if [r.get("instance_path") for r in rankings] != list(groups):
        findings.add("rankings", "the rankings are not one per instance file in order of first appearance")
        return standings
    try:
        for r in rankings:
            where = "ranking of %s" % r["instance"]
            outcomes = groups[r["instance_path"]]
            if r["instance"] != outcomes[0]["instance"]:
                findings.add(where, "instance %r, the lines name %r" % (r["instance"], outcomes[0]["instance"]))
            expected = expected_ranking(outcomes, r["keys"], r.get("best_known"))
            if len(expected) != len(r["entries"]):
                findings.add(where, "%d entries for %d lines" % (len(r["entries"]), len(expected)))
                continue
            for place, (entry, want) in enumerate(zip(r["entries"], expected), 1):
                i, rank, c, values, gap, gap_pct, score, gap_bk, beats = want
                o = outcomes[i]
                got = (entry["file"], entry["path"], entry["line"], entry["rank"], entry["class"], entry.get("values"),
                       entry.get("gap"), entry.get("gap_pct"), entry["score"], entry.get("gap_best_known"),
                       entry.get("beats_best_known"))
                wanted = (o["file"], o["path"], o["line"], rank, c, values, gap, gap_pct, score, gap_bk, beats)
                if got != wanted:
                    findings.add(where, "entry %d is %r, worked out here %r" % (place, got, wanted))
    except (KeyError, TypeError) as e:
        findings.add("rankings", "cannot be checked: %r missing" % e)
        return standings
    check_standings(rankings, standings, findings)
    return standings


def check_standings(rankings, standings, findings):
    paths = [s.get("path") for s in standings]
    instances = len(rankings)
    by_path = {}
    for r in rankings:
        seen = set()
        for e in r["entries"]:
            s = by_path.setdefault(e["path"], {"lines": 0, "valid": 0, "best": 0, "ranks": [], "score": 0.0})
            s["lines"] += 1
            s["valid"] += e["class"] == "valid"
            if e["path"] in seen:
                continue
            seen.add(e["path"])
            s["best"] += e["rank"] == 1
            s["ranks"].append(e["rank"])
            s["score"] += e["score"]
    for path in by_path:
        if path not in paths:
            findings.add("standings", "no standing for %s" % path)
    for number, s in enumerate(standings, 1):
        where = "standing %d" % number
        if s.get("rank") != number:
            findings.add(where, "rank %r at place %d" % (s.get("rank"), number))
        if paths.count(s.get("path")) > 1:
            continue  # a file named twice: its entries cannot be told apart by path
        want = by_path.get(s.get("path"), {"lines": 0, "valid": 0, "best": 0, "ranks": [], "score": 0.0})
        wanted = {"lines": want["lines"], "valid": want["valid"], "best": want["best"],
                  "mean_rank": sum(want["ranks"]) / len(want["ranks"]) if want["ranks"] else None,
                  "score": want["score"] / instances if instances else 0.0}
        for key, value in wanted.items():
            if s.get(key) != value:
                findings.add(where, "%s %r, worked out here %r" % (key, s.get(key), value))
    for number, (a, b) in enumerate(zip(standings, standings[1:]), 1):
        ka = (-a.get("score", 0), a.get("mean_rank") is None, a.get("mean_rank") or 0)
        kb = (-b.get("score", 0), b.get("mean_rank") is None, b.get("mean_rank") or 0)
        if ka > kb:
            findings.add("standing %d" % number, "ranks before a better one")


def text_cell(text):
    """A name as the standings CSV shows it: what a spreadsheet would run gets a leading apostrophe."""
    return "'" + text if text[:1] in ("=", "+", "-", "@", "\t", "\r") else text


def check_standings_csv(standings, data, findings):
    try:
        rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline=""), strict=True))
    except (UnicodeDecodeError, csv.Error) as e:
        findings.add("standings csv", str(e))
        return
    if not data.endswith(b"\r\n") or not rows or rows[0] != STANDINGS_COLUMNS:
        findings.add("standings csv", "header row %r or line ends" % rows[:1])
        return
    if len(rows) - 1 != len(standings):
        findings.add("standings csv", "%d rows for %d standings" % (len(rows) - 1, len(standings)))
    for number, (row, s) in enumerate(zip(rows[1:], standings), 2):
        want = [str(s["rank"]), text_cell(s["file"]), text_cell(s["path"]), str(s["lines"]), str(s["valid"]), str(s["best"]),
                s.get("mean_rank"), s["score"]]
        for column, (field, value) in enumerate(zip(row, want)):
            same = field == "" if value is None else (float(field) == value if isinstance(value, float) or
                                                       isinstance(value, int) else field == value)
            if not same:
                findings.add("standings csv row %d" % number, "%s %r instead of %r" %
                             (STANDINGS_COLUMNS[column], field, value))


def check_log(objects, text_log, findings):
    header_end = text_log.find(b"\n")
    if header_end < 0:
        findings.add("log", "the text log has no header row")
        return
    joined = bytearray(text_log[: header_end + 1])
    for value in objects:
        if isinstance(value, dict) and isinstance(value.get("log"), list):
            for line in value["log"]:
                if isinstance(line, str):
                    joined += line.encode("utf-8", "surrogatepass") + b"\n"
    if bytes(joined) == text_log:
        return
    a, b = bytes(joined), text_log
    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    line = b[:at].count(b"\n") + 1
    findings.add("log", f"the log arrays differ from the text log at byte {at} (text log line {line}): "
                        f"{a[at:at + 40]!r} instead of {b[at:at + 40]!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--schema", required=True)
    parser.add_argument("--log", help="the text log of the same run")
    parser.add_argument("--csv", help="the CSV of the same run")
    parser.add_argument("--standings", help="the standings CSV of the same run")
    parser.add_argument("jsonl", nargs="?", default="-")
    args = parser.parse_args()

    with open(args.schema, "rb") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    if args.jsonl == "-":
        data = sys.stdin.buffer.read()
    else:
        with open(args.jsonl, "rb") as f:
            data = f.read()

    findings = Findings()
    objects = read_objects(data, findings)
    check_stream(objects, schema, findings)
    check_figures(objects, findings)
    standings = check_rankings(objects, findings)
    if args.standings:
        with open(args.standings, "rb") as f:
            check_standings_csv(standings, f.read(), findings)
    if args.log:
        with open(args.log, "rb") as f:
            check_log(objects, f.read(), findings)
    if args.csv:
        with open(args.csv, "rb") as f:
            check_csv(objects, f.read(), findings)
    return findings.report()


if __name__ == "__main__":
    sys.exit(main())
