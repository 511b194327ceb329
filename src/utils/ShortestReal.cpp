// Two ways to the shortest decimal in a double's rounding interval, neither
// with a loop over digit counts or big integers:
// - Dragonbox (J. Jeon, "Dragonbox: A New Floating-Point Binary-to-Decimal
//   Conversion Algorithm", 2020) for the common case, a normal double whose
//   significand is not a power of two: the interval's upper bound is scaled
//   by a 128-bit power of ten rounded up, so that the interval is 100 to 1000
//   units wide; one multiplication then nearly always settles it, the
//   interval's width coming from the power of ten alone.
// - Schubfach (R. Giulietti, "The Schubfach way to render doubles", 2020) for
//   the rest (subnormals, powers of two, whose gap below is half the one
//   above): the interval is scaled so that at most one decimal one digit
//   shorter than the scaled value can lie inside it; the scaling multiplies
//   by a 126-bit power of ten rounded up and keeps the result rounded to
//   odd, which is exact enough to decide every comparison the right way.
#include "utils/ShortestReal.h"

#include "utils/ShortestRealTable.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using ShortestRealTable::kMinK;
using ShortestRealTable::kMinQ;
using ShortestRealTable::kPow10;
using ShortestRealTable::TPow10;
using uint128 = unsigned __int128;

constexpr int kMantissaBits = 52;
constexpr uint64_t kHiddenBit = uint64_t{1} << kMantissaBits;
constexpr uint64_t kMantissaMask = kHiddenBit - 1;
constexpr uint64_t kTwoTo53Bits = std::bit_cast<uint64_t>(9007199254740992.0);
constexpr uint64_t kLow63 = (uint64_t{1} << 63) - 1;
// Digits enough to tell every double from its neighbours.
constexpr int kMaxDigits = 17;

uint64_t MulHigh(uint64_t a, uint64_t b) { return uint64_t((uint128(a) * b) >> 64); }

// g * cp / 2^127 rounded to odd: the integer part, with its lowest bit set
// when a fraction was dropped, so comparing it with an even number tells
// below, equal and above apart as the exact product would.
uint64_t RoundToOdd(const TPow10 &g, uint64_t cp) {
  const uint64_t x1 = MulHigh(g.Lo, cp);
  const uint128 y = uint128(g.Hi) * cp;
  const uint64_t z = (uint64_t(y) >> 1) + x1; // the fraction, in units of 2^-63
  const uint64_t integer = uint64_t(y >> 64) + (z >> 63);
  return integer | (((z & kLow63) + kLow63) >> 63);
}

// Digits * 10^Exponent.
struct TDecimal {
  uint64_t Digits;
  int Exponent;
};

// The shortest decimal in the rounding interval of c * 2^q, the nearest one
// when two qualify, by Schubfach.
TDecimal ToDecimal(int q, uint64_t c) {
  // The interval's bounds, like the value, times four so that the half gaps
  // are integers. Bounds belong to the interval when c is even, as a tie
  // reads back to the even significand.
  const uint64_t open = c & 1;
  const uint64_t cb = c << 2;
  const uint64_t cbr = cb + 2;
  uint64_t cbl;
  int k;
  if (c != kHiddenBit || q == kMinQ) {
    cbl = cb - 2;
    k = ShortestRealTable::FloorLog10Pow2(q);
  } else {
    // A power of two: the gap below is half the gap above.
    cbl = cb - 1;
    k = ShortestRealTable::FloorLog10ThreeQuartersPow2(q);
  }
  const int h = q + ShortestRealTable::FloorLog2Pow10(-k) + 2;
  const TPow10 &g = kPow10[k - kMinK];
  const uint64_t vb = RoundToOdd(g, cb << h);
  const uint64_t vbl = RoundToOdd(g, cbl << h);
  const uint64_t vbr = RoundToOdd(g, cbr << h);

  // s is the scaled value's integer part. The interval is less than 10 units
  // wide, so it holds at most one multiple of ten: if exactly one of the two
  // around s is inside, it is the answer, a digit shorter than s.
  // (Only subnormals have s below 100; below 10 there is no shorter decimal.)
  const uint64_t s = vb >> 2;
  if (s >= 10) {
    const uint64_t sp = MulHigh(s, uint64_t{1844674407370955168}); // floor(s / 10)
    const bool upin = vbl + open <= (10 * sp) << 2;
    const bool wpin = ((10 * (sp + 1)) << 2) + open <= vbr;
    if (upin != wpin)
      return {upin ? sp : sp + 1, k + 1};
  }
  // Otherwise one of s and s + 1, at least 1 unit wide, is inside; if both
  // are, the nearer, and s on a tie when it is even.
  const uint64_t t = s + 1;
  const bool uin = vbl + open <= s << 2;
  const bool win = (t << 2) + open <= vbr;
  if (uin != win)
    return {uin ? s : t, k};
  const int64_t fromMidpoint = int64_t(vb - ((s + t) << 1));
  const bool takeS = fromMidpoint < 0 || (fromMidpoint == 0 && (s & 1) == 0);
  return {takeS ? s : t, k};
}

