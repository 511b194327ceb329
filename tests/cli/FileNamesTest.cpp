// File names are bytes: a name that is not UTF-8 still names its file, in
// the arguments and in the working directory, and the log shows each of its
// odd bytes as U+FFFD, so standard output stays UTF-8.
#include "support/FaultFixture.h"

#include <ostream>
#include <unistd.h>

namespace {

const QByteArray kReplacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

struct TNameCase {
  const char *name;
  QByteArray bytes; // of the solution file's name, before ".sol"
  QByteArray shown; // in the log
};

// Test output names the case, never its bytes.
void PrintTo(const TNameCase &c, std::ostream *os) { *os << c.name; }

class OddFileName : public FaultTest, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(OddFileName, NamesItsFileAndShowsReplacementCharacters) {
  const TNameCase &c = GetParam();
  Write("tiny.txt", TinyInstance());
  const QByteArray row = RowsOf("tiny\t1 2\t3 4\n");
  const QByteArray file = Write(c.bytes + ".sol", "tiny\t1 2\t3 4\n");
  const TChildResult r = RunVarnoltCheck({"--instances", Dir(), file});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err.constData();
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out, kHeader + Replaced(row, "s.sol", c.shown + ".sol"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddFileName,
    ::testing::Values(TNameCase{"Latin1", "lat\xE9", "lat" + kReplacement},
                      TNameCase{"NeverInUtf8", "\xFF\xFE", kReplacement + kReplacement},
                      TNameCase{"LoneContinuationByte", "a\x80z", "a" + kReplacement + "z"},
                      TNameCase{"CutSequence", "euro\xE2\x82", "euro" + kReplacement + kReplacement},
                      TNameCase{"OverlongSlash", "x\xC0\xAFy", "x" + kReplacement + kReplacement + "y"},
                      TNameCase{"EncodedSurrogate", "s\xED\xA0\x80", "s" + kReplacement.repeated(3)},
                      TNameCase{"BeyondUnicode", "u\xF4\x90\x80\x80", "u" + kReplacement.repeated(4)},
                      TNameCase{"ValidUtf8", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
                      TNameCase{"ValidThenOdd", "\xF0\x9F\x98\x80\xE9", "\xF0\x9F\x98\x80" + kReplacement}),
    [](const auto &c) { return std::string(c.param.name); });

TEST_F(FaultTest, LogFileShowsAnOddByteAsTheCodePagesDefaultCharacter) {
  Write("tiny.txt", TinyInstance());
  const QByteArray row = RowsOf("tiny\t1 2\t3 4\n");
  const QByteArray file = Write("lat\xE9.sol", "tiny\t1 2\t3 4\n");
  const TChildResult r = RunVarnoltCheck({"--instances", Dir(), "--log", PathOf("log\xE9.txt"), file});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err.constData();
  EXPECT_EQ(Read("log\xE9.txt"), Replaced(kHeader + Replaced(row, "s.sol", "lat?.sol"), "\n", "\r\n"));
}

TEST_F(FaultTest, MissingFileWithAnOddNameIsShownWithReplacementCharacters) {
  const TChildResult r = RunVarnoltCheck({"--instances", Dir(), PathOf("gone\xE9.sol")});
  EXPECT_EQ(r.ExitStatus, 1);
  EXPECT_EQ(r.Out, kHeader + "ERROR: Selected solution file \"" + PathOf("gone" + kReplacement + ".sol") +
                       "\" cannot be found.\n");
}

TEST_F(FaultTest, InstanceFolderWithAnOddName) {
  MakeDir("inst\xE9");
  Write("inst\xE9/tiny.txt", TinyInstance());
  Write("tiny.txt", TinyInstance());
  const QByteArray row = RowsOf("tiny\t1 2\t3 4\n");
  ASSERT_EQ(::unlink(PathOf("tiny.txt").constData()), 0);
  Write("s.sol", "tiny\t1 2\t3 4\nnone\t1\n");
  const TChildResult r = RunVarnoltCheck({"--instances", PathOf("inst\xE9"), PathOf("s.sol")});
  EXPECT_EQ(r.ExitStatus, 1);
  // Found in the odd folder; the missing one is looked for beside the solution last.
  EXPECT_EQ(r.Out, kHeader + row + "ERROR: Cannot find the instance " + PathOf("none.txt") + "! Skipping solution.\n");
}

TEST_F(FaultTest, WorkingDirectoryWithAnOddName) {
  MakeDir("work\xE9");
  Write("work\xE9/tiny.txt", TinyInstance());
  Write("work\xE9/s.sol", "tiny\t1 2\t3 4\nnone\t1\n");
  TChildOptions options;
  options.WorkingDirectory = PathOf("work\xE9");
  // Relative names, and the instances in the working directory by default.
  const TChildResult r = RunVarnoltCheck({"s.sol"}, options);
  EXPECT_EQ(r.ExitStatus, 1) << r.Err.constData();
  EXPECT_EQ(r.Out, kHeader + "tiny\t0\t441.37039242359\t4\t0\t518.62960757641\t0\ts.sol\n" +
                       "ERROR: Cannot find the instance " + PathOf("work" + kReplacement + "/none.txt") +
                       "! Skipping solution.\n");
}

} // namespace
