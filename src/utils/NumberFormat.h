#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// A real as the result rows write it: 15 significant digits, plain notation
// for magnitudes from 0.0001 to below 1E15, otherwise scientific ("1.5E-7").
QString FormatReal(double Value, QChar DecimalSeparator);
// Appends the same text to Out, for the row builder's hot path.
void AppendReal(QString &Out, double Value, QChar DecimalSeparator);
void AppendInteger(QString &Out, int64_t Value);
// The same texts written at o; each returns the end of what it wrote.
// REQUIRES: room for kLongestReal (kLongestInteger) characters at o
inline constexpr int kLongestReal = 32;    // "-0.000" and 15 digits, or "-d.dddddddddddddd" and "E-324"
inline constexpr int kLongestInteger = 20; // "-9223372036854775808"
char16_t *PutReal(char16_t *o, double Value, QChar DecimalSeparator);
char16_t *PutInteger(char16_t *o, int64_t Value);

// A real as the structured outputs write it: the shortest text that reads
// back as the same double, exactly as std::to_chars(first, last, Value)
// writes it (the fewest significant digits, of those the nearest, an even
// last digit on a tie; plain notation when it is no longer than scientific,
// "1e+21", "1.5e-07", and then the exact integer for values from 2^53 on).
// Negative zero is "-0.0", as readers that take "-0" for an integer would
// lose its sign.
// REQUIRES: Value is finite
void AppendShortestReal(QByteArray &Out, double Value);
// The same text written at o; returns its end.
// REQUIRES: Value is finite; room for kLongestShortestReal characters at o
inline constexpr int kLongestShortestReal = 24; // "-2.2250738585072014e-308"
char *PutShortestReal(char *o, double Value);
