#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <ctime>
#include <vector>

// Text files in the ANSI code page (Windows-1252 here, the five bytes it
// leaves undefined kept as U+0081 ...), without byte-order marks.

QChar CodePageToChar(unsigned char byte);
// A character the code page lacks becomes "?".
char CharToCodePage(QChar c);
QString DecodeCodePage(const QByteArray &bytes);
void AppendEncoded(QByteArray &out, QStringView text);

// Identifies one state of a file, for reusing what was read from it.
struct TFileStamp {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0;
  timespec Modified{}, Changed{};
  bool operator==(const TFileStamp &other) const;
};

// True for files only, never for directories.
bool FileExists(const QString &path, TFileStamp *stamp = nullptr);

// "dir" + separator + "name", also at the root: "/" gives "//name".
QString JoinPath(const QString &dir, const QString &name);
// JoinPath(dir, name + suffix), written into Out, which keeps its capacity.
void JoinPathInto(QString &Out, QStringView dir, QStringView name, QStringView suffix = {});

// Reads lines: LF or CR LF end a line, a lone CR is dropped, byte 26 ends
// the file. Reading past the end gives empty lines.
class TextReader {
public:
  // Throws "Cannot open file ...".
  explicit TextReader(const QString &path);
  ~TextReader();
  TextReader(const TextReader &) = delete;
  TextReader &operator=(const TextReader &) = delete;

  bool AtEnd();
  // Line is overwritten and keeps its capacity.
  void ReadLine(QString &Line);

private:
  bool Fill(); // false at the end of the data
  // The first LF, CR or byte 26 from pos_ on, or the end of the buffer.
  const unsigned char *LineStop();
  static constexpr size_t kUnknown = SIZE_MAX;
  QString path_;
  int fd_ = -1;
  std::vector<unsigned char> buffer_;
  size_t pos_ = 0, end_ = 0;
  size_t nextLf_ = kUnknown, nextEof_ = kUnknown; // in the buffer as it stands
  bool eof_ = false;
};

// Writes lines, each followed by CR LF; the file is created or truncated.
class TextWriter {
public:
  // Throws "Cannot create file ...".
  explicit TextWriter(const QString &path);
  // Flushes what is buffered; a failure then is lost, so call Close() first.
  ~TextWriter();
  TextWriter(const TextWriter &) = delete;
  TextWriter &operator=(const TextWriter &) = delete;

  void WriteLine(QStringView line);
  // Writes the text as it stands, no line end added.
  void WriteRaw(QStringView text);
  // Writes bytes already in the code page, line ends included.
  void WriteEncoded(const QByteArray &bytes);
  // Throws "I/O error writing ...".
  void Close();

private:
  void Flush();
  QString path_;
  int fd_ = -1;
  QByteArray buffer_;
};
