#include "risk/VectorExp.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Four lanes: one AVX2 register, or two SSE2 ones on the machines without it.
using TV4 = double __attribute__((vector_size(32)));
using TI4 = int64_t __attribute__((vector_size(32)));
using TU4 = uint64_t __attribute__((vector_size(32)));
constexpr size_t kLanes = 4;

// The vectors never cross a function boundary (everything below is inlined
// into the two entry points), so their passing convention, of which -Wpsabi
// warns, never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
#define VARNOLT_INLINE inline __attribute__((always_inline))

// x = (k / 64) ln 2 + r, |r| <= ln 2 / 128; exp(x) = 2^(k div 64) * 2^((k mod 64) / 64) * exp(r).
constexpr int kTableSize = 64;
constexpr double kScaledLog2e = 0x1.71547652b82fep+6; // 64 / ln 2
// ln 2 / 64 in two parts; the high one ends in 32 zero bits, so k times it is exact.
constexpr double kLn2By64Hi = 0x1.62e4200000000p-7, kLn2By64Lo = 0x1.fdf473de6af28p-28;
// Adding 1.5 * 2^52 rounds to an integer and leaves it in the low bits.
constexpr double kShifter = 0x1.8p52;
// Within this the result's exponent is set directly; beyond, the lane goes to the C library.
constexpr double kDirectRange = 700;

// 2^(j / 64), each correctly rounded (from extended precision).
const std::array<double, kTableSize> &PowersOfTwo() {
  static const std::array<double, kTableSize> table = [] {
    std::array<double, kTableSize> t{};
    for (int j = 0; j < kTableSize; ++j)
      t[j] = static_cast<double>(std::exp2(static_cast<long double>(j) / kTableSize));
    return t;
  }();
  return table;
}

// Vectors pass by reference, in and out: a 32-byte vector passed by value or
// returned would have another calling convention without AVX.

// REQUIRES: |x| <= kDirectRange in each lane whose result is kept.
VARNOLT_INLINE void ExpLanes(const TV4 &x, const double *table, TV4 &out) {
  const TV4 shifter = TV4{kShifter, kShifter, kShifter, kShifter};
  const TV4 t = x * kScaledLog2e + kShifter;
  const TV4 kd = t - kShifter;
  const TV4 r = (x - kd * kLn2By64Hi) - kd * kLn2By64Lo;
  const TI4 k = reinterpret_cast<TI4>(t) - reinterpret_cast<TI4>(shifter);
  const TI4 j = k & (kTableSize - 1);
  const TU4 scale = reinterpret_cast<TU4>(k >> 6) << 52;
  // exp(r) - 1 to degree 5 (the next term, r^6 / 720, is below 4e-17), then
  // 2^(j/64) (1 + that) with the small part added last, to round once.
  TV4 p = r * (1.0 / 120) + 1.0 / 24;
  p = p * r + 1.0 / 6;
  p = p * r + 0.5;
  p = p * r + 1;
  p = p * r;
  const TV4 power = TV4{table[j[0]], table[j[1]], table[j[2]], table[j[3]]};
  const TV4 y = power + power * p;
  out = reinterpret_cast<TV4>(reinterpret_cast<TU4>(y) + scale);
}

// Lanes where |x| <= limit is false (NaN included).
VARNOLT_INLINE void Outside(const TV4 &x, double limit, TI4 &out) {
  const TV4 magnitude = reinterpret_cast<TV4>(reinterpret_cast<TU4>(x) & ~(uint64_t(1) << 63));
  out = ~(magnitude <= limit);
}

VARNOLT_INLINE bool AnyLane(const TI4 &mask) { return (mask[0] | mask[1] | mask[2] | mask[3]) != 0; }

VARNOLT_INLINE void ExpVector(const TV4 &x, const double *table, TV4 &y) {
  ExpLanes(x, table, y);
  TI4 outside;
  Outside(x, kDirectRange, outside);
  if (AnyLane(outside))
    for (size_t lane = 0; lane < kLanes; ++lane)
      if (outside[lane])
        y[lane] = std::exp(x[lane]);
}

} // namespace

// The same bits either way: only the vector width differs, never an operation
// (no fused multiply-add: each product is rounded as the scalar code rounds it).
#if defined(__x86_64__) && defined(__ELF__) && !defined(VARNOLT_NO_WIDE_CLONES)
__attribute__((target_clones("avx2", "default")))
#endif
void ExpInPlace(std::span<double> values) {
  const double *table = PowersOfTwo().data();
  const size_t n = values.size();
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    TV4 x;
    std::memcpy(&x, values.data() + i, sizeof x);
    TV4 y;
    ExpVector(x, table, y);
    std::memcpy(values.data() + i, &y, sizeof y);
  }
  // The rest padded with its own last value.
  if (i < n) {
    const double last = values[n - 1];
    TV4 x = TV4{last, last, last, last};
    std::memcpy(&x, values.data() + i, (n - i) * sizeof(double));
    TV4 y;
    ExpVector(x, table, y);
    std::memcpy(values.data() + i, &y, (n - i) * sizeof(double));
  }
}
