/*
 * Tests the CSV writer for line outcomes: the header row for each column option, the exact row for
 * a sample of each kind, the optional risk columns, quoting of single fields, and the guarding of
 * text cells a spreadsheet could run as formulas. Csv and Field turn the append functions' byte
 * output into std::string so rows can be compared whole. ParseRow reads a row back the way a
 * standard CSV reader would, and Shown predicts what a text cell holds after guarding and
 * escaping. Together they check that rows from every sample kind split back into the same 13
 * fields.
 */
#include "support/OutcomeSamples.h"

#include "check/LogText.h"
#include "report/OutcomeCsv.h"
#include "utils/Utf8.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// With the defaults, no risk or sampling columns are added and no risk figures are given, so the
// row has the 13 base cells only.
std::string Csv(const TLineOutcome &o, const TCsvColumns &columns = {}, const TLineRisk *risk = nullptr) {
  QByteArray out;
  AppendOutcomeCsv(out, o, columns, risk);
  return out.toStdString();
}

// Keys every sample by its Name. Map assignment means a later sample with a repeated name replaces
// the earlier one, so FailureSample's entry wins over any same-named sample of every kind.
std::map<std::string, std::unique_ptr<TSample>> SamplesByName() {
  std::map<std::string, std::unique_ptr<TSample>> byName;
  for (auto &s : SamplesOfEveryKind())
    byName[s->Name] = std::move(s);
  auto failure = FailureSample();
  byName[failure->Name] = std::move(failure);
  return byName;
}

// Every header ends with CRLF. The first flag adds the three line-risk columns, and setting both
// flags adds the two mc columns after them.
TEST(OutcomeCsv, HeaderRow) {
  const struct {
    TCsvColumns columns;
    const char *header;
  } cases[] = {
      {{},
       "kind,file,line,instance,variant,overtime,idle_time,scheduled,cancelled,planned_time,cancelled_time,reason,"
       "message\r\n"},
      {{true, false},
       "kind,file,line,instance,variant,overtime,idle_time,scheduled,cancelled,planned_time,"
       "cancelled_time,reason,message,p_any_overtime,expected_overtime,at_risk\r\n"},
      {{true, true},
       "kind,file,line,instance,variant,overtime,idle_time,scheduled,cancelled,planned_time,"
       "cancelled_time,reason,message,p_any_overtime,expected_overtime,at_risk,mc_p_any_overtime,"
       "mc_p_any_overtime_se\r\n"},
  };
  for (const auto &c : cases) {
    QByteArray out;
    AppendCsvHeader(out, c.columns);
    EXPECT_EQ(out.toStdString(), c.header);
  }
}

