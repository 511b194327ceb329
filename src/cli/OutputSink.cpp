#include "cli/OutputSink.h"

#include "io/Descriptors.h"
#include "io/TextFiles.h"
#include "report/Diagnostics.h"
#include "report/OutcomeCsv.h"
#include "report/OutcomeJson.h"
#include "utils/Failure.h"
#include "utils/Utf8.h"

#include <unistd.h>

namespace {

// Standard output and the diagnostics go out in pieces of about this size.
constexpr qsizetype kFlushSize = 1 << 16;

TCsvColumns CsvColumns(const TOutputOptions &output) {
  return {output.Risk, output.Risk && output.RiskSettings.Samples > 0};
}

// UTF-8 for people to read: a byte of a name that is not UTF-8 shows as U+FFFD.
QByteArray ShownText(const QString &text) { return WithReplacementCharacters(text).toUtf8(); }

// A name on a line of standard error: control characters as "?", so it cannot start a line of its own.
QString Printable(QStringView text) {
  QString out = text.toString();
  for (QChar &c : out)
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
      c = u'?';
  return out;
}

// Where a failure writing an outcome's log lines happened: its line, unless
// it was written between lines.
int64_t FailureLine(const TLineOutcome &outcome) {
  return outcome.Kind == OutcomeKind::MissingSolutionFile || outcome.Kind == OutcomeKind::TooManyErrors ? 0
                                                                                                        : outcome.Line;
}

} // namespace

void TRendered::Clear() {
  File.clear();
  Path.clear();
  Out.resize(0);
  Err.resize(0);
  Log.resize(0);
  LogEnds.clear();
  Records.clear();
}

void TRendered::Append(const TRendered &other) {
  if (File.isEmpty()) {
    File = other.File;
    Path = other.Path;
  }
  const size_t lines = LogEnds.size();
  const qsizetype log = Log.size(), out = Out.size(), err = Err.size();
  for (const qsizetype end : other.LogEnds)
    LogEnds.push_back(log + end);
  for (TRecord record : other.Records) {
    record.LogLinesEnd += lines;
    record.OutEnd += out;
    record.ErrEnd += err;
    Records.push_back(record);
  }
  Log.append(other.Log);
  Out.append(other.Out);
  Err.append(other.Err);
}

void WriteQuietly(int fd, const QByteArray &text) {
  try {
    WriteAllBytes(fd, text.constData(), size_t(text.size()), QStringLiteral("standard error"));
  } catch (const PlatformError &) {
    // Nowhere left to report it.
  }
}

QByteArray FailureLine(const QString &message, QStringView path, int64_t line) {
  QString where;
  if (line > 0)
    where = Printable(path) + u':' + QString::number(line) + QStringLiteral(": ");
  return ShownText(where + QStringLiteral("varnolt-check: ") + ErrorBoxText(message) + u'\n');
}

void WriteFailure(int errFd, const QString &message) { WriteQuietly(errFd, FailureLine(message, {}, 0)); }

void WriteFailure(int errFd, const PlatformError &failure) {
  WriteQuietly(errFd, FailureLine(failure.Message(), failure.Path(), failure.Line()));
}

TOutputSink::TOutputSink(const TOutputOptions &options, int outFd, int errFd, TProgress &progress)
    : options_(options), outFd_(outFd), errFd_(errFd), outOnTerminal_(outFd >= 0 && ::isatty(outFd) == 1),
      progress_(progress) {
  if (options_.Report)
    report_ = std::make_unique<HtmlReport>(options_.ReportCharts, options_.Risk, options_.RiskSettings.Method);
  // The text log never shows the risk figures: worked out only where something writes them.
  if (options_.Risk &&
      (options_.Format != TOutputFormat::Text || options_.Explain || options_.Report || options_.Rank.NeedsRisk()))
    risk_.emplace(options_.RiskSettings);
  if (options_.Rank.On)
    ranking_ = std::make_unique<Ranking>(options_.Rank.Variant, options_.Rank.Keys);
}

void TOutputSink::UseChannel(TOutputChannel *channel, bool logToChannel) {
  channel_ = channel;
  logToChannel_ = logToChannel;
}

void TOutputSink::LogLine(const QString &line) {
  if (channel_ && logToChannel_) {
    AppendEncoded(rendered_.Log, line);
    rendered_.Log.append("\r\n", 2);
    rendered_.LogEnds.push_back(rendered_.Log.size());
    return;
  }
  if (options_.Format != TOutputFormat::Text)
    return; // the lines reach standard output inside the chosen format
  QByteArray &out = channel_ ? rendered_.Out : out_;
  AppendUtf8(out, line); // as the structured formats write it, lone surrogates as U+FFFD
  out.append('\n');
}

void TOutputSink::Outcome(const TLineOutcome &outcome) { Render(outcome, risk_ ? risk_->Of(outcome) : nullptr, {}); }

void TOutputSink::SavedOutcome(const TLineOutcome &outcome, const TLineRisk *risk, QStringView chartNote) {
  // The text log shows no figures: as in a run, they go only where something writes them.
  Render(outcome, risk_ ? risk : nullptr, chartNote);
}

