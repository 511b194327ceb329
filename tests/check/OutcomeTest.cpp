/*
 * Checks what a run of the checker reports for each solution line. Each test writes an instance
 * and a solution file through the RunTest fixture, runs ProcessFile with a sink, and compares what
 * the sink received with the expected kinds, per-OR figures, duplicates and log lines. KeepingSink
 * copies every outcome into a Kept record and stores the end-of-run totals. ChartingSink keeps the
 * chartable outcomes as schedule lines, which are charted after the cache is cleared. Further
 * tests pin the printed rows to a correctly rounded exponential, compare ExpRoundedToNearest with
 * MPFR, and run two hosts on two threads to show that each log matches the one written alone.
 */
#include "support/RunFixture.h"

#include "check/Exponential.h"
#include "check/Extended.h"
#include "check/Instance.h"
#include "check/LogText.h"
#include "report/ScheduleChart.h"

#include <mpfr.h>

#include <random>
#include <thread>

namespace {

// A deep copy of what an outcome says, kept after the run.
struct Kept {
  OutcomeKind Kind;
  QString File, Path, Instance, InstancePath, Text, Message;
  int64_t Line, InstanceLine;
  int32_t Errors, Scheduled, Cancelled;
  bool ReasonOvertime;
  std::vector<std::vector<int32_t>> Surgeries;
  std::vector<double> Planned, ORsOver, ORsIdle;
  std::vector<int32_t> CancelledSurgeries, UnknownSurgeries;
  std::vector<std::pair<int32_t, std::vector<int32_t>>> Duplicates;
  QStringList Tried, Log;
};

// Kept holds owned copies. The path, instance and text fields are turned into QStrings with
// toString, and every container is copied element by element, so the records stay usable after
// Outcome returns and after later runs.
class KeepingSink : public OutcomeSink {
public:
  std::vector<Kept> kept;
  TRunTotals totals;
  void Outcome(const TLineOutcome &o) override {
    // The initializer follows Kept's field order. The empty braces stand for the per-OR vectors,
    // the duplicates, Tried and Log, which the loops below fill.
    Kept k{o.Kind,
           o.File,
           o.Path.toString(),
           o.Instance.toString(),
           o.InstancePath.toString(),
           o.Text.toString(),
           o.Message,
           o.Line,
           o.InstanceLine,
           o.Errors,
           o.Scheduled,
           o.Cancelled,
           o.ReasonOvertime,
           {},
           {},
           {},
           {},
           {o.CancelledSurgeries.begin(), o.CancelledSurgeries.end()},
           {o.UnknownSurgeries.begin(), o.UnknownSurgeries.end()},
           {},
           {},
           {}};
    for (const TOROutcome &r : o.ORs) {
      k.Surgeries.emplace_back(r.Surgeries.begin(), r.Surgeries.end());
      k.Planned.push_back(r.PlannedTime);
      // Overtime and idle time are taken against the outcome's own ORCapacity. With the 480 the
      // tests expect, an OR planned at 200 gives 0 overtime and 280 idle.
      k.ORsOver.push_back(r.Overtime(o.ORCapacity));
      k.ORsIdle.push_back(r.IdleTime(o.ORCapacity));
    }
    for (const TDuplicateSurgery &d : o.Duplicates)
      k.Duplicates.emplace_back(d.Surgery, d.ORs);
    for (const QString &t : o.Tried)
      k.Tried.append(t);
    // Each log line the outcome would write is rendered through AppendLogLine, so a test can
    // compare the joined Log lists with host.lines.
    for (int line = 0; line < LogLineCount(o); ++line) {
      QString text;
      AppendLogLine(text, o, line);
      k.Log.append(text);
    }
    kept.push_back(std::move(k));
  }
  void RunEnded(const TRunTotals &t) override { totals = t; }
};

class Outcomes : public RunTest {
protected:
  KeepingSink keeping;
  // P1 and P2 are 0 in every surgery line, so each duration is exp(0) + P3, and surgeries 1, 2 and
  // 3 take 100, 200 and 300.
  void SetUp() override {
    RunTest::SetUp();
    // Durations 100, 200 and 300 in two ORs; surgery 3 has P1 = 0.5, P2 = 0.25, P3 = 7.
    WriteInstance(QStringLiteral("three"), "2", {"1\t0\t0\t99", "2\t0\t0\t199", "3\t0\t0\t299"});
  }
  // Clears the host's log and the kept outcomes first, so the returned copy holds only this run's
  // outcomes, even when a test runs twice with another variant.
  std::vector<Kept> RunKeeping() {
    host.lines.clear();
    keeping.kept.clear();
    ProcessFile(host, keeping, cache);
    return keeping.kept;
  }
};

TEST_F(Outcomes, ResultKeepsTheORsTheCancelledAndTheUnknownSurgeries) {
  WriteSolution(QStringLiteral("s.sol"), "three\t2 77\t1 3\n");
  host.variant = 0;
  const auto kept = RunKeeping();
  ASSERT_EQ(kept.size(), 1u);
  const Kept &k = kept[0];
  EXPECT_EQ(k.Kind, OutcomeKind::Result);
  EXPECT_EQ(k.File, QStringLiteral("s.sol"));
  EXPECT_EQ(k.Path, PathOf(QStringLiteral("s.sol")));
  EXPECT_EQ(k.Line, 1);
  EXPECT_EQ(k.InstancePath, PathOf(QStringLiteral("three.txt")));
  EXPECT_EQ(k.Surgeries, (std::vector<std::vector<int32_t>>{{2, 77}, {1, 3}}));
  // Surgery 77 is not in the instance, so it is listed as unknown and adds nothing. OR 1 plans 200
  // and OR 2 plans 100 + 300 = 400, leaving 280 and 80 idle out of 480.
  EXPECT_EQ(k.Planned, (std::vector<double>{200, 400}));
  EXPECT_EQ(k.ORsOver, (std::vector<double>{0, 0}));
  EXPECT_EQ(k.ORsIdle, (std::vector<double>{280, 80}));
  EXPECT_TRUE(k.CancelledSurgeries.empty());
  EXPECT_EQ(k.UnknownSurgeries, std::vector<int32_t>{77});
  // host.lines starts with the header, so only the lines after it belong to the outcome.
  EXPECT_EQ(k.Log, host.lines.mid(1));
}

TEST_F(Outcomes, VerdictsSayWhyAndKeepThePerORFigures) {
  // The first solution line puts all three surgeries in OR 1, giving 600, which is 120 over 480,
  // and leaves OR 2 empty. The second schedules only surgery 1, cancelling 2 and 3.
  WriteSolution(QStringLiteral("s.sol"), "three\t1 2 3\t\nthree\t1\t\n");
  host.variant = 0;
  auto kept = RunKeeping();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].Kind, OutcomeKind::Invalid);
  EXPECT_TRUE(kept[0].ReasonOvertime);
  EXPECT_EQ(kept[0].ORsOver, (std::vector<double>{120, 0}));
  EXPECT_EQ(kept[0].ORsIdle, (std::vector<double>{0, 480}));
  EXPECT_EQ(kept[1].Kind, OutcomeKind::Result) << "variant A allows cancelling";
  EXPECT_EQ(kept[1].CancelledSurgeries, (std::vector<int32_t>{2, 3}));

  // Under variant 1 the verdicts swap: the overloaded schedule passes, and the cancelling one is
  // invalid for a reason other than overtime.
  host.variant = 1;
  kept = RunKeeping();
  EXPECT_EQ(kept[0].Kind, OutcomeKind::Result) << "variant B allows overtime";
  EXPECT_EQ(kept[1].Kind, OutcomeKind::Invalid);
  EXPECT_FALSE(kept[1].ReasonOvertime);
  EXPECT_EQ(kept[1].Line, 2);
}

