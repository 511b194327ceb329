#include "check/CheckRun.h"

#include "check/Evaluation.h"
#include "check/LogText.h"
#include "utils/Failure.h"
#include "utils/UtilsU.h"

namespace {

class TNoSink final : public OutcomeSink {
public:
  void Outcome(const TLineOutcome &) override {}
};

// Whatever ends the run, the caption and the log file are restored, so the
// next click starts a clean run.
struct TRunScope {
  TCheckRun &run;
  ~TRunScope() {
    run.LogFile.reset();
    run.Host.SetButtonCaption(kIdleCaption.toString());
  }
};

struct TLineScope {
  TLineState &Line;
  ~TLineScope() { Line.Clear(); }
};

void CheckEntry(const CheckHost &host, int k) {
  if (k < 0 || k >= host.EntryCount()) {
    try {
      ThrowListIndexError(k);
    } catch (PlatformError &failure) {
      failure.SetEndsRun(); // the list changed, not the file
      throw;
    }
  }
}

// The failure outcome of a failure inside the current solution file or
// line; the failure learns the line where one caused it.
TLineOutcome FailureOutcome(TCheckRun &run, PlatformError &failure);

bool EntrySelectedAt(const CheckHost &host, int k) {
  CheckEntry(host, k);
  return host.EntrySelected(k);
}

bool NameIsConfined(QStringView name) {
  for (const QChar c : name)
    if (c == u'/' || c == u'\\' || c == u'\0')
      return false;
  return true;
}

// The instance file for TempString: the instance directory first, then the
// solution directory when it is another one. Tried holds every path tried.
// Revision is what TInstanceCache::Unchanged() takes, for a file found in
// the instance directory; 0 for one found in the solution directory, whose
// answer also rests on a file missing from the other, which nobody watches.
bool FindInstance(const CheckHost &host, int k, TInstanceCache &cache, QStringView TempString,
                  std::vector<QString> &Tried, TFileStamp &stamp, uint64_t &revision) {
  const QStringView ending = u".txt";
  const bool confined = NameIsConfined(TempString);
  const QString instanceDir = host.InstanceDirectory();
  Tried.resize(1);
  JoinPathInto(Tried[0], instanceDir, TempString, ending);
  revision = 0;
  if (confined && cache.FindFile(Tried[0], stamp, &revision))
    return true;
  const QString solutionDir = host.SolutionDirectory(k);
  if (solutionDir != instanceDir) {
    Tried.resize(2);
    JoinPathInto(Tried[1], solutionDir, TempString, ending);
    if (confined && cache.FindFile(Tried[1], stamp))
      return true;
  }
  return false;
}

TLineOutcome FileOutcome(const TCheckRun &run, OutcomeKind kind) {
  TLineOutcome o;
  o.Kind = kind;
  o.File = run.EntryName; // outcomes whose log line names the entry read it afresh
  o.Path = run.FileNm;
  o.Line = run.LineNumber;
  return o;
}

void CheckSolutionFile(TCheckRun &run, TLineState &Line, TRecentInstances &recent, int k) {
  TextReader F(run.FileNm);
  CheckHost &host = run.Host;
  run.CountErrors = 0;
  run.LineNumber = 0;
  int32_t CountRefresh = kRefreshStart;
  QString SF;
  std::vector<QString> Tried;
  TFileStamp stamp;
  while (!F.AtEnd()) {
    run.InLine = false;
    if (++CountRefresh > kRefreshLimit) {
      host.SolutionFileRead(F.BytesRead());
      ProcessEventsAt(host, CheckHost::EventPoint::Line);
      CountRefresh = 0;
    }
    if (host.StopNow())
      break;
    if (run.CountErrors > kErrorLimit) {
      TLineOutcome o = FileOutcome(run, OutcomeKind::TooManyErrors);
      o.Errors = run.CountErrors;
      o.File = EntryNameAt(host, k);
      Emit(run, o);
      break;
    }
    F.ReadLine(SF);
    ++run.LineNumber;
    ++run.Totals.Lines;
    run.InLine = true;
    TLineScope cleanUp{Line};
    const QStringView TempString = InstanceNameOf(SF);
    if (const auto *known = recent.Find(run.Cache, TempString, host.InstanceDirectory())) {
      EvaluateSolutionLine(run, Line, {SF, TempString, k, known->Path}, *known->Data);
      continue;
    }
    uint64_t revision = 0;
    if (!FindInstance(host, k, run.Cache, TempString, Tried, stamp, revision)) {
      TLineOutcome o = FileOutcome(run, OutcomeKind::MissingInstance);
      o.SolutionLine = SF;
      o.Instance = TempString;
      o.Tried = Tried;
      o.File = EntryNameAt(host, k);
      Emit(run, o);
      ++run.CountErrors;
      continue;
    }
    const QString &InstanceNm = Tried.back();
    const auto instance = run.Cache.Get(InstanceNm, stamp);
    if (revision != 0)
      recent.Keep(TempString, host.InstanceDirectory(), InstanceNm, revision, instance);
    EvaluateSolutionLine(run, Line, {SF, TempString, k, InstanceNm}, *instance);
  }
  run.InLine = false;
}

void Run(TCheckRun &run) {
  CheckHost &host = run.Host;
  run.WriteToFile = host.OutputToFileOnly();
  if (run.WriteToFile) {
    const std::optional<QString> chosen =
        host.RunSaveDialog(host.ProgramDirectory(), kLogFileName.toString(), kLogFileDialogTitle.toString());
    if (!chosen)
      return;
    run.LogFileNm = *chosen;
    run.LogFile.emplace(run.LogFileNm);
  }

  run.ORCapacity = kORCapacity;
  AddToLog(run, HeaderRow());

  TLineState Line;
  // Lent by the cache for the run, and given back however the run ends.
  struct TLent {
    TInstanceCache &Cache;
    std::unique_ptr<TRecentInstances> Recent;
    ~TLent() { Cache.GiveBackRecent(std::move(Recent)); }
  } lent{run.Cache, run.Cache.LendRecent()};
  TRecentInstances &recent = *lent.Recent;
  const int N = host.EntryCount();
  for (int k = 0; k < N; ++k) {
    if (!EntrySelectedAt(host, k))
      continue;
    ProcessEventsAt(host, CheckHost::EventPoint::BeforeEntry);
    if (host.StopNow()) {
      run.Totals.Stopped = true;
      break;
    }
    ++run.Totals.Files;
    run.LineNumber = 0;
    const QString name = EntryNameAt(host, k);
    run.EntryName = name;
    run.FileNm = JoinPath(host.SolutionDirectory(k), name);
    if (!FileExists(run.FileNm)) {
      TLineOutcome o = FileOutcome(run, OutcomeKind::MissingSolutionFile);
      o.File = name;
      o.NotReadable = WhyNotAFile(run.FileNm);
      Emit(run, o);
      continue;
    }
    try {
      CheckSolutionFile(run, Line, recent, k);
    } catch (PlatformError &failure) {
      // Going on, the failure ends this file only: the next one starts as a run over the rest would.
      if (!host.KeepsGoing() || failure.EndsRun())
        throw;
      TLineOutcome o = FailureOutcome(run, failure);
      o.RunGoesOn = true;
      ++run.Totals.Failures;
      run.InLine = false;
      run.Sink.Outcome(o);
    }
    if (host.StopNow()) {
      run.Totals.Stopped = true;
      break;
    }
  }

  if (run.LogFile)
    run.LogFile->Close();
}

TLineOutcome FailureOutcome(TCheckRun &run, PlatformError &failure) {
  TLineOutcome o = FileOutcome(run, OutcomeKind::Failure);
  if (!run.InLine)
    o.Line = 0;
  else if (!failure.EndsRun())
    failure.SetLine(run.FileNm, run.LineNumber);
  o.Cause = std::exchange(run.Cause, {});
  o.Message = failure.Message();
  return o;
}

} // namespace

