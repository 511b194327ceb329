// Several files checked at once give the bytes and the exit status of a
// check that takes them one after another, in every format, also when a
// file is missing, unreadable or ends the run with a failure.
#include "support/CheckProcess.h"
#include "support/InstanceFile.h"

#include "cli/StopSignals.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>

namespace {

class Parallel : public CliTest {
protected:
  QStringList files;

  void SetUp() override {
    // Two ORs, three surgeries of 100, 200 and 300.
    Write(QStringLiteral("three.txt"), InstanceFile(2, {"1\t0\t0\t99", "2\t0\t0\t199", "3\t0\t0\t299"}));
  }
  // A solution file of very unequal length: line k's schedule depends on k.
  void Solution(const QString &name, int lines, int seed) {
    static const char *const kLines[] = {"three\t1 2\t3\n", "three\t1 2 3\t\n", "three\t1\t3\n",
                                         "nowhere\t1\n",    "three\t1 1\t\n",   "three\t3\t2 1\n"};
    QByteArray bytes;
    for (int k = 0; k < lines; ++k)
      bytes += kLines[(k * 7 + seed) % 6 == 3 && k % 50 ? 0 : (k * 7 + seed) % 6];
    Write(name, bytes);
    files.append(dir.filePath(name));
  }
  void ExpectSameAsOneByOne(const QStringList &options, const char *what) {
    for (const char *format : {"text", "jsonl", "csv"}) {
      const QStringList args = QStringList{QStringLiteral("--format"), QString::fromLatin1(format),
                                           QStringLiteral("--instances"), dir.path()} +
                               options + files;
      QFile::remove(dir.filePath(QStringLiteral("log.txt")));
      const TCheckResult one = RunCheckInProcess(QStringList{QStringLiteral("--jobs"), QStringLiteral("1")} + args);
      QFile log(dir.filePath(QStringLiteral("log.txt")));
      const QByteArray oneLog = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
      log.close();
      for (const char *jobs : {"2", "3", "0"}) {
        QFile::remove(dir.filePath(QStringLiteral("log.txt")));
        const TCheckResult many =
            RunCheckInProcess(QStringList{QStringLiteral("--jobs"), QString::fromLatin1(jobs)} + args);
        EXPECT_EQ(many.status, one.status) << what << ", " << format << ", --jobs " << jobs;
        EXPECT_EQ(many.out, one.out) << what << ", " << format << ", --jobs " << jobs;
        EXPECT_EQ(many.err, one.err) << what << ", " << format << ", --jobs " << jobs;
        const QByteArray manyLog = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        log.close();
        EXPECT_EQ(manyLog, oneLog) << what << ", " << format << ", --jobs " << jobs;
      }
    }
  }
};

TEST_F(Parallel, SameBytesAsOneByOneInEveryFormat) {
  Solution(QStringLiteral("long.sol"), 3000, 0);
  Solution(QStringLiteral("short.sol"), 3, 1);
  files.append(dir.filePath(QStringLiteral("gone.sol")));
  Solution(QStringLiteral("empty.sol"), 0, 2);
  Solution(QStringLiteral("mid.sol"), 700, 3);
  ExpectSameAsOneByOne({QStringLiteral("--explain")}, "standard output");
  ExpectSameAsOneByOne({QStringLiteral("--log"), dir.filePath(QStringLiteral("log.txt"))}, "log file");
}

TEST_F(Parallel, RiskFiguresAndSamplesAreTheSameAsOneByOne) {
  // Random durations this time, so that every line's samples count.
  Write(QStringLiteral("three.txt"), InstanceFile(2, {"1\t4.6\t0.3\t0", "2\t5.3\t0.2\t0", "3\t5.7\t0.1\t0"}));
  Solution(QStringLiteral("long.sol"), 400, 0);
  Solution(QStringLiteral("short.sol"), 3, 1);
  Solution(QStringLiteral("mid.sol"), 120, 3);
  ExpectSameAsOneByOne({QStringLiteral("--risk"), QStringLiteral("--samples"), QStringLiteral("64"),
                        QStringLiteral("--seed"), QStringLiteral("5"), QStringLiteral("--explain")},
                       "risk");
}

TEST_F(Parallel, AFailureEndsTheRunWhereOneByOneWouldEndIt) {
  Solution(QStringLiteral("a.sol"), 400, 0);
  Write(QStringLiteral("b.sol"), "three\t1 2\t3\nthree\t1\n"); // the second line lacks a field
  files.append(dir.filePath(QStringLiteral("b.sol")));
  Solution(QStringLiteral("c.sol"), 2000, 1);
  Solution(QStringLiteral("d.sol"), 5, 2);
  ExpectSameAsOneByOne({}, "failure");
  ExpectSameAsOneByOne({QStringLiteral("--log"), dir.filePath(QStringLiteral("log.txt"))}, "failure with a log");
  const TCheckResult r = RunCheckInProcess(QStringList{QStringLiteral("--jobs"), QStringLiteral("4")} + files);
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.out.contains("c.sol")) << "nothing of a later file";
}

