// Shards' JSON lines joined into what one run over all their files would
// have written.
//
// First every input's end is looked at: each must end with its shard object
// (or, for one run's own lines, its summary), complete, all of one run, each
// shard once and none missing; otherwise the merge says which and writes
// nothing. Then the shards are read in order, each line back into the
// outcome it was written from, and handed to the renderers as a run hands
// its outcomes over, so every format, the diagnostics and the report come
// from the one code path a run takes. A line that does not write back to
// its own bytes, or that disagrees with the run's options given, ends the
// merge: nothing it wrote is then the run's.
#include "check/CheckRun.h"
#include "check/Evaluation.h"
#include "check/Extended.h"
#include "check/Instance.h"
#include "check/LogText.h"
#include "check/OneLineHost.h"
#include "check/Schedule.h"
#include "cli/Check.h"
#include "cli/Shard.h"
#include "io/TextFiles.h"
#include "report/OutcomeJson.h"
#include "report/OutcomeReader.h"
#include "utils/Failure.h"
#include "utils/JsonReader.h"

#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

// The merge cannot stand for one run; the message says why.
struct TMergeError {
  QString Message;
};

[[noreturn]] void Refuse(const QString &message) { throw TMergeError{message}; }

QString Quoted(const QString &text) { return u'"' + WithReplacementCharacters(text) + u'"'; }

// "FILE:LINE: " before what is wrong with a line of an input.
QString At(const TSolutionArg &file, int64_t line) {
  return WithReplacementCharacters(file.Given) + u':' + QString::number(line) + QStringLiteral(": ");
}

// Standard output (or the report) could not be written: the merge ends as a
// run ends on such a failure, not as a refusal.
struct TOutputFailure {
  PlatformError Failure;
};

// How an input ends.
enum class TEnd { Shard, Summary, Failure };

struct TInput {
  const TSolutionArg *File = nullptr;
  QString Path;
  int64_t Lines = 0; // its JSON lines, the end object's included
  TEnd End = TEnd::Shard;
  TSavedShard Shard;    // End::Shard; for the others, the whole run as shard 1 of 1
  TSavedTotals Summary; // End::Summary
};

TRunTotals AsRunTotals(const TSavedTotals &saved) {
  TRunTotals t;
  t.Files = saved.Files;
  t.Lines = saved.Lines;
  t.Results = saved.Results;
  t.Invalid = saved.Invalid;
  t.Messages = saved.Messages;
  t.Failures = saved.Failures.value_or(0);
  return t;
}

// The line's object, valid while line and document last.
const JsonValue &ParseLine(const TSolutionArg &file, int64_t number, QByteArrayView line, JsonDocument &document) {
  QString why;
  qsizetype at = 0;
  if (!document.Parse(line, why, at))
    Refuse(At(file, number) + QStringLiteral("not a JSON line (%1, at byte %2)").arg(why).arg(at + 1));
  if (document.Root().Kind() != JsonValue::Type::Object)
    Refuse(At(file, number) + QStringLiteral("not a JSON object"));
  return document.Root();
}

const char kNotAsWritten[] = "the line does not write back to the same bytes: it was changed after varnolt-check "
                             "wrote it, or comes from another version";

