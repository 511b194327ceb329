/*
 * Turns a line outcome into the plain-text log lines it produces. A single column table drives
 * both the header row and the tab-separated result row, so the two always match in order.
 * LogLineCount tells the caller how many lines a kind yields, and AppendLogLine writes line k of
 * them, which lets the text log and the JSON "log" array build the same texts.
 */
#include "engine/LogText.h"

#include "utils/NumberFormat.h"

namespace {

// The result row's columns and the header row's texts, in one table.
struct TColumn {
  QStringView Header;
  void (*Append)(QString &Out, const TLineOutcome &o);
};

void AppendRealOf(QString &Out, double value, const TLineOutcome &o) { AppendReal(Out, value, o.DecimalSeparator); }

// The order here is the column order of both rows. A new column needs only a header text and an
// append function.
constexpr TColumn kColumns[] = {
    {u"FileNm", [](QString &Out, const TLineOutcome &o) { Out.append(o.Instance); }},
    {u"Overtime", [](QString &Out, const TLineOutcome &o) { AppendRealOf(Out, o.Overtime, o); }},
    {u"IdleTime", [](QString &Out, const TLineOutcome &o) { AppendRealOf(Out, o.IdleTime, o); }},
    {u"# jobs scheduled", [](QString &Out, const TLineOutcome &o) { AppendInteger(Out, o.Scheduled); }},
    {u"# jobs cancelled", [](QString &Out, const TLineOutcome &o) { AppendInteger(Out, o.Cancelled); }},
    {u"Total time planned", [](QString &Out, const TLineOutcome &o) { AppendRealOf(Out, o.PlannedTime, o); }},
    {u"Total time cancelled", [](QString &Out, const TLineOutcome &o) { AppendRealOf(Out, o.CancelledTime, o); }},
    {u"Solution file", [](QString &Out, const TLineOutcome &o) { Out.append(o.File); }},
};

// A tab goes between columns, with none before the first or after the last. Reals use the
// outcome's DecimalSeparator.
void AppendResultRow(QString &Out, const TLineOutcome &o) {
  bool first = true;
  for (const TColumn &column : kColumns) {
    if (!first)
      Out.append(u'\t');
    first = false;
    column.Append(Out, o);
  }
}

} // namespace

QString HeaderRow() {
  QString row;
  for (const TColumn &column : kColumns) {
    if (!row.isEmpty())
      row.append(u'\t');
    row.append(column.Header);
  }
  return row;
}

// A Duplicate gives two lines, the heading and the error. A Failure gives none, so its JSON log
// array is empty. Every other kind gives one line.
int LogLineCount(const TLineOutcome &outcome) {
  switch (outcome.Kind) {
  case OutcomeKind::Duplicate:
    return 2;
  case OutcomeKind::Failure:
    return 0;
  default:
    return 1;
  }
}

// k runs from 0 to LogLineCount(o) - 1. Only Duplicate looks at k; the other kinds write their
// single line whatever k is.
void AppendLogLine(QString &Out, const TLineOutcome &o, int k) {
  switch (o.Kind) {
  case OutcomeKind::Result:
    AppendResultRow(Out, o);
    return;
  case OutcomeKind::Invalid:
    Out.append(o.File);
    Out.append(u'\t');
    // The only other reason for Invalid is cancelled surgeries.
    Out.append(o.ReasonOvertime ? u"INVALID (there is overtime)" : u"INVALID (surgeries cancelled)");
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
    // Only the last path tried is named. With no tried paths, the message just leaves the name
    // out.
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
