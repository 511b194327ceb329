/*
 * Converts UTF-16 text to UTF-8 bytes, and finds or escapes control characters (C0 codes, DEL and
 * the C1 range), optionally leaving tab as it is.
 */
#include "utils/Utf8.h"

void AppendUtf8(QByteArray &Out, QStringView S) {
  // Three bytes per 16-bit unit at most (a surrogate pair gives four for two).
  const qsizetype base = Out.size();
  // Grows the array first so the loop writes without bounds checks; the final resize shrinks it
  // back to what was written.
  Out.resize(base + 3 * S.size());
  char *const begin = Out.data() + base;
  char *o = begin;
  for (qsizetype i = 0; i < S.size();) {
    const char16_t u = S[i].unicode();
    if (u < 0x80) {
      *o++ = char(u);
      ++i;
    } else {
      // NextCodePoint must move i past the units it reads, because the loop advances i by itself
      // only for ASCII.
      o = PutUtf8(o, NextCodePoint(S, i));
    }
  }
  Out.resize(base + (o - begin));
}

namespace {

// Controls are the codes below 0x20 (except tab when keepTab is set) and 0x7F to 0x9F, which
// includes DEL.
bool IsControl(char16_t u, bool keepTab) { return (u < 0x20 && !(keepTab && u == u'\t')) || (u >= 0x7F && u <= 0x9F); }

} // namespace

bool HasControls(QStringView S, bool keepTab) {
  for (const QChar c : S)
    if (IsControl(c.unicode(), keepTab))
      return true;
  return false;
}

void AppendShownControls(QString &Out, QStringView S, bool keepTab) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  for (const QChar c : S) {
    const char16_t u = c.unicode();
    if (!IsControl(u, keepTab)) {
      Out.append(c);
      continue;
    }
    switch (u) {
    case u'\n':
      Out.append(u"\\n");
      break;
    case u'\r':
      Out.append(u"\\r");
      break;
    case u'\t':
      Out.append(u"\\t");
      break;
    case 0:
      Out.append(u"\\0");
      break;
    default:
      Out.append(u >= 0x80 ? u"\\u00" : u"\\x");
      Out.append(QChar(kHex[u >> 4]));
      Out.append(QChar(kHex[u & 15]));
    }
  }
}
