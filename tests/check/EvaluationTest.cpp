/*
 * Checks how single solution lines are evaluated, mostly through one-entry runs of the RunTest
 * fixture. It covers the rows and verdicts of variants 0 and 1, the overtime tolerance, unreadable
 * instance lines, failures that end a run, and the expected log-normal duration. It then tests the
 * parts under the sums directly: TSlotIndex against a std::map, and AddSurgeryLines summing in
 * doubles against extended sums wherever SumsExactInDoubles allows doubles.
 */
#include "support/RunFixture.h"

#include "check/Evaluation.h"
#include "check/Extended.h"
#include "check/Instance.h"
#include "utils/NumberFormat.h"
#include "utils/UtilsU.h"

#include "check/Schedule.h"

#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace {

// Two instances are ready for every test; each Check replaces s.sol and makes it the only entry.
class Evaluation : public RunTest {
protected:
  void SetUp() override {
    RunTest::SetUp();
    // Durations 100, 200 and 300: exp(0) + shift.
    WriteInstance(QStringLiteral("three"), "2", {"1\t0\t0\t99", "2\t0\t0\t199", "3\t0\t0\t299"});
    // One surgery of exp(0) + 479 = 480 fills an OR exactly.
    WriteInstance(QStringLiteral("full"), "1", {"1\t0\t0\t479"});
  }
  // Runs s.sol under the given variant and returns the lines after the header.
  QStringList Check(const QByteArray &solution, int variant = 1) {
    host.variant = variant;
    WriteBytes(QStringLiteral("s.sol"), solution);
    host.entries = {QStringLiteral("s.sol")};
    return Run();
  }
  // For solutions that must give exactly one line; returns an empty string when there is none.
  QString CheckOne(const QByteArray &solution, int variant = 1) {
    const QStringList lines = Check(solution, variant);
    EXPECT_EQ(lines.size(), 1) << lines.join(u'|').toStdString();
    return lines.value(0);
  }
};

struct RowCase {
  const char *name;
  QByteArray solution;
  int variant;
  // The expected line, either a row or an INVALID verdict.
  const char *row;
};

// three has two ORs of 480 and surgeries of 100, 200 and 300. With 1 2 in the first OR and 3 in
// the second, each OR has 180 idle, 360 in all. With all three in one OR there are 600 - 480 = 120
// overtime and 480 idle in the other OR. Variant 0 rejects overtime but allows cancelling; variant
// 1 does the reverse. In the hex case $1 reads as 1, -5 and x4 name no surgery, and 200 + 300 =
// 500 leaves 20 overtime.
TEST_F(Evaluation, RowsAndVerdicts) {
  const RowCase cases[] = {
      {"all planned, no overtime", "three\t1 2\t3", 1, "three\t0\t360\t3\t0\t600\t0\ts.sol"},
      {"order within a field does not matter", "three\t3\t2 1", 0, "three\t0\t360\t3\t0\t600\t0\ts.sol"},
      {"overtime, variant B", "three\t1 2 3\t", 1, "three\t120\t480\t3\t0\t600\t0\ts.sol"},
      {"overtime, variant A", "three\t1 2 3\t", 0, "s.sol\tINVALID (there is overtime)"},
      {"cancelled, variant A", "three\t1\t3", 0, "three\t0\t560\t2\t1\t400\t200\ts.sol"},
      {"cancelled, variant B", "three\t1\t3", 1, "s.sol\tINVALID (surgeries cancelled)"},
      {"empty schedule, variant A", "three\t\t", 0, "three\t0\t960\t0\t3\t0\t600\ts.sol"},
      {"empty schedule, variant B", "three\t\t", 1, "s.sol\tINVALID (surgeries cancelled)"},
      {"surgery unknown to the instance", "three\t1 2 77\t3", 1, "three\t0\t360\t3\t0\t600\t0\ts.sol"},
      {"fields after the last OR are ignored", "three\t1 2\t3\tjunk  x\t9 9", 1, "three\t0\t360\t3\t0\t600\t0\ts.sol"},
      {"an OR exactly full adds no idle time", "full\t1", 1, "full\t0\t0\t1\t0\t480\t0\ts.sol"},
      {"negative and hex numbers are numbers", "three\t$1 -5\t2 3 x4", 1, "three\t20\t380\t3\t0\t600\t0\ts.sol"},
  };
  for (const RowCase &c : cases)
    EXPECT_EQ(CheckOne(c.solution, c.variant), QString::fromLatin1(c.row)) << c.name;
}