// Reads an input's last line, which says what the input is.
TInput Survey(const TSolutionArg &file) {
  TInput in;
  in.File = &file;
  in.Path = JoinPath(file.Directory, file.Name);
  if (!FileExists(in.Path))
    Refuse(QStringLiteral("%1 cannot be read: %2").arg(Quoted(file.Given), WhyNotAFile(in.Path)));
  QByteArray last;
  bool ended = true;
  try {
    ByteLineReader reader(in.Path);
    QByteArrayView line;
    while (reader.ReadLine(line, ended)) {
      ++in.Lines;
      last.resize(line.size());
      std::memcpy(last.data(), line.data(), size_t(line.size()));
    }
  } catch (const PlatformError &failure) {
    Refuse(ErrorBoxText(failure.Message()));
  }
  if (in.Lines == 0)
    Refuse(QStringLiteral("%1 is empty: it holds no JSON lines of a shard").arg(Quoted(file.Given)));
  if (!ended)
    Refuse(At(file, in.Lines) + QStringLiteral("the last line is cut off (it has no line end): the shard was "
                                               "interrupted, or its file was truncated"));
  JsonDocument document;
  const JsonValue &end = ParseLine(file, in.Lines, last, document);
  const QString kind = SavedKind(end);
  QString why;
  QByteArray again;
  if (kind == u"shard") {
    if (!ReadSavedShard(end, in.Shard, why))
      Refuse(At(file, in.Lines) + QStringLiteral("the shard object: ") + why);
    AppendShardJson(again, in.Shard.Place, in.Shard.Complete, AsRunTotals(in.Shard.Totals),
                    int(in.Shard.Totals.ExitStatus));
    in.End = TEnd::Shard;
  } else if (kind == u"summary") {
    if (!ReadSavedSummary(end, in.Summary, why))
      Refuse(At(file, in.Lines) + QStringLiteral("the summary: ") + why);
    AppendSummaryJson(again, AsRunTotals(in.Summary), in.Summary.Files, int(in.Summary.ExitStatus),
                      in.Summary.Failures.has_value());
    in.End = TEnd::Summary;
    in.Shard.Complete = in.Summary.ExitStatus != kExitInterrupted;
    in.Shard.Totals = in.Summary;
    in.Shard.Place.FirstFile = 0;
    in.Shard.Place.LastFile = in.Summary.Files - 1;
  } else if (kind == u"failure") {
    in.End = TEnd::Failure;
    in.Shard.Complete = true;
    return in; // read as an outcome with the others
  } else {
    Refuse(QStringLiteral("%1 ends after line %2 without its shard object: the shard was stopped (or killed) "
                          "before it ended, or the file is not a shard's JSON lines")
               .arg(Quoted(file.Given))
               .arg(in.Lines));
  }
  if (again.chopped(1) != last)
    Refuse(At(file, in.Lines) + QLatin1String(kNotAsWritten));
  if (!in.Shard.Complete)
    Refuse(in.End == TEnd::Shard
               ? QStringLiteral("%1 is shard %2/%3, which a stop ended before its last file (\"complete\": false): "
                                "it is incomplete; check that shard again")
                     .arg(Quoted(file.Given))
                     .arg(in.Shard.Place.Shard)
                     .arg(in.Shard.Place.Shards)
               : QStringLiteral("%1 is a run that a stop ended (exit status 130): it is incomplete")
                     .arg(Quoted(file.Given)));
  return in;
}

QString ShardName(const TSavedShard &s) { return QStringLiteral("%1/%2").arg(s.Place.Shard).arg(s.Place.Shards); }

