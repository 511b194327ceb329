#include "utils/NumberFormat.h"

#include "utils/ShortestReal.h"

#include <charconv>
#include <cmath>

namespace {

// Longest text AppendReal writes: "-0.000" and 15 digits, or "-d.dddddddddddddd" and "E-324".
constexpr int kLongestReal = 32;

void AppendLatin1(QString &Out, const char *text, int size) {
  char16_t wide[kLongestReal];
  for (int k = 0; k < size; ++k)
    wide[k] = static_cast<unsigned char>(text[k]);
  Out.append(reinterpret_cast<const QChar *>(wide), size);
}

} // namespace

void AppendInteger(QString &Out, int64_t Value) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, Value).ptr;
  AppendLatin1(Out, buf, int(end - buf));
}

void AppendReal(QString &Out, double Value, QChar DecimalSeparator) {
  if (std::isnan(Value)) {
    Out.append(QLatin1String("NAN"));
    return;
  }
  if (std::isinf(Value)) {
    Out.append(Value < 0 ? QLatin1String("-INF") : QLatin1String("INF"));
    return;
  }
  if (Value == 0) {
    Out.append(u'0');
    return;
  }
  // 18 significant digits, exactly rounded, ties to even: "d.ddddddddddddddddde+XX".
  char buf[40];
  const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(Value), std::chars_format::scientific, 17).ptr;
  char digits[19];
  digits[0] = buf[0];
  for (int k = 1; k < 18; ++k)
    digits[k] = buf[k + 1];
  const char *exponent = buf + 20; // after "e"
  if (*exponent == '+')
    ++exponent;
  int E10 = 0;
  std::from_chars(exponent, end, E10);
  int E = E10 + 1; // magnitude = 0.d1d2... times 10^E

  // Then 15 digits, from the 16th of those 18.
  int n = 15;
  if (digits[15] >= '5') {
    int k = 14;
    while (k >= 0 && digits[k] == '9')
      digits[k--] = '0';
    if (k >= 0) {
      ++digits[k];
    } else {
      digits[0] = '1';
      for (int j = 1; j < 15; ++j)
        digits[j] = '0';
      ++E;
    }
  }
  while (n > 1 && digits[n - 1] == '0')
    --n;

  char16_t text[kLongestReal];
  int size = 0;
  const char16_t separator = DecimalSeparator.unicode();
  if (Value < 0)
    text[size++] = u'-';
  if (E >= -3 && E <= 15) {
    if (E >= 1) {
      for (int k = 0; k < E; ++k)
        text[size++] = char16_t(k < n ? digits[k] : '0');
      if (n > E) {
        text[size++] = separator;
        for (int k = E; k < n; ++k)
          text[size++] = char16_t(digits[k]);
      }
    } else {
      text[size++] = u'0';
      text[size++] = separator;
      for (int k = 0; k < -E; ++k)
        text[size++] = u'0';
      for (int k = 0; k < n; ++k)
        text[size++] = char16_t(digits[k]);
    }
  } else {
    text[size++] = char16_t(digits[0]);
    if (n > 1) {
      text[size++] = separator;
      for (int k = 1; k < n; ++k)
        text[size++] = char16_t(digits[k]);
    }
    text[size++] = u'E';
    char exp[8];
    const auto expEnd = std::to_chars(exp, exp + sizeof exp, E - 1).ptr;
    for (const char *c = exp; c != expEnd; ++c)
      text[size++] = char16_t(*c);
  }
  Out.append(reinterpret_cast<const QChar *>(text), size);
}

QString FormatReal(double Value, QChar DecimalSeparator) {
  QString out;
  AppendReal(out, Value, DecimalSeparator);
  return out;
}

char *PutShortestReal(char *o, double Value) {
  if (Value == 0 && std::signbit(Value)) {
    for (const char c : {'-', '0', '.', '0'})
      *o++ = c;
    return o;
  }
  return WriteShortestReal(o, Value);
}

void AppendShortestReal(QByteArray &Out, double Value) {
  char buf[kLongestShortestReal];
  Out.append(buf, PutShortestReal(buf, Value) - buf);
}
