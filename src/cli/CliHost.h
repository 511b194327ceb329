#pragma once

#include "check/CheckHost.h"
#include "cli/Options.h"
#include "cli/OutputSink.h"
#include "cli/Progress.h"

#include <atomic>
#include <optional>
#include <vector>

// The answers a check run asks the command line for: its solution files
// (each entry in a directory of its own), the instance directory, the
// variant, the log file, the stop requests. The lines the run logs go to
// the output sink.
class CliHost final : public CheckHost {
public:
  // stop and cancel, where given, stop the run as the STOP button does.
  CliHost(std::vector<TSolutionArg> files, const TCheckOptions &options, TOutputSink &sink, TProgress &progress,
          const std::atomic<bool> *stop, const std::atomic<bool> *cancel = nullptr);

  QString ButtonCaption() const override { return caption_; }
  void SetButtonCaption(const QString &caption) override { caption_ = caption; }
  bool StopNow() const override {
    return stop_ || (interrupted_ && interrupted_->load(std::memory_order_relaxed)) ||
           (cancel_ && cancel_->load(std::memory_order_relaxed));
  }
  void SetStopNow(bool stop) override { stop_ = stop; }
  bool OutputToFileOnly() const override { return logFile_.has_value(); }
  std::optional<QString> RunSaveDialog(const QString &, const QString &, const QString &) override { return logFile_; }
  QString SolutionDirectory(int k) const override { return files_[size_t(k)].Directory; }
  QString InstanceDirectory() const override { return instanceDir_; }
  QString ProgramDirectory() const override;
  int EntryCount() const override { return int(files_.size()); }
  bool EntrySelected(int) const override { return true; }
  QString EntryName(int k) const override { return files_[size_t(k)].Name; }
  int VariantIndex() const override { return variant_; }
  QChar RowDecimalSeparator() const override { return separator_; }
  void AppendLine(const QString &line) override;
  void ProcessEvents(EventPoint point) override;
  // Only the progress line needs them, and only on a terminal.
  bool ProcessesEventsPerSurgery() const override { return progress_.Enabled(); }
  void SolutionFileRead(int64_t bytes) override { progress_.BytesRead(bytes); }
  // Only the progress line and the output are written there.
  bool EventPointsReachOutside() const override { return false; }
  bool KeepsGoing() const override { return keepGoing_; }

  // Checks one file of a larger run: the log file is the writer's, so the
  // run logs to the sink, and the whole run's header row, which the writer
  // wrote, is left out.
  void CheckingForWriter();
  // A shard after the first: the header row is the first shard's.
  void LeaveOutHeaderRow() { skipHeader_ = true; }

private:
  std::vector<TSolutionArg> files_;
  QString instanceDir_;
  int variant_;
  bool keepGoing_;
  std::optional<QString> logFile_; // file-only mode
  TOutputSink &sink_;
  TProgress &progress_;
  const std::atomic<bool> *interrupted_;
  const std::atomic<bool> *cancel_;
  QChar separator_;
  QString caption_;
  bool stop_ = false;
  bool skipHeader_ = false;
};
