// The one place that talks to the operating system's file services.
#include "io/TextFiles.h"

#include "io/Descriptors.h"
#include "utils/Failure.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Windows-1252, 0x80 to 0x9F; the undefined bytes map to their own code.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

constexpr size_t kBufferSize = 1 << 16;
constexpr unsigned char kEndOfFile = 26;

std::atomic<uint64_t> Contacts{0};

constexpr char16_t kFirstKeptByte = 0xDC80; // U+DC80 + (byte - 0x80)
constexpr char16_t kReplacement = 0xFFFD;

bool IsKeptByte(char16_t u) { return u >= kFirstKeptByte && u <= kFirstKeptByte + 0x7F; }

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at p (1 to 4), or 0 when the byte
// at p does not start one: overlong forms, surrogates and code points above
// U+10FFFF are not valid.
int ValidSequenceLength(const unsigned char *p, const unsigned char *e) {
  const unsigned char b = *p;
  if (b < 0x80)
    return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF; // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0)
      low = 0xA0;
    else if (b == 0xED)
      high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0)
      low = 0x90;
    else if (b == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (e - p < length || p[1] < low || p[1] > high)
    return 0;
  for (int k = 2; k < length; ++k)
    if (!IsContinuation(p[k]))
      return 0;
  return length;
}

void AppendUtf8(QByteArray &out, char32_t c) {
  if (c < 0x80) {
    out.append(char(c));
  } else if (c < 0x800) {
    out.append(char(0xC0 | (c >> 6)));
    out.append(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.append(char(0xE0 | (c >> 12)));
    out.append(char(0x80 | ((c >> 6) & 0x3F)));
    out.append(char(0x80 | (c & 0x3F)));
  } else {
    out.append(char(0xF0 | (c >> 18)));
    out.append(char(0x80 | ((c >> 12) & 0x3F)));
    out.append(char(0x80 | ((c >> 6) & 0x3F)));
    out.append(char(0x80 | (c & 0x3F)));
  }
}

// EncodeFileName(), in Small when the path is short ASCII (as nearly every
// path is), otherwise in Other.
const char *NativePath(const QString &path, char *Small, size_t size, QByteArray &Other) {
  if (size_t(path.size()) < size) {
    char *o = Small;
    bool ascii = true;
    for (QChar c : path) {
      if (c.unicode() >= 0x80 || c.unicode() == 0) {
        ascii = false;
        break;
      }
      *o++ = static_cast<char>(c.unicode());
    }
    if (ascii) {
      *o = 0;
      return Small;
    }
  }
  Other = EncodeFileName(path);
  return Other.constData();
}

QByteArray NativePath(const QString &path) { return EncodeFileName(path); }

// The file systems whose files the kernel makes up as they are read:
// /proc/kmsg or a trace pipe waits for ever, others never end.
bool IsKernelFileSystem(const struct statfs &fs) {
  switch (fs.f_type) {
  case PROC_SUPER_MAGIC:
  case SYSFS_MAGIC:
  case DEBUGFS_MAGIC:
  case TRACEFS_MAGIC:
  case SECURITYFS_MAGIC:
    return true;
  default:
    return false;
  }
}

} // namespace

QChar CodePageToChar(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0)
    return QChar(kHigh[byte - 0x80]);
  return QChar(char16_t(byte));
}

char CharToCodePage(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
    return static_cast<char>(u);
  for (int k = 0; k < 32; ++k)
    if (kHigh[k] == u)
      return static_cast<char>(0x80 + k);
  return '?';
}

QString DecodeCodePage(const QByteArray &bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  QChar *o = out.data();
  for (char b : bytes)
    *o++ = CodePageToChar(static_cast<unsigned char>(b));
  return out;
}

void AppendEncoded(QByteArray &out, QStringView text) {
  const qsizetype base = out.size();
  out.resize(base + text.size());
  char *o = out.data() + base;
  for (QChar c : text)
    *o++ = CharToCodePage(c);
}

