// The library judges most schedules by their instance's lines instead of as
// a run of the line they stand for; the two must give the same outcome.

#include "api/ApiInternal.h"
#include "check/Schedule.h"

#include "OutcomeFacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using varnolt::Instance;
using varnolt::Outcome;
using varnolt::Schedule;
using varnolt::Surgery;
using varnolt::Variant;

// A random instance: numbers dense from 1, shuffled, with gaps, from 0,
// negative, beyond the plain table or repeated; durations ordinary, spread
// far apart (sums in extended precision), or near the top of a double's
// range (sums that go beyond it).
Instance RandomInstance(std::mt19937 &random, int round) {
  const int32_t ors = int32_t(random() % 6);
  const int count = int(random() % 30);
  std::vector<int32_t> numbers;
  for (int k = 1; k <= count; ++k)
    numbers.push_back(k);
  switch (round % 6) {
  case 0:
    break;
  case 1:
    std::shuffle(numbers.begin(), numbers.end(), random);
    break;
  case 2:
    for (int32_t &n : numbers)
      n = n * 7 - 7; // from 0, with gaps
    std::shuffle(numbers.begin(), numbers.end(), random);
    break;
  case 3:
    if (!numbers.empty())
      numbers[random() % numbers.size()] = (random() % 2) != 0 ? -5 : TSlotIndex::kMostDense + 1;
    break;
  case 4:
    if (numbers.size() > 1)
      numbers[1] = numbers[0]; // one number on two lines
    break;
  case 5:
    std::shuffle(numbers.begin(), numbers.end(), random);
    break;
  }
  std::vector<Surgery> lines;
  for (const int32_t n : numbers) {
    Surgery s{n, 3.5 + double(random() % 100) / 60.0, 0.1 + double(random() % 50) / 100.0,
              10.0 + double(random() % 30)};
    if (round % 5 == 3 && random() % 4 == 0)
      s.p3 = (random() % 2) != 0 ? 1e-9 : -30; // tiny and negative durations: sums in extended precision
    if (round % 7 == 6 && random() % 3 == 0)
      s.p1 = 709.0; // about 8e307: two of them go beyond a double
    lines.push_back(s);
  }
  return Instance(ors, lines, "random");
}

// A random schedule of the instance's numbers, most of them planned once,
// with now and then an unknown number, a number planned twice, a list
// fewer or more than the ORs.
Schedule RandomSchedule(std::mt19937 &random, const Instance &instance) {
  size_t lists = size_t(instance.Ors());
  const auto twist = random() % 10;
  if (twist == 0 && lists > 0)
    --lists;
  if (twist == 1)
    ++lists;
  Schedule schedule(lists);
  if (lists == 0)
    return schedule;
  for (const Surgery &s : instance.Surgeries())
    if (random() % 10 != 0)
      schedule[random() % lists].push_back(s.number);
  for (std::vector<int32_t> &list : schedule)
    std::shuffle(list.begin(), list.end(), random);
  if (twist == 2)
    schedule[random() % lists].push_back(99999);
  if (twist == 3 && !instance.Surgeries().empty())
    schedule[random() % lists].push_back(instance.Surgeries()[random() % instance.Surgeries().size()].number);
  return schedule;
}

// The outcome, or the failure's message.
std::string Judged(const Instance &instance, const Schedule &schedule, Variant variant, Outcome &out, bool figuresOnly,
                   bool byLine) {
  try {
    varnolt::EvaluateLists(instance, varnolt::TScheduleLists(schedule), variant, out, {"random.sol"}, nullptr,
                           figuresOnly, true, byLine);
    return Facts(out);
  } catch (const varnolt::Error &failure) {
    return std::string("failure: ") + failure.what();
  }
}

// Whether a schedule goes the faster way: the instance's lines are all
// readable and distinct from 0 on, and the schedule plans each at most once.
bool GoesByLine(const Instance &instance, const Schedule &schedule) {
  if (!varnolt::EvaluatesByLine(instance) || schedule.size() < size_t(instance.Ors()))
    return false;
  std::set<int32_t> known, planned;
  for (const Surgery &s : instance.Surgeries())
    known.insert(s.number);
  if (!known.empty() && (*known.begin() < 0 || *known.rbegin() > TSlotIndex::kMostDense))
    return false;
  for (size_t r = 0; r < size_t(instance.Ors()); ++r)
    for (const int32_t n : schedule[r])
      if (!known.count(n) || !planned.insert(n).second)
        return false;
  return true;
}

} // namespace

// Bit for bit and field for field, also for the lines that cannot go the
// faster way (they fall back after part of the work) and for failures;
// one outcome is reused all along, as a solver reuses it.
TEST(JudgeByLine, GivesTheOutcomeOfARunOfTheLine) {
  std::mt19937 random(2026);
  Outcome reused, reusedFigures, runFigures;
  int fast = 0, failures = 0, others = 0;
  for (int round = 0; round < 400; ++round) {
    const Instance instance = RandomInstance(random, round);
    for (int k = 0; k < 8; ++k) {
      const Schedule schedule = RandomSchedule(random, instance);
      const Variant variant = random() % 2 != 0 ? Variant::A : Variant::B;
      Outcome fresh;
      const std::string expected = Judged(instance, schedule, variant, fresh, false, false);
      ASSERT_EQ(Judged(instance, schedule, variant, reused, false, true), expected)
          << "round " << round << ", schedule " << k;
      // Without the lists, as the population and risk calls judge lines.
      ASSERT_EQ(Judged(instance, schedule, variant, reusedFigures, true, true),
                Judged(instance, schedule, variant, runFigures, true, false))
          << "round " << round << ", schedule " << k;
      fast += GoesByLine(instance, schedule);
      failures += expected.rfind("failure: ", 0) == 0;
      others += !GoesByLine(instance, schedule);
    }
  }
  // The draw reaches every way: by line, falling back, and failing.
  EXPECT_GT(fast, 1000);
  EXPECT_GT(others, 300);
  EXPECT_GT(failures, 50);
}
