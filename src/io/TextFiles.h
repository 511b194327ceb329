#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>
#include <memory>
#include <sys/types.h>
#include <vector>

// Text files in the ANSI code page (Windows-1252 here, the five bytes it
// leaves undefined kept as U+0081 ...), without byte-order marks.

QChar CodePageToChar(unsigned char byte);
// A character the code page lacks becomes "?".
char CharToCodePage(QChar c);
QString DecodeCodePage(const QByteArray &bytes);
void AppendEncoded(QByteArray &out, QStringView text);

// File names are bytes. One read from the system (an argument, a folder
// listing) is decoded as UTF-8, and each byte that is not part of valid UTF-8
// is kept as the lone surrogate U+DC80 + (byte - 0x80), so that
// EncodeFileName() gives back exactly the bytes that were read.
QString DecodeFileName(QByteArrayView bytes);
QByteArray EncodeFileName(QStringView name);
// The text with every byte kept by DecodeFileName() shown as U+FFFD, for
// text that people read (the log, the window's lists).
QString WithReplacementCharacters(const QString &text);

// The working directory, absolute, its bytes kept as DecodeFileName() keeps them.
QString CurrentDirectory();

enum class TEntryKind { Files, Folders };
// The bare names of the files (or folders) in dir, unsorted, decoded by
// DecodeFileName(). Left out: names starting with "."; entries that are
// neither regular files nor folders (FIFOs, devices, sockets, broken links);
// and files of the kernel's own file systems (/proc, /sys), which may never
// end or wait for ever when read.
QStringList FolderEntries(const QString &dir, TEntryKind kind);

// Counts the system calls through which news from outside may reach this
// process: each read, write, open or look-up of a file by this unit, and
// each pass through a host's event point (which may run anything). Between
// two counts a run only computes, so nothing it does can tell a change to a
// file made meanwhile from one made just after; a watch read at each count
// answers exactly as one read before every question. Any thread counts for
// all, as a thread may learn of a change through another.
void NoteOutsideContact();
uint64_t OutsideContacts();

// Identifies one state of a file, for reusing what was read from it.
struct TFileStamp {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0;
  timespec Modified{}, Changed{};
  bool operator==(const TFileStamp &other) const;
};

// A path as a hash key.
struct TPathKey {
  QString Path;
  bool operator==(const TPathKey &other) const { return Path == other.Path; }
};
inline size_t qHash(const TPathKey &key, size_t seed = 0) { return qHash(key.Path, seed); }

// True for regular files only: never for directories, FIFOs or devices,
// nor for the files of the kernel's own file systems that report no size
// (/proc/kmsg, a trace pipe), which may never end or wait for ever.
bool FileExists(const QString &path, TFileStamp *stamp = nullptr);

// Whether this process may create a file in the folder dir.
bool FolderIsWritable(const QString &dir);
// Why FileExists(path) is false, for people to read: "it is a folder", the
// system's reason ("No such file or directory", "Permission denied"), ...
QString WhyNotAFile(const QString &path);
// Why path is no folder to look in ("it does not exist", "it is not a
// folder", the system's reason); empty for a folder.
QString WhyNotAFolder(const QString &path);

// FileExists() for files asked about again and again (an instance for every
// solution line), answered from memory while inotify reports nothing that
// could change the answer. Watched are the file itself and every folder on
// its path, each for the name that leads on, so a write, a truncation, a
// change of mode or times, a file renamed over it and a rename or deletion
// of it or of any folder above it all make the next call ask the file system
// again. A path that cannot be watched so (inotify missing or refused, no
// watch left, a symbolic link, "." or ".." on the way, a file system whose
// changes may come from elsewhere without an event) is asked about every
// time. Not for several threads at once: its owner locks.
class TFileWatch {
public:
  // Without inotify every call asks the file system, as FileExists() does.
  // With it, the first askedBeforeWatching calls do so too, and the watch
  // starts only then: a short run is spared setting it up, and its end the
  // wait while the kernel retires it (a grace period of up to some 20 ms,
  // in the last close).
  explicit TFileWatch(bool useInotify = true, int64_t askedBeforeWatching = 0);
  ~TFileWatch();
  TFileWatch(const TFileWatch &) = delete;
  TFileWatch &operator=(const TFileWatch &) = delete;

