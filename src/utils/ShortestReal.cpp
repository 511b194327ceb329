// Schubfach (R. Giulietti, "The Schubfach way to render doubles", 2020): the
// value's rounding interval is scaled by a power of ten so that at most one
// decimal one digit shorter than the scaled value can lie inside it; the
// scaling multiplies by a 126-bit power of ten rounded up and keeps the
// result rounded to odd, which is exact enough to decide every comparison
// the right way. No loop over digit counts, no big integers.
#include "utils/ShortestReal.h"

#include "utils/ShortestRealTable.h"

#include <bit>
#include <cstdint>
#include <cstring>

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
// when two qualify.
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
    const uint64_t sp10 = 10 * MulHigh(s, uint64_t{1844674407370955168}); // 10 * floor(s / 10)
    const uint64_t tp10 = sp10 + 10;
    const bool upin = vbl + open <= sp10 << 2;
    const bool wpin = (tp10 << 2) + open <= vbr;
    if (upin != wpin)
      return {upin ? sp10 : tp10, k};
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

// REQUIRES: Bits is the pattern of a positive finite double
TDecimal ShortestDecimal(uint64_t Bits) {
  const uint64_t fraction = Bits & kMantissaMask;
  const int biased = int(Bits >> kMantissaBits);
  if (biased == 0) // subnormal
    return ToDecimal(kMinQ, fraction);
  const int q = biased - 1 + kMinQ;
  const uint64_t c = kHiddenBit | fraction;
  // An integer below 2^53 is its own shortest text: its interval is at most
  // one unit wide and holds no other integer.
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

// Exactly eight digits, leading zeros included.
void PutEight(char *o, uint32_t Value) {
  const uint32_t high = Value / 10000;
  const uint32_t low = Value % 10000;
  PutPair(o, high / 100);
  PutPair(o + 2, high % 100);
  PutPair(o + 4, low / 100);
  PutPair(o + 6, low % 100);
}

// The digits of Value, without leading zeros, ending at End; two at a time
// from the right.
void PutDigitsBefore(char *End, uint64_t Value) {
  while (Value >= 100000000) {
    End -= 8;
    PutEight(End, uint32_t(Value % 100000000));
    Value /= 100000000;
  }
  auto rest = uint32_t(Value);
  while (rest >= 100) {
    End -= 2;
    PutPair(End, rest % 100);
    rest /= 100;
  }
  if (rest >= 10)
    PutPair(End - 2, rest);
  else
    End[-1] = char('0' + rest);
}

int DigitCount(uint64_t Value) {
  static constexpr uint64_t kPowers[] = {1,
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
  // log10(2) ~ 1233 / 4096: a guess from the bit length, one too small at most.
  const int guess = (int(std::bit_width(Value)) * 1233) >> 12;
  return guess + (Value >= kPowers[guess] ? 1 : 0);
}

// A double of 2^53 and above is an integer, and plain notation shows it
// exactly, not as its shortest digits padded with zeros (2^70 is
// "1180591620717411303424"). Only those below 1e22 get here, so it fits
// 128 bits; Length is its digit count.
char *PutLargeInteger(char *o, uint64_t Bits, int Length) {
  const int q = int(Bits >> kMantissaBits) - 1 + kMinQ;
  const uint128 value = uint128(kHiddenBit | (Bits & kMantissaMask)) << q;
  constexpr uint64_t kTenTo16 = 10000000000000000;
  const auto high = uint64_t(value / kTenTo16);
  const auto low = uint64_t(value % kTenTo16);
  char *end = o + Length;
  PutEight(end - 8, uint32_t(low % 100000000));
  PutEight(end - 16, uint32_t(low / 100000000));
  if (high != 0)
    PutDigitsBefore(end - 16, high);
  return end;
}

} // namespace

char *WriteShortestReal(char *o, double Value) {
  uint64_t bits = std::bit_cast<uint64_t>(Value);
  if (bits >> 63) {
    *o++ = '-';
    bits &= ~(uint64_t{1} << 63);
  }
  if (bits == 0) {
    *o = '0';
    return o + 1;
  }

  TDecimal decimal = ShortestDecimal(bits);
  // Trailing zeros count as exponent, not as digits.
  while (decimal.Digits % 10 == 0) {
    decimal.Digits /= 10;
    ++decimal.Exponent;
  }
  const int digits = DigitCount(decimal.Digits);
  const int lastDigit = decimal.Exponent;        // the power of ten of the last digit
  const int firstDigit = lastDigit + digits - 1; // and of the first one

  // Plain notation when it is no longer than scientific.
  const int scientificLength = digits + (digits > 1 ? 1 : 0) + (firstDigit >= 100 || firstDigit <= -100 ? 5 : 4);
  int plainLength;
  if (lastDigit >= 0)
    plainLength = digits + lastDigit;
  else if (firstDigit >= 0)
    plainLength = digits + 1;
  else
    plainLength = digits + 1 - firstDigit;

  if (plainLength <= scientificLength) {
    if (lastDigit >= 0) {
      if (bits >= kTwoTo53Bits)
        return PutLargeInteger(o, bits, plainLength);
      PutDigitsBefore(o + digits, decimal.Digits);
      std::memset(o + digits, '0', size_t(lastDigit));
    } else if (firstDigit >= 0) {
      // Digits one place to the right, then the integer part back over the gap.
      PutDigitsBefore(o + 1 + digits, decimal.Digits);
      std::memmove(o, o + 1, size_t(firstDigit + 1));
      o[firstDigit + 1] = '.';
    } else {
      const int zeros = -firstDigit - 1;
      o[0] = '0';
      o[1] = '.';
      std::memset(o + 2, '0', size_t(zeros));
      PutDigitsBefore(o + plainLength, decimal.Digits);
    }
    return o + plainLength;
  }

  // d.ddde+XX: the digits one place to the right, the first moved in front
  // of the point.
  PutDigitsBefore(o + 1 + digits, decimal.Digits);
  o[0] = o[1];
  char *p = o + 1;
  if (digits > 1) {
    o[1] = '.';
    p = o + 1 + digits;
  }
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
