#include "api/ApiInternal.h"

#include "cli/Check.h"
#include "cli/Options.h"
#include "io/Descriptors.h"
#include "io/TextFiles.h"
#include "utils/Failure.h"
#include "utils/UtilsU.h"

#include <QStringList>

#include <cerrno>
#include <unistd.h>

namespace varnolt {

TCheckFilesRun::TCheckFilesRun(const std::vector<std::string> &args) {
  // Set here, before the run's thread starts, rather than by the run while other threads read numbers.
  InitFormatSettings();
  try {
    const TPipe pipe = OpenPipe();
    read_ = pipe.Read;
    write_ = pipe.Write;
    err_ = OpenMemoryFile("varnolt-check-stderr");
  } catch (const PlatformError &failure) {
    for (const int fd : {read_, write_})
      if (fd >= 0)
        ::close(fd);
    throw Error(failure.Message().toStdString());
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
    error_ = ReadBack(err_).toStdString();
    if (!buffer_.empty()) { // a last line without LF
      line.swap(buffer_);
      buffer_.clear();
      return true;
    }
    return false;
  }
}

} // namespace varnolt