// For the point TwoF / 2 * 2^q scaled by 10^e as ToDecimalCommon scales the
// interval (f and Beta as it works them out): the parity of its integer
// part, and whether it has no fraction.
struct TParity {
  bool Odd;
  bool Integer;
};
TParity MulParity(uint64_t TwoF, const ShortestRealTable::TPow10Up &f, int Beta) {
  const uint64_t high = TwoF * f.Hi + MulHigh(TwoF, f.Lo);
  const uint64_t low = TwoF * f.Lo;
  return {((high >> (64 - Beta)) & 1) != 0, ((high << Beta) | (low >> (64 - Beta))) == 0};
}

// The shortest decimal in the rounding interval of c * 2^q, the nearest one
// when two qualify, by Dragonbox.
// REQUIRES: c * 2^q is normal and c is not 2^52
[[gnu::always_inline]] inline TDecimal ToDecimalCommon(int q, uint64_t c) {
  using ShortestRealTable::kKappa;
  constexpr uint32_t kBigDivisor = 1000;  // 10^(kKappa + 1)
  constexpr uint32_t kSmallDivisor = 100; // 10^kKappa
  static_assert(kKappa == 2);
  // The interval is (c - 1/2, c + 1/2) * 2^q, bounds included when c is even.
  const bool even = (c & 1) == 0;
  const int e = kKappa - ShortestRealTable::FloorLog10Pow2(q);
  const ShortestRealTable::TPow10Up &f = ShortestRealTable::kPow10Up[e - ShortestRealTable::kMinE];
  const int beta = q + ShortestRealTable::FloorLog2Pow10(e);
  // The interval's width and its upper bound, scaled by 10^e.
  const auto delta = uint32_t(f.Hi >> (63 - beta));
  const uint64_t upper = ((c << 1) | 1) << beta;
  const uint128 z = uint128(upper) * f.Hi + MulHigh(upper, f.Lo);
  const auto zi = uint64_t(z >> 64);
  const bool zInteger = uint64_t(z) == 0;

  // A multiple of 1000 units inside is a decimal at least a digit shorter
  // than any other; one is inside when the remainder is below the width.
  uint64_t s = zi / kBigDivisor;
  auto r = uint32_t(zi - kBigDivisor * s);
  if (r < delta) {
    if (r != 0 || !zInteger || even)
      return {s, -e + kKappa + 1};
    // Just the excluded upper bound.
    --s;
    r = kBigDivisor;
  } else if (r == delta) {
    // Whether the lower bound is inside, from the parity of its scaled value.
    const TParity lower = MulParity((c << 1) - 1, f, beta);
    if (lower.Odd || (lower.Integer && even))
      return {s, -e + kKappa + 1};
  }

  // Otherwise the multiple of 100 units nearest the value: the interval's
  // middle is r - delta / 2 units above 1000 s.
  const uint32_t dist = r - delta / 2 + kSmallDivisor / 2;
  const uint32_t t = dist / kSmallDivisor;
  uint64_t y = 10 * s + t;
  if (dist == t * kSmallDivisor) {
    // A near tie: the exact parity of the scaled value tells round down
    // from round up, and a tie goes to the even one.
    const TParity middle = MulParity(c << 1, f, beta);
    const bool approxOdd = ((dist ^ (kSmallDivisor / 2)) & 1) != 0;
    if (middle.Odd != approxOdd || ((y & 1) != 0 && middle.Integer))
      --y;
  }
  return {y, -e + kKappa};
}

