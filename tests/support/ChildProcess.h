#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

// varnolt-check run as a child process with the bytes of its arguments as
// given (names need not be UTF-8), LC_ALL=C, and what it wrote collected.
struct TChildResult {
  int ExitStatus = -1; // -1 when it did not exit normally
  int Signal = 0;      // the signal that ended it, if one did
  QByteArray Out, Err;
  long MaxRssKb = 0;     // its peak resident memory
  bool TimedOut = false; // killed (SIGKILL) when its time was up
};

struct TChildOptions {
  // Standard output goes here instead of a pipe (e.g. "/dev/full").
  QByteArray StdoutPath;
  // Its working directory (bytes, need not be UTF-8); empty: this one's.
  QByteArray WorkingDirectory;
  // When it has not ended by then, it is killed; 0: no limit. Only against
  // a child that hangs: generous, never a measure of speed.
  int TimeoutMs = 0;
  // Standard output opened with O_APPEND on StdoutPath.
  bool AppendStdout = false;
  // Standard output or error closed, as `>&-` and `2>&-` leave them.
  bool CloseStdout = false, CloseStderr = false;
  // Standard output's pipe left O_NONBLOCK, as some parents leave it.
  bool NonBlockingStdout = false;
  // A command varnolt-check runs under (e.g. nice, taskset), found on PATH.
  QList<QByteArray> Under;
};

// The generous limit for a child that should end at once.
constexpr int kHangTimeoutMs = 60'000;

QByteArray VarnoltCheckPath();

TChildResult RunVarnoltCheck(const QList<QByteArray> &args, const TChildOptions &options = {});

// A child started but not yet waited for; its standard output and error are pipes.
class TRunningChild {
public:
  explicit TRunningChild(const QList<QByteArray> &args, const TChildOptions &options = {});
  ~TRunningChild();
  TRunningChild(const TRunningChild &) = delete;
  TRunningChild &operator=(const TRunningChild &) = delete;

  // Waits, without reading it, until standard output has something to read.
  bool WaitForOutput(int timeoutMs);
  // Its standard output, to look at without reading it.
  int OutputFd() const { return out_; }
  // Waits, reading nothing, until it has ended; false when timeoutMs passed first.
  bool WaitForExit(int timeoutMs);
  void Kill(int signal);
  // Reads both pipes to their end and waits for the exit.
  TChildResult Finish();

private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// Waits until the pipe or FIFO whose reading end is fd holds as much as it
// can, so its writer must be waiting; false when timeoutMs passed first.
bool WaitUntilFull(int fd, int timeoutMs);

// Peak memory of a run that does next to nothing, to measure others against.
long BaselineRssKb();
