#pragma once

#include "cli/Options.h"
#include "cli/OutputSink.h"

#include <QStringList>

#include <atomic>
#include <optional>

// The check on one thread, the files one after another; returns the exit status.
int RunCheck(const TCheckOptions &options, int outFd, int errFd, const std::atomic<bool> *stop);
// The same with several files checked at once on options.Jobs threads: the
// same bytes, the same exit status (ParallelCheck.cpp).
int RunParallelCheck(const TCheckOptions &options, int outFd, int errFd, const std::atomic<bool> *stop);

// The whole command: parses the arguments, runs the check, returns the exit
// status. A stream passed as -1 is closed: what goes to it fails.
int VarnoltCheckMain(const QStringList &args, int outFd, int errFd, const std::atomic<bool> *stop);

// The report's file, created as the run starts so that a report that cannot
// be written ends the run before any checking.
class TReportFile {
public:
  explicit TReportFile(const std::optional<QString> &path);
  // Writes the page; on a failure removes what was written and throws.
  void Write(TOutputSink &sink, int64_t filesNamed, int exitStatus);
  // The same where the run already failed: a failure now is not reported.
  void WriteQuietly(TOutputSink &sink, int64_t filesNamed);
  // Removes the file: the run it was to show did not come about.
  void Discard();

private:
  std::optional<class TextWriter> file_;
};

// Tells the sink's report, where there is one, what the run checks: the
// variant, the instance folder, the risk options, the version and when (the
// start of the run, or SOURCE_DATE_EPOCH where it is set, so that two
// reports of the same files can be the same bytes).
void DescribeRunInReport(TOutputSink &sink, const TCheckOptions &options);

// The end of a run that no failure ended, with its exit status so far: the
// ranking, the report and its files, then the summary. Returns the exit
// status, kExitFailure when one of those cannot be written.
int FinishRun(TOutputSink &sink, TReportFile &report, const TCheckOptions &options, int status, int errFd,
              TProgress &progress);
// The same for a run of filesNamed solution files that options does not list (a merge).
int FinishRun(TOutputSink &sink, TReportFile &report, const TCheckOptions &options, int64_t filesNamed, int status,
              int errFd, TProgress &progress);

// Joins shards' JSON lines (options.Files) into what one run over all their
// files would have written (Merge.cpp); returns that run's exit status, or
// kExitUsage, with nothing on standard output, where the shards do not make
// up one whole run.
int RunMerge(const TCheckOptions &options, int outFd, int errFd);

// Whether the text log leaves out its header row: a shard after the first.
inline bool LeavesOutHeaderRow(const TCheckOptions &options) {
  return options.Output.Shard && options.Output.Shard->Shard > 1;
}

// Hands a run-ending failure that came from outside the run to the sink, as
// a run's own failure reaches it, then writes what the streams still hold.
void EndWithFailure(TOutputSink &sink, const QString &message, const QString &file = {}, const QString &path = {},
                    int64_t line = 0);
