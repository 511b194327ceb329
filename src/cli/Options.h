#pragma once

#include "check/Design.h"
#include "cli/RankOptions.h"
#include "report/OutcomeJson.h"
#include "risk/Risk.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// What standard output carries: the log, JSON lines or CSV.
enum class TOutputFormat { Text, JsonLines, Csv };

struct TOutputOptions {
  TOutputFormat Format = TOutputFormat::Text;
  bool Explain = false;          // diagnostics on standard error
  std::optional<QString> Report; // the HTML report's file
  int ReportCharts = 200;        // its chart limit
  bool Risk = false;             // overtime risk figures in jsonl and csv, notes with Explain
  TRiskSettings RiskSettings;
  bool KeepGoing = false; // a failure inside a solution file ends that file only
  TRankOptions Rank;      // the ranking, its standings and best-known files
  // --shard: the JSON lines end with the shard object, and the text log of
  // any shard but the first leaves out the header row.
  std::optional<TShardPlace> Shard;
};

struct TSolutionArg {
  QString Directory; // absolute and clean
  QString Name;      // bare file name
  QString Given;     // as the command line gave it
};

// Everything a check needs from the command line.
struct TCheckOptions {
  std::vector<TSolutionArg> Files;
  QString InstanceDir;
  int Variant = 1;
  std::optional<QString> LogFile;
  TOutputOptions Output;
  int Jobs = 1; // solution files checked at once, 1 or more
  // --merge: Files are shards' JSON lines (or one run's) to join, and the
  // options above say what run they come from.
  bool Merge = false;
};

// What the arguments ask for.
struct TCommand {
  enum class Kind { Check, Help, Version, UsageError };
  Kind What = Kind::Check;
  TCheckOptions Options; // for Check
  QString Error;         // for UsageError: what is wrong
};
TCommand ParseCommandLine(const QStringList &args);

// The text --help shows.
QByteArray HelpText();
// What a wrong command line gets after its message: the usage line and a hint.
QByteArray UsageHint();
