#include "utils/Utf8.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

qsizetype PutAsciiPrefix(char *o, QStringView S) {
  const char16_t *const text = S.utf16();
  qsizetype i = 0;
#if defined(__SSE2__)
  // Eight units at a time: none has a bit above the lowest seven.
  for (; i + 8 <= S.size(); i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
    const __m128i high = _mm_and_si128(units, _mm_set1_epi16(short(0xFF80)));
    const unsigned ascii = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o + i), _mm_packus_epi16(units, units));
    if (ascii != 0xFFFF)
      return i + std::countr_zero(~ascii & 0xFFFFu) / 2;
  }
#endif
  for (; i < S.size() && text[i] < 0x80; ++i)
    o[i] = char(text[i]);
  return i;
}

namespace {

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
