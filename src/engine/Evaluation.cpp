#include "engine/Evaluation.h"

#include "engine/CheckRun.h"
#include "engine/Extended.h"
#include "engine/Schedule.h"
#include "utils/NumberFormat.h"

std::vector<double> DurationArray;

namespace {

int32_t CntJobsScheduled = 0;
int32_t NumberOfCancellations = 0;
double TotalTimePlanned = 0;
double TotalTimeCancelled = 0;
double Overtime = 0;
double Idletime = 0;

void AddSurgery(int32_t SurgNum, double Duration) {
  const int32_t r = ScheduledOR(SurgNum);
  if (r >= 0) {
    DurationArray[size_t(r)] = StoreReal(Extended(DurationArray[size_t(r)]) + Duration);
    TotalTimePlanned = StoreReal(Extended(TotalTimePlanned) + Duration);
    ++CntJobsScheduled;
  } else {
    ++NumberOfCancellations;
    TotalTimeCancelled = StoreReal(Extended(TotalTimeCancelled) + Duration);
  }
}

void WriteJudgement(const TSolutionLine &line) {
  const Extended C = ORCapacity;
  Overtime = 0;
  Idletime = 0;
  for (double D : DurationArray) {
    if (D > C)
      Overtime = StoreReal((Extended(Overtime) + D) - C);
    if (D < C)
      Idletime = StoreReal((C + Idletime) - D);
  }

  const int variant = line.Host.VariantIndex();
  const QChar tab = u'\t';
  if (variant == 0 && Overtime > 0.0000001L) {
    AddToLog(EntryNameAt(line.Host, line.Entry) + tab + QStringLiteral("INVALID (there is overtime)"));
    return;
  }
  if (variant == 1 && NumberOfCancellations > 0) {
    AddToLog(EntryNameAt(line.Host, line.Entry) + tab + QStringLiteral("INVALID (surgeries cancelled)"));
    return;
  }

  const QChar separator = line.Host.RowDecimalSeparator();
  thread_local QString row;
  row.resize(0);
  row.append(line.TempString);
  row.append(tab);
  AppendReal(row, Overtime, separator);
  row.append(tab);
  AppendReal(row, Idletime, separator);
  row.append(tab);
  AppendInteger(row, CntJobsScheduled);
  row.append(tab);
  AppendInteger(row, NumberOfCancellations);
  row.append(tab);
  AppendReal(row, TotalTimePlanned, separator);
  row.append(tab);
  AppendReal(row, TotalTimeCancelled, separator);
  row.append(tab);
  row.append(EntryNameAt(line.Host, line.Entry));
  AddResultRowToLog(row);
}

} // namespace

void EvaluateSolutionLine(const TSolutionLine &line, const TInstanceData &instance) {
  // First pass: the OR count. An unreadable one quotes the solution line.
  if (!instance.ORCountReadable)
    AddToLog(QStringLiteral("cannot interpret line: ") + line.SF);
  const int32_t NumORs = instance.NumORs;

  BuildSchedule(line.SLF, NumORs);
  DurationArray.assign(size_t(NumORs), 0.0);
  NumberOfCancellations = 0;
  if (HasDuplicateSurgery()) {
    QString heading = QStringLiteral("Solutions for instance ");
    heading.append(line.TempString);
    heading.append(QStringLiteral(", from file ") + EntryNameAt(line.Host, line.Entry) + u':');
    AddToLog(heading);
    AddToLog(QStringLiteral("Error: Some surgeries are scheduled twice."));
    ++CountErrors;
    return;
  }

  // Second pass: the surgeries, from line 11 on.
  CntJobsScheduled = 0;
  TotalTimePlanned = 0;
  TotalTimeCancelled = 0;
  for (const TInstanceData::Line &surgery : instance.Lines) {
    switch (surgery.What) {
    case TInstanceData::Kind::Surgery:
      AddSurgery(surgery.SurgNum, surgery.Duration);
      line.Host.ProcessEvents();
      break;
    case TInstanceData::Kind::Unreadable:
      AddToLog(QStringLiteral("cannot interpret line: ") + instance.Texts[size_t(surgery.Aux)]);
      break;
    case TInstanceData::Kind::MissingField:
      ThrowListIndexError(surgery.Aux);
    case TInstanceData::Kind::Overflow:
      ThrowFloatOverflow();
    }
  }
  WriteJudgement(line);
}

void EndSolutionLine() {
  ScheduledSurgsArray.Clear();
  DurationArray.clear();
}