// The inputs, one per shard in order, once they make up one whole run;
// files is then the run's number of solution files.
std::vector<const TInput *> OneWholeRun(const std::vector<TInput> &inputs, int64_t &files) {
  if (inputs.size() == 1 && inputs[0].End != TEnd::Shard) {
    files = inputs[0].End == TEnd::Summary ? inputs[0].Summary.Files : -1;
    return {&inputs[0]};
  }
  QStringList problems;
  for (const TInput &in : inputs)
    if (in.End != TEnd::Shard)
      Refuse(QStringLiteral("%1 is one whole run's JSON lines (it ends with its %2), not a shard: such a file is "
                            "merged alone")
                 .arg(Quoted(in.File->Given),
                      in.End == TEnd::Summary ? QStringLiteral("summary") : QStringLiteral("failure")));
  const TInput &first = inputs[0];
  const int64_t shards = first.Shard.Place.Shards;
  for (const TInput &in : inputs)
    if (in.Shard.Place.RunId != first.Shard.Place.RunId || in.Shard.Place.Shards != shards)
      problems.append(QStringLiteral("%1 is shard %2 of run %3, not of run %4 as %5 (shard %6): it belongs to "
                                     "another run, or the shards were checked with other options or files")
                          .arg(Quoted(in.File->Given), ShardName(in.Shard), in.Shard.Place.RunId,
                               first.Shard.Place.RunId, Quoted(first.File->Given), ShardName(first.Shard)));
  if (!problems.isEmpty())
    Refuse(problems.join(u'\n'));
  std::map<int64_t, const TInput *> byShard;
  for (const TInput &in : inputs) {
    auto [it, added] = byShard.emplace(in.Shard.Place.Shard, &in);
    if (!added)
      problems.append(QStringLiteral("shard %1 is given twice: %2 and %3")
                          .arg(ShardName(in.Shard), Quoted(it->second->File->Given), Quoted(in.File->Given)));
  }
  if (!problems.isEmpty())
    Refuse(problems.join(u'\n'));
  QStringList missing;
  int64_t missingCount = 0;
  for (int64_t k = 1; k <= shards; ++k)
    if (!byShard.count(k) && ++missingCount <= 10)
      missing.append(QStringLiteral("%1/%2").arg(k).arg(shards));
  if (missingCount > 0)
    Refuse(QStringLiteral("%1 %2%3 missing: the merge needs every shard of the run")
               .arg(missingCount == 1 ? QStringLiteral("shard") : QStringLiteral("shards"), missing.join(u", "),
                    missingCount > 10   ? QStringLiteral(" and %1 more are").arg(missingCount - 10)
                    : missingCount == 1 ? QStringLiteral(" is")
                                        : QStringLiteral(" are")));
  files = byShard[shards]->Shard.Place.LastFile + 1;
  std::vector<const TInput *> ordered;
  for (const auto &[k, in] : byShard) {
    int64_t a = 0, b = 0;
    ShardBlock(k, shards, files, a, b);
    if (in->Shard.Place.FirstFile != a || in->Shard.Place.LastFile != b)
      Refuse(QStringLiteral("%1 says shard %2 holds files %3 to %4, but of %5 files that shard holds %6 to %7: the "
                            "shard object was changed")
                 .arg(Quoted(in->File->Given), ShardName(in->Shard))
                 .arg(in->Shard.Place.FirstFile)
                 .arg(in->Shard.Place.LastFile)
                 .arg(files)
                 .arg(a)
                 .arg(b));
    ordered.push_back(in);
  }
  return ordered;
}

// Where a saved line disagrees with the options the merge was given as the
// run's: that option's name and the value the line shows.
QString Disagreement(const TCheckOptions &options, const TSavedOutcome &saved) {
  const TLineOutcome &o = saved.Outcome;
  const TOutputOptions &out = options.Output;
  if (o.Kind == OutcomeKind::MissingInstance && !o.Tried.empty()) {
    QString expected;
    JoinPathInto(expected, options.InstanceDir, o.Instance, u".txt");
    if (o.Tried[0] != expected)
      return QStringLiteral("the line was checked with another instance folder than %1 (give the merge the run's "
                            "--instances)")
          .arg(Quoted(options.InstanceDir));
  }
  if (o.Kind != OutcomeKind::Result && o.Kind != OutcomeKind::Invalid)
    return {};
  if (o.Variant != options.Variant)
    return QStringLiteral("the line was checked with --variant %1 (give the merge the run's options)")
        .arg(o.Variant == 0 ? QStringLiteral("A") : QStringLiteral("B"));
  const TLineRisk *risk = saved.Risk();
  if (!risk)
    return out.Risk ? QStringLiteral("the line has no risk figures, but --risk was given") : QString();
  if (!out.Risk)
    return QStringLiteral("the line has risk figures: give the merge the run's risk options (--risk, --samples, "
                          "--seed, --risk-level, --risk-method)");
  if (risk->Method != out.RiskSettings.Method)
    return QStringLiteral("the line's risk figures are of --risk-method %1")
        .arg(risk->Method == ERiskMethod::Accurate ? QStringLiteral("accurate") : QStringLiteral("fw"));
  const int64_t samples = out.RiskSettings.Samples;
  if (risk->HasMc != (samples > 0))
    return risk->HasMc ? QStringLiteral("the line has sampled risk figures: give the merge the run's --samples")
                       : QStringLiteral("the line has no sampled risk figures, but --samples was given");
  bool any = false;
  for (const TORRisk &r : risk->ORs) {
    const double judged = r.HasMc ? r.Mc.POvertime : r.POvertime;
    if (r.AtRisk != (judged > out.RiskSettings.RiskLevel))
      return QStringLiteral("the line's figures were judged against another --risk-level than %1")
          .arg(out.RiskSettings.RiskLevel);
    any = any || r.AtRisk;
    if (r.HasMc) {
      // The samples' count shows in each sampled probability and its standard error.
      const double n = double(samples), p = r.Mc.POvertime;
      if (std::round(p * n) / n != p || r.Mc.POvertimeSe != std::sqrt(p * (1 - p) / n))
        return QStringLiteral("the line was sampled with another --samples than %1").arg(samples);
    }
  }
  if (risk->AtRisk != any)
    return QStringLiteral("the line's \"at_risk\" does not follow from its ORs'");
  return {};
}