void ProcessEventsAt(CheckHost &host, CheckHost::EventPoint point) {
  host.ProcessEvents(point);
  // The front end may have done anything meanwhile, the user too.
  if (host.EventPointsReachOutside())
    NoteOutsideContact();
}

QString EntryNameAt(const CheckHost &host, int k) {
  CheckEntry(host, k);
  return host.EntryName(k);
}

void AddToLog(TCheckRun &run, const QString &S) {
  if (run.WriteToFile)
    run.LogFile->WriteLine(S);
  else
    run.Host.AppendLine(S);
}

void Emit(TCheckRun &run, TLineOutcome &outcome) {
  const size_t lines = run.LogText ? size_t(LogLineCount(outcome)) : 0;
  if (run.LogLines.size() < lines)
    run.LogLines.resize(lines);
  for (size_t k = 0; k < lines; ++k) {
    QString &line = run.LogLines[k];
    line.resize(0);
    AppendLogLine(line, outcome, int(k));
    AddToLog(run, line);
  }
  outcome.LogLines = std::span<const QString>(run.LogLines.data(), lines);
  switch (outcome.Kind) {
  case OutcomeKind::Result:
    ++run.Totals.Results;
    break;
  case OutcomeKind::Invalid:
    ++run.Totals.Invalid;
    break;
  case OutcomeKind::Failure:
    break;
  default:
    ++run.Totals.Messages;
  }
  run.Sink.Outcome(outcome);
}

void ProcessFile(CheckHost &host, OutcomeSink &sink, TInstanceCache &cache) {
  if (host.ButtonCaption() == kStopCaption) {
    host.SetStopNow(true);
    return;
  }
  host.SetStopNow(false);
  host.SetButtonCaption(kStopCaption.toString());
  TCheckRun run(host, sink, cache);
  try {
    TRunScope scope{run};
    Run(run);
  } catch (PlatformError &failure) {
    TLineOutcome o = FailureOutcome(run, failure);
    run.Totals.Failed = true;
    sink.Outcome(o);
    sink.RunEnded(run.Totals);
    throw;
  }
  sink.RunEnded(run.Totals);
}

void ProcessFile(CheckHost &host) {
  TNoSink sink;
  TInstanceCache cache;
  ProcessFile(host, sink, cache);
}
