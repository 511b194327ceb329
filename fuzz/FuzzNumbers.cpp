// The number conversions and the number format against plain references:
// IsDouble against the grammar read by hand and glibc's strtod, FormatReal
// against the exact decimal expansion, IsInteger against the grammar with
// 64-bit arithmetic, and StrToInt failing only with the conversion error.
#include "FuzzSupport.h"

#include "utils/Failure.h"
#include "utils/NumberFormat.h"
#include "utils/UtilsU.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Only the ten ASCII digits count, so other Unicode digits make a text unreadable to both
// references.
bool IsAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// The default, Ok false with Value 0, is the refusal; CheckDouble compares Value bit for bit even
// then, so IsDouble must leave 0 in its output when it refuses.
struct TRefDouble {
  bool Ok = false;
  double Value = 0;
};

// Reads the grammar by hand: spaces, an optional sign, integer digits, an optional separator with
// fraction digits, an optional exponent, and trailing spaces. It then hands a canonical text to
// strtod; with sep ',', " -3,5e2 " becomes "-0" + "3.5e+2", giving -350.
TRefDouble ReferenceIsDouble(QStringView s, QChar sep) {
  qsizetype i = 0;
  const qsizetype n = s.size();
  auto digitsFrom = [&](std::string &out) {
    while (i < n && IsAsciiDigit(s[i]))
      out.push_back(char(s[i++].unicode()));
  };
  while (i < n && s[i] == u' ')
    ++i;
  // The sign overwrites the '+', and the leading '0' keeps the mantissa non-empty, so ".5" or a
  // lone separator still builds a text strtod reads fully; a lone "," yields "+0.e+0", which is 0.
  std::string text = "+0";
  if (i < n && (s[i] == u'+' || s[i] == u'-'))
    text[0] = char(s[i++].unicode());
  std::string intDigits, fracDigits, expDigits;
  digitsFrom(intDigits);
  bool separator = false;
  if (i < n && s[i] == sep) {
    separator = true;
    ++i;
    digitsFrom(fracDigits);
  }
  // A separator without any digits is enough; only a text with neither is refused here.
  if (intDigits.empty() && !separator)
    return {};
  char expSign = '+';
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
      expSign = char(s[i++].unicode());
    digitsFrom(expDigits);
  }
  while (i < n && s[i] == u' ')
    ++i;
  if (i != n)
    return {};
  // An exponent marker without digits reads as exponent 0, so "1e" is accepted as 1.
  text += intDigits + '.' + fracDigits + 'e' + expSign + (expDigits.empty() ? std::string("0") : expDigits);
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  FUZZ_CHECK(end == text.c_str() + text.size(), QString::fromStdString(text));
  // Overflow to infinity refuses, while underflow to zero or a subnormal is accepted.
  if (std::isinf(value))
    return {};
  return {true, value};
}

// The row format built from the exact decimal expansion of the value.
QString ReferenceFormat(double v, QChar sep) {
  if (v == 0)
    return QStringLiteral("0");
  char buf[1000];
  // The buffer of 1000 holds the sign-free digit, the point, 800 fraction digits and the exponent.
  std::snprintf(buf, sizeof buf, "%.800e", std::fabs(v)); // exact: a double has at most 767 digits
  std::string digits;
  digits.push_back(buf[0]);
  const char *p = buf + 2;
  while (*p != 'e')
    digits.push_back(*p++);
  int exp10 = std::atoi(p + 1);

  // Rounds the digit string to `keep` digits; `up` decides from the dropped part.
  auto roundTo = [&](size_t keep, bool up) {
    digits.resize(keep);
    if (!up)
      return;
    // The carry runs back over nines; if every kept digit was a nine, the string becomes "1"
    // followed by zeros at the same length, and the exponent rises by one.
    size_t k = keep;
    while (k > 0 && digits[k - 1] == '9')
      digits[--k] = '0';
    if (k == 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exp10;
    } else {
      ++digits[k - 1];
    }
  };
  // 18 digits, ties to even.
  const char d19 = digits[18];
  const bool restNonZero = digits.find_first_not_of('0', 19) != std::string::npos;
  // The value is rounded twice: first to 18 digits with ties to even on the exact expansion, then
  // to 15 digits, rounding half up on the 16th digit of that result.
  roundTo(18, d19 > '5' || (d19 == '5' && (restNonZero || (digits[17] - '0') % 2 == 1)));
  // 15 digits from the 16th.
  roundTo(15, digits[15] >= '5');
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();

  // E counts the digits before the point. For 1234.5, digits "12345" and exp10 3 give E 4 and
  // "1234.5". For 0.00125, E is -2, giving "0.00125". For 1e-5, E is -4, giving "1E-5".
  const int E = exp10 + 1;
  const int n = int(digits.size());
  QString out;
  if (v < 0)
    out += u'-';
  if (E >= -3 && E <= 15) {
    if (E >= 1) {
      for (int k = 0; k < E; ++k)
        out += QLatin1Char(k < n ? digits[size_t(k)] : '0');
      if (n > E)
        out += sep + QString::fromLatin1(digits.substr(size_t(E)));
    } else {
      out += u'0';
      out += sep;
      out += QString(-E, u'0') + QString::fromLatin1(digits);
    }
  } else {
    out += QLatin1Char(digits[0]);
    if (n > 1)
      out += sep + QString::fromLatin1(digits.substr(1));
    out += u'E' + QString::number(E - 1);
  }
  return out;
}

