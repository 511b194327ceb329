/*
 * Checks the overtime-risk figures for operating rooms. Each surgery's duration is P3 + exp(P1 +
 * |P2| Z) for a standard normal Z, and an OR is over capacity when its surgeries' sum exceeds 480.
 * NormalCdf and NormalQuantile are compared with high-precision values. AnalyticORRisk is checked
 * against closed forms and Simpson quadrature, and ComputeLineRisk against the per-OR figures it
 * combines and against its own Monte Carlo estimates. Those estimates draw from a stream picked by
 * a key such as LineStreamKey gives, and TLineRisk's scratch is reused across calls. Degenerate,
 * overflowing and non-finite parameters must still give finite figures with the matching notes.
 */
#include "risk/Risk.h"
#include "risk/RandomStream.h"

#include <gtest/gtest.h>

#include <QString>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double kCapacity = 480;
// Phi^-1(0.9), published to 17 digits.
constexpr double kZ90 = 1.2815515655446004;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Phi through erfc keeps relative accuracy far into the lower tail, where 1 - erf would cancel to
// 0.
double Phi(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }
double Density(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * std::numbers::pi); }

// Simpson's rule over [low, high]; the integrands below are smooth there.
double Integrate(const std::function<double(double)> &f, double low, double high) {
  // Simpson's rule needs an even number of steps. The weights run 1, 4, 2, 4, ..., 4, 1 over h /
  // 3.
  constexpr int kSteps = 20000;
  const double h = (high - low) / kSteps;
  double sum = f(low) + f(high);
  for (int i = 1; i < kSteps; ++i)
    sum += (i % 2 ? 4 : 2) * f(low + i * h);
  return sum * h / 3;
}

void ExpectRelativelyNear(double actual, double expected, double tolerance, const char *what, const char *name) {
  // The 1e-300 floor keeps the tolerance positive when the expected value is 0.
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected) + 1e-300) << what << ": " << name;
}

// Lists every double of a TORRisk in one fixed order, so ExpectFinite and SameBits cover the same
// figures.
std::vector<double> Figures(const TORRisk &o) {
  return {o.Mean, o.Sd,           o.POvertime,      o.ExpectedOvertime,    o.ExpectedIdleTime,     o.P10,
          o.P90,  o.Mc.POvertime, o.Mc.POvertimeSe, o.Mc.ExpectedOvertime, o.Mc.ExpectedOvertimeSe};
}

void ExpectFinite(const TORRisk &o, const char *name) {
  for (double x : Figures(o))
    EXPECT_TRUE(std::isfinite(x)) << name;
  EXPECT_GE(o.POvertime, 0) << name;
  EXPECT_LE(o.POvertime, 1) << name;
  EXPECT_GE(o.ExpectedOvertime, 0) << name;
  EXPECT_GE(o.ExpectedIdleTime, 0) << name;
}

// memcmp compares bit patterns, so 0 and -0 differ here although == calls them equal.
bool SameBits(const TORRisk &a, const TORRisk &b) {
  const std::vector<double> x = Figures(a), y = Figures(b);
  return std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0 && a.AtRisk == b.AtRisk &&
         a.HasMc == b.HasMc && a.Note == b.Note;
}

// A line held as the caller holds it: the parameters of each OR, and views of them.
struct TLine {
  std::vector<std::vector<TSurgeryParams>> ORs;
  // Spans over the inner vectors of ORs, built once in the constructor, so ORs must not change
  // afterwards.
  std::vector<std::span<const TSurgeryParams>> Views;
  explicit TLine(std::vector<std::vector<TSurgeryParams>> ors) : ORs(std::move(ors)) {
    for (const auto &o : ORs)
      Views.emplace_back(o);
  }
  // A sample count of 0 gives analytic figures only (HasMc stays false); a positive count also
  // fills the Monte Carlo figures from the stream chosen by key.
  TLineRisk Compute(int64_t samples, uint64_t key = 1, double riskLevel = 0.05) const {
    TLineRisk out;
    ComputeLineRisk(Views, kCapacity, TRiskSettings{riskLevel, samples, 1}, key, out);
    return out;
  }
};

// Many surgeries of small spread: the sum is close to log-normal, Fenton-Wilkinson's best case.
std::vector<TSurgeryParams> ManySmallSpreads(int count, double logScale, double shift = 0.5) {
  std::vector<TSurgeryParams> surgeries;
  for (int i = 0; i < count; ++i)
    surgeries.push_back({logScale + 0.002 * (i % 7), 0.1 + 0.005 * (i % 11), shift});
  return surgeries;
}

TEST(NormalCdf, KnownValues) {
  // To 20 digits from an arbitrary-precision evaluation.
  const std::pair<double, double> cases[] = {
      {0, 0.5},
      {1, 0.84134474606854294859},
      {-1, 0.15865525393145705141},
      {1.96, 0.97500210485177956379},
      {-5, 2.8665157187919391167e-7},
      {-10, 7.619853024160526066e-24},
      {-20, 2.7536241186062336951e-89},
      {-37, 5.7255712225245768227e-300},
      {8.2, 0.99999999999999987981},
  };
  // The rounding of x / sqrt(2) alone moves Phi(x) by about x^2 ulps in the tail.
  for (auto [x, expected] : cases)
    EXPECT_NEAR(NormalCdf(x), expected, 1e-15 * (4 + x * x) * expected) << "x = " << x;
}

TEST(NormalQuantile, KnownValues) {
  const std::pair<double, double> cases[] = {
      {0.5, 0},
      {0.975, 1.9599639845400542355},
      {0.9, kZ90},
      {0.1, -kZ90},
      {0.7, 0.52440051270804078404},
      {0.3, -0.52440051270804078404},
      {0.02425, -1.9729610513118848503}, // where the approximation changes region
      {0.02424, -1.9731366119445442304},
      {1e-5, -4.2648907939228246285},
      {1e-10, -6.3613409024040562047},
      {1e-300, -37.047096299361199237},
      {1 - 0x1p-20, 4.763001034267813957}, // 1 - p exact: the upper half by symmetry
  };
  // Absolute to 4e-16 near the centre and relative once |x| exceeds 1.
  for (auto [p, expected] : cases)
    EXPECT_NEAR(NormalQuantile(p), expected, 4e-16 * std::max(1.0, std::fabs(expected))) << "p = " << p;
}

TEST(NormalQuantile, InvertsTheCdfAcrossTheRange) {
  // Multiplying by 3.7 from 1e-300 visits about 528 points spread evenly in log p up to 1.
  for (double p = 1e-300; p < 1; p *= 3.7) {
    const double q = p < 0.5 ? p : 1 - p; // the tail the digits live in
    const double x = NormalQuantile(p);
    // Above one half the check goes through Phi(-x) against 1 - p, since NormalCdf(x) near 1 would
    // round away the digits being checked.
    const double back = p < 0.5 ? NormalCdf(x) : NormalCdf(-x);
    EXPECT_NEAR(back, q, 1e-15 * (4 + x * x) * q) << "p = " << p; // Phi's condition grows as x^2
  }
}

struct SingleCase {
  const char *name;
  double p1, p2, p3;
};

