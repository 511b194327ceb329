#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// A finding: prints what was expected and aborts, which libFuzzer reports
// with the input that caused it.
[[noreturn]] void Fail(const char *what, const QString &detail = QString());
#define FUZZ_CHECK(cond, detail)                                                                                       \
  do {                                                                                                                 \
    if (!(cond))                                                                                                       \
      Fail(#cond, detail);                                                                                             \
  } while (0)

// A directory of this process's own, created once and removed at exit.
const QString &PrivateTempDir();
// Writes the bytes to a file in PrivateTempDir() and returns its path.
QString WriteTempFile(const char *name, const QByteArray &bytes);
QByteArray ReadWholeFile(const QString &path);

// Text as the checker meets it: bytes of a file in the code page.
QString FromInputBytes(const uint8_t *data, size_t size);
// Printable form of a text for a finding's message.
QString Visible(const QString &text);
