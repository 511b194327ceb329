#pragma once

#include "engine/LineOutcome.h"
#include "engine/Risk.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// What a chart of one solution line's schedule shows, copied out of the
// line's outcome so that it outlives the run: each OR's surgeries stacked in
// planned order with what the instance says of them, the OR's planned time
// and overtime risk, and the line's own figures. The window draws it; the
// report could be drawn from it too.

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

// A result, verdict or duplicate line whose instance came with it.
bool HasScheduleChart(const TLineOutcome &outcome);

// Builds the charts of a run's lines, reusing its working storage.
class TScheduleChartBuilder {
public:
  // REQUIRES: HasScheduleChart(outcome).
  TScheduleChart Build(const TLineOutcome &outcome);

private:
  TLineRisk risk_;
  std::vector<uint32_t> planned_; // indices into the instance's risk terms, OR after OR
  std::vector<size_t> ends_;
  std::vector<std::span<const uint32_t>> ors_;
};
