/*
 * Renders the log's text from line outcomes: the header row, result rows, verdicts and messages.
 * The header and result rows come from one table that pairs each column's header with a writer, so
 * both keep the same order. Result rows and verdicts are written straight into Out's storage,
 * which is grown once by a computed size and filled through raw pointers. A caller asks
 * LogLineCount() how many lines an outcome has and calls AppendLogLine() for each k below that.
 */
#include "check/LogText.h"

#include "utils/NumberFormat.h"

#include <initializer_list>
#include <iterator>
#include <span>

namespace {

// Copies each UTF-16 unit with no bounds check, so the caller must already have made room; returns
// the position after the last unit.
char16_t *PutText(char16_t *o, QStringView text) {
  for (const QChar c : text)
    *o++ = c.unicode();
  return o;
}

constexpr QStringView kTab = u"\t";
constexpr QStringView kOvertimeVerdict = u"INVALID (there is overtime)";
constexpr QStringView kCancelledVerdict = u"INVALID (surgeries cancelled)";

// Appends the pieces in place, without a copy call per piece (the library's
// routine for such short copies costs more than the copy).
void AppendJoined(QString &Out, std::initializer_list<QStringView> pieces) {
  // The first pass totals the sizes so Out is resized once; the second fills the new tail.
  qsizetype size = 0;
  for (const QStringView piece : pieces)
    size += piece.size();
  const qsizetype base = Out.size();
  Out.resize(base + size);
  char16_t *p = reinterpret_cast<char16_t *>(Out.data()) + base;
  for (const QStringView piece : pieces)
    p = PutText(p, piece);
}

// The result row's columns and the header row's texts, in one table. Each
// column writes its text, or a number of at most kLongestNumber characters.
struct TColumn {
  QStringView Header;
  char16_t *(*Put)(char16_t *o, const TLineOutcome &outcome);
};

// The wider of the two number formats, so one allowance fits every numeric column.
constexpr qsizetype kLongestNumber = kLongestReal > kLongestInteger ? kLongestReal : kLongestInteger;

constexpr TColumn kColumns[] = {
    {u"FileNm", [](char16_t *o, const TLineOutcome &x) { return PutText(o, x.Instance); }},
    {u"Overtime", [](char16_t *o, const TLineOutcome &x) { return PutReal(o, x.Overtime, x.DecimalSeparator); }},
    {u"IdleTime", [](char16_t *o, const TLineOutcome &x) { return PutReal(o, x.IdleTime, x.DecimalSeparator); }},
    {u"# jobs scheduled", [](char16_t *o, const TLineOutcome &x) { return PutInteger(o, x.Scheduled); }},
    {u"# jobs cancelled", [](char16_t *o, const TLineOutcome &x) { return PutInteger(o, x.Cancelled); }},
    {u"Total time planned",
     [](char16_t *o, const TLineOutcome &x) { return PutReal(o, x.PlannedTime, x.DecimalSeparator); }},
    {u"Total time cancelled",
     [](char16_t *o, const TLineOutcome &x) { return PutReal(o, x.CancelledTime, x.DecimalSeparator); }},
    {u"Solution file", [](char16_t *o, const TLineOutcome &x) { return PutText(o, x.File); }},
};

// Written in place, without a copy per column.
void AppendResultRow(QString &Out, const TLineOutcome &o) {
  const qsizetype base = Out.size();
  // An upper bound: both text columns at full length, plus room for a number and a tab for each of
  // the eight columns. For example, instance "a1" and file "f.txt" give 7 + 8 × (kLongestNumber +
  // 1).
  const qsizetype most = o.Instance.size() + o.File.size() + qsizetype(std::size(kColumns)) * (kLongestNumber + 1);
  Out.resize(base + most);
  char16_t *const begin = reinterpret_cast<char16_t *>(Out.data()) + base;
  char16_t *p = kColumns[0].Put(begin, o);
  // A tab goes before every column but the first, giving seven tabs and none trailing.
  for (const TColumn &column : std::span(kColumns).subspan(1)) {
    *p++ = u'\t';
    p = column.Put(p, o);
  }
  // Trims the unused part of the bound, leaving exactly what was written.
  Out.resize(base + (p - begin));
}

} // namespace

QString HeaderRow() {
  QString row;
  for (const TColumn &column : kColumns) {
    // A tab goes before every header but the first, the same layout as the result row.
    if (!row.isEmpty())
      row.append(u'\t');
    row.append(column.Header);
  }
  return row;
}

int LogLineCount(const TLineOutcome &outcome) {
  // Must agree with AppendLogLine(): Duplicate has a heading line and an error line, and Failure
  // has none.
  switch (outcome.Kind) {
  case OutcomeKind::Duplicate:
    return 2;
  case OutcomeKind::Failure:
    return 0;
  default:
    return 1;
  }
}

void AppendLogLine(QString &Out, const TLineOutcome &o, int k) {
  switch (o.Kind) {
  case OutcomeKind::Result:
    AppendResultRow(Out, o);
    return;
  case OutcomeKind::Invalid:
    AppendJoined(Out, {o.File, kTab, o.ReasonOvertime ? kOvertimeVerdict : kCancelledVerdict});
    return;
  case OutcomeKind::Duplicate:
    if (k == 0) {
      Out.append(u"Solutions for instance ");
      Out.append(o.Instance);
      Out.append(u", from file ");
      Out.append(o.File);
      Out.append(u':');
    } else {
      Out.append(u"Error: Some surgeries are scheduled twice.");
    }
    return;
  case OutcomeKind::MissingInstance:
    Out.append(u"ERROR: Cannot find the instance ");
    // With no path tried, the message names none.
    if (!o.Tried.empty())
      Out.append(o.Tried.back());
    Out.append(u"! Skipping solution.");
    return;
  case OutcomeKind::UnreadableLine:
    Out.append(u"cannot interpret line: ");
    Out.append(o.Text);
    return;
  case OutcomeKind::MissingSolutionFile:
    Out.append(u"ERROR: Selected solution file \"");
    Out.append(o.Path);
    Out.append(u"\" cannot be found.");
    return;
  case OutcomeKind::TooManyErrors:
    Out.append(u"TOO MANY ERRORS. Skipping remainder of solution file \"");
    Out.append(o.File);
    Out.append(u"\"!");
    return;
  case OutcomeKind::Failure:
    return;
  }
}