  bool Exists(const QString &path, TFileStamp &stamp);
  // How often what is remembered has changed. While it stays the same (and
  // Drain() has just been called), every answer Exists() gave from memory,
  // that is with Remembered(path) true, still holds.
  uint64_t Revision() const { return revision_; }
  bool Remembered(const QString &path) const { return known_.contains(TPathKey{path}); }
  // Reads the events inotify has queued, forgetting what they may have changed.
  void Drain();
  // Whether inotify is there (else every call asks the file system).
  bool Watching() const { return fd_ >= 0; }
  // How many calls asked the file system.
  int64_t Asked() const { return asked_; }

private:
  struct TWatch {
    bool File;                     // the file's own watch: any event counts
    std::vector<QByteArray> Names; // a folder's: events naming one of these count
  };
  void StartWatching();
  bool WatchPath(const QByteArray &native);
  int AddWatch(const QByteArray &native, bool file, const QByteArray &name);
  int fd_ = -1;
  int64_t watchAfter_ = -1; // asks before inotify starts; -1 once started, or without it
  int64_t asked_ = 0;
  uint64_t revision_ = 1;
  QHash<TPathKey, TFileStamp> known_;
  QHash<int, TWatch> watches_;
  QHash<QByteArray, int> folders_; // folders watched since the last event that counted, by path
  std::vector<char> events_;
};

// "dir" + separator + "name", also at the root: "/" gives "//name".
QString JoinPath(const QString &dir, const QString &name);
// JoinPath(dir, name + suffix), written into Out, which keeps its capacity.
void JoinPathInto(QString &Out, QStringView dir, QStringView name, QStringView suffix = {});

// Reads lines: LF or CR LF end a line, a lone CR is dropped, byte 26 ends
// the file. Reading past the end gives empty lines.
class TextReader {
public:
  // Throws "Cannot open file ...". Opening never waits (for a FIFO's writer).
  explicit TextReader(const QString &path);
  ~TextReader();
  TextReader(const TextReader &) = delete;
  TextReader &operator=(const TextReader &) = delete;

  bool AtEnd();
  // Line is overwritten and keeps its capacity.
  void ReadLine(QString &Line);
  // The bytes the lines read so far took, line ends included.
  int64_t BytesRead() const { return filled_ - int64_t(end_ - pos_); }

private:
  bool Fill(); // false at the end of the data
  // The first LF, CR or byte 26 from pos_ on, or the end of the buffer.
  const unsigned char *LineStop();
  static constexpr size_t kUnknown = SIZE_MAX;
  QString path_;
  int fd_ = -1;
  std::unique_ptr<unsigned char[]> buffer_; // kBufferSize bytes, not cleared first: a reader is made per instance read
  size_t pos_ = 0, end_ = 0;
  int64_t filled_ = 0;                            // bytes read from the file
  size_t nextLf_ = kUnknown, nextEof_ = kUnknown; // in the buffer as it stands
  bool eof_ = false;
};

// Reads a file's bytes as they stand, line by line (each up to and without
// its LF), for formats that are not the code page's text (UTF-8 JSON lines).
class ByteLineReader {
public:
  // Throws "Cannot open file ...". Opening never waits (for a FIFO's writer).
  explicit ByteLineReader(const QString &path);
  ~ByteLineReader();
  ByteLineReader(const ByteLineReader &) = delete;
  ByteLineReader &operator=(const ByteLineReader &) = delete;

  // The next line, false at the end; ended tells whether an LF ended it (a
  // file whose last line has none was cut off). The view lasts until the
  // next call. Throws for a read error.
  bool ReadLine(QByteArrayView &line, bool &ended);

private:
  bool Fill();
  QString path_;
  int fd_ = -1;
  QByteArray buffer_;
  qsizetype pos_ = 0, end_ = 0;
  bool eof_ = false;
};

// Writes lines, each followed by CR LF; the file is created or truncated
// (but for the program's own standard output or error, which is written
// through its descriptor and keeps what it holds).
class TextWriter {
public:
  // Throws "Cannot create file ...". Opening never waits: a FIFO without a
  // reader fails at once; an open pipe or terminal (/dev/stdout) is written.
  explicit TextWriter(const QString &path);
  // Flushes what is buffered; a failure then is lost, so call Close() first.
  ~TextWriter();
  TextWriter(const TextWriter &) = delete;
  TextWriter &operator=(const TextWriter &) = delete;

  void WriteLine(QStringView line);
  // Writes the text as it stands, no line end added.
  void WriteRaw(QStringView text);
  // Writes bytes already in the code page, line ends included.
  void WriteEncoded(QByteArrayView bytes);
  // Throws "I/O error writing ...".
  void Close();
  // Makes this the writer whose bytes WriteOutHeldBytes() writes out.
  void HoldForStop();
  // Closes the file without writing what is buffered and, if it is a
  // regular file this writer emptied, removes it: a page cut short is
  // not left in place.
  void Discard();

private:
  friend void WriteOutHeldBytes();
  void Flush();
  QString path_;
  int fd_ = -1;
  bool truncated_ = false; // a regular file, emptied when opened
  QByteArray buffer_;
};

// For a program that must end at once while a write waits on a reader who
// never comes: writes out what the writer made HoldForStop() still holds,
// unless its own file is the one waited on. Safe in a signal handler while
// the thread that owns the writer is blocked in a write.
void WriteOutHeldBytes();
