// Paths that are not plain files: FIFOs, devices, the kernel's own files.
// None of them holds the checker: each ends with its message at once, and a
// stop request ends it even while it waits to write to a pipe nobody reads.
#include "support/FaultFixture.h"

#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLongSolutionLines = 200'000; // far more rows than a pipe holds

class SpecialFiles : public FaultTest {
protected:
  QByteArray MakeFifo(const QByteArray &name) {
    const QByteArray path = PathOf(name);
    EXPECT_EQ(::mkfifo(path.constData(), 0600), 0);
    return path;
  }
  // Fails the test, instead of waiting for ever, when the checker hangs.
  TChildResult CheckOrTimeOut(const QList<QByteArray> &args) {
    TChildOptions options;
    options.TimeoutMs = kHangTimeoutMs;
    const TChildResult r = RunVarnoltCheck(args, options);
    EXPECT_FALSE(r.TimedOut) << "varnolt-check hung";
    return r;
  }
  void WriteLongSolution(const QByteArray &name) {
    Write("tiny.txt", TinyInstance());
    Write(name, QByteArray("tiny\t1 2\t3 4\n").repeated(kLongSolutionLines));
  }
};

TEST_F(SpecialFiles, LogFifoWithoutAReaderIsACreateFailureAtOnce) {
  Write("tiny.txt", TinyInstance());
  Write("s.sol", "tiny\t1 2\t3 4\n");
  const QByteArray fifo = MakeFifo("log.fifo");
  const TChildResult r = CheckOrTimeOut({"--instances", Dir(), "--log", fifo, PathOf("s.sol")});
  EXPECT_EQ(r.ExitStatus, 3);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "varnolt-check: Cannot create file \"" + fifo + "\". No such device or address.\n");
}

TEST_F(SpecialFiles, LogToAnOpenPipeThroughDevStdout) {
  Write("tiny.txt", TinyInstance());
  const QByteArray rows = RowsOf("tiny\t1 2\t3 4\n");
  Write("s.sol", "tiny\t1 2\t3 4\n");
  const TChildResult r = CheckOrTimeOut({"--instances", Dir(), "--log", "/dev/stdout", PathOf("s.sol")});
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out, Replaced(kHeader + rows, "\n", "\r\n")); // the log file's form, into the pipe
}

struct TNotAFileCase {
  const char *name;
  const char *kind; // "fifo", "fifo with a writer", or a path outside the folder
};

// Test output names the case, never its bytes.
void PrintTo(const TNotAFileCase &c, std::ostream *os) { *os << c.name; }

class SolutionThatIsNotAFile : public SpecialFiles, public ::testing::WithParamInterface<TNotAFileCase> {};

TEST_P(SolutionThatIsNotAFile, IsReportedMissingAtOnce) {
  const TNotAFileCase &c = GetParam();
  Write("tiny.txt", TinyInstance());
  QByteArray path = c.kind;
  int writer = -1;
  if (path.startsWith("fifo")) {
    const bool withWriter = path.endsWith("writer");
    path = MakeFifo("s.sol");
    if (withWriter)
      writer = ::open(path.constData(), O_RDWR | O_CLOEXEC); // a writer that never writes
  }
  const TChildResult r = CheckOrTimeOut({"--instances", Dir(), path});
  if (writer >= 0)
    ::close(writer);
  EXPECT_EQ(r.ExitStatus, 1);
  // One line on standard error says why, beside the log's line.
  EXPECT_TRUE(r.Err.startsWith("varnolt-check: solution file \"" + path + "\" cannot be found: it is "))
      << r.Err.constData();
  EXPECT_EQ(r.Err.count('\n'), 1);
  EXPECT_EQ(r.Out, kHeader + "ERROR: Selected solution file \"" + path + "\" cannot be found.\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SolutionThatIsNotAFile,
                         ::testing::Values(TNotAFileCase{"Fifo", "fifo"},
                                           TNotAFileCase{"FifoWithAWriterThatNeverWrites", "fifo with a writer"},
                                           TNotAFileCase{"CharacterDevice", "/dev/null"},
                                           TNotAFileCase{"KernelFile", "/proc/self/status"}),
                         [](const auto &c) { return std::string(c.param.name); });

TEST_F(SpecialFiles, InstanceThatIsAFifoIsNotFound) {
  MakeFifo("tiny.txt");
  Write("s.sol", "tiny\t1 2\t3 4\n");
  const TChildResult r = CheckOrTimeOut({"--instances", Dir(), PathOf("s.sol")});
  EXPECT_EQ(r.ExitStatus, 1);
  EXPECT_EQ(r.Out, kHeader + "ERROR: Cannot find the instance " + PathOf("tiny.txt") + "! Skipping solution.\n");
}

struct TStopCase {
  const char *name;
  int signal;
  bool toLogFile; // a FIFO as the log, else standard output, a pipe
};

// Test output names the case, never its bytes.
void PrintTo(const TStopCase &c, std::ostream *os) { *os << c.name; }

class StopWhileNobodyReads : public SpecialFiles, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(StopWhileNobodyReads, EndsTheCheckerWithExitStatus130) {
  const TStopCase &c = GetParam();
  WriteLongSolution("s.sol");
  QList<QByteArray> args{"--instances", Dir()};
  int reader = -1; // opened, never read
  if (c.toLogFile) {
    const QByteArray fifo = MakeFifo("log.fifo");
    reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    args << "--log" << fifo;
  }
  args << PathOf("s.sol");
  TRunningChild child(args);
  ASSERT_TRUE(WaitUntilFull(c.toLogFile ? reader : child.OutputFd(), kHangTimeoutMs)) << "the pipe never filled";
  child.Kill(c.signal);
  const bool ended = child.WaitForExit(kHangTimeoutMs);
  if (reader >= 0)
    ::close(reader);
  ASSERT_TRUE(ended) << "the stop waited for a reader that never reads";
  const TChildResult r = child.Finish();
  EXPECT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitStatus, 130);
  EXPECT_EQ(r.Err, "varnolt-check: stopped while waiting to write; the output is not complete\n");
}

INSTANTIATE_TEST_SUITE_P(SignalsAndOutputs, StopWhileNobodyReads,
                         ::testing::Values(TStopCase{"SigtermLogFifo", SIGTERM, true},
                                           TStopCase{"SigintStandardOutput", SIGINT, false}),
                         [](const auto &c) { return std::string(c.param.name); });

TEST_F(SpecialFiles, SecondStopRequestEndsTheCheckerAtOnce) {
  WriteLongSolution("s.sol");
  TRunningChild child({"--instances", Dir(), PathOf("s.sol")});
  ASSERT_TRUE(WaitUntilFull(child.OutputFd(), kHangTimeoutMs)) << "the pipe never filled";
  // Two different signals: a second SIGINT could merge with the first while it is pending.
  child.Kill(SIGINT);
  child.Kill(SIGTERM);
  ASSERT_TRUE(child.WaitForExit(kHangTimeoutMs));
  const TChildResult r = child.Finish();
  EXPECT_EQ(r.ExitStatus, 130);
  EXPECT_EQ(r.Err, ""); // ended by the request, before any look at the waiting run
}

} // namespace
