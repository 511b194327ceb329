// SIGINT and SIGTERM during a long run: the run stops after the current
// line, everything logged up to there is complete, and the exit status is 130.
//
// The child is caught mid-run without any timing: its output goes into a
// pipe (standard output, or a FIFO as the log file) that nobody reads until
// the signal has been sent, so the child is held at a full pipe with most
// of its solution file still unread.
#include "support/FaultFixture.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLines = 200'000;
constexpr int kPatienceMs = 120'000; // only against a child that never writes

struct TInterruptCase {
  const char *name;
  int signal;
  bool toLogFile;
};
// Test output names the case, never its bytes.
void PrintTo(const TInterruptCase &c, std::ostream *os) { *os << c.name; }

class Interrupt : public FaultTest, public ::testing::WithParamInterface<TInterruptCase> {};

QByteArray ReadToEnd(int fd) {
  QByteArray bytes;
  char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0)
      bytes.append(buf, got);
    else if (got == 0 || errno != EINTR)
      return bytes;
  }
}

TEST_P(Interrupt, StopsAfterTheCurrentLineWithACompleteLog) {
  const TInterruptCase &c = GetParam();
  Write("tiny.txt", TinyInstance());
  const QByteArray row = RowsOf("tiny\t1 2\t3 4\n");
  ASSERT_TRUE(row.endsWith('\n') && row.count('\n') == 1);
  QByteArray solution;
  for (int k = 0; k < kLines; ++k)
    solution += "tiny\t1 2\t3 4\n";
  Write("s.sol", solution);

  QList<QByteArray> args{"--instances", Dir()};
  const QByteArray fifo = PathOf("log.fifo");
  int fd = -1;
  if (c.toLogFile) {
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // The reader is there first: the checker refuses a FIFO that nobody reads.
    fd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
    args << "--log" << fifo;
  }
  args << PathOf("s.sol");
  TRunningChild child(args);

  QByteArray log;
  TChildResult r;
  if (c.toLogFile) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, kPatienceMs), 1) << "no log line came";
    child.Kill(c.signal);
    log = ReadToEnd(fd);
    ::close(fd);
    r = child.Finish();
    EXPECT_EQ(r.Out, "");
  } else {
    ASSERT_TRUE(child.WaitForOutput(kPatienceMs)) << "no output came";
    child.Kill(c.signal);
    r = child.Finish();
    log = r.Out;
  }
  EXPECT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitStatus, 130);
  EXPECT_EQ(r.Err, "");

  // The header, then whole rows only, each the row of that line.
  const QByteArray eol = c.toLogFile ? "\r\n" : "\n";
  const QByteArray header = Replaced(kHeader, "\n", eol);
  const QByteArray rowLine = Replaced(row, "\n", eol);
  ASSERT_TRUE(log.startsWith(header));
  const QByteArray rows = log.mid(header.size());
  ASSERT_EQ(rows.size() % rowLine.size(), 0) << "a row was cut";
  const qsizetype count = rows.size() / rowLine.size();
  EXPECT_EQ(rows, rowLine.repeated(count));
  EXPECT_GT(count, 0);
  EXPECT_LT(count, kLines) << "the run went on to the end";
  RecordProperty("RowsBeforeTheStop", int(count));
}

INSTANTIATE_TEST_SUITE_P(SignalsAndOutputs, Interrupt,
                         ::testing::Values(TInterruptCase{"SigintStandardOutput", SIGINT, false},
                                           TInterruptCase{"SigtermStandardOutput", SIGTERM, false},
                                           TInterruptCase{"SigintLogFile", SIGINT, true},
                                           TInterruptCase{"SigtermLogFile", SIGTERM, true}),
                         [](const auto &c) { return std::string(c.param.name); });

} // namespace

namespace {

// A stopped run's JSON lines: whole objects of the lines checked, then the summary of exit status 130.
TEST_F(FaultTest, InterruptedJsonLinesEndWithTheSummary) {
  Write("tiny.txt", TinyInstance());
  QByteArray solution;
  for (int k = 0; k < kLines; ++k)
    solution += "tiny\t1 2\t3 4\n";
  Write("s.sol", solution);
  TRunningChild child({"--format", "jsonl", "--instances", Dir(), PathOf("s.sol")});
  ASSERT_TRUE(child.WaitForOutput(kPatienceMs)) << "no output came";
  child.Kill(SIGINT);
  const TChildResult r = child.Finish();
  EXPECT_EQ(r.ExitStatus, 130);
  EXPECT_EQ(r.Err, "");

  QList<QByteArray> objects = r.Out.split('\n');
  ASSERT_EQ(objects.takeLast(), "") << "the output ends inside an object";
  ASSERT_GE(objects.size(), 2);
  const QByteArray summary = objects.takeLast();
  const qsizetype count = objects.size();
  EXPECT_LT(count, kLines) << "the run went on to the end";
  for (qsizetype k = 0; k < count; ++k) {
    const QByteArray line = "\"line\":" + QByteArray::number(k + 1) + ",";
    if (!objects[k].startsWith("{\"kind\":\"result\",\"file\":\"s.sol\"") || !objects[k].contains(line) ||
        !objects[k].endsWith("}")) {
      ADD_FAILURE() << "object " << k + 1 << ": " << objects[k].toStdString();
      break;
    }
  }
  // Every line read gave its row before the stop was seen.
  EXPECT_EQ(summary, "{\"kind\":\"summary\",\"files\":1,\"lines\":" + QByteArray::number(count) + ",\"results\":" +
                         QByteArray::number(count) + ",\"invalid\":0,\"messages\":0,\"exit_status\":130}");
}

} // namespace