// The instances the report's charts are drawn from, read again.
class TInstancesAgain {
public:
  // The instance data of a result or invalid line, or null with a note
  // saying why none can be drawn from.
  std::shared_ptr<const TInstanceData> Of(const TLineOutcome &o, QString &note) {
    note.clear();
    const QString path = o.InstancePath.toString();
    TFileStamp stamp;
    if (!FileExists(path, &stamp)) {
      note = QStringLiteral("the instance file %1 is gone").arg(Quoted(path));
      return nullptr;
    }
    std::shared_ptr<const TInstanceData> data;
    try {
      data = store_.Get(path, stamp);
    } catch (const PlatformError &failure) {
      note =
          QStringLiteral("the instance file %1 cannot be read: %2").arg(Quoted(path), ErrorBoxText(failure.Message()));
      return nullptr;
    }
    if (!GivesTheSameTimes(o, *data)) {
      note = QStringLiteral("the instance file %1 has changed: its durations no longer give the line's planned times")
                 .arg(Quoted(path));
      return nullptr;
    }
    return data;
  }

private:
  // The line's sums, added up again as the check adds them (an unreadable
  // line between the surgeries is the run's message; it goes on after it).
  bool GivesTheSameTimes(const TLineOutcome &o, const TInstanceData &data) {
    if (data.ORCountReadable && size_t(data.NumORs) != o.ORs.size())
      return false;
    orOf_.clear();
    for (size_t r = 0; r < o.ORs.size(); ++r)
      for (const int32_t number : o.ORs[r].Surgeries)
        orOf_.emplace(number, int32_t(r));
    planned_.assign(o.ORs.size(), 0.0);
    cancelled_.resize(data.Lines.size());
    const auto orOf = [this](const TInstanceData::Line &line, size_t) {
      const auto found = orOf_.find(line.SurgNum);
      return found != orOf_.end() ? found->second : -1;
    };
    TSums sums;
    for (size_t i = 0; i < data.Lines.size(); ++i)
      i = AddSurgeryLines<Extended>(data.Lines.data(), i, data.Lines.size(), planned_.data(), cancelled_.data(), sums,
                                    orOf, [] {});
    for (size_t r = 0; r < o.ORs.size(); ++r)
      if (planned_[r] != o.ORs[r].PlannedTime)
        return false;
    return sums.PlannedTime == o.PlannedTime && sums.CancelledTime == o.CancelledTime &&
           sums.Scheduled == o.Scheduled && sums.Cancelled == o.Cancelled;
  }

  TInstanceStore store_;
  std::unordered_map<int32_t, int32_t> orOf_;
  std::vector<double> planned_;
  std::vector<int32_t> cancelled_;
};

