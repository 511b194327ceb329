/*
 * Runs the check command. VarnoltCheckMain parses the arguments, answers help and version, and
 * refuses outputs that would overwrite a solution file or each other. It then hands the run to a
 * merge, to a parallel run or to RunCheck. RunCheck joins a progress line, an output sink, a
 * CliHost and an instance cache, creates the report file before any checking, and turns the sink's
 * totals into an exit status. FinishRun writes the ranking, the report and the summary in that
 * order. EndWithFailure and TReportFile::WriteQuietly keep the first failure as the one reported.
 */
#include "cli/Check.h"

#include "check/CheckRun.h"
#include "cli/CliHost.h"
#include "io/Descriptors.h"
#include "io/TextFiles.h"
#include "utils/Failure.h"
#include "utils/UtilsU.h"

#include <QDir>

#include <unistd.h>

namespace {

// What --version says after the version.
const char kLicence[] = "Copyright (c) 2026 Varnolt developers\n"
                        "Released under the MIT licence: free to use, copy, change and pass on, without warranty.\n";

QString SolutionPath(const TSolutionArg &file) { return JoinPath(file.Directory, file.Name); }

// Joined with the working directory as strings, so a name's bytes stay as they were given.
QString CleanAbsolute(const QString &path) {
  // A relative path gets the working directory in front before cleanPath, so "out/../r.html" from
  // "/w" becomes "/w/r.html" and can be compared with an absolute name of the same file.
  return QDir::cleanPath(path.startsWith(u'/') ? path : CurrentDirectory() + u'/' + path);
}

// Whether a and b name one file: the same file where one exists, the same
// path where none does yet. Only a regular file is overwritten by writing.
bool SameOutputFile(const QString &a, const QString &b) {
  // Where a exists, b must be the very same regular file. Where a does not exist, b must not exist
  // either and the cleaned absolute paths must match, so two spellings of a file not yet created
  // still collide.
  const std::optional<TFileIdentity> ia = FileIdentityOf(a);
  if (ia)
    return ia->Regular && ia == FileIdentityOf(b);
  return !FileIdentityOf(b) && CleanAbsolute(a) == CleanAbsolute(b);
}

// An output that would overwrite a solution file or the other output.
std::optional<QString> OutputCollision(const TCheckOptions &options) {
  // Path refers to the option itself, so the table below holds no copies of the paths.
  struct TOutput {
    const char *Option;
    const std::optional<QString> &Path;
  };
  const TOutput outputs[] = {{"--log", options.LogFile},
                             {"--report", options.Output.Report},
                             {"--standings", options.Output.Rank.Standings},
                             {"--write-best-known", options.Output.Rank.WriteBestKnown}};
  // Outputs are tried in the order --log, --report, --standings, --write-best-known, each against
  // every solution file; the first collision found is the only one reported.
  for (const TOutput &output : outputs) {
    if (!output.Path)
      continue;
    for (const TSolutionArg &file : options.Files)
      if (SameOutputFile(*output.Path, SolutionPath(file)))
        return QStringLiteral("%1 \"%2\" is the solution file \"%3\"; it would be overwritten")
            .arg(QLatin1String(output.Option), *output.Path, SolutionPath(file));
  }
  // Of the outputs, only the log and the report are compared with each other.
  if (options.LogFile && options.Output.Report && SameOutputFile(*options.LogFile, *options.Output.Report))
    return QStringLiteral("--log \"%1\" and --report \"%2\" are the same file")
        .arg(*options.LogFile, *options.Output.Report);
  return std::nullopt;
}

QByteArray ShownText(const QString &text) { return WithReplacementCharacters(text).toUtf8(); }

// Choices that would otherwise pass without a word: an instance folder
// that is not there, risk figures that nothing shows.
void WarnOfSilentChoices(int errFd, const TCheckOptions &options) {
  // The warnings are gathered and written in one go, and only when there is at least one.
  QByteArray text;
  if (const QString why = WhyNotAFolder(options.InstanceDir); !why.isEmpty())
    text += ShownText(QStringLiteral("varnolt-check: warning: instance folder \"%1\" %2; instances are looked for "
                                     "beside the solution files only\n")
                          .arg(options.InstanceDir, why));
  const TOutputOptions &o = options.Output;
  // Risk figures with the text format and with neither a report nor --explain would be computed
  // but shown nowhere.
  if (o.Risk && o.Format == TOutputFormat::Text && !o.Report && !o.Explain)
    text += "varnolt-check: note: the text log shows no risk figures; --format jsonl or csv, --report FILE or "
            "--explain shows them\n";
  if (!text.isEmpty())
    WriteQuietly(errFd, text);
}

int UsageError(int errFd, const QString &why) {
  // The reason comes first and the usage hint after it; the result is always kExitUsage.
  WriteQuietly(errFd, ShownText(QStringLiteral("varnolt-check: ") + why + u'\n') + UsageHint());
  return kExitUsage;
}

} // namespace

