#include "utils/Utf8.h"

void AppendUtf8(QByteArray &Out, QStringView S) {
  // Three bytes per 16-bit unit at most (a surrogate pair gives four for two).
  const qsizetype base = Out.size();
  Out.resize(base + 3 * S.size());
  char *const begin = Out.data() + base;
  char *o = begin;
  for (qsizetype i = 0; i < S.size();) {
    const char16_t u = S[i].unicode();
    if (u < 0x80) {
      *o++ = char(u);
      ++i;
    } else {
      o = PutUtf8(o, NextCodePoint(S, i));
    }
  }
  Out.resize(base + (o - begin));
}
