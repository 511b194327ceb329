#include "utils/NumberFormat.h"

#include <charconv>
#include <cmath>

namespace {

char16_t *PutLatin1(char16_t *o, const char *text) {
  while (*text)
    *o++ = static_cast<unsigned char>(*text++);
  return o;
}

// Writes at o and appends what was written, without a copy through a buffer.
template <int Longest, typename Put> void AppendInPlace(QString &Out, Put put) {
  const qsizetype base = Out.size();
  Out.resize(base + Longest);
  char16_t *const at = reinterpret_cast<char16_t *>(Out.data()) + base;
  Out.resize(base + (put(at) - at));
}

} // namespace

char16_t *PutInteger(char16_t *o, int64_t Value) {
  char buf[24];
  const char *const end = std::to_chars(buf, buf + sizeof buf, Value).ptr;
  for (const char *c = buf; c != end; ++c)
    *o++ = static_cast<unsigned char>(*c);
  return o;
}

void AppendInteger(QString &Out, int64_t Value) {
  AppendInPlace<kLongestInteger>(Out, [Value](char16_t *o) { return PutInteger(o, Value); });
}

void AppendReal(QString &Out, double Value, QChar DecimalSeparator) {
  AppendInPlace<kLongestReal>(Out, [=](char16_t *o) { return PutReal(o, Value, DecimalSeparator); });
}

char16_t *PutReal(char16_t *o, double Value, QChar DecimalSeparator) {
  if (std::isnan(Value))
    return PutLatin1(o, "NAN");
  if (std::isinf(Value))
    return PutLatin1(o, Value < 0 ? "-INF" : "INF");
  if (Value == 0) {
    *o++ = u'0';
    return o;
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

  char16_t *const text = o;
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
  return text + size;
}

QString FormatReal(double Value, QChar DecimalSeparator) {
  QString out;
  AppendReal(out, Value, DecimalSeparator);
  return out;
}

void AppendShortestReal(QByteArray &Out, double Value) {
  char buf[kLongestShortestReal];
  Out.append(buf, PutShortestReal(buf, Value) - buf);
}
