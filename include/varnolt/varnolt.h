#pragma once

// Varnolt in memory: the checker's evaluation of a schedule, without files or
// a process. Evaluating a schedule on an instance gives exactly what
// varnolt-check gives for one solution line naming that instance, with one
// field per OR holding the schedule's numbers between single blanks, checked
// against an instance file holding the instance's surgeries in order. Every
// figure, message and failure is that line's.
//
// Thread safety: an Instance is immutable; any number of threads may
// evaluate on one Instance at once.

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(VARNOLT_BUILDING_LIBRARY)
#define VARNOLT_API __attribute__((visibility("default")))
#else
#define VARNOLT_API
#endif

namespace varnolt {

// Every OR holds this many time units.
inline constexpr int32_t kCapacity = 480;

// A failure that ends the checker's run (a solution line with fewer OR fields
// than the instance has ORs, a negative OR count, an instance line that ends
// after its readable fields, a duration beyond the range of a double), with
// the checker's message ("List index out of bounds (3)", "Range check error",
// "Floating point overflow", "Cannot open file \"PATH\". REASON", ...).
class VARNOLT_API Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An instance file that cannot be opened or read.
class VARNOLT_API FileError : public Error {
public:
  using Error::Error;
};

struct Surgery {
  int32_t number = 0;
  double p1 = 0, p2 = 0, p3 = 0; // duration P3 + exp(P1 + |P2| Z), Z standard normal
};

// One instance: its OR count and its surgery lines.
class VARNOLT_API Instance {
public:
  // Reads an instance file with the checker's reading rules. The unreadable
  // lines it meets are kept and reported on evaluation as the checker
  // reports them. Throws FileError when the file cannot be opened or read.
  static Instance Read(std::string_view path);
  // The instance a file with `ors` on line 4 and these surgeries from line 11
  // would be, the reals written as their shortest round-trip text.
  // Throws std::invalid_argument for a NaN or infinite parameter (no file
  // holds one).
  Instance(int32_t ors, std::span<const Surgery> surgeries, std::string_view name = "instance");

  // The name a solution line gives it (a file's name without ".txt").
  const std::string &Name() const;
  // The OR count; when line 4 cannot be read, the value the checker goes on
  // with (Evaluate reports the line).
  int32_t Ors() const;
  // The readable surgery lines, in file order.
  std::span<const Surgery> Surgeries() const;
  // Their expected durations exp(P1 + P2^2/2) + P3, correctly rounded as the
  // rows add them up.
  std::span<const double> ExpectedDurations() const;

  struct Data;
  const Data &Internal() const { return *data_; }

private:
  explicit Instance(std::shared_ptr<const Data> data);
  std::shared_ptr<const Data> data_;
};

enum class Variant : int32_t { A = 0, B = 1 };

// One list of surgery numbers per OR, in planned order.
using Schedule = std::vector<std::vector<int32_t>>;

enum class Kind : int32_t { Result, Invalid, Duplicate };

// "result", "invalid", "duplicate".
VARNOLT_API std::string_view KindName(Kind kind);

struct OROutcome {
  int32_t or_ = 0;                // 1-based
  std::vector<int32_t> surgeries; // as planned
  double planned_time = 0;        // the sum of their expected durations (0 for a duplicate)
  double overtime = 0;            // planned_time - 480 when above 480, else 0
  double idle_time = 0;           // 480 - planned_time when below 480, else 0
};

struct DuplicateSurgery {
  int32_t surgery = 0;
  std::vector<int32_t> ors; // every OR (1-based) that lists it, once per listing
};

// A message the checker writes for the line before its outcome: an instance
// line (or the OR count, line 4) that cannot be read.
struct UnreadableLine {
  int64_t instance_line = 0;
  std::string text; // what the message quotes
  std::string log;  // "cannot interpret line: " and the text
};

// What the checker's JSON lines say of the line: the keys of a result,
// invalid or duplicate object, named as there.
struct Outcome {
  Kind kind = Kind::Result;
  std::string instance; // the instance's name
  std::string file;     // the solution file's name the log rows show
  char variant = 'B';
  // result, invalid: the row's figures, the stored doubles it prints.
  double overtime = 0, idle_time = 0;
  int32_t scheduled = 0, cancelled = 0;
  double planned_time = 0, cancelled_time = 0;
  std::vector<OROutcome> ors;               // also for duplicate, with planned time 0
  std::vector<int32_t> cancelled_surgeries; // in instance order
  std::vector<int32_t> unknown_surgeries;   // planned numbers the instance lacks, in planned order
  std::string reason;                       // invalid: "overtime" or "cancelled"
  std::vector<int32_t> over_capacity;       // invalid for overtime: ORs (1-based) above 480
  // duplicate: every number planned more than once, in order of first appearance.
  std::vector<DuplicateSurgery> surgeries;
  // The messages written before the outcome, in order.
  std::vector<UnreadableLine> unreadable;
  char decimal_separator = '.';

