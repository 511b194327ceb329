/*
 * Tests the JSON writer: one object per outcome followed by a newline, the run summary object,
 * number lists, per-OR and per-line risk objects, string escaping, and the text of real numbers.
 * Rather than trusting the writer's text, several tests read the output back with QStringDecoder,
 * QJsonDocument or std::from_chars. ShortestDigits and SignificantDigits compute the digit counts
 * that serve as the reference for shortest real text. AwkwardDoubles supplies the inputs, about
 * forty thousand doubles built from a fixed seed, so every run checks the same values.
 */
#include "support/OutcomeSamples.h"

#include "report/OutcomeJson.h"
#include "utils/NumberFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <cstring>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

namespace {

// If two samples share a name, the later one replaces the earlier, so FailureSample's entry wins
// over any same-named sample.
std::map<std::string, std::unique_ptr<TSample>> SamplesByName() {
  std::map<std::string, std::unique_ptr<TSample>> byName;
  for (auto &s : SamplesOfEveryKind())
    byName[s->Name] = std::move(s);
  auto failure = FailureSample();
  byName[failure->Name] = std::move(failure);
  return byName;
}

// Each call appends one object ending in a newline, which the exact comparisons below add to their
// expected text.
std::string Json(const TLineOutcome &o, const TLineRisk *risk = nullptr) {
  QByteArray out;
  AppendOutcomeJson(out, o, risk);
  return out.toStdString();
}

// Key order is fixed. Result and invalid objects add the figures, the ors array and the surgery
// lists; each other kind adds only its own keys, such as tried, instance_line and text, or errors.
// Keys that do not apply are left out, not written as null: MissingSolutionFile has no line, and
// Failure has no file.
TEST(OutcomeJson, ExactObjectOfEveryKind) {
  const auto samples = SamplesByName();
  const struct {
    const char *sample;
    const char *json;
  } cases[] = {
      {"Result", R"j({"kind":"result","file":"clean.sol","path":"/data/run/clean.sol","line":2,)j"
                 R"j("log":["tiny\t0\t659.5\t2\t1\t300.5\t0.3\tclean.sol"],"instance":"tiny",)j"
                 R"j("instance_path":"/data/run/tiny.txt","variant":"A","overtime":0,"idle_time":659.5,"scheduled":2,)j"
                 R"j("cancelled":1,"planned_time":300.5,"cancelled_time":0.30000000000000004,)j"
                 R"j("ors":[{"or":1,"surgeries":[1,2],"planned_time":300.5,"overtime":0,"idle_time":179.5},)j"
                 R"j({"or":2,"surgeries":[],"planned_time":0,"overtime":0,"idle_time":480}],)j"
                 R"j("cancelled_surgeries":[3],"unknown_surgeries":[]})j"},
      // The log keeps the row's separator; the numbers are JSON's.
      {"ResultWithDecimalComma",
       R"j({"kind":"result","file":"clean.sol","path":"/data/run/clean.sol","line":3,)j"
       R"j("log":["tiny\t20,25\t0\t3\t0\t500,25\t0\tclean.sol"],"instance":"tiny",)j"
       R"j("instance_path":"/data/run/tiny.txt","variant":"B","overtime":20.25,"idle_time":0,"scheduled":3,)j"
       R"j("cancelled":0,"planned_time":500.25,"cancelled_time":0,)j"
       R"j("ors":[{"or":1,"surgeries":[1,2,3],"planned_time":500.25,"overtime":20.25,"idle_time":0}],)j"
       R"j("cancelled_surgeries":[],"unknown_surgeries":[99,-4]})j"},
      {"InvalidOvertime",
       R"j({"kind":"invalid","file":"verdicts.sol","path":"/data/run/verdicts.sol","line":1,)j"
       R"j("log":["verdicts.sol\tINVALID (there is overtime)"],"instance":"crowded",)j"
       R"j("instance_path":"/data/run/crowded.txt","variant":"A","overtime":32.75,"idle_time":180,"scheduled":4,)j"
       R"j("cancelled":0,"planned_time":1292.75,"cancelled_time":0,)j"
       R"j("ors":[{"or":1,"surgeries":[4,5],"planned_time":512.25,"overtime":32.25,"idle_time":0},)j"
       R"j({"or":2,"surgeries":[6],"planned_time":300,"overtime":0,"idle_time":180},)j"
       R"j({"or":3,"surgeries":[7],"planned_time":480.5,"overtime":0.5,"idle_time":0}],)j"
       R"j("cancelled_surgeries":[],"unknown_surgeries":[],"reason":"overtime","over_capacity":[1,3]})j"},
      {"InvalidCancelled",
       R"j({"kind":"invalid","file":"verdicts.sol","path":"/data/run/verdicts.sol","line":2,)j"
       R"j("log":["verdicts.sol\tINVALID (surgeries cancelled)"],"instance":"crowded",)j"
       R"j("instance_path":"/data/run/crowded.txt","variant":"B","overtime":0,"idle_time":480,"scheduled":0,)j"
       R"j("cancelled":2,"planned_time":0,"cancelled_time":224.5,)j"
       R"j("ors":[{"or":1,"surgeries":[],"planned_time":0,"overtime":0,"idle_time":480}],)j"
       R"j("cancelled_surgeries":[1,2],"unknown_surgeries":[],"reason":"cancelled"})j"},
      {"Duplicate",
       R"j({"kind":"duplicate","file":"twice.sol","path":"/data/run/twice.sol","line":1,)j"
       R"j("log":["Solutions for instance tiny, from file twice.sol:","Error: Some surgeries are scheduled twice."],)j"
       R"j("instance":"tiny","instance_path":"/data/run/tiny.txt",)j"
       R"j("surgeries":[{"surgery":17,"ors":[2,5]},{"surgery":3,"ors":[1,1,4]}]})j"},
      {"MissingInstance",
       R"j({"kind":"missing-instance","file":"missing.sol","path":"/data/run/missing.sol","line":4,)j"
       R"j("log":["ERROR: Cannot find the instance /data/run/nowhere.txt! Skipping solution."],)j"
       R"j("instance":"nowhere","tried":["/data/instances/nowhere.txt","/data/run/nowhere.txt"]})j"},
      {"UnreadableLine",
       R"j({"kind":"unreadable-line","file":"unreadable.sol","path":"/data/run/unreadable.sol","line":1,)j"
       R"j("log":["cannot interpret line: 2\tabc\t0.3\t15"],"instance_path":"/data/run/broken.txt",)j"
       R"j("instance_line":12,"text":"2\tabc\t0.3\t15"})j"},
      {"UnreadableORCount",
       R"j({"kind":"unreadable-line","file":"unreadable.sol","path":"/data/run/unreadable.sol","line":2,)j"
       R"j("log":["cannot interpret line: broken\t1 2"],"instance_path":"/data/run/broken.txt",)j"
       R"j("instance_line":4,"text":"broken\t1 2"})j"},
      {"MissingSolutionFile", R"j({"kind":"missing-solution-file","file":"gone.sol","path":"/data/run/gone.sol",)j"
                              R"j("log":["ERROR: Selected solution file \"/data/run/gone.sol\" cannot be found."]})j"},
      {"TooManyErrors",
       R"j({"kind":"too-many-errors","file":"too-many-errors.sol","path":"/data/run/too-many-errors.sol","line":6,)j"
       R"j("log":["TOO MANY ERRORS. Skipping remainder of solution file \"too-many-errors.sol\"!"],"errors":6})j"},
      // The error box's text (no full stop after a parenthesis); no file was named when it happened.
      {"Failure", R"j({"kind":"failure","path":"/data/run/s.sol","line":2,"log":[],)j"
                  R"j("message":"List index out of bounds (1)"})j"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sample);
    ASSERT_TRUE(samples.count(c.sample));
    // The expected text is the object plus its terminating newline.
    EXPECT_EQ(Json(samples.at(c.sample)->Outcome), std::string(c.json) + "\n");
  }
}

