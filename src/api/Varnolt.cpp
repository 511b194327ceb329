#include "api/ApiInternal.h"

#include "check/CheckHost.h"
#include "check/CheckRun.h"
#include "check/Evaluation.h"
#include "check/LogText.h"
#include "check/OneLineHost.h"
#include "check/Schedule.h"
#include "io/TextFiles.h"
#include "risk/LineRisk.h"
#include "utils/Failure.h"
#include "utils/NumberFormat.h"
#include "utils/UtilsU.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace varnolt {

namespace {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string ToUtf8(QStringView text) { return text.toUtf8().toStdString(); }

[[noreturn]] void ThrowError(const PlatformError &failure) { throw Error(ToUtf8(ErrorBoxText(failure.Message()))); }

QString ShortestText(double value) {
  char text[kLongestShortestReal];
  return QString::fromLatin1(text, PutShortestReal(text, value) - text);
}

// The name a solution line gives an instance file: its bare name without ".txt".
QString InstanceNameOf(const QString &path) {
  QString name = path.mid(path.lastIndexOf(u'/') + 1);
  if (name.endsWith(QLatin1String(".txt")))
    name.chop(4);
  return name;
}

std::shared_ptr<Instance::Data> Describe(std::shared_ptr<const TInstanceData> engine, QString name, QString path) {
  auto data = std::make_shared<Instance::Data>();
  data->QName = std::move(name);
  data->QPath = std::move(path);
  data->Name = ToUtf8(data->QName);
  for (const TInstanceData::Line &line : engine->Lines) {
    if (line.What != TInstanceData::Kind::Surgery)
      continue;
    data->SurgeryLines.push_back({line.SurgNum, line.P1, line.P2, line.P3});
    data->Durations.push_back(line.Duration);
  }
  if (PlansByLine(*engine) && !engine->SortedNumbers.empty() && engine->SortedNumbers.front() >= 0 &&
      engine->SortedNumbers.back() <= TSlotIndex::kMostDense) {
    data->LineOfNumber.assign(size_t(engine->SortedNumbers.back()) + 1, -1);
    for (size_t i = 0; i < engine->Lines.size(); ++i)
      data->LineOfNumber[size_t(engine->Lines[i].SurgNum)] = int32_t(i);
  }
  data->Engine = std::move(engine);
  return data;
}

// OR r's figures, from its planned time.
void TakeORFigures(OROutcome &to, size_t r, double plannedTime, int32_t capacity) {
  const TOROutcome OR{{}, plannedTime};
  to.or_ = int32_t(r) + 1;
  to.planned_time = plannedTime;
  to.overtime = OR.Overtime(capacity);
  to.idle_time = OR.IdleTime(capacity);
}

// A line judged by its instance's lines: its kind and row figures into out
// (an Outcome, or a population's TLineFigures).
template <class Figures> void TakeLineFigures(Figures &out, OutcomeKind kind, const TLineState &Line) {
  out.kind = kind == OutcomeKind::Invalid ? Kind::Invalid : Kind::Result;
  out.overtime = Line.Overtime;
  out.idle_time = Line.Idletime;
  out.scheduled = Line.CntJobsScheduled;
  out.cancelled = Line.NumberOfCancellations;
  out.planned_time = Line.TotalTimePlanned;
  out.cancelled_time = Line.TotalTimeCancelled;
}

// The reason of an invalid line (another has none: Reset() leaves it empty).
void TakeReason(Outcome &out, OutcomeKind kind, bool reasonOvertime) {
  if (kind == OutcomeKind::Invalid)
    out.reason = reasonOvertime ? "overtime" : "cancelled";
}

// A line's outcome into out: with figuresOnly, without the ORs' lists of
// surgeries and the lists of cancelled and unknown ones; with orLists false,
// without the ORs' lists only.
void TakeFigures(const TLineOutcome &o, varnolt::Outcome &out, bool figuresOnly, bool orLists) {
  out.kind = o.Kind == OutcomeKind::Result    ? Kind::Result
             : o.Kind == OutcomeKind::Invalid ? Kind::Invalid
                                              : Kind::Duplicate;
  TakeReason(out, o.Kind, o.ReasonOvertime);
  out.ors.resize(o.ORs.size());
  for (size_t r = 0; r < o.ORs.size(); ++r) {
    const TOROutcome &OR = o.ORs[r];
    if (!figuresOnly && orLists)
      out.ors[r].surgeries.assign(OR.Surgeries.begin(), OR.Surgeries.end());
    TakeORFigures(out.ors[r], r, OR.PlannedTime, o.ORCapacity);
  }
  if (o.Kind == OutcomeKind::Duplicate) {
    out.surgeries.resize(o.Duplicates.size());
    for (size_t k = 0; k < o.Duplicates.size(); ++k) {
      out.surgeries[k].surgery = o.Duplicates[k].Surgery;
      out.surgeries[k].ors.assign(o.Duplicates[k].ORs.begin(), o.Duplicates[k].ORs.end());
    }
    return;
  }
  out.overtime = o.Overtime;
  out.idle_time = o.IdleTime;
  out.scheduled = o.Scheduled;
  out.cancelled = o.Cancelled;
  out.planned_time = o.PlannedTime;
  out.cancelled_time = o.CancelledTime;
  if (!figuresOnly) {
    out.cancelled_surgeries.assign(o.CancelledSurgeries.begin(), o.CancelledSurgeries.end());
    out.unknown_surgeries.assign(o.UnknownSurgeries.begin(), o.UnknownSurgeries.end());
  }
  if (o.Kind == OutcomeKind::Invalid && o.ReasonOvertime)
    for (size_t r = 0; r < o.ORs.size(); ++r)
      if (o.ORs[r].PlannedTime > o.ORCapacity)
        out.over_capacity.push_back(int32_t(r) + 1);
}

// The checker's side of one in-memory line: what a run asks of its host,
// and the sink that takes the line's outcomes into an Outcome.
class TMemoryHost final : public TOneLineHost, public OutcomeSink {
public:
  void Outcome(const TLineOutcome &o) override {
    if (o.Kind == OutcomeKind::UnreadableLine) {
      QString log;
      AppendLogLine(log, o, 0);
      Out->unreadable.push_back({o.InstanceLine, ToUtf8(o.Text), ToUtf8(log)});
      return;
    }
    TakeFigures(o, *Out, FiguresOnly, ORLists);
    if (RiskOut && o.Kind != OutcomeKind::Duplicate) {
      if (!RiskMaker || !SameSettings(RiskMakerSettings, RiskSettings)) {
        RiskMaker.emplace(RiskSettings);
        RiskMakerSettings = RiskSettings;
      }
      if (const TLineRisk *risk = RiskMaker->Of(o)) {
        // The figures, not the maker's working storage.
        RiskOut->ORs.assign(risk->ORs.begin(), risk->ORs.end());
        RiskOut->Method = risk->Method;
        RiskOut->PAnyOvertime = risk->PAnyOvertime;
        RiskOut->ExpectedOvertime = risk->ExpectedOvertime;
        RiskOut->AtRisk = risk->AtRisk;
        RiskOut->HasMc = risk->HasMc;
        RiskOut->McPAnyOvertime = risk->McPAnyOvertime;
        RiskOut->McPAnyOvertimeSe = risk->McPAnyOvertimeSe;
        RiskOut->Note = risk->Note;
      }
    }
  }