// One random surgery: the fit is the surgery's own shifted log-normal, so
// every figure is its exact one.
TEST(AnalyticORRisk, OneSurgeryGivesTheExactShiftedLogNormal) {
  const SingleCase cases[] = {
      {"typical", 5.5, 0.3, 200},         {"negative P2 is its absolute value", 5.5, -0.3, 200},
      {"far below capacity", 3, 0.25, 5}, {"mostly over", 6.5, 0.2, 0},
      {"wide spread", 4, 1.5, 10},        {"tiny spread", 6, 1e-6, 50},
      {"negative shift", 6.3, 0.4, -100},
  };
  for (const SingleCase &c : cases) {
    const TSurgeryParams p{c.p1, c.p2, c.p3};
    const TORRisk o = AnalyticORRisk(std::span(&p, 1), kCapacity);
    // k is the room left for the random part once the shift is taken. The OR runs over when exp(P1
    // + s Z) > k, that is when Z > zc. For "typical", k = 280 and zc = (ln 280 - 5.5) / 0.3 ≈
    // 0.45.
    const double s = std::fabs(c.p2), k = kCapacity - c.p3;
    const double zc = (std::log(k) - c.p1) / s; // Z above this: overtime
    const auto duration = [&](double z) { return c.p3 + std::exp(c.p1 + s * z); };
    // 24 standard deviations from where the integrands start hold every digit kept.
    const double from = std::max(zc, -12.0), to = std::min(zc, 12.0);
    const double over = Integrate([&](double z) { return (duration(z) - kCapacity) * Density(z); }, from, from + 24);
    const double idle = Integrate([&](double z) { return (kCapacity - duration(z)) * Density(z); }, to - 24, to);
    // P(Z > zc) written through erfc so that a large zc keeps its digits.
    ExpectRelativelyNear(o.POvertime, 0.5 * std::erfc(zc / std::numbers::sqrt2), 1e-12, "p_overtime", c.name);
    ExpectRelativelyNear(o.Mean, c.p3 + std::exp(c.p1 + s * s / 2), 1e-14, "mean", c.name);
    // The standard deviation of a log-normal, sqrt(exp(s^2) - 1) exp(P1 + s^2 / 2); the shift adds
    // nothing to it.
    ExpectRelativelyNear(o.Sd, std::sqrt(std::expm1(s * s)) * std::exp(c.p1 + s * s / 2), 1e-14, "sd", c.name);
    ExpectRelativelyNear(o.ExpectedOvertime, over, 1e-9, "expected overtime", c.name);
    ExpectRelativelyNear(o.ExpectedIdleTime, idle, 1e-9, "expected idle time", c.name);
    // With one surgery the quantiles are the duration at Z = ±Phi^-1(0.9).
    ExpectRelativelyNear(o.P10, duration(-kZ90), 1e-14, "p10", c.name);
    ExpectRelativelyNear(o.P90, duration(kZ90), 1e-14, "p90", c.name);
    EXPECT_EQ(o.Note, ERiskNote::None) << c.name;
  }
}

TEST(AnalyticORRisk, ShiftsAboveCapacityMeanCertainOvertime) {
  const std::vector<TSurgeryParams> surgeries = {{1, 0.5, 300}, {2, 0.8, 200}};
  // The shifts alone give 300 + 200 = 500 > 480, and the random parts only add to that, so every
  // outcome runs over.
  const TORRisk o = AnalyticORRisk(surgeries, kCapacity);
  EXPECT_EQ(o.POvertime, 1);
  EXPECT_NEAR(o.ExpectedOvertime, o.Mean - kCapacity, 1e-12 * o.Mean);
  EXPECT_EQ(o.ExpectedIdleTime, 0);
  // Both random parts are positive, so even the 10th percentile lies above the 500 of the shifts.
  EXPECT_GT(o.P10, 500);
}

TEST(AnalyticORRisk, NegativeP2IsItsAbsoluteValue) {
  // SameBits shows that the sign of P2 has no effect on any figure, not even the last bit.
  const std::vector<TSurgeryParams> minus = {{3, -0.5, 1}, {4, -0.25, 2}}, plus = {{3, 0.5, 1}, {4, 0.25, 2}};
  EXPECT_TRUE(SameBits(AnalyticORRisk(minus, kCapacity), AnalyticORRisk(plus, kCapacity)));
}

struct FixedCase {
  const char *name;
  std::vector<TSurgeryParams> surgeries;
  double load;
};

// All P2 = 0: the load is a fixed number and every figure is that number's.
TEST(AnalyticORRisk, FixedLoads) {
  // The loads are exp(P1) + P3 summed. "below capacity" gives 1 + 99 + 50 + 10 = 160 and "above
  // capacity" gives 400 + 1 + 99 = 500. In "shift alone", exp(-1000) underflows to 0, leaving 481.
  // A P2 of -0.0 counts as fixed as well.
  const FixedCase cases[] = {
      {"empty OR", {}, 0},
      {"below capacity", {{0, 0, 99}, {std::log(50.0), 0, 10}}, 160},
      {"exactly at capacity is no overtime", {{0, 0, 239}, {0, 0, 239}}, 480},
      {"above capacity", {{std::log(400.0), 0, 0}, {0, -0.0, 99}}, 500},
      {"shift alone", {{-1e3, 0, 481}}, 481},
  };
  for (const FixedCase &c : cases) {
    const TORRisk o = AnalyticORRisk(c.surgeries, kCapacity);
    EXPECT_NEAR(o.Mean, c.load, 1e-12 * c.load) << c.name;
    EXPECT_EQ(o.Sd, 0) << c.name;
    // The comparison is strict: a load of exactly 480, as in the third case, has no overtime.
    EXPECT_EQ(o.POvertime, o.Mean > kCapacity ? 1 : 0) << c.name;
    EXPECT_EQ(o.ExpectedOvertime, std::max(0.0, o.Mean - kCapacity)) << c.name;
    EXPECT_EQ(o.ExpectedIdleTime, std::max(0.0, kCapacity - o.Mean)) << c.name;
    EXPECT_EQ(o.P10, o.Mean) << c.name;
    EXPECT_EQ(o.P90, o.Mean) << c.name;
  }
  // An empty OR has no load: the whole capacity is idle and both quantiles are 0.
  const TORRisk empty = AnalyticORRisk(std::span<const TSurgeryParams>(), kCapacity);
  EXPECT_EQ(empty.POvertime, 0);
  EXPECT_EQ(empty.ExpectedIdleTime, kCapacity);
  EXPECT_EQ(empty.P10, 0);
  EXPECT_EQ(empty.P90, 0);
}

// Beside the fixed part, the random surgeries' mean and variance add up.
TEST(AnalyticORRisk, MomentsOfAMixedOR) {
  const std::vector<TSurgeryParams> surgeries = {{3, 0.5, 10}, {2, 0, 5}, {4, 0.2, 0}, {1, -1, 1}};
  double mean = 0, variance = 0;
  for (const TSurgeryParams &p : surgeries) {
    // Only P2 squared enters the moments, so its sign drops out. A fixed surgery adds exp(P1) + P3
    // to the mean and nothing to the variance.
    const double s2 = p.P2 * p.P2;
    mean += p.P3 + std::exp(p.P1 + s2 / 2);
    variance += std::expm1(s2) * std::exp(2 * p.P1 + s2);
  }
  const TORRisk o = AnalyticORRisk(surgeries, kCapacity);
  EXPECT_NEAR(o.Mean, mean, 1e-13 * mean);
  EXPECT_NEAR(o.Sd, std::sqrt(variance), 1e-13 * std::sqrt(variance));
  // The idle time is the overtime less the mean's excess, computed without the cancellation.
  EXPECT_NEAR(o.ExpectedIdleTime, o.ExpectedOvertime - (o.Mean - kCapacity), 1e-11 * kCapacity);
  EXPECT_LT(o.P10, o.Mean);
  EXPECT_GT(o.P90, o.Mean);
}