TEST_F(Evaluation, OvertimeToleranceOfVariantA) {
  // 480.00000005 and 480.0000002: exp(0) + 479.00000005 ...
  WriteInstance(QStringLiteral("tight"), "1", {"1\t0\t0\t479.00000005", "2\t0\t0\t479.0000002"});
  // 480.00000005 is not exact in binary: the overtime is a little under 5E-8.
  EXPECT_EQ(CheckOne("tight\t1", 0),
            QStringLiteral("tight\t4.99999828207365E-8\t0\t1\t1\t480.00000005\t480.0000002\ts.sol"));
  // About 2E-7 of overtime is past the tolerance, so variant 0's limit lies between the two.
  EXPECT_EQ(CheckOne("tight\t2", 0), QStringLiteral("s.sol\tINVALID (there is overtime)"));
}

// With no ORs the planned field counts for nothing, so both surgeries are cancelled: 100 + 200 =
// 300.
TEST_F(Evaluation, ZeroORsCancelEverySurgery) {
  WriteInstance(QStringLiteral("zero"), "0", {"1\t0\t0\t99", "2\t0\t0\t199"});
  EXPECT_EQ(CheckOne("zero\t1 2", 0), QStringLiteral("zero\t0\t0\t0\t2\t0\t300\ts.sol"));
}

// Nothing is there to cancel, so variant 1 accepts the empty plan, and both ORs stay idle: 960.
TEST_F(Evaluation, InstanceWithoutSurgeryLinesHasNothingToCancel) {
  WriteInstance(QStringLiteral("bare"), "2", {});
  EXPECT_EQ(CheckOne("bare\t\t", 1), QStringLiteral("bare\t0\t960\t0\t0\t0\t0\ts.sol"));
}

// Both lines carry number 1, and the single planned 1 schedules both: 2 scheduled, 200 planned,
// 280 idle.
TEST_F(Evaluation, SurgeryOnTwoInstanceLinesCountsTwice) {
  WriteInstance(QStringLiteral("again"), "1", {"1\t0\t0\t99", "1\t0\t0\t99"});
  EXPECT_EQ(CheckOne("again\t1"), QStringLiteral("again\t0\t280\t2\t0\t200\t0\ts.sol"));
}

TEST_F(Evaluation, SurgeryPlannedTwice) {
  const QStringList twice{QStringLiteral("Solutions for instance three, from file s.sol:"),
                          QStringLiteral("Error: Some surgeries are scheduled twice.")};
  // A repeat within one OR, across ORs, or in both fields; each gives the heading and the error
  // and no row.
  for (const QByteArray solution : {"three\t1 2 1\t3", "three\t1 2\t3 2", "three\t1\t1", "three\t2 2\t"}) {
    EXPECT_EQ(Check(solution), twice) << solution.toStdString();
    EXPECT_EQ(MessagesLoggedByLastRun(), 2);
  }
}

TEST_F(Evaluation, UnreadableSurgeryLinesAreReportedAndSkipped) {
  // The unreadable lines are a non-numeric field, an empty line and a non-numeric number. 1,5e
  // reads as 1.5, so the plan is 100 + 200 + 2.5 = 302.5 and the idle time 480 - 302.5 = 177.5;
  // each unreadable line is logged before the row.
  WriteInstance(QStringLiteral("rough"), "1",
                {"1\t0\t0\t99", "2\tx\t0\t1", "", "three\t0\t0\t1", "4\t0\t0\t1,5e", "5\t0\t0\t199"});
  EXPECT_EQ(Check("rough\t1 5 4"),
            (QStringList{QStringLiteral("cannot interpret line: 2\tx\t0\t1"), QStringLiteral("cannot interpret line: "),
                         QStringLiteral("cannot interpret line: three\t0\t0\t1"),
                         QStringLiteral("rough\t0\t177.5\t3\t0\t302.5\t0\ts.sol")}));
}

