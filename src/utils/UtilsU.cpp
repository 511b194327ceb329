/*
 * String and number helpers whose text positions count from 1, with 0 for not found: substring
 * search with optional case folding, whole-word replacement loops, splitting, and strict parsers
 * for decimal reals and 32-bit integers. The process-wide FormatSettings holds the decimal
 * separator. InitFormatSettings() fills it once from the system locale, and IsDouble() and both
 * RepairFloat() overloads read it, so it should be set before numbers are read. Replace() drives
 * ReplaceFirst(), which finds matches with PosTALMO(), tests them with Whole(), and hands back
 * through StartAt where the next search begins.
 */
#include "utils/UtilsU.h"

#include "utils/Failure.h"

#include <QLocale>

#include <charconv>
#include <mutex>
#include <string>

TFormatSettings FormatSettings;

QChar SystemDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  // Qt gives the separator as a string; an empty one, or one longer than a single unit, cannot be
  // one QChar and falls back to '.'.
  return point.size() == 1 ? point.front() : QChar(u'.');
}

void InitFormatSettings() {
  // Once per process: runs on other threads may be reading numbers with it.
  static std::once_flag once;
  std::call_once(once, [] { FormatSettings.DecimalSeparator = SystemDecimalSeparator(); });
}

TCharSet CharSetOf(QStringView chars) {
  TCharSet set;
  for (QChar c : chars)
    if (c.unicode() < 256)
      set.set(c.unicode());
  return set;
}

QString RepairFloat(const QString &S) {
  // Both separators end up as the configured one: with '.', "3,5" becomes "3.5", otherwise "3.5"
  // becomes "3,5". The one-character Replace() takes its direct path.
  if (FormatSettings.DecimalSeparator == u'.')
    return Replace(QStringLiteral(","), QStringLiteral("."), S);
  return Replace(QStringLiteral("."), QStringLiteral(","), S);
}

QStringView RepairFloat(QStringView S, QString &Buffer) {
  const bool point = FormatSettings.DecimalSeparator == u'.';
  const QChar from = point ? u',' : u'.';
  // With no wrong separator in the text, nothing is copied and S comes back as it was.
  if (!S.contains(from))
    return S;
  // resize(0) empties Buffer but keeps its allocation for the next call.
  Buffer.resize(0);
  Buffer.append(S);
  Buffer.replace(from, point ? u'.' : u',');
  return Buffer;
}

void BreakApart(const QString &BaseString, const QString &BreakString, QStringList &StringList) {
  // An empty breaker would match everywhere, so the whole string becomes one piece.
  if (BreakString.isEmpty()) {
    StringList.append(BaseString);
    return;
  }
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = BaseString.indexOf(BreakString, from);
    // The tail after the last breaker is always appended, so "a,,b" split at "," gives "a", "" and
    // "b", and a trailing breaker adds an empty piece.
    if (at < 0) {
      StringList.append(BaseString.mid(from));
      return;
    }
    StringList.append(BaseString.mid(from, at - from));
    from = at + BreakString.size();
  }
}

void BreakApartViews(QStringView BaseString, QChar BreakChar, std::vector<QStringView> &Pieces) {
  Pieces.clear();
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = BaseString.indexOf(BreakChar, from); // a vectorised search
    if (at < 0) {
      // As in BreakApart(), the last piece may be empty, and an empty BaseString gives one empty
      // view; every view points into BaseString's data.
      Pieces.push_back(BaseString.sliced(from));
      return;
    }
    Pieces.push_back(BaseString.sliced(from, at - from));
    from = at + 1;
  }
}

// One 16-bit unit for one, so positions survive upper-casing.
static QString UpperCase16(QStringView s) {
  QString out(s.size(), Qt::Uninitialized);
  QChar *o = out.data();
  for (QChar c : s)
    *o++ = c.toUpper();
  return out;
}

