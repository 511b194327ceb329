#pragma once

#include "check/CheckRun.h"
#include "check/Instance.h"
#include "check/LineOutcome.h"
#include "check/Schedule.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// The state of one solution line, reused from line to line so that a line
// allocates nothing once the buffers have grown.
struct TLineState {
  TScheduledSurgsArray ScheduledSurgsArray;
  std::vector<double> DurationArray; // planned time of every OR
  TSlotIndex SlotIndex;
  int32_t CntJobsScheduled = 0;
  int32_t NumberOfCancellations = 0;
  double TotalTimePlanned = 0;
  double TotalTimeCancelled = 0;
  double Overtime = 0;
  double Idletime = 0;

  // What the outcome shows beyond the row.
  std::vector<TOROutcome> ORs;
  std::vector<int32_t>
      CancelledSurgeries; // room for every surgery line; the line's are the first NumberOfCancellations
  std::vector<int32_t> UnknownSurgeries;
  std::vector<TDuplicateSurgery> Duplicates;

  // The line clean-up: the schedule and the per-OR durations are discarded.
  void Clear();
};

// A line's sums and counts over the instance's surgery lines.
struct TSums {
  int32_t Scheduled = 0, Cancelled = 0;
  double PlannedTime = 0, CancelledTime = 0;
};

// Adds up the readable surgery lines[i] from i on, in line order, up to the
// first other line or end (returned): each planned one's duration to its
// OR's planned time in DurationArray and to the total planned, each
// cancelled one's to the total cancelled, its number to cancelled.
// orOf(line, i) is the OR that plans lines[i], or -1; each() runs after each
// line. Each sum is the stored double of Sum(stored) + Sum(duration): in
// extended precision, or in doubles where that is the same
// (TInstanceData::SumsExactInDoubles).
template <class Sum, class OROf, class Each>
size_t AddSurgeryLines(const TInstanceData::Line *const lines, size_t i, const size_t end, double *const DurationArray,
                       int32_t *const cancelled, TSums &sums, OROf &&orOf, Each &&each) {
  // The sums live in locals during the loop, so that calls between surgeries
  // do not make them go back and forth to memory.
  int32_t CntJobsScheduled = sums.Scheduled, NumberOfCancellations = sums.Cancelled;
  double TotalTimePlanned = sums.PlannedTime, TotalTimeCancelled = sums.CancelledTime;
  for (; i != end && lines[i].What == TInstanceData::Kind::Surgery; ++i) {
    const TInstanceData::Line &line = lines[i];
    const Sum Duration = line.Duration;
    const int32_t r = orOf(line, i);
    if (r >= 0) {
      DurationArray[r] = double(DurationArray[r] + Duration);
      TotalTimePlanned = double(TotalTimePlanned + Duration);
      ++CntJobsScheduled;
    } else {
      TotalTimeCancelled = double(TotalTimeCancelled + Duration);
      cancelled[NumberOfCancellations++] = line.SurgNum;
    }
    each();
  }
  sums = {CntJobsScheduled, NumberOfCancellations, TotalTimePlanned, TotalTimeCancelled};
  return i;
}

// One solution line, as the run hands it to the evaluation.
struct TSolutionLine {
  const QString &SF;
  QStringView TempString;
  int Entry; // index of the current solution file in the host's list
  QStringView InstancePath;
};

// Reads the instance's OR count, builds and checks the schedule, adds up the
// surgeries and emits the line's outcomes. Throws PlatformError for a
// run-ending failure; the caller then cleans up with Line.Clear().
void EvaluateSolutionLine(TCheckRun &run, TLineState &Line, const TSolutionLine &line, const TInstanceData &instance);

// Its steps, for a caller that builds the schedule itself. First the OR
// count's message, when the instance's cannot be read.
void ReportORCount(TCheckRun &run, const TSolutionLine &line, const TInstanceData &instance);
// Then, once the schedule stands in Line.ScheduledSurgsArray and Line.SlotIndex
// (as BuildSchedule leaves them, unique as it returned): the duplicate
// message, or the surgeries added up and the line judged.
void EvaluateSchedule(TCheckRun &run, TLineState &Line, const TSolutionLine &line, const TInstanceData &instance,
                      bool unique);

// For a caller that holds a schedule as the OR of each instance line (a
// population of candidates): whether the instance's lines are all readable
// surgeries with distinct numbers and its OR count is readable and not
// negative. The schedule that lists, in each OR, the surgeries planned there
// in line order then has no duplicate and no unknown number, and adding up
// its lines is adding up the instance's lines by their ORs.
bool PlansByLine(const TInstanceData &instance);
// For such an instance, the figures of the schedule where ORs[i] (0-based,
// -1 for cancelled, each below NumORs) plans line i, into Line (the ORs'
// planned times, counts, sums, overtime, idle time), and its kind, exactly
// as EvaluateSchedule gives them. Throws PlatformError where a sum goes
// beyond the range of a double (evaluated as a line, it ends the run).
// With overtimeVerdict, whether an invalid line is so for its overtime.
OutcomeKind JudgePlannedLines(TLineState &Line, const TInstanceData &instance, const int64_t *ORs, int variant,
                              bool *overtimeVerdict = nullptr);
