#include "cli/CliHost.h"
#include "io/TextFiles.h"

#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kExitInterrupted = 130;
// After a stop request the checker looks once a second whether it still
// works; less processor time than this in a second means it only waits.
constexpr long kWorkingNsPerSecond = 10'000'000;

volatile std::sig_atomic_t Interrupted = 0;
timespec ProcessorTimeAtLastLook{};

long long Nanoseconds(const timespec &t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

// Async-signal-safe: a short line to standard error, if it takes one without waiting.
void SayQuietly(const char *text, size_t size) {
  pollfd err{STDERR_FILENO, POLLOUT, 0};
  if (::poll(&err, 1, 0) == 1 && (err.revents & POLLOUT)) [[maybe_unused]]
    const ssize_t ignored = ::write(STDERR_FILENO, text, size);
}

// The first request stops the run after the current line, like the window's
// STOP button; a second one ends the checker at once.
extern "C" void RequestStop(int) {
  if (Interrupted)
    ::_exit(kExitInterrupted);
  const int savedErrno = errno;
  Interrupted = 1;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ProcessorTimeAtLastLook);
  ::alarm(1);
  errno = savedErrno;
}

// A run that waits on a file that does not move (a FIFO or pipe nobody
// reads) would never reach the end of its line: once it has spent a second
// waiting instead of working, the checker ends.
extern "C" void LookAtStoppingRun(int) {
  const int savedErrno = errno;
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  if (Nanoseconds(now) - Nanoseconds(ProcessorTimeAtLastLook) < kWorkingNsPerSecond) {
    static const char kWaiting[] = "varnolt-check: stopped while waiting on a file; the log is not complete\n";
    SayQuietly(kWaiting, sizeof kWaiting - 1);
    ::_exit(kExitInterrupted);
  }
  ProcessorTimeAtLastLook = now;
  ::alarm(1);
  errno = savedErrno;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_flags = SA_RESTART;
  // One request at a time: a second one that comes during the first is
  // handled after it, and so ends the checker.
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGALRM})
    sigaddset(&action.sa_mask, signal);
  action.sa_handler = RequestStop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A stop request may interrupt the look: the second request ends at once.
  sigemptyset(&action.sa_mask);
  action.sa_handler = LookAtStoppingRun;
  sigaction(SIGALRM, &action, nullptr);
  // A closed pipe is reported as a write failure instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char **argv) {
  InstallSignalHandlers();
  // Arguments keep their bytes: a file name need not be UTF-8.
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args.append(DecodeFileName(QByteArrayView(argv[i])));
  KeepWatchesForRetiringAside();
  const int status = VarnoltCheckMain(args, STDOUT_FILENO, STDERR_FILENO, &Interrupted);
  RetireWatchesAside();
  return status;
}