TEST(ComputeLineRisk, LineFiguresCombineTheORs) {
  // Two ORs of small surgeries near capacity, one OR with a single wide surgery, and one empty OR,
  // so the line mixes each kind.
  const TLine line(
      {ManySmallSpreads(40, std::log(11.2)), ManySmallSpreads(38, std::log(11.9)), {{std::log(200.0), 0.6, 20}}, {}});
  // No samples and a risk level of 0.1.
  const TLineRisk risk = line.Compute(0, 1, 0.1);
  ASSERT_EQ(risk.ORs.size(), 4u);
  double noOvertime = 1, expectedOvertime = 0;
  for (size_t r = 0; r < risk.ORs.size(); ++r) {
    const TORRisk alone = AnalyticORRisk(line.Views[r], kCapacity);
    EXPECT_EQ(risk.ORs[r].POvertime, alone.POvertime) << "OR " << r + 1;
    EXPECT_EQ(risk.ORs[r].AtRisk, alone.POvertime > 0.1) << "OR " << r + 1;
    EXPECT_FALSE(risk.ORs[r].HasMc);
    // The line figures treat the ORs as independent: no OR overruns with probability equal to the
    // product of 1 - p, and the expected overtimes add.
    noOvertime *= 1 - alone.POvertime;
    expectedOvertime += alone.ExpectedOvertime;
  }
  EXPECT_NEAR(risk.PAnyOvertime, 1 - noOvertime, 1e-15);
  EXPECT_NEAR(risk.ExpectedOvertime, expectedOvertime, 1e-13 * expectedOvertime);
  EXPECT_TRUE(risk.AtRisk);
  EXPECT_FALSE(risk.HasMc);
  EXPECT_EQ(risk.Note, ERiskNote::None);
}

TEST(ComputeLineRisk, AtRiskIsAboveTheLevelNotAtIt) {
  const TLine line({ManySmallSpreads(40, std::log(11.2))});
  const double p = line.Compute(0).ORs[0].POvertime;
  ASSERT_GT(p, 0.01);
  ASSERT_LT(p, 0.99);
  // AtRisk needs POvertime strictly above the level. At the level itself it stays false; at the
  // next double below p it becomes true.
  EXPECT_FALSE(line.Compute(0, 1, p).ORs[0].AtRisk);
  EXPECT_FALSE(line.Compute(0, 1, p).AtRisk);
  EXPECT_TRUE(line.Compute(0, 1, std::nextafter(p, 0.0)).ORs[0].AtRisk);
  EXPECT_TRUE(line.Compute(0, 1, std::nextafter(p, 0.0)).AtRisk);
}

// When samples are drawn, AtRisk follows the Monte Carlo POvertime rather than the analytic one. A
// level halfway between the two separates them.
TEST(ComputeLineRisk, SampledAtRiskFollowsTheMonteCarloFigure) {
  const TLine line({ManySmallSpreads(40, std::log(11.2))});
  const TLineRisk sampled = line.Compute(2000);
  const double analytic = sampled.ORs[0].POvertime, mc = sampled.ORs[0].Mc.POvertime;
  ASSERT_NE(analytic, mc);
  const double between = 0.5 * (analytic + mc);
  EXPECT_EQ(line.Compute(2000, 1, between).ORs[0].AtRisk, mc > between);
  EXPECT_EQ(line.Compute(0, 1, between).ORs[0].AtRisk, analytic > between);
}

// Where Fenton-Wilkinson is accurate, the sampled figures land within four
// standard errors of it, OR by OR and for the line.
TEST(ComputeLineRisk, MonteCarloAgreesWithTheAnalyticFigures) {
  // The fourth OR is a fixed 301, below capacity, so its sampled figures are exact zeros.
  const TLine line({ManySmallSpreads(40, std::log(11.2)),
                    ManySmallSpreads(41, std::log(11.3)),
                    ManySmallSpreads(39, std::log(11.5)),
                    {{0, 0, 300}}});
  for (uint64_t key : {1u, 2u, 3u}) {
    const TLineRisk risk = line.Compute(40000, key);
    ASSERT_TRUE(risk.HasMc);
    for (size_t r = 0; r < risk.ORs.size(); ++r) {
      const TORRisk &o = risk.ORs[r];
      ASSERT_TRUE(o.HasMc);
      // The 1e-300 lets an exact sampled figure pass with a zero standard error.
      EXPECT_NEAR(o.Mc.POvertime, o.POvertime, 4 * o.Mc.POvertimeSe + 1e-300) << "OR " << r + 1 << ", key " << key;
      EXPECT_NEAR(o.Mc.ExpectedOvertime, o.ExpectedOvertime, 4 * o.Mc.ExpectedOvertimeSe + 1e-300)
          << "OR " << r + 1 << ", key " << key;
      // The reported standard error is the binomial one for the 40000 samples, computed from the
      // sampled proportion.
      EXPECT_DOUBLE_EQ(o.Mc.POvertimeSe, std::sqrt(o.Mc.POvertime * (1 - o.Mc.POvertime) / 40000));
    }
    EXPECT_NEAR(risk.McPAnyOvertime, risk.PAnyOvertime, 4 * risk.McPAnyOvertimeSe) << "key " << key;
    EXPECT_DOUBLE_EQ(risk.McPAnyOvertimeSe, std::sqrt(risk.McPAnyOvertime * (1 - risk.McPAnyOvertime) / 40000));
  }
}

// The standard errors mean what they say: over many independent lines the
// estimates scatter by about the reported standard error.
TEST(ComputeLineRisk, StandardErrorsMatchTheScatterOfTheEstimates) {
  constexpr int kLines = 300;
  constexpr int64_t kSamples = 1000;
  const TLine line({ManySmallSpreads(20, std::log(22.6))});
  double sumP = 0, sumPSq = 0, sumPSe = 0, sumE = 0, sumESq = 0, sumESe = 0;
  TLineRisk risk;
  for (int i = 0; i < kLines; ++i) {
    // Each pass takes a different line number into LineStreamKey, giving 300 independent streams
    // over the same OR.
    ComputeLineRisk(line.Views, kCapacity, TRiskSettings{0.05, kSamples, 1}, LineStreamKey(7, u"se.sol", i + 1), risk);
    const TORRiskMc &mc = risk.ORs[0].Mc;
    sumP += mc.POvertime;
    sumPSq += mc.POvertime * mc.POvertime;
    sumPSe += mc.POvertimeSe;
    sumE += mc.ExpectedOvertime;
    sumESq += mc.ExpectedOvertime * mc.ExpectedOvertime;
    sumESe += mc.ExpectedOvertimeSe;
  }
  // Sample standard deviations with the n - 1 denominator, taken from the running sums.
  const double sdP = std::sqrt((sumPSq - sumP * sumP / kLines) / (kLines - 1));
  const double sdE = std::sqrt((sumESq - sumE * sumE / kLines) / (kLines - 1));
  // The analytic POvertime does not depend on the key, so the last pass's value stands for all of
  // them.
  const double p = risk.ORs[0].POvertime;
  ASSERT_GT(p, 0.05);
  // The tolerance of 20% of the scatter leaves room for the uncertainty of a standard deviation
  // estimated from 300 values.
  EXPECT_NEAR(sdP, std::sqrt(p * (1 - p) / kSamples), 0.2 * sdP);
  EXPECT_NEAR(sumPSe / kLines, sdP, 0.2 * sdP);
  EXPECT_NEAR(sumESe / kLines, sdE, 0.2 * sdE);
}

