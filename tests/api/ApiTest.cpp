/*
 * Google Test cases for the public varnolt API: Evaluate() outcomes with their kinds, logs and
 * failure messages, Instance checks and file reading, Risk() figures and their sampling key, and
 * one Instance used from many threads. Sample() builds a fixed instance whose parameters rise with
 * the surgery number, and RandomSchedule() spreads surgeries over ORs without repeats. Outcomes
 * are compared through their Facts() strings, so two outcomes count as equal when those strings
 * are.
 */
#include "varnolt/varnolt.h"

#include "OutcomeFacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using varnolt::Evaluate;
using varnolt::Instance;
using varnolt::Kind;
using varnolt::Outcome;
using varnolt::Schedule;
using varnolt::Surgery;
using varnolt::Variant;

// Surgery k gets p1 = 4 + 0.05k, p2 = 0.1 + 0.02k and p3 = 10 + k, so surgery 1 is {1, 4.05, 0.12,
// 11}.
Instance Sample(int32_t ors = 3, int surgeries = 12) {
  std::vector<Surgery> list;
  for (int k = 1; k <= surgeries; ++k)
    list.push_back({k, 4.0 + 0.05 * k, 0.1 + 0.02 * k, 10.0 + k});
  return Instance(ors, list, "sample");
}

Schedule RandomSchedule(std::mt19937 &random, int32_t ors, int surgeries) {
  Schedule schedule;
  schedule.resize(size_t(ors));
  for (int k = 1; k <= surgeries; ++k) {
    // One draw of ors + 1 outcomes per surgery: with 3 ORs, random() % 4 - 1 lies in -1..2, and -1
    // leaves the surgery unplanned. Each number is planned at most once, so no line is a
    // duplicate.
    const int r = int(random() % uint32_t(ors + 1)) - 1; // -1: cancelled
    if (r >= 0)
      schedule[size_t(r)].push_back(k);
  }
  return schedule;
}

// The lines alternate kinds, an invalid one, a duplicate, one with cancelled surgeries and one
// with the unknown number 99, so anything an earlier call left in the reused Outcome would change
// its Facts().
TEST(Evaluate, ReusedOutcomeHoldsNothingOfTheLineBefore) {
  const Instance instance = Sample();
  const std::vector<Schedule> lines = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10}, {11, 12}}, // overtime in OR 1: invalid for A
      {{1, 2}, {2}, {}},                             // a duplicate
      {{1}, {2}, {3}},                               // cancelled surgeries
      {{1, 2, 3}, {4, 5, 6, 99}, {7, 8, 9, 10, 11, 12}},
  };
  Outcome reused;
  for (const Variant variant : {Variant::A, Variant::B})
    for (const Schedule &line : lines) {
      Evaluate(instance, line, variant, reused, {"s.sol"});
      EXPECT_EQ(Facts(reused), Facts(Evaluate(instance, line, variant, {"s.sol"})));
    }
}

TEST(Evaluate, ListsBeyondTheORCountAreNeverRead) {
  const Instance instance = Sample(2);
  const Outcome plain = Evaluate(instance, Schedule{{1, 2}, {3}});
  // A third list, even one that plans surgery 1 again, is a field after the last OR's.
  const Outcome more = Evaluate(instance, Schedule{{1, 2}, {3}, {1, 4}});
  EXPECT_EQ(Facts(plain), Facts(more));
  // Only as many OR outcomes as the instance has ORs.
  EXPECT_EQ(more.ors.size(), 2u);
}