TEST_F(Evaluation, EmptyLineAfterTheSurgeriesIsUnreadableButAFinalLineEndIsNot) {
  // Ten header lines, with the OR count on the fourth. The doubled line end at the close makes one
  // empty surgery line, and the last line end makes none.
  WriteBytes(QStringLiteral("tail.txt"), "a\nb\nc\n1\n5\n6\n7\n8\n9\n10\n1\t0\t0\t99\n\n");
  EXPECT_EQ(Check("tail\t1"), (QStringList{QStringLiteral("cannot interpret line: "),
                                           QStringLiteral("tail\t0\t380\t1\t0\t100\t0\ts.sol")}));
}

TEST_F(Evaluation, UnreadableORCountQuotesTheSolutionLineAndKeepsTheDigitsRead) {
  // 2 rooms is not a clean count, yet its 2 is kept: surgeries 1 and 2 go to two ORs with 380 +
  // 280 = 660 idle, and extra, past the last OR, is ignored. The message quotes the solution line.
  WriteInstance(QStringLiteral("odd"), "2 rooms", {"1\t0\t0\t99", "2\t0\t0\t199"});
  EXPECT_EQ(Check("odd\t1\t2\textra"), (QStringList{QStringLiteral("cannot interpret line: odd\t1\t2\textra"),
                                                    QStringLiteral("odd\t0\t660\t2\t0\t300\t0\ts.sol")}));
  EXPECT_EQ(MessagesLoggedByLastRun(), 1);
}

TEST_F(Evaluation, ShortInstanceFileHasNoORs) {
  // With fewer than four lines there is no OR count, so there are zero ORs and no surgeries; the
  // message quotes the solution line and the row is all zeros.
  WriteBytes(QStringLiteral("short.txt"), "only\ntwo lines\n");
  EXPECT_EQ(Check("short\t1"), (QStringList{QStringLiteral("cannot interpret line: short\t1"),
                                            QStringLiteral("short\t0\t0\t0\t0\t0\t0\ts.sol")}));
}

TEST_F(Evaluation, ORCountWithTextAfterTheFirstTab) {
  // Only the text before the first tab counts: 3 ORs, so 380 + 480 + 480 = 1340 idle.
  WriteBytes(QStringLiteral("tabbed.txt"), "a\nb\nc\n3\tORs\tand more\n5\n6\n7\n8\n9\n10\n1\t0\t0\t99\n");
  EXPECT_EQ(CheckOne("tabbed\t1\t\t"), QStringLiteral("tabbed\t0\t1340\t1\t0\t100\t0\ts.sol"));
}

// ExpectedDuration(mu, sigma, shift) is exp(mu + sigma²/2) + shift, giving e^4 + 10 ≈ 64.598 and
// e^(1 + 2) + 0.5. With no spread and no shift it equals exp(4) taken in long double and rounded
// once.
TEST_F(Evaluation, ExpectedDurationOfTheLogNormal) {
  EXPECT_EQ(ExpectedDuration(4, 0, 0), static_cast<double>(std::exp(4.0L)));
  EXPECT_NEAR(ExpectedDuration(4, 0, 10), 64.598, 0.001);
  EXPECT_NEAR(ExpectedDuration(1, 2, 0.5), std::exp(3.0) + 0.5, 1e-12);
}

