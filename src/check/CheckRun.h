#pragma once

#include "check/CheckHost.h"
#include "check/Design.h"
#include "check/Instance.h"
#include "check/LineOutcome.h"
#include "io/TextFiles.h"

#include <QString>

#include <cstdint>
#include <optional>

// The state of one check run: what the steps of the run share, passed to
// each of them. One per ProcessFile call, so runs can proceed side by side.
struct TCheckRun {
  TCheckRun(CheckHost &host, OutcomeSink &sink, TInstanceCache &cache) : Host(host), Sink(sink), Cache(cache) {}

  CheckHost &Host;
  OutcomeSink &Sink;
  TInstanceCache &Cache;

  bool WriteToFile = false;
  std::optional<TextWriter> LogFile;
  QString LogFileNm;
  int32_t ORCapacity = kORCapacity;
  int32_t CountErrors = 0; // in the current solution file

  TRunTotals Totals;
  QString FileNm;                // the current solution file's path
  QString EntryName;             // its entry's name, as read when the file was reached
  int64_t LineNumber = 0;        // the solution line last read from it
  bool InLine = false;           // between reading a line and its clean-up
  TFailureCause Cause;           // set where a line's failure is thrown, taken by the failure outcome
  std::vector<QString> LogLines; // reused for each outcome's log lines
  // False: outcomes reach the sink without their log lines and nothing is
  // logged, for a caller that renders the lines only when it is asked for them.
  bool LogText = true;
};

// One check run over the host's selected solution files, or, while a run is
// active (the button reads "STOP"), only a stop request. Every outcome goes
// to Sink after its log lines; instances come from and go to Cache. Throws
// PlatformError for a run-ending failure, after every file has been closed,
// the caption restored and the failure outcome handed to Sink.
void ProcessFile(CheckHost &host, OutcomeSink &sink, TInstanceCache &cache);
// The same with a cache of its own and no sink.
void ProcessFile(CheckHost &host);

// The log sink: the log file in file-only mode, otherwise the output pane.
void AddToLog(TCheckRun &run, const QString &S);

// Writes the outcome's log lines through AddToLog, then hands it to the sink.
void Emit(TCheckRun &run, TLineOutcome &outcome);

// The host's event point; what the front end did there counts as news from outside.
void ProcessEventsAt(CheckHost &host, CheckHost::EventPoint point);

// The name of entry k of the solution file list, read afresh; an entry that
// is no longer there is the list-index failure.
QString EntryNameAt(const CheckHost &host, int k);