TEST(Evaluate, OutcomeKindsAndTheirLog) {
  const Instance instance = Sample(2, 3);
  // Surgery 3 is in both lists: the outcome names it once, with the 1-based ORs 1 and 2, and the
  // log holds only the heading and the error line.
  const Outcome dup = Evaluate(instance, Schedule{{1, 3}, {3}}, Variant::B, {"s.sol"});
  ASSERT_EQ(dup.kind, Kind::Duplicate);
  ASSERT_EQ(dup.surgeries.size(), 1u);
  EXPECT_EQ(dup.surgeries[0].surgery, 3);
  EXPECT_EQ(dup.surgeries[0].ors, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(dup.Log(), (std::vector<std::string>{"Solutions for instance sample, from file s.sol:",
                                                 "Error: Some surgeries are scheduled twice."}));
  // Leaving surgeries 2 and 3 unplanned is invalid under variant B, while variant A gives a result
  // that lists them as cancelled.
  const Outcome cancelled = Evaluate(instance, Schedule{{1}, {}}, Variant::B, {"s.sol"});
  EXPECT_EQ(cancelled.kind, Kind::Invalid);
  EXPECT_EQ(cancelled.reason, "cancelled");
  EXPECT_EQ(cancelled.Log(), (std::vector<std::string>{"s.sol\tINVALID (surgeries cancelled)"}));
  const Outcome result = Evaluate(instance, Schedule{{1}, {}}, Variant::A, {"s.sol"});
  EXPECT_EQ(result.kind, Kind::Result);
  EXPECT_EQ(result.cancelled_surgeries, (std::vector<int32_t>{2, 3}));
  ASSERT_EQ(result.Log().size(), 1u);
  // Only the start of the result's log line is checked: the instance name, a tab, 0 and a tab.
  EXPECT_EQ(result.Log()[0].rfind("sample\t0\t", 0), 0u) << result.Log()[0];
}

TEST(Evaluate, RunEndingFailuresCarryTheCheckersMessage) {
  struct Case {
    const char *name;
    int32_t ors;
    std::vector<Surgery> surgeries;
    Schedule schedule;
    const char *message;
  } cases[] = {
      {"fewer lists than ORs", 3, {{1, 4, 0.2, 10}}, {{1}, {}}, "List index out of bounds (3)"},
      {"no list at all", 1, {{1, 4, 0.2, 10}}, {}, "List index out of bounds (1)"},
      {"negative OR count", -2, {{1, 4, 0.2, 10}}, {{1}}, "Range check error."},
      {"most negative OR count", std::numeric_limits<int32_t>::min(), {}, {}, "Range check error."},
      {"duration beyond a double", 1, {{1, 4, 0.2, 10}, {2, 1, 40, 0}}, {{1}}, "Floating point overflow."},
  };
  // Each case must throw varnolt::Error with exactly its message. In the last one surgery 2 has p1
  // = 1 and p2 = 40, so exp(1 + 40²/2) = exp(801) lies beyond any double, and the run fails though
  // only surgery 1 is planned.
  for (const Case &c : cases) {
    const Instance instance(c.ors, c.surgeries);
    try {
      Evaluate(instance, c.schedule);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const varnolt::Error &e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(Evaluate, HugeORCountWithFewListsFailsWithoutTakingItsMemory) {
  const Instance instance(std::numeric_limits<int32_t>::max(), std::vector<Surgery>{{1, 4, 0.2, 10}});
  // An OR count of INT32_MAX with a single list must end in varnolt::Error.
  EXPECT_THROW(Evaluate(instance, Schedule{{1}}), varnolt::Error);
}

TEST(Instance, ParametersNoFileCanHoldAreRefused) {
  for (const double bad :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    for (int which = 0; which < 3; ++which) {
      Surgery s{1, 4, 0.2, 10};
      (which == 0 ? s.p1 : which == 1 ? s.p2 : s.p3) = bad;
      EXPECT_THROW(Instance(1, std::vector<Surgery>{s}), std::invalid_argument);
    }
}

TEST(Instance, ReadKeepsTheReadersRulesAndReportsItsLines) {
  const std::string path = ::testing::TempDir() + "api_read.txt";
  // The line "not a line" is the twelfth of the file, and "4,5" writes its decimal point as a
  // comma.
  std::ofstream(path) << "a\nb\nc\n2\te\nf\ng\nh\ni\nj\nk\n1\t4,5\t0.25\t20\nnot a line\n2\t4.8\t0.3\t15\n";
  const Instance instance = Instance::Read(path);
  // The name is the file's base name without its extension.
  EXPECT_EQ(instance.Name(), "api_read");
  EXPECT_EQ(instance.Ors(), 2);
  ASSERT_EQ(instance.Surgeries().size(), 2u);
  EXPECT_EQ(instance.Surgeries()[0].p1, 4.5);
  // The expected duration is exp(p1 + p2²/2) + p3, here exp(4.8 + 0.045) + 15.
  EXPECT_NEAR(instance.ExpectedDurations()[1], std::exp(4.8 + 0.3 * 0.3 / 2) + 15, 1e-12);
  const Outcome o = Evaluate(instance, Schedule{{1}, {2}});
  // Unreadable instance lines show on the outcome, with their 1-based line in the file and their
  // log text.
  ASSERT_EQ(o.unreadable.size(), 1u);
  EXPECT_EQ(o.unreadable[0].instance_line, 12);
  EXPECT_EQ(o.unreadable[0].log, "cannot interpret line: not a line");
  try {
    Instance::Read(::testing::TempDir() + "no such instance.txt");
    ADD_FAILURE() << "read a missing file";
  } catch (const varnolt::FileError &e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"", 0), 0u) << e.what();
  }
}

TEST(Risk, DuplicateLineHasNoFigures) {
  EXPECT_THROW(varnolt::Risk(Sample(), Schedule{{1}, {1}, {}}), std::invalid_argument);
}

TEST(Risk, SampledFiguresFollowTheStreamKey) {
  const Instance instance = Sample();
  const Schedule schedule{{1, 2, 3, 4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  // Options by position: 1000 samples, seed 1, level 0.05, the file name and a last field of 1 or
  // 2.
  const auto a = varnolt::Risk(instance, schedule, {1000, 1, 0.05, "a.sol", 1});
  const auto again = varnolt::Risk(instance, schedule, {1000, 1, 0.05, "a.sol", 1});
  const auto otherLine = varnolt::Risk(instance, schedule, {1000, 1, 0.05, "a.sol", 2});
  ASSERT_TRUE(a.has_mc);
  // The same options repeat the sampled figures exactly, a different last field changes them, and
  // the analytic p_overtime stays the same.
  EXPECT_EQ(a.ors[0].mc.expected_overtime, again.ors[0].mc.expected_overtime);
  EXPECT_NE(a.ors[0].mc.expected_overtime, otherLine.ors[0].mc.expected_overtime);
  EXPECT_EQ(a.ors[0].p_overtime, otherLine.ors[0].p_overtime); // the analytic figures have no stream
}

// Many threads on one instance give what one thread gives.
TEST(Evaluate, ManyThreadsShareOneInstanceOnTwoThreads) {
  // The expected strings are made on one thread first; while the threads run, instance, lines and
  // expected are only read.
  const Instance instance = Sample(4, 40);
  std::mt19937 random(7);
  std::vector<Schedule> lines;
  for (int k = 0; k < 200; ++k)
    lines.push_back(RandomSchedule(random, 4, 40));
  std::vector<std::string> expected;
  // The sampled p_overtime of the first OR, from 64 samples with seed 3, is appended, so the
  // sampled figures must also repeat across threads.
  for (const Schedule &line : lines)
    expected.push_back(Facts(Evaluate(instance, line, Variant::A)) +
                       std::to_string(varnolt::Risk(instance, line, {64, 3, 0.05, "t.sol", 1}).ors[0].mc.p_overtime));
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  // Eight threads make five passes each, each reusing its own Outcome and counting into its own
  // slot of mismatches, so no two threads write the same element.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      Outcome out;
      for (int pass = 0; pass < 5; ++pass)
        for (size_t k = 0; k < lines.size(); ++k) {
          Evaluate(instance, lines[k], Variant::A, out);
          const std::string facts =
              Facts(out) +
              std::to_string(varnolt::Risk(instance, lines[k], {64, 3, 0.05, "t.sol", 1}).ors[0].mc.p_overtime);
          mismatches[size_t(t)] += facts != expected[k];
        }
    });
  for (std::thread &thread : threads)
    thread.join();
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}

} // namespace