// A sampled OR's note on heavy tails rests on the instance's spreads, which
// the saved figures do not show: it is worked out from the instance read again.
void NoteHeavyTails(const TLineOutcome &o, const TInstanceData &data, TLineRisk &risk) {
  std::unordered_set<int32_t> heavy; // the numbers of a line with such a spread
  for (const TInstanceData::Line &line : data.Lines)
    if (line.What == TInstanceData::Kind::Surgery && std::fabs(line.P2) > kHeavyTailSpread)
      heavy.insert(line.SurgNum);
  for (size_t r = 0; r < risk.ORs.size() && r < o.ORs.size(); ++r) {
    if (!risk.ORs[r].HasMc)
      continue;
    for (const int32_t number : o.ORs[r].Surgeries) {
      if (heavy.count(number)) {
        risk.ORs[r].Note = risk.ORs[r].Note | ERiskNote::HeavyTail;
        risk.Note = risk.Note | ERiskNote::HeavyTail;
        break;
      }
    }
  }
}

// The solution lines read again, for the diagnostics that rest on a line's
// own text (OR fields beyond the instance's, an empty line). Outcomes come
// in line order per file, so each file is read once, front to back.
class TSolutionLinesAgain {
public:
  // The text of line number of path, or false where it is no longer there.
  bool Get(const QString &path, int64_t number, QString &line) {
    if (reader_ && path == path_ && number == at_) {
      line = line_;
      return true;
    }
    if (path != path_ || number < at_) {
      reader_.reset();
      path_ = path;
      at_ = 0;
      if (!FileExists(path))
        return false;
      try {
        reader_.emplace(path);
      } catch (const PlatformError &) {
        return false;
      }
    }
    if (!reader_)
      return false;
    try {
      while (at_ < number) {
        if (reader_->AtEnd()) {
          reader_.reset();
          return false;
        }
        reader_->ReadLine(line_);
        ++at_;
      }
    } catch (const PlatformError &) {
      reader_.reset();
      return false;
    }
    line = line_;
    return true;
  }

private:
  QString path_;
  std::optional<TextReader> reader_;
  int64_t at_ = 0;
  QString line_;
};

class TNoOutcomes final : public OutcomeSink {
public:
  void Outcome(const TLineOutcome &) override {}
};

// A failure a line caused, judged again from the solution line and its
// instance as the run found it: the message as the run had it (the saved
// one is the error box's, its full stop added) and what in the line could
// not be read. False where judging again does not come to the same failure.
bool JudgeFailureAgain(const TCheckOptions &options, const QString &SF, TLineOutcome &o) {
  const QStringView name = InstanceNameOf(SF);
  if (name.contains(u'/') || name.contains(u'\\') || name.contains(u'\0'))
    return false;
  QString path;
  JoinPathInto(path, options.InstanceDir, name, u".txt");
  if (!FileExists(path)) {
    const QString solution = o.Path.toString();
    JoinPathInto(path, QStringView(solution).left(std::max<qsizetype>(solution.lastIndexOf(u'/'), 1)), name, u".txt");
    if (!FileExists(path))
      return false;
  }
  TOneLineHost host;
  host.Entry = o.File;
  host.Variant = options.Variant;
  TNoOutcomes none;
  TInstanceCache cache(false);
  TCheckRun run(host, none, cache);
  run.FileNm = o.Path.toString();
  run.EntryName = o.File;
  run.LineNumber = o.Line;
  TLineState state;
  try {
    const std::shared_ptr<const TInstanceData> instance = ReadInstance(path);
    EvaluateSolutionLine(run, state, {SF, name, 0, path}, *instance);
  } catch (const PlatformError &failure) {
    if (ErrorBoxText(failure.Message()) != o.Message)
      return false;
    o.Message = failure.Message();
    o.Cause = run.Cause;
    return true;
  }
  return false;
}

class TMerge {
public:
  TMerge(const TCheckOptions &options, int outFd, int errFd)
      : options_(options), errFd_(errFd), progress_(errFd, false, std::vector<TProgress::TFile>{}),
        sink_(options.Output, outFd, errFd, progress_) {}

