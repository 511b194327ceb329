#include "cli/Progress.h"

#include "io/Descriptors.h"
#include "utils/Failure.h"

#include <QString>

#include <chrono>

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Say(int fd, const QByteArray &text) {
  try {
    WriteAllBytes(fd, text.constData(), size_t(text.size()), QStringLiteral("standard error"));
  } catch (const PlatformError &) {
    // A progress line that cannot be shown is no failure of the check.
  }
}

} // namespace

void TProgress::Tick() {
  if (!enabled_ || (++ticks_ & 1023u) != 0)
    return;
  const int64_t now = NowMs();
  if (now - lastDrawnMs_ < 200)
    return;
  lastDrawnMs_ = now;
  Say(errFd_, QStringLiteral("\r\x1b[Kfile %1 of %2, %3 lines done").arg(file_).arg(files_).arg(lines_).toUtf8());
  shown_ = true;
}

void TProgress::Clear() {
  if (shown_)
    Say(errFd_, QByteArrayLiteral("\r\x1b[K"));
  shown_ = false;
}
