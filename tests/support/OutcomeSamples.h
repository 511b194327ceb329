#pragma once

#include "check/LineOutcome.h"
#include "risk/OutcomeRisk.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

// A hand-built outcome together with the storage its views and spans point into.
struct TSample {
  std::string Name; // for test output
  TLineOutcome Outcome;

  QString Path, SolutionLine, Instance, InstancePath, Text;
  std::vector<std::vector<int32_t>> Lists;
  std::vector<TOROutcome> ORs;
  std::vector<int32_t> Cancelled, Unknown;
  std::vector<TDuplicateSurgery> Duplicates;
  std::vector<QString> Tried;
};

// Tiny verbs that fill a sample; Done() points the outcome at the storage.
class SampleBuilder {
public:
  SampleBuilder(std::string name, OutcomeKind kind, const QString &file, const QString &path, int64_t line);

  SampleBuilder &Instance(const QString &name);
  SampleBuilder &InstancePath(const QString &path);
  // A result or invalid line; the totals follow from the ORs added later unless set here.
  SampleBuilder &Figures(int variant, double overtime, double idleTime, int32_t scheduled, int32_t cancelled,
                         double plannedTime, double cancelledTime);
  SampleBuilder &OR(std::vector<int32_t> surgeries, double plannedTime);
  SampleBuilder &CancelledSurgeries(std::vector<int32_t> numbers);
  SampleBuilder &UnknownSurgeries(std::vector<int32_t> numbers);
  SampleBuilder &Separator(QChar separator);
  SampleBuilder &ReasonOvertime(bool overtime);
  SampleBuilder &Duplicate(int32_t surgery, std::vector<int32_t> ORs);
  SampleBuilder &Tried(const QString &path);
  SampleBuilder &Unreadable(int64_t instanceLine, const QString &text);
  SampleBuilder &Errors(int32_t errors);
  SampleBuilder &Message(const QString &message);

  std::unique_ptr<TSample> Done();

private:
  std::unique_ptr<TSample> s_;
};

// Strings no renderer may break on: quotes, backslashes, NUL and other
// control characters, lone and reversed surrogates, U+0080 to U+00FF, markup.
std::vector<std::pair<std::string, QString>> HostileStrings();

// At least one outcome of every kind, several of them carrying hostile strings
// in every text they hold; no failure (it would end the run).
std::vector<std::unique_ptr<TSample>> SamplesOfEveryKind();

// The failure that ends a run in the middle of a solution file.
std::unique_ptr<TSample> FailureSample();

// The run's text log for these outcomes, as standard output carries it: the
// header row and every log line, UTF-8, each ending in LF.
QByteArray TextLogOf(const std::vector<const TLineOutcome *> &outcomes);

// Risk figures for a line of n ORs, sampled or not, distinct per field.
struct TSampleRisk {
  TLineRisk Line;
};
TSampleRisk RiskFor(size_t n, bool sampled);
