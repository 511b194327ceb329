#pragma once

#include "support/RemoveContents.h"

#include "support/ChildProcess.h"
#include "support/InstanceFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

inline const QByteArray kHeader = "FileNm\tOvertime\tIdleTime\t# jobs scheduled\t# jobs cancelled\tTotal time planned\t"
                                  "Total time cancelled\tSolution file\n";

inline QByteArray Replaced(QByteArray text, const QByteArray &from, const QByteArray &to) {
  return text.replace(from, to);
}

// Surgeries 1 to 4 of the bundled instance "tiny", two ORs.
inline QByteArray TinyInstance(const QByteArray &orCount = "2") {
  return InstanceFile(orCount, {"1\t4.5\t0.25\t20", "2\t4.8\t0.3\t15", "3\t5.0\t0.2\t10", "4\t4.2\t0.4\t30"},
                      "Instance tiny");
}

// A private folder with tiny verbs; paths as bytes, as the checker prints them.
class FaultTest : public ::testing::Test {
protected:
  QTemporaryDir tmp;

  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
  // QTemporaryDir cannot remove names that are not UTF-8; this can.
  void TearDown() override { RemoveContents(Dir()); }

  QByteArray Dir() const { return QFile::encodeName(QDir::cleanPath(tmp.path())); }
  QByteArray PathOf(const QByteArray &name) const { return Dir() + "/" + name; }

  // Names are bytes, used as they are: they need not be UTF-8.
  QByteArray Write(const QByteArray &name, const QByteArray &bytes) {
    const QByteArray path = PathOf(name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << name.constData();
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size()) << name.constData();
      ::close(fd);
    }
    return path;
  }

  QByteArray Read(const QByteArray &name) const {
    const int fd = ::open(PathOf(name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return "<missing>";
    QByteArray bytes;
    char buf[1 << 16];
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;)
      bytes.append(buf, got);
    ::close(fd);
    return bytes;
  }

  // With the folders leading to it.
  void MakeDir(const QByteArray &name) {
    for (qsizetype at = name.indexOf('/'); at >= 0; at = name.indexOf('/', at + 1))
      ::mkdir(PathOf(name.left(at)).constData(), 0755);
    ASSERT_TRUE(::mkdir(PathOf(name).constData(), 0755) == 0 || errno == EEXIST) << name.constData();
  }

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
