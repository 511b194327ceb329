#include "utils/NumberFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void AppendInteger(QString &Out, int64_t Value) {
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(Value));
  for (int i = 0; i < n; ++i)
    Out.append(QLatin1Char(buf[i]));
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
  // 18 significant digits, exactly rounded, ties to even (glibc's printf is exact).
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17e", std::fabs(Value));
  char digits[19];
  digits[0] = buf[0];
  for (int k = 1; k < 18; ++k)
    digits[k] = buf[k + 1];
  int E = std::atoi(buf + 20) + 1; // magnitude = 0.d1d2... times 10^E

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

  if (Value < 0)
    Out.append(u'-');
  if (E >= -3 && E <= 15) {
    if (E >= 1) {
      for (int k = 0; k < E; ++k)
        Out.append(QLatin1Char(k < n ? digits[k] : '0'));
      if (n > E) {
        Out.append(DecimalSeparator);
        for (int k = E; k < n; ++k)
          Out.append(QLatin1Char(digits[k]));
      }
    } else {
      Out.append(u'0');
      Out.append(DecimalSeparator);
      for (int k = 0; k < -E; ++k)
        Out.append(u'0');
      for (int k = 0; k < n; ++k)
        Out.append(QLatin1Char(digits[k]));
    }
  } else {
    Out.append(QLatin1Char(digits[0]));
    if (n > 1) {
      Out.append(DecimalSeparator);
      for (int k = 1; k < n; ++k)
        Out.append(QLatin1Char(digits[k]));
    }
    Out.append(u'E');
    AppendInteger(Out, E - 1);
  }
}

QString FormatReal(double Value, QChar DecimalSeparator) {
  QString out;
  AppendReal(out, Value, DecimalSeparator);
  return out;
}
