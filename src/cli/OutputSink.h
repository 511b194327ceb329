#pragma once

#include "check/LineOutcome.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "report/HtmlReport.h"
#include "report/Ranking.h"
#include "risk/LineRisk.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What a sink checking one file among several rendered, outcome by
// outcome, for the writer that puts the files' bytes out in order: the log
// file's lines, standard output's and standard error's bytes.
struct TRendered {
  // One outcome's share: where its log lines and bytes end, and the line
  // where a failure to write its log lines to the log file is said to have
  // happened (0: between lines).
  struct TRecord {
    size_t LogLinesEnd = 0;
    qsizetype OutEnd = 0, ErrEnd = 0;
    int64_t Line = 0;
  };
  QString File, Path; // the solution file the records come from (one per sink)
  QByteArray Out, Err, Log;
  std::vector<qsizetype> LogEnds; // where each line of Log ends
  std::vector<TRecord> Records;

  qsizetype Size() const { return Out.size() + Err.size() + Log.size(); }
  bool Empty() const { return Records.empty() && Size() == 0; }
  // Empties it, keeping the buffers' capacity.
  void Clear();
  // Adds other's contents after its own.
  void Append(const TRendered &other);
};

// Where a sink that checks one file among several sends what it rendered.
class PlatformError;

class TOutputChannel {
public:
  virtual ~TOutputChannel() = default;
  // Takes the batch's contents, leaving it empty.
  virtual void Submit(TRendered &batch) = 0;
};

// The command line's sink: renders each outcome in the chosen format for
// standard output, the diagnostics for standard error, and collects the
// report; with a channel, hands all of it on instead, with the log file's
// lines.
class TOutputSink final : public OutcomeSink {
public:
  TOutputSink(const TOutputOptions &options, int outFd, int errFd, TProgress &progress);

  // A line of the log that goes to standard output (the text format) or,
  // with a channel and a log file, to the log file.
  void LogLine(const QString &line);
  void Outcome(const TLineOutcome &outcome) override;
  // An outcome read back from saved JSON lines, with its risk figures as
  // saved; chartNote, where not empty, says why the report has no chart of it
  // (its instance file is gone or changed).
  void SavedOutcome(const TLineOutcome &outcome, const TLineRisk *risk, QStringView chartNote);
  void RunEnded(const TRunTotals &totals) override { totals_ = totals; }

  // What standard output carries before the first outcome (the CSV header row).
  void BeginOutput();
  // What it carries after the last one when no failure ended the run (the JSON summary).
  // A shard's JSON lines end with the shard object in its place.
  void EndOutput(int64_t filesNamed, int exitStatus);
  // After a failure: a shard's JSON lines still end with the shard object.
  void EndShardAfterFailure();
  // Writes what standard output still holds, and the diagnostics; throws on a write failure.
  void Flush();

  // True when the run logged anything besides the header and result rows.
  bool LoggedMoreThanRows() const { return loggedMoreThanRows_; }
  const TRunTotals &Totals() const { return totals_; }

  // Hands everything to the channel instead of the streams; the log file's
  // lines (logToChannel) too.
  void UseChannel(TOutputChannel *channel, bool logToChannel);
  // What a run of the files before this one adds to this sink's figures.
  void Absorb(const TRunTotals &totals, bool loggedMoreThanRows);
  // Bytes another sink rendered, for standard output and standard error, in order.
  void WriteRendered(QByteArrayView out, QByteArrayView err);

  // The report's collector, when a report was asked for.
  HtmlReport *Report() { return report_.get(); }
  std::unique_ptr<HtmlReport> TakeReport() { return std::move(report_); }

  // The run reaches its next solution file: the outcomes that follow are its.
  void EnteringFile() { ++filesEntered_; }
  // The ranking's collector, when --rank is on.
  Ranking *Rank() { return ranking_.get(); }
  std::unique_ptr<Ranking> TakeRanking() { return std::move(ranking_); }
  // Ranks what was collected, once the run has ended without a failure:
  // files are the run's solution files, of which those reached stand.
  void FinishRanking(const std::vector<TSolutionArg> &files);
  // The same where the files reached are known by their outcomes (a merge).
  void FinishRanking(std::vector<TRankedFile> reached);
  // The report's leaderboard section, once ranked; else empty.
  QByteArray Leaderboard() const;

private:
  void Render(const TLineOutcome &outcome, const TLineRisk *risk, QStringView chartNote);
  void CloseRecord(const TLineOutcome &outcome);
  void FlushIfFull();
  TOutputOptions options_;
  int outFd_, errFd_;
  bool outOnTerminal_; // so the progress line must go before it is written
  TProgress &progress_;
  QByteArray out_;
  QByteArray diagnostics_; // for standard error
  TRunTotals totals_;
  bool loggedMoreThanRows_ = false;
  TOutputChannel *channel_ = nullptr;
  bool logToChannel_ = false;
  TRendered rendered_; // with a channel: what goes to it, out_ and diagnostics_ unused
  std::unique_ptr<HtmlReport> report_;
  std::optional<TLineRiskMaker> risk_; // where something shows the figures
  std::unique_ptr<Ranking> ranking_;
  bool ranked_ = false;
  uint32_t filesEntered_ = 0;
};

// Standard error's line for a failure that ended the check; the second
// form begins it with "PATH:LINE: " where a solution line caused it.
void WriteFailure(int errFd, const QString &message);
void WriteFailure(int errFd, const PlatformError &failure);
// That line: "PATH:LINE: " where line > 0, "varnolt-check: " and the error box's text.
QByteArray FailureLine(const QString &message, QStringView path, int64_t line);
// Writes to a stream of the program's where a failure has nowhere to go.
void WriteQuietly(int fd, const QByteArray &text);
