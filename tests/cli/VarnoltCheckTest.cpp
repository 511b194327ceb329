/*
 * Runs varnolt-check end to end and compares its text log (tab-separated rows under kHeader) byte
 * for byte. Most runs use RunCheckInProcess; runs that must set a locale use a child process via
 * RunCheckProcess. The VarnoltCheck fixture writes one.txt into the temporary folder before each
 * test, and tests pass dir.path() as the working folder so that relative solution and instance
 * names resolve there. The cases cover the examples in both variants, exit statuses, the locale's
 * decimal separator, the log file's code page and CRLF endings, run-ending failures, the instance
 * folder fallback, usage errors and the progress line on a terminal.
 */
#include "support/CheckProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pty.h>
#include <thread>
#include <unistd.h>

namespace {

// Column names joined by tabs, with no line ending; tests append "\n", or "\r\n" for the log file.
const QByteArray kHeader = "FileNm\tOvertime\tIdleTime\t# jobs scheduled\t# jobs cancelled\tTotal time planned\t"
                           "Total time cancelled\tSolution file";

using Result = TCheckResult;

QString Examples() { return ExamplesDir(); }

Result RunCheck(const QStringList &args, const QString &workDir = QString()) {
  return RunCheckInProcess(args, workDir);
}

class VarnoltCheck : public CliTest {
protected:
  // One OR; surgeries of 100 and, written with decimal commas, 200.5.
  void SetUp() override {
    Write(QStringLiteral("one.txt"), "a\nb\nc\n1\n5\n6\n7\n8\n9\n10\n1\t0\t0\t99\n2\t0\t0\t199,5\n");
  }
};

TEST_F(VarnoltCheck, ExamplesInBothVariants) {
  const QString examples = Examples();
  // Rows appear in this order, which the expected log below follows.
  const QStringList files{u"clean.sol"_qs,   u"verdicts.sol"_qs,   u"twice.sol"_qs,
                          u"missing.sol"_qs, u"unreadable.sol"_qs, u"too-many-errors.sol"_qs};
  QStringList args{u"--instances"_qs, examples};
  for (const QString &f : files)
    args.append(examples + u'/' + f);
  // The absolute cleaned path, in the bytes the program prints it in.
  const QByteArray dirBytes = QFile::encodeName(QDir::cleanPath(QDir(examples).absolutePath()));
  // clean.sol holds the same line twice, so its row appears twice.
  QByteArray common = "tiny\t0\t441.37039242359\t4\t0\t518.62960757641\t0\tclean.sol\n"
                      "tiny\t0\t441.37039242359\t4\t0\t518.62960757641\t0\tclean.sol\n";
  QByteArray rest = "Solutions for instance tiny, from file twice.sol:\n"
                    "Error: Some surgeries are scheduled twice.\n"
                    "ERROR: Cannot find the instance " +
                    dirBytes +
                    "/nowhere.txt! Skipping solution.\n"
                    "cannot interpret line: 2\tabc\t0.3\t15\n"
                    "broken\t0\t612.154872160224\t3\t0\t347.845127839776\t0\tunreadable.sol\n";
  // absent1 through absent6 are reported one by one, and then the rest of the file is skipped.
  for (int i = 1; i <= 6; ++i)
    rest += "ERROR: Cannot find the instance " + dirBytes + "/absent" + QByteArray::number(i) +
            ".txt! Skipping solution.\n";
  rest += "TOO MANY ERRORS. Skipping remainder of solution file \"too-many-errors.sol\"!\n";

  // The lowercase "a" is accepted as variant A.
  const Result a = RunCheck(QStringList{u"--variant"_qs, u"a"_qs} + args);
  EXPECT_EQ(a.status, 1);
  // In variant A, the verdicts.sol INVALID line comes before the crowded row; in variant B, below,
  // it comes after.
  EXPECT_EQ(a.out, kHeader + "\n" + common + "verdicts.sol\tINVALID (there is overtime)\n" +
                       "crowded\t0\t114.173597357659\t2\t1\t365.826402642341\t224.934184070683\tverdicts.sol\n" + rest);
  EXPECT_EQ(a.err, QByteArray());

  const Result b = RunCheck(args);
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.out, kHeader + "\n" + common + "crowded\t110.760586713025\t0\t3\t0\t590.760586713025\t0\tverdicts.sol\n" +
                       "verdicts.sol\tINVALID (surgeries cancelled)\n" + rest);
}

