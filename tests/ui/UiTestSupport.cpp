/*
 * Helpers shared by the window tests: a temporary folder seeded with a copy of the examples,
 * writers that take paths as raw bytes, byte-exact file reading and writing, a runner for the
 * command-line checker, and the setup that opens a fresh window with headless dialogs. A setup
 * step that fails ends the whole test program through qFatal, because every later step depends on
 * it.
 */
#include "UiTestSupport.h"

#include "ui/Dialogs.h"
#include "ui/VarnoltForm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Only plain files are copied, not sub-folders; an empty listing (no such folder, or no files in
// it) ends the program before any test runs.
TExampleDir::TExampleDir() {
  const QDir examples(qEnvironmentVariable("VARNOLT_EXAMPLES"));
  const QStringList names = examples.entryList(QDir::Files);
  if (names.isEmpty())
    qFatal("VARNOLT_EXAMPLES names no folder of examples");
  for (const QString &name : names)
    QFile::copy(examples.filePath(name), dir_.filePath(name));
}

// The body empties the folder through RemoveContents, given the path as bytes, before
// QTemporaryDir's own destructor runs.
TExampleDir::~TExampleDir() { RemoveContents(QFile::encodeName(dir_.path())); }

// POSIX calls pass the path bytes to the file system unchanged; the file is created or truncated
// with mode 0644, and a failed open or a short write ends the program.
void WriteFileAt(const QByteArray &path, const QByteArray &bytes) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
    qFatal("cannot write %s", path.constData());
  ::close(fd);
}

void MakeFolderAt(const QByteArray &path) {
  if (::mkdir(path.constData(), 0755) != 0)
    qFatal("cannot make %s", path.constData());
}

// Missing parent folders are made first, so a name such as "one/one.txt" works.
void TExampleDir::Write(const QString &name, const QByteArray &bytes) const {
  const QString path = dir_.filePath(name);
  QDir().mkpath(QFileInfo(path).path());
  WriteBytes(path, bytes);
}

// A missing or unreadable file gives an empty array, so a comparison fails instead of ending the
// program.
QByteArray ReadBytes(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}

void WriteBytes(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
}

// After a failed start, a crash or 60 seconds without finishing, ExitCode stays -1 and both
// outputs stay empty.
TCheckOutput RunVarnoltCheck(const QStringList &args) {
  QProcess process;
  process.start(QDir(qEnvironmentVariable("VARNOLT_BIN")).filePath(QStringLiteral("varnolt-check")), args);
  TCheckOutput result;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
    return result;
  result.ExitCode = process.exitCode();
  result.Out = process.readAllStandardOutput();
  result.Err = process.readAllStandardError();
  return result;
}

QByteArray RepeatedLines(const QByteArray &line, int n) {
  QByteArray text;
  text.reserve((line.size() + 1) * n);
  for (int i = 0; i < n; ++i)
    text += line + '\n';
  return text;
}

// Headless mode and an empty record are set before the window is built, so anything it asks is
// recorded afresh.
bool OpenFreshWindow(std::unique_ptr<TExampleDir> &examples, std::unique_ptr<TForm1> &form) {
  Dialogs::SetHeadless(true);
  Dialogs::ClearAsked();
  examples = std::make_unique<TExampleDir>();
  form = std::make_unique<TForm1>();
  form->show();
  form->activateWindow();
  return QTest::qWaitForWindowActive(form.get());
}
