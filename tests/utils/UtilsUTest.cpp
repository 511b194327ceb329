/*
 * Tests the string and number helpers: splitting on a separator, searching and replacing with
 * 1-based positions, repairing decimal separators, lenient and strict number parsing, and the
 * wording of error boxes. RepairFloat and IsDouble depend on the decimal separator in the global
 * FormatSettings. SeparatorScope changes that separator for a single test and puts '.' back
 * afterwards, so the other tests can assume '.'.
 */
#include "utils/UtilsU.h"
#include "utils/Failure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sets the input decimal separator for one test and puts "." back after it.
struct SeparatorScope {
  // The destructor restores '.' rather than the previous separator. With nested scopes, as in the
  // RepairFloat test, the inner scope's end therefore resets to '.', not to the outer scope's
  // value.
  explicit SeparatorScope(QChar c) { FormatSettings.DecimalSeparator = c; }
  ~SeparatorScope() { FormatSettings.DecimalSeparator = u'.'; }
};

QStringList Split(const QString &base, const QString &sep) {
  QStringList out;
  BreakApart(base, sep, out);
  return out;
}

struct BreakCase {
  const char16_t *base, *sep;
  QStringList pieces;
};

// An empty input still yields one empty piece, and a separator at either end yields an empty piece
// there. An empty separator leaves the whole text as one piece.
TEST(BreakApart, PiecesBetweenSeparators) {
  const BreakCase cases[] = {
      {u"", u"\t", {u""_qs}},
      {u"a", u"\t", {u"a"_qs}},
      {u"a\t", u"\t", {u"a"_qs, u""_qs}},
      {u"\ta", u"\t", {u""_qs, u"a"_qs}},
      {u"a\t\tb", u"\t", {u"a"_qs, u""_qs, u"b"_qs}},
      {u"a<>b<>", u"<>", {u"a"_qs, u"b"_qs, u""_qs}},
      {u"a\tb", u"", {u"a\tb"_qs}},
  };
  for (const BreakCase &c : cases) {
    const QString base = QString::fromUtf16(c.base), sep = QString::fromUtf16(c.sep);
    EXPECT_EQ(Split(base, sep), c.pieces) << base.toStdString();
    // BreakApartViews takes a single QChar, so it is compared with BreakApart only for
    // one-character separators.
    if (sep.size() == 1) {
      std::vector<QStringView> views;
      BreakApartViews(base, sep.front(), views);
      QStringList fromViews;
      for (QStringView v : views)
        fromViews.append(v.toString());
      EXPECT_EQ(fromViews, c.pieces) << "views of " << base.toStdString();
    }
  }
}

TEST(BreakApart, AppendsWithoutClearing) {
  QStringList list{u"kept"_qs};
  BreakApart(u"x\ty"_qs, u"\t"_qs, list);
  EXPECT_EQ(list, (QStringList{u"kept"_qs, u"x"_qs, u"y"_qs}));
}

struct PosCase {
  const char16_t *sub, *in;
  uint32_t start;
  bool ignoreCase;
  int32_t expected;
};

// Positions are 1-based, a start of 0 acts like 1, and the start itself is searched. For example,
// 'b' in "abababa" from 3 is found at 4. A result of 0 means no match, and an empty pattern also
// returns 0. Case folding works unit for unit, so "ss" never matches "ß".
TEST(PosTALMO, FirstOccurrenceAtOrAfterStart) {
  const PosCase cases[] = {
      {u"b", u"abababa", 0, false, 2},  {u"b", u"abababa", 1, false, 2}, {u"b", u"abababa", 3, false, 4},
      {u"b", u"abababa", 4, false, 4},  {u"b", u"abababa", 7, false, 0}, {u"b", u"abababa", 99, false, 0},
      {u"a", u"abababa", 7, false, 7},  {u"a", u"abababa", 8, false, 0}, {u"", u"abc", 0, false, 0},
      {u"B", u"abc", 0, false, 0},      {u"B", u"abc", 0, true, 2},      {u"é", u"cafÉ", 2, true, 4},
      {u"ss", u"straße", 0, true, 0}, // one unit for one: ß is not SS
      {u"SSE", u"strasse", 3, true, 5},
  };
  for (const PosCase &c : cases)
    EXPECT_EQ(PosTALMO(QString::fromUtf16(c.sub), QString::fromUtf16(c.in), c.start, c.ignoreCase), c.expected)
        << QString::fromUtf16(c.sub).toStdString() << " in " << QString::fromUtf16(c.in).toStdString() << " from "
        << c.start;
}