// Whichever separator the settings name, both spellings of 3.5 and 0.25 in instance files give the
// same total. The total is printed with that separator in field 5, the planned time.
TEST_F(Evaluation, BothDecimalSeparatorsInInstanceFiles) {
  WriteInstance(QStringLiteral("dots"), "1", {"7\t3.5\t0.25\t10"});
  WriteInstance(QStringLiteral("commas"), "1", {"7\t3,5\t0,25\t10"});
  const double expected = ExpectedDuration(3.5, 0.25, 10);
  for (QChar separator : {QChar(u'.'), QChar(u',')}) {
    FormatSettings.DecimalSeparator = separator;
    host.separator = separator;
    const QString total = FormatReal(expected, separator);
    EXPECT_EQ(CheckOne("dots\t7").section(u'\t', 5, 5), total);
    EXPECT_EQ(CheckOne("commas\t7").section(u'\t', 5, 5), total);
  }
  // Puts the global setting back for the tests that follow.
  FormatSettings.DecimalSeparator = u'.';
}

// The sums carry a 64-bit significand between steps; plain doubles print
// another last digit for this instance (idle time ...088 against ...087).
TEST_F(Evaluation, ExtendedPrecisionReachesTheLastPrintedDigit) {
  // The three surgeries' mu, sigma and shift, repeated for the plain-double sum below.
  const double P[3][3] = {{3.98, 0.41, 4}, {3.83, 0.54, 1}, {4.13, 0.18, 17}};
  WriteInstance(QStringLiteral("precise"), "1", {"1\t3.98\t0.41\t4", "2\t3.83\t0.54\t1", "3\t4.13\t0.18\t17"});
  EXPECT_EQ(CheckOne("precise\t1 2 3"),
            QStringLiteral("precise\t0\t283.304274302088\t3\t0\t196.695725697912\t0\ts.sol"));

  double planned = 0;
  for (const auto &p : P)
    planned += std::exp(p[0] + p[1] * p[1] / 2) + p[2];
  // The same sum in doubles: 480 minus it is the idle time that a double-only run would print.
  EXPECT_EQ(FormatReal(480.0 - planned, u'.'), QStringLiteral("283.304274302087")) << "plain doubles differ";
}

struct FailureCase {
  const char *name;
  // The OR count line of instance f.
  QByteArray instanceORs;
  QList<QByteArray> surgeries;
  QByteArray solution;
  const char *message;
};

