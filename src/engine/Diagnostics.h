#pragma once

#include "engine/LineOutcome.h"

#include <QByteArray>

// Compiler-style diagnostics, as editors' quickfix lists and CI problem
// matchers read them: "PATH:LINE: error: ..." for every invalid, duplicate
// and missing-instance line, then "PATH:LINE: note: ..." lines with the
// details. UTF-8, one per line ending in LF. Control characters in paths and
// names become "?", so a hostile name cannot start a new line or drive the
// terminal. Reals have the rows' 15 significant digits, with ".".

// Appends the outcome's diagnostics; nothing for the other kinds.
void AppendDiagnostics(QByteArray &Out, const TLineOutcome &outcome);