TEST(ComputeLineRisk, FixedLoadsSampleExactly) {
  const TLine line(
      {{{0, 0, 300}, {0, 0, 200}}, {{0, 0, 100}}, {}, {{1.1, 0, 300.3}, {2.2, -0.0, 170.7}, {0.5, 0, 7.77}}});
  for (int64_t samples : {int64_t(1), int64_t(2), int64_t(500)}) {
    const TLineRisk risk = line.Compute(samples);
    for (size_t r = 0; r < risk.ORs.size(); ++r) {
      const TORRisk &o = risk.ORs[r];
      EXPECT_EQ(o.Mc.POvertime, o.POvertime) << "OR " << r + 1;
      EXPECT_EQ(o.Mc.POvertimeSe, 0) << "OR " << r + 1;
      EXPECT_EQ(o.Mc.ExpectedOvertime, o.ExpectedOvertime) << "OR " << r + 1;
      EXPECT_EQ(o.Mc.ExpectedOvertimeSe, 0) << "OR " << r + 1;
    }
    EXPECT_EQ(risk.McPAnyOvertime, 1);
    EXPECT_EQ(risk.McPAnyOvertimeSe, 0);
  }
  EXPECT_EQ(line.Compute(1).ORs[0].Mc.ExpectedOvertime, 22); // 301 + 201 - 480
}

TEST(ComputeLineRisk, OneSampleHasZeroStandardErrors) {
  const TLineRisk risk = TLine({ManySmallSpreads(40, std::log(11.2))}).Compute(1);
  const TORRiskMc &mc = risk.ORs[0].Mc;
  // With one sample the proportion is an indicator, and a spread needs a second sample, so each
  // standard error is reported as 0.
  EXPECT_TRUE(mc.POvertime == 0 || mc.POvertime == 1);
  EXPECT_EQ(mc.POvertimeSe, 0);
  EXPECT_EQ(mc.ExpectedOvertimeSe, 0);
  EXPECT_EQ(risk.McPAnyOvertimeSe, 0);
}

TEST(ComputeLineRisk, ALineWithoutORs) {
  // A line without ORs has nothing to run over, so every probability and expectation is 0.
  const TLineRisk risk = TLine({}).Compute(100);
  EXPECT_TRUE(risk.ORs.empty());
  EXPECT_EQ(risk.PAnyOvertime, 0);
  EXPECT_EQ(risk.ExpectedOvertime, 0);
  EXPECT_FALSE(risk.AtRisk);
  EXPECT_EQ(risk.McPAnyOvertime, 0);
}

TEST(ComputeLineRisk, SameStreamSameBits) {
  const TLine a({ManySmallSpreads(40, std::log(11.2)), {{5, 0.8, 10}, {4, 0.3, 0}}});
  const TLine b({ManySmallSpreads(90, std::log(5.0)), {{1, 2, 3}}, {}, ManySmallSpreads(12, 3)});
  const TLineRisk fresh = a.Compute(3000, 99);
  // The same line into storage a larger line used before gives the same bits.
  TLineRisk reused = b.Compute(5000, 98);
  ComputeLineRisk(a.Views, kCapacity, TRiskSettings{0.05, 3000, 1}, 99, reused);
  ASSERT_EQ(reused.ORs.size(), fresh.ORs.size());
  for (size_t r = 0; r < fresh.ORs.size(); ++r)
    EXPECT_TRUE(SameBits(fresh.ORs[r], reused.ORs[r])) << "OR " << r + 1;
  EXPECT_EQ(std::memcmp(&fresh.McPAnyOvertime, &reused.McPAnyOvertime, sizeof(double)), 0);
  // Another stream, other samples.
  const TLineRisk other = a.Compute(3000, 100);
  EXPECT_NE(other.ORs[0].Mc.ExpectedOvertime, fresh.ORs[0].Mc.ExpectedOvertime);
  // The key chooses only the sampled stream, so the analytic figures stay the same.
  EXPECT_EQ(other.ORs[0].POvertime, fresh.ORs[0].POvertime);
}

TEST(SurgeryTerms, WhatASurgeryAdds) {
  // A random surgery keeps its shift in Fixed. Its mean is exp(3 + 0.25 / 2) = exp(3.125), and its
  // variance is (exp(0.25) - 1) exp(6 + 0.25).
  const TSurgeryTerms random = SurgeryTerms({3, -0.5, 7});
  EXPECT_EQ(random.Fixed, 7);
  EXPECT_EQ(random.Mean, std::exp(3.125));
  EXPECT_NEAR(random.Variance, std::expm1(0.25) * std::exp(6.25), 1e-15 * std::exp(6.25));
  EXPECT_TRUE(random.Random());
  EXPECT_TRUE(random.Plain());
  const TSurgeryTerms fixed = SurgeryTerms({3, 0, 7});
  // With P2 = 0 the whole duration exp(3) + 7 moves into Fixed, and the random part is empty.
  EXPECT_EQ(fixed.Fixed, 7 + std::exp(3.0));
  EXPECT_EQ(fixed.Mean, 0);
  EXPECT_EQ(fixed.Variance, 0);
  EXPECT_FALSE(fixed.Random());
  EXPECT_TRUE(fixed.Plain());
  // At P2 = 30 the variance exp(900) (exp(900) - 1) is beyond a double, so the terms are not
  // Plain.
  EXPECT_FALSE(SurgeryTerms({0, 30, 0}).Plain()); // the variance overflows
  EXPECT_FALSE(SurgeryTerms({kNaN, 0, 0}).Plain());
  EXPECT_FALSE(SurgeryTerms({-kInf, 0.5, 0}).Plain());
}

// The indexed form, with the terms worked out once per instance, gives the parameters form's bits.
TEST(ComputeLineRisk, IndexedTermsAndParametersFormsAgree) {
  // The last OR holds the overflowing surgery {0, 30, 0}, and the third OR is empty, so both forms
  // must agree on those edge cases too.
  const TLine line({ManySmallSpreads(40, std::log(11.2)), {{5, 0.8, 10}, {4, 0, 3}}, {}, {{0, 30, 0}, {1, 1, 1}}});
  // The instance's terms in an order of their own, with a surgery no OR plans.
  std::vector<TSurgeryTerms> terms = {SurgeryTerms({9, 9, 9})};
  std::vector<std::vector<uint32_t>> indices(line.ORs.size());
  // The ORs are visited from last to first, so the terms' order differs from the ORs' order.
  for (size_t r = line.ORs.size(); r-- > 0;)
    for (const TSurgeryParams &p : line.ORs[r]) {
      indices[r].push_back(uint32_t(terms.size()));
      terms.push_back(SurgeryTerms(p));
    }
  std::vector<std::span<const uint32_t>> views(indices.begin(), indices.end());
  for (int64_t samples : {int64_t(0), int64_t(700)}) {
    const TLineRisk fromParams = line.Compute(samples, 5);
    TLineRisk fromTerms;
    ComputeLineRisk(terms, views, kCapacity, TRiskSettings{0.05, samples, 1}, 5, fromTerms);
    ASSERT_EQ(fromTerms.ORs.size(), line.ORs.size());
    for (size_t r = 0; r < line.ORs.size(); ++r) {
      EXPECT_TRUE(SameBits(fromParams.ORs[r], fromTerms.ORs[r])) << "OR " << r + 1 << ", " << samples << " samples";
      // The sampled and at-risk fields are copied over from the line result, so SameBits compares
      // only the analytic figures with a lone AnalyticORRisk.
      TORRisk alone = AnalyticORRisk(line.Views[r], kCapacity);
      alone.AtRisk = fromParams.ORs[r].AtRisk;
      alone.HasMc = fromParams.ORs[r].HasMc;
      alone.Mc = fromParams.ORs[r].Mc;
      alone.Note = fromParams.ORs[r].Note;
      EXPECT_TRUE(SameBits(alone, fromParams.ORs[r])) << "OR " << r + 1 << ", " << samples << " samples";
    }
    EXPECT_EQ(fromParams.McPAnyOvertime, fromTerms.McPAnyOvertime);
    EXPECT_EQ(fromParams.PAnyOvertime, fromTerms.PAnyOvertime);
    EXPECT_EQ(fromParams.Note, fromTerms.Note);
  }
}

