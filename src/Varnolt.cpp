#include "ui/VarnoltForm.h"
#include "utils/UtilsU.h"

#include <QApplication>
#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const char kHelp[] = "usage: varnolt [--help | --version]\n"
                     "\n"
                     "Opens the window of Varnolt, the checker of operating-room schedule solution\n"
                     "files. It needs a display; without one, varnolt-check checks the same files\n"
                     "from the command line (varnolt-check --help).\n";
const char kVersion[] = "varnolt " VARNOLT_VERSION "\n"
                        "Copyright (c) 2026 Varnolt developers\n"
                        "Released under the MIT licence: free to use, copy, change and pass on, without warranty.\n";
const char kNoDisplay[] = "varnolt: no display to open the window on; varnolt-check checks solution files "
                          "without one (varnolt-check --help)\n";

bool Set(const char *name) {
  const char *value = std::getenv(name);
  return value && *value;
}

// Whether Qt would look for a display that is not there: the platform is
// the usual one (none chosen, or xcb or wayland chosen) and neither an X
// nor a Wayland display is named.
bool NoDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const bool windowed = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
  return windowed && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY");
}

// While the application starts: a platform that cannot be opened (a named
// display that does not answer) is Qt's fatal message, which would abort
// with a core dump after several lines of advice; the checker says so in
// one line and ends instead. Other messages are held and passed on after.
QtMessageHandler PreviousHandler = nullptr;
QList<std::pair<QtMsgType, QString>> HeldMessages;

void StartUpMessage(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtFatalMsg) {
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kNoDisplay, sizeof kNoDisplay - 1);
    ::_exit(1);
  }
  HeldMessages.append({type, message});
}

} // namespace

int main(int argc, char *argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) {
      const bool help = std::strcmp(argv[i], "--help") == 0;
      std::fputs(help ? kHelp : kVersion, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  if (NoDisplay()) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  PreviousHandler = qInstallMessageHandler(StartUpMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(PreviousHandler);
  for (const auto &[type, message] : HeldMessages)
    qt_message_output(type, QMessageLogContext(), message);
  HeldMessages.clear();
  // Input numbers keep the separator of start-up; rows follow the locale.
  InitFormatSettings();
  LoadWindowFonts();
  TForm1 Form1;
  Form1.show();
  return app.exec();
}
