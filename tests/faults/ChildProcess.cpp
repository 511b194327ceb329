/*
 * Runs the varnolt-check program as a child process and collects its output and how it ended.
 * Spawn forks and execs it with stdin on /dev/null, a C-locale environment and the given stdout
 * and stderr descriptors. ReadBoth drains both pipes to end of file, and WaitFor reaps the child
 * and records its exit status, signal and peak memory. RunVarnoltCheck does all of this in one
 * call. TRunningChild keeps the child and its pipe read ends, so a test can wait for output or
 * send a signal before Finish; its destructor kills and reaps a child that was not finished.
 */
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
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
    if (entry.startsWith("LC_") || entry.startsWith("LANG="))
      continue;
    env.push_back(entry);
  }
  env.push_back("LC_ALL=C");
  return env;
}

pid_t Spawn(const QList<QByteArray> &args, int outFd, int errFd) {
  const QByteArray binary = VarnoltCheckPath();
  std::vector<QByteArray> env = ChildEnvironment();
  std::vector<char *> argv{const_cast<char *>(binary.constData())};
  for (const QByteArray &a : args)
    argv.push_back(const_cast<char *>(a.constData()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  // envp points into the byte arrays of env, which live in this frame through the execve.
  for (QByteArray &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Reads both pipes until the child has closed them.
void ReadBoth(int out, int err, QByteArray &outBytes, QByteArray &errBytes) {
  // Both pipes are read together, so the child never blocks on a full pipe while the test waits on
  // the other one.
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  QByteArray *sinks[2] = {&outBytes, &errBytes};
  int open = 2;
  char buf[1 << 16];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      ADD_FAILURE() << "poll failed";
      return;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0)
        continue;
      const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[k]->append(buf, got);
      } else if (got == 0 || errno != EINTR) {
        // poll skips a negative descriptor, so a pipe at end of file, or one failing with anything
        // but EINTR, drops out of the loop.
        fds[k].fd = -1;
        --open;
      }
    }
  }
}

void WaitFor(pid_t pid, TChildResult &result) {
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // A child ended by a signal leaves ExitStatus at its default, and an exited one leaves Signal at
  // its default.
  if (WIFEXITED(status))
    result.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    result.Signal = WTERMSIG(status);
  result.MaxRssKb = usage.ru_maxrss;
}

} // namespace

QByteArray VarnoltCheckPath() {
  const char *bin = std::getenv("VARNOLT_BIN");
  // The VARNOLT_BIN environment variable, when set, replaces the build-time folder.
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
    // No O_CREAT, so the file must already exist. The stdout pipe's write end then has no copy in
    // the child after exec, so Out stays empty.
    outFd = ::open(options.StdoutPath.constData(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(outFd, 0) << options.StdoutPath.constData();
  }
  const pid_t pid = Spawn(args, outFd, errPipe[1]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (outFd != outPipe[1])
    ::close(outFd);
  TChildResult result;
  ReadBoth(outPipe[0], errPipe[0], result.Out, result.Err);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  WaitFor(pid, result);
  return result;
}

TRunningChild::TRunningChild(const QList<QByteArray> &args) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  pid_ = Spawn(args, outPipe[1], errPipe[1]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
}

TRunningChild::~TRunningChild() {
  // Finish sets pid_ to -1, so only a child still running is killed and reaped here, leaving no
  // zombie.
  if (pid_ > 0) {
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
  // True only if stdout becomes readable within timeoutMs; stderr is not polled.
  return ::poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLIN);
}

void TRunningChild::Kill(int signal) { ::kill(pid_, signal); }

TChildResult TRunningChild::Finish() {
  TChildResult result;
  ReadBoth(out_, err_, result.Out, result.Err);
  WaitFor(pid_, result);
  // Marks the child as reaped, so the destructor neither signals it nor waits for it again.
  pid_ = -1;
  return result;
}

long BaselineRssKb() {
  // A function-local static, so the clean example is checked once per test program and its peak
  // memory is reused.
  static const long baseline =
      RunVarnoltCheck({"--instances", VARNOLT_EXAMPLES_DIR, VARNOLT_EXAMPLES_DIR "/clean.sol"}).MaxRssKb;
  return baseline;
}
