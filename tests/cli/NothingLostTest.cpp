// What a busy machine, a slow reader, closed or shared streams and outputs
// named like inputs do to a run: nothing already checked is lost, and no
// file is overwritten that the user did not name as an output.
#include "support/FaultFixture.h"

#include <QList>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kLines = 200'000;
constexpr int kPatienceMs = 120'000; // only against a child that never writes

class NothingLost : public FaultTest {
protected:
  void SetUp() override {
    FaultTest::SetUp();
    Write("tiny.txt", TinyInstance());
  }
  void WriteLong(const QByteArray &name) { Write(name, QByteArray("tiny\t1 2\t3 4\n").repeated(kLines)); }

  // A stopped run's JSON lines end with a summary of status 130, and its log
  // file holds the row of every result object, whole lines in CR LF.
  void ExpectStoppedWithEverythingKept(const TChildResult &r) {
    EXPECT_EQ(r.ExitStatus, 130);
    EXPECT_EQ(r.Err, "");
    QList<QByteArray> objects = r.Out.split('\n');
    ASSERT_EQ(objects.takeLast(), "") << "standard output ends inside an object";
    ASSERT_FALSE(objects.isEmpty());
    EXPECT_TRUE(objects.takeLast().startsWith("{\"kind\":\"summary\"")) << "no summary";
    const QByteArray log = Read("l.txt");
    const QByteArray header = Replaced(kHeader, "\n", "\r\n");
    ASSERT_TRUE(log.startsWith(header)) << log.left(200).toStdString();
    ASSERT_TRUE(log.endsWith("\r\n"));
    EXPECT_EQ(log.mid(header.size()).count("\r\n"), objects.size()) << "a row of a checked line is missing";
    EXPECT_LT(objects.size(), kLines) << "the run went on to the end";
  }
};

// Reads the pipe at about 40 KB a second until its writer closes it.
QByteArray ReadSlowly(int fd, int64_t forMs = -1) {
  QByteArray bytes;
  char buf[4096];
  for (int64_t waited = 0; forMs < 0 || waited < forMs; waited += 100) {
    ::poll(nullptr, 0, 100);
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got == 0)
      break;
    if (got > 0)
      bytes.append(buf, got);
  }
  return bytes;
}

TEST_F(NothingLost, StoppedRunWithASlowReaderKeepsEveryCheckedLine) {
  WriteLong("s.sol");
  TRunningChild child({"--format", "jsonl", "--log", PathOf("l.txt"), "--instances", Dir(), PathOf("s.sol")});
  ASSERT_TRUE(child.WaitForOutput(kPatienceMs)) << "no output came";
  QByteArray out = ReadSlowly(child.OutputFd(), 300);
  child.Kill(SIGTERM);
  out += ReadSlowly(child.OutputFd());
  TChildResult r = child.Finish();
  r.Out = out + r.Out;
  ExpectStoppedWithEverythingKept(r);
}

