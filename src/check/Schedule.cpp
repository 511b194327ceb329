#include "check/Schedule.h"

#include "utils/Failure.h"
#include "utils/UtilsU.h"

#include <QHash>

#include <algorithm>

std::span<const int32_t> TScheduledSurgsArray::List(size_t r) const {
  const size_t begin = r == 0 ? 0 : Ends[r - 1];
  return {Numbers.data() + begin, Ends[r] - begin};
}

void TScheduledSurgsArray::Clear() {
  Numbers.clear();
  Ends.clear();
}

namespace {

// The pieces of one field, from p up to the next tab or the line's end,
// each piece between single blanks: a piece of one to nine decimal digits
// is the value IsInteger gives for it; any other piece goes through StrToInt
// with its general syntax and its failure. Each is added to Index as planned
// by OR; unique turns false when one was there before. Returns where the
// field ends.
// REQUIRES: p != end, *p != '\t' (the field is not empty), *end == 0.
const char16_t *AppendPieces(std::vector<int32_t> &Numbers, TSlotIndex &Index, int32_t OR, bool &unique,
                             const char16_t *p, const char16_t *const end) {
  for (;;) {
    const char16_t *const start = p;
    uint32_t value = 0, digit;
    // The terminating null ends the digits at the line's end.
    while ((digit = uint32_t(*p) - u'0') <= 9) {
      value = value * 10 + digit;
      ++p;
    }
    // One to nine digits (no digit wraps around), then a blank or a tab,
    // or the null at the end of the line.
    const char16_t stop = *p;
    if (size_t(p - start) - 1 >= 9 || (stop != u' ' && stop != u'\t' && (stop != 0 || p != end))) [[unlikely]] {
      while (p != end && *p != u' ' && *p != u'\t')
        ++p;
      value = uint32_t(StrToInt(QStringView(start, p - start)));
    }
    Numbers.push_back(int32_t(value));
    unique &= Index.Add(int32_t(value), OR);
    if (*p != u' ') // a tab, or the null at the end
      return p;
    ++p;
  }
}

const char16_t *FindTab(const char16_t *p, const char16_t *const end) {
  while (p != end && *p != u'\t')
    ++p;
  return p;
}

} // namespace

QStringView InstanceNameOf(QStringView SF) {
  return SF.first(FindTab(SF.utf16(), SF.utf16() + SF.size()) - SF.utf16());
}

bool BuildSchedule(TScheduledSurgsArray &Schedule, TSlotIndex &Index, const QString &SF, int32_t NumORs,
                   int32_t denseLimit) {
  if (NumORs < 0)
    ThrowRangeCheckError();
  Schedule.Clear();
  Index.Begin(denseLimit);
  bool unique = true;
  // One pass over the line: the fields are not split apart first.
  const char16_t *const begin = reinterpret_cast<const char16_t *>(SF.utf16()); // null-terminated
  const char16_t *const end = begin + SF.size();
  const char16_t *p = FindTab(begin, end);
  for (int32_t j = 1; j <= NumORs; ++j) {
    if (p == end)
      ThrowListIndexError(j);
    ++p; // the tab before field j
    if (p != end && *p != u'\t')
      p = AppendPieces(Schedule.Numbers, Index, j - 1, unique, p, end);
    Schedule.Ends.push_back(Schedule.Numbers.size());
  }
  return unique;
}

TFailureCause ScheduleFault(const QString &SF, int32_t NumORs) {
  TFailureCause cause;
  if (NumORs < 0) {
    cause.What = TFailureCause::Kind::NegativeORCount;
    cause.ORs = NumORs;
    return cause;
  }
  const QStringView line(SF);
  qsizetype tab = line.indexOf(u'\t');
  for (int32_t j = 1; j <= NumORs; ++j) {
    if (tab < 0) {
      cause.What = TFailureCause::Kind::MissingORField;
      cause.OR = j;
      cause.Fields = j - 1;
      cause.ORs = NumORs;
      return cause;
    }
    const qsizetype next = line.indexOf(u'\t', tab + 1);
    const QStringView field = line.sliced(tab + 1, (next < 0 ? line.size() : next) - tab - 1);
    tab = next;
    if (field.isEmpty())
      continue;
    // The pieces between single blanks: one to nine digits, or what StrToInt takes.
    for (const QStringView piece : field.split(u' ')) {
      const bool digits = piece.size() >= 1 && piece.size() <= 9 &&
                          std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
      if (digits)
        continue;
      try {
        StrToInt(piece);
      } catch (const PlatformError &) {
        cause.What = TFailureCause::Kind::ORNumber;
        cause.OR = j;
        cause.Text = field.toString();
        cause.Piece = piece.toString();
        return cause;
      }
    }
  }
  return cause;
}

void TSlotIndex::Begin(int32_t denseLimit) {
  const size_t dense = denseLimit >= 0 && denseLimit <= kMostDense ? size_t(denseLimit) + 1 : 0;
  if (dense > dense_.size())
    dense_.resize(dense, TDenseSlot{0, 0});
  if (dense_.empty()) // one entry, so the lookup never needs to ask whether there is a table
    dense_.assign(1, TDenseSlot{0, 0});
  denseLimit_ = dense == 0 ? 0 : uint32_t(dense - 1);
  hashed_ = 0;
  if (++generation_ == 0) { // wrapped: old stamps could look current
    for (TSlot &slot : slots_)
      slot.Stamp = 0;
    for (TDenseSlot &slot : dense_)
      slot.Stamp = 0;
    generation_ = 1;
  }
}

void TSlotIndex::Grow() {
  std::vector<TSlot> old(std::max<size_t>(16, 2 * slots_.size()), TSlot{0, 0, 0});
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const TSlot &moved : old) {
    if (moved.Stamp != generation_)
      continue;
    size_t i = Home(moved.Key);
    while (slots_[i].Stamp == generation_)
      i = (i + 1) & mask_;
    slots_[i] = moved;
  }
}

bool TSlotIndex::Insert(int32_t key, int32_t value) {
  if (2 * (hashed_ + 1) > slots_.size())
    Grow();
  for (size_t i = Home(key);; i = (i + 1) & mask_) {
    TSlot &slot = slots_[i];
    if (slot.Stamp != generation_) {
      slot = TSlot{generation_, key, value};
      ++hashed_;
      return true;
    }
    if (slot.Key == key)
      return false;
  }
}

bool TSlotIndex::Build(const TScheduledSurgsArray &schedule, int32_t denseLimit) {
  Begin(denseLimit);
  bool unique = true;
  for (size_t r = 0; r < schedule.Count(); ++r)
    for (const int32_t key : schedule.List(r))
      unique &= Add(key, static_cast<int32_t>(r));
  return unique;
}

int32_t TSlotIndex::FindHashed(int32_t key) const {
  for (size_t i = Home(key);; i = (i + 1) & mask_) {
    const TSlot &slot = slots_[i];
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
      all[*it].ORs.push_back(static_cast<int32_t>(r + 1));
    }
  }
  for (TDuplicateSurgery &d : all)
    if (d.ORs.size() > 1)
      Out.push_back(std::move(d));
}