void TOutputSink::Render(const TLineOutcome &outcome, const TLineRisk *risk, QStringView chartNote) {
  if (outcome.Kind != OutcomeKind::Result && outcome.Kind != OutcomeKind::Failure)
    loggedMoreThanRows_ = true;
  if (outcome.Line > 0 && outcome.Kind != OutcomeKind::UnreadableLine)
    progress_.LineDone(outcome.Line);
  QByteArray &out = channel_ ? rendered_.Out : out_;
  QByteArray &err = channel_ ? rendered_.Err : diagnostics_;
  switch (options_.Format) {
  case TOutputFormat::Text:
    break;
  case TOutputFormat::JsonLines:
    AppendOutcomeJson(out, outcome, risk);
    break;
  case TOutputFormat::Csv:
    AppendOutcomeCsv(out, outcome, CsvColumns(options_), risk);
    break;
  }
  if (options_.Explain) {
    AppendDiagnostics(err, outcome);
    if (risk)
      AppendRiskDiagnostics(err, outcome, *risk);
  }
  // A solution file that cannot be found is said once on standard error, as an error with --explain.
  if (outcome.Kind == OutcomeKind::MissingSolutionFile && !options_.Explain)
    err.append(ShownText(QStringLiteral("varnolt-check: solution file \"%1\" cannot be found: %2\n")
                             .arg(Printable(outcome.Path), outcome.NotReadable)));
  // A failure the run goes on after is told where the run-ending one would be: after the diagnostics.
  if (outcome.Kind == OutcomeKind::Failure && outcome.RunGoesOn)
    err.append(FailureLine(outcome.Message, outcome.Line > 0 ? outcome.Path : QStringView(), outcome.Line));
  if (report_)
    report_->Outcome(outcome, risk, chartNote);
  if (ranking_ && filesEntered_ > 0)
    ranking_->Outcome(filesEntered_ - 1, outcome, risk);
  if (channel_)
    CloseRecord(outcome);
  FlushIfFull();
}

void TOutputSink::CloseRecord(const TLineOutcome &outcome) {
  TRendered::TRecord &record = rendered_.Records.emplace_back();
  record.LogLinesEnd = rendered_.LogEnds.size();
  record.OutEnd = rendered_.Out.size();
  record.ErrEnd = rendered_.Err.size();
  record.Line = FailureLine(outcome);
  if (rendered_.File.isEmpty() && !outcome.File.isEmpty()) {
    rendered_.File = outcome.File;
    rendered_.Path = outcome.Path.toString();
  }
}

void TOutputSink::FlushIfFull() {
  if (channel_ ? rendered_.Size() >= kFlushSize : out_.size() >= kFlushSize || diagnostics_.size() >= kFlushSize)
    Flush();
}

void TOutputSink::BeginOutput() {
  if (options_.Format == TOutputFormat::Csv)
    AppendCsvHeader(out_, CsvColumns(options_));
}

void TOutputSink::FinishRanking(const std::vector<TSolutionArg> &files) {
  if (!ranking_ || ranked_)
    return;
  std::vector<TRankedFile> reached;
  for (size_t k = 0; k < files.size() && int64_t(k) < totals_.Files; ++k)
    reached.push_back({files[k].Name, JoinPath(files[k].Directory, files[k].Name)});
  ranking_->Finish(std::move(reached), options_.Rank.BestKnownValues.get());
  ranked_ = true;
}

void TOutputSink::FinishRanking(std::vector<TRankedFile> reached) {
  if (!ranking_ || ranked_)
    return;
  ranking_->Finish(std::move(reached), options_.Rank.BestKnownValues.get());
  ranked_ = true;
}

QByteArray TOutputSink::Leaderboard() const {
  QByteArray html;
  if (ranked_)
    ranking_->AppendLeaderboardHtml(html);
  return html;
}

void TOutputSink::EndOutput(int64_t filesNamed, int exitStatus) {
  if (ranked_ && options_.Format == TOutputFormat::JsonLines)
    ranking_->AppendJson(out_, [this] { FlushIfFull(); });
  if (options_.Format != TOutputFormat::JsonLines)
    return;
  if (options_.Shard)
    AppendShardJson(out_, *options_.Shard, exitStatus != kExitInterrupted, totals_, exitStatus);
  else
    AppendSummaryJson(out_, totals_, filesNamed, exitStatus, options_.KeepGoing);
}

void TOutputSink::EndShardAfterFailure() {
  if (options_.Shard && options_.Format == TOutputFormat::JsonLines)
    AppendShardJson(out_, *options_.Shard, true, totals_, kExitFailure);
}

void TOutputSink::Absorb(const TRunTotals &totals, bool loggedMoreThanRows) {
  totals_.Files += totals.Files;
  totals_.Lines += totals.Lines;
  totals_.Results += totals.Results;
  totals_.Invalid += totals.Invalid;
  totals_.Messages += totals.Messages;
  totals_.Failures += totals.Failures;
  totals_.Stopped = totals_.Stopped || totals.Stopped;
  loggedMoreThanRows_ = loggedMoreThanRows_ || loggedMoreThanRows;
}

void TOutputSink::WriteRendered(QByteArrayView out, QByteArrayView err) {
  diagnostics_.append(err);
  out_.append(out);
  FlushIfFull();
}

void TOutputSink::Flush() {
  if (channel_) {
    if (!rendered_.Empty())
      channel_->Submit(rendered_);
    return;
  }
  if (!diagnostics_.isEmpty()) {
    progress_.Clear();
    WriteQuietly(errFd_, diagnostics_);
    diagnostics_.resize(0);
  }
  if (out_.isEmpty())
    return;
  if (outOnTerminal_)
    progress_.Clear(); // it may be the same terminal
  // What could not be written is dropped, so a second Flush() after a failure writes nothing.
  try {
    WriteAllBytes(outFd_, out_.constData(), size_t(out_.size()), QStringLiteral("standard output"));
  } catch (const PlatformError &) {
    out_.resize(0);
    throw;
  }
  out_.resize(0); // keeps the capacity
}