TEST_F(Parallel, ALogFileThatCannotBeCreatedFailsAsOneByOne) {
  Solution(QStringLiteral("a.sol"), 10, 0);
  Solution(QStringLiteral("b.sol"), 10, 1);
  ExpectSameAsOneByOne({QStringLiteral("--log"), dir.filePath(QStringLiteral("no/such/log.txt"))}, "no log file");
}

// A log file on a full disk: the failure comes at the same line, after the
// same objects and diagnostics, however many files are checked at once.
TEST_F(Parallel, FullDiskUnderTheLogFileFailsAsOneByOne) {
  Solution(QStringLiteral("a.sol"), 300, 0);
  Solution(QStringLiteral("b.sol"), 3000, 1);
  Solution(QStringLiteral("c.sol"), 3000, 2);
  ExpectSameAsOneByOne({QStringLiteral("--explain"), QStringLiteral("--log"), QStringLiteral("/dev/full")},
                       "full disk");
  const TCheckResult r =
      RunCheckInProcess(QStringList{QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--log"),
                                    QStringLiteral("/dev/full"), QStringLiteral("--jobs"), QStringLiteral("3"),
                                    QStringLiteral("--instances"), dir.path()} +
                        files);
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.out.contains("{\"kind\":\"failure\",\"file\":\"c.sol\",\"path\":"))
      << "the failure names where it came";
}

// SIGINT during a run on several threads, through the checker's own
// handler: the workers see the stop, and the output is a prefix of the
// one-by-one run's, ending with the summary of status 130.
TEST_F(Parallel, StopSignalDuringARun) {
  for (const char *name : {"a.sol", "b.sol", "c.sol", "d.sol"}) {
    Write(QString::fromLatin1(name), QByteArray("three\t1 2\t3\n").repeated(50'000));
    files.append(dir.filePath(QString::fromLatin1(name)));
  }
  const QStringList args =
      QStringList{QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--instances"), dir.path()} +
      files;
  const TCheckResult whole = RunCheckInProcess(args);
  const std::atomic<bool> &stop = InstallStopSignals();
  const int out = ::memfd_create("stdout", MFD_CLOEXEC), err = ::memfd_create("stderr", MFD_CLOEXEC);
  std::thread signaller([out] {
    // Once the first bytes are out, the run is under way.
    for (struct stat st{}; ::fstat(out, &st) == 0 && st.st_size == 0;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(::getpid(), SIGINT);
  });
  const int status =
      VarnoltCheckMain(QStringList{QStringLiteral("--jobs"), QStringLiteral("4")} + args, out, err, &stop);
  signaller.join();
  ::alarm(0); // the stop's watchdog, which this process outlives
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGALRM, SIG_DFL);
  const QByteArray bytes = ReadBackAndClose(out);
  EXPECT_EQ(ReadBackAndClose(err), "");
  EXPECT_EQ(status, 130);
  const qsizetype summary = bytes.lastIndexOf("{\"kind\":\"summary\"");
  ASSERT_GT(summary, 0);
  EXPECT_TRUE(whole.out.startsWith(bytes.left(summary))) << "not a prefix of the one-by-one output";
  EXPECT_TRUE(bytes.endsWith("\"exit_status\":130}\n"));
}

// Whole runs in one process at once (as a library's callers start them):
// each reads its own instance's numbers while the others start up, and each
// gives what it gives alone.
TEST_F(Parallel, WholeRunsSideBySideOnTwoThreads) {
  constexpr int kRuns = 3;
  QStringList args[2][kRuns];
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < kRuns; ++k) {
      const QString name = QStringLiteral("reals%1%2").arg(t).arg(k);
      Write(name + QStringLiteral(".txt"),
            InstanceFile(2, {"1\t3.5\t0.25\t10.5", "2\t4,25\t0.5\t7.75", "3\t2.5\t0\t1e2"}));
      Write(name + QStringLiteral(".sol"), (name.toUtf8() + "\t1 2\t3\n" + name.toUtf8() + "\t3\t1\n").repeated(50));
      args[t][k] = {QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--instances"), dir.path(),
                    dir.filePath(name + QStringLiteral(".sol"))};
    }
  TCheckResult together[2][kRuns];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      for (int k = 0; k < kRuns; ++k)
        together[t][k] = RunCheckInProcess(args[t][k]);
    });
  for (std::thread &thread : threads)
    thread.join();
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < kRuns; ++k) {
      const TCheckResult alone = RunCheckInProcess(args[t][k]);
      EXPECT_TRUE(alone.out.contains("{\"kind\":\"result\"") && alone.out.contains("{\"kind\":\"invalid\""))
          << alone.err.toStdString();
      EXPECT_EQ(together[t][k].status, alone.status);
      EXPECT_EQ(together[t][k].out, alone.out);
      EXPECT_EQ(together[t][k].err, alone.err);
    }
}

TEST_F(Parallel, JobsMustBeACount) {
  for (const char *bad : {"-1", "x", "", "100000"}) {
    const TCheckResult r = RunCheckInProcess({QStringLiteral("--jobs"), QString::fromLatin1(bad), QStringLiteral("a")});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_TRUE(r.err.startsWith("varnolt-check: --jobs must be a number")) << r.err.toStdString();
  }
}

} // namespace
