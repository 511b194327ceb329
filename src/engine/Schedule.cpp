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

void BreakApartInIntegers(QStringView BaseString, QStringView BreakString, size_t Index) {
  (void)Index;
  if (!BaseString.isEmpty()) {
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
// belongs to the current line when its stamp is the current generation.
struct TSlotIndex {
  std::vector<int32_t> Keys, Values;
  std::vector<uint32_t> Stamps;
  uint32_t Generation = 0;
  size_t Mask = 0;

  void Reset(size_t planned) {
    size_t capacity = 16;
    while (capacity < 2 * planned)
      capacity *= 2;
    if (capacity > Keys.size()) {
      Keys.assign(capacity, 0);
      Values.assign(capacity, 0);
      Stamps.assign(capacity, 0);
      Generation = 0;
    }
    Mask = Keys.size() - 1;
    if (++Generation == 0) { // wrapped: old stamps could look current
      std::fill(Stamps.begin(), Stamps.end(), 0);
      Generation = 1;
    }
  }

  size_t Home(int32_t key) const {
    return (static_cast<uint32_t>(key) * 0x9E3779B1u) & Mask;
  }

  // False when the key is there already.
  bool Insert(int32_t key, int32_t value) {
    for (size_t i = Home(key);; i = (i + 1) & Mask) {
      if (Stamps[i] != Generation) {
        Stamps[i] = Generation;
        Keys[i] = key;
        Values[i] = value;
        return true;
      }
      if (Keys[i] == key)
        return false;
    }
  }

  int32_t Find(int32_t key) const {
    for (size_t i = Home(key);; i = (i + 1) & Mask) {
      if (Stamps[i] != Generation)
        return -1;
      if (Keys[i] == key)
        return Values[i];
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
