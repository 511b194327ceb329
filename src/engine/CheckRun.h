#pragma once

#include "engine/CheckHost.h"

#include <QString>

#include <cstdint>

// Capacity of one operating room, set at the start of every run.
extern int32_t ORCapacity;
// Errors counted in the current solution file.
extern int32_t CountErrors;

// One check run over the host's selected solution files, or, while a run is
// active (the button reads "STOP"), only a stop request. Throws PlatformError
// for a run-ending failure, after every file has been closed and the caption
// restored.
void ProcessFile(CheckHost &host);

// The log sink: the log file in file-only mode, otherwise the output pane.
// REQUIRES: a run is active.
void AddToLog(const QString &S);

// Writes a header or result row; AddToLog() for everything else.
void AddResultRowToLog(const QString &S);

// The name of entry k of the solution file list, read afresh; an entry that
// is no longer there is the list-index failure.
QString EntryNameAt(const CheckHost &host, int k);

// Lines other than the header and result rows (verdicts and messages) that
// the last run logged.
int64_t MessagesLoggedByLastRun();

// Solution lines read so far from the current solution file, for progress displays.
int64_t SolutionLinesRead();

// The header row every run writes first.
QString HeaderRow();