QString DecodeFileName(QByteArrayView bytes) {
  QString name;
  name.reserve(bytes.size());
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const unsigned char *e = p + bytes.size();
  while (p != e) {
    const int length = ValidSequenceLength(p, e);
    if (length == 0) {
      name.append(QChar(char16_t(kFirstKeptByte + (*p - 0x80))));
      ++p;
      continue;
    }
    char32_t c = length == 1 ? *p : *p & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      c = (c << 6) | (p[k] & 0x3F);
    if (c >= 0x10000) {
      const char16_t pair[2] = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
      name.append(QStringView(pair, 2));
    } else {
      name.append(QChar(char16_t(c)));
    }
    p += length;
  }
  return name;
}

QByteArray EncodeFileName(QStringView name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t u = name[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(u, name[i + 1].unicode()));
      ++i;
    } else if (IsKeptByte(u)) {
      bytes.append(char(0x80 + (u - kFirstKeptByte)));
    } else if (QChar::isSurrogate(u)) {
      bytes.append('?'); // no byte stands for it
    } else {
      AppendUtf8(bytes, u);
    }
  }
  return bytes;
}

QString WithReplacementCharacters(const QString &text) {
  // Only a lone low surrogate is a kept byte: the second half of a pair is not.
  auto kept = [&text](qsizetype i) {
    return IsKeptByte(text[i].unicode()) && (i == 0 || !text[i - 1].isHighSurrogate());
  };
  qsizetype i = 0;
  while (i < text.size() && !kept(i))
    ++i;
  if (i == text.size())
    return text;
  QString shown = text;
  for (; i < shown.size(); ++i)
    if (kept(i))
      shown[i] = QChar(kReplacement);
  return shown;
}

QString CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return QStringLiteral("/"); // removed or unreachable: nothing better to name
    buffer.resize(buffer.size() * 2);
  }
  return DecodeFileName(QByteArrayView(buffer.data()));
}

QStringList FolderEntries(const QString &dir, TEntryKind kind) {
  QStringList names;
  const int dirFd = ::open(NativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0)
    return names;
  struct statfs fs {};
  const bool kernelFiles = ::fstatfs(dirFd, &fs) == 0 && IsKernelFileSystem(fs);
  DIR *listing = ::fdopendir(dirFd);
  if (!listing) {
    ::close(dirFd);
    return names;
  }
  while (const dirent *entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.')
      continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) // follows links; a broken one is left out
      continue;
    const bool wanted = kind == TEntryKind::Folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && !kernelFiles;
    if (wanted)
      names.append(DecodeFileName(QByteArrayView(entry->d_name)));
  }
  ::closedir(listing);
  NoteOutsideContact();
  return names;
}

// Relaxed is enough: a thread that learns of a change through another does
// so through a lock or a wait, which orders the count before what follows.
void NoteOutsideContact() { Contacts.fetch_add(1, std::memory_order_relaxed); }
uint64_t OutsideContacts() { return Contacts.load(std::memory_order_relaxed); }

bool TFileStamp::operator==(const TFileStamp &other) const {
  return Device == other.Device && Inode == other.Inode && Size == other.Size &&
         Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
         Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
}

bool FileExists(const QString &path, TFileStamp *stamp) {
  struct stat st {};
  char small[512]; // asked for every solution line, so no allocation
  QByteArray other;
  const char *native = NativePath(path, small, sizeof small, other);
  const int failed = ::stat(native, &st);
  NoteOutsideContact(); // counted after the call: what it saw is news from then on
  if (failed != 0 || !S_ISREG(st.st_mode))
    return false;
  // The kernel's files report no size (a trace pipe, /proc/kmsg); asking
  // only then keeps the common case at one call.
  struct statfs fs {};
  if (st.st_size == 0 && ::statfs(native, &fs) == 0 && IsKernelFileSystem(fs))
    return false;
  if (stamp) {
    stamp->Device = st.st_dev;
    stamp->Inode = st.st_ino;
    stamp->Size = st.st_size;
    stamp->Modified = st.st_mtim;
    stamp->Changed = st.st_ctim;
  }
  return true;
}

