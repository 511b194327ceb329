/*
 * Groups an instance's surgery lines by number into risk terms and, when the numbers are close
 * together, builds lookup tables indexed by number. BuildRiskTerms stably sorts the lines by
 * number, records where each number's group ends, then fills Dense and, if every number has one
 * line, DenseSingle. RiskTermsOf passes BuildRiskTerms to the instance's Derived.
 */
#include "risk/InstanceRisk.h"

#include <algorithm>

namespace {

// A table of numbers is kept when it is at most this many times the lines, plus a little.
constexpr int64_t kDenseFactor = 4, kDenseSlack = 1024;

} // namespace

static_assert(sizeof(TSurgeryTerms) + sizeof(TSurgerySums) + 4 * sizeof(uint32_t) <=
                  TInstanceData::kDerivedBytesPerLine,
              "the instance cache's budget counts the risk terms");

const TInstanceRiskTerms &RiskTermsOf(const TInstanceData &data) {
  return data.Derived<TInstanceRiskTerms>(BuildRiskTerms);
}

TInstanceRiskTerms BuildRiskTerms(const TInstanceData &data) {
  TInstanceRiskTerms risk;
  std::vector<std::pair<int32_t, uint32_t>> byNumber; // number, index into Lines
  for (size_t i = 0; i < data.Lines.size(); ++i)
    if (data.Lines[i].What == TInstanceData::Kind::Surgery)
      byNumber.emplace_back(data.Lines[i].SurgNum, uint32_t(i));
  // The stable sort keeps file order among lines sharing a number.
  std::stable_sort(byNumber.begin(), byNumber.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  risk.Terms.reserve(byNumber.size());
  risk.Sums.reserve(byNumber.size());
  risk.LineOf.reserve(byNumber.size());
  risk.Ends.reserve(data.SortedNumbers.size());
  for (size_t k = 0; k < byNumber.size(); ++k) {
    const TInstanceData::Line &line = data.Lines[byNumber[k].second];
    risk.Terms.push_back(SurgeryTerms({line.P1, line.P2, line.P3}));
    risk.Sums.push_back(risk.Terms.back());
    risk.LineOf.push_back(byNumber[k].second);
    // One Ends entry is added at the last line of each distinct number.
    if (k + 1 == byNumber.size() || byNumber[k + 1].first != byNumber[k].first)
      risk.Ends.push_back(uint32_t(k + 1));
  }
  const std::vector<int32_t> &numbers = data.SortedNumbers;
  if (numbers.empty())
    return risk;
  const int64_t span = int64_t(numbers.back()) - numbers.front() + 1;
  // For example, 100 numbers spanning 10..5000 give 4991 > 4*100+1024 = 1424, so no table is
  // built.
  if (span > kDenseFactor * int64_t(numbers.size()) + kDenseSlack)
    return risk;
  risk.DenseFirst = numbers.front();
  risk.Dense.assign(size_t(span), {0, 0});
  for (size_t k = 0; k < numbers.size() && k < risk.Ends.size(); ++k)
    risk.Dense[size_t(int64_t(numbers[k]) - risk.DenseFirst)] = {k == 0 ? 0 : risk.Ends[k - 1], risk.Ends[k]};
  // Equal sizes mean each number has exactly one line, which DenseSingle relies on.
  if (risk.Terms.size() != risk.Ends.size())
    return risk;
  risk.DenseSingle.assign(risk.Dense.size(), TInstanceRiskTerms::kNoTerm);
  for (size_t at = 0; at < risk.Dense.size(); ++at)
    if (risk.Dense[at].second > risk.Dense[at].first)
      risk.DenseSingle[at] = risk.Dense[at].first;
  return risk;
}