  int Run() {
    std::vector<TInput> inputs;
    inputs.reserve(options_.Files.size());
    for (const TSolutionArg &file : options_.Files)
      inputs.push_back(Survey(file));
    for (const TInput &in : inputs)
      if (in.End == TEnd::Summary && in.Summary.Failures.has_value() != options_.Output.KeepGoing)
        Refuse(
            in.Summary.Failures
                ? QStringLiteral("%1 was checked with --keep-going: merge it with --keep-going")
                      .arg(Quoted(in.File->Given))
                : QStringLiteral("%1 was checked without --keep-going: merge it without").arg(Quoted(in.File->Given)));
    int64_t files = 0;
    const std::vector<const TInput *> shards = OneWholeRun(inputs, files);

    DescribeRunInReport(sink_, options_);
    try {
      report_.emplace(options_.Output.Report);
    } catch (const PlatformError &failure) {
      Refuse(ErrorBoxText(failure.Message()));
    }
    try {
      return Join(shards, files);
    } catch (const TMergeError &) {
      report_->Discard();
      throw;
    }
  }

private:
  int Join(const std::vector<const TInput *> &shards, int64_t files) {
    sink_.BeginOutput();
    if (options_.Output.Format == TOutputFormat::Text)
      sink_.LogLine(HeaderRow());
    try {
      for (const TInput *in : shards) {
        ReadShard(*in);
        if (failed_)
          break;
      }
    } catch (const TOutputFailure &output) {
      totals_.Failed = true;
      sink_.RunEnded(totals_);
      EndWithFailure(sink_, output.Failure.Message());
      report_->WriteQuietly(sink_, files < 0 ? totals_.Files : files);
      WriteFailure(errFd_, output.Failure.Message());
      return kExitFailure;
    }
    if (files < 0) {
      // A saved run that a failure ended names no count of files: those its lines name stand for it.
      files = totals_.Files;
      if (options_.Output.Report)
        WriteQuietly(errFd_, QStringLiteral("varnolt-check: note: %1 ends with a failure and holds no summary: the "
                                            "report counts the solution files and lines its lines name\n")
                                 .arg(Quoted(shards[0]->File->Given))
                                 .toUtf8());
    }
    totals_.Failed = failed_;
    sink_.RunEnded(totals_);
    if (failed_) {
      try {
        sink_.Flush();
      } catch (const PlatformError &) {
        // The run's own failure is the one reported.
      }
      report_->WriteQuietly(sink_, files);
      WriteQuietly(errFd_, FailureLine(failure_.Message, failure_.Path, failure_.Line));
      return kExitFailure;
    }
    const int status = RunExitStatus(false, totals_.Failures, sink_.LoggedMoreThanRows());
    if (shards.size() == 1 && shards[0]->End == TEnd::Summary && status != shards[0]->Summary.ExitStatus)
      Refuse(QStringLiteral("%1 says its exit status was %2, but its lines give %3")
                 .arg(Quoted(shards[0]->File->Given))
                 .arg(shards[0]->Summary.ExitStatus)
                 .arg(status));
    sink_.FinishRanking(std::move(reached_));
    return FinishRun(sink_, *report_, options_, files, status, errFd_, progress_);
  }

