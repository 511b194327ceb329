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

  // Where a solution line caused it: the solution file's path and its
  // 1-based line; an empty path and 0 where no line did.
  void SetLine(QString path, int64_t line) {
    path_ = std::move(path);
    line_ = line;
  }
  const QString &Path() const noexcept { return path_; }
  int64_t Line() const noexcept { return line_; }
  // A failure no solution file causes (the log file or standard output
  // cannot be created or written, the list of entries changed): it ends the
  // run even where the run goes on after a failure inside a file.
  bool EndsRun() const noexcept { return endsRun_; }
  void SetEndsRun() { endsRun_ = true; }

private:
  QString message_;
  QByteArray utf8_;
  QString path_;
  int64_t line_ = 0;
  bool endsRun_ = false;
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
