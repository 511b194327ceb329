#include "engine/Evaluation.h"

#include "engine/Extended.h"

#include <algorithm>

void TLineState::Clear() {
  ScheduledSurgsArray.Clear();
  DurationArray.clear();
  ORs.clear();
  CancelledSurgeries.clear();
  UnknownSurgeries.clear();
  Duplicates.clear();
}

namespace {

TLineOutcome LineOutcome(const TCheckRun &run, OutcomeKind kind, const TSolutionLine &line) {
  TLineOutcome o;
  o.Kind = kind;
  o.File = run.EntryName; // outcomes whose log line names the entry read it afresh
  o.Path = run.FileNm;
  o.Line = run.LineNumber;
  o.SolutionLine = line.SF;
  o.Instance = line.TempString;
  o.InstancePath = line.InstancePath;
  return o;
}

void Judge(TCheckRun &run, TLineState &Line, const TSolutionLine &line, const TInstanceData &instance) {
  const Extended C = run.ORCapacity;
  Line.Overtime = 0;
  Line.Idletime = 0;
  for (double D : Line.DurationArray) {
    if (D > C)
      Line.Overtime = StoreReal((Extended(Line.Overtime) + D) - C);
    if (D < C)
      Line.Idletime = StoreReal((C + Line.Idletime) - D);
  }

  const TScheduledSurgsArray &schedule = Line.ScheduledSurgsArray;
  Line.ORs.resize(schedule.Count());
  for (size_t r = 0; r < schedule.Count(); ++r)
    Line.ORs[r] = {schedule.List(r), Line.DurationArray[r]};
  // With every instance number on one line only, each planned number met adds one
  // scheduled surgery; otherwise look the planned numbers up.
  if (!instance.NumbersUnique || size_t(Line.CntJobsScheduled) != schedule.Numbers.size())
    for (int32_t number : schedule.Numbers)
      if (!std::binary_search(instance.SortedNumbers.begin(), instance.SortedNumbers.end(), number))
        Line.UnknownSurgeries.push_back(number);

  const int variant = run.Host.VariantIndex();
  const bool overtimeVerdict = variant == 0 && Line.Overtime > kOvertimeTolerance;
  const bool cancelledVerdict = !overtimeVerdict && variant == 1 && Line.NumberOfCancellations > 0;
  TLineOutcome o =
      LineOutcome(run, overtimeVerdict || cancelledVerdict ? OutcomeKind::Invalid : OutcomeKind::Result, line);
  o.InstanceData = &instance;
  o.Variant = variant;
  o.ORCapacity = run.ORCapacity;
  o.Overtime = Line.Overtime;
  o.IdleTime = Line.Idletime;
  o.Scheduled = Line.CntJobsScheduled;
  o.Cancelled = Line.NumberOfCancellations;
  o.PlannedTime = Line.TotalTimePlanned;
  o.CancelledTime = Line.TotalTimeCancelled;
  o.ORs = Line.ORs;
  o.CancelledSurgeries = Line.CancelledSurgeries;
  o.UnknownSurgeries = Line.UnknownSurgeries;
  o.ReasonOvertime = overtimeVerdict;
  // The row reads the separator as it is now; the entry's name comes last, as the row is written.
  if (o.Kind == OutcomeKind::Result)
    o.DecimalSeparator = run.Host.RowDecimalSeparator();
  o.File = EntryNameAt(run.Host, line.Entry);
  Emit(run, o);
}

} // namespace

void EvaluateSolutionLine(TCheckRun &run, TLineState &Line, const TSolutionLine &line, const TInstanceData &instance) {
  // First pass: the OR count. An unreadable one quotes the solution line.
  if (!instance.ORCountReadable) {
    TLineOutcome o = LineOutcome(run, OutcomeKind::UnreadableLine, line);
    o.Instance = {};
    o.InstanceLine = TInstanceData::kORCountLine;
    o.Text = line.SF;
    Emit(run, o);
  }
  const int32_t NumORs = instance.NumORs;

  BuildSchedule(Line.ScheduledSurgsArray, line.SLF, NumORs);
  Line.DurationArray.assign(size_t(NumORs), 0.0);
  Line.NumberOfCancellations = 0;
  const int32_t largest = instance.SortedNumbers.empty() ? -1 : instance.SortedNumbers.back();
  if (!Line.SlotIndex.Build(Line.ScheduledSurgsArray, largest)) {
    FindDuplicates(Line.ScheduledSurgsArray, Line.Duplicates);
    // The schedule goes with it, unsummed, so a chart can show where the surgeries stand.
    const TScheduledSurgsArray &schedule = Line.ScheduledSurgsArray;
    Line.ORs.resize(schedule.Count());
    for (size_t r = 0; r < schedule.Count(); ++r)
      Line.ORs[r] = {schedule.List(r), 0.0};
    TLineOutcome o = LineOutcome(run, OutcomeKind::Duplicate, line);
    o.InstanceData = &instance;
    o.ORs = Line.ORs;
    o.Duplicates = Line.Duplicates;
    o.File = EntryNameAt(run.Host, line.Entry);
    Emit(run, o);
    ++run.CountErrors;
    return;
  }

  // Second pass: the surgeries, from line 11 on.
  // The sums live in locals during the loop, so the host's calls between
  // surgeries do not make them go back and forth to memory.
  int32_t CntJobsScheduled = 0, NumberOfCancellations = 0;
  double TotalTimePlanned = 0, TotalTimeCancelled = 0;
  double *const DurationArray = Line.DurationArray.data();
  const TSlotIndex &planned = Line.SlotIndex;
  CheckHost &host = run.Host;
  const size_t count = instance.Lines.size();
  for (size_t i = 0; i < count; ++i) {
    const TInstanceData::Line &surgery = instance.Lines[i];
    switch (surgery.What) {
    case TInstanceData::Kind::Surgery: {
      const double Duration = surgery.Duration;
      const int32_t r = planned.Find(surgery.SurgNum);
      if (r >= 0) {
        DurationArray[r] = StoreReal(Extended(DurationArray[r]) + Duration);
        TotalTimePlanned = StoreReal(Extended(TotalTimePlanned) + Duration);
        ++CntJobsScheduled;
      } else {
        ++NumberOfCancellations;
        TotalTimeCancelled = StoreReal(Extended(TotalTimeCancelled) + Duration);
        Line.CancelledSurgeries.push_back(surgery.SurgNum);
      }
      host.ProcessEvents();
      break;
    }
    case TInstanceData::Kind::Unreadable: {
      TLineOutcome o = LineOutcome(run, OutcomeKind::UnreadableLine, line);
      o.Instance = {};
      o.InstanceLine = TInstanceData::FileLineOf(i);
      o.Text = instance.Texts[size_t(surgery.Aux)];
      Emit(run, o);
      break;
    }
    case TInstanceData::Kind::MissingField:
      ThrowListIndexError(surgery.Aux);
    case TInstanceData::Kind::Overflow:
      ThrowFloatOverflow();
    }
  }
  Line.CntJobsScheduled = CntJobsScheduled;
  Line.NumberOfCancellations = NumberOfCancellations;
  Line.TotalTimePlanned = TotalTimePlanned;
  Line.TotalTimeCancelled = TotalTimeCancelled;
  Judge(run, Line, line, instance);
}