void CheckFormat(double v, QChar sep) {
  const QString text = FormatReal(v, sep);
  const QString expected = ReferenceFormat(v, sep);
  FUZZ_CHECK(text == expected, QStringLiteral("%1 gave %2, expected %3").arg(v, 0, 'g', 17).arg(text, expected));

  // Read back, it gives the same 15 digits, unless rounding took it beyond the range.
  FormatSettings.DecimalSeparator = sep;
  double back = 0;
  // Rounding to 15 digits can carry a value near the largest double past it, and only then may the
  // text be unreadable.
  if (!IsDouble(text, back)) {
    FUZZ_CHECK(std::fabs(v) > 1.7976931348623e308, text + QStringLiteral(" cannot be read back"));
    return;
  }
  // Formatting what was read back must reproduce the text, so the format is a fixed point.
  FUZZ_CHECK(FormatReal(back, sep) == text, text + QStringLiteral(" read back gives ") + FormatReal(back, sep));
}

struct TRefInteger {
  bool Ok = false;
  int32_t Value = 0;
};

TRefInteger ReferenceIsInteger(QStringView s) {
  qsizetype i = 0;
  const qsizetype n = s.size();
  while (i < n && s[i] == u' ')
    ++i;
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-'))
    negative = s[i++] == u'-';
  int base = 10;
  // '$', 'x', 'X' or "0x" switch to hex; a prefix with nothing after it is refused with value 0.
  if (i < n && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i == n)
    return {false, 0};
  // Bits beyond 32 are dropped after noting the overflow, so refusals report the low 32 bits.
  uint64_t magnitude = 0; // modulo 2^32 once it no longer matters
  bool beyond = false;
  int significant = 0;
  for (; i < n; ++i) {
    const char16_t c = s[i].unicode();
    int d = -1;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    // A bad character, or a ninth significant hex digit, refuses with the value read so far;
    // CheckInteger demands IsInteger leave exactly that value.
    if (d < 0 || (base == 16 && significant == 8))
      return {false, int32_t(uint32_t(magnitude))};
    // Leading hex zeros do not count, so "$000000001" is accepted as 1.
    if (base == 16 && (significant > 0 || d != 0))
      ++significant;
    const uint64_t next = magnitude * uint64_t(base) + uint64_t(d);
    if (next > 0xFFFFFFFFull)
      beyond = true;
    magnitude = next & 0xFFFFFFFFull;
  }
  const uint32_t pattern = uint32_t(magnitude);
  // Negation is modulo 2^32, so "-$1" is -1 and "$80000000" is the smallest int32.
  const int32_t value = int32_t(negative ? 0u - pattern : pattern);
  // Only decimal is range-checked: "-2147483648" is accepted, while "2147483648" is refused with
  // the bits of the smallest int32.
  if (base == 10 && (beyond || magnitude > (negative ? 2147483648ull : 2147483647ull)))
    return {false, value};
  return {true, value};
}

void CheckInteger(const QString &text) {
  // Starting from 12345 shows whether IsInteger wrote its output, because the reference always
  // supplies a value, 0 on an empty digit part.
  int32_t value = 12345;
  bool ok = false;
  try {
    ok = IsInteger(text, value);
  } catch (...) {
    Fail("IsInteger threw", Visible(text));
  }
  const TRefInteger ref = ReferenceIsInteger(text);
  FUZZ_CHECK(ok == ref.Ok && value == ref.Value, QStringLiteral("IsInteger(%1) gave %2 %3, expected %4 %5")
                                                     .arg(Visible(text))
                                                     .arg(ok)
                                                     .arg(value)
                                                     .arg(ref.Ok)
                                                     .arg(ref.Value));
  // StrToInt must return IsInteger's value when it is accepted, and otherwise throw only the
  // conversion error quoting the text unchanged.
  try {
    const int32_t strict = StrToInt(text);
    FUZZ_CHECK(ok && strict == value, Visible(text));
  } catch (const PlatformError &e) {
    FUZZ_CHECK(!ok, Visible(text));
    FUZZ_CHECK(e.Message() == QStringLiteral("'%1' is not a valid integer value").arg(text), Visible(e.Message()));
  } catch (...) {
    Fail("StrToInt threw something else than PlatformError", Visible(text));
  }
}

void CheckDouble(const QString &text, QChar sep) {
  FormatSettings.DecimalSeparator = sep;
  double value = 12345;
  bool ok = false;
  try {
    ok = IsDouble(text, value);
  } catch (...) {
    Fail("IsDouble threw", Visible(text));
  }
  const TRefDouble ref = ReferenceIsDouble(text, sep);
  FUZZ_CHECK(ok == ref.Ok, QStringLiteral("IsDouble(%1) gave %2").arg(Visible(text)).arg(ok));
  FUZZ_CHECK(std::memcmp(&value, &ref.Value, sizeof value) == 0, QStringLiteral("IsDouble(%1) gave %2, expected %3")
                                                                     .arg(Visible(text))
                                                                     .arg(value, 0, 'g', 17)
                                                                     .arg(ref.Value, 0, 'g', 17));
  if (ok)
    CheckFormat(value, sep);
}

} // namespace

// Byte 0: bit 0 picks the separator ("," when set), bit 1 reads bytes 1 to 8
// as a raw double for the format; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const QChar sep = (data[0] & 1) ? u',' : u'.';
  // With fewer than 9 bytes, the raw-double mode falls through to the text checks.
  if ((data[0] & 2) && size >= 9) {
    double raw;
    std::memcpy(&raw, data + 1, sizeof raw);
    // The reference cannot format NaN or infinities, so they are skipped.
    if (std::isfinite(raw))
      CheckFormat(raw, sep);
    return 0;
  }
  // The same text is judged both as a real under the chosen separator and as an integer.
  const QString text = FromInputBytes(data + 1, size - 1);
  CheckDouble(text, sep);
  CheckInteger(text);
  return 0;
}