TEST_F(VarnoltCheck, ExitStatusZeroOnlyWhenEveryLineGaveAResultRow) {
  Write(QStringLiteral("good.sol"), "one\t1 2\n");
  Write(QStringLiteral("bad.sol"), "one\t1\n");
  const Result good = RunCheck({u"good.sol"_qs}, dir.path());
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, kHeader + "\none\t0\t179.5\t2\t0\t300.5\t0\tgood.sol\n");
  const Result verdict = RunCheck({u"good.sol"_qs, u"bad.sol"_qs}, dir.path());
  EXPECT_EQ(verdict.status, 1);
  EXPECT_TRUE(verdict.out.endsWith("bad.sol\tINVALID (surgeries cancelled)\n")) << verdict.out.toStdString();
}

TEST_F(VarnoltCheck, DecimalSeparatorOfTheLocale) {
  Write(QStringLiteral("good.sol"), "one\t1 2\n");
  Write(QStringLiteral("dots.txt"), "a\nb\nc\n1\n5\n6\n7\n8\n9\n10\n1\t0\t0\t99.25\n");
  Write(QStringLiteral("dots.sol"), "dots\t1\n");
  // A child process, since only it can run under a locale.
  const Result de = RunCheckProcess({u"good.sol"_qs, u"dots.sol"_qs}, dir.path(), u"de_DE.UTF-8"_qs);
  EXPECT_EQ(de.status, 0) << de.err.toStdString();
  EXPECT_EQ(de.out,
            kHeader + "\none\t0\t179,5\t2\t0\t300,5\t0\tgood.sol\n" + "dots\t0\t379,75\t1\t0\t100,25\t0\tdots.sol\n");
  // In the C locale the same figures use points: 379.75 and 100.25.
  const Result c = RunCheckProcess({u"dots.sol"_qs}, dir.path(), u"C"_qs);
  EXPECT_EQ(c.out, kHeader + "\ndots\t0\t379.75\t1\t0\t100.25\t0\tdots.sol\n");
}

TEST_F(VarnoltCheck, LogFileInTheCodePageWithCrLf) {
  // All 128 bytes from 0x80 to 0xFF, used as an instance name.
  QByteArray high;
  for (int b = 0x80; b <= 0xFF; ++b)
    high.append(char(b));
  Write(QStringLiteral("s.sol"), "one\t1 2\n" + high + "\t1\n");
  const Result r = RunCheck({u"--log"_qs, u"out.log"_qs, u"s.sol"_qs}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, QByteArray());
  EXPECT_EQ(r.err, QByteArray());
  const QByteArray dirBytes = QFile::encodeName(QDir::cleanPath(dir.path()));
  // The log file keeps the name's raw bytes and ends every line in CRLF.
  EXPECT_EQ(Read(QStringLiteral("out.log")), kHeader + "\r\none\t0\t179.5\t2\t0\t300.5\t0\ts.sol\r\n" +
                                                 "ERROR: Cannot find the instance " + dirBytes + "/" + high +
                                                 ".txt! Skipping solution.\r\n");

  // Standard output carries the same characters as UTF-8.
  const Result utf8 = RunCheck({u"s.sol"_qs}, dir.path());
  // Read as Windows-1252, bytes 80, 81 and 82 become U+20AC, U+0081 and U+201A, so standard output
  // holds these as UTF-8.
  EXPECT_TRUE(utf8.out.contains(QStringLiteral("/\u20AC\u0081\u201A").toUtf8())) << utf8.out.toStdString();
}

TEST_F(VarnoltCheck, RunEndingFailureKeepsWhatWasLogged) {
  Write(QStringLiteral("s.sol"), "one\t1 2\none\nnever\t1\n");
  const Result r = RunCheck({u"s.sol"_qs}, dir.path());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, kHeader + "\none\t0\t179.5\t2\t0\t300.5\t0\ts.sol\n");
  const QByteArray dirBytes = QFile::encodeName(QDir::cleanPath(dir.path()));
  EXPECT_EQ(r.err, dirBytes + "/s.sol:2: varnolt-check: List index out of bounds (1)\n");

  // "z" in an OR field is not an integer; the run ends with status 3, and the log file keeps only
  // its header.
  Write(QStringLiteral("c.sol"), "one\tz\n");
  const Result conversion = RunCheck({u"--log"_qs, u"c.log"_qs, u"c.sol"_qs}, dir.path());
  EXPECT_EQ(conversion.status, 3);
  EXPECT_EQ(conversion.err, dirBytes + "/c.sol:1: varnolt-check: 'z' is not a valid integer value.\n");
  EXPECT_EQ(Read(QStringLiteral("c.log")), kHeader + "\r\n");

  // When the log file cannot be created, the failure names no solution file and no line.
  const Result noLog = RunCheck({u"--log"_qs, u"no/such/x.log"_qs, u"c.sol"_qs}, dir.path());
  EXPECT_EQ(noLog.status, 3);
  EXPECT_EQ(noLog.err, "varnolt-check: Cannot create file \"no/such/x.log\". No such file or directory.\n");
}