  bool FiguresOnly = false, ORLists = true;
  std::string FileUtf8; // what Entry was made from
  varnolt::Outcome *Out = nullptr;
  // With RiskOut, the figures of a result or invalid line go there.
  TLineRisk *RiskOut = nullptr;
  TRiskSettings RiskSettings;

private:
  static bool SameSettings(const TRiskSettings &a, const TRiskSettings &b) {
    return a.RiskLevel == b.RiskLevel && a.Samples == b.Samples && a.Seed == b.Seed && a.Method == b.Method;
  }
  // The checker's way to a line's risk figures, kept while the settings stay.
  std::optional<TLineRiskMaker> RiskMaker;
  TRiskSettings RiskMakerSettings;
};

// What one thread keeps from line to line, so that a line allocates nothing
// once the buffers have grown.
struct TEvaluator {
  TMemoryHost Host;
  TInstanceCache Cache{false};
  TLineState Line;
  std::vector<int64_t> LineORs; // the OR of each instance line, for JudgeByLine()
  Outcome Scratch;
};

// Out of line, so that a caller looks the thread's storage up once instead
// of at each use (a shared library's thread-local storage costs a call):
// about 10% of an evaluation in a local search.
[[gnu::noinline]] TEvaluator &ThisThreadsEvaluator() {
  thread_local TEvaluator evaluator;
  return evaluator;
}

void Reset(Outcome &out) {
  out.kind = Kind::Result;
  out.overtime = out.idle_time = out.planned_time = out.cancelled_time = 0;
  out.scheduled = out.cancelled = 0;
  // The ORs keep their lists' storage: the outcome sets their number.
  out.cancelled_surgeries.clear();
  out.unknown_surgeries.clear();
  out.reason.clear();
  out.over_capacity.clear();
  out.surgeries.clear();
  out.unreadable.clear();
}

// The OR of each instance line that the schedule's first ORs lists plan
// (-1 where none does) into lineOR; false where a list names a number the
// instance lacks or one that another place names too. With CopyLists, each
// list goes into its OR of out on the way.
template <bool CopyLists>
bool PlanLines(const Instance::Data &data, const TScheduleLists &schedule, const size_t ORs, int64_t *const lineOR,
               Outcome &out) {
  const int32_t *const lineOf = data.LineOfNumber.data();
  const uint32_t largest = uint32_t(data.LineOfNumber.size() - 1);
  for (size_t r = 0; r < ORs; ++r) {
    const std::span<const int32_t> list = schedule[r];
    std::vector<int32_t> &to = out.ors[r].surgeries;
    if constexpr (CopyLists) {
      to.clear();
      to.reserve(list.size()); // one allocation for a fresh outcome, none for a reused one
    }
    for (const int32_t number : list) {
      const int32_t line = uint32_t(number) <= largest ? lineOf[uint32_t(number)] : -1;
      if (line < 0 || lineOR[line] >= 0)
        return false; // an unknown number, or one planned twice
      lineOR[line] = int64_t(r);
      if constexpr (CopyLists)
        to.push_back(number); // within its capacity once it has grown: no call, no branch on the size
    }
  }
  return true;
}

// A solver's inner loop evaluates one schedule after another on the same
// instance; judging them here takes about 0.6 of the time of a run of the
// line in a local search (no run to set up, no schedule to build, each list
// copied as it is looked up), and gives the same outcome (see the test that
// compares the two). For an instance that evaluates by line and a schedule that plans
// each number at most once and only the instance's: the line's outcome into
// out, as EvaluateLists() gives it without risk. False for any other
// schedule, or where a sum goes beyond the range (the line's run gives its
// failure); out's ORs' lists may then have been written, as the run writes
// them again.
bool JudgeByLine(TEvaluator &e, const Instance::Data &data, const TScheduleLists &schedule, int variant, Outcome &out,
                 bool figuresOnly, bool orLists) {
  const TInstanceData &engine = *data.Engine;
  const size_t ORs = size_t(engine.NumORs);
  if (data.LineOfNumber.empty() || schedule.Count() < ORs)
    return false;
  e.LineORs.assign(engine.Lines.size(), -1);
  out.ors.resize(ORs);
  const bool copyLists = !figuresOnly && orLists;
  if (!(copyLists ? PlanLines<true>(data, schedule, ORs, e.LineORs.data(), out)
                  : PlanLines<false>(data, schedule, ORs, e.LineORs.data(), out)))
    return false;
  TLineState &Line = e.Line;
  bool overtimeVerdict = false;
  OutcomeKind kind;
  try {
    kind = JudgePlannedLines(Line, engine, e.LineORs.data(), variant, &overtimeVerdict);
  } catch (const PlatformError &) {
    return false;
  }
  // What TakeFigures() takes from the line's outcome, here from the line.
  TakeLineFigures(out, kind, Line);
  TakeReason(out, kind, overtimeVerdict);
  for (size_t r = 0; r < ORs; ++r) {
    TakeORFigures(out.ors[r], r, Line.DurationArray[r], kORCapacity);
    if (overtimeVerdict && Line.DurationArray[r] > kORCapacity) // an invalid line's
      out.over_capacity.push_back(int32_t(r) + 1);
  }
  if (!figuresOnly) // no unknown surgeries here
    out.cancelled_surgeries.assign(Line.CancelledSurgeries.data(),
                                   Line.CancelledSurgeries.data() + Line.NumberOfCancellations);
  return true;
}

} // namespace

