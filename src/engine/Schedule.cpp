/*
 * Turns a solution line's OR fields into flat per-OR lists of surgery numbers, indexes those
 * numbers so each can be looked up to its OR, and lists numbers planned more than once.
 * BuildSchedule clears the schedule and appends one list per field through BreakApartInIntegers,
 * so lists are filled strictly in order. TSlotIndex::Build maps each number to its 0-based OR
 * through a direct table for small non-negative numbers and an open-addressing hash for the rest,
 * and stops at the first number seen twice. FindDuplicates reports such numbers with their 1-based
 * ORs.
 */
#include "engine/Schedule.h"

#include "utils/Failure.h"
#include "utils/UtilsU.h"

#include <QHash>

#include <algorithm>

std::span<const int32_t> TScheduledSurgsArray::List(size_t r) const {
  // List 0 starts at 0 and list r starts where list r - 1 ended, so Ends must hold at least r + 1
  // entries.
  const size_t begin = r == 0 ? 0 : Ends[r - 1];
  return {Numbers.data() + begin, Ends[r] - begin};
}

void TScheduledSurgsArray::Clear() {
  Numbers.clear();
  Ends.clear();
}

namespace {

// The pieces between single separator characters, in one pass: a piece of
// one to nine decimal digits is the value IsInteger gives for it; any other
// piece goes through StrToInt with its general syntax and its failure.
// REQUIRES: separator is not a decimal digit.
void AppendPieces(std::vector<int32_t> &Numbers, QStringView BaseString, char16_t separator) {
  const char16_t *p = BaseString.utf16();
  const char16_t *const end = p + BaseString.size();
  for (;;) {
    const char16_t *const start = p;
    int32_t value = 0;
    uint32_t digit;
    // At most nine digits are taken, so value stays below 10^9 and cannot overflow int32_t; a
    // tenth digit leaves p on a digit, which sends the piece to StrToInt.
    const char16_t *const most = end - p > 9 ? p + 9 : end;
    // Subtracting '0' in unsigned arithmetic wraps every character below '0' to a large value, so
    // one comparison with 9 tests for a digit.
    while (p != most && (digit = uint32_t(*p) - u'0') <= 9) {
      value = value * 10 + int32_t(digit);
      ++p;
    }
    // An empty piece, or one whose digits stop before a separator or the end, is rescanned up to
    // the next separator and given to StrToInt. For "12 3x 4", 12 and 4 take the fast path and
    // "3x" goes to StrToInt.
    if (p == start || (p != end && *p != separator)) {
      while (p != end && *p != separator)
        ++p;
      value = StrToInt(QStringView(start, p - start));
    }
    Numbers.push_back(value);
    if (p == end)
      return;
    // Steps over the separator; a trailing separator leaves an empty last piece, which reaches
    // StrToInt.
    ++p;
  }
}

} // namespace

void BreakApartInIntegers(TScheduledSurgsArray &Schedule, QStringView BaseString, QStringView BreakString,
                          size_t Index) {
  (void)Index;
  // A single non-digit separator takes the one-pass scanner; any other BreakString is split by
  // repeated search.
  if (!BaseString.isEmpty() && BreakString.size() == 1 && !BreakString.front().isDigit()) {
    AppendPieces(Schedule.Numbers, BaseString, BreakString.front().unicode());
  } else if (!BaseString.isEmpty()) {
    for (;;) {
      // An empty BreakString is never searched for, so the whole remainder becomes one piece.
      const qsizetype at = BreakString.isEmpty() ? -1 : BaseString.indexOf(BreakString);
      if (at < 0) {
        Schedule.Numbers.push_back(StrToInt(BaseString));
        break;
      }
      Schedule.Numbers.push_back(StrToInt(BaseString.left(at)));
      BaseString = BaseString.mid(at + BreakString.size());
    }
  }
  // The list is closed even when BaseString is empty, which gives that OR an empty list.
  Schedule.Ends.push_back(Schedule.Numbers.size());
}

void BuildSchedule(TScheduledSurgsArray &Schedule, const std::vector<QStringView> &SLF, int32_t NumORs) {
  if (NumORs < 0)
    ThrowRangeCheckError();
  Schedule.Clear();
  // Field 0 is skipped: OR j comes from field j.
  for (int32_t j = 1; j <= NumORs; ++j) {
    if (static_cast<size_t>(j) >= SLF.size())
      ThrowListIndexError(j);
    BreakApartInIntegers(Schedule, SLF[j], u" ", static_cast<size_t>(j - 1));
  }
}