// Result and invalid rows fill the numeric cells and leave the message empty, while message kinds
// leave cells 4 to 11 empty and put the log in the last cell. For example, Duplicate joins its two
// log lines with " | " and is quoted because of the comma. cancelled_time shows the full double,
// not the log's rounded text.
TEST(OutcomeCsv, ExactRowOfEveryKind) {
  const auto samples = SamplesByName();
  const struct {
    const char *sample;
    const char *row;
  } cases[] = {
      {"Result", "result,clean.sol,2,tiny,A,0,659.5,2,1,300.5,0.30000000000000004,,\r\n"},
      {"ResultWithDecimalComma", "result,clean.sol,3,tiny,B,20.25,0,3,0,500.25,0,,\r\n"},
      {"InvalidOvertime", "invalid,verdicts.sol,1,crowded,A,32.75,180,4,0,1292.75,0,overtime,\r\n"},
      {"InvalidCancelled", "invalid,verdicts.sol,2,crowded,B,0,480,0,2,0,224.5,cancelled,\r\n"},
      {"Duplicate", "duplicate,twice.sol,1,tiny,,,,,,,,,\"Solutions for instance tiny, from file twice.sol: | "
                    "Error: Some surgeries are scheduled twice.\"\r\n"},
      {"MissingInstance",
       "missing-instance,missing.sol,4,nowhere,,,,,,,,,ERROR: Cannot find the instance /data/run/nowhere.txt! "
       "Skipping solution.\r\n"},
      {"UnreadableLine", "unreadable-line,unreadable.sol,1,,,,,,,,,,\"cannot interpret line: 2\tabc\t0.3\t15\"\r\n"},
      {"MissingSolutionFile",
       "missing-solution-file,gone.sol,,,,,,,,,,,\"ERROR: Selected solution file \"\"/data/run/gone.sol\"\" "
       "cannot be found.\"\r\n"},
      {"TooManyErrors", "too-many-errors,too-many-errors.sol,6,,,,,,,,,,\"TOO MANY ERRORS. Skipping remainder of "
                        "solution file \"\"too-many-errors.sol\"\"!\"\r\n"},
      {"Failure", "failure,,2,,,,,,,,,,List index out of bounds (1)\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sample);
    // ASSERT ends the test on an unknown sample name, so at() never throws.
    ASSERT_TRUE(samples.count(c.sample));
    EXPECT_EQ(Csv(samples.at(c.sample)->Outcome), c.row);
  }
}

// The twelve base cells are shared, so each case differs only in what follows the message cell.
TEST(OutcomeCsv, RiskColumns) {
  const auto samples = SamplesByName();
  const TSampleRisk plain = RiskFor(2, false);
  const TSampleRisk sampled = RiskFor(2, true);
  const TLineOutcome &result = samples.at("Result")->Outcome;
  const TLineOutcome &missing = samples.at("MissingInstance")->Outcome;
  const std::string fixed = "result,clean.sol,2,tiny,A,0,659.5,2,1,300.5,0.30000000000000004,,";
  EXPECT_EQ(Csv(result, {true, false}, &plain.Line), fixed + ",0.34375,0.375,true\r\n");
  EXPECT_EQ(Csv(result, {true, true}, &sampled.Line), fixed + ",0.34375,0.375,true,0.375,0.03125\r\n");
  // Sampling on, but this line's figures came without a sample.
  EXPECT_EQ(Csv(result, {true, true}, &plain.Line), fixed + ",0.34375,0.375,true,,\r\n");
  // With no risk figures, all five risk cells stay empty even though both column groups are on.
  EXPECT_EQ(Csv(result, {true, true}, nullptr), fixed + ",,,,,\r\n");
  // Other kinds leave the risk cells empty.
  const std::string missingRow = Csv(missing);
  // Dropping the plain row's trailing CRLF (size minus 2) lets the five empty risk cells be
  // appended, which shows risk figures are ignored for a missing-instance row.
  EXPECT_EQ(Csv(missing, {true, true}, &sampled.Line), missingRow.substr(0, missingRow.size() - 2) + ",,,,,\r\n");
}

std::string Field(const QString &s) {
  QByteArray out;
  AppendCsvField(out, s);
  return out.toStdString();
}

// A field is quoted only for a comma, quote, CR, LF, tab, NUL or DEL, and inner quotes are
// doubled, so a lone quote becomes four quote characters. Blanks, semicolons and apostrophes stay
// bare. Text is written as UTF-8, and a lone surrogate is replaced rather than written as is.
TEST(OutcomeCsv, FieldQuoting) {
  const struct {
    const char *name;
    QString in;
    std::string out;
  } cases[] = {
      {"plain", u"clean.sol"_qs, "clean.sol"},
      {"empty", QString(), ""},
      {"blanks kept", u" a b "_qs, " a b "},
      {"comma", u"a,b"_qs, "\"a,b\""},
      {"quote", u"say \"hi\""_qs, "\"say \"\"hi\"\"\""},
      {"only a quote", u"\""_qs, "\"\"\"\""},
      {"LF", u"a\nb"_qs, "\"a\nb\""},
      {"CR", u"a\rb"_qs, "\"a\rb\""},
      {"tab", u"a\tb"_qs, "\"a\tb\""},
      {"NUL", QStringView(u"a\0b", 3).toString(), std::string("\"a\0b\"", 5)},
      {"DEL", u"a\x7f"_qs, "\"a\x7f\""},
      {"semicolon and apostrophe", u"a;b'c"_qs, "a;b'c"},
      {"Latin-1 as UTF-8", u"\u00e9\u00ff"_qs, "\xc3\xa9\xc3\xbf"},
      {"lone surrogate", QString(u'x') + QChar(0xD800), "x\xef\xbf\xbd"},
      {"surrogate pair", u"\U0001F600"_qs, "\xf0\x9f\x98\x80"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Field(c.in), c.out) << c.name;
}

// A row read back as RFC 4180 has it; ok is false for a row that breaks its rules.
std::vector<std::string> ParseRow(const std::string &row, bool &ok) {
  // ok first records whether the row ends in CRLF; the body parsed below excludes it.
  ok = row.size() >= 2 && row.compare(row.size() - 2, 2, "\r\n") == 0;
  const std::string body = ok ? row.substr(0, row.size() - 2) : row;
  // Starting with one empty field makes an empty row read as a single empty cell, and each comma
  // opens the next.
  std::vector<std::string> fields(1);
  bool quoted = false, wasQuoted = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (quoted) {
      // Inside quotes, a doubled quote is one literal quote, and i skips its second half.
      if (c == '"' && i + 1 < body.size() && body[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == ',') {
      fields.emplace_back();
      wasQuoted = false;
    } else if (c == '"' && fields.back().empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == '"' || c == '\r' || c == '\n' || wasQuoted) {
      ok = false; // a quote inside an unquoted field, a bare line break, text after a closing quote
    } else {
      fields.back() += c;
    }
  }
  // A quote still open at the end of the row is an unterminated field.
  if (quoted)
    ok = false;
  return fields;
}

std::string Utf8(QStringView s) {
  QByteArray out;
  AppendUtf8(out, s);
  return out.toStdString();
}

// What a text cell shows of s: a leading apostrophe where a spreadsheet
// would take it for a formula, control characters but the tab escaped.
std::string Shown(QStringView s) {
  QString shown;
  // Tab and CR also count as formula starts, so a cell beginning with either gets the apostrophe
  // too.
  if (!s.isEmpty() && QStringView(u"=+-@\t\r").contains(s[0]))
    shown += u'\'';
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    if (u == u'\n')
      shown += u"\\n";
    else if (u == u'\r')
      shown += u"\\r";
    else if (u == 0)
      shown += u"\\0";
    else if ((u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F))
      shown += (u < 0x80 ? u"\\x"_qs : u"\\u00"_qs) + QString::number(u, 16).toUpper().rightJustified(2, u'0');
    else
      shown += c;
  }
  // Returned as UTF-8 so it compares directly with the bytes ParseRow gives back.
  return Utf8(shown);
}

// Each cell must read back as exactly one field holding the guarded text. For example, "\rx" gains
// the apostrophe and has its CR written as the two characters \r.
TEST(OutcomeCsv, TextCellsThatASpreadsheetWouldRunGetAnApostrophe) {
  const std::pair<QString, std::string> cases[] = {
      {u"=cmd|' /C calc'!A0"_qs, "'=cmd|' /C calc'!A0"},
      {u"+SUM(1+1)"_qs, "'+SUM(1+1)"},
      {u"-2+3"_qs, "'-2+3"},
      {u"@x"_qs, "'@x"},
      {u"\tx"_qs, "'\tx"},
      {u"\rx"_qs, "'\\rx"},
      {u"a=b"_qs, "a=b"},
      {u"line\nbreak"_qs, "line\\nbreak"},
  };
  for (const auto &[text, cell] : cases) {
    QByteArray out;
    AppendCsvTextCell(out, text);
    // ParseRow rejects a row without its CRLF, so one is added after the lone cell.
    out.append("\r\n");
    bool ok = false;
    const std::vector<std::string> fields = ParseRow(out.toStdString(), ok);
    EXPECT_TRUE(ok) << out.toStdString();
    EXPECT_EQ(fields, std::vector<std::string>{cell}) << out.toStdString();
  }
}

// Every sample row must parse cleanly into 13 fields, and the file and message cells must equal
// Shown of the raw text. This means the row writer applies the same guarding and escaping as
// AppendCsvTextCell.
TEST(OutcomeCsv, HostileRowsReadBackFieldByField) {
  for (const auto &sample : SamplesOfEveryKind()) {
    SCOPED_TRACE(sample->Name);
    const TLineOutcome &o = sample->Outcome;
    const std::string row = Csv(o);
    bool ok = false;
    const std::vector<std::string> fields = ParseRow(row, ok);
    EXPECT_TRUE(ok) << row;
    ASSERT_EQ(fields.size(), 13u) << row;
    EXPECT_EQ(fields[0], Utf8(OutcomeKindName(o.Kind)));
    EXPECT_EQ(fields[1], Shown(o.File));
    if (IsMessageKind(o.Kind)) {
      QString message;
      // The expected message joins every log line with " | ", as the Duplicate row in the
      // exact-row test shows.
      for (int k = 0; k < LogLineCount(o); ++k) {
        if (k > 0)
          message += u" | ";
        AppendLogLine(message, o, k);
      }
      EXPECT_EQ(fields[12], Shown(message));
    }
  }
}

} // namespace