void EvaluateLists(const Instance &instance, const TScheduleLists &schedule, Variant variant, Outcome &out,
                   const EvaluateOptions &options, const TRiskRequest *risk, bool figuresOnly, bool orLists,
                   bool byLine) {
  if (options.decimal_separator != '.' && options.decimal_separator != ',')
    throw std::invalid_argument("the decimal separator is '.' or ','");
  TEvaluator &e = ThisThreadsEvaluator();
  const Instance::Data &data = instance.Internal();
  const TInstanceData &engine = *data.Engine;
  Reset(out);
  out.instance = data.Name;
  out.file = options.file;
  out.variant = variant == Variant::A ? 'A' : 'B';
  out.decimal_separator = options.decimal_separator;
  const int variantIndex = variant == Variant::A ? 0 : 1;
  if (byLine && !risk && JudgeByLine(e, data, schedule, variantIndex, out, figuresOnly, orLists))
    return;

  TMemoryHost &host = e.Host;
  if (host.FileUtf8 != options.file) {
    host.FileUtf8 = options.file;
    host.Entry = FromUtf8(options.file);
  }
  host.Variant = variantIndex;
  host.Separator = QChar(char16_t(options.decimal_separator));
  host.Out = &out;
  host.FiguresOnly = figuresOnly;
  host.ORLists = orLists;
  host.RiskOut = risk ? risk->Out : nullptr;
  if (risk)
    host.RiskSettings = risk->Settings;

  TCheckRun run(host, host, e.Cache);
  run.LogText = false;
  run.EntryName = host.Entry;
  run.LineNumber = risk ? risk->Line : 1;
  run.InLine = true;
  // The line's text is needed only where a message quotes it.
  QString SF;
  if (!engine.ORCountReadable) {
    SF = data.QName;
    for (size_t r = 0; r < schedule.Count(); ++r) {
      SF.append(u'\t');
      const std::span<const int32_t> list = schedule[r];
      for (size_t k = 0; k < list.size(); ++k) {
        if (k > 0)
          SF.append(u' ');
        SF.append(QString::number(list[k]));
      }
    }
  }
  const TSolutionLine line{SF, data.QName, 0, data.QPath};
  struct TLineScope {
    TLineState &Line;
    TMemoryHost &Host;
    ~TLineScope() {
      Line.Clear();
      Host.Out = nullptr;
      Host.RiskOut = nullptr;
    }
  } scope{e.Line, host};
  try {
    ReportORCount(run, line, engine);
    const int32_t largest = engine.SortedNumbers.empty() ? -1 : engine.SortedNumbers.back();
    const bool unique =
        BuildScheduleFromLists(e.Line.ScheduledSurgsArray, e.Line.SlotIndex, schedule, engine.NumORs, largest);
    EvaluateSchedule(run, e.Line, line, engine, unique);
  } catch (const PlatformError &failure) {
    out.ors.clear();
    ThrowError(failure);
  }
}

