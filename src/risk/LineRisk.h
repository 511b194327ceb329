#pragma once

#include "check/LineOutcome.h"
#include "risk/InstanceRisk.h"
#include "risk/Risk.h"

#include <span>
#include <vector>

// A result or invalid line's risk figures, worked out from the risk terms
// of its instance as the checker writes them; reused from line to line, so
// that a run makes no allocation per line once it has seen its largest.
class TLineRiskMaker {
public:
  explicit TLineRiskMaker(const TRiskSettings &settings) : settings_(settings) {}
  // The figures of the outcome's line, or null for an outcome that has none
  // (another kind, or no instance data). Valid until the next call.
  const TLineRisk *Of(const TLineOutcome &outcome);

private:
  TRiskSettings settings_;
  TLineRisk risk_;
  std::vector<uint32_t> planned_; // indices into the instance's risk terms, OR after OR
  std::vector<size_t> ends_;
  std::vector<std::span<const uint32_t>> ors_;
  std::vector<TORSums> sums_; // each OR's terms added up as they are handed on
};
