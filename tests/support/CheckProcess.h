#pragma once

#include "cli/Check.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/mman.h>
#include <unistd.h>

struct TCheckResult {
  int status = -1;
  QByteArray out, err;
};

inline QString VarnoltCheckBinary() { return QStringLiteral(VARNOLT_BIN_DIR "/varnolt-check"); }
inline QString ExamplesDir() { return QStringLiteral(VARNOLT_EXAMPLES_DIR); }

// The reports of two runs name the same time, so their bytes can be compared.
inline void FixReportTime() {
  if (qEnvironmentVariableIsEmpty("SOURCE_DATE_EPOCH"))
    qputenv("SOURCE_DATE_EPOCH", "1797465600");
}

// varnolt-check in a process of its own with these arguments, LC_ALL=lcAll and no other
// locale variable: the locale is read once at start-up.
inline TCheckResult RunCheckProcess(const QStringList &args, const QString &workDir = QString(),
                                    const QString &lcAll = QStringLiteral("C")) {
  FixReportTime();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("LANG"));
  env.remove(QStringLiteral("LC_NUMERIC"));
  env.insert(QStringLiteral("LC_ALL"), lcAll);
  p.setProcessEnvironment(env);
  if (!workDir.isEmpty())
    p.setWorkingDirectory(workDir);
  p.start(VarnoltCheckBinary(), args);
  p.closeWriteChannel();
  EXPECT_TRUE(p.waitForFinished(60000)) << "varnolt-check did not finish";
  TCheckResult r;
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

inline QByteArray ReadBackAndClose(int fd) {
  QByteArray bytes;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t got;
  while ((got = ::read(fd, buf, sizeof buf)) > 0)
    bytes.append(buf, got);
  ::close(fd);
  return bytes;
}

// The command in this process, its standard output and error swapped for
// memory files, from workDir when one is given; stop, where given, is its stop request.
inline TCheckResult RunCheckInProcess(const QStringList &args, const QString &workDir = QString(),
                                      const std::atomic<bool> *stop = nullptr) {
  FixReportTime();
  const QString before = QDir::currentPath();
  if (!workDir.isEmpty()) {
    EXPECT_TRUE(QDir::setCurrent(workDir));
  }
  const int out = ::memfd_create("stdout", MFD_CLOEXEC), err = ::memfd_create("stderr", MFD_CLOEXEC);
  TCheckResult r;
  r.status = VarnoltCheckMain(args, out, err, stop);
  r.out = ReadBackAndClose(out);
  r.err = ReadBackAndClose(err);
  QDir::setCurrent(before);
  return r;
}

// A temporary folder for a test's instance and solution files, with tiny verbs to fill it.
class CliTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString Write(const QString &name, const QByteArray &bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return f.fileName();
  }
  QByteArray Read(const QString &name) {
    QFile f(dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  QByteArray Dir() const { return QFile::encodeName(QDir::cleanPath(dir.path())); }
};
