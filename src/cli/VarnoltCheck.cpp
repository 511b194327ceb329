#include "cli/CliHost.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t Interrupted = 0;

// The run stops after the current line, like the window's STOP button.
extern "C" void RequestStop(int) { Interrupted = 1; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed pipe is reported as a write failure instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char **argv) {
  InstallSignalHandlers();
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args.append(QString::fromLocal8Bit(argv[i]));
  return VarnoltCheckMain(args, STDOUT_FILENO, STDERR_FILENO, &Interrupted);
}
