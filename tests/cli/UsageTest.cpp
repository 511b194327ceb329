// A wrong command line: one line saying what is wrong, the usage line and
// where the help is, on standard error; exit status 2. Only --help prints
// the help.
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Shared by the wrong-usage cases and the help check; help must begin with this line followed by a
// blank line.
const QByteArray kUsageLine = "usage: varnolt-check [OPTION]... SOLUTION_FILE...\n";

struct TUsageCase {
  const char *name;
  // Raw argument bytes, passed to the child process as they stand.
  QList<QByteArray> args;
  QByteArray wrong; // the first line, after "varnolt-check: "
};

// Test output names the case, never its bytes.
void PrintTo(const TUsageCase &c, std::ostream *os) { *os << c.name; }

// Each TUsageCase below becomes one test instance.
class WrongUsage : public ::testing::TestWithParam<TUsageCase> {};

// Every case must exit with status 2, leave standard output empty and write exactly three lines to
// standard error.
TEST_P(WrongUsage, SaysWhatIsWrongThenTheUsageLineAndWhereTheHelpIs) {
  const TUsageCase &c = GetParam();
  const TChildResult r = RunVarnoltCheck(c.args);
  EXPECT_EQ(r.ExitStatus, 2);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "varnolt-check: " + c.wrong + "\n" + kUsageLine + "Try 'varnolt-check --help'.\n");
}

// The last argument names each instance after its case, so case names must be unique identifiers
// that gtest accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongUsage,
    ::testing::Values(TUsageCase{"NoSolutionFile", {}, "no solution file given"},
                      TUsageCase{"OptionsOnly", {"--variant", "A"}, "no solution file given"},
                      TUsageCase{"UnknownOption", {"--colour", "s.sol"}, "unknown option \"--colour\""},
                      TUsageCase{"UnknownShortOption", {"-x", "s.sol"}, "unknown option \"-x\""},
                      TUsageCase{"UnknownOptionWithValue", {"--colour=red", "s.sol"}, "unknown option \"--colour\""},
                      TUsageCase{"VariantWithoutValue", {"--variant"}, "--variant needs a value"},
                      TUsageCase{"ShardZero",
                                 {"--shard", "0/4", "s.sol"},
                                 "--shard must be K/N with 1 <= K <= N <= 1000000, not \"0/4\""},
                      TUsageCase{"ShardBeyondItsCount",
                                 {"--shard=5/4", "s.sol"},
                                 "--shard must be K/N with 1 <= K <= N <= 1000000, not \"5/4\""},
                      TUsageCase{"ShardNoNumber",
                                 {"--shard", "1/x", "s.sol"},
                                 "--shard must be K/N with 1 <= K <= N <= 1000000, not \"1/x\""},
                      TUsageCase{"ShardRanked",
                                 {"--shard", "1/2", "--rank", "s.sol"},
                                 "--rank and its options cannot be used with --shard; rank on the merge"},
                      TUsageCase{"MergeOfAShard",
                                 {"--merge", "--shard", "1/2", "a.jsonl"},
                                 "--merge joins shards; it takes no --shard"},
                      TUsageCase{"MergeToALogFile",
                                 {"--merge", "--log", "log.txt", "a.jsonl"},
                                 "--merge writes the log to standard output only (--format text); it takes no --log"},
                      TUsageCase{"MergeOnJobs",
                                 {"--merge", "--jobs", "4", "a.jsonl"},
                                 "--merge reads its files one after another; it takes no --jobs"},
                      TUsageCase{"MergeOfNothing", {"--merge"}, "--merge needs the JSON lines of the shards to join"},
                      TUsageCase{"MergeWithValue", {"--merge=yes", "a.jsonl"}, "--merge takes no value"},
                      TUsageCase{"WrongVariant", {"--variant", "C", "s.sol"}, "--variant must be A or B, not \"C\""},
                      TUsageCase{"EmptyVariant", {"--variant=", "s.sol"}, "--variant must be A or B, not \"\""},
                      TUsageCase{"EmptyLog", {"--log=", "s.sol"}, "--log needs a file name"},
                      TUsageCase{"EmptyInstances", {"--instances", "", "s.sol"}, "--instances needs a directory"},
                      TUsageCase{"HelpWithValue", {"--help=all"}, "--help takes no value"},
                      TUsageCase{"VersionWithValue", {"--version=2", "s.sol"}, "--version takes no value"}),
    [](const auto &c) { return std::string(c.param.name); });

// Help must exit with 0, leave standard error empty, begin with the usage line and a blank line,
// list --log, and end with the line about exit status 130.
TEST(Help, GoesToStandardOutputWhole) {
  const TChildResult r = RunVarnoltCheck({"--help"});
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(r.Out.startsWith(kUsageLine + "\n")) << r.Out.constData();
  EXPECT_TRUE(r.Out.contains("  --log FILE ")) << r.Out.constData();
  EXPECT_TRUE(r.Out.endsWith("130 interrupted.\n")) << r.Out.constData();
}

} // namespace