bool FolderIsWritable(const QString &dir) {
  const QByteArray native = EncodeFileName(dir);
  struct stat st {};
  struct statfs fs {};
  // The effective user's permission (root has it everywhere), and no file
  // system mounted read-only or of the kernel's own, where nobody can make a file.
  const bool writable = ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
                        ::eaccess(native.constData(), W_OK | X_OK) == 0 && ::statfs(native.constData(), &fs) == 0 &&
                        (fs.f_flags & ST_RDONLY) == 0 && !IsKernelFileSystem(fs);
  NoteOutsideContact();
  return writable;
}

QString WhyNotAFile(const QString &path) {
  struct stat st {};
  const QByteArray native = NativePath(path);
  const int failed = ::stat(native.constData(), &st);
  const int err = errno;
  NoteOutsideContact();
  if (failed != 0)
    return err == ENAMETOOLONG ? QStringLiteral("the path is longer than the system takes")
                               : QString::fromLocal8Bit(std::strerror(err));
  if (S_ISDIR(st.st_mode))
    return QStringLiteral("it is a folder");
  if (!S_ISREG(st.st_mode))
    return QStringLiteral("it is not a regular file");
  return QStringLiteral("it is one of the kernel's own files, which may never end");
}

QString WhyNotAFolder(const QString &path) {
  struct stat st {};
  const int failed = ::stat(NativePath(path).constData(), &st);
  const int err = errno;
  NoteOutsideContact();
  if (failed != 0)
    return err == ENOENT ? QStringLiteral("does not exist") : QString::fromLocal8Bit(std::strerror(err));
  return S_ISDIR(st.st_mode) ? QString() : QStringLiteral("is not a folder");
}

namespace {

// File systems whose every change passes through this kernel, where
// inotify sees it; a network one may change elsewhere without an event.
bool IsLocalFileSystem(const struct statfs &fs) {
  switch (static_cast<uint64_t>(fs.f_type)) {
  case EXT4_SUPER_MAGIC:
  case TMPFS_MAGIC:
  case RAMFS_MAGIC:
  case XFS_SUPER_MAGIC:
  case BTRFS_SUPER_MAGIC:
  case F2FS_SUPER_MAGIC:
  case OVERLAYFS_SUPER_MAGIC:
    return true;
  default:
    return false;
  }
}

constexpr uint32_t kFolderEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
// Watches are the user's to share with other programs, and answers take memory.
constexpr qsizetype kMostWatches = 1024;
constexpr qsizetype kMostKnown = 4096;

} // namespace

TFileWatch::TFileWatch(bool useInotify, int64_t askedBeforeWatching) {
  if (useInotify)
    watchAfter_ = std::max<int64_t>(0, askedBeforeWatching);
  if (watchAfter_ == 0)
    StartWatching();
  events_.resize(sizeof(inotify_event) + NAME_MAX + 1 + 4096);
}

void TFileWatch::StartWatching() {
  watchAfter_ = -1;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); // refused (no instance left): every call asks
}

TFileWatch::~TFileWatch() {
  if (fd_ >= 0)
    ::close(fd_);
}

void TFileWatch::Drain() {
  if (fd_ < 0)
    return;
  for (;;) {
    const ssize_t got = ::read(fd_, events_.data(), events_.size());
    if (got <= 0) {
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0 && errno != EAGAIN) { // the watch can no longer be trusted
        known_.clear();
        folders_.clear();
        ++revision_;
      }
      return;
    }
    for (size_t at = 0; at + sizeof(inotify_event) <= size_t(got);) {
      inotify_event event;
      std::memcpy(&event, events_.data() + at, sizeof event);
      const char *name = events_.data() + at + sizeof event;
      at += sizeof event + event.len;
      auto it = watches_.find(event.wd);
      bool counts = it == watches_.end() || (event.mask & (IN_Q_OVERFLOW | IN_IGNORED)) || it->File || event.len == 0 ||
                    name[0] == 0;
      if (!counts) {
        const QByteArray named(name, qsizetype(::strnlen(name, event.len)));
        counts = std::find(it->Names.begin(), it->Names.end(), named) != it->Names.end();
      }
      if (counts) {
        known_.clear();
        folders_.clear();
        ++revision_;
      }
      if ((event.mask & IN_IGNORED) && it != watches_.end()) // the file or folder is gone
        watches_.erase(it);
    }
  }
}

