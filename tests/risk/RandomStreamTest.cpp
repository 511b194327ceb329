/*
 * Checks the random-number layer that the risk sampling draws on. TSplitMix64 and
 * TXoshiro256StarStar are compared with known output sequences, and seeding a TXoshiro256StarStar
 * must match building it from four SplitMix64 outputs. The ziggurat tables must close into layers
 * of equal area, and TNormalSampler must give standard normal deviates. The sampler takes the
 * generator as an argument to Next and holds no stream of its own, so equal generator seeds give
 * equal deviates, as the last test checks.
 */
#include "risk/RandomStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The authors' published outputs of splitmix64.c.
TEST(SplitMix64, PublishedOutputs) {
  // Each case pairs a seed with the outputs a fresh generator must return for it, in call order.
  struct Case {
    uint64_t seed;
    std::vector<uint64_t> outputs;
  };
  const Case cases[] = {
      {1234567u,
       {6457827717110365317u, 3203168211198807973u, 9817491932198370423u, 4593380528125082431u, 16408922859458223821u}},
      {0u, {0xE220A8397B1DCDAFu, 0x6E789E6AA1B965F4u, 0x06C45D188009454Fu}},
  };
  for (const Case &c : cases) {
    // A new generator per case, so each expected list is compared from the first call on.
    TSplitMix64 generator(c.seed);
    for (size_t i = 0; i < c.outputs.size(); ++i)
      EXPECT_EQ(generator.Next(), c.outputs[i]) << "seed " << c.seed << ", output " << i;
  }
}

// The reference xoshiro256starstar.c from the state {1, 2, 3, 4}.
TEST(Xoshiro256StarStar, ReferenceOutputsFromAGivenState) {
  const uint64_t expected[] = {11520u,
                               0u,
                               1509978240u,
                               1215971899390074240u,
                               1216172134540287360u,
                               607988272756665600u,
                               16172922978634559625u,
                               8476171486693032832u,
                               10595114339597558777u,
                               2904607092377533576u};
  // FromState sets the four state words directly, bypassing seeding. The first output is the
  // star-star scrambler on the second word: rotl(2 * 5, 7) * 9 = 1280 * 9 = 11520. The second
  // output is 0 because the first update leaves that word at 2 ^ 2 = 0.
  auto generator = TXoshiro256StarStar::FromState({1, 2, 3, 4});
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(generator.Next(), expected[i]) << "output " << i;
}

// A seed of any value, including the all-ones extreme, must give the same stream as a state filled
// by that seed's SplitMix64.
TEST(Xoshiro256StarStar, SeedIsFourSplitMix64Outputs) {
  for (uint64_t seed : {uint64_t(0), uint64_t(1), uint64_t(1234567), ~uint64_t(0)}) {
    TSplitMix64 seeder(seed);
    // Braced-list initializers are evaluated in order, so the four Next calls fill the state words
    // first to last.
    const std::array<uint64_t, 4> state = {seeder.Next(), seeder.Next(), seeder.Next(), seeder.Next()};
    auto fromState = TXoshiro256StarStar::FromState(state);
    TXoshiro256StarStar seeded(seed);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(seeded.Next(), fromState.Next()) << "seed " << seed << ", output " << i;
  }
}

TEST(Ziggurat, TablesCloseWithEqualLayers) {
  const TZiggurat &z = ZigguratTables();
  // The base abscissa and layer area published for 256 layers.
  EXPECT_NEAR(z.R, 3.6541528853610088, 1e-12);
  EXPECT_NEAR(z.V, 0.00492867323399, 1e-13);
  // The unnormalised normal density, the curve under which the layers are cut.
  const auto f = [](double x) { return std::exp(-0.5 * x * x); };
  // The base layer is a rectangle of height f(R) whose width X[0] is chosen so that its area is V,
  // the area every layer shares.
  EXPECT_NEAR(z.X[0] * f(z.R), z.V, 1e-17);
  // Layer i, for i from 1, spans heights F[i] to F[i + 1] and widths up to X[i]. Its area must be
  // V, and the widths must shrink strictly toward the top.
  for (int i = 1; i < TZiggurat::kLayers; ++i) {
    EXPECT_GT(z.X[i], z.X[i + 1]) << "layer " << i;
    EXPECT_NEAR(z.X[i] * (z.F[i + 1] - z.F[i]), z.V, 1e-14) << "layer " << i;
  }
  // The top layer ends at the peak: width 0 and height 1, which is f(0).
  EXPECT_EQ(z.X[TZiggurat::kLayers], 0);
  EXPECT_EQ(z.F[TZiggurat::kLayers], 1);
}