// Subnormals and powers of two.
TDecimal ShortestDecimalRest(uint64_t Bits) {
  const uint64_t fraction = Bits & kMantissaMask;
  const int biased = int(Bits >> kMantissaBits);
  // Subnormals share the exponent of the smallest normals, without the hidden bit.
  const int q = biased == 0 ? kMinQ : biased - 1 + kMinQ;
  const uint64_t c = biased == 0 ? fraction : kHiddenBit | fraction;
  // A power of two below 2^53 is an integer, its own shortest text: its
  // interval is at most one unit wide and holds no other integer.
  if (q < 0 && q > -kMantissaBits - 1) {
    const uint64_t integer = c >> -q;
    if (integer << -q == c)
      return {integer, 0};
  }
  return ToDecimal(q, c);
}

constexpr char kPairs[] = "00010203040506070809"
                          "10111213141516171819"
                          "20212223242526272829"
                          "30313233343536373839"
                          "40414243444546474849"
                          "50515253545556575859"
                          "60616263646566676869"
                          "70717273747576777879"
                          "80818283848586878889"
                          "90919293949596979899";

void PutPair(char *o, uint32_t TwoDigits) { std::memcpy(o, kPairs + 2 * TwoDigits, 2); }

// Exactly eight digits, leading zeros included: Value / 10^6 as a fixed-point
// number with 57 fraction bits, whose integer part is the first pair and
// whose fraction times 100 gives the next. 2^57 / 10^6 rounded up is close
// enough that no pair comes out wrong (checked for every Value).
// REQUIRES: Value < 10^8
[[gnu::always_inline]] inline void PutEight(char *o, uint32_t Value) {
  constexpr int kFractionBits = 57;
  constexpr uint64_t kFraction = (uint64_t{1} << kFractionBits) - 1;
  uint64_t fixed = Value * uint64_t{144115188076};
  PutPair(o, uint32_t(fixed >> kFractionBits));
  fixed = (fixed & kFraction) * 100;
  PutPair(o + 2, uint32_t(fixed >> kFractionBits));
  fixed = (fixed & kFraction) * 100;
  PutPair(o + 4, uint32_t(fixed >> kFractionBits));
  fixed = (fixed & kFraction) * 100;
  PutPair(o + 6, uint32_t(fixed >> kFractionBits));
}

#if !defined(__SSE2__)
// Exactly eight digits as the bytes of one word, the first digit in the
// lowest byte: the halves, quarters and eighths are split off side by side
// in lanes of 32, 16 and 8 bits, by multiplications that stay within their
// lanes (x / 100 is x * 10486 >> 20 below 10^4, x / 10 is x * 103 >> 10
// below 100). Built in a register, so nothing is stored and read back.
// REQUIRES: Value < 10^8
[[gnu::always_inline]] inline uint64_t EightDigitsWord(uint32_t Value) {
  uint64_t x = (Value / 10000) | uint64_t(Value % 10000) << 32;
  const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007F;
  x = hundreds | (x - hundreds * 100) << 16;
  const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000F;
  x = tens | (x - tens * 10) << 8;
  return x | 0x3030303030303030;
}
#endif