// The returned `at` is the 1-based position just past the inserted word, or 0 if nothing was
// replaced. For example, in "the cat", "dog" fills positions 5–7, so `at` is 8. In "concat cats"
// no occurrence stands between blanks.
TEST(ReplaceFirst, WholeWordsBetweenDelimiters) {
  const TCharSet blank = CharSetOf(u" ");
  struct Case {
    const char16_t *in;
    const char16_t *out;
    int32_t startAfter;
  } cases[] = {
      {u"cat", u"dog", 4},         {u"the cat", u"the dog", 8},         {u"cat sat", u"dog sat", 4},
      {u"a cat b", u"a dog b", 6}, {u"concat cats", u"concat cats", 0}, {u"concat cat", u"concat dog", 11},
  };
  for (const Case &c : cases) {
    int32_t at = 0;
    EXPECT_EQ(ReplaceFirst(u"cat"_qs, u"dog"_qs, QString::fromUtf16(c.in), true, true, blank, at),
              QString::fromUtf16(c.out));
    EXPECT_EQ(at, c.startAfter) << QString::fromUtf16(c.in).toStdString();
  }
}

// With no delimiters, the "cat" inside "concat" (positions 4–6) is replaced, so `at` is 4 + 1 = 5.
TEST(ReplaceFirst, EmptyDelimiterSetAcceptsEveryOccurrence) {
  int32_t at = 0;
  EXPECT_EQ(ReplaceFirst(u"cat"_qs, u"X"_qs, u"concat"_qs, true, true, TCharSet(), at), u"conX"_qs);
  EXPECT_EQ(at, 5);
}

// The search starts at position 3, so the first 'a' is skipped. "xyz" then fills positions 3–5,
// and `at` becomes 6.
TEST(ReplaceFirst, StartPositionMovesPastTheInsertedText) {
  int32_t at = 3;
  EXPECT_EQ(ReplaceFirst(u"a"_qs, u"xyz"_qs, u"a-a-a"_qs, false, true, TCharSet(), at), u"a-xyz-a"_qs);
  EXPECT_EQ(at, 6);
}

// An empty search string leaves the text unchanged. Replaced text is not searched again, so "a"
// becoming "aa" doubles the string only once. Without case sensitivity, "AbaBab" matches three
// times.
TEST(Replace, EveryOccurrenceLeftToRight) {
  struct Case {
    const char16_t *find, *with, *in, *out;
    bool caseSensitive;
  } cases[] = {
      {u",", u".", u"1,2,3,4", u"1.2.3.4", true},
      {u"", u"x", u"abc", u"abc", true},
      {u"a", u"", u"aaa", u"", true},
      {u"a", u"aa", u"aa", u"aaaa", true}, // inserted text is not searched again
      {u"ab", u"-", u"AbaBab", u"---", false},
      {u"ab", u"-", u"AbaBab", u"AbaB-", true},
  };
  for (const Case &c : cases) {
    const QString find = QString::fromUtf16(c.find), with = QString::fromUtf16(c.with), in = QString::fromUtf16(c.in);
    EXPECT_EQ(Replace(find, with, in, false, c.caseSensitive, TCharSet()), QString::fromUtf16(c.out))
        << in.toStdString();
    // The three-argument overload must match the case-sensitive, delimiter-free form.
    if (c.caseSensitive) {
      EXPECT_EQ(Replace(find, with, in), QString::fromUtf16(c.out)) << "three arguments: " << in.toStdString();
    }
  }
}

// Every comma or full stop becomes the current separator, with no thousands grouping: "1,000,5"
// becomes "1.000.5". With any separator other than '.', full stops become commas.
TEST(RepairFloat, EitherSeparatorBecomesTheLocalOne) {
  EXPECT_EQ(RepairFloat(u"3,5"_qs), u"3.5"_qs);
  EXPECT_EQ(RepairFloat(u"3.5"_qs), u"3.5"_qs);
  EXPECT_EQ(RepairFloat(u"1,000,5"_qs), u"1.000.5"_qs);
  SeparatorScope comma(u',');
  EXPECT_EQ(RepairFloat(u"3.5"_qs), u"3,5"_qs);
  EXPECT_EQ(RepairFloat(u"3,5"_qs), u"3,5"_qs);
  SeparatorScope other(u'\'');
  EXPECT_EQ(RepairFloat(u"3.5"_qs), u"3,5"_qs); // any other separator: full stops become commas
}