// Moments and the histogram of two million deviates at a few fixed seeds,
// with bounds of about five standard errors: the wedges and the tail, which
// only a few percent of the draws reach, would show at once in the bins.
TEST(NormalSampler, DistributionAtFixedSeeds) {
  constexpr int kDraws = 2'000'000;
  constexpr double kBinWidth = 0.25, kHistogramEdge = 4.5; // bins of [-4.5, 4.5) plus the two tails
  // 2 * 4.5 / 0.25 = 36 interior bins plus one bin for each tail gives 38, hence the 37 degrees of
  // freedom below.
  constexpr int kBins = int(2 * kHistogramEdge / kBinWidth) + 2;
  // The standard normal CDF through erfc, which keeps the lower tail's digits.
  const auto phi = [](double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); };
  for (uint64_t seed : {1u, 2u, 20261215u}) {
    TXoshiro256StarStar random(seed);
    const TNormalSampler normal;
    double sum = 0, sumSq = 0, sumCube = 0, sumFourth = 0;
    // Draws with |x| > R come from the tail branch rather than from a layer, so beyondR checks how
    // often that branch fires.
    int64_t beyond1 = 0, beyond2 = 0, beyond3 = 0, beyondR = 0;
    std::vector<int64_t> bins(kBins, 0);
    for (int i = 0; i < kDraws; ++i) {
      const double x = normal.Next(random);
      // ASSERT stops at the first non-finite draw instead of letting it poison every sum.
      ASSERT_TRUE(std::isfinite(x));
      sum += x;
      sumSq += x * x;
      sumCube += x * x * x;
      sumFourth += x * x * x * x;
      const double a = std::fabs(x);
      beyond1 += a > 1;
      beyond2 += a > 2;
      beyond3 += a > 3;
      beyondR += a > ZigguratTables().R;
      // For example, x = -4.5 goes to 1 + floor(0 / 0.25) = bin 1, x = 4.49 to 1 + floor(8.99 /
      // 0.25) = bin 36, and x = 4.5 to the upper tail bin 37.
      const int bin = x < -kHistogramEdge   ? 0
                      : x >= kHistogramEdge ? kBins - 1
                                            : 1 + int(std::floor((x + kHistogramEdge) / kBinWidth));
      ++bins[bin];
    }
    const double n = kDraws;
    // For a standard normal the variances of x, x^2, x^3 and x^4 are 1, 2, 15 and 105 - 9 = 96, so
    // each bound is five standard errors of the sample moment.
    EXPECT_NEAR(sum / n, 0, 5 / std::sqrt(n)) << "seed " << seed;
    EXPECT_NEAR(sumSq / n, 1, 5 * std::sqrt(2 / n)) << "seed " << seed;
    EXPECT_NEAR(sumCube / n, 0, 5 * std::sqrt(15 / n)) << "seed " << seed;
    EXPECT_NEAR(sumFourth / n, 3, 5 * std::sqrt(96 / n)) << "seed " << seed;
    const auto expectTail = [&](int64_t count, double bound, const char *what) {
      // The two-sided probability P(|X| > bound) = 2 Phi(-bound).
      const double p = 2 * phi(-bound);
      // The bound is five binomial standard errors of an observed proportion.
      EXPECT_NEAR(double(count) / n, p, 5 * std::sqrt(p * (1 - p) / n)) << what << ", seed " << seed;
    };
    expectTail(beyond1, 1, "beyond 1");
    expectTail(beyond2, 2, "beyond 2");
    expectTail(beyond3, 3, "beyond 3");
    expectTail(beyondR, ZigguratTables().R, "beyond the base layer");
    double chiSquare = 0;
    for (int b = 0; b < kBins; ++b) {
      // These edges match the binning above: bin 0 is (-inf, -4.5), bins 1 to 36 step by 0.25, and
      // the last bin is [4.5, inf).
      const double low = b == 0 ? -INFINITY : -kHistogramEdge + (b - 1) * kBinWidth;
      const double high = b == 0 ? -kHistogramEdge : b == kBins - 1 ? INFINITY : low + kBinWidth;
      const double expected = n * (phi(high) - phi(low));
      // Pearson's statistic; every bin's expected count is positive, so the division is defined.
      chiSquare += (double(bins[b]) - expected) * (double(bins[b]) - expected) / expected;
    }
    // 37 degrees of freedom: mean 37, standard deviation 8.6.
    EXPECT_LT(chiSquare, 37 + 5 * 8.6) << "seed " << seed;
  }
}

TEST(NormalSampler, SameSeedSameDeviates) {
  TXoshiro256StarStar a(42), b(42), c(43);
  const TNormalSampler normal;
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    const double x = normal.Next(a);
    EXPECT_EQ(x, normal.Next(b));
    // A single differing draw against seed 43 is enough to show that the seed reaches the
    // deviates.
    differs |= x != normal.Next(c);
  }
  EXPECT_TRUE(differs);
}

} // namespace
