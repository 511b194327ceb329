#pragma once

// What the library's front ends (the shared library, the Python module)
// share beyond the public header: the engine's instance behind an Instance,
// and evaluation over schedules held in either form.

#include "varnolt/varnolt.h"

#include "check/Instance.h"
#include "check/LineOutcome.h"
#include "risk/Risk.h"

#include <QString>

#include <span>
#include <vector>

namespace varnolt {

struct Instance::Data {
  std::shared_ptr<const TInstanceData> Engine;
  QString QName, QPath; // the name solution lines give it; the file read, if any
  std::string Name;
  std::vector<Surgery> SurgeryLines;
  std::vector<double> Durations;
  // For an instance that evaluates by line (EvaluatesByLine()) whose numbers
  // lie from 0 to TSlotIndex::kMostDense: the line of each number, -1 where
  // no line has it. Empty otherwise.
  std::vector<int32_t> LineOfNumber;
};

// A schedule as lists of numbers: a vector per OR, or one flat array with
// each OR's end.
class TScheduleLists {
public:
  explicit TScheduleLists(std::span<const std::vector<int32_t>> lists) : vectors_(lists) {}
  TScheduleLists(std::span<const int32_t> numbers, std::span<const size_t> ends)
      : numbers_(numbers), ends_(ends), flat_(true) {}
  size_t size() const { return flat_ ? ends_.size() : vectors_.size(); }
  size_t Count() const { return size(); }
  std::span<const int32_t> operator[](size_t r) const {
    if (!flat_)
      return vectors_[r];
    const size_t begin = r == 0 ? 0 : ends_[r - 1];
    return numbers_.subspan(begin, ends_[r] - begin);
  }

private:
  std::span<const std::vector<int32_t>> vectors_;
  std::span<const int32_t> numbers_;
  std::span<const size_t> ends_;
  bool flat_ = false;
};

struct TRiskRequest {
  TLineRisk *Out = nullptr;
  TRiskSettings Settings;
  int64_t Line = 1; // the stream key's line; its file is the options' file
};

// Evaluate() over either form; with risk, a result or invalid line's risk figures go to risk->Out.
// With figuresOnly, out gets the line's figures and each OR's, but not the
// lists of surgeries (those of its ORs are left as they were). With orLists
// false, only the ORs' lists are left so: a caller that has the schedule has
// them, as OR r's surgeries are schedule[r] for r below Ors(). With byLine
// false, the line is judged as a run of it even where a faster way gives
// the same outcome (for the test that holds the two together).
void EvaluateLists(const Instance &instance, const TScheduleLists &schedule, Variant variant, Outcome &out,
                   const EvaluateOptions &options, const TRiskRequest *risk = nullptr, bool figuresOnly = false,
                   bool orLists = true, bool byLine = true);
// Risk() into the engine's own figures.
void RiskLists(const Instance &instance, const TScheduleLists &schedule, const RiskOptions &options, TLineRisk &out);

// A candidate's line figures, for populations.
struct TLineFigures {
  Kind kind = Kind::Result;
  double overtime = 0, idle_time = 0;
  int32_t scheduled = 0, cancelled = 0;
  double planned_time = 0, cancelled_time = 0;
  std::span<const double> or_planned_time; // valid until the thread's next evaluation
};
// Whether EvaluateByLine() takes the instance's candidates: its lines are
// all readable surgeries with distinct numbers, its OR count readable and
// not negative.
bool EvaluatesByLine(const Instance &instance);
// The figures of the candidate that plans the instance's j-th surgery in OR
// ORs[j] (0-based, -1 for cancelled), as EvaluateLists() gives them for the
// schedule it stands for (each OR's surgeries in instance order); false,
// with nothing set, where a sum goes beyond the range (evaluating that
// schedule gives the failure).
// REQUIRES: EvaluatesByLine(instance), -1 <= ORs[j] < instance.Ors() for every surgery j.
bool EvaluateByLine(const Instance &instance, const int64_t *ORs, Variant variant, TLineFigures &out);

// An Outcome of the calling thread's own, for callers that only look at it before their next call.
Outcome &ThreadScratchOutcome();

} // namespace varnolt

#include <atomic>
#include <string>
#include <thread>

namespace varnolt {

// varnolt-check with these arguments (the bytes a command line would give)
// on a thread of its own, its standard output read line by line as it comes.
class TCheckFilesRun {
public:
  explicit TCheckFilesRun(const std::vector<std::string> &args);
  // Stops the run after its current line when it has not ended, and waits for it.
  ~TCheckFilesRun();
  TCheckFilesRun(const TCheckFilesRun &) = delete;
  TCheckFilesRun &operator=(const TCheckFilesRun &) = delete;

  // The next line of standard output, without its LF; false at the end.
  bool NextLine(std::string &line);
  // After NextLine() gave false: the exit status and what standard error got.
  int ExitStatus() const { return status_; }
  const std::string &ErrorText() const { return error_; }

private:
  int read_ = -1, write_ = -1, err_ = -1;
  std::atomic<bool> stop_{false};
  int status_ = -1;
  std::string buffer_, error_;
  size_t at_ = 0;
  bool ended_ = false;
  std::thread thread_;
};

} // namespace varnolt