// Each case ends the whole run with the quoted message before any row. In the overflow cases,
// exp(709) ≈ 8.2e307, so three of them pass the largest double, and sigma 40 gives exp(800)
// outright. Two lines of -8e307 keep the total in range while the first OR's 3 × exp(709)
// overflows.
TEST_F(Evaluation, RunEndingFailures) {
  const FailureCase cases[] = {
      {"solution line short of ORs", "3", {"1\t0\t0\t1"}, "f\t1\t2", "List index out of bounds (3)"},
      {"two blanks in a row", "1", {"1\t0\t0\t1"}, "f\t1  2", "'' is not a valid integer value"},
      {"trailing blank", "1", {"1\t0\t0\t1"}, "f\t1 ", "'' is not a valid integer value"},
      {"not a number", "1", {"1\t0\t0\t1"}, "f\t1 y2", "'y2' is not a valid integer value"},
      {"decimal surgery number", "1", {"1\t0\t0\t1"}, "f\t1.0", "'1.0' is not a valid integer value"},
      {"negative OR count", "-1", {"1\t0\t0\t1"}, "f\t1", "Range check error"},
      {"huge OR count, short line", "2000000000", {}, "f\t1", "List index out of bounds (2)"},
      {"largest OR count", "2147483647", {}, "f\t1\t2", "List index out of bounds (3)"},
      {"surgery number only", "1", {"1\t0\t0\t1", "2"}, "f\t1", "List index out of bounds (1)"},
      {"three fields", "1", {"1\t0\t0"}, "f\t1", "List index out of bounds (3)"},
      {"duration beyond the range", "1", {"1\t0\t40\t0"}, "f\t1", "Floating point overflow"},
      {"sum beyond the range",
       "1",
       {"1\t709\t0\t0", "2\t709\t0\t0", "3\t709\t0\t0"},
       "f\t1 2 3",
       "Floating point overflow"},
      {"cancelled sum beyond the range",
       "1",
       {"1\t709\t0\t0", "2\t709\t0\t0", "3\t709\t0\t0"},
       "f\t",
       "Floating point overflow"},
      {"one OR beyond the range while the total is not",
       "2",
       {"1\t709\t0\t0", "4\t0\t0\t-8e307", "2\t709\t0\t0", "5\t0\t0\t-8e307", "3\t709\t0\t0"},
       "f\t1 2 3\t4 5",
       "Floating point overflow"},
      {"sum beyond the range before an unreadable line",
       "1",
       {"1\t709\t0\t0", "2\t709\t0\t0", "3\t709\t0\t0", "x"},
       "f\t1 2 3",
       "Floating point overflow"},
  };
  // Both with and without per-surgery events, so failures must come out the same on either path.
  for (const bool surgeryEvents : {true, false}) {
    host.surgeryEvents = surgeryEvents;
    for (const FailureCase &c : cases) {
      WriteInstance(QStringLiteral("f"), c.instanceORs, c.surgeries);
      host.entries = {QStringLiteral("s.sol")};
      // A valid second line, which the failure must keep from ever being checked.
      WriteBytes(QStringLiteral("s.sol"), c.solution + "\nthree\t1 2\t3\n");
      EXPECT_EQ(RunFailing(), QString::fromLatin1(c.message)) << c.name << ", events per surgery: " << surgeryEvents;
      // Nothing but the header reaches the pane.
      EXPECT_EQ(host.lines, QStringList{HeaderRow()}) << c.name << ", events per surgery: " << surgeryEvents;
      // The next run starts clean.
      EXPECT_EQ(CheckOne("three\t1 2\t3"), QStringLiteral("three\t0\t360\t3\t0\t600\t0\ts.sol")) << c.name;
    }
  }
}

TEST_F(Evaluation, TheLargestSumsBelowTheRangeAreRows) {
  // Two durations of exp(709) add up to just below the largest real.
  WriteInstance(QStringLiteral("big"), "1", {"1\t709\t0\t0", "2\t709\t0\t0"});
  for (const bool surgeryEvents : {true, false}) {
    host.surgeryEvents = surgeryEvents;
    const QStringList fields = CheckOne("big\t1 2").split(u'\t');
    // fields[3] is the scheduled count and fields[5] the planned total.
    ASSERT_EQ(fields.size(), 8);
    EXPECT_EQ(fields[3], QStringLiteral("2"));
    EXPECT_EQ(fields[5], FormatReal(2 * ExpectedDuration(709, 0, 0), u'.'));
  }
}

TEST_F(Evaluation, UnreadableLinesBeforeAFailureAreLogged) {
  // The unreadable x line is logged before the short line for surgery 2 ends the run.
  WriteInstance(QStringLiteral("f"), "1", {"x", "1\t0\t0\t1", "2\t0"});
  WriteBytes(QStringLiteral("s.sol"), "f\t1\n");
  host.entries = {QStringLiteral("s.sol")};
  EXPECT_EQ(RunFailing(), QStringLiteral("List index out of bounds (2)"));
  EXPECT_EQ(host.lines, (QStringList{HeaderRow(), QStringLiteral("cannot interpret line: x")}));
}

