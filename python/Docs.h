/*
 * Docstrings for the Python module, each a raw string literal so its line breaks and quotes reach
 * help() as written. Each is passed as the last argument of a class or function definition in the
 * module file. They describe argument names, defaults and errors that the bindings enforce, so a
 * change on either side has to be made in both places.
 */
#pragma once

// The docstrings of varnolt's functions and classes, as help() shows them.

inline constexpr const char *kInstanceDoc = R"(An instance: its OR count and its surgery lines.

Instance(ors, numbers, p1, p2, p3, name="instance") is the instance a file
with `ors` on line 4 and these surgeries from line 11 would be (the reals
written as their shortest round-trip text). numbers, p1, p2 and p3 are
sequences or numpy arrays of equal length; each surgery lasts
P3 + exp(P1 + |P2| Z), Z standard normal.

Instance.read(path) reads an instance file with the checker's rules; the
lines it cannot read are reported by evaluate() as the checker reports them.

Raises ValueError for arrays of unequal length, a NaN or infinite parameter
or a number outside 32 bits; OSError when the file cannot be read.
Instances are immutable: threads may evaluate on one at once.)";

// The example's instance has two ORs and surgeries 1, 2 and 3, each with P1 = 4, P2 = 0.2 and P3 =
// 10. Each expected duration is exp(4 + 0.02) + 10 ≈ 65.7, so OR 1 (surgeries 1 and 2) plans ≈
// 131.4 and OR 2 plans ≈ 65.7, both under the 480 capacity.
inline constexpr const char *kEvaluateDoc = R"(evaluate(instance, schedule, variant="B", file="") -> Outcome

Evaluates one schedule as varnolt-check evaluates the solution line it
stands for: schedule is a sequence with one sequence of surgery numbers per
OR (in planned order); lists beyond the instance's OR count are ignored.
variant "A" allows no overtime, "B" no cancelled surgery. file is the
solution file's name the log rows show.

The Outcome's attributes are named as the JSON keys of varnolt-check
--format jsonl: kind ("result", "invalid" or "duplicate"), overtime,
idle_time, scheduled, cancelled, planned_time, cancelled_time, ors,
cancelled_surgeries, unknown_surgeries, reason, over_capacity, surgeries
(the duplicates) and log; .to_dict() gives the JSON object.

Raises varnolt.Error with the checker's message for a run-ending failure
(fewer OR lists than the instance has ORs, a negative OR count, an
instance line that ends the run); ValueError for a number outside 32 bits;
TypeError for what is not a schedule.

Example:
    >>> inst = varnolt.Instance(2, [1, 2, 3], [4, 4, 4], [0.2] * 3, [10] * 3)
    >>> varnolt.evaluate(inst, [[1, 2], [3]]).idle_time)";

// This text documents the function bound as _evaluate_many, whose where argument TPopulation
// reads. For example, with surgeries 7, 8, 9 and two ORs, the row [1, -1, 1] stands for the
// schedule [[], [7, 9]] with surgery 8 cancelled.
inline constexpr const char *kEvaluateManyDoc = R"(evaluate_many(instance, where, variant="B") -> dict

A whole population of candidates at once: where is a K x S integer array,
where[k, j] the 0-based OR of the instance's j-th surgery in candidate k,
or -1 when it is cancelled (each OR's surgeries in instance order). Also
takes a list of schedules. Returns numpy arrays: kind (K names), overtime,
idle_time, scheduled, cancelled, planned_time, cancelled_time (K each) and
or_planned_time (K x R); row k equals evaluate() of the schedule it stands
for (a duplicate row's figures are 0). The GIL is released meanwhile.

Raises ValueError for a wrong shape or an OR index outside -1..R-1,
TypeError for an array that does not hold integers.)";

// The defaults in the signature line repeat the py::arg defaults of the risk binding, and the
// method names match the two strings that binding accepts.
inline constexpr const char *kRiskDoc =
    R"(risk(instance, schedule, samples=0, seed=1, risk_level=0.05, file="", line=1, method="fw") -> dict

The overtime risk figures varnolt-check --risk gives the line, shaped as
its risk objects: p_any_overtime, expected_overtime, at_risk (and mc when
sampled) for the line, and ors, a list of per-OR dicts with mean, sd,
p_overtime, expected_overtime, expected_idle_time, p10, p90, at_risk (and
mc). With samples > 0 a Monte Carlo estimate is added; file (the solution
file's bare name) and line select the random stream, so the sampled
figures equal the checker's for that file and line with the same seed.
method "fw" (Fenton-Wilkinson) or "accurate" as the checker's --risk-method;
"accurate" adds each OR's error bounds. The GIL is released meanwhile.

Raises ValueError for a schedule that plans a surgery twice (such a line
has no risk figures), and as evaluate() does.)";

// This text documents the function bound as _risk_many. It takes no samples, seed or method, so
// its figures come from default RiskOptions with only risk_level set: no sampling and the
// Fenton-Wilkinson method.
inline constexpr const char *kRiskManyDoc = R"(risk_many(instance, where, risk_level=0.05) -> dict

The analytic risk figures of a population (where as for evaluate_many):
p_overtime (K x R), p_any_overtime, expected_overtime and at_risk (K).)";

// Which attributes are None is decided in the Outcome binding: the figures whenever the kind is
// duplicate, reason unless invalid, over_capacity unless invalid for overtime, and surgeries
// unless duplicate.
inline constexpr const char *kOutcomeDoc = R"(What varnolt-check's JSON lines say of one evaluated line.

Attributes are named as the JSON keys; those that do not apply to the kind
are None. ors is a list of OROutcome (or_, surgeries, planned_time,
overtime, idle_time); unreadable lists the unreadable-line messages the
checker writes before the line's outcome. to_dict() gives the JSON object
without file, path, line, instance and instance_path.)";

// This text matches the OROutcome binding, whose to_dict is ORDict with the key "or" for or_.
inline constexpr const char *kOROutcomeDoc = R"(One OR of an evaluated line: or_ (1-based), surgeries (as planned),
planned_time (the sum of their expected durations), overtime and idle_time
against the capacity of 480; to_dict() gives the JSON object.)";