TEST_F(Outcomes, DuplicatesListEverySurgeryPlannedTwiceWithEachORThatListsIt) {
  WriteSolution(QStringLiteral("s.sol"), "three\t3 1 3\t1 2 1\n");
  const auto kept = RunKeeping();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Kind, OutcomeKind::Duplicate);
  // Each duplicate pairs the surgery with one OR number per listing. Surgery 3 is listed twice in
  // OR 1, and surgery 1 once in OR 1 and twice in OR 2; 3 comes first here, as it is listed first.
  EXPECT_EQ(kept[0].Duplicates, (std::vector<std::pair<int32_t, std::vector<int32_t>>>{{3, {1, 1}}, {1, {1, 2, 2}}}));
  // The outcome is expected to write two log lines, as many as there are duplicated surgeries
  // here.
  EXPECT_EQ(kept[0].Log.size(), 2);
  // The schedule goes with it, unsummed.
  EXPECT_EQ(kept[0].Surgeries, (std::vector<std::vector<int32_t>>{{3, 1, 3}, {1, 2, 1}}));
  EXPECT_EQ(kept[0].Planned, (std::vector<double>{0, 0}));
}

namespace {

// Builds the chart of every line that has one, as the window's sink does.
class ChartingSink : public OutcomeSink {
public:
  std::vector<TScheduleLine> lines;
  std::vector<OutcomeKind> others;
  // Outcomes that ScheduleLineOf turns into a schedule line are kept for charting. The rest keep
  // only their kind, so a test can check which lines had no chart.
  void Outcome(const TLineOutcome &o) override {
    if (std::optional<TScheduleLine> line = ScheduleLineOf(o))
      lines.push_back(std::move(*line));
    else
      others.push_back(o.Kind);
  }
};

// Numbers, Durations and Twice each pick one field of an OR's chart surgeries, in order, so a test
// can compare it as a vector.
std::vector<int32_t> Numbers(const TChartOR &OR) {
  std::vector<int32_t> numbers;
  for (const TChartSurgery &s : OR.Surgeries)
    numbers.push_back(s.Number);
  return numbers;
}
std::vector<double> Durations(const TChartOR &OR) {
  std::vector<double> durations;
  for (const TChartSurgery &s : OR.Surgeries)
    durations.push_back(s.Duration);
  return durations;
}
std::vector<bool> Twice(const TChartOR &OR) {
  std::vector<bool> twice;
  for (const TChartSurgery &s : OR.Surgeries)
    twice.push_back(s.Twice);
  return twice;
}

} // namespace