struct DoubleCase {
  const char16_t *text;
  bool ok;
  double value;
};

// The value starts at 12345, so each row also checks what IsDouble leaves behind. Every rejected
// row expects 0.
void ExpectDoubles(std::initializer_list<DoubleCase> cases) {
  for (const DoubleCase &c : cases) {
    double value = 12345;
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(IsDouble(text, value), c.ok) << "'" << text.toStdString() << "'";
    EXPECT_EQ(value, c.value) << "'" << text.toStdString() << "'";
  }
}

// Blanks may surround the number, a bare "." or "-." reads as 0, and an exponent without digits
// counts as 0. An underflow is accepted as zero, unlike an overflow.
TEST(IsDouble, AcceptedSyntax) {
  ExpectDoubles({
      {u"", false, 0},           {u"0", true, 0},
      {u"12", true, 12},         {u"  12  ", true, 12},
      {u"+1.5", true, 1.5},      {u"-1.5", true, -1.5},
      {u".5", true, 0.5},        {u"5.", true, 5},
      {u".", true, 0},           {u"-.", true, 0},
      {u"1e3", true, 1000},      {u"1E-3", true, 0.001},
      {u"2.5e+2", true, 250},    {u"7e", true, 7}, // an exponent without digits counts as 0
      {u"7e-", true, 7},         {u"0.1", true, 0.1},
      {u"1e-400", true, 0}, // below the range: zero
      {u"0e999999999", true, 0}, {u"1e-999999999", true, 0},
  });
}

// Tabs, overflow, hexadecimal, INF and NaN are rejected, and so is a ',' while the separator is
// '.'.
TEST(IsDouble, RejectedSyntax) {
  ExpectDoubles({
      {u" ", false, 0},
      {u"\t1", false, 0},
      {u"1\t", false, 0},
      {u"+", false, 0},
      {u"e5", false, 0},
      {u"1,5", false, 0},
      {u"1.5.", false, 0},
      {u"1 000", false, 0},
      {u"INF", false, 0},
      {u"NaN", false, 0},
      {u"0x10", false, 0},
      {u"1e400", false, 0},
      {u"1e999999999", false, 0},
      {u"-1.8e308", false, 0},
      {u"1e5x", false, 0},
      {u"--1", false, 0},
  });
}

TEST(IsDouble, FollowsTheSeparatorOfTheSettings) {
  SeparatorScope comma(u',');
  ExpectDoubles({{u"3,25", true, 3.25}, {u"3.25", false, 0}, {u",", true, 0}});
}

// Digits beyond a double's precision must not disturb rounding. A mantissa of 401 digits without
// an exponent overflows and is rejected.
TEST(IsDouble, ThousandsOfDigitsAreExact) {
  // 0.1 written with 3000 digits after the point, and 1 followed by 400 zeros then e-400.
  QString longFraction = u"0.1"_qs + QString(3000, u'0');
  double value = 0;
  ASSERT_TRUE(IsDouble(longFraction, value));
  EXPECT_EQ(value, 0.1);
  QString hugeMantissa = u"1"_qs + QString(400, u'0') + u"e-400"_qs;
  ASSERT_TRUE(IsDouble(hugeMantissa, value));
  EXPECT_EQ(value, 1.0);
  ASSERT_FALSE(IsDouble(u"1"_qs + QString(400, u'0'), value));
}

// The results must be correctly rounded. 2^53 + 1 lies halfway between 2^53 and 2^53 + 2, and the
// tie goes to the even mantissa, 2^53.
TEST(IsDouble, RoundsToNearestDouble) {
  double value = 0;
  ASSERT_TRUE(IsDouble(u"1.7976931348623157e308"_qs, value));
  EXPECT_EQ(value, 1.7976931348623157e308);
  ASSERT_TRUE(IsDouble(u"4.9406564584124654e-324"_qs, value));
  EXPECT_EQ(value, 4.9406564584124654e-324);
  ASSERT_TRUE(IsDouble(u"9007199254740993"_qs, value)); // halfway: ties to even
  EXPECT_EQ(value, 9007199254740992.0);
}

