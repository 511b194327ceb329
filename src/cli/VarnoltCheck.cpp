#include "cli/Check.h"
#include "cli/StopSignals.h"
#include "io/Descriptors.h"
#include "io/TextFiles.h"

#include <QString>
#include <QStringList>

#include <unistd.h>

int main(int argc, char **argv) {
  // Before anything is opened: a file must never become standard output or error.
  const TClosedStandardDescriptors closed = EnsureStandardDescriptors();
  const std::atomic<bool> &stop = InstallStopSignals();
  // Arguments keep their bytes: a file name need not be UTF-8.
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args.append(DecodeFileName(QByteArrayView(argv[i])));
  // A stream that was closed stays unusable: what goes to it fails as it did.
  return VarnoltCheckMain(args, closed.Output ? -1 : STDOUT_FILENO, closed.Error ? -1 : STDERR_FILENO, &stop);
}