TEST_F(Outcomes, ScheduleChartsCopyEachORsSurgeriesAndRiskFigures) {
  // Fixed durations (P2 = 0), so each OR's load is its planned time exactly;
  // number 2 stands on two lines, and both add to its OR.
  WriteInstance(QStringLiteral("again"), "2", {"1\t0\t0\t99", "2\t0\t0\t199", "2\t0\t0\t9", "3\t0\t0\t399"});
  // With variant 1, overtime is allowed, so the first line is a result. OR 1 gets both listings of
  // 2, 200 + 10 = 210, which leaves 270 idle; OR 2 gets 100 + 400 = 500, which is 20 over 480. The
  // second line lists surgery 1 twice, and the third names a missing instance.
  WriteSolution(QStringLiteral("s.sol"), "again\t2 77\t1 3\nagain\t3 1\t1\nnowhere\t1\n");
  host.variant = 1;
  ChartingSink charting;
  ProcessFile(host, charting, cache);
  cache.Clear();
  ASSERT_EQ(charting.lines.size(), 2u);
  EXPECT_EQ(charting.others, std::vector<OutcomeKind>{OutcomeKind::MissingInstance});
  // Charted after the run, with the instance gone from the cache, as the window does.
  const TScheduleChart result = ScheduleChartOf(charting.lines[0]);
  EXPECT_EQ(result.Kind, OutcomeKind::Result);
  EXPECT_EQ(result.File, QStringLiteral("s.sol"));
  EXPECT_EQ(result.Instance, QStringLiteral("again"));
  EXPECT_EQ(result.Line, 1);
  EXPECT_EQ(result.Overtime, 20);
  EXPECT_EQ(result.IdleTime, 270);
  ASSERT_EQ(result.ORs.size(), 2u);
  EXPECT_EQ(Numbers(result.ORs[0]), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(Durations(result.ORs[0]), (std::vector<double>{200, 10}));
  // The second listing of 2 keeps its own P3 of 9, so its duration is exp(0) + 9 = 10.
  EXPECT_EQ(result.ORs[0].Surgeries[1].P3, 9);
  EXPECT_EQ(Numbers(result.ORs[1]), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(result.UnknownSurgeries, std::vector<int32_t>{77});
  const double planned[] = {210, 500};
  // With P2 at 0, each OR's load has no spread. Both percentiles therefore equal the planned time,
  // and the overtime probability is 0 or 1. OR 2, at 500, is the one over 480, which makes
  // PAnyOvertime 1.
  for (size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(result.ORs[r].PlannedTime, planned[r]);
    EXPECT_EQ(result.ORs[r].OverCapacity(480), planned[r] > 480);
    EXPECT_EQ(result.ORs[r].Risk.P10, planned[r]);
    EXPECT_EQ(result.ORs[r].Risk.P90, planned[r]);
    EXPECT_EQ(result.ORs[r].Risk.POvertime, planned[r] > 480 ? 1 : 0);
  }
  EXPECT_EQ(result.PAnyOvertime, 1);

  // A duplicate line: every listing of the number marked, each OR's stack summed for the chart.
  const TScheduleChart duplicate = ScheduleChartOf(charting.lines[1]);
  EXPECT_EQ(duplicate.Kind, OutcomeKind::Duplicate);
  EXPECT_EQ(duplicate.Line, 2);
  ASSERT_EQ(duplicate.Duplicates.size(), 1u);
  EXPECT_EQ(duplicate.Duplicates[0].Surgery, 1);
  EXPECT_EQ(duplicate.Duplicates[0].ORs, (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(duplicate.ORs.size(), 2u);
  EXPECT_EQ(Numbers(duplicate.ORs[0]), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(Twice(duplicate.ORs[0]), (std::vector<bool>{false, true}));
  EXPECT_EQ(Twice(duplicate.ORs[1]), std::vector<bool>{true});
  // OR 1 sums surgery 3's 400 and surgery 1's 100 to 500; OR 2 holds surgery 1 alone at 100.
  EXPECT_EQ(duplicate.ORs[0].PlannedTime, 500);
  EXPECT_EQ(duplicate.ORs[1].PlannedTime, 100);
  EXPECT_EQ(duplicate.ORs[0].Risk.P90, 500);
  EXPECT_EQ(duplicate.ORs[1].Risk.P10, 100);
  EXPECT_TRUE(duplicate.UnknownSurgeries.empty());
}

TEST_F(Outcomes, MessagesCarryWhereTheyCameFrom) {
  QTemporaryDir instances;
  // The instances get a directory of their own. A missing instance is looked for there first and
  // then next to the solution file, as Tried shows.
  host.instanceDir = QDir::cleanPath(instances.path());
  // Both the OR count x and the surgery line bad are unreadable, giving two messages before the
  // solution line's own outcome.
  WriteInstance(QStringLiteral("rough"), "x", {"1\t0\t0\t99", "bad", "3\t0\t0\t1"});
  // The second solution line and the five after it name a missing instance, six errors in all. The
  // run stops after the seventh line, so the line never read is never read.
  QByteArray lines = "rough\t1\nnowhere\t1\n";
  for (int i = 0; i < 5; ++i)
    lines += "nowhere\t1\n";
  lines += "never read\n";
  WriteSolution(QStringLiteral("s.sol"), lines);
  host.entries.prepend(QStringLiteral("gone.sol"));
  host.variant = 0;
  const auto kept = RunKeeping();
  // Eleven outcomes: the missing file, two unreadable lines, one result, six missing instances and
  // the stop.
  ASSERT_EQ(kept.size(), 11u);

  EXPECT_EQ(kept[0].Kind, OutcomeKind::MissingSolutionFile);
  EXPECT_EQ(kept[0].Path, PathOf(QStringLiteral("gone.sol")));
  EXPECT_EQ(kept[0].Line, 0);

  EXPECT_EQ(kept[1].Kind, OutcomeKind::UnreadableLine);
  EXPECT_EQ(kept[1].InstanceLine, 4) << "the OR count";
  EXPECT_EQ(kept[1].Text, QStringLiteral("rough\t1")) << "quotes the solution line";
  EXPECT_EQ(kept[2].Kind, OutcomeKind::UnreadableLine);
  EXPECT_EQ(kept[2].InstanceLine, 12);
  EXPECT_EQ(kept[2].Text, QStringLiteral("bad"));
  EXPECT_EQ(kept[2].InstancePath, PathOf(QStringLiteral("rough.txt")));
  EXPECT_EQ(kept[3].Kind, OutcomeKind::Result) << "an OR count of 0 cancels everything";

  EXPECT_EQ(kept[4].Kind, OutcomeKind::MissingInstance);
  EXPECT_EQ(kept[4].Instance, QStringLiteral("nowhere"));
  EXPECT_EQ(kept[4].Tried, (QStringList{QDir(instances.path()).filePath(QStringLiteral("nowhere.txt")),
                                        PathOf(QStringLiteral("nowhere.txt"))}));
  EXPECT_EQ(kept[4].Line, 2);

  EXPECT_EQ(kept[10].Kind, OutcomeKind::TooManyErrors);
  EXPECT_EQ(kept[10].Errors, 6);
  EXPECT_EQ(kept[10].Line, 7) << "the last line read";

  // Files counts both entries, the missing one included. Messages counts the ten outcomes that are
  // not results.
  EXPECT_EQ(keeping.totals.Files, 2);
  EXPECT_EQ(keeping.totals.Lines, 7);
  EXPECT_EQ(keeping.totals.Results, 1);
  EXPECT_EQ(keeping.totals.Messages, 10);
  QStringList log;
  for (const Kept &k : kept)
    log += k.Log;
  EXPECT_EQ(log, host.lines.mid(1)) << "the outcomes' lines are the log";
}

TEST_F(Outcomes, FailureComesLastWithTheLineThatCausedIt) {
  WriteSolution(QStringLiteral("s.sol"), "three\t1\t2\nthree\t1\n");
  // The second solution line has one OR field where the instance has two, so the run throws. The
  // sink still gets the first line's outcome and then the failure, which writes no log line and
  // sets Failed in the totals.
  EXPECT_THROW(ProcessFile(host, keeping, cache), PlatformError);
  ASSERT_EQ(keeping.kept.size(), 2u);
  EXPECT_EQ(keeping.kept[1].Kind, OutcomeKind::Failure);
  EXPECT_EQ(keeping.kept[1].Message, QStringLiteral("List index out of bounds (2)"));
  EXPECT_EQ(keeping.kept[1].Line, 2);
  EXPECT_TRUE(keeping.kept[1].Log.isEmpty());
  EXPECT_TRUE(keeping.totals.Failed);
}

// Triples where the C library's expl is one unit in the last place off, so
// that the rows print another last digit than the correctly rounded one.
struct ExpCase {
  const char *name;
  QByteArray surgery;
  // The log row expected for the case, with the header left out.
  const char *row;
};

TEST_F(Outcomes, RowsUseTheCorrectlyRoundedExponential) {
  const ExpCase cases[] = {
      {"duration's last digit", "1\t1.401\t0.338\t0", "x\t0\t475.70211947509\t1\t0\t4.29788052490967\t0\ts.sol"},
      {"duration above 10", "1\t2.254\t0.759\t0", "x\t0\t467.294429745793\t1\t0\t12.7055702542074\t0\ts.sol"},
      {"idle time's last digit", "1\t5.027\t0.520\t0", "x\t0\t305.451960805322\t1\t0\t174.548039194679\t0\ts.sol"},
      {"with a shift", "1\t5.132\t0.941\t10", "x\t0\t206.318878493036\t1\t0\t273.681121506964\t0\ts.sol"},
      {"idle time below 100", "1\t5.720\t0.838\t20", "x\t0\t26.8335782515173\t1\t0\t453.166421748483\t0\ts.sol"},
  };
  // One solution line schedules surgery 1 in the single OR. Each case rewrites instance x and
  // reruns, and Run must give exactly this one row.
  WriteSolution(QStringLiteral("s.sol"), "x\t1\n");
  for (const ExpCase &c : cases) {
    WriteInstance(QStringLiteral("x"), "1", {c.surgery});
    EXPECT_EQ(Run(), QStringList{QString::fromLatin1(c.row)}) << c.name;
  }
}

// The exponential against MPFR at four times the precision, rounded once to 64 bits.
TEST(ExpRoundedToNearest, AgreesWithAWiderExponentialRoundedOnce) {
  // A fixed seed, so the same 300000 arguments are drawn on every run.
  std::mt19937_64 rng(2026);
  // Durations' arguments, the whole range, and small ones near the edge of the fast path.
  std::uniform_real_distribution<double> usual(-40.0, 40.0), wide_range(-11400.0, 11400.0), small(-1e-11, 1e-11);
  mpfr_t wide;
  // 256 bits hold the exponential far beyond the 64-bit significand, so the result is rounded to
  // long double only once, in mpfr_get_ld.
  mpfr_init2(wide, 256);
  int differsFromExpl = 0;
  for (int i = 0; i < 300000; ++i) {
    // The three distributions take turns by i modulo 3.
    auto &args = i % 3 == 0 ? usual : i % 3 == 1 ? wide_range : small;
    // The second draw, scaled by 1e-10, adds low-order bits that a double cannot hold, so x uses
    // the extended significand.
    const long double x = Extended(args(rng)) + Extended(args(rng)) * 1e-10L;
    mpfr_set_ld(wide, x, MPFR_RNDN);
    mpfr_exp(wide, wide, MPFR_RNDN);
    const long double expected = mpfr_get_ld(wide, MPFR_RNDN);
    ASSERT_EQ(ExpRoundedToNearest(x), expected) << double(x);
    // expl is only counted, not asserted. The final check needs at least one argument where it is
    // off, which shows the sweep meets hard cases.
    differsFromExpl += expl(x) != expected;
  }
  mpfr_clear(wide);
  // RecordProperty stores the count in gtest's XML output.
  RecordProperty("differs_from_expl", differsFromExpl);
  EXPECT_GT(differsFromExpl, 0) << "the sweep should meet arguments where expl is off";
}

TEST(ExpRoundedToNearest, TheFastPathAgreesWithMpfrOnDurationArguments) {
  // The arguments of the durations the table above pins, and their neighbours.
  for (const double P1 : {1.401, 2.254, 5.027, 5.132, 5.720})
    for (const double P2 : {0.338, 0.759, 0.520, 0.941, 0.838}) {
      // x is P1 + P2^2/2 computed in extended precision, the argument of a duration's exponential.
      long double x = Extended(P2) * Extended(P2);
      x = Extended(P1) + x / 2;
      // The first fifty steps move x down one representable value at a time, step 0 leaves it, and
      // the last fifty move it back up. The start and the fifty values below it are each checked.
      for (int step = -50; step <= 50; ++step) {
        const long double y = std::nextafter(x, step < 0 ? -INFINITY : INFINITY);
        x = step == 0 ? x : y;
        ASSERT_EQ(ExpRoundedToNearest(x), ExpRoundedByMpfr(x)) << double(x);
      }
    }
}

TEST(ExpRoundedToNearest, EdgesOfTheRange) {
  // exp(0) is exactly 1; exp(-100000) underflows to 0 and exp(100000) overflows to infinity.
  EXPECT_EQ(ExpRoundedToNearest(0), 1.0L);
  EXPECT_EQ(ExpRoundedToNearest(-100000), 0.0L);
  EXPECT_TRUE(std::isinf(ExpRoundedToNearest(100000)));
  // P2 = 40 makes the argument 0 + 40^2/2 = 800, so ExpectedDuration throws PlatformError.
  EXPECT_THROW(ExpectedDuration(0, 40, 0), PlatformError) << "exp(800) is beyond a 64-bit real";
}

// Two runs on two hosts at once, on two threads, sharing one instance cache
// or each with a cache of its own over one store: each log is exactly what
// the run gives alone.
TEST_F(Outcomes, RunsSideBySideOnTwoThreadsGiveTheirOwnLogs) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  FakeHost second;
  // The second host reads its solutions and instances from a directory of its own, which holds a
  // copy of three.txt.
  second.solutionDir = second.instanceDir = QDir::cleanPath(other.path());
  second.variant = 0;
  QFile instance(QDir(other.path()).filePath(QStringLiteral("three.txt")));
  ASSERT_TRUE(QFile::copy(PathOf(QStringLiteral("three.txt")), instance.fileName()));
  QByteArray a, b;
  // Every line of a is a result, with 300 in each OR. b puts 600 in one OR, which is invalid under
  // variant 0, except on every hundredth line, which names a missing instance.
  for (int i = 0; i < 400; ++i) {
    a += "three\t1 2\t3\n";
    b += i % 100 ? "three\t1 2 3\t\n" : "nowhere\t1\n";
  }
  WriteSolution(QStringLiteral("a.sol"), a);
  QFile bFile(QDir(other.path()).filePath(QStringLiteral("b.sol")));
  ASSERT_TRUE(bFile.open(QIODevice::WriteOnly));
  bFile.write(b);
  bFile.close();
  second.entries = {QStringLiteral("b.sol")};

  // Single runs first, to get the log each host writes alone.
  ProcessFile(host);
  ProcessFile(second);
  const QStringList aloneA = host.lines, aloneB = second.lines;
  // The header and 400 rows.
  ASSERT_EQ(aloneA.size(), 401);

  for (int round = 0; round < 5; ++round) {
    host.lines.clear();
    second.lines.clear();
    // A fresh store each round, so no round reuses instances loaded by an earlier one.
    const auto store = std::make_shared<TInstanceStore>();
    TInstanceCache shared(store), ownA(store), ownB(store);
    // Even rounds share one cache between the threads; odd rounds give each run a cache of its own
    // over the same store.
    const bool oneCache = round % 2 == 0;
    RecordingSink sinkA, sinkB;
    std::thread t([&] { ProcessFile(second, sinkB, oneCache ? shared : ownB); });
    ProcessFile(host, sinkA, oneCache ? shared : ownA);
    // Both logs are compared only after the join, so the thread's host is not read while it
    // writes.
    t.join();
    EXPECT_EQ(host.lines, aloneA);
    EXPECT_EQ(second.lines, aloneB);
    EXPECT_EQ(sinkA.totals->Results, 400);
    EXPECT_EQ(sinkB.totals->Invalid + sinkB.totals->Messages, 400);
  }
}

} // namespace