#if defined(__SSE2__)
// Exactly sixteen digits, leading zeros included, as bytes, the first in the
// lowest: both halves of eight split into fours by a multiplication, each
// four copied into four lanes of 16 bits and divided there by 1000, 100, 10
// and 1 (multiplications by reciprocals, exact below 10^4), and each digit
// the lane's quotient less ten times the one before (checked for every half).
// REQUIRES: Value < 10^16
[[gnu::always_inline]] inline __m128i SixteenDigits(uint64_t Value) {
  const __m128i halves = _mm_set_epi64x(int64_t(Value % 100000000), int64_t(Value / 100000000));
  const __m128i high4 = _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(int(0xd1b71759))), 45); // / 10^4
  const __m128i low4 = _mm_sub_epi32(halves, _mm_mul_epu32(high4, _mm_set1_epi32(10000)));
  // The four fours, times four, in the first four lanes, each then twice.
  const __m128i fours = _mm_or_si128(high4, _mm_slli_epi64(low4, 16));
  const __m128i times4 = _mm_slli_epi16(_mm_shuffle_epi32(fours, _MM_SHUFFLE(3, 1, 2, 0)), 2);
  const __m128i twice = _mm_unpacklo_epi16(times4, times4);
  const auto digits = [](__m128i four) {
    const __m128i divide = _mm_setr_epi16(8389, 5243, 13108, int16_t(0x8000), 8389, 5243, 13108, int16_t(0x8000));
    const __m128i shift =
        _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, int16_t(0x8000), 1 << 7, 1 << 11, 1 << 13, int16_t(0x8000));
    const __m128i prefixes = _mm_mulhi_epu16(_mm_mulhi_epu16(four, divide), shift); // a, ab, abc, abcd
    return _mm_sub_epi16(prefixes, _mm_slli_epi64(_mm_mullo_epi16(prefixes, _mm_set1_epi16(10)), 16));
  };
  const __m128i first = digits(_mm_unpacklo_epi32(twice, twice));
  const __m128i second = digits(_mm_unpackhi_epi32(twice, twice));
  return _mm_add_epi8(_mm_packus_epi16(first, second), _mm_set1_epi8('0'));
}
#endif

constexpr uint64_t kPowersOf10[] = {1,
                                    10,
                                    100,
                                    1000,
                                    10000,
                                    100000,
                                    1000000,
                                    10000000,
                                    100000000,
                                    1000000000,
                                    10000000000,
                                    100000000000,
                                    1000000000000,
                                    10000000000000,
                                    100000000000000,
                                    1000000000000000,
                                    10000000000000000,
                                    100000000000000000,
                                    1000000000000000000,
                                    10000000000000000000u};

// REQUIRES: Value < 10^17
int DigitCount(uint64_t Value) {
  // Nearly every value written has 15 to 17 digits: two compares then, which
  // the digits' spreading waits for less than for the bit length.
  if (Value >= kPowersOf10[14]) [[likely]]
    return 15 + int(Value >= kPowersOf10[15]) + int(Value >= kPowersOf10[16]);
  // log10(2) ~ 1233 / 4096: a guess from the bit length, one too small at most.
  const int guess = (int(std::bit_width(Value)) * 1233) >> 12;
  return guess + (Value >= kPowersOf10[guess] ? 1 : 0);
}

// 5^-j modulo 2^64: n * it is n / 5^j exactly when 5^j divides n.
constexpr uint64_t InversePowerOf5(int j) {
  uint64_t inverse = 1;
  for (int i = 0; i < j; ++i)
    inverse *= 0xcccccccccccccccd; // 5 * 0xcc..cd == 1 modulo 2^64
  return inverse;
}

// Divides out 10^j if it divides Digits: n * 5^-j rotated right by j is n / 10^j
// when 10^j divides n, and above (2^64 - 1) / 10^j otherwise.
template <int j> void StripZeros(TDecimal &Decimal) {
  const uint64_t quotient = std::rotr(Decimal.Digits * InversePowerOf5(j), j);
  if (quotient <= ~uint64_t{0} / kPowersOf10[j]) {
    Decimal.Digits = quotient;
    Decimal.Exponent += j;
  }
}