TEST(ComputeLineRisk, SteadyStateAllocatesNothing) {
  const TLine big({ManySmallSpreads(60, 2), ManySmallSpreads(60, 2), {{1, 0, 1}}});
  const TLine small({ManySmallSpreads(30, 2), {{1, 0.5, 1}}});
  TLineRisk risk;
  ComputeLineRisk(big.Views, kCapacity, TRiskSettings{0.05, 10, 1}, 1, risk);
  // The data pointers of the result vector and of every scratch vector, gathered to check that
  // later calls leave them in place.
  const auto buffers = [&risk] {
    const TLineRisk::TScratch &w = risk.Scratch;
    return std::vector<const void *>{risk.ORs.data(), w.Terms.data(), w.TermViews.data(), w.Mu.data(),   w.S.data(),
                                     w.Draws.data(),  w.Fixed.data(), w.Ends.data(),      w.Over.data(), w.Sum.data(),
                                     w.SumSq.data(),  w.Shift.data(), w.Clipped.data()};
  };
  // Taken after the big line's sampled run has sized every buffer. The smaller line, the unsampled
  // run and the sampled big run that follow must all fit within that storage.
  const std::vector<const void *> before = buffers();
  for (int i = 0; i < 3; ++i) {
    ComputeLineRisk(small.Views, kCapacity, TRiskSettings{0.05, 10, 1}, 2, risk);
    ComputeLineRisk(big.Views, kCapacity, TRiskSettings{0.05, 0, 1}, 3, risk);
    ComputeLineRisk(big.Views, kCapacity, TRiskSettings{0.05, 10, 1}, 4, risk);
  }
  EXPECT_EQ(buffers(), before);
}

struct AbsurdCase {
  const char *name;
  std::vector<TSurgeryParams> surgeries;
  std::function<void(const TORRisk &)> expect;
};

