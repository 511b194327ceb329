// PutShortestReal must write exactly what std::to_chars writes (but for
// negative zero), so every case here is checked against it.
#include "utils/NumberFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

std::string ToChars(double value) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

std::string Written(double value) {
  // Guard characters after the promised room show a write past it.
  char buf[kLongestShortestReal + 8];
  std::fill(std::begin(buf), std::end(buf), '#');
  const char *end = PutShortestReal(buf, value);
  EXPECT_LE(end - buf, kLongestShortestReal);
  for (const char *c = buf + kLongestShortestReal; c != std::end(buf); ++c)
    EXPECT_EQ(*c, '#') << "wrote past the room for " << ToChars(value);
  return std::string(buf, size_t(end - buf));
}

std::string Bits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
  return text;
}

// Every value in both signs, zeros aside (see ZerosAndTheEndsOfTheRange);
// reports the first few that differ and how many.
void ExpectSameAsToChars(const std::vector<double> &values) {
  int mismatches = 0;
  for (const double magnitude : values) {
    if (magnitude == 0)
      continue;
    for (const double value : {magnitude, -magnitude}) {
      const std::string expected = ToChars(value);
      const std::string written = Written(value);
      if (written != expected && ++mismatches <= 10)
        ADD_FAILURE() << "bits " << Bits(value) << ": wrote \"" << written << "\", std::to_chars \"" << expected
                      << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << 2 * values.size() << " values";
}

double FromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// value and its neighbours, `steps` representable doubles either way.
void AddWithNeighbours(std::vector<double> &values, double value, int steps = 2) {
  if (!std::isfinite(value))
    return;
  values.push_back(value);
  double below = value, above = value;
  for (int i = 0; i < steps; ++i) {
    below = std::nextafter(below, 0.0);
    above = std::nextafter(above, std::numeric_limits<double>::infinity());
    values.push_back(below);
    if (std::isfinite(above))
      values.push_back(above);
  }
}

// The double nearest the decimal text, as a reader takes it.
double Parse(const std::string &text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TEST(ShortestReal, ZerosAndTheEndsOfTheRange) {
  EXPECT_EQ(Written(0.0), "0");
  EXPECT_EQ(Written(-0.0), "-0.0"); // a reader that takes "-0" for an integer would lose the sign
  using L = std::numeric_limits<double>;
  std::vector<double> values;
  for (const double v : {L::denorm_min(), L::min(), L::max(), 2 * L::denorm_min(), 3 * L::denorm_min()})
    AddWithNeighbours(values, v, 4);
  values.push_back(L::min() - L::denorm_min()); // the largest subnormal
  ExpectSameAsToChars(values);
  EXPECT_EQ(Written(-L::min()), "-2.2250738585072014e-308"); // the longest text there is
  EXPECT_EQ(Written(L::max()), "1.7976931348623157e+308");
  EXPECT_EQ(Written(L::denorm_min()), "5e-324");
}

TEST(ShortestReal, EveryBinaryExponent) {
  // Mantissas at the ends and the middle of each binade; an all-zero one is a
  // power of two, whose gap below is half the gap above.
  const uint64_t mask = (uint64_t{1} << 52) - 1;
  std::vector<double> values;
  for (uint64_t exponent = 0; exponent < 2047; ++exponent)
    for (const uint64_t mantissa : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, mask, mask - 1,
                                    uint64_t{1} << 51, (uint64_t{1} << 51) + 1, uint64_t{0x5555555555555}})
      if (exponent != 0 || mantissa != 0)
        values.push_back(FromBits(exponent << 52 | mantissa));
  ExpectSameAsToChars(values);
}

TEST(ShortestReal, SubnormalsWithFewBits) {
  // A few bits leave the rounding interval several shortest candidates wide:
  // the nearest must win.
  std::vector<double> values;
  for (uint64_t mantissa = 1; mantissa <= 20000; ++mantissa)
    values.push_back(FromBits(mantissa));
  ExpectSameAsToChars(values);
}

TEST(ShortestReal, PowersOfTenAndTheirNeighbours) {
  std::vector<double> values;
  for (int p = -324; p <= 308; ++p)
    AddWithNeighbours(values, Parse("1e" + std::to_string(p)), 3);
  ExpectSameAsToChars(values);
}

TEST(ShortestReal, Integers) {
  std::vector<double> values;
  for (int i = 1; i <= 100000; ++i)
    values.push_back(i);
  for (int k = 1; k <= 100; ++k) { // 2^k - 1, 2^k, 2^k + 1 and neighbours beyond 2^53
    AddWithNeighbours(values, std::ldexp(1.0, k), 2);
    values.push_back(std::ldexp(1.0, k) - 1);
    values.push_back(std::ldexp(1.0, k) + 1);
  }
  for (int p = 1; p <= 25; ++p) // 10^p - 1, 10^p + 1 and neighbours, through the switch at 1e22
    for (const double offset : {-1.0, 1.0, 0.0})
      AddWithNeighbours(values, Parse("1e" + std::to_string(p)) + offset, 2);
  // Large integers print exactly in plain notation: random ones in [2^53, 1e22].
  std::mt19937_64 random(53);
  for (int i = 0; i < 200000; ++i)
    values.push_back(std::ldexp(double(random() >> 11 | uint64_t{1} << 52), int(random() % 21)));
  ExpectSameAsToChars(values);
  EXPECT_EQ(Written(0x1p70), "1180591620717411303424");
  EXPECT_EQ(Written(1e21), "1e+21");
  EXPECT_EQ(Written(1000), "1000");
}

TEST(ShortestReal, WherePlainAndScientificSwitch) {
  // Significands of 1 to 17 digits at every scale around the switch points,
  // from 1e-8 to 1e24: the two notations' lengths meet there.
  const std::string significand = "12345678901234567";
  std::vector<double> values;
  for (size_t digits = 1; digits <= significand.size(); ++digits)
    for (int p = -26; p <= 24; ++p) {
      const std::string exponent = "e" + std::to_string(p);
      AddWithNeighbours(values, Parse(significand.substr(0, digits) + exponent), 1);
      AddWithNeighbours(values, Parse(significand.substr(0, digits) + "9" + exponent), 1);
      AddWithNeighbours(values, Parse(std::string(digits, '9') + exponent), 1); // carries into a digit more
    }
  ExpectSameAsToChars(values);
  EXPECT_EQ(Written(1e-4), "1e-04");
  EXPECT_EQ(Written(1.5e-5), "1.5e-05");
  EXPECT_EQ(Written(0.0001234), "0.0001234");
  EXPECT_EQ(Written(1e15), "1e+15");
  EXPECT_EQ(Written(123456789012345.0), "123456789012345");
}

TEST(ShortestReal, SeventeenDigitsAndNearTies) {
  std::vector<double> values = {0.1 + 0.2,       1.0 / 3, 2.0 / 3,    std::numbers::pi,
                                std::numbers::e, 0.3,     5e-324 * 7, 9007199254740991.0};
  // Decimals one digit longer than a double holds, ending in 5: the reader's
  // rounding leaves the value near a midpoint of the shorter candidates.
  std::mt19937_64 random(17);
  for (int i = 0; i < 100000; ++i) {
    const int digits = 15 + int(random() % 4);
    std::string text = std::to_string(1 + random() % 9);
    for (int d = 1; d < digits; ++d)
      text += char('0' + random() % 10);
    text += "5e" + std::to_string(int(random() % 600) - 300);
    AddWithNeighbours(values, Parse(text), 1);
  }
  ExpectSameAsToChars(values);
  EXPECT_EQ(Written(0.1 + 0.2), "0.30000000000000004");
}

// The large sweep: random bit patterns (nearly all in scientific notation),
// random significands at the scales plain notation covers, and runs of
// neighbouring doubles from random starts.
TEST(ShortestReal, MillionsOfValues) {
  std::mt19937_64 random(20261216);
  std::vector<double> values;
  while (values.size() < 4000000) {
    const double value = FromBits(random());
    if (std::isfinite(value))
      values.push_back(value);
  }
  for (int i = 0; i < 4000000; ++i)
    values.push_back(std::ldexp(double(random() >> 11), int(random() % 140) - 100));
  for (int run = 0; run < 2000; ++run) {
    double value = FromBits(random() % 0x7FE0000000000000); // from the subnormals to 2^1022
    for (int i = 0; i < 1000; ++i, value = std::nextafter(value, 1e300))
      values.push_back(value);
  }
  ExpectSameAsToChars(values);
}

TEST(ShortestReal, ValuesAsTheChecksPrintThem) {
  // Durations, times and probabilities: 0 to 1e4, with few decimals as read
  // from files and with all the digits a computation leaves.
  std::mt19937_64 random(4);
  std::uniform_real_distribution<double> uniform(0, 1e4);
  std::vector<double> values;
  for (int i = 0; i < 500000; ++i) {
    values.push_back(uniform(random));
    values.push_back(uniform(random) / 1e4);
    const int decimals = int(random() % 7);
    values.push_back(Parse(std::to_string(random() % 10000000) + "e-" + std::to_string(decimals)));
  }
  ExpectSameAsToChars(values);
}

} // namespace
