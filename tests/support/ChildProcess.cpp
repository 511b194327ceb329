/*
 * Runs varnolt-check as a forked child with a locale-scrubbed environment, its standard error and,
 * unless sent to a file, its standard output on close-on-exec pipes. RunVarnoltCheck drains both
 * pipes with poll, kills the child with SIGKILL if a deadline passes, then reaps it with wait4 to
 * record exit status, signal and peak memory. TRunningChild keeps the child and the pipes' read
 * ends between calls, so a test can wait for output or exit, send signals and then Finish, which
 * drains and reaps. Its destructor kills and reaps a child no call has reaped.
 */
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The child's environment: this one with LC_ALL=C and no other locale variables.
std::vector<QByteArray> ChildEnvironment() {
  std::vector<QByteArray> env;
  for (char **e = environ; *e; ++e) {
    const QByteArray entry(*e);
    // Every LC_ entry is dropped, LC_ALL included, so the single LC_ALL=C appended below is the
    // only locale setting the child sees.
    if (entry.startsWith("LC_") || entry.startsWith("LANG="))
      continue;
    env.push_back(entry);
  }
  env.push_back("LC_ALL=C");
  return env;
}

// argv and envp point into `all` and `env`, which stay alive past fork, so the pointers exec
// receives remain valid.
pid_t Spawn(const QList<QByteArray> &args, int outFd, int errFd, const TChildOptions &options = {}) {
  const QByteArray binary = VarnoltCheckPath();
  std::vector<QByteArray> env = ChildEnvironment();
  QList<QByteArray> all = options.Under;
  all << binary << args;
  std::vector<char *> argv;
  for (const QByteArray &a : all)
    argv.push_back(const_cast<char *>(a.constData()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (QByteArray &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  // In the child, dup2 puts /dev/null on 0 and the given descriptors on 1 and 2; the copies lose
  // close-on-exec and survive exec, while the pipe originals close. Exit 126 marks a failed chdir,
  // 127 a failed exec.
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (options.CloseStdout)
      ::close(1);
    if (options.CloseStderr)
      ::close(2);
    if (options.NonBlockingStdout)
      ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
    if (!options.WorkingDirectory.isEmpty() && ::chdir(options.WorkingDirectory.constData()) != 0)
      ::_exit(126);
    // Without a wrapper, argv[0] is the full binary path and execve runs it; a wrapper name is
    // searched on PATH by execvpe.
    if (options.Under.isEmpty())
      ::execve(argv[0], argv.data(), envp.data());
    else
      ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

int64_t NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // For example, 3 s and 500,000,000 ns give 3500 ms.
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Reads both pipes until the child has closed them, or until the deadline
// (NowMs(); 0 for none): false when the deadline came first.
bool ReadBoth(int out, int err, QByteArray &outBytes, QByteArray &errBytes, int64_t deadline = 0) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  QByteArray *sinks[2] = {&outBytes, &errBytes};
  int open = 2;
  char buf[1 << 16];
  while (open > 0) {
    // With no deadline, left is -1, and poll waits indefinitely.
    const int64_t left = deadline == 0 ? -1 : deadline - NowMs();
    if (deadline != 0 && left <= 0)
      return false;
    const int ready = ::poll(fds, 2, int(left));
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      ADD_FAILURE() << "poll failed";
      return true;
    }
    for (int k = 0; k < 2; ++k) {
      // A retired pipe has fd -1 and is skipped here; poll also ignores negative descriptors.
      if (fds[k].fd < 0 || fds[k].revents == 0)
        continue;
      const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[k]->append(buf, got);
      } else if (got == 0 || errno != EINTR) {
        fds[k].fd = -1;
        --open;
      }
    }
  }
  return true;
}

void Record(int status, TChildResult &result) {
  if (WIFEXITED(status))
    result.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    result.Signal = WTERMSIG(status);
}

void WaitFor(pid_t pid, TChildResult &result) {
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  Record(status, result);
  result.MaxRssKb = usage.ru_maxrss;
}

} // namespace

