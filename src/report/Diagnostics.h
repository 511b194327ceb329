#pragma once

#include "check/LineOutcome.h"
#include "risk/Risk.h"

#include <QByteArray>

// Compiler-style diagnostics, as editors' quickfix lists and CI problem
// matchers read them: "PATH:LINE: error: ..." for every invalid, duplicate
// and missing-instance line, then "PATH:LINE: note: ..." lines with the
// details. UTF-8, one per line ending in LF. Control characters in paths and
// names become "?", so a hostile name cannot start a new line or drive the
// terminal. Reals have the rows' 15 significant digits, with ".".

// Appends the outcome's diagnostics: besides the errors and their notes,
// "PATH:LINE: warning: ..." for what a judged line holds in vain (planned
// numbers the instance lacks, OR fields beyond its ORs) and for an empty
// line, and an error with notes for a failure a line caused; nothing for the
// other kinds.
void AppendDiagnostics(QByteArray &Out, const TLineOutcome &outcome);

// Appends a "PATH:LINE: note: ..." line for each OR of a result or invalid
// line that is at risk (its P(overtime), the sampled one when sampled, with
// the expected overtime), and one for each OR whose figures are saturated or
// missing.
void AppendRiskDiagnostics(QByteArray &Out, const TLineOutcome &outcome, const TLineRisk &risk);