void DescribeRunInReport(TOutputSink &sink, const TCheckOptions &options) {
  // Without a report in the sink there is nothing to describe.
  if (!sink.Report())
    return;
  sink.Report()->SetRunFacts({options.Variant, options.InstanceDir, QStringLiteral(VARNOLT_VERSION),
                              HtmlReport::TimeNow(), options.Output.Risk, options.Output.RiskSettings});
}

// Creating the writer may throw PlatformError; RunCheck and the merge catch it before any checking
// starts.
TReportFile::TReportFile(const std::optional<QString> &path) {
  if (path)
    file_.emplace(*path);
}

// Does nothing without a path or without a report in the sink. If writing or closing fails, the
// partly written file is discarded before the failure is passed on.
void TReportFile::Write(TOutputSink &sink, int64_t filesNamed, int exitStatus) {
  if (!file_ || !sink.Report())
    return;
  try {
    file_->WriteEncoded(sink.Report()->Render(sink.Totals(), filesNamed, exitStatus, sink.Leaderboard()));
    file_->Close();
  } catch (const PlatformError &) {
    file_->Discard();
    throw;
  }
}

void TReportFile::Discard() {
  if (file_)
    file_->Discard();
  // After the reset, a later Write or Discard does nothing.
  file_.reset();
}

void TReportFile::WriteQuietly(TOutputSink &sink, int64_t filesNamed) {
  try {
    // The page is rendered with kExitFailure, since the run already failed.
    Write(sink, filesNamed, kExitFailure);
  } catch (const PlatformError &) {
    // The run's own failure is the one reported.
  }
}

void EndWithFailure(TOutputSink &sink, const QString &message, const QString &file, const QString &path, int64_t line) {
  TLineOutcome o;
  o.Kind = OutcomeKind::Failure;
  o.Message = message;
  o.File = file;
  o.Path = path;
  o.Line = line;
  // The failure reaches the sink as an outcome and then ends the shard, so the structured formats
  // end with it, as they do for a run's own failure.
  sink.Outcome(o);
  sink.EndShardAfterFailure();
  try {
    sink.Flush();
  } catch (const PlatformError &) {
    // The first failure is the one reported.
  }
}

int FinishRun(TOutputSink &sink, TReportFile &report, const TCheckOptions &options, int status, int errFd,
              TProgress &progress) {
  return FinishRun(sink, report, options, int64_t(options.Files.size()), status, errFd, progress);
}

int FinishRun(TOutputSink &sink, TReportFile &report, const TCheckOptions &options, int64_t files, int status,
              int errFd, TProgress &progress) {
  // The ranking is finished before the report is written, because the report renders
  // sink.Leaderboard().
  sink.FinishRanking(options.Files);
  try {
    report.Write(sink, files, status);
    // The rank files are told whether the run ended clean or logged. Any other status passes
    // false.
    if (sink.Rank())
      WriteRankFiles(*sink.Rank(), options.Output.Rank, status == kExitClean || status == kExitLogged);
  } catch (const PlatformError &failure) {
    // A report or rank file that cannot be written becomes the run's failure outcome, and the exit
    // status becomes kExitFailure.
    EndWithFailure(sink, failure.Message());
    progress.Clear();
    WriteFailure(errFd, failure.Message());
    return kExitFailure;
  }
  try {
    sink.EndOutput(files, status);
    sink.Flush();
  } catch (const PlatformError &failure) {
    progress.Clear();
    WriteFailure(errFd, failure.Message());
    return kExitFailure;
  }
  return status;
}