// One index reused for schedules of instances of every size, as one run
// reuses it: the plain table and the hash must agree with a plain map,
// whatever number (negative, 0, past the instance's largest) is planned.
TEST(SlotIndex, AgreesWithAMapAcrossInstancesOfEverySize) {
  // A fixed seed, so every run draws the same schedules.
  std::mt19937 random(20261216);
  TSlotIndex index;
  // A fixed cycle of limits, including a negative one, zero, and both sides of kMostDense; the
  // same index object serves all of them.
  const int32_t limits[] = {200, -1, 5, 0, TSlotIndex::kMostDense, TSlotIndex::kMostDense + 1, 50, 200};
  for (int round = 0; round < 400; ++round) {
    const int32_t limit = limits[round % std::size(limits)];
    // Numbers are drawn from -10 to span - 1, so they also go past the limit; for limit 5 that is
    // -10 to 24.
    const int32_t span = limit < 0 ? 300 : limit + 20;
    TScheduledSurgsArray schedule;
    std::map<int32_t, int32_t> expected;
    bool duplicate = false;
    const int ors = 1 + int(random() % 4);
    for (int r = 0; r < ors; ++r) {
      const int count = int(random() % 30);
      for (int k = 0; k < count; ++k) {
        const int32_t number = int32_t(random() % uint32_t(span + 10)) - 10;
        schedule.Numbers.push_back(number);
        // A number already in the map makes the whole schedule a duplicate one.
        duplicate |= !expected.emplace(number, r).second;
      }
      // Ends holds the running count after each OR, so the numbers of OR r end at Ends[r].
      schedule.Ends.push_back(schedule.Numbers.size());
    }
    // Build fails exactly when a number repeats, and such a schedule is not probed.
    ASSERT_EQ(index.Build(schedule, limit), !duplicate) << "round " << round;
    if (duplicate)
      continue;
    // Probes two past each end of the drawn range: Find must give the OR of a planned number and
    // -1 for any other.
    for (int32_t number = -12; number <= span + 12; ++number) {
      const auto it = expected.find(number);
      ASSERT_EQ(index.Find(number), it == expected.end() ? -1 : it->second) << "round " << round << ", " << number;
    }
  }
}

} // namespace

