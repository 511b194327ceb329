#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

// UTF-16 to UTF-8 for the structured outputs: whatever 16-bit units a name or
// field holds, the bytes written are valid UTF-8.

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point at S[i], advancing i past it; a lone surrogate gives U+FFFD.
// REQUIRES: 0 <= i < S.size()
inline char32_t NextCodePoint(QStringView S, qsizetype &i) {
  const char16_t u = S[i++].unicode();
  if (u < 0xD800 || u > 0xDFFF)
    return u;
  if (u <= 0xDBFF && i < S.size()) {
    const char16_t low = S[i].unicode();
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++i;
      return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    }
  }
  return kReplacementCharacter;
}

// Writes c as UTF-8 at o and returns the end; at most 4 bytes.
inline char *PutUtf8(char *o, char32_t c) {
  if (c < 0x80) {
    *o++ = char(c);
  } else if (c < 0x800) {
    *o++ = char(0xC0 | (c >> 6));
    *o++ = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *o++ = char(0xE0 | (c >> 12));
    *o++ = char(0x80 | ((c >> 6) & 0x3F));
    *o++ = char(0x80 | (c & 0x3F));
  } else {
    *o++ = char(0xF0 | (c >> 18));
    *o++ = char(0x80 | ((c >> 12) & 0x3F));
    *o++ = char(0x80 | ((c >> 6) & 0x3F));
    *o++ = char(0x80 | (c & 0x3F));
  }
  return o;
}

// Appends S as UTF-8, lone surrogates replaced by U+FFFD.
void AppendUtf8(QByteArray &Out, QStringView S);

// Appends S with each control character shown as an escape people can read
// in one line: "\n", "\r", "\t" (unless keepTab), "\0", else "\xHH" (C0 and
// DEL) or "\u0085" (C1). Every other unit is copied as it is.
void AppendShownControls(QString &Out, QStringView S, bool keepTab);
// Whether S holds a character AppendShownControls() escapes.
bool HasControls(QStringView S, bool keepTab);
