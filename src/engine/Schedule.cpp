#include "engine/Schedule.h"

#include "utils/Failure.h"
#include "utils/UtilsU.h"

TScheduledSurgsArray ScheduledSurgsArray;

std::span<const int32_t> TScheduledSurgsArray::List(size_t r) const {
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
void AppendPieces(QStringView BaseString, char16_t separator) {
  const char16_t *p = BaseString.utf16();
  const char16_t *const end = p + BaseString.size();
  for (;;) {
    const char16_t *const start = p;
    int32_t value = 0;
    uint32_t digit;
    while (p != end && p - start < 9 && (digit = uint32_t(*p) - u'0') <= 9) {
      value = value * 10 + int32_t(digit);
      ++p;
    }
    if (p == start || (p != end && *p != separator)) {
      while (p != end && *p != separator)
        ++p;
      value = StrToInt(QStringView(start, p - start));
    }
    ScheduledSurgsArray.Numbers.push_back(value);
    if (p == end)
      return;
    ++p;
  }
}

} // namespace

void BreakApartInIntegers(QStringView BaseString, QStringView BreakString, size_t Index) {
  (void)Index;
  if (!BaseString.isEmpty() && BreakString.size() == 1 && !BreakString.front().isDigit()) {
    AppendPieces(BaseString, BreakString.front().unicode());
  } else if (!BaseString.isEmpty()) {
    for (;;) {
      const qsizetype at = BreakString.isEmpty() ? -1 : BaseString.indexOf(BreakString);
      if (at < 0) {
        ScheduledSurgsArray.Numbers.push_back(StrToInt(BaseString));
        break;
      }
      ScheduledSurgsArray.Numbers.push_back(StrToInt(BaseString.left(at)));
      BaseString = BaseString.mid(at + BreakString.size());
    }
  }
  ScheduledSurgsArray.Ends.push_back(ScheduledSurgsArray.Numbers.size());
}

void BuildSchedule(const std::vector<QStringView> &SLF, int32_t NumORs) {
  if (NumORs < 0)
    ThrowRangeCheckError();
  ScheduledSurgsArray.Clear();
  for (int32_t j = 1; j <= NumORs; ++j) {
    if (static_cast<size_t>(j) >= SLF.size())
      ThrowListIndexError(j);
    BreakApartInIntegers(SLF[j], u" ", static_cast<size_t>(j - 1));
  }
}

namespace {

// Open addressing over the planned slots, reused from line to line: a slot
// belongs to the current line when its stamp is the current generation. One
// probe touches one cache line.
struct TSlotIndex {
  struct TSlot {
    uint32_t Stamp;
    int32_t Key, Value;
  };
  std::vector<TSlot> Slots;
  uint32_t Generation = 0;
  size_t Mask = 0;

  void Reset(size_t planned) {
    size_t capacity = 16;
    while (capacity < 2 * planned)
      capacity *= 2;
    if (capacity > Slots.size()) {
      Slots.assign(capacity, TSlot{0, 0, 0});
      Generation = 0;
    }
    Mask = Slots.size() - 1;
    if (++Generation == 0) { // wrapped: old stamps could look current
      for (TSlot &slot : Slots)
        slot.Stamp = 0;
      Generation = 1;
    }
  }

  size_t Home(int32_t key) const { return (static_cast<uint32_t>(key) * 0x9E3779B1u) & Mask; }

  // False when the key is there already.
  bool Insert(int32_t key, int32_t value) {
    for (size_t i = Home(key);; i = (i + 1) & Mask) {
      TSlot &slot = Slots[i];
      if (slot.Stamp != Generation) {
        slot = TSlot{Generation, key, value};
        return true;
      }
      if (slot.Key == key)
        return false;
    }
  }

  int32_t Find(int32_t key) const {
    for (size_t i = Home(key);; i = (i + 1) & Mask) {
      const TSlot &slot = Slots[i];
      if (slot.Stamp != Generation)
        return -1;
      if (slot.Key == key)
        return slot.Value;
    }
  }
};

TSlotIndex SlotIndex;

} // namespace

bool HasDuplicateSurgery() {
  SlotIndex.Reset(ScheduledSurgsArray.Numbers.size());
  for (size_t r = 0; r < ScheduledSurgsArray.Count(); ++r)
    for (int32_t number : ScheduledSurgsArray.List(r))
      if (!SlotIndex.Insert(number, static_cast<int32_t>(r)))
        return true;
  return false;
}

int32_t ScheduledOR(int32_t SurgNum) { return SlotIndex.Find(SurgNum); }
