#pragma once

#include <QStringView>

#include <cstdint>
#include <span>
#include <vector>

// The schedule of the current solution line: one list of surgery numbers per
// OR, list r from field r + 1, kept flat so a line allocates nothing.
struct TScheduledSurgsArray {
  std::vector<int32_t> Numbers;
  std::vector<size_t> Ends; // list r is Numbers[Ends[r-1] .. Ends[r])

  size_t Count() const { return Ends.size(); }
  std::span<const int32_t> List(size_t r) const;
  void Clear();
};

extern TScheduledSurgsArray ScheduledSurgsArray;

// Fills list Index with the integers of BaseString, separated by BreakString;
// throws the conversion failure for a piece that is not an integer.
// REQUIRES: Index == ScheduledSurgsArray.Count() (lists are filled in order).
void BreakApartInIntegers(QStringView BaseString, QStringView BreakString, size_t Index);

// Builds the schedule from fields 1 to NumORs, field by field: a negative
// count is the range-check failure, a missing field the list-index failure.
void BuildSchedule(const std::vector<QStringView> &SLF, int32_t NumORs);

// True when some surgery stands in two slots. Otherwise indexes the schedule
// for ScheduledOR().
bool HasDuplicateSurgery();

// The OR that plans SurgNum, or -1.
// REQUIRES: HasDuplicateSurgery() returned false for the current schedule.
int32_t ScheduledOR(int32_t SurgNum);