namespace {

// Adds up the lines as a line of the checker does, the sums in Sum; ORs[i]
// plans line i (-1: cancelled).
template <class Sum>
std::vector<double> SumsIn(const std::vector<TInstanceData::Line> &lines, const std::vector<int32_t> &ORs,
                           size_t orCount) {
  // Runs AddSurgeryLines with Sum as the accumulator, over every line at once and with no event
  // work. It returns the per-OR durations followed by the planned and cancelled totals, so one bit
  // comparison covers them all.
  std::vector<double> durations(orCount, 0.0);
  // One slot per line for AddSurgeryLines to use.
  std::vector<int32_t> cancelled(lines.size());
  TSums sums;
  AddSurgeryLines<Sum>(
      lines.data(), 0, lines.size(), durations.data(), cancelled.data(), sums,
      [&](const TInstanceData::Line &, size_t i) { return ORs[i]; }, [] {});
  durations.push_back(sums.PlannedTime);
  durations.push_back(sums.CancelledTime);
  return durations;
}

std::vector<TInstanceData::Line> SurgeryLines(const std::vector<double> &durations) {
  // Surgery lines numbered 1, 2, ... with the given durations and the other fields zero.
  std::vector<TInstanceData::Line> lines;
  for (const double d : durations)
    lines.push_back({TInstanceData::Kind::Surgery, int32_t(lines.size() + 1), d, 0, 0, 0, 0});
  return lines;
}

bool SameBits(const std::vector<double> &a, const std::vector<double> &b) {
  // memcmp compares the bits, so even 0 against -0 counts as a difference.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

// Sums in doubles are taken where they round as the extended ones: the
// durations' spread decides, and a sum that would round twice differently
// is left to extended precision.
TEST(SumsExactInDoubles, WhereTheSpreadOfTheDurationsAllowsThem) {
  const struct {
    std::vector<double> durations;
    bool exact;
  } cases[] = {
      {{}, true},
      {{100, 200, 300}, true},
      {{1, 1000}, true},                         // total 1001: 9 binades apart
      {{1, 1023}, true},                         // total 1024: 10 binades
      {{1, 2047}, false},                        // total 2048: 11 binades
      {{std::vector<double>(2048, 1.0)}, false}, // many small ones add up past the bound too
      {{0.5, -1}, false},
      {{0, 1}, false},
      {{5e-324, 1e-320}, false},
      {{1e308, 1e308}, false},
  };
  // {1, 1023} totals 2^10 times the smallest duration and passes, while {1, 2047} totals 2^11 and
  // fails. The negative, zero, subnormal and overflowing cases are refused too.
  for (const auto &c : cases)
    EXPECT_EQ(SumsExactInDoubles(c.durations), c.exact)
        << c.durations.size() << " durations from " << (c.durations.empty() ? 0.0 : c.durations.front());
  // 1 + (2^-53 + 2^-65) rounds to 1 + 2^-52 in doubles, but to 1 through the
  // extended sum's tie: such an instance keeps extended precision.
  const std::vector<double> twice = {1.0, 0x1p-53 + 0x1p-65};
  EXPECT_FALSE(SumsExactInDoubles(twice));
  // The double and extended sums of this instance really do differ in their bits.
  EXPECT_FALSE(
      SameBits(SumsIn<double>(SurgeryLines(twice), {0, 0}, 1), SumsIn<Extended>(SurgeryLines(twice), {0, 0}, 1)));
}

// The oracle: wherever the instance allows it, every OR's planned time and
// both totals are the extended sums, bit for bit: over random instances, and
// over instances at the bound, whose sums near 2^10 keep adding durations
// near 1 (each step's exact sum a full 64 bits). Well past the bound the same
// test finds sums that differ.
TEST(SumsExactInDoubles, SameBitsAsTheExtendedSums) {
  // A fixed seed, for repeatable instances.
  std::mt19937_64 random(7);
  // Tries count random plans on the lines and counts those whose double sums differ in any bit
  // from the extended ones.
  const auto plans = [&](const std::vector<TInstanceData::Line> &lines, size_t ors, int count) {
    int differing = 0;
    for (int plan = 0; plan < count; ++plan) {
      std::vector<int32_t> ORs(lines.size());
      for (int32_t &r : ORs)
        r = int32_t(random() % (ors + 1)) - 1;
      differing += !SameBits(SumsIn<double>(lines, ORs, ors), SumsIn<Extended>(lines, ORs, ors));
    }
    return differing;
  };
  int instances = 0;
  for (int round = 0; round < 400; ++round) {
    const size_t count = 1 + random() % 300, ors = 1 + random() % 20;
    // Durations from d to about 2^10 d / count each, so the total stays near the bound.
    const double smallest = std::ldexp(1.0 + double(random() % 1000) / 1000, int(random() % 40) - 20);
    // The upper end is max(1, 1000 / count): with count 10, durations reach 100 times the
    // smallest.
    std::uniform_real_distribution<double> spread(1, std::max(1.0, 1000.0 / double(count)));
    std::vector<double> durations(count);
    for (double &d : durations)
      d = smallest * spread(random);
    // Makes sure the list really holds the smallest value itself.
    durations[0] = smallest;
    // Only instances that the bound admits take part in the oracle.
    if (!SumsExactInDoubles(durations))
      continue;
    ++instances;
    EXPECT_EQ(plans(SurgeryLines(durations), ors, 20), 0) << "round " << round;
  }
  // More than half the rounds must qualify, or the zero counts above would prove little.
  EXPECT_GT(instances, 200);

  std::uniform_real_distribution<double> nearOne(1, 2);
  // 1300 durations in [1, 2) total about 1950, still under 2^11 times the smallest; 20000 of them
  // total about 30000, well past the bound.
  for (const size_t count : {1300, 20000}) {
    std::vector<double> durations(count);
    for (double &d : durations)
      d = nearOne(random);
    // Pins the smallest duration at 1.
    durations[0] = 1;
    const bool exact = count == 1300;
    EXPECT_EQ(SumsExactInDoubles(durations), exact) << count;
    const int differing = plans(SurgeryLines(durations), 1, 40);
    if (exact)
      EXPECT_EQ(differing, 0);
    else
      EXPECT_GT(differing, 0) << "no sum rounds twice: the test could not see a fault";
  }
}