// Parameters no instance means: every figure finite, the exact one where the
// log-normal still has it, and a note where a figure left a double's range.
TEST(AnalyticORRisk, AbsurdParametersGiveFiniteFigures) {
  const double ln480 = std::log(kCapacity);
  const AbsurdCase cases[] = {
      {"P2 = 30: exp(s^2) overflows",
       {{0, 30, 0}},
       [&](const TORRisk &o) {
         // The overtime cut is at Z = ln 480 / 30. The mean exp(900 / 2) = exp(450) still fits in
         // a double, but the variance exp(900) (exp(900) - 1) does not. The standard deviation is
         // therefore clamped to DBL_MAX and noted as Saturated.
         EXPECT_NEAR(o.POvertime, Phi(-ln480 / 30), 1e-12 * Phi(-ln480 / 30));
         EXPECT_NEAR(o.Mean, std::exp(450.0), 1e-13 * std::exp(450.0));
         EXPECT_EQ(o.Sd, DBL_MAX);
         EXPECT_NEAR(o.P90, std::exp(30 * kZ90), 1e-13 * std::exp(30 * kZ90));
         // The log-normal's partial expectation, exp(mu + s^2 / 2) Phi(s - zc) - C Phi(-zc), with
         // zc = ln 480 / 30.
         EXPECT_NEAR(o.ExpectedOvertime, std::exp(450.0) * Phi(30 - ln480 / 30) - kCapacity * Phi(-ln480 / 30),
                     1e-12 * std::exp(450.0));
         EXPECT_NEAR(o.ExpectedIdleTime, kCapacity * Phi(ln480 / 30) - std::exp(450.0) * Phi(ln480 / 30 - 30),
                     1e-12 * kCapacity);
         EXPECT_EQ(o.Note, ERiskNote::Saturated);
       }},
      {"P1 = 700, fixed",
       {{700, 0, 0}},
       [](const TORRisk &o) {
         // exp(700), about 1e304, still fits, so a fixed load this large keeps its exact figures
         // and has no note.
         EXPECT_EQ(o.Mean, std::exp(700.0));
         EXPECT_EQ(o.Sd, 0);
         EXPECT_EQ(o.POvertime, 1);
         EXPECT_EQ(o.ExpectedOvertime, std::exp(700.0) - kCapacity);
         EXPECT_EQ(o.ExpectedIdleTime, 0);
         EXPECT_EQ(o.P10, std::exp(700.0));
         EXPECT_EQ(o.Note, ERiskNote::None);
       }},
      {"P1 = 700, random: the variance overflows, its root does not",
       {{700, 1, 0}},
       [](const TORRisk &o) {
         // The mean exp(700.5) fits. The variance, of order exp(1401), does not, but the standard
         // deviation exp(700.5) sqrt(e - 1) is computed without it.
         EXPECT_NEAR(o.Mean, std::exp(700.5), 1e-13 * std::exp(700.5));
         EXPECT_NEAR(o.Sd, std::exp(700.5) * std::sqrt(std::expm1(1.0)), 1e-13 * std::exp(700.5));
         EXPECT_EQ(o.POvertime, 1);
         EXPECT_NEAR(o.ExpectedOvertime, std::exp(700.5), 1e-13 * std::exp(700.5));
         EXPECT_EQ(o.ExpectedIdleTime, 0);
         // The fit in log space keeps about 1e-13 of the log-scale 700.
         EXPECT_NEAR(o.P10, std::exp(700 - kZ90), 1e-12 * std::exp(700 - kZ90));
         EXPECT_EQ(o.Note, ERiskNote::None);
       }},
      {"P2 = 1e6",
       {{0, 1e6, 0}},
       [&](const TORRisk &o) {
         // zc = ln 480 / 1e6 is about 6e-6, so the probability is close to one half. The mean
         // exp(5e11) is clamped to DBL_MAX.
         EXPECT_NEAR(o.POvertime, Phi(-ln480 / 1e6), 1e-9);
         EXPECT_EQ(o.Mean, DBL_MAX);
         EXPECT_EQ(o.ExpectedOvertime, DBL_MAX);
         EXPECT_NEAR(o.ExpectedIdleTime, kCapacity * Phi(ln480 / 1e6), 1e-3);
         // exp(-1e6 * 1.28) underflows, so the 10th percentile is 0.
         EXPECT_EQ(o.P10, 0);
         EXPECT_EQ(o.P90, DBL_MAX);
         EXPECT_EQ(o.Note, ERiskNote::Saturated);
       }},
      {"P2 = 1e200",
       {{0, 1e200, 0}},
       [&](const TORRisk &o) {
         EXPECT_NEAR(o.POvertime, 0.5, 1e-5);
         EXPECT_EQ(o.Note, ERiskNote::Saturated);
       }},
      {"P1 = 1e4",
       {{1e4, 0.5, 0}},
       [](const TORRisk &o) {
         EXPECT_EQ(o.Mean, DBL_MAX);
         EXPECT_EQ(o.POvertime, 1);
         EXPECT_EQ(o.ExpectedOvertime, DBL_MAX);
         EXPECT_EQ(o.ExpectedIdleTime, 0);
         EXPECT_EQ(o.P10, DBL_MAX);
         EXPECT_EQ(o.Note, ERiskNote::Saturated);
       }},
      {"P1 = 1e4, fixed",
       {{1e4, 0, 0}, {0, 0.5, 3}},
       [](const TORRisk &o) {
         EXPECT_EQ(o.Mean, DBL_MAX);
         EXPECT_EQ(o.POvertime, 1);
         EXPECT_EQ(o.P90, DBL_MAX);
         EXPECT_EQ(o.Note, ERiskNote::Saturated);
       }},
      {"P1 = -1e4: the random part vanishes",
       {{-1e4, 0.5, 100}},
       [](const TORRisk &o) {
         // exp(-1e4) underflows to 0, leaving only the shift of 100.
         EXPECT_EQ(o.Mean, 100);
         EXPECT_EQ(o.POvertime, 0);
         EXPECT_EQ(o.ExpectedOvertime, 0);
         EXPECT_EQ(o.ExpectedIdleTime, 380);
         EXPECT_EQ(o.P10, 100);
         EXPECT_EQ(o.P90, 100);
       }},
      {"P1 = 1e306",
       {{1e306, 0.5, 0}},
       [](const TORRisk &o) {
         EXPECT_EQ(o.POvertime, 1);
         EXPECT_EQ(o.Mean, DBL_MAX);
         EXPECT_EQ(o.Note, ERiskNote::Saturated);
       }},
      {"shifts whose sum overflows a double",
       {{0, 0, 1e308}, {0, 0.5, 1e308}},
       [](const TORRisk &o) {
         // 1e308 + 1e308 overflows, and the sum is clamped to DBL_MAX.
         EXPECT_EQ(o.Mean, DBL_MAX);
         EXPECT_EQ(o.POvertime, 1);
         EXPECT_EQ(o.ExpectedOvertime, DBL_MAX);
         EXPECT_EQ(o.P10, DBL_MAX);
         EXPECT_EQ(o.Note, ERiskNote::Saturated);
       }},
      {"shifts far below zero",
       {{0, 0, -1e308}, {0, 0.5, -1e308}},
       [](const TORRisk &o) {
         // The sum -2e308 is clamped at -DBL_MAX, so nothing runs over and the idle time is
         // clamped at DBL_MAX.
         EXPECT_EQ(o.Mean, -DBL_MAX);
         EXPECT_EQ(o.POvertime, 0);
         EXPECT_EQ(o.ExpectedIdleTime, DBL_MAX);
         EXPECT_EQ(o.P90, -DBL_MAX);
         EXPECT_EQ(o.Note, ERiskNote::Saturated);
       }},
      {"one wild surgery among ordinary ones",
       {{3, 0.2, 1}, {3.1, 0.3, 2}, {0, 30, 0}},
       [&](const TORRisk &o) {
         EXPECT_GT(o.POvertime, Phi(-ln480 / 30) * 0.9);
         EXPECT_LT(o.POvertime, 0.5);
         EXPECT_EQ(o.Sd, DBL_MAX);
       }},
      {"a spread whose square underflows is none",
       {{std::log(400.0), 1e-170, 0}},
       [](const TORRisk &o) {
         // (1e-170)^2 = 1e-340 lies below the smallest subnormal and rounds to 0, so the spread is
         // zero and the fixed 400 never reaches 480.
         EXPECT_EQ(o.Sd, 0);
         EXPECT_EQ(o.POvertime, 0);
         EXPECT_NEAR(o.P10, 400, 1e-12);
       }},
      {"a spread too small for a double to show",
       {{std::log(400.0), 1e-150, 0}},
       [](const TORRisk &o) {
         // (1e-150)^2 = 1e-300 is still a double, but it falls under the 2^-60 cut tested below,
         // so the surgery counts as a fixed 400.
         EXPECT_EQ(o.POvertime, 0);
         EXPECT_NEAR(o.ExpectedIdleTime, 80, 1e-12);
         EXPECT_NEAR(o.P90, 400, 1e-12);
       }},
  };
  for (const AbsurdCase &c : cases) {
    const TORRisk o = AnalyticORRisk(c.surgeries, kCapacity);
    ExpectFinite(o, c.name);
    c.expect(o);
    // The accurate method's figures and bounds stay finite as well.
    const TORRisk accurate = AnalyticORRisk(c.surgeries, kCapacity, ERiskMethod::Accurate);
    ExpectFinite(accurate, c.name);
    for (double bound : {accurate.Error.POvertime, accurate.Error.ExpectedOvertime, accurate.Error.ExpectedIdleTime,
                         accurate.Error.P10, accurate.Error.P90})
      EXPECT_TRUE(std::isfinite(bound) && bound >= 0) << c.name;
    // The samples of the same OR stay finite too.
    const TLineRisk sampled = TLine({c.surgeries}).Compute(200);
    ExpectFinite(sampled.ORs[0], c.name);
    EXPECT_TRUE(std::isfinite(sampled.ExpectedOvertime)) << c.name;
    EXPECT_TRUE(std::isfinite(sampled.McPAnyOvertimeSe)) << c.name;
  }
}

// A spread is not clamped: the mean stays the sum of the expected durations
// (here 70.7 + exp(-2e12 + (2e6)^2 / 2) = 71.7), whatever the other figures.
TEST(AnalyticORRisk, AHugeSpreadKeepsTheExactMean) {
  const TORRisk o = AnalyticORRisk(std::vector<TSurgeryParams>{{-2e12, 2e6, 70.7}}, kCapacity);
  EXPECT_NEAR(o.Mean, 71.7, 1e-12);
  EXPECT_EQ(o.Sd, DBL_MAX); // exp(2e12): beyond a double, and noted so
  EXPECT_EQ(o.Note, ERiskNote::Saturated);
  EXPECT_EQ(o.POvertime, 0); // the median exp(-2e12 - ...) is 0
  const TORRisk shifted = AnalyticORRisk(std::vector<TSurgeryParams>{{-1e301, 1e150, 3}}, kCapacity);
  EXPECT_NEAR(shifted.Mean, 3, 1e-12); // exp(-1e301 + 5e299) is 0
}

