#include "risk/LineRisk.h"

const TLineRisk *TLineRiskMaker::Of(const TLineOutcome &outcome) {
  const bool figures = outcome.Kind == OutcomeKind::Result || outcome.Kind == OutcomeKind::Invalid;
  if (!figures || !outcome.InstanceData)
    return nullptr;
  const TInstanceData &instance = *outcome.InstanceData;
  const TInstanceRiskTerms &terms = RiskTermsOf(instance);
  // Each OR's terms are added up as they are handed on.
  planned_.clear();
  ends_.clear();
  sums_.clear();
  const TSurgerySums *const all = terms.Sums.data();
  if (terms.Terms.size() == terms.Ends.size()) {
    // One line per number, so at most one term per planned surgery: written
    // straight into room made for all of them (this runs for every surgery).
    const auto plan = [&](auto termOf) {
      size_t planned = 0;
      for (const TOROutcome &OR : outcome.ORs)
        planned += OR.Surgeries.size();
      planned_.resize(planned);
      uint32_t *const start = planned_.data();
      uint32_t *out = start;
      for (const TOROutcome &OR : outcome.ORs) {
        TORSums sums;
        for (const int32_t number : OR.Surgeries) {
          const uint32_t term = termOf(number);
          if (term != TInstanceRiskTerms::kNoTerm) [[likely]] {
            *out++ = term;
            sums.Add(all[term]);
          }
        }
        ends_.push_back(size_t(out - start));
        sums_.push_back(sums);
      }
      planned_.resize(size_t(out - start));
    };
    if (!terms.DenseSingle.empty()) {
      // The table's place held in registers: the stores of the plan could alias DenseFirst.
      plan([table = terms.DenseSingle.data(), size = terms.DenseSingle.size(),
            first = terms.DenseFirst](int32_t number) {
        const uint64_t at = uint64_t(int64_t(number) - first);
        return at < size ? table[at] : TInstanceRiskTerms::kNoTerm;
      });
    } else {
      plan([&](int32_t number) {
        const auto [first, last] = RiskTermsOf(instance, terms, number);
        return last > first ? first : TInstanceRiskTerms::kNoTerm;
      });
    }
  } else {
    for (const TOROutcome &OR : outcome.ORs) {
      // Every instance line of a planned number, as the rows add them up.
      TORSums sums;
      for (const int32_t number : OR.Surgeries) {
        const auto [first, last] = RiskTermsOf(instance, terms, number);
        for (uint32_t i = first; i < last; ++i) {
          planned_.push_back(i);
          sums.Add(all[i]);
        }
      }
      ends_.push_back(planned_.size());
      sums_.push_back(sums);
    }
  }
  ors_.clear();
  size_t begin = 0;
  for (const size_t end : ends_) {
    ors_.emplace_back(planned_.data() + begin, end - begin);
    begin = end;
  }
  const TRiskSettings &settings = settings_;
  const uint64_t key = settings.Samples > 0 ? LineStreamKey(settings.Seed, outcome.File, outcome.Line) : 0;
  ComputeLineRisk(terms.Terms, ors_, sums_, double(outcome.ORCapacity), settings, key, risk_);
  return &risk_;
}