int32_t PosTALMO(const QString &SubStr, const QString &InStr, uint32_t StartPos, bool IgnoreCase) {
  // An empty SubStr gives 0, the same as not found.
  if (SubStr.isEmpty())
    return 0;
  QStringView part(InStr);
  // StartPos 0 and 1 both search the whole string; a start past the end leaves an empty view,
  // which finds nothing.
  if (StartPos > 1)
    part = StartPos - 1 < static_cast<uint32_t>(InStr.size()) ? part.mid(StartPos - 1) : QStringView();
  qsizetype found;
  // Both sides are upper-cased unit by unit, so an index found in the copies is also an index into
  // part.
  if (IgnoreCase)
    found = QStringView(UpperCase16(part)).indexOf(UpperCase16(SubStr));
  else
    found = part.indexOf(SubStr);
  if (found < 0)
    return 0;
  // The 0-based index in part becomes a 1-based position in InStr: "b" in "abcb" from StartPos 3
  // searches "cb", finds index 1 and returns 1 + 1 + 2 = 4.
  const int64_t offset = StartPos > 1 ? StartPos - 1 : 0;
  return static_cast<int32_t>(found + 1 + offset);
}

static bool IsDelim(QChar c, const TCharSet &Delims) { return c.unicode() < 256 && Delims.test(c.unicode()); }

static bool Whole(const QString &FindStr, const QString &InStr, bool Wholeword, const TCharSet &Delims,
                  int32_t StartAt) {
  // Outside word mode, or with no delimiters, every occurrence counts.
  if (!Wholeword || Delims.none())
    return true;
  // StartAt is 1-based, so the character before the match sits at index StartAt - 2; a match at
  // position 1 has nothing before it.
  if (StartAt > 1 && !IsDelim(InStr[StartAt - 2], Delims))
    return false;
  const int64_t after = int64_t(StartAt) + FindStr.size(); // 1-based position just after the occurrence
  // A match that ends the string has nothing after it: "cat" at 3 in "a cat" with a space
  // delimiter has a space at index 1, and after = 6 lies past size 5, so it is whole.
  if (after <= InStr.size() && !IsDelim(InStr[after - 1], Delims))
    return false;
  return true;
}

QString ReplaceFirst(const QString &FindStr, const QString &ReplaceAllStr, const QString &InStr, bool Wholeword,
                     bool CaseSensitive, const TCharSet &Delims, int32_t &StartAt) {
  if (StartAt == 0)
    StartAt = 1;
  bool doit = false;
  do {
    doit = false;
    // A match that is not whole moves the start one past it and searches again; the loop ends on a
    // whole match or when PosTALMO() gives 0.
    StartAt = PosTALMO(FindStr, InStr, static_cast<uint32_t>(StartAt), !CaseSensitive);
    if (StartAt > 0) {
      doit = Whole(FindStr, InStr, Wholeword, Delims, StartAt);
      if (!doit)
        ++StartAt;
    }
  } while (StartAt != 0 && !doit);
  // With no whole match, StartAt becomes 0, which stops Replace()'s loop, and InStr comes back
  // unchanged; an empty FindStr always lands here.
  if (!doit) {
    StartAt = 0;
    return InStr;
  }
  QString result = InStr.left(StartAt - 1) + ReplaceAllStr + InStr.mid(StartAt - 1 + FindStr.size());
  // StartAt moves past the inserted text, so the next search never matches inside it: replacing
  // "b" with "xy" in "abab" matches at 2, gives "axyab" and resumes at 4, which finds the other b
  // at 5.
  StartAt += static_cast<int32_t>(ReplaceAllStr.size());
  return result;
}

QString Replace(const QString &FindStr, const QString &ReplaceWith, const QString &InStr, bool WholeWord,
                bool CaseSensitive, const TCharSet &Delims) {
  QString result = InStr;
  int32_t position = 1;
  // ReplaceFirst() sets position to 0 once nothing more is found, which ends the loop.
  while (position != 0)
    result = ReplaceFirst(FindStr, ReplaceWith, result, WholeWord, CaseSensitive, Delims, position);
  return result;
}

QString Replace(const QString &FindStr, const QString &ReplaceWith, const QString &InStr) {
  // A one-character swap gives the same result as the general loop, without its copies.
  if (FindStr.size() == 1 && ReplaceWith.size() == 1) {
    QString result = InStr;
    result.replace(FindStr.front(), ReplaceWith.front());
    return result;
  }
  return Replace(FindStr, ReplaceWith, InStr, false, true, TCharSet());
}