// A spread whose square is below 2^-60 changes no figure a double shows: the
// surgery counts as fixed, beside random ones and alone, sampled or not.
TEST(ComputeLineRisk, ATinySpreadCountsAsFixed) {
  // 1e-24 is far below 2^-60 ≈ 8.7e-19, so this surgery must give exactly the same bits as one
  // with P2 = 0.
  const std::vector<TSurgeryParams> tiny = {{std::log(300.0), 1e-12, 20}, {std::log(100.0), 0.3, 5}};
  const std::vector<TSurgeryParams> none = {{std::log(300.0), 0, 20}, {std::log(100.0), 0.3, 5}};
  for (const ERiskMethod method : {ERiskMethod::FentonWilkinson, ERiskMethod::Accurate}) {
    const TORRisk a = AnalyticORRisk(tiny, kCapacity, method), b = AnalyticORRisk(none, kCapacity, method);
    EXPECT_TRUE(SameBits(a, b)) << int(method) << ": " << a.POvertime << " against " << b.POvertime;
  }
  const TLineRisk sampledTiny = TLine({tiny}).Compute(500, 3), sampledNone = TLine({none}).Compute(500, 3);
  EXPECT_TRUE(SameBits(sampledTiny.ORs[0], sampledNone.ORs[0]));
  // 470 + 20 = 490 > 480, so a surgery counted as fixed always runs over.
  const TORRisk alone = AnalyticORRisk(std::vector<TSurgeryParams>{{std::log(470.0), 1e-12, 20}}, kCapacity);
  EXPECT_EQ(alone.POvertime, 1);
  EXPECT_EQ(alone.Sd, 0);
}

// Sampled figures whose standard errors say less than they seem carry notes.
TEST(ComputeLineRisk, SampledFiguresNoteWhereTheirErrorBarsMeanLittle) {
  struct Case {
    const char *name;
    std::vector<TSurgeryParams> surgeries;
    bool noEvent, heavy;
  };
  // A load near 100 never reaches 480, 100 + 420 = 520 always exceeds it, and a load near 470
  // sometimes does. The spread cases put one at 2.5 with the heavy-tail note and one at 2 without
  // it.
  const std::vector<Case> cases = {
      {"never over", {{std::log(100.0), 0.1, 0}}, true, false},
      {"always over", {{std::log(100.0), 0.1, 420}}, true, false},
      {"sometimes over", {{std::log(470.0), 0.1, 0}}, false, false},
      {"a spread of 2.5", {{std::log(100.0), 2.5, 0}}, false, true},
      {"a spread of 2", {{std::log(100.0), 2, 0}}, false, false},
  };
  for (const Case &c : cases) {
    const TLineRisk risk = TLine({c.surgeries}).Compute(2000);
    EXPECT_EQ(HasNote(risk.ORs[0].Note, ERiskNote::NoSampledEvent), c.noEvent) << c.name;
    EXPECT_EQ(HasNote(risk.ORs[0].Note, ERiskNote::HeavyTail), c.heavy) << c.name;
    EXPECT_EQ(HasNote(risk.Note, ERiskNote::NoSampledEvent), c.noEvent) << c.name;
    // Without samples there are no error bars to qualify, so no note appears.
    const TORRisk unsampled = TLine({c.surgeries}).Compute(0).ORs[0];
    EXPECT_EQ(unsampled.Note, ERiskNote::None) << c.name;
  }
}

// P(X1 + X2 > C) for two log-normals by quadrature over the first one's Z.
double TwoSurgeriesOver(TSurgeryParams a, TSurgeryParams b) {
  // k is the capacity left after both shifts. For each Z of the first surgery, the second must
  // exceed rest = k - exp(P1 + P2 Z). If rest <= 0, the first alone runs over and the conditional
  // probability is 1.
  const double k = kCapacity - a.P3 - b.P3;
  return Integrate(
      [&](double z) {
        const double rest = k - std::exp(a.P1 + a.P2 * z);
        return Density(z) * (rest <= 0 ? 1 : Phi(-(std::log(rest) - b.P1) / b.P2));
      },
      -12, 12);
}

TEST(AccurateRisk, TwoSurgeriesMatchQuadratureWithinTheirBound) {
  const std::vector<std::vector<TSurgeryParams>> ors = {
      {{std::log(200.0), 0.3, 10}, {std::log(150.0), 0.4, 20}},  // the body
      {{std::log(150.0), 0.2, 10}, {std::log(120.0), 0.25, 20}}, // far in the upper tail
      {{std::log(300.0), 0.1, 10}, {std::log(30.0), 0.9, 20}},   // one dominates, the other wide
      {{std::log(200.0), 0.5, 10}, {std::log(250.0), 0.1, 70}},  // P near 1
  };
  for (const auto &o : ors) {
    // The quadrature stands as the true value, checked both against the reported bound and against
    // 1e-3 of the smaller of P and 1 - P.
    const double truth = TwoSurgeriesOver(o[0], o[1]);
    const TORRisk r = AnalyticORRisk(o, kCapacity, ERiskMethod::Accurate);
    const TORRisk fw = AnalyticORRisk(o, kCapacity);
    ASSERT_TRUE(r.HasError);
    EXPECT_LE(std::fabs(r.POvertime - truth), r.Error.POvertime + 1e-12) << truth;
    EXPECT_LE(std::fabs(r.POvertime - truth), 1e-3 * std::min(truth, 1 - truth)) << truth;
    // The accurate method changes only the distribution figures; the mean and standard deviation
    // are the moment sums either way.
    EXPECT_EQ(r.Mean, fw.Mean);
    EXPECT_EQ(r.Sd, fw.Sd);
    EXPECT_GT(r.Error.P90, 0);
    EXPECT_LT(r.P10, r.P90);
  }
}

TEST(AccurateRisk, OneRandomSurgeryIsExactAndTheLineSaysTheMethod) {
  // The first OR has one random and one fixed surgery, so its sum is exactly a shifted log-normal.
  // Both methods must then agree to the bit, with the accurate one still reporting a bound.
  const TLine line({{{std::log(400.0), 0.2, 30}, {1, 0, 5}}, {{2, 0, 7}}, {}});
  TLineRisk accurate;
  ComputeLineRisk(line.Views, kCapacity, TRiskSettings{0.05, 0, 1, ERiskMethod::Accurate}, 1, accurate);
  const TLineRisk fw = line.Compute(0);
  EXPECT_EQ(accurate.Method, ERiskMethod::Accurate);
  EXPECT_EQ(fw.Method, ERiskMethod::FentonWilkinson);
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_TRUE(accurate.ORs[r].HasError) << r;
    EXPECT_FALSE(fw.ORs[r].HasError) << r;
    EXPECT_EQ(accurate.ORs[r].POvertime, fw.ORs[r].POvertime) << r;
    EXPECT_EQ(accurate.ORs[r].P90, fw.ORs[r].P90) << r;
  }
  EXPECT_EQ(accurate.ORs[2].Error.POvertime, 1e-300); // an empty OR: nothing to be off
  EXPECT_EQ(accurate.PAnyOvertime, fw.PAnyOvertime);
}

// Sums the grid cannot hold keep the Fenton-Wilkinson figures, say so, and have no bounds.
TEST(AccurateRisk, WideSpreadsKeepFentonWilkinsonWithANote) {
  // A spread of 1.5 on the first surgery is wider than the accurate method handles. Its figures
  // fall back to Fenton-Wilkinson, with NoErrorBound and without HasError.
  const std::vector<TSurgeryParams> wide = {{std::log(100.0), 1.5, 0}, {std::log(200.0), 0.3, 0}};
  const TORRisk r = AnalyticORRisk(wide, kCapacity, ERiskMethod::Accurate), fw = AnalyticORRisk(wide, kCapacity);
  EXPECT_FALSE(r.HasError);
  EXPECT_TRUE(HasNote(r.Note, ERiskNote::NoErrorBound));
  EXPECT_EQ(r.POvertime, fw.POvertime);
  ExpectFinite(r, "wide");
  const TORRisk absurd =
      AnalyticORRisk(std::vector<TSurgeryParams>{{0, 30, 0}, {1, 1, 1}}, kCapacity, ERiskMethod::Accurate);
  ExpectFinite(absurd, "absurd");
  EXPECT_TRUE(HasNote(absurd.Note, ERiskNote::NoErrorBound));
}

