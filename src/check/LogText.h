#pragma once

#include "check/LineOutcome.h"

#include <QString>

// The design's log, rendered from outcomes: the one place that knows its wording.

// The header row every run writes first, from the same table of columns as the result row.
QString HeaderRow();

// How many log lines the outcome wrote (0 for a failure).
int LogLineCount(const TLineOutcome &outcome);

// Appends log line k of the outcome to Out, without a line end.
// REQUIRES: 0 <= k < LogLineCount(outcome)
void AppendLogLine(QString &Out, const TLineOutcome &outcome, int k);