  void ReadShard(const TInput &in) {
    const TSolutionArg &file = *in.File;
    const int64_t outcomes = in.End == TEnd::Failure ? in.Lines : in.Lines - 1;
    const int64_t blockFiles = in.Shard.Place.LastFile - in.Shard.Place.FirstFile + 1;
    int64_t results = 0, invalid = 0, messages = 0, failures = 0;
    // For a saved run that a failure ended: the files and lines its lines name.
    QString lastPath;
    int64_t files = 0, lines = 0, lastLine = 0;
    bool lastWasGone = false;
    try {
      ByteLineReader reader(in.Path);
      QByteArrayView line;
      bool ended = false;
      for (int64_t number = 1; number <= outcomes; ++number) {
        if (!reader.ReadLine(line, ended) || !ended)
          Refuse(At(file, number) + QStringLiteral("the file changed while it was merged"));
        const JsonValue &object = ParseLine(file, number, line, document_);
        QString why;
        if (!saved_.Read(object, why))
          Refuse(At(file, number) + why);
        TLineOutcome &o = saved_.Outcome;
        again_.resize(0);
        AppendOutcomeJson(again_, o, saved_.Risk());
        if (QByteArrayView(again_).chopped(1) != line)
          Refuse(At(file, number) + QLatin1String(kNotAsWritten));
        // The log lines are the figures' own: a figure changed by hand shows against them.
        const int count = LogLineCount(o);
        if (o.LogLines.size() != size_t(count))
          Refuse(At(file, number) +
                 QStringLiteral("the line has %1 log lines, where its kind has %2").arg(o.LogLines.size()).arg(count));
        for (int k = 0; k < count; ++k) {
          logLine_.resize(0);
          AppendLogLine(logLine_, o, k);
          if (logLine_ != o.LogLines[size_t(k)])
            Refuse(At(file, number) +
                   QStringLiteral(
                       "its figures do not give its log line %1: the line was changed after varnolt-check wrote it")
                       .arg(k + 1));
        }
        if (const QString disagree = Disagreement(options_, saved_); !disagree.isEmpty())
          Refuse(At(file, number) + disagree);
        if (o.Kind == OutcomeKind::Failure) {
          const bool last = number == outcomes;
          if (!last && !options_.Output.KeepGoing)
            Refuse(At(file, number) + QStringLiteral("the run went on after this failure, as --keep-going has it: "
                                                     "merge with --keep-going"));
          // Going on, a failure inside a file ends that file only; one outside any file, or one after which
          // the shard did not reach all its files, ended the run.
          o.RunGoesOn = !last || in.End == TEnd::Summary ||
                        (options_.Output.KeepGoing && in.End == TEnd::Shard && !o.File.isEmpty() &&
                         in.Shard.Totals.Files == blockFiles);
        }
        // The run's next solution file: another path, a line before the last one of this path
        // (the same file named again), or a file that is gone, which is one outcome of its own.
        if (o.Path != lastPath || (o.Line > 0 && o.Line < lastLine) || o.Kind == OutcomeKind::MissingSolutionFile ||
            lastWasGone) {
          lastPath = o.Path.toString();
          ++files;
          lastLine = 0;
          sink_.EnteringFile();
          reached_.push_back({o.File, lastPath});
        }
        lastWasGone = o.Kind == OutcomeKind::MissingSolutionFile;
        if (o.Line > lastLine) {
          lines += o.Line - lastLine;
          lastLine = o.Line;
        }
        try {
          Hand(o);
        } catch (const PlatformError &failure) {
          throw TOutputFailure{failure}; // writing failed, not reading
        }
        switch (o.Kind) {
        case OutcomeKind::Result:
          ++results;
          break;
        case OutcomeKind::Invalid:
          ++invalid;
          break;
        case OutcomeKind::Failure:
          if (o.RunGoesOn) {
            ++failures;
          } else {
            failed_ = true;
            failure_ = {o.Message, o.Line > 0 ? o.Path.toString() : QString(), o.Line};
          }
          break;
        default:
          ++messages;
        }
      }
    } catch (const PlatformError &failure) {
      Refuse(ErrorBoxText(failure.Message()));
    }
    if (in.End == TEnd::Failure) {
      totals_.Files += files;
      totals_.Lines += lines;
    } else {
      const TSavedTotals &t = in.Shard.Totals;
      if (t.Results != results || t.Invalid != invalid || t.Messages != messages ||
          (t.Failures && *t.Failures != failures))
        Refuse(QStringLiteral("%1 holds %2 result lines, %3 verdicts and %4 messages, but its last line counts %5, "
                              "%6 and %7: lines are missing or were added")
                   .arg(Quoted(file.Given))
                   .arg(results)
                   .arg(invalid)
                   .arg(messages)
                   .arg(t.Results)
                   .arg(t.Invalid)
                   .arg(t.Messages));
      // The ranking stands every file reached, also one without an outcome, which the lines do not show.
      if (options_.Output.Rank.On && files != t.Files)
        Refuse(QStringLiteral("%1 holds the lines of %2 solution files, but its last line counts %3 reached: a file "
                              "without lines (or one named twice in a row) leaves no trace in the JSON lines, so the "
                              "merge cannot rank; rank in one run over all files")
                   .arg(Quoted(file.Given))
                   .arg(files)
                   .arg(t.Files));
      totals_.Files += t.Files;
      totals_.Lines += t.Lines;
    }
    totals_.Results += results;
    totals_.Invalid += invalid;
    totals_.Messages += messages;
    totals_.Failures += failures;
  }

