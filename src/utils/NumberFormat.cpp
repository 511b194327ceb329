/*
 * Formats numbers as text for two kinds of output: integers and 15-digit reals as UTF-16 in a
 * QString, and the shortest round-tripping reals as bytes in a QByteArray. Each Put function
 * writes at a pointer the caller gives and returns the end of what it wrote. The Append wrappers
 * reserve room for the longest possible text at the string's end through AppendInPlace, let a Put
 * function write there, then cut the string back to what was written. PutReal starts from
 * std::to_chars in scientific form and does its own rounding; PutShortestReal takes its digits
 * from Dragonbox and lays them out with PutDigitsBefore.
 */
#include "utils/NumberFormat.h"

#include <dragonbox/dragonbox.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Widens each byte of a NUL-terminated text to one UTF-16 unit, so only Latin-1 text comes out
// unchanged.
char16_t *PutLatin1(char16_t *o, const char *text) {
  while (*text)
    *o++ = static_cast<unsigned char>(*text++);
  return o;
}

// Writes at o and appends what was written, without a copy through a buffer.
template <int Longest, typename Put> void AppendInPlace(QString &Out, Put put) {
  const qsizetype base = Out.size();
  // put must write at most Longest units, because the string grows by only that much before the
  // call; the resize after it only shrinks, so the written characters stay.
  Out.resize(base + Longest);
  char16_t *const at = reinterpret_cast<char16_t *>(Out.data()) + base;
  Out.resize(base + (put(at) - at));
}

// Two characters for each number from 00 to 99, so the pair for n starts at index 2 * n.
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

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
                                    100000000000000000};

// REQUIRES: 0 < Value < 10^18
int DigitCount(uint64_t Value) {
  // log10(2) ~ 1233 / 4096: a guess from the bit length, one too small at most.
  const int guess = (int(std::bit_width(Value)) * 1233) >> 12;
  // For example, 999 has bit width 10, so the guess is 3 and 999 < 1000 keeps it at 3; 1000 also
  // gives a guess of 3, and 1000 >= 10^3 raises it to 4.
  return guess + (Value >= kPowersOf10[guess] ? 1 : 0);
}

// Writes the digits of Value so that they end at end: four at a time, each
// four in 32 bits.
void PutDigitsBefore(char *end, uint64_t Value) {
  // For example, 12345 writes "2345" in the loop and then a lone "1", so the text "12345" ends at
  // end; nothing is written before the first digit.
  for (; Value >= 10000; Value /= 10000) {
    const auto four = uint32_t(Value % 10000);
    end -= 4;
    std::memcpy(end, kDigitPairs + 2 * (four / 100), 2);
    std::memcpy(end + 2, kDigitPairs + 2 * (four % 100), 2);
  }
  auto rest = uint32_t(Value);
  if (rest >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (rest % 100), 2);
    rest /= 100;
  }
  // rest is below 100 here, so one pair or one digit finishes the number.
  if (rest >= 10)
    std::memcpy(end - 2, kDigitPairs + 2 * rest, 2);
  else
    end[-1] = char('0' + rest);
}

} // namespace

char16_t *PutInteger(char16_t *o, int64_t Value) {
  char buf[24];
  // 24 chars hold the longest int64 text, 20 characters with its minus sign; to_chars writes no
  // NUL, so the copy stops at the returned end.
  const char *const end = std::to_chars(buf, buf + sizeof buf, Value).ptr;
  for (const char *c = buf; c != end; ++c)
    *o++ = static_cast<unsigned char>(*c);
  return o;
}

void AppendInteger(QString &Out, int64_t Value) {
  AppendInPlace<kLongestInteger>(Out, [Value](char16_t *o) { return PutInteger(o, Value); });
}

void AppendReal(QString &Out, double Value, QChar DecimalSeparator) {
  AppendInPlace<kLongestReal>(Out, [=](char16_t *o) { return PutReal(o, Value, DecimalSeparator); });
}

