#include "check/Evaluation.h"

#include "check/Extended.h"
#include "utils/Failure.h"

#include <algorithm>
#include <cmath>

void TLineState::Clear() {
  ScheduledSurgsArray.Clear();
  DurationArray.clear();
  ORs.clear();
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

// The line's overtime and idle time over its ORs' planned times.
void AddUpORs(TLineState &Line, int32_t capacity) {
  const Extended C = capacity;
  Line.Overtime = 0;
  Line.Idletime = 0;
  for (double D : Line.DurationArray) {
    if (D > C)
      Line.Overtime = StoreReal((Extended(Line.Overtime) + D) - C);
    if (D < C)
      Line.Idletime = StoreReal((C + Line.Idletime) - D);
  }
}

// Variant A judges overtime beyond the tolerance, variant B any cancelled surgery.
OutcomeKind Verdict(const TLineState &Line, int variant, bool &overtimeVerdict) {
  overtimeVerdict = variant == 0 && Line.Overtime > kOvertimeTolerance;
  const bool cancelledVerdict = !overtimeVerdict && variant == 1 && Line.NumberOfCancellations > 0;
  return overtimeVerdict || cancelledVerdict ? OutcomeKind::Invalid : OutcomeKind::Result;
}

void Judge(TCheckRun &run, TLineState &Line, const TSolutionLine &line, const TInstanceData &instance) {
  AddUpORs(Line, run.ORCapacity);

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
  bool overtimeVerdict = false;
  TLineOutcome o = LineOutcome(run, Verdict(Line, variant, overtimeVerdict), line);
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
  o.CancelledSurgeries = std::span(Line.CancelledSurgeries.data(), size_t(Line.NumberOfCancellations));
  o.UnknownSurgeries = Line.UnknownSurgeries;
  o.ReasonOvertime = overtimeVerdict;
  // The row reads the separator as it is now; the entry's name comes last, as the row is written.
  if (o.Kind == OutcomeKind::Result)
    o.DecimalSeparator = run.Host.RowDecimalSeparator();
  o.File = EntryNameAt(run.Host, line.Entry);
  Emit(run, o);
}

// An instance line that is not a readable surgery: the message of an
// unreadable one, or the failure that ends the surgery lines.
void OtherInstanceLine(TCheckRun &run, const TSolutionLine &line, const TInstanceData &instance, size_t i) {
  const TInstanceData::Line &other = instance.Lines[i];
  switch (other.What) {
  case TInstanceData::Kind::Surgery:
    return;
  case TInstanceData::Kind::Unreadable: {
    TLineOutcome o = LineOutcome(run, OutcomeKind::UnreadableLine, line);
    o.Instance = {};
    o.InstanceLine = TInstanceData::FileLineOf(i);
    o.Text = instance.Texts[size_t(other.Aux)];
    Emit(run, o);
    return;
  }
  case TInstanceData::Kind::MissingField:
    run.Cause.What = TFailureCause::Kind::InstanceField;
    run.Cause.InstanceField = other.Aux;
    run.Cause.InstancePath = line.InstancePath.toString();
    run.Cause.InstanceLine = TInstanceData::FileLineOf(i);
    ThrowListIndexError(other.Aux);
  case TInstanceData::Kind::Overflow:
    run.Cause.What = TFailureCause::Kind::InstanceDuration;
    run.Cause.InstancePath = line.InstancePath.toString();
    run.Cause.InstanceLine = TInstanceData::FileLineOf(i);
    ThrowFloatOverflow();
  }
}

// Whether every sum is a finite real. A sum that went beyond the range
// stays infinite from then on, as every duration is finite, so the sums need
// only be looked at before anything else is reported.
bool SumsFinite(const std::vector<double> &DurationArray, double TotalTimePlanned, double TotalTimeCancelled) {
  bool finite = std::isfinite(TotalTimePlanned) && std::isfinite(TotalTimeCancelled);
  for (const double D : DurationArray)
    finite = finite && std::isfinite(D);
  return finite;
}

// Which sum went beyond the range: the first OR's planned time, else the total planned or cancelled.
TFailureCause SumFault(const std::vector<double> &DurationArray, double TotalTimePlanned) {
  TFailureCause cause;
  cause.What = TFailureCause::Kind::Sum;
  for (size_t r = 0; r < DurationArray.size(); ++r)
    if (!std::isfinite(DurationArray[r])) {
      cause.OR = int32_t(r + 1);
      return cause;
    }
  cause.Text =
      std::isfinite(TotalTimePlanned) ? QStringLiteral("total time cancelled") : QStringLiteral("total time planned");
  return cause;
}

// Adds up the instance's surgery lines by the slot index: the durations of
// the ORs, the sums and counts, the cancelled surgeries. With
// EventsPerSurgery, the host's event point after each readable surgery line.
// Sums are added in Sum: Extended, or double where the instance's sums are
// the same in doubles (SumsExactInDoubles).
template <bool EventsPerSurgery, class Sum>
TSums AddSurgeries(TCheckRun &run, TLineState &Line, const TSolutionLine &line, const TInstanceData &instance) {
  const TSlotIndex &planned = Line.SlotIndex;
  CheckHost &host = run.Host;
  const TInstanceData::Line *const lines = instance.Lines.data();
  const size_t end = instance.Lines.size();
  if (Line.CancelledSurgeries.size() < instance.Lines.size())
    Line.CancelledSurgeries.resize(instance.Lines.size());
  TSums sums;
  const auto checkSums = [&] {
    if (!SumsFinite(Line.DurationArray, sums.PlannedTime, sums.CancelledTime)) [[unlikely]] {
      run.Cause = SumFault(Line.DurationArray, sums.PlannedTime);
      ThrowFloatOverflow();
    }
  };
  const auto events = [&host] {
    if constexpr (EventsPerSurgery)
      ProcessEventsAt(host, CheckHost::EventPoint::Surgery);
  };
  // Where the plain table holds every instance number, the loop looks there
  // alone and calls nothing, so its sums stay in registers.
  const bool inTable = !instance.SortedNumbers.empty() &&
                       planned.TableHolds(instance.SortedNumbers.front(), instance.SortedNumbers.back());
  for (size_t i = 0; i != end;) {
    if (inTable)
      i = AddSurgeryLines<Sum>(
          lines, i, end, Line.DurationArray.data(), Line.CancelledSurgeries.data(), sums,
          [&planned](const TInstanceData::Line &s, size_t) { return planned.FindInTable(s.SurgNum); }, events);
    else
      i = AddSurgeryLines<Sum>(
          lines, i, end, Line.DurationArray.data(), Line.CancelledSurgeries.data(), sums,
          [&planned](const TInstanceData::Line &s, size_t) { return planned.Find(s.SurgNum); }, events);
    if (i != end) {
      checkSums();
      OtherInstanceLine(run, line, instance, i);
      ++i;
    }
  }
  checkSums();
  return sums;
}

template <bool EventsPerSurgery>
TSums AddSurgeries(TCheckRun &run, TLineState &Line, const TSolutionLine &line, const TInstanceData &instance) {
  return instance.SumsExactInDoubles ? AddSurgeries<EventsPerSurgery, double>(run, Line, line, instance)
                                     : AddSurgeries<EventsPerSurgery, Extended>(run, Line, line, instance);
}

} // namespace

