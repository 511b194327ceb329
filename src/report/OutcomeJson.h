#pragma once

#include "check/LineOutcome.h"
#include "risk/OutcomeRisk.h"

#include <QByteArray>
#include <QStringView>

#include <cstdint>

// JSON lines: one object per outcome, then the summary (or, after a failure,
// the failure's own object last). UTF-8; every object ends in LF. Keys that do
// not apply to an outcome are left out; reals are the stored doubles, written
// as the shortest text that reads back as the same value.

// Appends the outcome's object and LF. With risk, a result or invalid line
// gets its `risk` objects (other kinds ignore it).
// REQUIRES: risk == nullptr or risk->ORs.size() == outcome.ORs.size() for a result or invalid line
void AppendOutcomeJson(QByteArray &Out, const TLineOutcome &outcome, const TLineRisk *risk = nullptr);

// Appends the summary object and LF: the run's totals, the number of solution
// files named and the exit status.
// withFailures adds "failures", for a run that went on after failures inside files.
void AppendSummaryJson(QByteArray &Out, const TRunTotals &totals, int64_t filesNamed, int exitStatus,
                       bool withFailures = false);

// Where a shard of a run stands: its place among the shards, the run it
// belongs to and the block of the run's solution files it checks.
struct TShardPlace {
  int64_t Shard = 1, Shards = 1;        // 1 <= Shard <= Shards
  QString RunId;                        // 16 hex digits
  int64_t FirstFile = 0, LastFile = -1; // 0-based positions in the run's list; LastFile < FirstFile when empty
};

// Appends the shard object that ends a shard's JSON lines in place of the
// summary: its place, whether it ran to its end (no stop ended it), its
// totals (the files reached) and its exit status.
void AppendShardJson(QByteArray &Out, const TShardPlace &place, bool complete, const TRunTotals &totals,
                     int exitStatus);

// Appends S as a JSON string, quotes included. A lone surrogate becomes U+FFFD;
// control characters, "<", ">", "&", U+2028 and U+2029 are escaped, so the
// text is also safe inside an HTML script element.
void AppendJsonString(QByteArray &Out, QStringView S);
