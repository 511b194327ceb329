#pragma once

#include "check/Instance.h"
#include "check/LineOutcome.h"
#include "risk/Risk.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What a chart of one solution line's schedule shows, as plain data of its
// own: each OR's surgeries stacked in planned order with what the instance
// says of them, the OR's planned time and overtime risk, and the line's own
// figures. The window draws it; the report could be drawn from it too.

struct TChartSurgery {
  int32_t Number = 0;
  bool Twice = false;                          // the schedule lists the number more than once
  double Duration = 0, P1 = 0, P2 = 0, P3 = 0; // its instance line's expected duration and parameters
};

struct TChartOR {
  // One entry per instance line of each planned number, as the planned time
  // adds them up; a number the instance lacks adds none.
  std::vector<TChartSurgery> Surgeries;
  // The run's planned time; for a duplicate line (which the run does not
  // sum) the sum of the surgeries' expected durations.
  double PlannedTime = 0;
  TORRisk Risk; // the analytic figures: mean, sd, P(overtime), P10, P90, ...
  bool OverCapacity(int32_t capacity) const { return PlannedTime > capacity; }
};

struct TScheduleChart {
  OutcomeKind Kind = OutcomeKind::Result; // Result, Invalid or Duplicate
  QString File, Instance;
  int64_t Line = 0;
  int32_t Capacity = 480;
  // The line's figures (Result, Invalid).
  int Variant = 1; // 0 = A, 1 = B
  double Overtime = 0, IdleTime = 0, PlannedTime = 0, CancelledTime = 0;
  int32_t Scheduled = 0, Cancelled = 0;
  bool ReasonOvertime = false;
  double PAnyOvertime = 0; // 1 - prod(1 - P(overtime)) over the ORs
  std::vector<TChartOR> ORs;
  std::vector<TDuplicateSurgery> Duplicates; // Duplicate
  std::vector<int32_t> UnknownSurgeries;     // planned numbers the instance lacks, in planned order
};

// What a chart needs of one line, kept for as long as its row is shown: the
// schedule and the line's figures as the run found them, and the instance
// itself, shared rather than copied, so a row costs little more than its
// planned numbers. The chart is worked out from it when it is opened.
struct TScheduleLine {
  OutcomeKind Kind = OutcomeKind::Result;
  QString File, Instance;
  int64_t Line = 0;
  int32_t Capacity = 480;
  int Variant = 1;
  double Overtime = 0, IdleTime = 0, PlannedTime = 0, CancelledTime = 0;
  int32_t Scheduled = 0, Cancelled = 0;
  bool ReasonOvertime = false;
  std::vector<int32_t> Numbers; // OR r plans Numbers[Ends[r-1] .. Ends[r])
  std::vector<uint32_t> Ends;
  std::vector<double> ORPlanned; // each OR's planned time; 0 for a duplicate line
  std::vector<TDuplicateSurgery> Duplicates;
  std::vector<int32_t> UnknownSurgeries;
  std::shared_ptr<const TInstanceData> InstanceData;
};

// The record of a result, verdict or duplicate line whose instance is held
// by shared ownership (as the instance cache holds every instance it reads);
// nullopt for any other outcome.
std::optional<TScheduleLine> ScheduleLineOf(const TLineOutcome &outcome);

// The chart of the line, its risk figures worked out from the instance's
// risk terms in the order the structured outputs take them.
TScheduleChart ScheduleChartOf(const TScheduleLine &line);

// Where the rows of the window came from, so that a row's chart can be drawn
// later from the files themselves: a few dozen bytes a row (its solution
// file, instance file, line number, variant and separator, and a digest of
// what the line came to), each path kept once. The chart reads the solution
// line again and judges it against the instance file as they are then.
class TScheduleSources {
public:
  // Notes a result, verdict or duplicate line and gives its number; nullopt
  // for any other outcome. separator: for the chart's figures where the
  // line's row has no reals of its own.
  std::optional<uint32_t> Note(const TLineOutcome &outcome, QChar separator);

  struct TChartAgain {
    std::optional<TScheduleChart> Chart; // nullopt when the line cannot be read or judged again
    // The line, or what it comes to with its instance, differs from what it
    // was when the row was written: the chart shows the files as they are now.
    bool Changed = false;
    QString Problem;        // why there is no chart
    QChar Separator = u'.'; // for the figures, as the row writes them
  };
  // REQUIRES: row was given by Note() since the last Clear().
  TChartAgain ChartOf(uint32_t row) const;

  // Forgets every row and gives back their memory.
  void Clear();
  size_t Rows() const { return rows_.size(); }
  // What the rows and paths hold, in bytes.
  size_t Footprint() const;

  // What one row keeps.
  struct TRow {
    uint32_t Source = 0;   // index into sources_
    uint32_t Instance = 0; // index into instances_
    int64_t Line = 0;
    uint64_t Digest = 0; // of the solution line's text and the log lines it came to
    char16_t Separator = u'.';
    uint8_t Variant = 1;
  };

private:
  struct TSource {
    QString Path, Entry; // the solution file, and its entry's name as the rows name it
    int32_t Capacity = 480;
  };
  std::vector<TRow> rows_;
  std::vector<TSource> sources_;
  std::vector<QString> instances_;
  QHash<QString, uint32_t> instanceIndex_;
};

// The digest TScheduleSources keeps of an outcome: its solution line's text
// and its log lines.
uint64_t OutcomeDigest(const TLineOutcome &outcome);