// elsewhere stays empty, so one.txt is found beside s.sol, and the missing none.txt is reported
// under the solution folder.
TEST_F(VarnoltCheck, SolutionDirectoryIsTheFallbackForInstances) {
  QTemporaryDir elsewhere;
  Write(QStringLiteral("s.sol"), "one\t1 2\nnone\t1\n");
  const Result r =
      RunCheck({u"--instances"_qs, elsewhere.path(), dir.filePath(u"s.sol"_qs), dir.filePath(u"gone.sol"_qs)});
  const QByteArray solDir = QFile::encodeName(QDir::cleanPath(dir.path()));
  EXPECT_EQ(r.out, kHeader + "\none\t0\t179.5\t2\t0\t300.5\t0\ts.sol\n" + "ERROR: Cannot find the instance " + solDir +
                       "/none.txt! Skipping solution.\n" + "ERROR: Selected solution file \"" + solDir +
                       "/gone.sol\" cannot be found.\n");
}

// Each case gives the expected status and the prefixes that standard output and standard error
// must begin with.
TEST_F(VarnoltCheck, Usage) {
  const struct {
    QStringList args;
    int status;
    const char *outStarts, *errStarts;
  } cases[] = {
      {{}, 2, "", "varnolt-check: no solution file given\nusage: varnolt-check"},
      {{u"--variant"_qs, u"C"_qs, u"s.sol"_qs}, 2, "", "varnolt-check: --variant must be A or B, not \"C\""},
      {{u"--variant"_qs}, 2, "", "varnolt-check: --variant needs a value"},
      {{u"--log"_qs, u""_qs, u"s.sol"_qs}, 2, "", "varnolt-check: --log needs a file name"},
      {{u"--colour"_qs, u"s.sol"_qs}, 2, "", "varnolt-check: unknown option \"--colour\""},
      {{u"--format"_qs, u"xml"_qs, u"s.sol"_qs},
       2,
       "",
       "varnolt-check: --format must be text, jsonl or csv, not \"xml\""},
      {{u"--format"_qs}, 2, "", "varnolt-check: --format needs a value"},
      {{u"--explain=yes"_qs, u"s.sol"_qs}, 2, "", "varnolt-check: --explain takes no value"},
      {{u"--help"_qs}, 0, "usage: varnolt-check [OPTION]... SOLUTION_FILE...\n\n", ""},
      {{u"--version"_qs}, 0, "varnolt-check ", ""},
  };
  for (const auto &c : cases) {
    const Result r = RunCheck(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString();
    EXPECT_TRUE(r.out.startsWith(c.outStarts)) << r.out.toStdString();
    EXPECT_TRUE(r.err.startsWith(c.errStarts)) << r.err.toStdString();
  }
  // "--" ends the options, so "-odd.sol" is read as a solution file.
  Write(QStringLiteral("-odd.sol"), "one\t1 2\n");
  EXPECT_EQ(RunCheck({u"--variant=B"_qs, u"--"_qs, u"-odd.sol"_qs}, dir.path()).status, 0);
}

// Standard output and error on one terminal: the progress line is erased
// before rows are written, so no row is glued to it.
TEST_F(VarnoltCheck, ProgressLineIsErasedBeforeRowsOnASharedTerminal) {
  ASSERT_TRUE(QFile::copy(ExamplesDir() + u"/tiny.txt"_qs, dir.filePath(u"tiny.txt"_qs)));
  // 300000 lines keep the run going long enough for a progress line to be drawn.
  Write(u"s.sol"_qs, QByteArray("tiny\t1 2\t3 4\n").repeated(300'000));
  int master = -1, terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  QByteArray shown;
  // Drains the terminal's master side while the check writes, so that its writes do not block once
  // the terminal's buffer fills.
  std::thread reader([&] {
    char buf[1 << 16];
    for (ssize_t got; (got = ::read(master, buf, sizeof buf)) > 0;)
      shown.append(buf, got);
  });
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const int status = VarnoltCheckMain({u"s.sol"_qs}, terminal, terminal, nullptr);
  QDir::setCurrent(before);
  ::close(terminal); // the reader sees the end once the last copy of the terminal is closed
  reader.join();
  ::close(master);
  EXPECT_EQ(status, 0);
  ASSERT_GT(shown.count("lines/s"), 0) << "no progress line was drawn";
  // Every "lines/s" must be followed, before any newline, by \r and the erase-line sequence ESC
  // [K.
  for (qsizetype at = 0; (at = shown.indexOf("lines/s", at)) >= 0; at += 7) {
    const qsizetype end = shown.indexOf('\r', at); // the estimate may follow
    ASSERT_GE(end, 0);
    ASSERT_TRUE(shown.mid(end, 4) == "\r\x1b[K" && !shown.mid(at, end - at).contains('\n'))
        << "a row follows the progress line: " << shown.mid(at, 40).toStdString();
  }
}

} // namespace