int TFileWatch::AddWatch(const QByteArray &native, bool file, const QByteArray &name) {
  // A folder watched since the last event that counted is still the one
  // its path leads to: only the name that leads on may be new.
  const auto folder = file ? folders_.cend() : folders_.constFind(native);
  const int wd = folder != folders_.cend()
                     ? *folder
                     : ::inotify_add_watch(fd_, native.constData(), file ? kFileEvents : kFolderEvents);
  if (wd < 0)
    return -1;
  TWatch &watch = watches_[wd];
  watch.File = file;
  if (!file && std::find(watch.Names.begin(), watch.Names.end(), name) == watch.Names.end())
    watch.Names.push_back(name);
  if (!file && folder == folders_.cend())
    folders_.insert(native, wd);
  return wd;
}

bool TFileWatch::WatchPath(const QByteArray &native) {
  if (native.isEmpty() || watches_.size() >= kMostWatches)
    return false;
  const bool absolute = native.startsWith('/');
  const QList<QByteArray> parts = native.mid(absolute ? 1 : 0).split('/');
  for (const QByteArray &part : parts)
    if (part.isEmpty() || part == "." || part == "..")
      return false;
  // From the top down, each folder before what lies in it: a change after its
  // watch is there raises an event, so what is found below stands until one.
  QByteArray folder = absolute ? QByteArray("/") : QByteArray(".");
  for (const QByteArray &part : parts) {
    if (AddWatch(folder, false, part) < 0)
      return false;
    folder = folder == "/" ? "/" + part : folder == "." ? part : folder + '/' + part;
  }
  return AddWatch(native, true, {}) >= 0;
}

bool TFileWatch::Exists(const QString &path, TFileStamp &stamp) {
  if (fd_ < 0 && watchAfter_ >= 0 && asked_ >= watchAfter_)
    StartWatching();
  if (fd_ < 0) {
    ++asked_;
    return FileExists(path, &stamp);
  }
  Drain();
  const auto it = known_.constFind(TPathKey{path});
  if (it != known_.cend()) {
    stamp = *it;
    return true;
  }
  ++asked_;
  const QByteArray native = EncodeFileName(path);
  const bool watched = WatchPath(native);
  if (!FileExists(path, &stamp))
    return false;
  struct stat link {};
  struct statfs fs {};
  if (watched && ::lstat(native.constData(), &link) == 0 && S_ISREG(link.st_mode) &&
      uint64_t(link.st_ino) == stamp.Inode && uint64_t(link.st_dev) == stamp.Device &&
      ::statfs(native.constData(), &fs) == 0 && IsLocalFileSystem(fs)) {
    if (known_.size() >= kMostKnown)
      known_.clear();
    known_.insert(TPathKey{path}, stamp);
    ++revision_;
  }
  return true;
}

namespace {

// Once open, reads and writes wait as usual.
void ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK))
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Opens a file to read. Throws "Cannot open file ...". A FIFO put where a
// file was would hold the open until a writer came: opening never waits.
int OpenToRead(const QString &path) {
  const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  NoteOutsideContact();
  if (fd < 0)
    ThrowOpenFileError(path, errno);
  ClearNonBlocking(fd);
  return fd;
}

// Reads what comes, up to size bytes; 0 at the end of the file.
size_t ReadSome(int fd, void *into, size_t size, const QString &path) {
  for (;;) {
    const ssize_t got = ::read(fd, into, size);
    NoteOutsideContact();
    if (got >= 0)
      return size_t(got);
    if (errno != EINTR)
      ThrowOpenFileError(path, errno);
  }
}

} // namespace

QString JoinPath(const QString &dir, const QString &name) {
  QString path;
  JoinPathInto(path, dir, name);
  return path;
}

void JoinPathInto(QString &Out, QStringView dir, QStringView name, QStringView suffix) {
  Out.resize(0);
  Out.append(dir);
  Out.append(u'/');
  Out.append(name);
  Out.append(suffix);
}

ByteLineReader::ByteLineReader(const QString &path) : path_(path) { fd_ = OpenToRead(path); }

ByteLineReader::~ByteLineReader() {
  if (fd_ >= 0)
    ::close(fd_);
}

