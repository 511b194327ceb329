#pragma once

#include "check/LineOutcome.h"
#include "risk/OutcomeRisk.h"

#include <QByteArray>

// CSV: one row per outcome after a header row, as RFC 4180 has it (CR LF
// after every row, a field quoted when it holds a quote, comma, line break or
// other control character). UTF-8, "." decimals, reals as in the JSON lines.

// Which columns follow the fixed ones.
struct TCsvColumns {
  bool Risk = false;    // p_any_overtime, expected_overtime, at_risk
  bool Sampled = false; // mc_p_any_overtime, mc_p_any_overtime_se (with Risk)
};

// Appends the header row.
void AppendCsvHeader(QByteArray &Out, const TCsvColumns &columns = {});

// Appends the outcome's row. The risk columns, when on, are filled from risk
// for a result or invalid line and left empty otherwise.
void AppendOutcomeCsv(QByteArray &Out, const TLineOutcome &outcome, const TCsvColumns &columns = {},
                      const TLineRisk *risk = nullptr);

// Appends one field, quoted where RFC 4180 needs it.
void AppendCsvField(QByteArray &Out, QStringView S);
// A text cell of the rows: as AppendCsvField(), but a cell a spreadsheet
// would take for a formula (it begins with "=", "+", "-", "@", a tab or a
// carriage return) gets a leading apostrophe, and control characters other
// than the tab are shown as escapes ("\n", "\0", ...).
void AppendCsvTextCell(QByteArray &Out, QStringView S);