int RunCheck(const TCheckOptions &options, int outFd, int errFd, const std::atomic<bool> *stop) {
  const int64_t files = int64_t(options.Files.size());
  // The progress line is drawn only when the error stream is a terminal.
  const bool terminal = ::isatty(errFd) == 1;
  TProgress progress(errFd, terminal, ProgressFilesOf(options.Files, terminal));
  TOutputSink sink(options.Output, outFd, errFd, progress);
  DescribeRunInReport(sink, options);
  CliHost host(options.Files, options, sink, progress, stop);
  // A shard after the first leaves out the header row, which the first shard writes.
  if (LeavesOutHeaderRow(options))
    host.LeaveOutHeaderRow();
  TInstanceCache cache(std::make_shared<TInstanceStore>(), true, TInstanceCache::kShortRunLookups);
  std::optional<TReportFile> report;
  try {
    report.emplace(options.Output.Report);
  } catch (const PlatformError &failure) {
    // Output is begun first so the failure can be written as the output's own object or row,
    // before any file is checked.
    sink.BeginOutput();
    EndWithFailure(sink, failure.Message());
    progress.Clear();
    WriteFailure(errFd, failure.Message());
    return kExitFailure;
  }
  int status = kExitClean;
  try {
    sink.BeginOutput();
    ProcessFile(host, sink, cache);
    // An interrupt wins over failures, and failures win over logged messages. For example, a
    // stopped run that had two failures still ends with kExitInterrupted.
    if (stop && stop->load())
      status = kExitInterrupted;
    else if (sink.Totals().Failures > 0)
      status = kExitFailure;
    else if (sink.LoggedMoreThanRows())
      status = kExitLogged;
  } catch (const PlatformError &failure) {
    // Standard output ends with what the run wrote before the failure: in
    // the structured formats, the failure's own object or row (and a
    // shard's object after it).
    sink.EndShardAfterFailure();
    try {
      sink.Flush();
    } catch (const PlatformError &) {
      // The first failure is the one reported.
    }
    // The report is written, if it can be, with whatever the run reached before the failure.
    report->WriteQuietly(sink, files);
    progress.Clear();
    WriteFailure(errFd, failure);
    return kExitFailure;
  }
  return FinishRun(sink, *report, options, status, errFd, progress);
}

int VarnoltCheckMain(const QStringList &args, int outFd, int errFd, const std::atomic<bool> *stop) {
  TCommand command = ParseCommandLine(args);
  switch (command.What) {
  case TCommand::Kind::UsageError:
    return UsageError(errFd, command.Error);
  case TCommand::Kind::Help:
  case TCommand::Kind::Version: {
    // Help goes to standard output. Version goes there too, followed by the licence text.
    const QByteArray text = command.What == TCommand::Kind::Help
                                ? HelpText()
                                : QByteArray("varnolt-check " VARNOLT_VERSION "\n") + kLicence;
    try {
      WriteAllBytes(outFd, text.constData(), size_t(text.size()), QStringLiteral("standard output"));
    } catch (const PlatformError &failure) {
      WriteFailure(errFd, failure.Message());
      // Only the writing of help or version failed, so the status is kExitLogged rather than a
      // failure.
      return kExitLogged;
    }
    return kExitClean;
  }
  case TCommand::Kind::Check:
    break;
  }
  if (const std::optional<QString> collision = OutputCollision(command.Options))
    return UsageError(errFd, *collision);
  // A non-empty result is the reason the best-known file cannot be used. It ends the run with
  // kExitUsage, without the usage hint.
  if (const QString why = ReadBestKnown(command.Options.Output.Rank); !why.isEmpty()) {
    WriteQuietly(errFd, ShownText(QStringLiteral("varnolt-check: ") + why + u'\n'));
    return kExitUsage;
  }
  WarnOfSilentChoices(errFd, command.Options);
  // The format settings are set up before any of the three ways of running.
  InitFormatSettings();
  if (command.Options.Merge)
    return RunMerge(command.Options, outFd, errFd);
  // Threads are used only when there are more jobs than one and more files than one; otherwise the
  // check runs on one thread.
  if (command.Options.Jobs > 1 && command.Options.Files.size() > 1)
    return RunParallelCheck(command.Options, outFd, errFd, stop);
  return RunCheck(command.Options, outFd, errFd, stop);
}
