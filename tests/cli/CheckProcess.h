/*
 * Runs the varnolt-check binary as a child process for command-line tests, with a set locale and
 * an optional working directory, and returns its exit code and both output streams.
 */
#pragma once

#include "../engine/QtPrinters.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

struct TCheckResult {
  // Stays -1 when the process crashed instead of exiting normally.
  int status = -1;
  QByteArray out, err;
};

inline QString VarnoltCheckBinary() { return QStringLiteral(VARNOLT_BIN_DIR "/varnolt-check"); }
inline QString ExamplesDir() { return QStringLiteral(VARNOLT_EXAMPLES_DIR); }

// varnolt-check in a process of its own with these arguments, LC_ALL=lcAll and no other
// locale variable: the locale is read once at start-up.
inline TCheckResult RunCheckProcess(const QStringList &args, const QString &workDir = QString(),
                                    const QString &lcAll = QStringLiteral("C")) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("LANG"));
  env.remove(QStringLiteral("LC_NUMERIC"));
  env.insert(QStringLiteral("LC_ALL"), lcAll);
  p.setProcessEnvironment(env);
  if (!workDir.isEmpty())
    p.setWorkingDirectory(workDir);
  p.start(VarnoltCheckBinary(), args);
  // Closing standard input lets a child that reads it see end of file at once.
  p.closeWriteChannel();
  // A timeout fails the test, but the output gathered so far is still returned.
  EXPECT_TRUE(p.waitForFinished(60000)) << "varnolt-check did not finish";
  TCheckResult r;
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}