// A failure outside any file has no file, path or line keys, and its log is empty. The message
// gains a full stop ("directory" becomes "directory."), whereas the Failure sample's message,
// which ends in a parenthesis, gets none.
TEST(OutcomeJson, FailureOutsideAnyFileNamesNone) {
  TLineOutcome o;
  o.Kind = OutcomeKind::Failure;
  o.Message = u"Cannot create file \"x.log\". No such file or directory"_qs;
  EXPECT_EQ(Json(o), R"j({"kind":"failure","log":[],"message":"Cannot create file \"x.log\". )j"
                     R"j(No such file or directory."})j"
                     "\n");
}

TEST(OutcomeJson, Summary) {
  TRunTotals totals;
  totals.Files = 3;
  totals.Lines = 10;
  totals.Results = 4;
  totals.Invalid = 2;
  totals.Messages = 3;
  QByteArray out;
  // files is written as 5, not totals.Files (3), so the second argument supplies that count and
  // the third gives exit_status.
  AppendSummaryJson(out, totals, 5, 1);
  EXPECT_EQ(out.toStdString(),
            R"j({"kind":"summary","files":5,"lines":10,"results":4,"invalid":2,"messages":3,"exit_status":1})j"
            "\n");
}

// Number lists take small numbers from a table, each with its comma: lists
// of every length up to three, with numbers at and around the table's end
// and beyond an int's range of small ones at either end.
TEST(OutcomeJson, NumberListsOfEveryKindOfNumber) {
  const auto samples = SamplesByName();
  TLineOutcome o = samples.at("Result")->Outcome;
  // The list includes both ends of the int32 range and -1, so negative numbers and the longest
  // decimal texts are covered.
  const int32_t numbers[] = {0, 7, 999, 1000, 1023, 1024, 65536, -1, INT32_MIN, INT32_MAX};
  for (size_t length = 0; length <= 3; ++length)
    for (const int32_t first : numbers)
      for (const int32_t last : numbers) {
        // Middle elements are 42. For length 1, front and back are the same element, so only last
        // survives in that list.
        std::vector<int32_t> list(length, 42);
        if (length > 0) {
          list.front() = first;
          list.back() = last;
        }
        std::string expected = "\"cancelled_surgeries\":[";
        for (size_t k = 0; k < list.size(); ++k)
          expected += (k ? "," : "") + std::to_string(list[k]);
        expected += "]";
        o.CancelledSurgeries = list;
        const std::string json = Json(o);
        // Only this member changes between iterations, so a substring search is enough and the
        // rest of the object is not compared.
        EXPECT_NE(json.find(expected), std::string::npos) << expected << " in " << json;
      }
}

