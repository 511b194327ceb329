// Where the log cannot be written: a full disk, a folder that is not there.
#include "support/FaultFixture.h"

namespace {

struct TFullDiskCase {
  const char *name;
  int lines; // solution lines; enough of them fill the writer's buffer before the end
  bool toLogFile;
};
// Cases print as their names in test output.
inline void PrintTo(const TFullDiskCase &c, std::ostream *os) { *os << c.name; }

class FullDisk : public FaultTest, public ::testing::WithParamInterface<TFullDiskCase> {};

TEST_P(FullDisk, EndsWithTheWriteErrorAndExitStatus3) {
  const TFullDiskCase &c = GetParam();
  Write("tiny.txt", TinyInstance());
  QByteArray solution;
  for (int k = 0; k < c.lines; ++k)
    solution += "tiny\t1 2\t3 4\n";
  Write("s.sol", solution);

  TChildResult r;
  if (c.toLogFile) {
    r = Check("s.sol", {"--log", "/dev/full"});
  } else {
    TChildOptions options;
    options.StdoutPath = "/dev/full";
    r = RunVarnoltCheck({"--instances", Dir(), PathOf("s.sol")}, options);
  }
  EXPECT_EQ(r.ExitStatus, 3);
  EXPECT_EQ(r.Out, "");
  const QByteArray target = c.toLogFile ? "/dev/full" : "standard output";
  EXPECT_EQ(r.Err, "varnolt-check: I/O error writing \"" + target + "\". No space left on device.\n");
}

INSTANTIATE_TEST_SUITE_P(LogAndStandardOutput, FullDisk,
                         ::testing::Values(TFullDiskCase{"LogFileAtTheEnd", 2, true},
                                           TFullDiskCase{"LogFileMidRun", 5000, true},
                                           TFullDiskCase{"StandardOutputAtTheEnd", 2, false},
                                           TFullDiskCase{"StandardOutputMidRun", 5000, false}),
                         [](const auto &c) { return std::string(c.param.name); });

TEST_F(FaultTest, LogFileInAFolderThatIsNotThere) {
  Write("tiny.txt", TinyInstance());
  Write("s.sol", "tiny\t1 2\t3 4\n");
  const QByteArray log = PathOf("no/such/folder/log.txt");
  const TChildResult r = Check("s.sol", {"--log", log});
  EXPECT_EQ(r.ExitStatus, 3);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "varnolt-check: Cannot create file \"" + log + "\". No such file or directory.\n");
  EXPECT_FALSE(QDir(QFile::decodeName(PathOf("no"))).exists()) << "the folder must not be created";
}

TEST_F(FaultTest, LogFileThatIsAFolder) {
  Write("tiny.txt", TinyInstance());
  Write("s.sol", "tiny\t1 2\t3 4\n");
  MakeDir("logs");
  const TChildResult r = Check("s.sol", {"--log", PathOf("logs")});
  EXPECT_EQ(r.ExitStatus, 3);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "varnolt-check: Cannot create file \"" + PathOf("logs") + "\". Is a directory.\n");
}

} // namespace

namespace {

// A merge whose standard output cannot be written fails as the run does:
// exit status 3 and the same line on standard error, not a refusal.
TEST_F(FaultTest, MergeToAFullDiskFailsAsTheRunDoes) {
  Write("tiny.txt", TinyInstance());
  QByteArray solution;
  for (int k = 0; k < 2000; ++k)
    solution += "tiny\t1 2\t3 4\n";
  Write("s.sol", solution);
  const QList<QByteArray> run{"--format", "jsonl", "--instances", Dir(), PathOf("s.sol")};
  Write("run.jsonl", RunVarnoltCheck(run).Out);
  TChildOptions full;
  full.StdoutPath = "/dev/full";
  const TChildResult one = RunVarnoltCheck(run, full);
  const TChildResult merged =
      RunVarnoltCheck({"--merge", "--format", "jsonl", "--instances", Dir(), PathOf("run.jsonl")}, full);
  EXPECT_EQ(one.ExitStatus, 3);
  EXPECT_EQ(merged.ExitStatus, one.ExitStatus);
  EXPECT_EQ(merged.Err, one.Err);
}

} // namespace
