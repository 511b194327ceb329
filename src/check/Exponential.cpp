#include "check/Exponential.h"

#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// A value as the unevaluated sum Hi + Lo of two extended reals, about 128
// significant bits.
struct TPair {
  long double Hi, Lo;
};

// a + b exactly, as a pair (Knuth).
TPair TwoSum(long double a, long double b) {
  const long double s = a + b;
  const long double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly, as a pair (Dekker: each factor split into halves of 32 bits).
TPair TwoProd(long double a, long double b) {
  constexpr long double kSplit = 4294967297.0L; // 2^32 + 1
  const long double ca = kSplit * a, cb = kSplit * b;
  const long double ah = ca - (ca - a), al = a - ah;
  const long double bh = cb - (cb - b), bl = b - bh;
  const long double p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

TPair Add(TPair a, TPair b) {
  const TPair s = TwoSum(a.Hi, b.Hi);
  return TwoSum(s.Hi, s.Lo + a.Lo + b.Lo);
}

TPair Mul(TPair a, TPair b) {
  const TPair p = TwoProd(a.Hi, b.Hi);
  return TwoSum(p.Hi, p.Lo + (a.Hi * b.Lo + a.Lo * b.Hi));
}

// ln 2 in three parts: the first two have 48 bits or fewer, so that k times
// them is exact for every |k| below 2^15.
constexpr long double kLn2Part1 = 0xb.17217f7d1cfp-4L;
constexpr long double kLn2Part2 = 0xf.35793c7673p-53L;
constexpr long double kLn2Part3 = 0xf.cbdabd03cd0c99dp-106L;
constexpr long double kInvLn2 = 0xb.8aa3b295c17f0bcp-3L;

// exp(j/64) for j from -23 to 23, correctly rounded pairs.
constexpr TPair kExpTable[47] = {
    {0xb.2b7805fabcb5328p-4L, -0xc.914bc6976b4adf6p-70L}, {0xb.587fb96f5c4e713p-4L, -0xb.f5975c0c01e274ep-69L},
    {0xb.863cf5d19e0354fp-4L, -0xd.c489d196856a508p-69L}, {0xb.b4b296f917bf09ap-4L, 0x8.beea89c1dee1529p-70L},
    {0xb.e3e38443bb1dfefp-4L, 0xc.ab2fb559b9e3603p-69L},  {0xc.13d2b0c44b8af4ap-4L, 0xd.1549cfdf3f4a611p-69L},
    {0xc.44831b718faa1dap-4L, -0xf.589c99f44a28d9ap-70L}, {0xc.75f7cf564105743p-4L, 0x8.2b9793ac6d1e773p-69L},
    {0xc.a833e3c1bcf93e9p-4L, 0xe.8fa33583a67b9a6p-73L},  {0xc.db3a7c7979ebd5dp-4L, -0xf.f6ec4a4250ca289p-69L},
    {0xd.0f0ec9eb43e8079p-4L, -0xb.284a262e0ec5dd7p-71L}, {0xd.43b4096043bde03p-4L, -0xd.889beb751068f85p-70L},
    {0xd.792d8530d3da531p-4L, 0xa.d6af2cf3ab0794cp-70L},  {0xd.af7e94f9261313dp-4L, 0xb.fafae14bdaaeafbp-69L},
    {0xd.e6aa9dcebdb100bp-4L, 0xa.d4c353465af9a4ap-69L},  {0xe.1eb51276c110c3cp-4L, 0xf.ac49a7cbd752bebp-70L},
    {0xe.57a1739d263ec95p-4L, -0xf.bba2f3b8c3d2358p-69L}, {0xe.9173500cbe0159bp-4L, -0xb.9ef6bc4458ec59dp-69L},
    {0xe.cc2e44e820d18c4p-4L, -0xc.e439d8eb53d3269p-70L}, {0xf.07d5fde38151e73p-4L, -0xe.700fcfb653a2816p-72L},
    {0xf.446e357f67dfd8ep-4L, 0xc.ef5b1f48f1a13b1p-70L},  {0xf.81fab5445aebc8ap-4L, 0xb.00abf97762735d2p-69L},
    {0xf.c07f55ff77d2494p-4L, -0xb.bd08aac54a956e7p-71L}, {0x8p-3L, 0x0p+0L},
    {0x8.204055aaef1c8bdp-3L, 0xb.864b3e9044e6b45p-68L},  {0x8.4102b00893f64c7p-3L, 0xb.d083aba80c97a6bp-72L},
    {0x8.62491b414f45e15p-3L, -0xd.3019c29b4d6a15ep-68L}, {0x8.8415abbe9a76bebp-3L, -0x9.cbfcc3bb46cad5dp-69L},
    {0x8.a66a7e4c4e6b22bp-3L, -0xa.15e6391d863a1f6p-68L}, {0x8.c949b83a7066b45p-3L, -0xc.2e732457f1543d6p-68L},
    {0x8.ecb5877f873c9e9p-3L, -0xa.70b659bf279fd41p-68L}, {0x9.10b022db7ae67cep-3L, 0xe.d688384e06b8d42p-68L},
    {0x9.353bc9fb00b215bp-3L, -0xa.33cffdd97c7d36dp-70L}, {0x9.5a5ac59b963ca81p-3L, -0xc.8983f3a62826cb6p-68L},
    {0x9.800f67b00d7b806p-3L, -0xa.8dda72c002aa0e4p-70L}, {0x9.a65c0b85ac1a96ap-3L, 0xe.0c48cb7c6649345p-68L},
    {0x9.cd4315e9e0832fcp-3L, -0xb.9618d0bc0f88aafp-68L}, {0x9.f4c6f5508ee5d52p-3L, -0x8.8423fbf3faea929p-68L},
    {0xa.1cea21faf8ac772p-3L, -0xb.65d0e6b48582fep-69L},  {0xa.45af1e1f40c333bp-3L, 0xf.7876d37557ca69ep-69L},
    {0xa.6f1876108f3009ep-3L, -0xa.ddc135e8ed95fc8p-68L}, {0xa.9928c067d67bb65p-3L, 0xb.660a648da7ed93bp-70L},
    {0xa.c3e29e2d3d7813bp-3L, 0xe.93c017936f2fa0cp-71L},  {0xa.ef48bb022ffa9dbp-3L, -0xe.cdb9ace8abbfc3dp-68L},
    {0xb.1b5dcd4c192c269p-3L, 0xe.618fb9246784c48p-69L},  {0xb.4824965fca1967fp-3L, -0xa.0cfdf5b90b1699fp-69L},
    {0xb.759fe2ad8f3ada5p-3L, -0xa.6cc888d033bf203p-70L},
};

// 1/n! for n from 2 to 7 as pairs, from 8 to 14 as extended reals.
constexpr TPair kInvFactorial[6] = {
    {0x8p-4L, 0x0p+0L},
    {0xa.aaaaaaaaaaaaaabp-6L, -0xa.aaaaaaaaaaaaaabp-71L},
    {0xa.aaaaaaaaaaaaaabp-8L, -0xa.aaaaaaaaaaaaaabp-73L},
    {0x8.888888888888889p-10L, -0xe.eeeeeeeeeeeeeefp-75L},
    {0xb.60b60b60b60b60bp-13L, 0xc.16c16c16c16c16cp-78L},
    {0xd.00d00d00d00d00dp-16L, 0xd.00d00d00d00d00dp-88L},
};
constexpr long double kInvFactorialTail[7] = {
    0xd.00d00d00d00d00dp-19L, 0xb.8ef1d2ab6399c7dp-22L, 0x9.3f27dbbc4fae397p-25L, 0xd.7322b3faa271c7fp-29L,
    0x8.f76c77fc6c4bdaap-32L, 0xb.092309d43684be5p-36L, 0xc.9cba54603e4e906p-40L,
};

// Beyond these the result leaves the normal range or is 1 to the last bit;
// MPFR takes the few arguments there.
constexpr long double kFastLimit = 11000.0L;
constexpr long double kFastFloor = 0x1p-40L;

// x = k ln 2 + j/64 + s, with |s| <= 1/128 + 2^-60 and s a pair with an
// error far below 2^-110; j indexes kExpTable.
struct TReduced {
  int K;
  TPair T; // exp(j/64)
  TPair S;
};

TReduced Reduce(long double x) {
  // Any integer near x / ln 2 will do: the table takes |r| up to 23/64.
  const int k = static_cast<int>(std::floor(static_cast<double>(x * kInvLn2) + 0.5));
  const long double kk = k;
  // x - k ln 2: the first two products are exact, and so is the first difference.
  TPair r = TwoSum(x - kk * kLn2Part1, -(kk * kLn2Part2));
  r = Add(r, {-(kk * kLn2Part3), 0});
  // r = j/64 + s with |s| <= 1/128; the subtraction is exact.
  const int j = static_cast<int>(std::floor(static_cast<double>(r.Hi * 64) + 0.5));
  return {k, kExpTable[j + 23], TwoSum(r.Hi - static_cast<long double>(j) / 64, r.Lo)};
}

// exp(x) / 2^K as a pair within 2^-75 of its value, relatively: the
// polynomial in plain extended reals, one exact product. With u = s.Hi
// (|u| < 2^-7 + 2^-60): the terms beyond u^8 are below 2^-81; q = u^2 P(u)
// is below 2^-15 and keeps a relative error of a few units in 2^-64, so
// below 2^-76 absolutely; s.Lo (below 2^-71) enters as s.Lo (1 + u), whose
// rest is below 2^-86; each of the half-dozen roundings of terms below
// 2^-15 t adds less than 2^-79 t.
TPair ExpQuick(const TReduced &reduced) {
  const long double u = reduced.S.Hi;
  long double poly = kInvFactorialTail[0];
  for (int n = 5; n >= 0; --n)
    poly = kInvFactorial[n].Hi + u * poly;
  const long double rest = (u * u) * poly + reduced.S.Lo * (1 + u); // exp(s) - 1 - u
  const TPair &t = reduced.T;
  const TPair product = TwoProd(t.Hi, u);
  const long double low = product.Lo + (t.Hi * rest + (t.Lo + t.Lo * u));
  const TPair head = TwoSum(t.Hi, product.Hi);
  return TwoSum(head.Hi, head.Lo + low);
}

// exp(x) / 2^K as a pair with a relative error far below 2^-110.
TPair ExpPair(const TReduced &reduced) {
  const TPair &s = reduced.S;
  // exp(s) - 1 by Horner's rule: the terms from s^8 on are far below the
  // pair's precision and need only one extended real.
  long double tail = kInvFactorialTail[6];
  for (int n = 5; n >= 0; --n)
    tail = kInvFactorialTail[n] + s.Hi * tail;
  TPair acc = {tail, 0};
  for (int n = 5; n >= 0; --n)
    acc = Add(kInvFactorial[n], Mul(s, acc));
  acc = Add({1, 0}, Mul(s, acc));
  const TPair expm1 = Mul(s, acc);

  const TPair &t = reduced.T;
  return Add(t, Mul(t, expm1));
}

// Rounds the pair e to the nearest extended real into y when the pair,
// within margin of its value relative to 1, cannot lie on the other side of
// a midpoint between two of them; false when it could, or when y is 1
// (where the spacing changes).
// REQUIRES: e lies between 1/2 and 2, as the exponential of a reduced argument does.
bool RoundedPair(const TPair &e, long double margin, long double &y) {
  y = e.Hi + e.Lo;
  const bool upper = y >= 1; // [1, 2), else [1/2, 1)
  const long double halfUlp = upper ? 0x1p-64L : 0x1p-65L;
  const long double residual = (e.Hi - y) + e.Lo;
  return y != 1 && std::fabs(std::fabs(residual) - halfUlp) > (upper ? 2 * margin : margin);
}

// 2^e, built from its bits: the library's ldexp costs more than the rest of
// the exponential's quick path.
// REQUIRES: e in the normal range, -16382 to 16383
long double PowerOfTwo(int e) {
  static_assert(LDBL_MANT_DIG == 64 && sizeof(long double) >= 10, "the x87 80-bit format");
  const uint64_t significand = uint64_t{1} << 63;
  const uint16_t biased = static_cast<uint16_t>(e + 16383);
  long double result = 0;
  std::memcpy(&result, &significand, 8);
  std::memcpy(reinterpret_cast<char *>(&result) + 8, &biased, 2);
  return result;
}

// Below this the result is subnormal and has fewer bits than the significand.
constexpr long double kSubnormalBelow = -11355.0L;

long double ExpByMpfr(long double x) {
  // At the significand's precision the argument converts exactly and the
  // result is rounded once; a subnormal result is rounded from a much wider
  // one, so that it is not rounded twice.
  mpfr_t m;
  mpfr_init2(m, x < kSubnormalBelow ? 256 : LDBL_MANT_DIG);
  mpfr_set_ld(m, x, MPFR_RNDN);
  mpfr_exp(m, m, MPFR_RNDN);
  const long double result = mpfr_get_ld(m, MPFR_RNDN);
  mpfr_clear(m);
  return result;
}

} // namespace

long double ExpRoundedToNearest(long double x) {
  const long double magnitude = std::fabs(x);
  if (!(magnitude < kFastLimit) || magnitude < kFastFloor)
    return ExpByMpfr(x);
  // Ziv's way: the quick pair decides all but about one argument in 128,
  // the precise one all but about one in 2^46, MPFR the rest.
  const TReduced reduced = Reduce(x);
  long double y;
  // The product is exact: below kFastLimit the result stays a normal number.
  if (RoundedPair(ExpQuick(reduced), 0x1p-72L, y) || RoundedPair(ExpPair(reduced), 0x1p-110L, y))
    return y * PowerOfTwo(reduced.K);
  return ExpByMpfr(x);
}

long double ExpRoundedByMpfr(long double x) { return ExpByMpfr(x); }
