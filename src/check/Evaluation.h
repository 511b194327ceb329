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
