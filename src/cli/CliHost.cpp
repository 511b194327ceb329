/*
 * Holds the command-line host's out-of-line members. The program directory is the working
 * directory. Logged lines go to the output sink, except for one header row when skipping is set.
 * Each event point advances the progress line, and the point before an entry also tells the
 * progress line and the sink that a new file starts.
 */
#include "cli/CliHost.h"

#include "check/Design.h"
#include "io/TextFiles.h"
#include "utils/UtilsU.h"

CliHost::CliHost(std::vector<TSolutionArg> files, const TCheckOptions &options, TOutputSink &sink, TProgress &progress,
                 const std::atomic<bool> *stop, const std::atomic<bool> *cancel)
    : files_(std::move(files)), instanceDir_(options.InstanceDir), variant_(options.Variant),
      keepGoing_(options.Output.KeepGoing), logFile_(options.LogFile), sink_(sink), progress_(progress),
      interrupted_(stop), cancel_(cancel), separator_(SystemDecimalSeparator()), caption_(kIdleCaption.toString()) {}

QString CliHost::ProgramDirectory() const { return CurrentDirectory(); }

void CliHost::CheckingForWriter() {
  // With no log file, OutputToFileOnly and RunSaveDialog stop naming a file, so the lines come to
  // AppendLine instead.
  logFile_.reset();
  skipHeader_ = true;
}

void CliHost::AppendLine(const QString &line) {
  // Only the first line after the flag is set is dropped; that line is the header row.
  if (skipHeader_) {
    skipHeader_ = false;
    return;
  }
  sink_.LogLine(line);
}

void CliHost::ProcessEvents(EventPoint point) {
  if (point == EventPoint::BeforeEntry) {
    progress_.EnteringFile();
    sink_.EnteringFile();
  }
  progress_.Tick();
}