namespace {

// Several files checked at once and stopped: what was written is a prefix
// of the one-by-one log, whole lines only, and later files left no trace.
TEST_F(FaultTest, ParallelRunStoppedLeavesAPrefixOfTheOneByOneLog) {
  Write("tiny.txt", TinyInstance());
  QByteArray solution;
  for (int k = 0; k < kLines / 2; ++k)
    solution += k % 3 ? "tiny\t1 2\t3 4\n" : "tiny\t1\t3 4\n";
  QList<QByteArray> args{"--instances", Dir()};
  for (const char *name : {"a.sol", "b.sol", "c.sol", "d.sol"}) {
    Write(name, solution);
    args << PathOf(name);
  }
  const TChildResult whole = RunVarnoltCheck(QList<QByteArray>{"--jobs", "1"} + args);
  ASSERT_EQ(whole.ExitStatus, 1);

  TRunningChild child(QList<QByteArray>{"--jobs", "3"} + args);
  ASSERT_TRUE(child.WaitForOutput(kPatienceMs)) << "no output came";
  child.Kill(SIGINT);
  const TChildResult r = child.Finish();
  EXPECT_EQ(r.ExitStatus, 130);
  EXPECT_EQ(r.Err, "");
  ASSERT_TRUE(r.Out.endsWith('\n')) << "a row was cut";
  EXPECT_LT(r.Out.size(), whole.Out.size()) << "the run went on to the end";
  EXPECT_TRUE(whole.Out.startsWith(r.Out)) << "not a prefix of the one-by-one log";
  RecordProperty("BytesBeforeTheStop", int(r.Out.size()));
}

} // namespace

namespace {

// A shard stopped by SIGINT says so in its last object, and a merge that is
// given it refuses it by name, writing nothing.
TEST_F(FaultTest, MergeRefusesAShardThatWasInterrupted) {
  Write("tiny.txt", TinyInstance());
  QByteArray solution;
  for (int k = 0; k < kLines / 2; ++k)
    solution += "tiny\t1 2\t3 4\n";
  Write("a.sol", solution);
  Write("b.sol", "tiny\t1 2\t3 4\n");
  const QList<QByteArray> run{"--format", "jsonl", "--instances", Dir(), PathOf("a.sol"), PathOf("b.sol")};
  TRunningChild child(QList<QByteArray>{"--shard", "1/2"} + run);
  ASSERT_TRUE(child.WaitForOutput(kPatienceMs)) << "no output came";
  child.Kill(SIGINT);
  const TChildResult first = child.Finish();
  EXPECT_EQ(first.ExitStatus, 130);
  const qsizetype lastLine = first.Out.lastIndexOf('\n', first.Out.size() - 2) + 1;
  EXPECT_TRUE(first.Out.mid(lastLine).startsWith("{\"kind\":\"shard\",\"shard\":1,\"shards\":2,"))
      << first.Out.right(300).data();
  EXPECT_TRUE(first.Out.mid(lastLine).contains(",\"complete\":false,")) << first.Out.right(300).data();
  Write("shard-1.jsonl", first.Out);
  const TChildResult second = RunVarnoltCheck(QList<QByteArray>{"--shard", "2/2"} + run);
  ASSERT_EQ(second.ExitStatus, 0);
  Write("shard-2.jsonl", second.Out);

  const TChildResult merged =
      RunVarnoltCheck({"--merge", "--instances", Dir(), PathOf("shard-2.jsonl"), PathOf("shard-1.jsonl")});
  EXPECT_EQ(merged.ExitStatus, 2);
  EXPECT_EQ(merged.Out, "");
  EXPECT_EQ(merged.Err, "varnolt-check: \"" + PathOf("shard-1.jsonl") +
                            "\" is shard 1/2, which a stop ended before its last file (\"complete\": false): it is "
                            "incomplete; check that shard again\n");
}

} // namespace