char16_t *PutReal(char16_t *o, double Value, QChar DecimalSeparator) {
  if (std::isnan(Value))
    return PutLatin1(o, "NAN");
  if (std::isinf(Value))
    return PutLatin1(o, Value < 0 ? "-INF" : "INF");
  // Negative zero also compares equal to 0, so it is written as "0" too.
  if (Value == 0) {
    *o++ = u'0';
    return o;
  }
  // 18 significant digits, exactly rounded, ties to even: "d.ddddddddddddddddde+XX".
  char buf[40];
  // Precision 17 gives 18 digits in all, so the buffer holds a digit, a point and 17 digits, then
  // 'e' at index 19 and the exponent from index 20.
  const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(Value), std::chars_format::scientific, 17).ptr;
  char digits[19];
  digits[0] = buf[0];
  for (int k = 1; k < 18; ++k)
    digits[k] = buf[k + 1];
  const char *exponent = buf + 20; // after "e"
  if (*exponent == '+')
    ++exponent;
  int E10 = 0;
  std::from_chars(exponent, end, E10);
  // E counts the integer digits: 1234.5 is 1.2345e+03, so E10 is 3 and E is 4.
  int E = E10 + 1; // magnitude = 0.d1d2... times 10^E

  // Then 15 digits, from the 16th of those 18.
  int n = 15;
  // Rounds to 15 digits by looking at the 16th alone, carrying through nines; if all 15 are nines
  // they become 1 followed by zeros, and E goes up by one.
  if (digits[15] >= '5') {
    int k = 14;
    while (k >= 0 && digits[k] == '9')
      digits[k--] = '0';
    if (k >= 0) {
      ++digits[k];
    } else {
      digits[0] = '1';
      for (int j = 1; j < 15; ++j)
        digits[j] = '0';
      ++E;
    }
  }
  // Drops trailing zeros but keeps at least one digit, so 2.5 ends with n equal to 2.
  while (n > 1 && digits[n - 1] == '0')
    --n;

  char16_t *const text = o;
  int size = 0;
  const char16_t separator = DecimalSeparator.unicode();
  if (Value < 0)
    text[size++] = u'-';
  // Uses plain notation for E from -3 to 15, that is, magnitudes from 0.0001 to below 10^15. For
  // example, 0.0001234 has E equal to -3 and comes out as "0.", then three zeros, then "1234".
  if (E >= -3 && E <= 15) {
    if (E >= 1) {
      for (int k = 0; k < E; ++k)
        text[size++] = char16_t(k < n ? digits[k] : '0');
      // An integer such as 1200 gets no separator, since n 2 is below E 4 and the zeros come from
      // the padding above.
      if (n > E) {
        text[size++] = separator;
        for (int k = E; k < n; ++k)
          text[size++] = char16_t(digits[k]);
      }
    } else {
      text[size++] = u'0';
      text[size++] = separator;
      for (int k = 0; k < -E; ++k)
        text[size++] = u'0';
      for (int k = 0; k < n; ++k)
        text[size++] = char16_t(digits[k]);
    }
  } else {
    text[size++] = char16_t(digits[0]);
    if (n > 1) {
      text[size++] = separator;
      for (int k = 1; k < n; ++k)
        text[size++] = char16_t(digits[k]);
    }
    // The exponent is that of the first digit, E - 1, written with a minus sign only and no
    // padding: 1.5e-7 has E -6 and becomes "1.5E-7".
    text[size++] = u'E';
    char exp[8];
    const auto expEnd = std::to_chars(exp, exp + sizeof exp, E - 1).ptr;
    for (const char *c = exp; c != expEnd; ++c)
      text[size++] = char16_t(*c);
  }
  return text + size;
}

QString FormatReal(double Value, QChar DecimalSeparator) {
  QString out;
  AppendReal(out, Value, DecimalSeparator);
  return out;
}

char *PutShortestReal(char *o, double Value) {
  char *const roomEnd = o + kLongestShortestReal;
  // Negative zero keeps its sign as "-0.0"; positive zero is written as "0".
  if (Value == 0) {
    const char *const text = std::signbit(Value) ? "-0.0" : "0";
    const size_t length = std::strlen(text);
    std::memcpy(o, text, length);
    return o + length;
  }
  if (std::signbit(Value))
    *o++ = '-';
  const double magnitude = std::fabs(Value);
  // The shortest digits, as significand * 10^exponent without trailing zeros.
  const auto decimal = jkj::dragonbox::to_decimal(magnitude, jkj::dragonbox::policy::sign::ignore);
  const uint64_t digits = decimal.significand;
  const int count = DigitCount(digits);
  const int last = decimal.exponent;  // the power of ten of the last digit
  const int first = last + count - 1; // and of the first one
  // Neither length counts the sign, which is already written. Scientific is the digits, a point
  // when there is more than one digit, 'e', a sign and two or three exponent digits. Plain is the
  // digits and trailing zeros, or the digits and a point, or "0." and zeros before the digits. For
  // example, 1.5e-7 has count 2 and first -7, so scientific is 7 long against plain 10.
  const int scientificLength = count + (count > 1 ? 1 : 0) + (first <= -100 || first >= 100 ? 5 : 4);
  const int plainLength = last >= 0 ? count + last : first >= 0 ? count + 1 : count + 1 - first;
  // For example, 1e21 has count 1 and last 21, so plain is 22 long against scientific 5, giving
  // "1e+21"; when the lengths are equal, plain wins.
  if (plainLength > scientificLength) {
    // d.ddde+XX: the digits one place on, the first then moved before the point.
    PutDigitsBefore(o + count + 1, digits);
    o[0] = o[1];
    o[1] = '.';
    // With a single digit, o steps past that digit only, and the 'e' overwrites the point.
    o += count > 1 ? count + 1 : 1;
    *o++ = 'e';
    *o++ = first < 0 ? '-' : '+';
    const int exponent = std::abs(first);
    // Pads the exponent to two digits, as in "e-07".
    if (exponent < 10)
      *o++ = '0';
    return std::to_chars(o, roomEnd, exponent).ptr;
  }
  if (last >= 0) {
    // From 2^53 on the integer is written exactly, not as the shortest digits and zeros.
    if (magnitude >= 0x1p53)
      return std::to_chars(o, roomEnd, magnitude, std::chars_format::fixed).ptr;
    PutDigitsBefore(o + count, digits);
    std::memset(o + count, '0', size_t(last));
  } else if (first >= 0) {
    // The point among the digits: those before it moved a place back.
    PutDigitsBefore(o + count + 1, digits);
    // For example, 123.45 writes "12345" from o + 1, moves "123" back to o, and puts '.' at o[3].
    std::memmove(o, o + 1, size_t(first + 1));
    o[first + 1] = '.';
  } else {
    // 0.000ddd
    std::memset(o, '0', size_t(1 - first));
    o[1] = '.';
    PutDigitsBefore(o + plainLength, digits);
  }
  return o + plainLength;
}

void AppendShortestReal(QByteArray &Out, double Value) {
  char buf[kLongestShortestReal];
  // buf holds the longest possible text, as PutShortestReal requires.
  Out.append(buf, PutShortestReal(buf, Value) - buf);
}
