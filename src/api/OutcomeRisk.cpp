/*
 * Flattens each OR's risk-term indices into one list of indices, with an end offset and a running
 * sum per OR, then turns the list into one span per OR for ComputeLineRisk; the scratch buffers
 * are reused from call to call.
 */
#include "api/ApiInternal.h"

namespace varnolt {

void ComputeOutcomeRisk(const TLineOutcome &outcome, const TRiskSettings &settings, uint64_t streamKey,
                        TRiskScratch &scratch, TLineRisk &out) {
  const TInstanceData &instance = *outcome.InstanceData;
  const TInstanceRiskTerms &terms = instance.RiskTerms();
  scratch.Planned.clear();
  scratch.Ends.clear();
  scratch.Sums.clear();
  for (const TOROutcome &OR : outcome.ORs) {
    // Added up in the order they are handed on, as the figures' own sums are.
    TORSums sums;
    for (const int32_t number : OR.Surgeries) {
      const auto [first, last] = RiskTermsOf(instance, terms, number);
      for (uint32_t i = first; i < last; ++i) {
        scratch.Planned.push_back(i);
        sums.Add(terms.Sums[i]);
      }
    }
    scratch.Ends.push_back(scratch.Planned.size());
    scratch.Sums.push_back(sums);
  }
  scratch.ORs.clear();
  size_t begin = 0;
  // Spans are made only after all indices are pushed, since a push_back may reallocate Planned;
  // Ends {3, 5} gives spans [0, 3) and [3, 5).
  for (const size_t end : scratch.Ends) {
    scratch.ORs.emplace_back(scratch.Planned.data() + begin, end - begin);
    begin = end;
  }
  ComputeLineRisk(terms.Terms, scratch.ORs, scratch.Sums, double(outcome.ORCapacity), settings, streamKey, out);
}

} // namespace varnolt