QByteArray VarnoltCheckPath() {
  const char *bin = std::getenv("VARNOLT_BIN");
  return QByteArray(bin ? bin : VARNOLT_BIN_DIR) + "/varnolt-check";
}

TChildResult RunVarnoltCheck(const QList<QByteArray> &args, const TChildOptions &options) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  int outFd = outPipe[1];
  if (!options.StdoutPath.isEmpty()) {
    // Without O_CREAT or O_TRUNC, the file must already exist, and its contents are kept.
    outFd = ::open(options.StdoutPath.constData(), O_WRONLY | O_CLOEXEC | (options.AppendStdout ? O_APPEND : 0));
    EXPECT_GE(outFd, 0) << options.StdoutPath.constData();
  }
  const pid_t pid = Spawn(args, outFd, errPipe[1], options);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Together with the two closes above, this leaves the parent holding no write end, so ReadBoth
  // sees end of file once the child's copies close.
  if (outFd != outPipe[1])
    ::close(outFd);
  TChildResult result;
  const int64_t deadline = options.TimeoutMs > 0 ? NowMs() + options.TimeoutMs : 0;
  // After a timeout, the child is killed and the pipes are drained again without a deadline before
  // reaping.
  if (!ReadBoth(outPipe[0], errPipe[0], result.Out, result.Err, deadline)) {
    result.TimedOut = true;
    ::kill(pid, SIGKILL);
    ReadBoth(outPipe[0], errPipe[0], result.Out, result.Err);
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  WaitFor(pid, result);
  return result;
}

TRunningChild::TRunningChild(const QList<QByteArray> &args, const TChildOptions &options) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  pid_ = Spawn(args, outPipe[1], errPipe[1], options);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
}

TRunningChild::~TRunningChild() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    TChildResult ignored;
    WaitFor(pid_, ignored);
  }
  if (out_ >= 0)
    ::close(out_);
  if (err_ >= 0)
    ::close(err_);
}

bool TRunningChild::WaitForOutput(int timeoutMs) {
  pollfd fd{out_, POLLIN, 0};
  return ::poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLIN);
}

void TRunningChild::Kill(int signal) { ::kill(pid_, signal); }

bool TRunningChild::WaitForExit(int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!exited_) {
    // The loop polls with WNOHANG every 10 ms; status_ keeps the result for Finish.
    const pid_t got = ::waitpid(pid_, &status_, WNOHANG);
    if (got == pid_) {
      exited_ = true;
    } else if (got < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid failed";
      return false;
    } else if (NowMs() >= deadline) {
      return false;
    } else {
      ::poll(nullptr, 0, 10);
    }
  }
  return true;
}

TChildResult TRunningChild::Finish() {
  TChildResult result;
  // Both pipes are read to their end before reaping, so a child blocked on a full pipe can still
  // exit.
  ReadBoth(out_, err_, result.Out, result.Err);
  if (exited_)
    Record(status_, result);
  else
    WaitFor(pid_, result);
  // With pid_ at -1, the destructor neither kills nor reaps again.
  pid_ = -1;
  return result;
}

bool WaitUntilFull(int fd, int timeoutMs) {
  // F_GETPIPE_SZ gives the capacity and FIONREAD the bytes held; once they are equal, the writer
  // must block.
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    int held = 0;
    if (capacity <= 0 || ::ioctl(fd, FIONREAD, &held) != 0)
      return false;
    if (held >= capacity)
      return true;
    if (NowMs() >= deadline)
      return false;
    ::poll(nullptr, 0, 10);
  }
}

long BaselineRssKb() {
  // A function-local static, so the baseline run happens only once per test process, on first
  // call.
  static const long baseline =
      RunVarnoltCheck({"--instances", VARNOLT_EXAMPLES_DIR, VARNOLT_EXAMPLES_DIR "/clean.sol"}).MaxRssKb;
  return baseline;
}
