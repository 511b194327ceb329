// The Python module varnolt._varnolt: the library's evaluation for Python,
// with numpy arrays for instances and populations of candidates.
#include "Docs.h"
#include "api/ApiInternal.h"
#include "cli/Options.h"
#include "io/TextFiles.h"
#include "report/OutcomeJson.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace varnolt;

namespace {

// SurgeryNumber() of what is not a plain int within 32 bits.
[[gnu::noinline]] int32_t OtherSurgeryNumber(PyObject *item) {
  // A float gets its own message rather than the generic one below.
  if (PyFloat_Check(item))
    throw py::type_error("a surgery number must be an integer, not a float");
  int overflow = 0;
  // Out-of-range values set overflow instead of raising, so a value beyond long long and one
  // beyond 32 bits both end in the same ValueError below.
  const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
  // -1 is also a valid result, so only a pending Python error marks a failed conversion. It is
  // cleared so that the TypeError raised here is the one the caller sees.
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::type_error(std::string("a surgery number must be an integer, not ") + Py_TYPE(item)->tp_name);
  }
  // For example, 2**31 converts but is above 2147483647, so it gets a ValueError that quotes the
  // number as Python prints it.
  if (overflow != 0 || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw py::value_error("surgery number " + py::str(py::handle(item)).cast<std::string>() + " is outside 32 bits");
  return int32_t(value);
}

// A Python integer as a surgery number; ValueError beyond 32 bits, TypeError for what is no integer.
inline int32_t SurgeryNumber(PyObject *item) {
  // Only an exact int takes this path. Subclasses such as bool, other integer-like objects and
  // out-of-range values fall through to OtherSurgeryNumber, which converts them or raises.
  if (PyLong_CheckExact(item)) { // the common case, without the checks for other types
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(item, &overflow);
    if (overflow == 0 && value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
      return int32_t(value);
  }
  return OtherSurgeryNumber(item);
}

// A schedule, a sequence of sequences of surgery numbers, as flat numbers and each OR's end.
struct TFlatSchedule {
  // All ORs' numbers, end to end.
  std::vector<int32_t> Numbers;
  // Ends[r] is one past OR r's last number, so OR r spans [Ends[r-1], Ends[r]), starting at 0 for
  // the first OR. For example, [[1, 2], [3]] gives Numbers 1, 2, 3 and Ends 2, 3, and an empty OR
  // repeats the previous end.
  std::vector<size_t> Ends;
  TScheduleLists Lists() const { return TScheduleLists(Numbers, Ends); }
};

void ReadSchedule(py::handle schedule, TFlatSchedule &out) {
  // Cleared first, so a reused buffer starts empty but keeps its capacity.
  out.Numbers.clear();
  out.Ends.clear();
  // str and bytes are sequences too. They are refused here so that a string is not read as a list
  // of ORs.
  if (py::isinstance<py::str>(schedule) || py::isinstance<py::bytes>(schedule))
    throw py::type_error("a schedule is a sequence of sequences of surgery numbers, one per OR");
  // PySequence_Fast gives a list or tuple itself, or a new list from any other iterable, owned by
  // ors. A null result means it raised, with this message when the object is not iterable.
  py::object ors = py::reinterpret_steal<py::object>(
      PySequence_Fast(schedule.ptr(), "a schedule is a sequence of sequences of surgery numbers, one per OR"));
  if (!ors)
    throw py::error_already_set();
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(ors.ptr());
  PyObject **lists = PySequence_Fast_ITEMS(ors.ptr());
  for (Py_ssize_t r = 0; r < count; ++r) {
    // Each OR's list gets the same string check and conversion as the outer sequence.
    if (PyUnicode_Check(lists[r]) || PyBytes_Check(lists[r]))
      throw py::type_error("each OR's surgeries are a sequence of surgery numbers");
    py::object list = py::reinterpret_steal<py::object>(
        PySequence_Fast(lists[r], "each OR's surgeries are a sequence of surgery numbers"));
    if (!list)
      throw py::error_already_set();
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(list.ptr());
    PyObject **items = PySequence_Fast_ITEMS(list.ptr());
    out.Numbers.reserve(out.Numbers.size() + size_t(n)); // nothing to do once the buffer has grown
    for (Py_ssize_t k = 0; k < n; ++k)
      out.Numbers.push_back(SurgeryNumber(items[k]));
    // Pushed even for an empty OR, so Ends.size() is the number of ORs read, including lists
    // beyond the instance's OR count.
    out.Ends.push_back(out.Numbers.size());
  }
}

// Lower-case letters are accepted too; anything else, including the empty string, is a ValueError.
Variant ReadVariant(const std::string &variant) {
  if (variant == "A" || variant == "a")
    return Variant::A;
  if (variant == "B" || variant == "b")
    return Variant::B;
  throw py::value_error("the variant is \"A\" or \"B\", not \"" + variant + "\"");
}

// The list is made with its final length, so every slot is filled with PyList_SET_ITEM, which
// takes over the new reference from PyLong_FromLong.
py::list IntList(const std::vector<int32_t> &values) {
  py::list list(values.size());
  for (size_t k = 0; k < values.size(); ++k)
    PyList_SET_ITEM(list.ptr(), Py_ssize_t(k), PyLong_FromLong(values[k]));
  return list;
}

py::list LogList(const std::vector<std::string> &lines) {
  py::list list;
  for (const std::string &line : lines)
    list.append(py::str(line));
  return list;
}

// The keys are the JSON names, so the field or_ becomes "or".
py::dict ORDict(const OROutcome &OR) {
  py::dict d;
  d["or"] = OR.or_;
  d["surgeries"] = IntList(OR.surgeries);
  d["planned_time"] = OR.planned_time;
  d["overtime"] = OR.overtime;
  d["idle_time"] = OR.idle_time;
  return d;
}

py::list DuplicateList(const Outcome &o) {
  py::list list;
  for (const DuplicateSurgery &d : o.surgeries) {
    py::dict item;
    item["surgery"] = d.surgery;
    item["ors"] = IntList(d.ors);
    list.append(item);
  }
  return list;
}

// A duplicate outcome carries no line figures. The bindings return None for them, and OutcomeDict
// leaves them out.
bool HasFigures(const Outcome &o) { return o.kind != Kind::Duplicate; }

// An Outcome as Python holds it: the ORs' lists in one array, so that an
// evaluation makes a handful of allocations instead of a few per OR. The
// whole Outcome is made again only where its lists are looked at.
struct TPyOutcome {
  Outcome Figures; // all but its ORs' lists
  // The schedule's numbers, only for the lists that became ORs.
  std::vector<int32_t> Numbers;
  // The same layout as TFlatSchedule::Ends, stored in 32 bits.
  std::vector<uint32_t> Ends;
  std::vector<double> ORFigures; // planned time, overtime and idle time of each OR

  // from as EvaluateLists() left it for schedule without the ORs' lists: OR
  // r's surgeries are the schedule's list r.
  TPyOutcome(const Outcome &from, const TFlatSchedule &schedule) {
    // R is the number of ORs the evaluation reported, so this needs at least R schedule lists;
    // Evaluate throws for fewer. Extra lists are dropped: with three lists and two ORs, Numbers
    // stops at Ends[1].
    const size_t R = from.ors.size();
    Numbers.assign(schedule.Numbers.begin(), schedule.Numbers.begin() + ptrdiff_t(R == 0 ? 0 : schedule.Ends[R - 1]));
    Ends.assign(schedule.Ends.begin(), schedule.Ends.begin() + ptrdiff_t(R));
    // Three doubles per OR, at 3r, 3r + 1 and 3r + 2, read back in the same order by ORs().
    ORFigures.resize(3 * R);
    for (size_t r = 0; r < R; ++r) {
      const OROutcome &OR = from.ors[r];
      ORFigures[3 * r] = OR.planned_time;
      ORFigures[3 * r + 1] = OR.overtime;
      ORFigures[3 * r + 2] = OR.idle_time;
    }
    // Every field but ors is copied one by one. A field added to Outcome must be added here too,
    // or Python will never see it.
    Figures.kind = from.kind;
    Figures.instance = from.instance;
    Figures.file = from.file;
    Figures.variant = from.variant;
    Figures.overtime = from.overtime;
    Figures.idle_time = from.idle_time;
    Figures.scheduled = from.scheduled;
    Figures.cancelled = from.cancelled;
    Figures.planned_time = from.planned_time;
    Figures.cancelled_time = from.cancelled_time;
    Figures.cancelled_surgeries = from.cancelled_surgeries;
    Figures.unknown_surgeries = from.unknown_surgeries;
    Figures.reason = from.reason;
    Figures.over_capacity = from.over_capacity;
    Figures.surgeries = from.surgeries;
    Figures.unreadable = from.unreadable;
    Figures.decimal_separator = from.decimal_separator;
  }
  // Rebuilt on every call, so each read of the ors attribute makes new OROutcome objects with
  // 1-based or_ numbers.
  std::vector<OROutcome> ORs() const {
    std::vector<OROutcome> ors(Ends.size());
    for (size_t r = 0; r < Ends.size(); ++r) {
      ors[r].or_ = int32_t(r) + 1;
      ors[r].surgeries.assign(Numbers.begin() + (r == 0 ? 0 : Ends[r - 1]), Numbers.begin() + Ends[r]);
      ors[r].planned_time = ORFigures[3 * r];
      ors[r].overtime = ORFigures[3 * r + 1];
      ors[r].idle_time = ORFigures[3 * r + 2];
    }
    return ors;
  }
  // Used by to_dict, which needs the ORs in the form Outcome holds them.
  Outcome Whole() const {
    Outcome o = Figures;
    o.ors = ORs();
    return o;
  }
};

// pybind11 finds a bound class's record by hashing its C++ type's name, at
// every call, for every argument and result of a bound class: a tenth of an
// evaluate() call, which a solver makes once per candidate. evaluate() finds
// its two classes' records once and takes and makes their objects with them.
template <class T> const py::detail::type_info &BoundClass() {
  // Looked up on the first call for each type and then cached. The class must already be bound,
  // because with the throw flag set an unregistered type raises.
  static const py::detail::type_info *const info = py::detail::get_type_info(typeid(T), true);
  return *info;
}

const Instance &InstanceArgument(py::handle object) {
  const py::detail::type_info &info = BoundClass<Instance>();
  // Exact type match only. A subclass has another type object and goes to the generic conversion
  // below.
  if (Py_TYPE(object.ptr()) == info.type) {
    const py::detail::value_and_holder held =
        reinterpret_cast<py::detail::instance *>(object.ptr())->get_value_and_holder(&info, false);
    // A missing holder or a null value pointer, meaning no C++ object was built, also falls back
    // to the generic path.
    if (held && held.value_ptr())
      return *static_cast<const Instance *>(held.value_ptr());
  }
  // A subclass, or what is no Instance: pybind11's own conversion.
  py::detail::make_caster<const Instance &> caster;
  // convert is false, so no implicit conversion to Instance is tried.
  if (!caster.load(object, false))
    throw py::type_error(std::string("instance must be a varnolt.Instance, not ") + Py_TYPE(object.ptr())->tp_name);
  return py::detail::cast_op<const Instance &>(caster);
}

// Gives pybind11's generic cast the type record found once, with the move policy. The lambda is
// the move constructor it calls to put the outcome into a new heap object owned by the Python
// object.
py::object OutcomeObject(TPyOutcome &&outcome) {
  return py::reinterpret_steal<py::object>(py::detail::type_caster_generic::cast(
      &outcome, py::return_value_policy::move, py::handle(), &BoundClass<TPyOutcome>(), nullptr,
      [](const void *from) -> void * {
        return new TPyOutcome(std::move(*static_cast<TPyOutcome *>(const_cast<void *>(from))));
      }));
}

// The JSON object's keys, in its order, but for file, path, line, instance and instance_path.
py::dict OutcomeDict(const Outcome &o) {
  // kind and log come first for every kind. A duplicate gets only its surgeries after them.
  py::dict d;
  d["kind"] = std::string(KindName(o.kind));
  d["log"] = LogList(o.Log());
  if (!HasFigures(o)) {
    d["surgeries"] = DuplicateList(o);
    return d;
  }
  d["variant"] = std::string(1, o.variant);
  d["overtime"] = o.overtime;
  d["idle_time"] = o.idle_time;
  d["scheduled"] = o.scheduled;
  d["cancelled"] = o.cancelled;
  d["planned_time"] = o.planned_time;
  d["cancelled_time"] = o.cancelled_time;
  py::list ors;
  for (const OROutcome &OR : o.ors)
    ors.append(ORDict(OR));
  d["ors"] = ors;
  d["cancelled_surgeries"] = IntList(o.cancelled_surgeries);
  d["unknown_surgeries"] = IntList(o.unknown_surgeries);
  // reason only for an invalid outcome, and over_capacity only when the reason is overtime,
  // matching the attributes that are None otherwise.
  if (o.kind == Kind::Invalid) {
    d["reason"] = o.reason;
    if (o.reason == "overtime")
      d["over_capacity"] = IntList(o.over_capacity);
  }
  return d;
}

py::dict ORRiskDict(const TORRisk &r) {
  py::dict d;
  d["mean"] = r.Mean;
  d["sd"] = r.Sd;
  d["p_overtime"] = r.POvertime;
  d["expected_overtime"] = r.ExpectedOvertime;
  d["expected_idle_time"] = r.ExpectedIdleTime;
  d["p10"] = r.P10;
  d["p90"] = r.P90;
  d["at_risk"] = r.AtRisk;
  // The error keys appear only with the accurate method's bounds, and the mc keys only when
  // sampled. They are absent rather than None.
  if (r.HasError) {
    py::dict error;
    error["p_overtime"] = r.Error.POvertime;
    error["expected_overtime"] = r.Error.ExpectedOvertime;
    error["expected_idle_time"] = r.Error.ExpectedIdleTime;
    error["p10"] = r.Error.P10;
    error["p90"] = r.Error.P90;
    d["error"] = error;
  }
  if (r.HasMc) {
    py::dict mc;
    mc["p_overtime"] = r.Mc.POvertime;
    mc["p_overtime_se"] = r.Mc.POvertimeSe;
    mc["expected_overtime"] = r.Mc.ExpectedOvertime;
    mc["expected_overtime_se"] = r.Mc.ExpectedOvertimeSe;
    d["mc"] = mc;
  }
  return d;
}

py::dict LineRiskDict(const TLineRisk &risk) {
  py::dict d;
  d["p_any_overtime"] = risk.PAnyOvertime;
  d["expected_overtime"] = risk.ExpectedOvertime;
  d["at_risk"] = risk.AtRisk;
  // The method is stored as the same string the risk binding accepts.
  d["method"] = risk.Method == ERiskMethod::Accurate ? "accurate" : "fw";
  if (risk.HasMc) {
    py::dict mc;
    mc["p_any_overtime"] = risk.McPAnyOvertime;
    mc["p_any_overtime_se"] = risk.McPAnyOvertimeSe;
    d["mc"] = mc;
  }
  py::list ors;
  for (const TORRisk &r : risk.ORs)
    ors.append(ORRiskDict(r));
  d["ors"] = ors;
  return d;
}

// Copies into a new one-dimensional numpy array that owns its data, so the result does not depend
// on values.
template <class T> py::array_t<T> Vector1(const std::vector<T> &values) {
  py::array_t<T> a(py::ssize_t(values.size()));
  std::copy(values.begin(), values.end(), a.mutable_data());
  return a;
}

// A 1-D sequence or array as doubles (NaN and infinities are left to the instance).
std::vector<double> Reals(py::handle values, const char *name) {
  // forcecast converts integer or other dtypes to float64. ensure gives null instead of raising
  // when no conversion exists. A scalar has ndim 0 and is refused.
  const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
  if (!a || a.ndim() != 1)
    throw py::value_error(std::string(name) + " must be a one-dimensional sequence of numbers");
  return std::vector<double>(a.data(), a.data() + a.size());
}

// Unlike Reals, this goes item by item through SurgeryNumber, so a float is refused with a
// TypeError rather than cast.
std::vector<int32_t> Numbers(py::handle values) {
  py::object items =
      py::reinterpret_steal<py::object>(PySequence_Fast(values.ptr(), "numbers must be a sequence of surgery numbers"));
  if (!items)
    throw py::error_already_set();
  std::vector<int32_t> numbers;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
  PyObject **p = PySequence_Fast_ITEMS(items.ptr());
  for (Py_ssize_t k = 0; k < n; ++k)
    numbers.push_back(SurgeryNumber(p[k]));
  return numbers;
}

int32_t ORCount(py::handle ors) {
  // bool is an int subclass and float converts loosely, so both are refused before the integer
  // conversion.
  if (PyFloat_Check(ors.ptr()) || PyBool_Check(ors.ptr()))
    throw py::type_error("the OR count must be an integer");
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(ors.ptr(), &overflow);
  // -1 is a valid count, so only a pending error marks a failed conversion. It is cleared before
  // the TypeError is raised.
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::type_error("the OR count must be an integer");
  }
  if (overflow != 0 || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw py::value_error("the OR count " + py::str(ors).cast<std::string>() + " is outside 32 bits");
  return int32_t(value);
}

// A population: K x S OR indices, -1 for cancelled, as the schedules they stand for.
class TPopulation {
public:
  // The order of the checks decides which error a caller sees: not an array, then not integers,
  // then not two-dimensional, then a wrong column count, then an out-of-range entry, then too many
  // ORs.
  TPopulation(const Instance &instance, py::handle where) : instance_(instance) {
    const auto array = py::array::ensure(where);
    if (!array)
      throw py::type_error("where must be a K x S integer array");
    // numpy kind 'i' is signed and 'u' unsigned integers. This is checked before the forcecast to
    // int64 below, which would otherwise accept any dtype.
    const char kind = array.dtype().kind();
    if (kind != 'i' && kind != 'u')
      throw py::type_error("where must hold integers (the OR of each surgery, -1 for cancelled), not dtype " +
                           py::str(array.dtype()).cast<std::string>());
    if (array.ndim() != 2)
      throw py::value_error("where must be two-dimensional, K candidates x S surgeries");
    // A C-contiguous int64 array, so candidate k's row starts at k * S_.
    where_ = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(array);
    K_ = size_t(where_.shape(0));
    S_ = size_t(where_.shape(1));
    if (S_ != instance.Surgeries().size())
      throw py::value_error("where has " + std::to_string(S_) + " columns, but the instance has " +
                            std::to_string(instance.Surgeries().size()) + " surgeries");
    R_ = instance.Ors();
    const int64_t most = R_;
    const int64_t *w = where_.data();
    // One pass that only says whether some entry is out of range (a loop
    // without a branch, which the compiler vectorises), then the first such
    // entry looked for.
    bool outside = most < 0;
    for (size_t i = 0; i < K_ * S_; ++i)
      outside |= uint64_t(w[i]) + 1 > uint64_t(most);
    // Runs only when the first pass found something, and reports the first bad entry in row-major
    // order. With a negative OR count, -1 entries are reported too.
    for (size_t i = 0; outside && i < K_ * S_; ++i)
      if (w[i] < -1 || w[i] >= most)
        throw py::value_error("where[" + std::to_string(i / S_) + ", " + std::to_string(i % S_) + "] is " +
                              std::to_string(w[i]) + ", not an OR index from -1 to " + std::to_string(most - 1));
    // 1 << 20 is 1048576 ORs, checked only after all entries passed.
    if (R_ > kMostORs)
      throw py::value_error("a population's instance may have at most " + std::to_string(kMostORs) + " ORs");
  }
  size_t Count() const { return K_; }
  // A negative OR count reads as 0 ORs, so the outputs get zero columns.
  size_t ORs() const { return R_ > 0 ? size_t(R_) : 0; }
  // Candidate k's OR of each surgery.
  const int64_t *Row(size_t k) const { return where_.data() + k * S_; }
  // Candidate k's schedule, each OR's surgeries in instance order.
  void Schedule(size_t k, TFlatSchedule &out) const {
    const int64_t *row = where_.data() + k * S_;
    const size_t R = ORs();
    // The first pass counts each OR's surgeries into Ends.
    out.Ends.assign(R, 0);
    size_t planned = 0;
    for (size_t j = 0; j < S_; ++j)
      if (row[j] >= 0) {
        ++out.Ends[size_t(row[j])];
        ++planned;
      }
    // Counting sort: Ends first holds each OR's start, then its end.
    size_t start = 0;
    // Turns counts into starts: counts 2, 0, 1 become starts 0, 2, 2.
    for (size_t r = 0; r < R; ++r) {
      const size_t n = out.Ends[r];
      out.Ends[r] = start;
      start += n;
    }
    out.Numbers.resize(planned);
    const std::span<const Surgery> surgeries = instance_.Surgeries();
    for (size_t j = 0; j < S_; ++j)
      if (row[j] >= 0)
        out.Numbers[out.Ends[size_t(row[j])]++] = surgeries[j].number;
  }

private:
  static constexpr int32_t kMostORs = 1 << 20;
  // Held by reference, so the population must not outlive the instance it was given.
  const Instance &instance_;
  py::array_t<int64_t, py::array::c_style | py::array::forcecast> where_;
  size_t K_ = 0, S_ = 0;
  int32_t R_ = 0;
};

py::dict EvaluateMany(const Instance &instance, py::handle where, const std::string &variantName) {
  const Variant variant = ReadVariant(variantName);
  const TPopulation population(instance, where);
  const size_t K = population.Count(), R = population.ORs();
  const py::ssize_t n = py::ssize_t(K);
  // All output arrays are made while the GIL is held. After the release below, only their raw
  // pointers are used.
  py::array_t<double> overtime{n}, idle{n}, planned{n}, cancelledTime{n};
  py::array_t<int32_t> scheduled{n}, cancelled{n};
  py::array_t<double> orPlanned({n, py::ssize_t(R)});
  std::vector<uint8_t> kinds(K);
  {
    double *ot = overtime.mutable_data(), *it = idle.mutable_data(), *pt = planned.mutable_data(),
           *ct = cancelledTime.mutable_data(), *op = orPlanned.mutable_data();
    int32_t *sc = scheduled.mutable_data(), *cc = cancelled.mutable_data();
    // Released only after every Python object is made. Nothing in the loop touches Python until
    // the scope ends and the GIL is taken back.
    py::gil_scoped_release released;
    TFlatSchedule schedule;
    // The same Outcome is refilled for every candidate instead of a new one per row.
    Outcome &o = ThreadScratchOutcome();
    // Where the instance allows it, each candidate's figures straight from its row.
    const bool byLine = EvaluatesByLine(instance);
    TLineFigures figures;
    // Candidate k's line figures, from the row's figures or from its outcome.
    const auto put = [&](size_t k, const auto &f) {
      kinds[k] = uint8_t(f.kind);
      ot[k] = f.overtime;
      it[k] = f.idle_time;
      sc[k] = f.scheduled;
      cc[k] = f.cancelled;
      pt[k] = f.planned_time;
      ct[k] = f.cancelled_time;
    };
    for (size_t k = 0; k < K; ++k) {
      // EvaluateByLine may decline a row by returning false. That row then goes the general way,
      // through a built schedule and a full evaluation.
      if (byLine && EvaluateByLine(instance, population.Row(k), variant, figures)) {
        put(k, figures);
        std::copy(figures.or_planned_time.begin(), figures.or_planned_time.end(), op + k * R);
        continue;
      }
      population.Schedule(k, schedule);
      EvaluateLists(instance, schedule.Lists(), variant, o, {}, nullptr, true);
      put(k, o);
      for (size_t r = 0; r < R; ++r)
        op[k * R + r] = r < o.ors.size() ? o.ors[r].planned_time : 0.0;
    }
  }
  py::list names;
  // Indexed by the stored Kind value, in the enum's order: Result 0, Invalid 1, Duplicate 2.
  const py::str kindNames[] = {py::str("result"), py::str("invalid"), py::str("duplicate")};
  for (const uint8_t kind : kinds)
    names.append(kindNames[kind]);
  py::dict d;
  // 'U9' fits the longest name, "duplicate", at 9 characters.
  d["kind"] = py::module_::import("numpy").attr("array")(names, "U9");
  d["overtime"] = overtime;
  d["idle_time"] = idle;
  d["scheduled"] = scheduled;
  d["cancelled"] = cancelled;
  d["planned_time"] = planned;
  d["cancelled_time"] = cancelledTime;
  d["or_planned_time"] = orPlanned;
  return d;
}

py::dict RiskMany(const Instance &instance, py::handle where, double riskLevel) {
  const TPopulation population(instance, where);
  const size_t K = population.Count(), R = population.ORs();
  const py::ssize_t n = py::ssize_t(K);
  py::array_t<double> pOvertime({n, py::ssize_t(R)}), pAny{n}, expected{n};
  py::array_t<bool> atRisk{n};
  std::vector<uint8_t> duplicate(K, 0);
  {
    double *po = pOvertime.mutable_data(), *pa = pAny.mutable_data(), *eo = expected.mutable_data();
    bool *ar = atRisk.mutable_data();
    py::gil_scoped_release released;
    TFlatSchedule schedule;
    TLineRisk risk;
    // Default options apart from risk_level: no samples and the Fenton-Wilkinson method.
    RiskOptions options;
    options.risk_level = riskLevel;
    for (size_t k = 0; k < K; ++k) {
      population.Schedule(k, schedule);
      // The same TLineRisk is refilled for every candidate. ORs it lacks get probability 0 below.
      RiskLists(instance, schedule.Lists(), options, risk);
      for (size_t r = 0; r < R; ++r)
        po[k * R + r] = r < risk.ORs.size() ? risk.ORs[r].POvertime : 0.0;
      pa[k] = risk.PAnyOvertime;
      eo[k] = risk.ExpectedOvertime;
      ar[k] = risk.AtRisk;
    }
  }
  py::dict d;
  d["p_overtime"] = pOvertime;
  d["p_any_overtime"] = pAny;
  d["expected_overtime"] = expected;
  d["at_risk"] = atRisk;
  return d;
}

} // namespace

// What varnolt.dask needs to split one run over groups of files and join
// the groups' outputs into the run's own.
namespace {

// The instance folder and the solution files a command line names, as the
// run names them (absolute and clean, a file's bare name kept as given), so
// that a process with another working directory checks the same files.
py::tuple RunPaths(const std::vector<py::bytes> &args) {
  // Each argument arrives as bytes and is decoded with DecodeFileName. The paths returned are
  // encoded back with EncodeFileName, so the caller sees bytes both ways.
  QStringList list;
  for (const py::bytes &arg : args) {
    const std::string bytes(arg);
    list.append(DecodeFileName(QByteArrayView(bytes.data(), qsizetype(bytes.size()))));
  }
  const TCommand command = ParseCommandLine(list);
  // A usage error gives the parser's own message. Any other command that is not a check is
  // refused.
  if (command.What == TCommand::Kind::UsageError)
    throw py::value_error(command.Error.toStdString());
  if (command.What != TCommand::Kind::Check)
    throw py::value_error("the arguments ask for no check");
  py::list files;
  for (const TSolutionArg &file : command.Options.Files)
    files.append(py::bytes(EncodeFileName(JoinPath(file.Directory, file.Name)).toStdString()));
  return py::make_tuple(py::bytes(EncodeFileName(command.Options.InstanceDir).toStdString()), files);
}

// A missing key is a ValueError that names it. A value that is not an integer raises from cast.
int64_t SummaryCount(const py::dict &summary, const char *key) {
  if (!summary.contains(key))
    throw py::value_error(std::string("a group's summary has no \"") + key + "\"");
  return summary[key].cast<int64_t>();
}

// The summary line of one run over consecutive groups of its files, from
// the summaries of the groups' own runs, none of which ended in a failure:
// the counts added up, and the exit status decided as a run decides its
// own (a stop first, then failures inside files, then anything logged
// beside the result rows).
py::bytes JoinedSummary(const std::vector<py::dict> &summaries) {
  TRunTotals totals;
  int64_t files = 0;
  bool logged = false, withFailures = false;
  for (const py::dict &summary : summaries) {
    files += SummaryCount(summary, "files");
    totals.Lines += SummaryCount(summary, "lines");
    totals.Results += SummaryCount(summary, "results");
    totals.Invalid += SummaryCount(summary, "invalid");
    totals.Messages += SummaryCount(summary, "messages");
    // failures is present only in some summaries. If any group has it, the joined summary includes
    // it through withFailures.
    if (summary.contains("failures")) {
      withFailures = true;
      totals.Failures += SummaryCount(summary, "failures");
    }
    // Each group's status adds to the joined one: logged sets the logged flag, interrupted marks
    // the run stopped, a failure is accepted only with a failures count, and any other value is
    // refused.
    switch (SummaryCount(summary, "exit_status")) {
    case kExitClean:
      break;
    case kExitLogged:
      logged = true;
      break;
    case kExitFailure:
      if (!summary.contains("failures"))
        throw py::value_error("a group that ended in a failure has no summary to join");
      break;
    case kExitInterrupted:
      totals.Stopped = true;
      break;
    default:
      throw py::value_error("a group's summary has an exit status no run gives");
    }
  }
  // The exit status is decided again from the joined totals, not copied from any one group.
  const int status = RunExitStatus(totals.Stopped, totals.Failures, logged);
  QByteArray line;
  AppendSummaryJson(line, totals, files, status, withFailures);
  return py::bytes(line.constData(), size_t(line.size()));
}

} // namespace

PYBIND11_MODULE(_varnolt, m) {
  m.doc() = "The engine behind the varnolt package.";
  m.attr("__version__") = std::string(Version());
  m.attr("CAPACITY") = kCapacity;

  // static, so the exception type outlives this function. Error becomes varnolt.Error, a subclass
  // of RuntimeError.
  static py::exception<Error> error(m, "Error", PyExc_RuntimeError);
  // The translator sees C++ exceptions. FileError is caught before its base Error so that it
  // becomes OSError. Other exceptions propagate out of the lambda and reach pybind11's other
  // translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p)
        std::rethrow_exception(p);
    } catch (const FileError &e) {
      PyErr_SetString(PyExc_OSError, e.what());
    } catch (const Error &e) {
      error(e.what());
    }
  });

  py::class_<Instance>(m, "Instance", kInstanceDoc)
      .def(py::init([](py::handle ors, py::handle numbers, py::handle p1, py::handle p2, py::handle p3,
                       const std::string &name) {
             // Arguments are converted in this order, so a bad OR count is reported before bad
             // numbers. Lengths are compared only once all four have converted.
             const int32_t count = ORCount(ors);
             const std::vector<int32_t> n = Numbers(numbers);
             const std::vector<double> a = Reals(p1, "p1"), b = Reals(p2, "p2"), c = Reals(p3, "p3");
             if (a.size() != n.size() || b.size() != n.size() || c.size() != n.size())
               throw py::value_error("numbers, p1, p2 and p3 must have the same length (" + std::to_string(n.size()) +
                                     ", " + std::to_string(a.size()) + ", " + std::to_string(b.size()) + ", " +
                                     std::to_string(c.size()) + ")");
             std::vector<Surgery> surgeries(n.size());
             for (size_t k = 0; k < n.size(); ++k)
               surgeries[k] = {n[k], a[k], b[k], c[k]};
             // The Instance constructor throws std::invalid_argument for a NaN or infinite real,
             // which pybind11 raises as ValueError.
             return Instance(count, surgeries, name);
           }),
           py::arg("ors"), py::arg("numbers"), py::arg("p1"), py::arg("p2"), py::arg("p3"),
           py::arg("name") = "instance")
      .def_static(
          "_read", [](const py::bytes &path) { return Instance::Read(std::string(path)); }, py::arg("path"))
      .def_property_readonly("name", &Instance::Name)
      .def_property_readonly("ors", &Instance::Ors)
      .def_property_readonly("numbers",
                             [](const Instance &i) {
                               // Each of these properties builds a fresh numpy copy on every
                               // access, so writing to it does not change the instance.
                               std::vector<int32_t> v;
                               for (const Surgery &s : i.Surgeries())
                                 v.push_back(s.number);
                               return Vector1(v);
                             })
      .def_property_readonly("p1",
                             [](const Instance &i) {
                               std::vector<double> v;
                               for (const Surgery &s : i.Surgeries())
                                 v.push_back(s.p1);
                               return Vector1(v);
                             })
      .def_property_readonly("p2",
                             [](const Instance &i) {
                               std::vector<double> v;
                               for (const Surgery &s : i.Surgeries())
                                 v.push_back(s.p2);
                               return Vector1(v);
                             })
      .def_property_readonly("p3",
                             [](const Instance &i) {
                               std::vector<double> v;
                               for (const Surgery &s : i.Surgeries())
                                 v.push_back(s.p3);
                               return Vector1(v);
                             })
      .def_property_readonly("expected_durations",
                             [](const Instance &i) {
                               // Copied twice, into a vector and then into the array, so the array
                               // owns its data.
                               const std::span<const double> d = i.ExpectedDurations();
                               return Vector1(std::vector<double>(d.begin(), d.end()));
                             })
      .def("__len__", [](const Instance &i) { return i.Surgeries().size(); })
      .def("__repr__", [](const Instance &i) {
        return "<varnolt.Instance " + i.Name() + ": " + std::to_string(i.Ors()) + " ORs, " +
               std::to_string(i.Surgeries().size()) + " surgeries>";
      });

  py::class_<OROutcome>(m, "OROutcome", kOROutcomeDoc)
      .def_readonly("or_", &OROutcome::or_)
      .def_property_readonly("surgeries", [](const OROutcome &o) { return IntList(o.surgeries); })
      .def_readonly("planned_time", &OROutcome::planned_time)
      .def_readonly("overtime", &OROutcome::overtime)
      .def_readonly("idle_time", &OROutcome::idle_time)
      .def("to_dict", &ORDict)
      .def("__repr__", [](const OROutcome &o) {
        // The planned time is shown with Python's repr of the float, so it matches what Python
        // prints elsewhere.
        return "<varnolt.OROutcome " + std::to_string(o.or_) + ": " + std::to_string(o.surgeries.size()) +
               " surgeries, planned " + py::repr(py::float_(o.planned_time)).cast<std::string>() + ">";
      });

  // Python's Outcome wraps TPyOutcome, not Outcome. Fields are read from Figures, and ors is
  // rebuilt on each access.
  py::class_<TPyOutcome>(m, "Outcome", kOutcomeDoc)
      .def_property_readonly("kind",
                             [](const TPyOutcome &p) {
                               const Outcome &o = p.Figures;
                               return std::string(KindName(o.kind));
                             })
      .def_property_readonly("variant",
                             [](const TPyOutcome &p) -> py::object {
                               const Outcome &o = p.Figures;
                               // The variant, like the figures, is None for a duplicate.
                               return HasFigures(o) ? py::object(py::str(std::string(1, o.variant)))
                                                    : py::object(py::none());
                             })
