#include "engine/Evaluation.h"

#include "engine/Extended.h"

void TLineState::Clear() {
  ScheduledSurgsArray.Clear();
  DurationArray.clear();
  ORs.clear();
  CancelledSurgeries.clear();
  UnknownSurgeries.clear();
  Duplicates.clear();
}

namespace {

void AddSurgery(TLineState &Line, int32_t SurgNum, double Duration) {
  const int32_t r = Line.SlotIndex.FindAndMark(SurgNum);
  if (r >= 0) {
    double &planned = Line.DurationArray[size_t(r)];
    planned = StoreReal(Extended(planned) + Duration);
    Line.TotalTimePlanned = StoreReal(Extended(Line.TotalTimePlanned) + Duration);
    ++Line.CntJobsScheduled;
  } else {
    ++Line.NumberOfCancellations;
    Line.TotalTimeCancelled = StoreReal(Extended(Line.TotalTimeCancelled) + Duration);
    Line.CancelledSurgeries.push_back(SurgNum);
  }
}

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
  if (Line.SlotIndex.Marked() != schedule.Numbers.size())
    for (int32_t number : schedule.Numbers)
      if (!Line.SlotIndex.IsMarked(number))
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
  if (!Line.SlotIndex.Build(Line.ScheduledSurgsArray)) {
    FindDuplicates(Line.ScheduledSurgsArray, Line.Duplicates);
    TLineOutcome o = LineOutcome(run, OutcomeKind::Duplicate, line);
    o.Duplicates = Line.Duplicates;
    o.File = EntryNameAt(run.Host, line.Entry);
    Emit(run, o);
    ++run.CountErrors;
    return;
  }

  // Second pass: the surgeries, from line 11 on.
  Line.CntJobsScheduled = 0;
  Line.TotalTimePlanned = 0;
  Line.TotalTimeCancelled = 0;
  for (size_t i = 0; i < instance.Lines.size(); ++i) {
    const TInstanceData::Line &surgery = instance.Lines[i];
    switch (surgery.What) {
    case TInstanceData::Kind::Surgery:
      AddSurgery(Line, surgery.SurgNum, surgery.Duration);
      run.Host.ProcessEvents();
      break;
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
  Judge(run, Line, line, instance);
}