void TSlotIndex::Reset(size_t planned, int32_t denseLimit) {
  size_t capacity = 16;
  // The smallest power of two, at least 16, that is at least twice the planned count: 10 numbers
  // give 32 slots. The table is then at most half full, so every probe reaches a free slot.
  while (capacity < 2 * planned)
    capacity *= 2;
  if (capacity > slots_.size())
    slots_.assign(capacity, TSlot{0, 0, 0});
  // slots_ only grows and its size is always a power of two, so this mask wraps probe indices.
  mask_ = slots_.size() - 1;
  const size_t dense = denseLimit >= 0 && denseLimit <= kMostDense ? size_t(denseLimit) + 1 : 0;
  if (dense > denseStamp_.size()) {
    denseStamp_.resize(dense, 0);
    denseOR_.resize(dense, 0);
  }
  if (denseStamp_.empty()) { // one entry, so the lookup never needs to ask whether there is a table
    denseStamp_.assign(1, 0);
    denseOR_.assign(1, 0);
  }
  denseLimit_ = dense == 0 ? 0 : uint32_t(dense - 1);
  hashed_ = false;
  // A slot or dense entry counts as filled only when its stamp equals generation_, so raising it
  // empties both tables without touching them.
  if (++generation_ == 0) { // wrapped: old stamps could look current
    for (TSlot &slot : slots_)
      slot.Stamp = 0;
    std::fill(denseStamp_.begin(), denseStamp_.end(), 0u);
    generation_ = 1;
  }
}

bool TSlotIndex::Insert(int32_t key, int32_t value) {
  hashed_ = true;
  for (size_t i = Home(key);; i = (i + 1) & mask_) {
    TSlot &slot = slots_[i];
    if (slot.Stamp != generation_) {
      slot = TSlot{generation_, key, value};
      return true;
    }
    if (slot.Key == key)
      return false;
  }
}

bool TSlotIndex::Build(const TScheduledSurgsArray &schedule, int32_t denseLimit) {
  Reset(schedule.Numbers.size(), denseLimit);
  const bool dense = denseLimit >= 0 && denseLimit <= kMostDense;
  for (size_t r = 0; r < schedule.Count(); ++r) {
    for (int32_t key : schedule.List(r)) {
      // A negative key turns into a large unsigned value and goes to the hash.
      if (dense && static_cast<uint32_t>(key) <= denseLimit_) {
        uint32_t &stamp = denseStamp_[static_cast<uint32_t>(key)];
        // A repeat in either table ends the build with false, leaving the index partly filled.
        if (stamp == generation_)
          return false;
        stamp = generation_;
        denseOR_[static_cast<uint32_t>(key)] = static_cast<int32_t>(r);
      } else if (!Insert(key, static_cast<int32_t>(r))) {
        return false;
      }
    }
  }
  return true;
}

int32_t TSlotIndex::FindHashed(int32_t key) const {
  for (size_t i = Home(key);; i = (i + 1) & mask_) {
    const TSlot &slot = slots_[i];
    // Keys are never removed, so the first slot not stamped this generation ends the search.
    if (slot.Stamp != generation_)
      return -1;
    if (slot.Key == key)
      return slot.Value;
  }
}

void FindDuplicates(const TScheduledSurgsArray &Schedule, std::vector<TDuplicateSurgery> &Out) {
  // Only on the rare line that has duplicates, so plain and simple.
  Out.clear();
  QHash<int32_t, size_t> seen; // number -> index into all
  std::vector<TDuplicateSurgery> all;
  for (size_t r = 0; r < Schedule.Count(); ++r) {
    for (int32_t number : Schedule.List(r)) {
      auto it = seen.find(number);
      if (it == seen.end()) {
        it = seen.insert(number, all.size());
        all.push_back({number, {}});
      }
      // ORs are 1-based and an OR is recorded once per listing, so a number listed twice in one OR
      // counts too. Lists {5, 7} and {7} give 7 with ORs 1 and 2.
      all[*it].ORs.push_back(static_cast<int32_t>(r + 1));
    }
  }
  // Duplicates come out in the order of their first listing.
  for (TDuplicateSurgery &d : all)
    if (d.ORs.size() > 1)
      Out.push_back(std::move(d));
}