static bool IsDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

bool IsDouble(QStringView InStr, double &Value) {
  // Set first, so every early false return leaves 0.
  Value = 0;
  const qsizetype n = InStr.size();
  qsizetype i = 0;
  // Only the space character is skipped, before and after the number; a tab makes the text fail.
  while (i < n && InStr[i] == u' ')
    ++i;
  bool negative = false;
  if (i < n && (InStr[i] == u'+' || InStr[i] == u'-'))
    negative = InStr[i++] == u'-';
  const qsizetype intBegin = i;
  while (i < n && IsDigit(InStr[i]))
    ++i;
  const qsizetype intEnd = i;
  bool hasSeparator = false;
  qsizetype fracBegin = i, fracEnd = i;
  // Only the separator in FormatSettings is taken as the decimal point; the other one is left
  // unread, so the end check fails.
  if (i < n && InStr[i] == FormatSettings.DecimalSeparator) {
    hasSeparator = true;
    fracBegin = ++i;
    while (i < n && IsDigit(InStr[i]))
      ++i;
    fracEnd = i;
  }
  // At least one integer digit or a separator is needed.
  if (intEnd == intBegin && !hasSeparator)
    return false;
  int64_t exponent = 0;
  if (i < n && (InStr[i] == u'E' || InStr[i] == u'e')) {
    ++i;
    bool expNegative = false;
    if (i < n && (InStr[i] == u'+' || InStr[i] == u'-'))
      expNegative = InStr[i++] == u'-';
    constexpr int64_t kSaturated = 1'000'000'000'000; // far beyond any digit count a line can hold
    while (i < n && IsDigit(InStr[i])) {
      // Digits past the saturation point are still consumed but no longer raise exponent, so it
      // cannot overflow.
      if (exponent < kSaturated)
        exponent = exponent * 10 + (InStr[i].unicode() - u'0');
      ++i;
    }
    if (expNegative)
      exponent = -exponent;
  }
  while (i < n && InStr[i] == u' ')
    ++i;
  if (i != n)
    return false;

  // Clinger's fast path: up to 19 significant digits worth at most 2^53 and
  // a power of ten up to 10^22 are all exact doubles, so one IEEE operation
  // gives the correctly rounded value, the one std::from_chars gives.
  {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    uint64_t w = 0;
    int significant = 0;
    auto accumulate = [&](qsizetype from, qsizetype to) {
      // Leading zeros are skipped and do not count. Taking is cut off after a twentieth
      // significant digit, and that count then rules out the fast path before the possibly wrapped
      // w is used.
      for (qsizetype k = from; k < to && significant <= 19; ++k) {
        const uint32_t d = InStr[k].unicode() - u'0';
        if (w == 0 && d == 0)
          continue;
        ++significant;
        w = w * 10 + d;
      }
    };
    accumulate(intBegin, intEnd);
    accumulate(fracBegin, fracEnd);
    // q is the power of ten that scales the integer w: "0.05" gives w = 5 from the digits 0, 0, 5
    // and q = 0 - 2 = -2, so the value is 5 / 100.
    const int64_t q = exponent - int64_t(fracEnd - fracBegin);
    // w == 0, an all-zero mantissa, goes to the slower path, which keeps the sign of zero.
    if (w != 0 && significant <= 19 && w <= (uint64_t(1) << 53) && q >= -22 && q <= 22) {
      const double m = q < 0 ? double(w) / kPow10[-q] : double(w) * kPow10[q];
      Value = negative ? -m : m;
      return true;
    }
  }

  // Rebuild the number in the form std::from_chars reads, whatever the separator.
  // Numbers that miss the fast path are rare and mostly short: the small
  // string buffer holds them without an allocation.
  std::string text;
  text.reserve(size_t(InStr.size()) + 24);
  qsizetype firstNonZero = -1; // index among all mantissa digits
  qsizetype digitIndex = 0;
  auto appendDigits = [&](qsizetype from, qsizetype to) {
    for (qsizetype k = from; k < to; ++k, ++digitIndex) {
      const char d = static_cast<char>(InStr[k].unicode());
      if (firstNonZero < 0 && d != '0')
        firstNonZero = digitIndex;
      text.push_back(d);
    }
  };
  // With no integer digits, as in ".5", a "0" is written so the text starts with a digit; it
  // counts as a mantissa digit for firstNonZero.
  if (intEnd == intBegin)
    text.push_back('0'), ++digitIndex;
  else
    appendDigits(intBegin, intEnd);
  const qsizetype intDigits = digitIndex;
  if (fracEnd > fracBegin) {
    text.push_back('.');
    appendDigits(fracBegin, fracEnd);
  }
  // No nonzero digit means zero, keeping the sign the text gave, so "-0" reads as -0.0.
  if (firstNonZero < 0) {
    Value = negative ? -0.0 : 0.0;
    return true;
  }
  text.push_back('e');
  text += std::to_string(exponent);

  double magnitude = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec == std::errc::result_out_of_range) {
    // Too large is not a number; too small is zero.
    const int64_t order = static_cast<int64_t>(intDigits - firstNonZero) + exponent;
    if (order > 0)
      return false;
    magnitude = 0;
  } else if (ec != std::errc() || ptr != text.data() + text.size()) {
    return false;
  }
  Value = negative ? -magnitude : magnitude;
  return true;
}

