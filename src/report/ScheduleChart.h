#pragma once

#include "check/Instance.h"
#include "check/LineOutcome.h"
#include "risk/Risk.h"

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
