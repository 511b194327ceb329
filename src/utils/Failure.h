#pragma once

#include <QString>

#include <exception>

// A failure of a platform service (conversion, list index, arithmetic,
// file input/output). It ends the whole check run; its message is the
// platform's text, shown in the error box or on standard error.
class PlatformError : public std::exception {
public:
  explicit PlatformError(QString message);
  const QString &Message() const noexcept { return message_; }
  const char *what() const noexcept override { return utf8_.constData(); }

private:
  QString message_;
  QByteArray utf8_;
};

[[noreturn]] void ThrowListIndexError(qsizetype index);
[[noreturn]] void ThrowRangeCheckError();
[[noreturn]] void ThrowConvertError(QStringView text);
[[noreturn]] void ThrowFloatOverflow();
// REASON is the system's text for errno.
[[noreturn]] void ThrowCreateFileError(const QString &path, int errnum);
[[noreturn]] void ThrowOpenFileError(const QString &path, int errnum);
[[noreturn]] void ThrowWriteError(const QString &path, int errnum);

// The error box's text: the message plus a full stop, unless it already ends
// in a full stop or in a character of lower code.
QString ErrorBoxText(const QString &message);
