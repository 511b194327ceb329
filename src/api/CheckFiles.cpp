#include "api/ApiInternal.h"

#include "cli/Check.h"
#include "cli/Options.h"
#include "io/TextFiles.h"

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace varnolt {

namespace {

std::string ReadAll(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0)
      text.append(buffer, size_t(got));
  return text;
}

[[noreturn]] void ThrowSystemError(const char *what) { throw Error(std::string(what) + ": " + std::strerror(errno)); }

} // namespace

TCheckFilesRun::TCheckFilesRun(const std::vector<std::string> &args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    ThrowSystemError("pipe");
  read_ = fds[0];
  write_ = fds[1];
  err_ = ::memfd_create("varnolt-check-stderr", MFD_CLOEXEC);
  if (err_ < 0) {
    ::close(read_);
    ::close(write_);
    ThrowSystemError("memfd_create");
  }
  QStringList list;
  for (const std::string &arg : args)
    list.append(DecodeFileName(QByteArrayView(arg.data(), qsizetype(arg.size()))));
  thread_ = std::thread([this, list] {
    try {
      status_ = VarnoltCheckMain(list, write_, err_, &stop_);
    } catch (const std::exception &failure) { // out of memory, say: reported as the run's end
      const std::string text = std::string("varnolt-check: ") + failure.what() + "\n";
      [[maybe_unused]] const ssize_t ignored = ::write(err_, text.data(), text.size());
      status_ = kExitFailure;
    }
    ::close(write_);
  });
}

TCheckFilesRun::~TCheckFilesRun() {
  if (!ended_) {
    // The run stops after its current line; what it still writes is read
    // away, so that it never waits on a full pipe.
    stop_ = true;
    std::string rest;
    while (NextLine(rest)) {
    }
  }
  if (thread_.joinable())
    thread_.join();
  ::close(read_);
  ::close(err_);
}

bool TCheckFilesRun::NextLine(std::string &line) {
  for (;;) {
    const size_t end = buffer_.find('\n', at_);
    if (end != std::string::npos) {
      line.assign(buffer_, at_, end - at_);
      at_ = end + 1;
      return true;
    }
    if (ended_)
      return false;
    buffer_.erase(0, at_);
    at_ = 0;
    char chunk[65536];
    const ssize_t got = ::read(read_, chunk, sizeof chunk);
    if (got > 0) {
      buffer_.append(chunk, size_t(got));
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    ended_ = true;
    thread_.join();
    error_ = ReadAll(err_);
    if (!buffer_.empty()) { // a last line without LF
      line.swap(buffer_);
      buffer_.clear();
      return true;
    }
    return false;
  }
}

} // namespace varnolt