// Busy loops on one processor, where the checker runs at the lowest priority.
class TBusyProcessor {
public:
  explicit TBusyProcessor(int loops) {
    for (int k = 0; k < loops; ++k) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        for (;;)
          asm volatile("" ::: "memory");
      }
      pids_.push_back(pid);
    }
  }
  ~TBusyProcessor() {
    for (const pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

private:
  std::vector<pid_t> pids_;
};

TEST_F(NothingLost, StoppedRunOnAStarvedProcessorKeepsEveryCheckedLine) {
  WriteLong("s.sol");
  TBusyProcessor busy(3);
  TChildOptions options;
  options.Under = {"nice", "-n", "19", "taskset", "-c", "0"};
  TRunningChild child({"--format", "jsonl", "--log", PathOf("l.txt"), "--instances", Dir(), PathOf("s.sol")}, options);
  ASSERT_TRUE(child.WaitForOutput(kPatienceMs)) << "no output came";
  child.Kill(SIGTERM);
  ExpectStoppedWithEverythingKept(child.Finish());
}

// A closed standard stream is never taken by a file the checker opens.
TEST_F(NothingLost, ClosedStandardStreamsAreNotTakenByTheLogFile) {
  Write("s.sol", "tiny\t1 2\t3 4\ntiny\t1 1\t\n");
  const QByteArray normalLog = [&] {
    const TChildResult r = Check("s.sol", {"--log", PathOf("l.txt")});
    EXPECT_EQ(r.ExitStatus, 1);
    return Read("l.txt");
  }();
  TChildOptions closedOut;
  closedOut.CloseStdout = true;
  const TChildResult json = RunVarnoltCheck(
      {"--format", "jsonl", "--log", PathOf("l.txt"), "--instances", Dir(), PathOf("s.sol")}, closedOut);
  EXPECT_EQ(json.ExitStatus, 3);
  EXPECT_EQ(json.Err, "varnolt-check: I/O error writing \"standard output\". Bad file descriptor.\n");
  EXPECT_EQ(Read("l.txt"), normalLog) << "JSON lines went into the log";

  TChildOptions closedErr;
  closedErr.CloseStderr = true;
  const TChildResult explain =
      RunVarnoltCheck({"--explain", "--log", PathOf("l.txt"), "--instances", Dir(), PathOf("s.sol")}, closedErr);
  EXPECT_EQ(explain.ExitStatus, 1);
  EXPECT_EQ(Read("l.txt"), normalLog) << "diagnostics went into the log";

  for (const char *option : {"--help", "--version"}) {
    const TChildResult r = RunVarnoltCheck({option}, closedOut);
    EXPECT_EQ(r.ExitStatus, 1) << option;
    EXPECT_EQ(r.Err, "varnolt-check: I/O error writing \"standard output\". Bad file descriptor.\n") << option;
  }
}

struct TCollisionCase {
  const char *name;
  QList<QByteArray> args; // "@" stands for the folder
  const char *message;    // after "varnolt-check: "
};
void PrintTo(const TCollisionCase &c, std::ostream *os) { *os << c.name; }

class OutputCollision : public NothingLost, public ::testing::WithParamInterface<TCollisionCase> {};

TEST_P(OutputCollision, IsRefusedBeforeAnythingIsWritten) {
  const QByteArray solution = "tiny\t1 2\t3 4\n";
  Write("c1.sol", solution);
  Write("c2.sol", solution);
  ASSERT_EQ(::symlink(PathOf("c1.sol").constData(), PathOf("link.sol").constData()), 0);
  QList<QByteArray> args{"--instances", Dir()};
  for (const QByteArray &a : GetParam().args)
    args << Replaced(a, "@", Dir());
  TChildOptions inFolder;
  inFolder.WorkingDirectory = Dir();
  const TChildResult r = RunVarnoltCheck(args, inFolder);
  EXPECT_EQ(r.ExitStatus, 2);
  EXPECT_EQ(r.Out, "");
  EXPECT_TRUE(r.Err.startsWith("varnolt-check: " + Replaced(GetParam().message, "@", Dir()) + "\n"))
      << r.Err.toStdString();
  EXPECT_EQ(Read("c1.sol"), solution);
  EXPECT_EQ(Read("c2.sol"), solution);
  EXPECT_EQ(Read("same"), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputCollision,
    ::testing::Values(TCollisionCase{"LogIsTheSolutionFile",
                                     {"--log", "c1.sol", "c1.sol"},
                                     "--log \"c1.sol\" is the solution file \"@/c1.sol\"; it would be overwritten"},
                      TCollisionCase{"LogIsALaterSolutionFile",
                                     {"--log", "c2.sol", "c1.sol", "c2.sol"},
                                     "--log \"c2.sol\" is the solution file \"@/c2.sol\"; it would be overwritten"},
                      TCollisionCase{"LogIsALinkToTheSolutionFile",
                                     {"--log", "link.sol", "c1.sol"},
                                     "--log \"link.sol\" is the solution file \"@/c1.sol\"; it would be overwritten"},
                      TCollisionCase{
                          "ReportIsTheSolutionFile",
                          {"--report", "@/c1.sol", "c1.sol"},
                          "--report \"@/c1.sol\" is the solution file \"@/c1.sol\"; it would be overwritten"},
                      TCollisionCase{"LogAndReportNotYetThere",
                                     {"--log", "same", "--report", "./same", "c1.sol"},
                                     "--log \"same\" and --report \"./same\" are the same file"}),
    [](const auto &c) { return std::string(c.param.name); });

TEST_F(NothingLost, LogToStandardOutputKeepsWhatItIsAppendedTo) {
  Write("s.sol", "tiny\t1 2\t3 4\n");
  const QByteArray rows = RowsOf("tiny\t1 2\t3 4\n");
  const QByteArray acc = Write("acc.txt", "kept\n");
  TChildOptions options;
  options.StdoutPath = acc;
  options.AppendStdout = true;
  const TChildResult r = RunVarnoltCheck({"--instances", Dir(), "--log", "/dev/stdout", PathOf("s.sol")}, options);
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(Read("acc.txt"), "kept\n" + Replaced(kHeader + rows, "\n", "\r\n"));
}

TEST_F(NothingLost, ReportThatCannotBeCreatedEndsTheRunBeforeTheCheck) {
  Write("s.sol", "tiny\t1 2\t3 4\n");
  const TChildResult r = Check("s.sol", {"--format", "jsonl", "--report", PathOf("no/such/r.html")});
  EXPECT_EQ(r.ExitStatus, 3);
  const QByteArray message = "Cannot create file \\\"" + PathOf("no/such/r.html") + "\\\". No such file or directory.";
  EXPECT_EQ(r.Out, "{\"kind\":\"failure\",\"log\":[],\"message\":\"" + message + "\"}\n");
  EXPECT_EQ(r.Err, "varnolt-check: " + Replaced(message, "\\\"", "\"") + "\n");
}

TEST_F(NothingLost, ReportThatFailsLateEndsTheJsonLinesWithTheFailure) {
  Write("s.sol", "tiny\t1 2\t3 4\n");
  const TChildResult r = Check("s.sol", {"--format", "jsonl", "--report", "/dev/full"});
  EXPECT_EQ(r.ExitStatus, 3);
  QList<QByteArray> objects = r.Out.split('\n');
  ASSERT_EQ(objects.takeLast(), "");
  ASSERT_EQ(objects.size(), 2);
  EXPECT_TRUE(objects[0].startsWith("{\"kind\":\"result\""));
  EXPECT_EQ(objects[1], "{\"kind\":\"failure\",\"log\":[],\"message\":\"I/O error writing \\\"/dev/full\\\". No "
                        "space left on device.\"}");
}

// A page cut short by a full disk is removed, not left in place.
TEST_F(NothingLost, ReportCutShortByAFullDiskIsRemoved) {
  Write("s.sol", "tiny\t1 2\t3 4\n");
  TChildOptions options;
  // Files may grow to 8 blocks of 512 bytes; the page is far longer.
  options.Under = {"sh", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\""};
  const TChildResult r =
      RunVarnoltCheck({"--instances", Dir(), "--report", PathOf("r.html"), PathOf("s.sol")}, options);
  EXPECT_EQ(r.ExitStatus, 3);
  EXPECT_TRUE(r.Err.startsWith("varnolt-check: I/O error writing \"" + PathOf("r.html") + "\". File too large"))
      << r.Err.toStdString();
  EXPECT_EQ(Read("r.html"), "<missing>");
}

// Some parents leave O_NONBLOCK on the pipe: the checker waits for its reader.
TEST_F(NothingLost, NonBlockingStandardOutputWaitsForALateReader) {
  Write("s.sol", QByteArray("tiny\t1 2\t3 4\n").repeated(20'000));
  const TChildResult whole = Check("s.sol");
  ASSERT_EQ(whole.ExitStatus, 0);
  TChildOptions options;
  options.NonBlockingStdout = true;
  TRunningChild child({"--instances", Dir(), PathOf("s.sol")}, options);
  ASSERT_TRUE(WaitUntilFull(child.OutputFd(), kHangTimeoutMs)) << "the pipe never filled";
  ::poll(nullptr, 0, 200); // the reader comes late
  const TChildResult r = child.Finish();
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(r.Out == whole.Out) << r.Out.size() << " bytes of " << whole.Out.size();
}

// Under a parent that reaps only the checker itself (a container's first
// process, some CI runners), a long run leaves no process behind: neither a
// zombie nor one still running.
TEST_F(NothingLost, LongRunLeavesNoProcessBehind) {
  Write("s.sol", QByteArray("tiny\t1 2\t3 4\n").repeated(5'000)); // enough lookups to watch the instance
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t parent = ::fork();
  if (parent == 0) {
    // Orphans of the checker come to this process, which never reaps them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const QByteArray binary = VarnoltCheckPath(), instances = Dir(), solution = PathOf("s.sol");
    const pid_t checker = ::fork();
    if (checker == 0) {
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, 1);
      ::execl(binary.constData(), binary.constData(), "--instances", instances.constData(), solution.constData(),
              static_cast<char *>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(checker, &status, 0);
    ::poll(nullptr, 0, 300); // long enough for a child left behind to end or to be seen
    char children[256] = {};
    const QByteArray list = "/proc/self/task/" + QByteArray::number(::getpid()) + "/children";
    const int fd = ::open(list.constData(), O_RDONLY);
    const ssize_t got = fd >= 0 ? ::read(fd, children, sizeof children - 1) : -1;
    const char answer = !WIFEXITED(status) || WEXITSTATUS(status) != 0 ? 'x' : got == 0 ? '0' : got > 0 ? 'c' : '?';
    [[maybe_unused]] const ssize_t ignored = ::write(report[1], &answer, 1);
    ::_exit(0);
  }
  ::close(report[1]);
  char answer = 0;
  ASSERT_EQ(::read(report[0], &answer, 1), 1);
  ::close(report[0]);
  ::waitpid(parent, nullptr, 0);
  EXPECT_EQ(answer, '0') << "x: the check failed; c: a process of the checker's was left; ?: no list of children";
}

} // namespace