Outcome &ThreadScratchOutcome() { return ThisThreadsEvaluator().Scratch; }

bool EvaluatesByLine(const Instance &instance) { return PlansByLine(*instance.Internal().Engine); }

bool EvaluateByLine(const Instance &instance, const int64_t *ORs, Variant variant, TLineFigures &out) {
  TLineState &Line = ThisThreadsEvaluator().Line;
  OutcomeKind kind;
  try {
    kind = JudgePlannedLines(Line, *instance.Internal().Engine, ORs, variant == Variant::A ? 0 : 1);
  } catch (const PlatformError &) {
    return false;
  }
  TakeLineFigures(out, kind, Line);
  out.or_planned_time = Line.DurationArray;
  return true;
}

Instance::Instance(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

Instance Instance::Read(std::string_view path) {
  InitFormatSettings(); // numbers are read as the checker reads them
  const QString qpath = DecodeFileName(QByteArrayView(path.data(), qsizetype(path.size())));
  try {
    return Instance(Describe(ReadInstance(qpath), InstanceNameOf(qpath), qpath));
  } catch (const PlatformError &failure) {
    throw FileError(ToUtf8(ErrorBoxText(failure.Message())));
  }
}

Instance::Instance(int32_t ors, std::span<const Surgery> surgeries, std::string_view name) {
  // The lines of the file the instance stands for, read by the reader's own steps.
  InitFormatSettings();
  auto engine = std::make_shared<TInstanceData>();
  ReadORCountLine(*engine, QString::number(ors));
  QString S, repaired;
  std::vector<QStringView> SL;
  // No file holds such a parameter, wherever it stands (also after a line that ends the reading).
  for (const Surgery &surgery : surgeries)
    for (const double p : {surgery.p1, surgery.p2, surgery.p3})
      if (!std::isfinite(p))
        throw std::invalid_argument("surgery " + std::to_string(surgery.number) +
                                    ": a parameter that is NaN or infinite");
  for (const Surgery &surgery : surgeries) {
    S = QString::number(surgery.number);
    for (const double p : {surgery.p1, surgery.p2, surgery.p3}) {
      S.append(u'\t');
      S.append(ShortestText(p));
    }
    if (!ReadSurgeryLine(*engine, S, SL, repaired))
      break;
  }
  IndexSurgeryNumbers(*engine);
  data_ = Describe(std::move(engine), FromUtf8(name), QString());
}

const std::string &Instance::Name() const { return data_->Name; }
int32_t Instance::Ors() const { return data_->Engine->NumORs; }
std::span<const Surgery> Instance::Surgeries() const { return data_->SurgeryLines; }
std::span<const double> Instance::ExpectedDurations() const { return data_->Durations; }

std::string_view KindName(Kind kind) {
  switch (kind) {
  case Kind::Result:
    return "result";
  case Kind::Invalid:
    return "invalid";
  case Kind::Duplicate:
    return "duplicate";
  }
  return "";
}

std::vector<std::string> Outcome::Log() const {
  TLineOutcome o;
  o.Kind = kind == Kind::Result    ? OutcomeKind::Result
           : kind == Kind::Invalid ? OutcomeKind::Invalid
                                   : OutcomeKind::Duplicate;
  const QString name = FromUtf8(instance);
  o.Instance = name;
  o.File = FromUtf8(file);
  o.DecimalSeparator = QChar(char16_t(decimal_separator));
  o.Overtime = overtime;
  o.IdleTime = idle_time;
  o.Scheduled = scheduled;
  o.Cancelled = cancelled;
  o.PlannedTime = planned_time;
  o.CancelledTime = cancelled_time;
  o.ReasonOvertime = reason == "overtime";
  std::vector<std::string> lines;
  QString text;
  for (int k = 0; k < LogLineCount(o); ++k) {
    text.resize(0);
    AppendLogLine(text, o, k);
    lines.push_back(ToUtf8(text));
  }
  return lines;
}

Outcome Evaluate(const Instance &instance, std::span<const std::vector<int32_t>> schedule, Variant variant,
                 const EvaluateOptions &options) {
  Outcome out;
  Evaluate(instance, schedule, variant, out, options);
  return out;
}

void Evaluate(const Instance &instance, std::span<const std::vector<int32_t>> schedule, Variant variant, Outcome &out,
              const EvaluateOptions &options) {
  EvaluateLists(instance, TScheduleLists(schedule), variant, out, options, nullptr);
}

namespace {

void TakeRisk(const TLineRisk &from, LineRisk &to) {
  to.ors.resize(from.ORs.size());
  for (size_t r = 0; r < from.ORs.size(); ++r) {
    const TORRisk &f = from.ORs[r];
    ORRisk &t = to.ors[r];
    t = {};
    t.mean = f.Mean;
    t.sd = f.Sd;
    t.p_overtime = f.POvertime;
    t.expected_overtime = f.ExpectedOvertime;
    t.expected_idle_time = f.ExpectedIdleTime;
    t.p10 = f.P10;
    t.p90 = f.P90;
    t.at_risk = f.AtRisk;
    t.has_error = f.HasError;
    t.error = {f.Error.POvertime, f.Error.ExpectedOvertime, f.Error.ExpectedIdleTime, f.Error.P10, f.Error.P90};
    t.has_mc = f.HasMc;
    t.mc = {f.Mc.POvertime, f.Mc.POvertimeSe, f.Mc.ExpectedOvertime, f.Mc.ExpectedOvertimeSe};
  }
  to.method = from.Method == ERiskMethod::Accurate ? RiskMethod::Accurate : RiskMethod::FentonWilkinson;
  to.p_any_overtime = from.PAnyOvertime;
  to.expected_overtime = from.ExpectedOvertime;
  to.at_risk = from.AtRisk;
  to.has_mc = from.HasMc;
  to.mc_p_any_overtime = from.McPAnyOvertime;
  to.mc_p_any_overtime_se = from.McPAnyOvertimeSe;
}

} // namespace

void RiskLists(const Instance &instance, const TScheduleLists &schedule, const RiskOptions &options, TLineRisk &out) {
  if (!(options.samples >= 0))
    throw std::invalid_argument("samples must be 0 or more");
  if (!(options.risk_level >= 0 && options.risk_level <= 1))
    throw std::invalid_argument("the risk level must be a number from 0 to 1");
  TRiskRequest request;
  request.Out = &out;
  request.Settings.RiskLevel = options.risk_level;
  request.Settings.Samples = options.samples;
  request.Settings.Seed = options.seed;
  request.Settings.Method =
      options.method == RiskMethod::Accurate ? ERiskMethod::Accurate : ERiskMethod::FentonWilkinson;
  request.Line = options.line;
  Outcome &outcome = ThreadScratchOutcome();
  EvaluateLists(instance, schedule, Variant::B, outcome, EvaluateOptions{options.file}, &request, true);
  if (outcome.kind == Kind::Duplicate)
    throw std::invalid_argument("surgery " + std::to_string(outcome.surgeries.front().surgery) +
                                " is planned more than once: such a line has no risk figures");
}

LineRisk Risk(const Instance &instance, std::span<const std::vector<int32_t>> schedule, const RiskOptions &options) {
  TLineRisk figures;
  RiskLists(instance, TScheduleLists(schedule), options, figures);
  LineRisk out;
  TakeRisk(figures, out);
  return out;
}

std::string_view Version() { return VARNOLT_VERSION; }

} // namespace varnolt