// With risk figures given, each OR object gains a nested risk object after idle_time, and the line
// gains a risk object with method after unknown_surgeries.
TEST(OutcomeJson, RiskObjectsPerORAndLine) {
  const auto samples = SamplesByName();
  const TLineOutcome &o = samples.at("Result")->Outcome;
  const TSampleRisk plain = RiskFor(2, false);
  EXPECT_EQ(Json(o, &plain.Line),
            R"j({"kind":"result","file":"clean.sol","path":"/data/run/clean.sol","line":2,)j"
            R"j("log":["tiny\t0\t659.5\t2\t1\t300.5\t0.3\tclean.sol"],"instance":"tiny",)j"
            R"j("instance_path":"/data/run/tiny.txt","variant":"A","overtime":0,"idle_time":659.5,"scheduled":2,)j"
            R"j("cancelled":1,"planned_time":300.5,"cancelled_time":0.30000000000000004,)j"
            R"j("ors":[{"or":1,"surgeries":[1,2],"planned_time":300.5,"overtime":0,"idle_time":179.5,)j"
            R"j("risk":{"mean":100,"sd":1,"p_overtime":0.125,"expected_overtime":0.125,"expected_idle_time":0.25,)j"
            R"j("p10":90,"p90":110,"at_risk":true}},)j"
            R"j({"or":2,"surgeries":[],"planned_time":0,"overtime":0,"idle_time":480,)j"
            R"j("risk":{"mean":200,"sd":2,"p_overtime":0.25,"expected_overtime":0.25,"expected_idle_time":0.5,)j"
            R"j("p10":180,"p90":220,"at_risk":false}}],)j"
            R"j("cancelled_surgeries":[3],"unknown_surgeries":[],)j"
            R"j("risk":{"p_any_overtime":0.34375,"expected_overtime":0.375,"at_risk":true,"method":"fw"}})j"
            "\n");

  // Sampled figures add an mc object with standard errors, both to each OR's risk object and to
  // the line's.
  const TSampleRisk sampled = RiskFor(2, true);
  const std::string json = Json(o, &sampled.Line);
  EXPECT_NE(json.find(R"j("at_risk":true,"mc":{"p_overtime":0.125,"p_overtime_se":0.0625,)j"
                      R"j("expected_overtime":0.0625,"expected_overtime_se":0.03125}})j"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"j("at_risk":false,"mc":{"p_overtime":0.125,"p_overtime_se":0.0625,)j"
                      R"j("expected_overtime":0.125,"expected_overtime_se":0.0625}})j"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"j("risk":{"p_any_overtime":0.34375,"expected_overtime":0.375,"at_risk":true,"method":"fw",)j"
                      R"j("mc":{"p_any_overtime":0.375,"p_any_overtime_se":0.03125}}})j"),
            std::string::npos)
      << json;

  // Only the figures' kinds carry risk.
  const TLineOutcome &missing = samples.at("MissingInstance")->Outcome;
  // Risk figures given for a kind with no figures change nothing in the output.
  EXPECT_EQ(Json(missing, &plain.Line), Json(missing));
}