// Keeps the unread rest at the front and reads more after it.
bool ByteLineReader::Fill() {
  constexpr qsizetype kChunk = 1 << 20;
  if (eof_)
    return false;
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.constData() + pos_, size_t(end_ - pos_));
    end_ -= pos_;
    pos_ = 0;
  }
  if (buffer_.size() - end_ < kChunk)
    buffer_.resize(end_ + kChunk);
  const size_t got = ReadSome(fd_, buffer_.data() + end_, size_t(buffer_.size() - end_), path_);
  end_ += qsizetype(got);
  eof_ = got == 0;
  return !eof_;
}

bool ByteLineReader::ReadLine(QByteArrayView &line, bool &ended) {
  qsizetype searched = pos_;
  for (;;) {
    const void *lf = std::memchr(buffer_.constData() + searched, '\n', size_t(end_ - searched));
    if (lf) {
      const qsizetype at = static_cast<const char *>(lf) - buffer_.constData();
      line = QByteArrayView(buffer_.constData() + pos_, at - pos_);
      pos_ = at + 1;
      ended = true;
      return true;
    }
    searched = end_ - pos_;
    if (!Fill()) {
      if (pos_ == end_)
        return false;
      line = QByteArrayView(buffer_.constData() + pos_, end_ - pos_);
      pos_ = end_;
      ended = false;
      return true;
    }
    // Fill() moved the rest to the front.
  }
}

TextReader::TextReader(const QString &path) : path_(path), buffer_(new unsigned char[kBufferSize]) {
  fd_ = OpenToRead(path);
}