static int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9')
    return u - u'0';
  if (u >= u'a' && u <= u'f')
    return u - u'a' + 10;
  if (u >= u'A' && u <= u'F')
    return u - u'A' + 10;
  return -1;
}

bool IsInteger(QStringView InStr, int32_t &Value) {
  const qsizetype n = InStr.size();
  qsizetype i = 0;
  // Only leading spaces are skipped; a trailing space is a non-digit and fails.
  while (i < n && InStr[i] == u' ')
    ++i;
  bool negative = false;
  if (i < n && (InStr[i] == u'+' || InStr[i] == u'-'))
    negative = InStr[i++] == u'-';
  bool hex = false;
  // A lone "0" has no second character, so it stays decimal.
  if (i < n && (InStr[i] == u'$' || InStr[i] == u'x' || InStr[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && InStr[i] == u'0' && (InStr[i + 1] == u'x' || InStr[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  uint32_t wrapped = 0; // the digits so far, modulo 2^32
  if (i == n) {
    Value = 0;
    return false;
  }
  if (hex) {
    int significant = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(InStr[i]);
      // Hex takes at most 8 significant digits, leading zeros not counted, so "$000000001" is read
      // but a ninth significant digit fails with the digits read so far.
      if (d < 0 || (significant == 8)) {
        Value = static_cast<int32_t>(wrapped);
        return false;
      }
      if (significant > 0 || d != 0)
        ++significant;
      // Eight hex digits fill 32 bits and are not checked against the sign, so "$FFFFFFFF" gives
      // -1 and true.
      wrapped = (wrapped << 4) | static_cast<uint32_t>(d);
    }
  } else {
    uint64_t exact = 0; // saturates once it is past any 32-bit range
    for (; i < n; ++i) {
      if (!IsDigit(InStr[i])) {
        // On a non-digit, Value holds the digits so far modulo 2^32, without the sign applied.
        Value = static_cast<int32_t>(wrapped);
        return false;
      }
      const uint32_t d = InStr[i].unicode() - u'0';
      wrapped = wrapped * 10u + d;
      // exact grows only while at most 0xFFFFFFFFF, which stays far above the 32-bit limits yet
      // cannot overflow 64 bits.
      if (exact <= 0xFFFFFFFFFull)
        exact = exact * 10u + d;
    }
    // A minus sign allows one more: "-2147483648" gives exact 2147483648, within the limit, and 0u
    // - 0x80000000 is 0x80000000, INT32_MIN.
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    if (exact > limit) {
      // Out of range still leaves the wrapped value with its sign: "2147483648" fails with Value
      // INT32_MIN.
      Value = static_cast<int32_t>(negative ? 0u - wrapped : wrapped);
      return false;
    }
  }
  Value = static_cast<int32_t>(negative ? 0u - wrapped : wrapped);
  return true;
}

int32_t StrToInt(QStringView S) {
  int32_t value = 0;
  // The text goes to ThrowConvertError(); the partial value is not returned.
  if (!IsInteger(S, value))
    ThrowConvertError(S);
  return value;
}
