#pragma once

#include "check/LineOutcome.h"
#include "report/OutcomeJson.h"
#include "risk/OutcomeRisk.h"
#include "utils/JsonReader.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The JSON lines read back: each object as the outcome (and risk figures)
// it was written from, so that every renderer can take it again. Only the
// keys the writer writes are read; that what was read writes the same bytes
// again is for the caller to check (AppendOutcomeJson), which also catches
// a line edited by hand.

// One outcome object read back. Its outcome's views point into its own
// storage, so it is neither copied nor moved.
class TSavedOutcome {
public:
  TSavedOutcome() = default;
  TSavedOutcome(const TSavedOutcome &) = delete;
  TSavedOutcome &operator=(const TSavedOutcome &) = delete;

  TLineOutcome Outcome;
  // The line's risk figures, for a result or invalid line that has them.
  const TLineRisk *Risk() const { return hasRisk_ ? &risk_ : nullptr; }
  // The same, for a caller that adds the notes the saved figures do not show.
  TLineRisk *MutableRisk() { return hasRisk_ ? &risk_ : nullptr; }

  // Reads the object as an outcome; false with what is wrong.
  bool Read(const JsonValue &object, QString &why);

private:
  QString path_, instance_, instancePath_, text_;
  std::vector<std::vector<int32_t>> surgeries_;
  std::vector<TOROutcome> ors_;
  std::vector<int32_t> cancelled_, unknown_;
  std::vector<TDuplicateSurgery> duplicates_;
  std::vector<QString> tried_, log_;
  bool hasRisk_ = false;
  TLineRisk risk_;
};

// The totals an object ending a run or a shard carries.
struct TSavedTotals {
  int64_t Files = 0, Lines = 0, Results = 0, Invalid = 0, Messages = 0;
  std::optional<int64_t> Failures; // the summary's, with --keep-going
  int64_t ExitStatus = 0;
};

// The object that ends a shard's JSON lines.
struct TSavedShard {
  TShardPlace Place;
  bool Complete = false;
  TSavedTotals Totals;
};

// What kind a JSON line's object is: its "kind" key, or empty.
QString SavedKind(const JsonValue &object);
// Reads a summary or shard object; false with what is wrong.
bool ReadSavedSummary(const JsonValue &object, TSavedTotals &totals, QString &why);
bool ReadSavedShard(const JsonValue &object, TSavedShard &shard, QString &why);
