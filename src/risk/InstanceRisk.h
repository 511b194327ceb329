#pragma once

#include "check/Instance.h"
#include "risk/Risk.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// What the overtime risk figures need of an instance's surgery lines, worked
// out once per instance: each line's terms, grouped by surgery number.
struct TInstanceRiskTerms {
  std::vector<TSurgeryTerms> Terms; // grouped by number, in the order of SortedNumbers; file order within one
  std::vector<TSurgerySums> Sums;   // Terms[i]'s sums alone: half the memory to go through per line
  std::vector<uint32_t> Ends;       // SortedNumbers[k]'s lines are Terms[Ends[k-1] .. Ends[k])
  std::vector<uint32_t> LineOf;     // the index into Lines of Terms[i]'s surgery line
  // When the numbers are dense: number - DenseFirst -> its lines' [first, last) of Terms, empty for none.
  int32_t DenseFirst = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Dense;
  // When the numbers are dense and each has one line: number - DenseFirst -> its term, kNoTerm for none.
  static constexpr uint32_t kNoTerm = UINT32_MAX;
  std::vector<uint32_t> DenseSingle;
};

// The instance's risk terms, worked out the first time any thread asks.
const TInstanceRiskTerms &RiskTermsOf(const TInstanceData &data);
// Works them out from the surgery lines and SortedNumbers.
TInstanceRiskTerms BuildRiskTerms(const TInstanceData &data);

// The terms of every surgery line whose number is `number`, as [first, last)
// of risk.Terms, where risk is RiskTermsOf(data), asked once by the caller:
// this runs for every planned surgery.
inline std::pair<uint32_t, uint32_t> RiskTermsOf(const TInstanceData &data, const TInstanceRiskTerms &risk,
                                                 int32_t number) {
  if (!risk.Dense.empty()) {
    const uint64_t at = uint64_t(int64_t(number) - risk.DenseFirst);
    return at < risk.Dense.size() ? risk.Dense[at] : std::pair<uint32_t, uint32_t>{0, 0};
  }
  const auto found = std::lower_bound(data.SortedNumbers.begin(), data.SortedNumbers.end(), number);
  if (found == data.SortedNumbers.end() || *found != number)
    return {0, 0};
  const size_t k = size_t(found - data.SortedNumbers.begin());
  if (k >= risk.Ends.size()) // data not from ReadInstance
    return {0, 0};
  return {k == 0 ? 0 : risk.Ends[k - 1], risk.Ends[k]};
}