TEST(ComputeLineRisk, SampledHugeSpreadIsAHalfChance) {
  // With the median at exp(0) = 1 and a spread of 1e6, the cut at ln 480 / 1e6 is almost at Z = 0,
  // so about half the samples run over.
  const TLineRisk risk = TLine({{{0, 1e6, 0}}}).Compute(4000);
  const TORRiskMc &mc = risk.ORs[0].Mc;
  EXPECT_NEAR(mc.POvertime, 0.5, 4 * mc.POvertimeSe);
  // Samples beyond a double's range make the sampled mean one too.
  EXPECT_EQ(mc.ExpectedOvertime, DBL_MAX);
  EXPECT_EQ(mc.ExpectedOvertimeSe, DBL_MAX);
  EXPECT_TRUE(HasNote(risk.Note, ERiskNote::Saturated));
}

TEST(ComputeLineRisk, SaturatedORsSaturateTheLine) {
  // The first OR overflows through exp(1e4) and the second through its shifts. The line's expected
  // overtime adds them and is clamped at DBL_MAX, while the ordinary third OR keeps no note.
  const TLineRisk risk = TLine({{{1e4, 0, 0}}, {{0, 0, 1e308}, {0, 0, 1e308}}, {{1, 0.1, 1}}}).Compute(0);
  EXPECT_EQ(risk.ExpectedOvertime, DBL_MAX);
  EXPECT_EQ(risk.PAnyOvertime, 1);
  EXPECT_EQ(risk.Note, ERiskNote::Saturated);
  EXPECT_EQ(risk.ORs[2].Note, ERiskNote::None);
}

// A NaN or infinite parameter leaves its OR without figures; the others keep theirs.
TEST(ComputeLineRisk, NonFiniteParametersLeaveTheirORWithoutFigures) {
  // Every NaN and infinity in each position, including an infinite negative shift on a fixed
  // surgery.
  const TSurgeryParams bad[] = {{kNaN, 0.5, 1},  {1, kNaN, 1}, {1, 0.5, kNaN}, {kInf, 0.5, 1},
                                {-kInf, 0.5, 1}, {1, kInf, 1}, {1, -kInf, 1},  {1, 0, -kInf}};
  const std::vector<TSurgeryParams> good = ManySmallSpreads(40, std::log(11.2));
  for (const TSurgeryParams &p : bad) {
    const std::string name =
        "(" + std::to_string(p.P1) + ", " + std::to_string(p.P2) + ", " + std::to_string(p.P3) + ")";
    // One bad surgery zeroes every figure of its OR, even beside a valid one.
    const TORRisk alone = AnalyticORRisk(std::vector<TSurgeryParams>{{2, 0.3, 1}, p}, kCapacity);
    EXPECT_EQ(alone.Note, ERiskNote::NoFigures) << name;
    for (double x : Figures(alone))
      EXPECT_EQ(x, 0) << name;

    const TLineRisk risk = TLine({good, {{2, 0.3, 1}, p}}).Compute(500);
    const TORRisk reference = AnalyticORRisk(good, kCapacity);
    EXPECT_EQ(risk.ORs[1].Note, ERiskNote::NoFigures) << name;
    EXPECT_FALSE(risk.ORs[1].HasMc) << name;
    EXPECT_FALSE(risk.ORs[1].AtRisk) << name;
    for (double x : Figures(risk.ORs[1]))
      EXPECT_EQ(x, 0) << name;
    EXPECT_TRUE(risk.ORs[0].HasMc) << name;
    // The line figures leave the bad OR out, matching the good OR alone. DOUBLE_EQ allows for the
    // rounding in 1 - (1 - p).
    EXPECT_DOUBLE_EQ(risk.PAnyOvertime, reference.POvertime) << name;
    EXPECT_EQ(risk.ExpectedOvertime, reference.ExpectedOvertime) << name;
    EXPECT_EQ(risk.McPAnyOvertime, risk.ORs[0].Mc.POvertime) << name;
    EXPECT_EQ(risk.Note, ERiskNote::NoFigures) << name;
  }
}

// FNV-1a: each byte is XORed into the hash, which is then multiplied by the prime. The cast to
// unsigned char keeps bytes of 0x80 and above, as in UTF-8 for non-ASCII names, from being
// sign-extended.
uint64_t Fnv1a(const QByteArray &bytes) {
  uint64_t h = 0xCBF29CE484222325u;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3u;
  }
  return h;
}

TEST(LineStreamKey, IsTheStatedHashOfSeedNameAndLine) {
  // The published FNV-1a 64 values, so the helper below is the stated hash.
  EXPECT_EQ(Fnv1a(""), 0xCBF29CE484222325u);
  EXPECT_EQ(Fnv1a("a"), 0xAF63DC4C8601EC8Cu);
  EXPECT_EQ(Fnv1a("foobar"), 0x85944171F73967E8u);
  // An empty name, names with non-ASCII characters, and one built from raw UTF-8 bytes, so the
  // hash is checked over the name's UTF-8 form.
  const QString names[] = {QStringLiteral("a.sol"), QString(), QStringLiteral("Ünïcödé.sol"),
                           QStringLiteral("日本語.sol"), QString::fromUtf8("\xF0\x9F\x98\x80.sol")};
  for (const QString &name : names)
    for (uint64_t seed : {uint64_t(0), uint64_t(1), ~uint64_t(0)})
      for (int64_t line : {int64_t(1), int64_t(2), int64_t(1) << 40})
        EXPECT_EQ(LineStreamKey(seed, name, line),
                  Mix64(Mix64(Mix64(seed) ^ Fnv1a(name.toUtf8())) ^ static_cast<uint64_t>(line)))
            << "name " << name.size() << " units, seed " << seed << ", line " << line;
}

// An unpaired high or low surrogate must hash as U+FFFD, the same as a name that holds the
// replacement character itself.
TEST(LineStreamKey, ALoneSurrogateCountsAsTheReplacementCharacter) {
  const QString lone = QStringLiteral("x") + QChar(0xD800) + QStringLiteral(".sol");
  const QString trailing = QStringLiteral("x") + QChar(0xDC00);
  EXPECT_EQ(LineStreamKey(1, lone, 1), LineStreamKey(1, QStringLiteral("x\uFFFD.sol"), 1));
  EXPECT_EQ(LineStreamKey(1, trailing, 1), LineStreamKey(1, QStringLiteral("x\uFFFD"), 1));
}

TEST(LineStreamKey, EachPartChangesTheKey) {
  // Changing any one of seed, name or line changes the key, and every pair among these keys must
  // differ.
  const uint64_t keys[] = {LineStreamKey(1, u"a.sol", 1), LineStreamKey(2, u"a.sol", 1), LineStreamKey(1, u"b.sol", 1),
                           LineStreamKey(1, u"a.sol", 2), LineStreamKey(0, u"", 0)};
  for (size_t i = 0; i < std::size(keys); ++i)
    for (size_t j = i + 1; j < std::size(keys); ++j)
      EXPECT_NE(keys[i], keys[j]) << i << " and " << j;
}

} // namespace