TextReader::~TextReader() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool TextReader::Fill() {
  if (pos_ < end_)
    return true;
  if (eof_)
    return false;
  const size_t got = ReadSome(fd_, buffer_.get(), kBufferSize, path_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  pos_ = 0;
  end_ = got;
  filled_ += int64_t(got);
  nextLf_ = nextEof_ = kUnknown;
  return true;
}

bool TextReader::AtEnd() {
  if (!Fill())
    return true;
  if (buffer_[pos_] == kEndOfFile) {
    eof_ = true;
    pos_ = end_;
    return true;
  }
  return false;
}

namespace {

// True when some byte of [p, e) is 0x80 or above, eight at a time.
bool HasHighBytes(const unsigned char *p, const unsigned char *e) {
  uint64_t bits = 0;
  for (; e - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    bits |= word;
  }
  for (; p != e; ++p)
    bits |= *p;
  return (bits & 0x8080808080808080ull) != 0;
}

// Appends the bytes decoded: Latin-1 at once, then the 0x80 to 0x9F range.
void AppendDecoded(QString &Line, const unsigned char *p, const unsigned char *e) {
  const qsizetype base = Line.size();
  Line.append(QLatin1StringView(reinterpret_cast<const char *>(p), e - p));
  if (!HasHighBytes(p, e))
    return;
  QChar *o = Line.data() + base;
  for (const unsigned char *q = p; q != e; ++q, ++o)
    if (*q >= 0x80 && *q < 0xA0)
      *o = CodePageToChar(*q);
}

const unsigned char *Find(const unsigned char *p, const unsigned char *e, unsigned char byte) {
  const void *at = std::memchr(p, byte, size_t(e - p));
  return at ? static_cast<const unsigned char *>(at) : e;
}

} // namespace

// The next LF and the next byte 26 of the buffer are remembered, so that
// lone CRs do not make the searches go over the same bytes again.
const unsigned char *TextReader::LineStop() {
  const unsigned char *p = buffer_.get() + pos_;
  const unsigned char *e = buffer_.get() + end_;
  if (nextLf_ == kUnknown || nextLf_ < pos_)
    nextLf_ = size_t(Find(p, e, '\n') - buffer_.get());
  if (nextEof_ == kUnknown || nextEof_ < pos_)
    nextEof_ = size_t(Find(p, e, kEndOfFile) - buffer_.get());
  return Find(p, buffer_.get() + std::min(nextLf_, nextEof_), '\r');
}

void TextReader::ReadLine(QString &Line) {
  Line.resize(0);
  while (!AtEnd()) {
    const unsigned char *p = buffer_.get() + pos_;
    const unsigned char *e = buffer_.get() + end_;
    const unsigned char *stop = LineStop();
    if (stop != p)
      AppendDecoded(Line, p, stop);
    pos_ = static_cast<size_t>(stop - buffer_.get());
    if (stop == e)
      continue;
    if (*stop == '\n') {
      ++pos_;
      return;
    }
    // A CR is dropped: alone it is noise, before an LF the LF ends the line.
    // Byte 26 is left for AtEnd() to end the file.
    if (*stop == '\r')
      ++pos_;
  }
}

namespace {

// The writer whose bytes a stop that cannot wait writes out (WriteOutHeldBytes).
std::atomic<const TextWriter *> HeldForStop{nullptr};

bool SameFile(const struct stat &a, int fd) {
  struct stat b {};
  return ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

TextWriter::TextWriter(const QString &path) : path_(path) {
  // Without O_NONBLOCK, a FIFO nobody reads would hold the open for ever;
  // with it, that open fails at once (ENXIO), and any other opens as before.
  // Not O_TRUNC: the file may be the one standard output is appended to.
  fd_ = ::open(NativePath(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  NoteOutsideContact();
  if (fd_ < 0)
    ThrowCreateFileError(path, errno);
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
      if (!SameFile(st, standard))
        continue;
      // The program's own standard output or error (/dev/stdout, or its file
      // by name): written through that descriptor, so its offset and
      // O_APPEND hold and nothing it holds is cut away.
      const int shared = ::fcntl(standard, F_DUPFD_CLOEXEC, 3);
      if (shared >= 0) {
        ::close(fd_);
        fd_ = shared;
        buffer_.reserve(kBufferSize + 4096);
        return;
      }
    }
    if (S_ISREG(st.st_mode)) {
      if (::ftruncate(fd_, 0) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        ThrowCreateFileError(path, err);
      }
      truncated_ = true;
    }
  }
  ClearNonBlocking(fd_);
  buffer_.reserve(kBufferSize + 4096);
}

void TextWriter::Discard() {
  const TextWriter *self = this;
  HeldForStop.compare_exchange_strong(self, nullptr);
  buffer_.clear();
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  if (truncated_)
    ::unlink(NativePath(path_).constData());
  NoteOutsideContact();
}

void TextWriter::HoldForStop() { HeldForStop.store(this, std::memory_order_release); }

void WriteOutHeldBytes() {
  const TextWriter *const writer = HeldForStop.load(std::memory_order_acquire);
  if (!writer || writer->fd_ < 0 || writer->fd_ == WriteActivity().WaitingFd)
    return;
  const char *p = writer->buffer_.constData();
  size_t left = size_t(writer->buffer_.size());
  while (left > 0) {
    const ssize_t put = ::write(writer->fd_, p, left);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return;
    p += put;
    left -= size_t(put);
  }
}

TextWriter::~TextWriter() {
  const TextWriter *self = this;
  HeldForStop.compare_exchange_strong(self, nullptr);
  if (fd_ < 0)
    return;
  try {
    Flush();
  } catch (const PlatformError &) {
    // Already failing: the first failure is the one reported.
  }
  ::close(fd_);
}

void TextWriter::WriteRaw(QStringView text) {
  AppendEncoded(buffer_, text);
  if (buffer_.size() >= qsizetype(kBufferSize))
    Flush();
}

void TextWriter::WriteEncoded(QByteArrayView bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= qsizetype(kBufferSize))
    Flush();
}

void TextWriter::WriteLine(QStringView line) {
  AppendEncoded(buffer_, line);
  buffer_.append("\r\n", 2);
  if (buffer_.size() >= qsizetype(kBufferSize))
    Flush();
}

void TextWriter::Flush() {
  try {
    WriteAllBytes(fd_, buffer_.constData(), size_t(buffer_.size()), path_);
  } catch (const PlatformError &) {
    buffer_.clear();
    throw;
  }
  buffer_.clear();
}

void TextWriter::Close() {
  if (fd_ < 0)
    return;
  try {
    Flush();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0)
    ThrowWriteError(path_, errno);
}
