/*
 * Writes check outcomes as CSV: a header whose risk columns depend on TCsvColumns, then one
 * CRLF-ended row per line outcome. Every row has as many cells as the header, with empty cells
 * where an outcome kind has no such field. Text cells are quoted only when they need it, and a
 * cell a spreadsheet would read as a formula starts with an apostrophe. CsvRow puts the commas
 * between fields and appends the row end when it goes out of scope.
 */
#include "report/OutcomeCsv.h"

#include "check/LogText.h"
#include "utils/Failure.h"
#include "utils/NumberFormat.h"
#include "utils/Utf8.h"

#include <charconv>
#include <cmath>

namespace {

constexpr char kRowEnd[] = "\r\n";
const QString kMessageJoint = QStringLiteral(" | ");

// Quoting is needed for controls below 0x20 (tab, CR and LF among them), DEL, double quotes and
// commas.
bool NeedsQuotes(QStringView S) {
  for (QChar c : S) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == u'"' || u == u',' || u == 0x7F)
      return true;
  }
  return false;
}

// Builds a row field by field, commas between them.
class CsvRow {
public:
  explicit CsvRow(QByteArray &out) : out_(out) {}
  CsvRow(const CsvRow &) = delete;
  CsvRow &operator=(const CsvRow &) = delete;
  // The row end comes from the destructor, so a row is closed however many fields were written.
  ~CsvRow() { out_.append(kRowEnd); }

  void Empty() { Next(); }
  void Text(QStringView S) { AppendCsvTextCell(Next(), S); }
  void Ascii(const char *S) { Next().append(S); }
  void Integer(int64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    Next().append(buf, end - buf);
  }
  void Real(double value) {
    QByteArray &o = Next();
    // A NaN or infinite value leaves the cell empty rather than writing text.
    if (std::isfinite(value))
      AppendShortestReal(o, value);
  }
  void Bool(bool value) { Next().append(value ? "true" : "false"); }

private:
  // Every field but the first gets a comma before it, so n fields give n-1 commas.
  QByteArray &Next() {
    if (!first_)
      out_.append(',');
    first_ = false;
    return out_;
  }
  QByteArray &out_;
  bool first_ = true;
};

bool HasFigures(OutcomeKind kind) { return kind == OutcomeKind::Result || kind == OutcomeKind::Invalid; }

bool HasInstanceName(OutcomeKind kind) {
  return HasFigures(kind) || kind == OutcomeKind::Duplicate || kind == OutcomeKind::MissingInstance;
}

} // namespace

void AppendCsvField(QByteArray &Out, QStringView S) {
  if (!NeedsQuotes(S)) {
    AppendUtf8(Out, S);
    return;
  }
  Out.append('"');
  qsizetype from = 0;
  // Each quote is copied and then written once more, doubling it: a"b becomes "a""b".
  for (qsizetype i = 0; i < S.size(); ++i) {
    if (S[i] == u'"') {
      AppendUtf8(Out, S.mid(from, i + 1 - from));
      Out.append('"');
      from = i + 1;
    }
  }
  AppendUtf8(Out, S.mid(from));
  Out.append('"');
}

void AppendCsvTextCell(QByteArray &Out, QStringView S) {
  // A spreadsheet takes a cell that begins so for a formula; the names come from other people's files.
  const bool formula =
      !S.isEmpty() && (S[0] == u'=' || S[0] == u'+' || S[0] == u'-' || S[0] == u'@' || S[0] == u'\t' || S[0] == u'\r');
  // Plain text with no formula start and no controls goes straight to the field writer.
  if (!formula && !HasControls(S, true)) {
    AppendCsvField(Out, S);
    return;
  }
  QString shown;
  // The leading apostrophe makes a spreadsheet show the cell as text, so "=1+1" is written as
  // '=1+1.
  if (formula)
    shown.append(u'\'');
  AppendShownControls(shown, S, true);
  AppendCsvField(Out, shown);
}

void AppendCsvHeader(QByteArray &Out, const TCsvColumns &columns) {
  Out.append("kind,file,line,instance,variant,overtime,idle_time,scheduled,cancelled,planned_time,cancelled_time,"
             "reason,message");
  if (columns.Risk) {
    Out.append(",p_any_overtime,expected_overtime,at_risk");
    if (columns.Sampled)
      Out.append(",mc_p_any_overtime,mc_p_any_overtime_se");
  }
  Out.append(kRowEnd);
}

void AppendOutcomeCsv(QByteArray &Out, const TLineOutcome &outcome, const TCsvColumns &columns, const TLineRisk *risk) {
  CsvRow row(Out);
  const OutcomeKind kind = outcome.Kind;
  row.Text(OutcomeKindName(kind));
  row.Text(outcome.File);
  // A line of 0 or below has no number to show and leaves its cell empty.
  if (outcome.Line > 0)
    row.Integer(outcome.Line);
  else
    row.Empty();
  if (HasInstanceName(kind))
    row.Text(outcome.Instance);
  else
    row.Empty();

  if (HasFigures(kind)) {
    // Variant 0 is written as A, any other value as B.
    row.Ascii(outcome.Variant == 0 ? "A" : "B");
    row.Real(outcome.Overtime);
    row.Real(outcome.IdleTime);
    row.Integer(outcome.Scheduled);
    row.Integer(outcome.Cancelled);
    row.Real(outcome.PlannedTime);
    row.Real(outcome.CancelledTime);
  } else {
    // These seven empty cells stand for the seven figures above, so later columns stay aligned.
    for (int k = 0; k < 7; ++k)
      row.Empty();
  }

  if (kind == OutcomeKind::Invalid)
    row.Ascii(outcome.ReasonOvertime ? "overtime" : "cancelled");
  else
    row.Empty();

  if (IsMessageKind(kind)) {
    QString message;
    // All log lines of the outcome go into one cell, joined by " | ".
    const int count = LogLineCount(outcome);
    for (int k = 0; k < count; ++k) {
      if (k > 0)
        message.append(kMessageJoint);
      AppendLogLine(message, outcome, k);
    }
    row.Text(message);
  } else if (kind == OutcomeKind::Failure) {
    row.Text(ErrorBoxText(outcome.Message));
  } else {
    row.Empty();
  }

  if (columns.Risk) {
    // Risk figures are filled only for Result and Invalid rows that came with a risk; other rows
    // get empty cells, three here and two more when sampled columns are on.
    const bool filled = risk && HasFigures(kind);
    if (filled) {
      row.Real(risk->PAnyOvertime);
      row.Real(risk->ExpectedOvertime);
      row.Bool(risk->AtRisk);
    } else {
      for (int k = 0; k < 3; ++k)
        row.Empty();
    }
    if (columns.Sampled) {
      if (filled && risk->HasMc) {
        row.Real(risk->McPAnyOvertime);
        row.Real(risk->McPAnyOvertimeSe);
      } else {
        row.Empty();
        row.Empty();
      }
    }
  }
}