// A non-finite figure (infinity here, NaN for p90) is written as null, and the finite members
// beside it keep their values.
TEST(OutcomeJson, NonFiniteRiskFigureIsNull) {
  const auto samples = SamplesByName();
  TSampleRisk risk = RiskFor(2, false);
  risk.Line.ORs[1].Sd = HUGE_VAL;
  risk.Line.ORs[1].P90 = std::nan("");
  const std::string json = Json(samples.at("Result")->Outcome, &risk.Line);
  EXPECT_NE(json.find(R"j("mean":200,"sd":null,)j"), std::string::npos) << json;
  EXPECT_NE(json.find(R"j("p90":null,"at_risk":false)j"), std::string::npos) << json;
}

std::string JsonString(const QString &s) {
  QByteArray out;
  AppendJsonString(out, s);
  return out.toStdString();
}

TEST(OutcomeJson, StringEscapes) {
  const struct {
    const char *name;
    QString in;
    const char *out;
  } cases[] = {
      {"plain", u"plain text 1.5"_qs, "\"plain text 1.5\""},
      {"empty", QString(), "\"\""},
      {"quote and backslash", u"a\"b\\c"_qs, R"j("a\"b\\c")j"},
      {"short escapes", u"\b\f\n\r\t"_qs, R"j("\b\f\n\r\t")j"},
      {"other C0 controls", QStringView(u"\0\x01\x1f", 3).toString(), R"j("\u0000\u0001\u001f")j"},
      {"DEL and C1 controls", QStringView(u"\x7f\x80\x9f", 3).toString(), R"j("\u007f\u0080\u009f")j"},
      {"first printable above C1", QStringView(u"\xa0\xe9\xff", 3).toString(), "\"\xc2\xa0\xc3\xa9\xc3\xbf\""},
      {"markup", u"<b>&amp;</b>"_qs, R"j("\u003cb\u003e\u0026amp;\u003c/b\u003e")j"},
      {"line separators", u"\u2028\u2029"_qs, R"j("\u2028\u2029")j"},
      {"two and three bytes", u"\u07ff\u0800\uffff"_qs, "\"\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\""},
      {"surrogate pair", u"\U0001F600"_qs, "\"\xf0\x9f\x98\x80\""},
      {"highest code point", u"\U0010FFFF"_qs, "\"\xf4\x8f\xbf\xbf\""},
      {"lone high", QString(QChar(0xD800)) + u'a',
       "\"\xef\xbf\xbd"
       "a\""},
      {"lone low", QString(u'a') + QChar(0xDFFF), "\"a\xef\xbf\xbd\""},
      {"high at end", QString(QChar(0xDBFF)), "\"\xef\xbf\xbd\""},
      {"reversed pair", QString(QChar(0xDC00)) + QChar(0xD800), "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"two highs then low", QString(QChar(0xD800)) + QChar(0xD83D) + QChar(0xDE00),
       "\"\xef\xbf\xbd\xf0\x9f\x98\x80\""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(JsonString(c.in), c.out) << c.name;
  // Each again between plain text.
  for (const auto &c : cases) {
    // Strips the quotes from the expected text. strlen works because no expected output holds a
    // raw NUL: NUL is always escaped.
    const std::string inner = std::string(c.out).substr(1, std::strlen(c.out) - 2);
    // Escaping must not depend on where the text sits in the string, so each case is repeated
    // between plain text.
    EXPECT_EQ(JsonString(u"path/"_qs + c.in + u" end"_qs), "\"path/" + inner + " end\"") << c.name;
  }
}

// What a reader gets back: the text with every lone surrogate replaced.
QString Sanitised(const QString &s) {
  QString out;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    // A high surrogate followed by a low one is copied as a pair; any other surrogate, paired
    // wrongly or alone, becomes one replacement character.
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      out.append(c);
      out.append(s[++i]);
    } else if (c.isSurrogate()) {
      out.append(QChar(QChar::ReplacementCharacter));
    } else {
      out.append(c);
    }
  }
  return out;
}