void ReportORCount(TCheckRun &run, const TSolutionLine &line, const TInstanceData &instance) {
  // First pass: the OR count. An unreadable one quotes the solution line.
  if (!instance.ORCountReadable) {
    TLineOutcome o = LineOutcome(run, OutcomeKind::UnreadableLine, line);
    o.Instance = {};
    o.InstanceLine = TInstanceData::kORCountLine;
    o.Text = line.SF;
    Emit(run, o);
  }
}

void EvaluateSchedule(TCheckRun &run, TLineState &Line, const TSolutionLine &line, const TInstanceData &instance,
                      bool unique) {
  Line.DurationArray.assign(Line.ScheduledSurgsArray.Count(), 0.0);
  Line.NumberOfCancellations = 0;
  if (!unique) {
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
  const TSums sums = run.Host.ProcessesEventsPerSurgery() ? AddSurgeries<true>(run, Line, line, instance)
                                                          : AddSurgeries<false>(run, Line, line, instance);
  Line.CntJobsScheduled = sums.Scheduled;
  Line.NumberOfCancellations = sums.Cancelled;
  Line.TotalTimePlanned = sums.PlannedTime;
  Line.TotalTimeCancelled = sums.CancelledTime;
  Judge(run, Line, line, instance);
}

void EvaluateSolutionLine(TCheckRun &run, TLineState &Line, const TSolutionLine &line, const TInstanceData &instance) {
  ReportORCount(run, line, instance);
  const int32_t largest = instance.SortedNumbers.empty() ? -1 : instance.SortedNumbers.back();
  const int32_t NumORs = instance.NumORs;
  bool unique = true;
  try {
    unique = BuildSchedule(Line.ScheduledSurgsArray, Line.SlotIndex, line.SF, NumORs, largest);
  } catch (const PlatformError &) {
    run.Cause = ScheduleFault(line.SF, NumORs);
    run.Cause.InstancePath = line.InstancePath.toString();
    if (run.Cause.What == TFailureCause::Kind::NegativeORCount)
      run.Cause.InstanceLine = TInstanceData::kORCountLine;
    if (run.Cause.What == TFailureCause::Kind::MissingORField)
      run.Cause.Text = line.TempString.toString();
    throw;
  }
  EvaluateSchedule(run, Line, line, instance, unique);
}

bool PlansByLine(const TInstanceData &instance) {
  if (!instance.ORCountReadable || instance.NumORs < 0 || !instance.NumbersUnique)
    return false;
  for (const TInstanceData::Line &line : instance.Lines)
    if (line.What != TInstanceData::Kind::Surgery)
      return false;
  return true;
}

OutcomeKind JudgePlannedLines(TLineState &Line, const TInstanceData &instance, const int64_t *ORs, int variant,
                              bool *overtimeVerdict) {
  Line.DurationArray.assign(size_t(instance.NumORs), 0.0);
  if (Line.CancelledSurgeries.size() < instance.Lines.size())
    Line.CancelledSurgeries.resize(instance.Lines.size());
  const TInstanceData::Line *const lines = instance.Lines.data();
  const auto orOf = [ORs](const TInstanceData::Line &, size_t i) { return int32_t(ORs[i]); };
  TSums sums;
  if (instance.SumsExactInDoubles)
    AddSurgeryLines<double>(lines, 0, instance.Lines.size(), Line.DurationArray.data(), Line.CancelledSurgeries.data(),
                            sums, orOf, [] {});
  else
    AddSurgeryLines<Extended>(lines, 0, instance.Lines.size(), Line.DurationArray.data(),
                              Line.CancelledSurgeries.data(), sums, orOf, [] {});
  if (!SumsFinite(Line.DurationArray, sums.PlannedTime, sums.CancelledTime))
    ThrowFloatOverflow();
  Line.CntJobsScheduled = sums.Scheduled;
  Line.NumberOfCancellations = sums.Cancelled;
  Line.TotalTimePlanned = sums.PlannedTime;
  Line.TotalTimeCancelled = sums.CancelledTime;
  AddUpORs(Line, kORCapacity);
  bool reasonOvertime = false;
  const OutcomeKind kind = Verdict(Line, variant, reasonOvertime);
  if (overtimeVerdict)
    *overtimeVerdict = reasonOvertime;
  return kind;
}