// A double of 2^53 and above is an integer, and plain notation shows it
// exactly, not as its shortest digits padded with zeros (2^70 is
// "1180591620717411303424"). Only those below 1e22 get here, so it fits
// 128 bits; Length is its digit count.
void PutLargeInteger(char *o, uint64_t Bits, int Length) {
  const int q = int(Bits >> kMantissaBits) - 1 + kMinQ;
  const uint128 value = uint128(kHiddenBit | (Bits & kMantissaMask)) << q;
  constexpr uint64_t kTenTo16 = 10000000000000000;
  auto high = uint64_t(value / kTenTo16);
  const auto low = uint64_t(value % kTenTo16);
  char *end = o + Length;
  PutEight(end - 16, uint32_t(low / 100000000));
  PutEight(end - 8, uint32_t(low % 100000000));
  for (char *c = end - 16; high != 0; high /= 10)
    *--c = char('0' + high % 10);
}

// The digits of a decimal, left-aligned in 17 places and followed by zeros:
// the first one, then sixteen as the bytes of Rest (the first in the lowest
// byte). Every piece of the text is stored where it belongs, from these
// registers: a piece read back from a buffer of narrower stores would wait
// for them.
struct TDigits {
  char Lead;
  uint64_t RestLow, RestHigh;
};

[[gnu::always_inline]] inline TDigits SpreadDigits(uint64_t Digits, int Count) {
  const uint64_t aligned = Digits * kPowersOf10[kMaxDigits - Count];
  const uint64_t first = aligned / kPowersOf10[kMaxDigits - 1];
  const uint64_t restValue = aligned - first * kPowersOf10[kMaxDigits - 1];
#if defined(__SSE2__)
  const __m128i rest = SixteenDigits(restValue);
  return {char('0' + first), uint64_t(_mm_cvtsi128_si64(rest)), uint64_t(_mm_cvtsi128_si64(_mm_srli_si128(rest, 8)))};
#else
  return {char('0' + first), EightDigitsWord(uint32_t(restValue / 100000000)),
          EightDigitsWord(uint32_t(restValue % 100000000))};
#endif
}

void PutRest(char *at, const TDigits &d) {
  std::memcpy(at, &d.RestLow, 8);
  std::memcpy(at + 8, &d.RestHigh, 8);
}

// Every notation but a point among the digits: integers, values below 1 and
// scientific notation. Out of line, so that the common case is not made to
// hold registers for it.
[[gnu::noinline]] char *PutOtherNotation(char *p, uint64_t Bits, TDecimal Decimal, int Digits) {
  const int lastDigit = Decimal.Exponent;        // the power of ten of the last digit
  const int firstDigit = lastDigit + Digits - 1; // and of the first one
  // Plain notation when it is no longer than scientific.
  const int scientificLength = Digits + (Digits > 1 ? 1 : 0) + (firstDigit >= 100 || firstDigit <= -100 ? 5 : 4);
  const int plainLength = lastDigit >= 0 ? Digits + lastDigit : Digits + 1 - firstDigit;
  if (plainLength <= scientificLength) {
    // Plain notation is at most 22 characters.
    if (lastDigit >= 0 && Bits >= kTwoTo53Bits) {
      char digitText[32];
      PutLargeInteger(digitText, Bits, plainLength);
      std::memcpy(p, digitText, size_t(plainLength));
      return p + plainLength;
    }
    const TDigits d = SpreadDigits(Decimal.Digits, Digits);
    if (lastDigit >= 0) {
      // Below 2^53 at most 16 digits, and as many in all.
      *p = d.Lead;
      PutRest(p + 1, d);
    } else {
      // At most 0.000 in front of the digits, or scientific would be shorter.
      std::memcpy(p, "0.000", 5);
      p[1 - firstDigit] = d.Lead;
      PutRest(p + 2 - firstDigit, d);
    }
    return p + plainLength;
  }
  // d.ddde+XX
  const TDigits d = SpreadDigits(Decimal.Digits, Digits);
  p[0] = d.Lead;
  p[1] = '.';
  PutRest(p + 2, d);
  p += Digits > 1 ? Digits + 1 : 1;
  *p++ = 'e';
  int exponent = firstDigit;
  *p++ = exponent < 0 ? '-' : '+';
  if (exponent < 0)
    exponent = -exponent;
  if (exponent >= 100) {
    *p++ = char('0' + exponent / 100);
    exponent %= 100;
  }
  PutPair(p, uint32_t(exponent));
  return p + 2;
}