TEST(OutcomeJson, HostileStringsReadBackAsValidUtf8Json) {
  // Each string is wrapped in an array so the parser reads it as element 0.
  for (const auto &[name, text] : HostileStrings()) {
    SCOPED_TRACE(name);
    QByteArray out = "[";
    AppendJsonString(out, text);
    out.append(']');
    // The strict stateless decoder flags any malformed UTF-8 the writer might emit, such as an
    // encoded surrogate.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = strict(out);
    EXPECT_FALSE(strict.hasError());
    // Bytes are compared as unsigned, so UTF-8 bytes at 0x80 and above pass and only raw C0
    // controls fail.
    for (const char c : out)
      EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a raw control byte";
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(doc.array().at(0).toString(), Sanitised(text));
  }
}

// The number text of the first member named key in json from position from on.
std::string NumberAfter(const std::string &json, const std::string &key, size_t from = 0) {
  const size_t at = json.find("\"" + key + "\":", from);
  if (at == std::string::npos)
    return {};
  // Skips the key's two quotes and the colon, hence the key size plus 3.
  const size_t begin = at + key.size() + 3;
  // The number ends at the first comma or closing bracket. If none follows, npos minus begin makes
  // substr take the rest. A missing key returns empty text.
  return json.substr(begin, json.find_first_of(",}]", begin) - begin);
}

// Fewest significant digits that read back as value: the nearest number of
// that many digits, or one next to it (near a power of two the doubles on
// one side are twice as close as on the other).
int ShortestDigits(double value) {
  for (int digits = 1; digits < 17; ++digits) {
    char buf[40];
    // %.*e rounds to the given number of significant digits. For example, 0.3 with one digit gives
    // "3e-01", so m is 3 and the exponent is -1, and "3e-1" reads back as 0.3, so the answer is 1.
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, value);
    const std::string text = buf;
    const size_t e = text.find('e');
    std::string mantissa;
    for (char c : text.substr(0, e))
      if (c >= '0' && c <= '9')
        mantissa += c;
    // Joining only the digits drops the sign and the decimal point, turning the mantissa into an
    // integer.
    const long long m = std::stoll(mantissa);
    // Removing the point multiplies the mantissa by 10 to the power digits minus 1, so the
    // exponent is lowered by the same amount.
    const int exponent = std::stoi(text.substr(e + 1)) - (digits - 1);
    for (const long long candidate : {m - 1, m, m + 1}) {
      const std::string back = std::to_string(candidate) + "e" + std::to_string(exponent);
      // The candidates carry no sign, so they are compared with the magnitude; this also covers
      // negative zero.
      if (std::strtod(back.c_str(), nullptr) == std::fabs(value))
        return digits;
    }
  }
  // Seventeen significant digits always suffice to read back any double.
  return 17;
}

// Counts the mantissa's digits, ignoring leading and trailing zeros. For example,
// "0.30000000000000004" gives 17, "480" gives 2 and "0" gives 1.
int SignificantDigits(const std::string &text) {
  std::string mantissa = text.substr(0, text.find_first_of("eE"));
  std::string digits;
  for (char c : mantissa)
    if (c >= '0' && c <= '9')
      digits += c;
  // The min covers an all-zero mantissa, where find_first_not_of returns npos.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  return std::max<int>(1, int(digits.size()));
}