  // What a run knows of a line besides what it saved, found again where the
  // chosen outputs show it; then the line goes to the renderers.
  void Hand(TLineOutcome &o) {
    const TOutputOptions &out = options_.Output;
    const bool judged = o.Kind == OutcomeKind::Result || o.Kind == OutcomeKind::Invalid;
    if (o.Kind == OutcomeKind::MissingSolutionFile)
      o.NotReadable = FileExists(o.Path.toString()) ? QStringLiteral("it was not there when the file was checked")
                                                    : WhyNotAFile(o.Path.toString());
    std::shared_ptr<const TInstanceData> data;
    chartNote_.clear();
    const bool sampled = saved_.Risk() && saved_.Risk()->HasMc;
    if (judged && (out.Report || (out.Explain && sampled))) {
      data = instances_.Of(o, chartNote_);
      o.InstanceData = data.get();
      if (data && out.Explain && sampled)
        NoteHeavyTails(o, *data, *saved_.MutableRisk());
    }
    if (out.Explain && o.Line > 0 &&
        (judged || o.Kind == OutcomeKind::MissingInstance || o.Kind == OutcomeKind::Duplicate)) {
      // Taken only where it is still the line that was checked.
      if (solutionLines_.Get(o.Path.toString(), o.Line, solutionLine_) && InstanceNameOf(solutionLine_) == o.Instance)
        o.SolutionLine = solutionLine_;
    }
    if (out.Explain && o.Kind == OutcomeKind::Failure && o.Line > 0 &&
        solutionLines_.Get(o.Path.toString(), o.Line, solutionLine_))
      JudgeFailureAgain(options_, solutionLine_, o);
    if (out.Format == TOutputFormat::Text)
      for (const QString &line : o.LogLines)
        sink_.LogLine(line);
    sink_.SavedOutcome(o, saved_.Risk(), chartNote_);
  }

  struct TFailureSeen {
    QString Message, Path;
    int64_t Line = 0;
  };

  const TCheckOptions &options_;
  int errFd_;
  TProgress progress_;
  TOutputSink sink_;
  std::optional<TReportFile> report_;
  JsonDocument document_;
  TSavedOutcome saved_;
  QByteArray again_;
  QString logLine_;
  TRunTotals totals_;
  std::vector<TRankedFile> reached_; // the run's solution files, as their outcomes name them
  bool failed_ = false;
  TFailureSeen failure_;
  TInstancesAgain instances_;
  QString chartNote_;
  TSolutionLinesAgain solutionLines_;
  QString solutionLine_;
};

} // namespace

int RunMerge(const TCheckOptions &options, int outFd, int errFd) {
  try {
    TMerge merge(options, outFd, errFd);
    return merge.Run();
  } catch (const TMergeError &error) {
    QByteArray text;
    for (const QString &line : error.Message.split(u'\n'))
      text += (QStringLiteral("varnolt-check: ") + line + u'\n').toUtf8();
    WriteQuietly(errFd, text);
    return kExitUsage;
  }
}
