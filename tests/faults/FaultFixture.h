#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline const QByteArray kHeader = "FileNm\tOvertime\tIdleTime\t# jobs scheduled\t# jobs cancelled\tTotal time planned\t"
                                  "Total time cancelled\tSolution file\n";

inline QByteArray Replaced(QByteArray text, const QByteArray &from, const QByteArray &to) {
  return text.replace(from, to);
}

// Surgeries 1 to 4 of the bundled instance "tiny", two ORs.
inline QByteArray TinyInstance(const QByteArray &orCount = "2") {
  return "Instance tiny\ncomment\ncomment\n" + orCount +
         "\tORs\n-\n-\n-\n-\n-\nnr\tmu\tsigma\tshift\n"
         "1\t4.5\t0.25\t20\n2\t4.8\t0.3\t15\n3\t5.0\t0.2\t10\n4\t4.2\t0.4\t30\n";
}

// A private folder with tiny verbs; paths as bytes, as the checker prints them.
class FaultTest : public ::testing::Test {
protected:
  QTemporaryDir tmp;

  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

  QByteArray Dir() const { return QFile::encodeName(QDir::cleanPath(tmp.path())); }
  QByteArray PathOf(const QByteArray &name) const { return Dir() + "/" + name; }

  QByteArray Write(const QByteArray &name, const QByteArray &bytes) {
    QFile f(QFile::decodeName(PathOf(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.constData();
    EXPECT_EQ(f.write(bytes), bytes.size());
    return PathOf(name);
  }

  QByteArray Read(const QByteArray &name) const {
    QFile f(QFile::decodeName(PathOf(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  void MakeDir(const QByteArray &name) { ASSERT_TRUE(QDir().mkpath(QFile::decodeName(PathOf(name)))); }

  // Checks SOLUTION (already written) with the instances in this folder.
  TChildResult Check(const QByteArray &solution, QList<QByteArray> extra = {}) {
    extra << "--instances" << Dir() << PathOf(solution);
    return RunVarnoltCheck(extra);
  }

  // The rows a well-behaved solution file gives, to compare a faulty one with.
  QByteArray RowsOf(const QByteArray &solutionBytes) {
    Write("reference.sol", solutionBytes);
    const TChildResult r = Check("reference.sol");
    EXPECT_EQ(r.Err, "");
    return r.Out.mid(kHeader.size()).replace("reference.sol", "s.sol");
  }
};