struct IntegerCase {
  const char16_t *text;
  bool ok;
  int32_t value;
};

// The value starts at -777, and every row expects it to be overwritten. On failure it keeps the
// magnitude read so far: "-42x" leaves 42. Decimal overflow wraps to 32 bits, for example
// 4294967299 − 2^32 = 3. A hex text with '$', 'x' or "0x" fills all 32 bits, so "$FFFFFFFF" gives
// -1. A ninth significant hex digit fails and leaves the eight read before it.
TEST(IsInteger, LenientConversionAndTheValueItLeaves) {
  const IntegerCase cases[] = {
      {u"", false, 0},
      {u" ", false, 0},
      {u"-", false, 0},
      {u"0", true, 0},
      {u"42", true, 42},
      {u"  42", true, 42},
      {u"+42", true, 42},
      {u"-42", true, -42},
      {u"42 ", false, 42},  // nothing after the digits, not even a blank
      {u"-42x", false, 42}, // the magnitude read so far, without the sign
      {u"3 ORs", false, 3},
      {u"4.0", false, 4},
      {u"x9", true, 9},
      {u"2147483647", true, 2147483647},
      {u"-2147483648", true, -2147483647 - 1},
      {u"2147483648", false, -2147483647 - 1}, // read to its end: wrapped to 32 bits
      {u"4294967299", false, 3},
      {u"-2147483649", false, 2147483647},
      {u"$FF", true, 255},
      {u"0x1f", true, 31},
      {u"0X1F", true, 31},
      {u"X10", true, 16},
      {u"-$10", true, -16},
      {u"$FFFFFFFF", true, -1},
      {u"$80000000", true, -2147483647 - 1},
      {u"$000000001", true, 1}, // leading zeros are not significant
      {u"$100000000", false, 0x10000000},
      {u"$", false, 0},
      {u"0x", false, 0},
      {u"$1G", false, 1},
      {u"00x1", false, 0},
      {u"\t1", false, 0},
  };
  for (const IntegerCase &c : cases) {
    int32_t value = -777;
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(IsInteger(text, value), c.ok) << "'" << text.toStdString() << "'";
    EXPECT_EQ(value, c.value) << "'" << text.toStdString() << "'";
  }
}

// Strict conversion throws a PlatformError whose message quotes the text for an empty string, a
// fraction, trailing letters, surrounding blanks or overflow.
TEST(StrToInt, StrictConversionNamesTheText) {
  EXPECT_EQ(StrToInt(u"17"), 17);
  EXPECT_EQ(StrToInt(u"$10"), 16);
  for (const char16_t *bad : {u"", u"1.5", u"12a", u" 1 ", u"99999999999"}) {
    try {
      StrToInt(QStringView(bad));
      ADD_FAILURE() << "no failure for '" << QString::fromUtf16(bad).toStdString() << "'";
    } catch (const PlatformError &e) {
      EXPECT_EQ(e.Message(), u"'"_qs + QString::fromUtf16(bad) + u"' is not a valid integer value"_qs);
    }
  }
}

// A full stop is added unless the last character's code is at or below '.'. ')' and '!' are below
// it, so those messages are left alone; '/' is above it, so "path/" gets one.
TEST(ErrorBoxText, FullStopUnlessTheMessageEndsInOneOrALowerCode) {
  EXPECT_EQ(ErrorBoxText(u"Range check error"_qs), u"Range check error."_qs);
  EXPECT_EQ(ErrorBoxText(u"List index out of bounds (3)"_qs), u"List index out of bounds (3)"_qs);
  EXPECT_EQ(ErrorBoxText(u"Done."_qs), u"Done."_qs);
  EXPECT_EQ(ErrorBoxText(u"Stop!"_qs), u"Stop!"_qs);
  EXPECT_EQ(ErrorBoxText(u"'x' is not a valid integer value"_qs), u"'x' is not a valid integer value."_qs);
  EXPECT_EQ(ErrorBoxText(u"path/"_qs), u"path/."_qs); // "/" is above "."
}

} // namespace
