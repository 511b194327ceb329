// Reading JSON back: every double written as its shortest text reads back as
// that double, integers keep all 64 bits, strings come back as the writer's
// UTF-16, and a line that is not JSON is an error with its place, never a
// crash.
#include "utils/JsonReader.h"
#include "utils/NumberFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Parses into the document, which the caller owns, and returns its root. A failed parse marks the
// test failed with the reason and offset, but the root is still returned, so the caller's check
// runs on whatever the document holds.
const JsonValue &ParseOk(JsonDocument &document, const char *text) {
  QString why;
  qsizetype at = -1;
  EXPECT_TRUE(document.Parse(QByteArrayView(text), why, at)) << text << ": " << why.toStdString() << " at " << at;
  return document.Root();
}

// Shortest round-trip texts, edges included, read back to the same bits.
TEST(JsonReader, ShortestRealsReadBackToTheSameDouble) {
  // The fixed values cover the smallest subnormal, both sides of the subnormal/normal boundary,
  // both signed maxima, a literal above 2^53 that already rounds to a neighbouring double, and
  // negative zero.
  std::vector<double> values = {0.1,
                                1.0 / 3,
                                441.3703924235905,
                                5e-324,
                                2.2250738585072014e-308,
                                2.2250738585072009e-308,
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                9007199254740993.0,
                                1e23,
                                -0.0};
  // The fixed seed makes the 20000 random bit patterns the same on every run. Non-finite patterns
  // are dropped because JSON has no text for NaN or infinities.
  std::mt19937_64 random(7);
  for (int k = 0; k < 20000; ++k) {
    const double x = std::bit_cast<double>(random());
    if (std::isfinite(x))
      values.push_back(x);
  }
  JsonDocument document;
  for (const double x : values) {
    // The buffer is zero-filled and the terminator is written at the end pointer PutShortestReal
    // returns, so ParseOk receives a C string.
    char text[kLongestShortestReal + 1] = {};
    *PutShortestReal(text, x) = '\0';
    double back = 0;
    ASSERT_TRUE(ParseOk(document, text).ToReal(back)) << text;
    // Bit patterns are compared rather than values, so a -0.0 that reads back as +0.0 fails;
    // operator== would call them equal.
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(x)) << text;
  }
}

// Each row says whether the text must be an integer and which value it holds. 2^53 + 1 shows that
// integers do not pass through a double. A number one beyond INT64_MAX, a whole-valued fraction
// and an exponent form are not integers, while "-0" is.
TEST(JsonReader, IntegersKeepTheir64Bits) {
  struct {
    const char *text;
    bool integer;
    int64_t value;
  } cases[] = {
      {"9007199254740993", true, 9007199254740993}, // 2^53 + 1: no double holds it
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0}, // beyond 64 bits
      {"-0", true, 0},
      {"1.0", false, 0}, // a real, if a whole one
      {"1e3", false, 0},
  };
  JsonDocument document;
  for (const auto &c : cases) {
    int64_t value = -1;
    EXPECT_EQ(ParseOk(document, c.text).ToInteger(value), c.integer) << c.text;
    if (c.integer) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  double real = 0;
  // "1e400" parses, since ParseOk expects success, but ToReal reports it as out of a double's
  // range.
  EXPECT_FALSE(ParseOk(document, "1e400").ToReal(real)) << "beyond a double's range";
}

TEST(JsonReader, StringsAndNamesComeBackAsWritten) {
  JsonDocument document;
  const JsonValue &o =
      ParseOk(document, "{\"a\\u0062\":\"x\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\xc3\xa9\xf0\x9f\x98\x80\","
                        "\"n\":[1,[2,{\"m\":null}],true,false],\"e\":{}}");
  ASSERT_EQ(o.Kind(), JsonValue::Type::Object);
  ASSERT_EQ(o.Size(), 3u);
  const JsonValue *s = o.Find("ab"); // the name had an escape
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->String(), QString::fromUtf8("x\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\xc3\xa9\xf0\x9f\x98\x80"));
  const JsonValue *n = o.Find("n");
  ASSERT_NE(n, nullptr);
  std::vector<JsonValue::Type> kinds;
  // Children yields only the array's four direct items; nested arrays and objects are not
  // flattened.
  for (const JsonValue &item : n->Children())
    kinds.push_back(item.Kind());
  EXPECT_EQ(kinds, (std::vector<JsonValue::Type>{JsonValue::Type::Number, JsonValue::Type::Array, JsonValue::Type::Bool,
                                                 JsonValue::Type::Bool}));
  EXPECT_EQ(o.Find("e")->Size(), 0u);
  EXPECT_EQ(o.Find("missing"), nullptr);
}

// Each row has the expected reason and the byte offset counted from 0. For example, "{\"kind\"
// \"x\"}" fails at 8, the quote of "x" after the blank. TooDeep fails at 64, the 65th '[', because
// no more than 64 levels are allowed.
TEST(JsonReader, WhatIsNotJsonIsAnErrorWithItsPlace) {
  struct {
    const char *name;
    QByteArray text;
    const char *why;
    qsizetype at;
  } cases[] = {
      {"Empty", "", "the line ends where a value should be", 0},
      {"CutOffObject", "{\"kind\":\"result\",\"lo", "a string is not closed", 20},
      {"NoColon", "{\"kind\" \"x\"}", "\":\" should follow a member's name", 8},
      {"TrailingComma", "[1,2,]", "not a JSON value", 5},
      {"LeadingZero", "01", "text after the JSON value", 1},
      {"BareMinus", "-", "not a JSON value", 1},
      {"FractionWithoutDigit", "1.", "a number's fraction has no digit", 2},
      {"LoneHighSurrogate", "\"\\ud800\"", "a \\u escape is a lone surrogate", 7},
      {"LoneLowSurrogate", "\"\\udc00\"", "a \\u escape is a lone surrogate", 7},
      {"ShortEscape", "\"\\u12\"", "a \\u escape needs four hex digits", 3},
      {"UnknownEscape", "\"\\x\"", "not a JSON escape", 3},
      {"ControlCharacter", "\"a\tb\"", "a control character stands unescaped in a string", 2},
      {"OverlongUtf8", "\"\xc0\xaf\"", "a string is not valid UTF-8", 1},
      {"EncodedSurrogate", "\"\xed\xa0\x80\"", "a string is not valid UTF-8", 1},
      {"CutUtf8", "\"\xe2\x82\"", "a string is not valid UTF-8", 1},
      {"TwoValues", "{} {}", "text after the JSON value", 3},
      {"NaN", "NaN", "not a JSON value", 0},
      {"TooDeep", QByteArray(100, '[') + QByteArray(100, ']'), "nested too deeply", 64},
  };
  // One document is reused, so every row must fail on its own text regardless of earlier rows.
  JsonDocument document;
  for (const auto &c : cases) {
    QString why;
    qsizetype at = -1;
    EXPECT_FALSE(document.Parse(c.text, why, at)) << c.name;
    EXPECT_EQ(why.toStdString(), c.why) << c.name;
    EXPECT_EQ(at, c.at) << c.name;
  }
}

} // namespace
