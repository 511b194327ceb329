#include "risk/VectorExp.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

void BaselineExpInPlace(std::span<double> values);

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// |got - exact| in units of the last place of the double nearest to exact.
double UlpError(double got, long double exact) {
  const double nearest = static_cast<double>(exact);
  const double ulp = std::nextafter(std::fabs(nearest), kInf) - std::fabs(nearest);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

std::vector<double> Sweep(double low, double high, int count) {
  std::vector<double> x;
  for (int i = 0; i <= count; ++i)
    x.push_back(low + (high - low) * i / count);
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> any(low, high);
  for (int i = 0; i < count; ++i)
    x.push_back(any(rng));
  return x;
}

TEST(ExpInPlace, WithinOneAndAHalfUlpsOverTheDirectRange) {
  const std::vector<double> x = Sweep(-700, 700, 200000);
  std::vector<double> y = x;
  ExpInPlace(y);
  double worst = 0;
  for (size_t i = 0; i < x.size(); ++i)
    worst = std::max(worst, UlpError(y[i], std::exp(static_cast<long double>(x[i]))));
  EXPECT_LE(worst, 1.5);
  // Where the samples live: small arguments, densely.
  std::vector<double> small = Sweep(-10, 10, 200000), z = small;
  ExpInPlace(z);
  for (size_t i = 0; i < small.size(); ++i)
    ASSERT_LE(UlpError(z[i], std::exp(static_cast<long double>(small[i]))), 1.5) << "x = " << small[i];
}

TEST(ExpInPlace, BeyondTheDirectRangeIsTheLibrarysValue) {
  std::vector<double> x = {0,    -0.0, 1,    700,  -700, 700.0001, 709.7, 709.79,      710,
                           -708, -745, -746, -1e4, 1e4,  kInf,     -kInf, std::nan("")};
  std::vector<double> y = x;
  ExpInPlace(y);
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i])) {
      EXPECT_TRUE(std::isnan(y[i]));
    } else if (std::fabs(x[i]) > 700) {
      EXPECT_EQ(y[i], std::exp(x[i])) << "x = " << x[i];
    }
  }
  EXPECT_EQ(y[0], 1);
  EXPECT_EQ(y[1], 1);
}

// Every length, so that whole vectors and the padded rest are both met, and
// nothing outside the span is touched.
TEST(ExpInPlace, EveryLengthAndNothingBeside) {
  for (size_t n = 0; n <= 11; ++n) {
    std::vector<double> buffer(n + 2, -1.5);
    for (size_t i = 0; i < n; ++i)
      buffer[i + 1] = 0.25 * double(i);
    ExpInPlace(std::span(buffer).subspan(1, n));
    ExpInPlace(std::span(buffer).subspan(1, 0));
    EXPECT_EQ(buffer.front(), -1.5) << n;
    EXPECT_EQ(buffer.back(), -1.5) << n;
    for (size_t i = 0; i < n; ++i)
      EXPECT_LE(UlpError(buffer[i + 1], std::exp(0.25L * i)), 1.5) << n << ", " << i;
  }
}

// The library (AVX2 where the processor has it) and the baseline build give the same bits.
TEST(ExpInPlace, EveryVectorWidthGivesTheSameBits) {
  std::vector<double> x = Sweep(-720, 720, 100000), small = Sweep(-1, 1, 100000);
  x.insert(x.end(), small.begin(), small.end());
  std::vector<double> a = x, b = x;
  ExpInPlace(a);
  BaselineExpInPlace(b);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

} // namespace
