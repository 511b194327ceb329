/*
 * Builds each PlatformError from a fixed platform message. Failures to create or write a file are
 * also marked to end the run; open, conversion, index, range and overflow failures are not. The
 * system's reason comes from strerror, decoded as local 8-bit text.
 */
#include "utils/Failure.h"

#include <cstring>

// message_ is declared before utf8_, so it is moved in first and then encoded. what() returns a
// pointer into utf8_, which stays valid as long as the exception lives.
PlatformError::PlatformError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

void ThrowListIndexError(qsizetype index) {
  throw PlatformError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void ThrowRangeCheckError() { throw PlatformError(QStringLiteral("Range check error")); }

void ThrowConvertError(QStringView text) {
  throw PlatformError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

void ThrowFloatOverflow() { throw PlatformError(QStringLiteral("Floating point overflow")); }

static QString SystemReason(int errnum) { return QString::fromLocal8Bit(std::strerror(errnum)); }

void ThrowCreateFileError(const QString &path, int errnum) {
  PlatformError failure(QStringLiteral("Cannot create file \"%1\". %2").arg(path, SystemReason(errnum)));
  failure.SetEndsRun();
  throw failure;
}

void ThrowOpenFileError(const QString &path, int errnum) {
  throw PlatformError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, SystemReason(errnum)));
}

void ThrowWriteError(const QString &path, int errnum) {
  PlatformError failure(QStringLiteral("I/O error writing \"%1\". %2").arg(path, SystemReason(errnum)));
  failure.SetEndsRun();
  throw failure;
}

QString ErrorBoxText(const QString &message) {
  // Example: "Disk full" becomes "Disk full."; "Done!" stays as it is, since '!' has a lower code
  // than '.'; an empty message becomes ".".
  if (!message.isEmpty() && message.back().unicode() <= u'.')
    return message;
  return message + u'.';
}