#define VARNOLT_FIGURE(name)                                                                                           \
  .def_property_readonly(#name, [](const TPyOutcome &p) -> py::object {                                                \
    return HasFigures(p.Figures) ? py::cast(p.Figures.name) : py::none();                                              \
  })
          VARNOLT_FIGURE(overtime) VARNOLT_FIGURE(idle_time) VARNOLT_FIGURE(scheduled) VARNOLT_FIGURE(cancelled)
              VARNOLT_FIGURE(planned_time) VARNOLT_FIGURE(cancelled_time)
#undef VARNOLT_FIGURE
      .def_property_readonly("ors", &TPyOutcome::ORs)
      .def_property_readonly("cancelled_surgeries",
                             [](const TPyOutcome &p) -> py::object {
                               const Outcome &o = p.Figures;
                               return HasFigures(o) ? py::object(IntList(o.cancelled_surgeries)) : py::none();
                             })
      .def_property_readonly("unknown_surgeries",
                             [](const TPyOutcome &p) -> py::object {
                               const Outcome &o = p.Figures;
                               return HasFigures(o) ? py::object(IntList(o.unknown_surgeries)) : py::none();
                             })
      .def_property_readonly("reason",
                             [](const TPyOutcome &p) -> py::object {
                               const Outcome &o = p.Figures;
                               return o.kind == Kind::Invalid ? py::object(py::str(o.reason)) : py::none();
                             })
      .def_property_readonly("over_capacity",
                             [](const TPyOutcome &p) -> py::object {
                               const Outcome &o = p.Figures;
                               // The same rule OutcomeDict uses for the over_capacity key.
                               return o.kind == Kind::Invalid && o.reason == "overtime"
                                          ? py::object(IntList(o.over_capacity))
                                          : py::none();
                             })
      .def_property_readonly("surgeries",
                             [](const TPyOutcome &p) -> py::object {
                               const Outcome &o = p.Figures;
                               return o.kind == Kind::Duplicate ? py::object(DuplicateList(o)) : py::none();
                             })
      .def_property_readonly("log",
                             [](const TPyOutcome &p) {
                               const Outcome &o = p.Figures;
                               return LogList(o.Log());
                             })
      .def_property_readonly("unreadable",
                             [](const TPyOutcome &p) {
                               const Outcome &o = p.Figures;
                               // Each message takes the shape of its JSON object, with kind
                               // "unreadable-line" and a one-line log.
                               py::list list;
                               for (const UnreadableLine &u : o.unreadable) {
                                 py::dict d;
                                 d["kind"] = "unreadable-line";
                                 d["log"] = LogList({u.log});
                                 d["instance_line"] = u.instance_line;
                                 d["text"] = u.text;
                                 list.append(d);
                               }
                               return list;
                             })
      .def_property_readonly("instance", [](const TPyOutcome &p) { return p.Figures.instance; })
      .def_property_readonly("file", [](const TPyOutcome &p) { return p.Figures.file; })
      .def("to_dict", [](const TPyOutcome &p) { return OutcomeDict(p.Whole()); })
      .def("__repr__", [](const TPyOutcome &p) {
        const Outcome &o = p.Figures;
        std::string text = "<varnolt.Outcome " + std::string(KindName(o.kind));
        if (HasFigures(o))
          text += ": overtime " + py::repr(py::float_(o.overtime)).cast<std::string>() + ", idle time " +
                  py::repr(py::float_(o.idle_time)).cast<std::string>() + ", " + std::to_string(o.cancelled) +
                  " cancelled";
        return text + ">";
      });

  m.def(
      "evaluate",
      [](py::handle instance, py::handle schedule, const std::string &variant, const std::string &file) {
        // thread_local, so each thread's flat buffers keep their capacity across calls.
        thread_local TFlatSchedule flat;
        const Instance &from = InstanceArgument(instance);
        ReadSchedule(schedule, flat);
        Outcome &out = ThreadScratchOutcome();
        // out is refilled on every call. TPyOutcome copies what it needs before the next call can
        // reuse it.
        EvaluateLists(from, flat.Lists(), ReadVariant(variant), out, EvaluateOptions{file}, nullptr, false, false);
        return OutcomeObject(TPyOutcome(out, flat));
      },
      py::arg("instance"), py::arg("schedule"), py::arg("variant") = "B", py::arg("file") = "", kEvaluateDoc);

  m.def("_evaluate_many", &EvaluateMany, py::arg("instance"), py::arg("where"), py::arg("variant") = "B",
        kEvaluateManyDoc);

  m.def(
      "risk",
      [](const Instance &instance, py::handle schedule, int64_t samples, uint64_t seed, double riskLevel,
         const std::string &file, int64_t line, const std::string &method) {
        if (method != "fw" && method != "accurate")
          throw py::value_error("the risk method is \"fw\" or \"accurate\", not \"" + method + "\"");
        // A local buffer here. The schedule is read while the GIL is held, and the GIL is released
        // only around the computation.
        TFlatSchedule flat;
        ReadSchedule(schedule, flat);
        TLineRisk risk;
        {
          py::gil_scoped_release released;
          RiskLists(instance, flat.Lists(),
                    RiskOptions{samples, seed, riskLevel, file, line,
                                method == "accurate" ? RiskMethod::Accurate : RiskMethod::FentonWilkinson},
                    risk);
        }
        return LineRiskDict(risk);
      },
      py::arg("instance"), py::arg("schedule"), py::arg("samples") = 0, py::arg("seed") = 1,
      py::arg("risk_level") = 0.05, py::arg("file") = "", py::arg("line") = 1, py::arg("method") = "fw", kRiskDoc);

  m.def("_risk_many", &RiskMany, py::arg("instance"), py::arg("where"), py::arg("risk_level") = 0.05, kRiskManyDoc);

  py::class_<TCheckFilesRun>(m, "_CheckFilesRun")
      .def(py::init([](const std::vector<py::bytes> &args) {
        std::vector<std::string> list;
        for (const py::bytes &arg : args)
          list.emplace_back(arg);
        return std::make_unique<TCheckFilesRun>(list);
      }))
      .def("next_line",
           [](TCheckFilesRun &run) -> py::object {
             std::string line;
             bool got;
             {
               py::gil_scoped_release released;
               // NextLine runs without the GIL, so other Python threads can run meanwhile. The
               // line becomes bytes only after the GIL is back.
               got = run.NextLine(line);
             }
             // None once there is no next line.
             return got ? py::object(py::bytes(line)) : py::none();
           })
      .def_property_readonly("exit_status", &TCheckFilesRun::ExitStatus)
      .def_property_readonly("error_text", [](const TCheckFilesRun &run) { return py::bytes(run.ErrorText()); });

  m.def("_run_paths", &RunPaths, py::arg("args"));
  m.def("_joined_summary", &JoinedSummary, py::arg("summaries"));
}
