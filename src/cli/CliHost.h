#pragma once

#include "check/CheckHost.h"
#include "check/LineOutcome.h"
#include "report/HtmlReport.h"
#include "risk/Risk.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

constexpr int kExitClean = 0;
constexpr int kExitLogged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;
constexpr int kExitInterrupted = 130;

class PlatformError;
// Standard error's line for a failure that ended the check, after
// "PATH:LINE: " where a solution line caused it.
void WriteFailure(int errFd, const PlatformError &failure);

// What standard output carries: the log, JSON lines or CSV.
enum class TOutputFormat { Text, JsonLines, Csv };

struct TOutputOptions {
  TOutputFormat Format = TOutputFormat::Text;
  bool Explain = false;          // diagnostics on standard error
  std::optional<QString> Report; // the HTML report's file
  int ReportCharts = 200;        // its chart limit
  bool Risk = false;             // overtime risk figures in jsonl and csv, notes with Explain
  TRiskSettings RiskSettings;
};

struct TSolutionArg {
  QString Directory; // absolute and clean
  QString Name;      // bare file name
};

// Where a host checking one file among several sends what it wrote, when
// files are checked side by side: the bytes for standard output, standard
// error and the log file, taken from the buffers (which keep their capacity).
class TOutputChannel {
public:
  virtual ~TOutputChannel() = default;
  virtual void Submit(QByteArray &out, QByteArray &err, QByteArray &log) = 0;
};

// The command line's side of a check run. Each solution file brings its own
// directory: the run asks for the solution directory after it has reached
// an entry, so the host answers with that entry's directory.
class CliHost final : public CheckHost, public OutcomeSink {
public:
  CliHost(std::vector<TSolutionArg> files, QString instanceDir, int variant, std::optional<QString> logFile,
          TOutputOptions output, int outFd, int errFd, volatile std::sig_atomic_t *interrupted);
  ~CliHost() override;

  QString ButtonCaption() const override { return caption_; }
  void SetButtonCaption(const QString &caption) override { caption_ = caption; }
  bool StopNow() const override {
    return stop_ || (interrupted_ && *interrupted_) || (cancel_ && cancel_->load(std::memory_order_relaxed));
  }
  void SetStopNow(bool stop) override { stop_ = stop; }
  bool OutputToFileOnly() const override { return logFile_.has_value() && !channel_; }
  std::optional<QString> RunSaveDialog(const QString &, const QString &, const QString &) override { return logFile_; }
  QString SolutionDirectory() const override;
  QString InstanceDirectory() const override { return instanceDir_; }
  QString ProgramDirectory() const override;
  int EntryCount() const override { return int(files_.size()); }
  bool EntrySelected(int k) const override;
  QString EntryName(int k) const override { return files_[size_t(k)].Name; }
  int VariantIndex() const override { return variant_; }
  QChar RowDecimalSeparator() const override { return separator_; }
  void AppendLine(const QString &line) override;
  void ProcessEvents() override;
  // Only the progress line needs them, and only on a terminal.
  bool ProcessesEventsPerSurgery() const override { return showProgress_; }
  void Outcome(const TLineOutcome &outcome) override;
  void RunEnded(const TRunTotals &totals) override { totals_ = totals; }

  // What standard output carries before the first outcome (the CSV header row).
  void BeginOutput();
  // What it carries after the last one when no failure ended the run (the JSON summary).
  void EndOutput(int exitStatus);

  // True when the run logged anything besides the header and result rows.
  bool LoggedMoreThanRows() const { return loggedMoreThanRows_; }

  // Checks its one file as part of a larger run: the header row is left
  // out, the log file's lines are encoded for the channel, everything goes
  // to the channel instead of the streams, and cancel stops the run as a
  // stop request does.
  void UseChannel(TOutputChannel *channel, const std::atomic<bool> *cancel);
  const TRunTotals &Totals() const { return totals_; }
  // What a run of the files before this one adds to this host's figures.
  void Absorb(const TRunTotals &totals, bool loggedMoreThanRows);
  // Bytes another host rendered, for standard output and standard error, in order.
  void WriteRendered(const QByteArray &out, const QByteArray &err);

  // The report's collector, when a report was asked for.
  HtmlReport *Report() { return report_.get(); }
  std::unique_ptr<HtmlReport> TakeReport() { return std::move(report_); }
  // Writes the report of what was collected; throws on a write failure.
  void WriteReport(int exitStatus);

  // Writes what standard output still holds, and the diagnostics; throws on a write failure.
  void Flush();
  // Removes the progress line from the terminal.
  void ClearProgress();

private:
  // Flush() once a piece is full, but writing standard output only up to
  // the last offset in its file that is a multiple of the piece size.
  void FlushWholePieces();
  // Writes the diagnostics and all but the last `keep` bytes of standard output.
  void WriteOut(qsizetype keep);

  std::vector<TSolutionArg> files_;
  QString instanceDir_;
  int variant_;
  std::optional<QString> logFile_;
  TOutputOptions output_;
  int outFd_, errFd_;
  volatile std::sig_atomic_t *interrupted_;
  QChar separator_;
  QString caption_;
  bool stop_ = false;
  mutable int current_ = 0;
  QByteArray out_;
  QByteArray diagnostics_; // for standard error
  TRunTotals totals_;
  bool showProgress_;
  qsizetype flushSize_; // standard output's pieces
  int64_t outOffset_;   // where standard output's next byte goes in its file (0 where it is no file)
  bool progressShown_ = false;
  uint32_t eventCalls_ = 0;
  int64_t lastProgressMs_ = 0;
  int64_t linesDone_ = 0;
  bool loggedMoreThanRows_ = false;
  TOutputChannel *channel_ = nullptr;
  const std::atomic<bool> *cancel_ = nullptr;
  bool headerSkipped_ = false;
  QByteArray log_; // the log file's bytes, with a channel
  std::unique_ptr<HtmlReport> report_;
  // The current line's risk figures and what its ORs plan, reused from line to line.
  const TLineRisk *LineRisk(const TLineOutcome &outcome);
  TLineRisk risk_;
  std::vector<uint32_t> riskPlanned_; // indices into the instance's risk terms, OR after OR
  std::vector<size_t> riskEnds_;
  std::vector<std::span<const uint32_t>> riskORs_;
  std::vector<TORSums> riskSums_; // each OR's terms added up as they are handed on
};

// Everything a check needs from the command line.
struct TCheckOptions {
  std::vector<TSolutionArg> Files;
  QString InstanceDir;
  int Variant = 1;
  std::optional<QString> LogFile;
  TOutputOptions Output;
  int Jobs = 1; // solution files checked at once
};

// The check on one thread, the files one after another; returns the exit status.
int RunCheck(TCheckOptions options, int outFd, int errFd, volatile std::sig_atomic_t *interrupted);
// The same with several files checked at once on options.Jobs threads: the
// same bytes, the same exit status (ParallelCheck.cpp).
int RunParallelCheck(TCheckOptions options, int outFd, int errFd, volatile std::sig_atomic_t *interrupted);

// The whole command: parses the arguments, runs the check, returns the exit status.
int VarnoltCheckMain(const QStringList &args, int outFd, int errFd, volatile std::sig_atomic_t *interrupted);