// Writes decimal, the shortest decimal of the positive double whose pattern
// is bits, at p; returns the text's end.
[[gnu::always_inline]] inline char *PutDecimal(char *p, uint64_t bits, TDecimal decimal) {
  // Trailing zeros count as exponent, not as digits. Most values have none.
  if (decimal.Digits % 10 == 0) {
    ++decimal.Exponent;
    decimal.Digits /= 10;
    StripZeros<8>(decimal);
    StripZeros<4>(decimal);
    StripZeros<2>(decimal);
    StripZeros<1>(decimal);
  }
  const int digits = DigitCount(decimal.Digits);
  // The point after `before` of the sixteen digits after the first (0 to
  // 15), as for nearly every value written: plain notation then, being the
  // digits and a point against at least the digits and five.
  const int before = decimal.Exponent + digits - 1;
  if (decimal.Exponent >= 0 || before < 0) [[unlikely]]
    return PutOtherNotation(p, bits, decimal, digits);

  // Those below the point stay, those above move up a place; the one moved
  // out of the sixteen comes last.
  const TDigits d = SpreadDigits(decimal.Digits, digits);
  *p = d.Lead;
  if (before < 8) {
    // Nearly every value below 10^8: the point goes into the first word,
    // whose last digit moves out into the second.
    const int shift = 8 * before;
    const uint64_t below = d.RestLow & ((uint64_t{1} << shift) - 1);
    const uint64_t pointed = below | uint64_t('.') << shift | (d.RestLow >> shift) << shift << 8;
    const uint64_t second = d.RestLow >> 56 | d.RestHigh << 8;
    std::memcpy(p + 1, &pointed, 8);
    std::memcpy(p + 9, &second, 8);
    p[17] = char(d.RestHigh >> 56);
  } else {
    const uint128 rest = uint128(d.RestLow) | uint128(d.RestHigh) << 64;
    const uint128 below = rest & ((uint128(1) << (8 * before)) - 1);
    const uint128 moved = (rest >> (8 * before)) << 8 << (8 * before);
    const uint128 pointed = below | uint128('.') << (8 * before) | moved;
    const auto low = uint64_t(pointed), high = uint64_t(pointed >> 64);
    std::memcpy(p + 1, &low, 8);
    std::memcpy(p + 9, &high, 8);
    p[17] = char(rest >> 120);
  }
  return p + digits + 1;
}

// Zero, subnormals and powers of two, with their sign already written. Out
// of line and reached by a jump: the common case tests once for all of them
// and makes no call of its own.
[[gnu::noinline, gnu::cold]] char *PutRare(char *p, uint64_t bits) {
  if (bits == 0) {
    *p++ = '0';
    return p;
  }
  return PutDecimal(p, bits, ShortestDecimalRest(bits));
}

} // namespace

char *WriteShortestReal(char *o, double Value) {
  uint64_t bits = std::bit_cast<uint64_t>(Value);
  // Written straight into the room promised at o: no piece reaches beyond
  // its 24 characters, whatever the text's own length.
  char *p = o;
  if (bits >> 63) {
    *p++ = '-';
    bits &= ~(uint64_t{1} << 63);
  }
  const uint64_t fraction = bits & kMantissaMask;
  const int biased = int(bits >> kMantissaBits);
  if (biased == 0 || fraction == 0) [[unlikely]]
    return PutRare(p, bits);
  return PutDecimal(p, bits, ToDecimalCommon(biased - 1 + kMinQ, kHiddenBit | fraction));
}
