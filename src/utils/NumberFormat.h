#pragma once

#include <QString>

#include <cstdint>

// A real as the result rows write it: 15 significant digits, plain notation
// for magnitudes from 0.0001 to below 1E15, otherwise scientific ("1.5E-7").
QString FormatReal(double Value, QChar DecimalSeparator);
// Appends the same text to Out, for the row builder's hot path.
void AppendReal(QString &Out, double Value, QChar DecimalSeparator);
void AppendInteger(QString &Out, int64_t Value);
