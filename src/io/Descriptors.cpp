/*
 * POSIX descriptor helpers: reopening closed standard descriptors on /dev/null, writing whole
 * buffers while publishing which descriptor a write waits on, file identity and size queries,
 * path-length checks, pipes and in-memory files. WriteAllBytes sets the two atomics through
 * TWaitingOn, and WriteActivity reads them; they must be lock-free so that a signal handler may
 * read them.
 */
#include "io/Descriptors.h"

#include "io/TextFiles.h"
#include "utils/Failure.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "read from a signal handler");
// -1 while no write is in progress.
std::atomic<int> WaitingFd{-1};
// Counts finished write attempts: the same waiting descriptor with an unchanged count across two
// readings means one write is still blocked.
std::atomic<uint64_t> FinishedWrites{0};

// Marks the thread as waiting on fd for as long as it is in the write.
struct TWaitingOn {
  explicit TWaitingOn(int fd) { WaitingFd.store(fd, std::memory_order_relaxed); }
  ~TWaitingOn() {
    WaitingFd.store(-1, std::memory_order_relaxed);
    FinishedWrites.fetch_add(1, std::memory_order_relaxed);
  }
};

// A write to a pipe or socket returns at least each time its reader has
// taken this much, so that a slow reader is told from one that never reads.
constexpr size_t kPipePiece = 16 << 10;

bool IsPipeOrSocket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Only EBADF means closed; any other fcntl failure is taken as open.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

} // namespace

TClosedStandardDescriptors EnsureStandardDescriptors() {
  TClosedStandardDescriptors closed;
  bool *const flags[3] = {&closed.Input, &closed.Output, &closed.Error};
  for (int fd = 0; fd < 3; ++fd) {
    if (IsOpen(fd))
      continue;
    *flags[fd] = true;
    // The lowest free descriptor is fd itself, as those below it are open.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // A failed open leaves fd closed, while its flag still reports it as found closed.
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return closed;
}

void WriteAllBytes(int fd, const char *data, size_t size, const QString &name) {
  // Writes of more than 16 KiB to a pipe or socket go in 16 KiB pieces, so each call returns once
  // a reader has taken one piece.
  const size_t piece = size > kPipePiece && IsPipeOrSocket(fd) ? kPipePiece : size;
  while (size > 0) {
    ssize_t put;
    {
      TWaitingOn waiting(fd);
      put = ::write(fd, data, std::min(size, piece));
      // A full non-blocking descriptor is waited on with poll until writable; continue then
      // retries after TWaitingOn has counted the attempt.
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR)
          continue;
      }
    }
    NoteOutsideContact(); // a write may wait for a reader, who may have changed things meanwhile
    if (put < 0) {
      // An interrupted write is retried; any other error throws with the file's name.
      if (errno == EINTR)
        continue;
      ThrowWriteError(name, errno);
    }
    // A short write advances by what was taken and loops for the rest.
    data += put;
    size -= size_t(put);
  }
}

TWriteActivity WriteActivity() {
  return {WaitingFd.load(std::memory_order_relaxed), FinishedWrites.load(std::memory_order_relaxed)};
}

std::optional<TFileIdentity> FileIdentityOf(const QString &path) {
  struct stat st {};
  NoteOutsideContact();
  if (::stat(EncodeFileName(path).constData(), &st) != 0)
    return std::nullopt;
  return TFileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), S_ISREG(st.st_mode)};
}

std::optional<TFileIdentity> FileIdentityOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0)
    return std::nullopt;
  return TFileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), S_ISREG(st.st_mode)};
}

int64_t RegularFileSize(const QString &path) {
  struct stat st {};
  NoteOutsideContact();
  // A missing file, a non-regular file and an empty file all give 0.
  if (::stat(EncodeFileName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  return int64_t(st.st_size);
}

int TerminalColumns(int fd) {
  struct winsize size {};
  // 0 when fd is not a terminal or its size cannot be read.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0)
    return 0;
  return size.ws_col;
}

bool PathTooLong(const QString &path) {
  const QByteArray native = EncodeFileName(path);
  // The encoded path plus its terminating byte must fit in PATH_MAX, and each component between
  // slashes in NAME_MAX bytes; "/a//b" has the components "", "a", "" and "b".
  if (native.size() >= PATH_MAX)
    return true;
  qsizetype start = 0;
  for (qsizetype slash; (slash = native.indexOf('/', start)) >= 0; start = slash + 1)
    if (slash - start > NAME_MAX)
      return true;
  return native.size() - start > NAME_MAX;
}

TPipe OpenPipe() {
  int fds[2];
  // Both ends close on exec; the first is the read end, the second the write end.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw PlatformError(QStringLiteral("Cannot create a pipe. ") + QString::fromLocal8Bit(std::strerror(errno)));
  return {fds[0], fds[1]};
}

int OpenMemoryFile(const char *name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0)
    throw PlatformError(QStringLiteral("Cannot create a file in memory. ") +
                        QString::fromLocal8Bit(std::strerror(errno)));
  return fd;
}

QByteArray ReadBack(int fd) {
  QByteArray bytes;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got;
  // Reads from the start until end of data, retrying interrupted reads; any other read error ends
  // the loop with what was read so far.
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0)
      bytes.append(buffer, got);
  return bytes;
}