  // The log lines the checker writes for the outcome (not the messages before
  // it): the result or verdict row, or the duplicate's two lines.
  VARNOLT_API std::vector<std::string> Log() const;
};

struct EvaluateOptions {
  std::string_view file = "";   // the solution file's name, as the rows show it
  char decimal_separator = '.'; // the rows' decimal separator ('.' or ',')
};

// Evaluates the schedule as the checker evaluates the line it stands for.
// Lists beyond the instance's OR count are ignored, as the line's fields are.
// Throws Error for the line's run-ending failures (fewer lists than ORs, a
// negative OR count, an instance line that ends the run).
VARNOLT_API Outcome Evaluate(const Instance &instance, std::span<const std::vector<int32_t>> schedule,
                             Variant variant = Variant::B, const EvaluateOptions &options = {});
// The same into out, reusing its storage: no allocation once it has grown.
VARNOLT_API void Evaluate(const Instance &instance, std::span<const std::vector<int32_t>> schedule, Variant variant,
                          Outcome &out, const EvaluateOptions &options = {});

// The tail figures: one log-normal fitted to each OR's load (Fenton-Wilkinson),
// or values close to the true model of the sum, with error bounds.
enum class RiskMethod : int32_t { FentonWilkinson, Accurate };

struct RiskOptions {
  int64_t samples = 0; // Monte Carlo samples; 0 for the analytic figures only
  uint64_t seed = 1;
  double risk_level = 0.05; // an OR is at risk when its P(overtime) is above this
  // The stream key: the solution file's bare name and 1-based line number, so
  // the sampled figures equal the checker's for that file and line.
  std::string_view file = "";
  int64_t line = 1;
  RiskMethod method = RiskMethod::FentonWilkinson; // the checker's --risk-method
};

struct ORRiskMc {
  double p_overtime = 0, p_overtime_se = 0;
  double expected_overtime = 0, expected_overtime_se = 0;
};

// Bounds on the error of the tail figures (RiskMethod::Accurate).
struct ORRiskError {
  double p_overtime = 0, expected_overtime = 0, expected_idle_time = 0, p10 = 0, p90 = 0;
};

struct ORRisk {
  double mean = 0, sd = 0;
  double p_overtime = 0, expected_overtime = 0, expected_idle_time = 0;
  double p10 = 0, p90 = 0;
  bool at_risk = false;
  bool has_error = false;
  ORRiskError error;
  bool has_mc = false;
  ORRiskMc mc;
};

struct LineRisk {
  std::vector<ORRisk> ors;
  RiskMethod method = RiskMethod::FentonWilkinson;
  double p_any_overtime = 0, expected_overtime = 0;
  bool at_risk = false;
  bool has_mc = false;
  double mc_p_any_overtime = 0, mc_p_any_overtime_se = 0;
};

// The overtime risk figures of the checker's --risk for the line: per OR and
// for the line. Throws Error as Evaluate does, and std::invalid_argument for
// a schedule that plans a surgery twice (the checker gives such a line none).
// REQUIRES: options.samples >= 0, 0 <= options.risk_level <= 1
VARNOLT_API LineRisk Risk(const Instance &instance, std::span<const std::vector<int32_t>> schedule,
                          const RiskOptions &options = {});

// The library's version, "MAJOR.MINOR.PATCH".
VARNOLT_API std::string_view Version();

} // namespace varnolt
