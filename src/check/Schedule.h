#pragma once

#include "check/LineOutcome.h"
#include "utils/Failure.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

// The schedule of one solution line: one list of surgery numbers per OR,
// list r from field r + 1, kept flat so a line allocates nothing.
struct TScheduledSurgsArray {
  std::vector<int32_t> Numbers;
  std::vector<size_t> Ends; // list r is Numbers[Ends[r-1] .. Ends[r])

  size_t Count() const { return Ends.size(); }
  std::span<const int32_t> List(size_t r) const;
  void Clear();
};

// Which OR plans each surgery number of a schedule without duplicates.
// Open addressing over the planned slots, reused from line to line.
class TSlotIndex {
public:
  // Indexes the schedule; false when some surgery stands in two slots.
  // Numbers from 0 to denseLimit (an instance's largest, when small) are
  // looked up in a plain table, the others by hashing.
  bool Build(const TScheduledSurgsArray &schedule, int32_t denseLimit = -1);
  // Starts an empty index that Add() fills, with the plain table as Build() has it.
  void Begin(int32_t denseLimit = -1);
  // Notes that OR value plans SurgNum; false when SurgNum was added before since Begin().
  bool Add(int32_t SurgNum, int32_t value) {
    const uint32_t at = static_cast<uint32_t>(SurgNum);
    if (at <= denseLimit_) {
      TDenseSlot &slot = dense_[at];
      if (slot.Stamp == generation_)
        return false;
      slot = TDenseSlot{generation_, value};
      return true;
    }
    return Insert(SurgNum, value);
  }
  // The OR that plans SurgNum, or -1.
  // REQUIRES: no duplicates in the current schedule (Build(), or every Add() since Begin(), returned true).
  int32_t Find(int32_t SurgNum) const {
    // A number is in the table or in the hash, never in both; the table's
    // stamps are current only for numbers this schedule put there.
    const uint32_t at = static_cast<uint32_t>(SurgNum);
    if (at <= denseLimit_ && dense_[at].Stamp == generation_)
      return dense_[at].Value;
    return hashed_ != 0 ? FindHashed(SurgNum) : -1;
  }
  // Whether every number from smallest to largest is looked up in the plain
  // table alone, so that Find() of them is FindInTable().
  bool TableHolds(int32_t smallest, int32_t largest) const {
    return smallest >= 0 && static_cast<uint32_t>(largest) <= denseLimit_;
  }
  // REQUIRES: as Find(), and TableHolds() of a range that holds SurgNum.
  int32_t FindInTable(int32_t SurgNum) const {
    const TDenseSlot &slot = dense_[static_cast<uint32_t>(SurgNum)];
    return slot.Stamp == generation_ ? slot.Value : -1;
  }
  // The largest table the plain lookup uses (a few hundred kilobytes).
  static constexpr int32_t kMostDense = 1 << 16;

private:
  struct TSlot {
    uint32_t Stamp;
    int32_t Key, Value;
  };
  struct TDenseSlot {
    uint32_t Stamp;
    int32_t Value;
  };
  int32_t FindHashed(int32_t SurgNum) const;
  bool Insert(int32_t key, int32_t value);
  void Grow();
  std::vector<TDenseSlot> dense_; // indexed by the number; one entry at least
  uint32_t denseLimit_ = 0;       // the table's last number for this schedule
  size_t hashed_ = 0;             // how many numbers went to the hash table
  size_t Home(int32_t key) const { return (static_cast<uint32_t>(key) * 0x9E3779B1u) & mask_; }
  std::vector<TSlot> slots_; // at most half full
  uint32_t generation_ = 0;
  size_t mask_ = 0;
};

// Field 0 of a solution line: the text before its first tab, or all of it.
QStringView InstanceNameOf(QStringView SF);

// Builds the schedule from fields 1 to NumORs of the solution line SF
// (fields separated by tabs), field by field, and indexes it in Index as
// Build(Schedule, denseLimit) does; false when some surgery stands in two
// slots. The surgery numbers of a field stand between single blanks, and a
// piece that is not an integer is the conversion failure; a negative count
// is the range-check failure, a missing field the list-index failure.
bool BuildSchedule(TScheduledSurgsArray &Schedule, TSlotIndex &Index, const QString &SF, int32_t NumORs,
                   int32_t denseLimit = -1);

// What made BuildSchedule(Schedule, Index, SF, NumORs) fail: the first OR
// field that lacks or holds a piece that is no number, found afresh (only a
// failing line is looked at again). REQUIRES: BuildSchedule failed on SF.
TFailureCause ScheduleFault(const QString &SF, int32_t NumORs);

// The same from lists already apart: Lists[j - 1] (a range of numbers) stands
// for field j, with the same failures where the line would have them.
template <class TLists>
bool BuildScheduleFromLists(TScheduledSurgsArray &Schedule, TSlotIndex &Index, const TLists &Lists, int32_t NumORs,
                            int32_t denseLimit = -1) {
  if (NumORs < 0)
    ThrowRangeCheckError();
  const size_t ORs = size_t(NumORs);
  if (ORs > std::size(Lists))
    ThrowListIndexError(int32_t(std::size(Lists)) + 1); // the first field the line lacks
  size_t planned = 0;
  for (size_t r = 0; r < ORs; ++r)
    planned += std::size(Lists[r]);
  // Sized once, then filled in place.
  Schedule.Numbers.resize(planned);
  Schedule.Ends.resize(ORs);
  Index.Begin(denseLimit);
  bool unique = true;
  int32_t *const numbers = Schedule.Numbers.data();
  size_t at = 0;
  for (size_t r = 0; r < ORs; ++r) {
    for (const int32_t SurgNum : Lists[r]) {
      numbers[at++] = SurgNum;
      unique &= Index.Add(SurgNum, int32_t(r));
    }
    Schedule.Ends[r] = at;
  }
  return unique;
}

// Every number the schedule lists more than once, in order of first
// appearance, with each OR (1-based) that lists it, once per listing.
void FindDuplicates(const TScheduledSurgsArray &Schedule, std::vector<TDuplicateSurgery> &Out);