// The list holds fixed hard cases, every power of two and of ten that a double can hold along with
// both neighbours of each, the neighbours of 480, 960 and 0.5, then random finite bit patterns up
// to 20000, and finally each value negated.
std::vector<double> AwkwardDoubles() {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.1,
                                0.2,
                                0.3,
                                0.1 + 0.2,
                                1.0 / 3,
                                2.0 / 3,
                                100.0 / 3,
                                480,
                                441.37039242359,
                                518.62960757641,
                                5e-324,
                                DBL_MIN,
                                DBL_MAX,
                                DBL_EPSILON,
                                9007199254740992.0,
                                9007199254740993.0,
                                123456789012345678.0,
                                1234567890123445.0,
                                1e15,
                                1e16,
                                1e21,
                                1e22,
                                1e23,
                                0.0000001,
                                2.2250738585072011e-308,
                                1.7976931348623157e308};
  // The range starts at the smallest subnormal, whose lower neighbour is zero, and ends at the
  // largest power of two.
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
  }
  for (int e = -323; e <= 308; ++e) {
    const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
  }
  for (double v : {480.0, 960.0, 0.5}) {
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(std::nextafter(v, HUGE_VAL));
  }
  // The fixed seed makes the set identical on every run, so failures can be reproduced.
  std::mt19937_64 bits(20260101);
  while (values.size() < 20000) {
    // Random bit patterns spread values evenly across the exponents, unlike random reals. NaN and
    // infinity patterns are dropped.
    const double v = std::bit_cast<double>(bits());
    if (std::isfinite(v))
      values.push_back(v);
  }
  // n is taken before the loop so the negated copies are not negated again.
  const size_t n = values.size();
  for (size_t k = 0; k < n; ++k)
    values.push_back(-values[k]);
  return values;
}

TEST(OutcomeJson, RealsReadBackAsTheSameDoubleInTheShortestText) {
  int failures = 0;
  for (const double value : AwkwardDoubles()) {
    QByteArray text;
    AppendShortestReal(text, value);
    const std::string s = text.toStdString();
    double back = 0;
    // The whole text must be consumed. Comparing bits keeps -0.0 apart from 0.0.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), back);
    const bool sameBits = ec == std::errc() && end == s.data() + s.size() &&
                          std::bit_cast<uint64_t>(back) == std::bit_cast<uint64_t>(value);
    // Fewest digits; or, for a whole number, its digits in full when that text
    // is no longer than the fewest digits with an exponent ("d.ddde+XX").
    const int fewest = ShortestDigits(value);
    // ilogb(0) is INT_MIN: zero has no exponent to write.
    const int64_t binaryExponent = value == 0 ? 0 : std::ilogb(value);
    // Scaling by 30103/100000, about log10 2, estimates the decimal exponent from the binary one;
    // exponents of 100 or more need three digits.
    const int exponentDigits = std::abs(binaryExponent * 30103 / 100000) >= 100 ? 3 : 2;
    // Sign, digits, a point when there is more than one digit, then "e", the exponent's sign and
    // its digits. For example, 480 with fewest 2 gives 7 ("4.8e+02"), so the three-character "480"
    // is accepted.
    const size_t withExponent = size_t((value < 0) + fewest + (fewest > 1) + 2 + exponentDigits);
    const bool wholeInFull = s.find_first_of(".e") == std::string::npos && s.size() <= withExponent;
    // Zero passes on its read-back check alone, whatever digits it is written with.
    const bool shortest = value == 0 || SignificantDigits(s) == fewest || wholeInFull;
    // Only the first ten failures are reported, which keeps output bounded over about forty
    // thousand values. The bits identify each value exactly.
    if ((!sameBits || !shortest) && ++failures <= 10)
      ADD_FAILURE() << "value " << std::bit_cast<uint64_t>(value) << " written " << s;
  }
}

// Each non-negative double up to 1e300 goes into idle_time and the first OR's planned time, and
// both texts must read back as the same bits.
TEST(OutcomeJson, RealsOfAnObjectAreTheStoredDoubles) {
  const auto samples = SamplesByName();
  TSample &sample = *samples.at("ResultWithDecimalComma");
  for (const double value : AwkwardDoubles()) {
    if (value < 0 || value > 1e300)
      continue;
    sample.Outcome.IdleTime = value;
    sample.ORs[0].PlannedTime = value;
    const std::string json = Json(sample.Outcome);
    const std::string texts[] = {NumberAfter(json, "idle_time"),
                                 NumberAfter(json, "planned_time", json.find("\"ors\""))};
    for (const std::string &text : texts) {
      // back starts at -1. Only non-negative values are tested, so text that fails to parse leaves
      // -1, which never matches.
      double back = -1;
      std::from_chars(text.data(), text.data() + text.size(), back);
      if (std::bit_cast<uint64_t>(back) != std::bit_cast<uint64_t>(value)) {
        ADD_FAILURE() << text << " is not the double " << std::bit_cast<uint64_t>(value);
        // Stops at the first mismatch so a systematic fault does not flood the output.
        return;
      }
    }
  }
}

} // namespace
