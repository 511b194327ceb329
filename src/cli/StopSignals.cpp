#include "cli/StopSignals.h"

#include "cli/Options.h"
#include "io/Descriptors.h"
#include "io/TextFiles.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");
std::atomic<bool> Requested{false};
// What the writes were doing at the last look; only the handlers touch it,
// one at a time.
TWriteActivity AtLastLook;

// Async-signal-safe: a short line to standard error, if it takes one without waiting.
void SayQuietly(const char *text, size_t size) {
  pollfd err{STDERR_FILENO, POLLOUT, 0};
  if (::poll(&err, 1, 0) == 1 && (err.revents & POLLOUT)) [[maybe_unused]]
    const ssize_t ignored = ::write(STDERR_FILENO, text, size);
}

extern "C" void RequestStop(int) {
  if (Requested.load(std::memory_order_relaxed))
    ::_exit(kExitInterrupted);
  const int savedErrno = errno;
  Requested.store(true, std::memory_order_relaxed);
  AtLastLook = WriteActivity();
  ::alarm(1);
  errno = savedErrno;
}

// Once a second after a request: a run whose write has been blocked since
// the last look, no write having returned meanwhile, waits on a reader and
// would never reach the end of its line (a write to a pipe returns for each
// 16 KiB its reader takes). A run that works, however slowly (a busy
// machine, a reader of a few dozen KB a second), goes on.
extern "C" void LookAtStoppingRun(int) {
  const int savedErrno = errno;
  const TWriteActivity now = WriteActivity();
  if (now.WaitingFd >= 0 && now.WaitingFd == AtLastLook.WaitingFd && now.Finished == AtLastLook.Finished) {
    WriteOutHeldBytes();
    static const char kWaiting[] = "varnolt-check: stopped while waiting to write; the output is not complete\n";
    SayQuietly(kWaiting, sizeof kWaiting - 1);
    ::_exit(kExitInterrupted);
  }
  AtLastLook = now;
  ::alarm(1);
  errno = savedErrno;
}

} // namespace

const std::atomic<bool> &InstallStopSignals() {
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
  std::signal(SIGPIPE, SIG_IGN);
  return Requested;
}
