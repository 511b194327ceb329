#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

struct TValidation {
  int Status = -1; // 0 when everything holds
  std::string Findings;
};

// Runs validate_jsonl.py over JSON lines with the schema in docs/, and with
// the text log, the CSV and the standings CSV of the same run when they are given.
inline TValidation ValidateJsonLines(const QByteArray &jsonl, const QByteArray *textLog = nullptr,
                                     const QByteArray *csv = nullptr, const QByteArray *standings = nullptr) {
  QTemporaryDir dir;
  auto write = [&](const QString &name, const QByteArray &bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  QStringList args{QStringLiteral(VARNOLT_VALIDATOR), QStringLiteral("--schema"), QStringLiteral(VARNOLT_SCHEMA)};
  if (textLog)
    args << QStringLiteral("--log") << write(QStringLiteral("text.log"), *textLog);
  if (csv)
    args << QStringLiteral("--csv") << write(QStringLiteral("run.csv"), *csv);
  if (standings)
    args << QStringLiteral("--standings") << write(QStringLiteral("standings.csv"), *standings);
  args << write(QStringLiteral("run.jsonl"), jsonl);
  QProcess p;
  p.start(QStringLiteral(VARNOLT_PYTHON), args);
  EXPECT_TRUE(p.waitForFinished(120000)) << "the validator did not finish";
  TValidation v;
  v.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  v.Findings = p.readAllStandardError().toStdString();
  return v;
}
