#pragma once

#include "check/Instance.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>
#include <vector>

// What one solution line (or one run-level event) came to, as data. The log's
// text, JSON lines, CSV and the report are all rendered from it.
//
// An outcome is handed to the sinks by const reference and only lives for
// that call: its views point into the run's and the line's own buffers.
// A sink that keeps anything copies it.

enum class OutcomeKind : int32_t {
  Result,              // a result row
  Invalid,             // a verdict row
  Duplicate,           // a surgery is planned twice: the two lines
  MissingInstance,     // no instance file found
  UnreadableLine,      // an instance line, or its OR count, cannot be read
  MissingSolutionFile, // a selected solution file is gone
  TooManyErrors,       // the error limit of one solution file was passed
  Failure,             // a failure ended the run; no log line
};

// The kinds' names as the structured formats spell them ("result", "missing-instance", ...).
QStringView OutcomeKindName(OutcomeKind kind);
// Result and Invalid are the line's figures; the other kinds but Failure are messages.
bool IsMessageKind(OutcomeKind kind);

// What in a solution line, or in the instance it names, ended the run.
struct TFailureCause {
  enum class Kind : int32_t {
    None,
    ORNumber,         // a piece of an OR field is not a surgery number
    MissingORField,   // the line has fewer OR fields than the instance has ORs
    NegativeORCount,  // the instance's OR count is below 0
    InstanceField,    // a surgery line of the instance lacks a field
    InstanceDuration, // a surgery line's expected duration is beyond a double's range
    Sum,              // a sum of durations went beyond a double's range
  };
  Kind What = Kind::None;
  int32_t OR = 0;     // ORNumber, MissingORField: the 1-based OR (field OR of the line); Sum: 0 for a total
  int32_t Fields = 0; // MissingORField: the OR fields the line has
  int32_t ORs = 0;    // MissingORField, NegativeORCount: the instance's OR count
  QString Text;  // ORNumber: the field's text; MissingORField: the instance name; Sum: the total's name when OR is 0
  QString Piece; // ORNumber: the piece that is no number
  QString InstancePath;      // every kind but ORNumber and Sum
  int64_t InstanceLine = 0;  // NegativeORCount (4), InstanceField, InstanceDuration
  int32_t InstanceField = 0; // InstanceField: the missing field, 1 to 3 (P1 to P3)
};

// One OR of a judged line.
struct TOROutcome {
  std::span<const int32_t> Surgeries; // the numbers as planned, in order
  double PlannedTime = 0;             // its DurationArray value
  // PlannedTime - 480 when above 480, else 0; and 480 - PlannedTime when below, else 0.
  double Overtime(int32_t capacity) const { return PlannedTime > capacity ? PlannedTime - capacity : 0.0; }
  double IdleTime(int32_t capacity) const { return PlannedTime < capacity ? capacity - PlannedTime : 0.0; }
};

// A surgery number that the schedule lists more than once.
struct TDuplicateSurgery {
  int32_t Surgery = 0;
  std::vector<int32_t> ORs; // 1-based, every OR that lists it, once per listing
};

struct TLineOutcome {
  OutcomeKind Kind = OutcomeKind::Result;
  QString File;             // the entry's name, as read when the line named it
  QStringView Path;         // the solution file's path (for MissingSolutionFile: the composed path)
  int64_t Line = 0;         // 1-based line of the solution file; 0 where none applies
  QStringView SolutionLine; // the line's text (SF), where a line was read

  // Result, Invalid, Duplicate, MissingInstance: the instance name (field 0).
  QStringView Instance;
  // Result, Invalid, Duplicate, UnreadableLine: the instance file read.
  QStringView InstancePath;
  // Result, Invalid, Duplicate: what the instance file holds (durations, P1 to P3).
  const TInstanceData *InstanceData = nullptr;

  // Result, Invalid.
  int Variant = 1; // 0 = A, 1 = B
  int32_t ORCapacity = 480;
  QChar DecimalSeparator = u'.'; // the separator the row is written with
  double Overtime = 0, IdleTime = 0;
  int32_t Scheduled = 0, Cancelled = 0;
  double PlannedTime = 0, CancelledTime = 0;
  // Also for Duplicate: each OR's surgeries, with PlannedTime 0 (such a line is not summed).
  std::span<const TOROutcome> ORs;
  std::span<const int32_t> CancelledSurgeries; // surgery numbers, in instance order
  std::span<const int32_t> UnknownSurgeries;   // planned numbers the instance lacks, in planned order
  // Invalid: true for "there is overtime", false for "surgeries cancelled".
  bool ReasonOvertime = false;

  // Duplicate, in order of first appearance.
  std::span<const TDuplicateSurgery> Duplicates;

  // MissingInstance: every path tried, in order; the last is the one the log quotes.
  std::span<const QString> Tried;
  // MissingSolutionFile: why the file cannot be read (see WhyNotAFile()).
  QString NotReadable;

  // UnreadableLine: the instance's line number (4 for the OR count) and the
  // text the message quotes (for the OR count, the solution line).
  int64_t InstanceLine = 0;
  QStringView Text;

  // TooManyErrors: the error count that passed the limit.
  int32_t Errors = 0;

  // Failure: the error box text's message (without the added full stop),
  // and what in the line could not be read, where a line caused it.
  QString Message;
  TFailureCause Cause;
  bool RunGoesOn = false; // it ended its solution file only; the run goes on with the next

  // The log lines as the run rendered them (LogLineCount() of them), so a
  // sink need not render them again; empty where nobody rendered them.
  std::span<const QString> LogLines;
};

// Totals of one run, handed to the sinks when it ends (also after a failure).
struct TRunTotals {
  int64_t Files = 0;    // selected entries reached
  int64_t Lines = 0;    // solution lines read
  int64_t Results = 0;  // outcomes of kind Result
  int64_t Invalid = 0;  // of kind Invalid
  int64_t Messages = 0; // of the message kinds
  int64_t Failures = 0; // failures that ended their solution file only
  bool Failed = false;
  bool Stopped = false;
};

// Receives every outcome of a run, in log order, after its log lines were
// written.
class OutcomeSink {
public:
  virtual ~OutcomeSink() = default;
  virtual void Outcome(const TLineOutcome &outcome) = 0;
  virtual void RunEnded(const TRunTotals &) {}
};
