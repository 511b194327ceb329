// Hostile or unlucky input: files that vanish, folders where files should be,
// lines of tens of megabytes, NUL and high bytes, absurd OR counts, numbers
// of thousands of digits. Each ends with the documented line or failure, and
// memory stays proportional to the input.
#include "support/FaultFixture.h"
#include "support/RunFixture.h"

#include <string>

// Builds a QByteArray from the literal's full length, so embedded NULs are kept; sizeof counts the
// literal's terminating NUL, which the minus one drops. A plain char pointer would stop at the
// first NUL.
#define BYTES(literal) QByteArray(literal, sizeof(literal) - 1)

namespace {

// Peak memory beyond a trivial run may grow with the input, within this factor.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kBytesPerInputByte = 40; // the sanitizer's shadow and quarantine
#else
// For a 30 MiB input this allows 30 × 1024 × 1024 × 12 / 1024 = 368640 kB on top of the slack.
constexpr long kBytesPerInputByte = 12;
#endif
// A fixed 32 MiB allowance, in kB, that does not depend on the input.
constexpr long kSlackKb = 32 * 1024;

// Subtracts the baseline from the child's peak resident size, then compares that with the slack
// plus the input's share. For 20 MiB of input without the sanitizer, the limit is 32768 + 20971520
// × 12 / 1024 = 278528 kB.
void ExpectMemoryProportional(const TChildResult &r, qsizetype inputBytes) {
  const long extraKb = r.MaxRssKb - BaselineRssKb();
  EXPECT_LE(extraKb, kSlackKb + long(inputBytes) * kBytesPerInputByte / 1024)
      << "peak " << r.MaxRssKb << " kB, baseline " << BaselineRssKb() << " kB, input " << inputBytes << " bytes";
}

// Runs in process through the RunTest fixture, whose host hook lets the test act between lines of
// output.
class SolutionFileRemoved : public RunTest {};

TEST_F(SolutionFileRemoved, AfterTheListWasTakenIsReportedAndTheRunGoesOn) {
  WriteInstance(QStringLiteral("one"), "1", {"1\t0\t0\t9"}); // expected duration e^0 + 9 = 10
  for (const char *name : {"a.sol", "b.sol", "c.sol"})
    WriteSolution(QString::fromLatin1(name), "one\t1\n");
  // onEvents fires on every event, so the flag keeps the removal to one attempt. Checking the flag
  // below proves that the hook reached that point and that the removal worked.
  bool removed = false;
  host.onEvents = [&](FakeHost &h) {
    if (!removed && h.lines.size() == 2) // a.sol's row is out, b.sol is next
      removed = QFile::remove(PathOf(QStringLiteral("b.sol")));
  };
  const QStringList lines = Run();
  EXPECT_TRUE(removed);
  // b.sol's error takes the place of its row, and c.sol is still checked, giving the same row as
  // a.sol.
  EXPECT_EQ(
      lines,
      QStringList(
          {QStringLiteral("one\t0\t470\t1\t0\t10\t0\ta.sol"),
           QStringLiteral("ERROR: Selected solution file \"%1\" cannot be found.").arg(PathOf(QStringLiteral("b.sol"))),
           QStringLiteral("one\t0\t470\t1\t0\t10\t0\tc.sol")}));
}

// Neither a folder nor a symbolic link to a folder counts as an instance: each is reported as not
// found, with exit status 1 and nothing on standard error.
TEST_F(FaultTest, InstanceNameThatIsAFolderIsNotFound) {
  MakeDir("room.txt");
  MakeDir("sub");
  // The link target "sub" resolves relative to the link's own folder. The ASSERT stops the test if
  // links cannot be made here.
  ASSERT_EQ(::symlink("sub", PathOf("hall.txt").constData()), 0);
  Write("s.sol", "room\t1\nhall\t1\n");
  const TChildResult r = Check("s.sol");
  EXPECT_EQ(r.ExitStatus, 1);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out, kHeader + "ERROR: Cannot find the instance " + PathOf("room.txt") +
                       "! Skipping solution.\n"
                       "ERROR: Cannot find the instance " +
                       PathOf("hall.txt") + "! Skipping solution.\n");
}

// The folder named like the instance is passed over, and the lookup goes on to the solution's
// folder.
TEST_F(FaultTest, FolderInTheInstanceDirectoryDoesNotHideTheInstanceBesideTheSolution) {
  MakeDir("instances/tiny.txt");
  Write("tiny.txt", TinyInstance());
  const QByteArray rows = RowsOf("tiny\t1 2\t3 4\n");
  Write("s.sol", "tiny\t1 2\t3 4\n");
  const TChildResult r = RunVarnoltCheck({"--instances", PathOf("instances"), PathOf("s.sol")});
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Out, kHeader + rows);
}

TEST_F(FaultTest, SolutionLineOfTensOfMegabytesGivesTheRowOfItsShortForm) {
  Write("tiny.txt", TinyInstance());
  const QByteArray rows = RowsOf("tiny\t1 2\t3 4\n");
  // Surgeries 5 and up are not in the instance: they add nothing.
  std::string line = "tiny\t1 2";
  // Each of these surgery numbers is at most seven digits plus a space, so the line comes to well
  // over the 30 MiB that the assertion below demands.
  for (int n = 5; n <= 5'000'000; ++n)
    line += ' ' + std::to_string(n);
  line += "\t3 4\n";
  // 30 << 20 is 31457280 bytes.
  ASSERT_GT(line.size(), 30u << 20);
  Write("s.sol", QByteArray::fromStdString(line));
  const TChildResult r = Check("s.sol");
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out, kHeader + rows);
  // Memory is measured against the line's own size, so any copy per field would have to stay
  // within the factor.
  ExpectMemoryProportional(r, qsizetype(line.size()));
}

TEST_F(FaultTest, InstanceNameOfTensOfMegabytesIsNotFound) {
  // No file with this name exists, so the run must fail to find it without holding many copies of
  // the name.
  const QByteArray name(30 << 20, 'n');
  Write("s.sol", name + "\n");
  const TChildResult r = Check("s.sol");
  EXPECT_EQ(r.ExitStatus, 1);
  EXPECT_EQ(r.Err, "");
  // EXPECT_TRUE with == keeps a failure message to the output size, not tens of megabytes of name.
  EXPECT_TRUE(r.Out == kHeader + "ERROR: Cannot find the instance " + PathOf(name) + ".txt! Skipping solution.\n")
      << "output of " << r.Out.size() << " bytes";
  ExpectMemoryProportional(r, name.size());
}

TEST_F(FaultTest, NumberOfTensOfMegabytesInAnORFieldIsTheConversionError) {
  Write("tiny.txt", TinyInstance());
  // 20 MiB of digits in OR field 1 can be read as no integer at all.
  const QByteArray digits(20 << 20, '7');
  Write("s.sol", "tiny\t" + digits + "\t3 4\n");
  const TChildResult r = Check("s.sol");
  EXPECT_EQ(r.ExitStatus, 3);
  EXPECT_EQ(r.Out, kHeader);
  // The message echoes the whole field. On a mismatch only its first 200 bytes are printed.
  EXPECT_TRUE(r.Err == PathOf("s.sol") + ":1: varnolt-check: '" + digits + "' is not a valid integer value.\n")
      << r.Err.left(200).constData();
  ExpectMemoryProportional(r, digits.size());
}

struct TBytesCase {
  const char *name;
  QByteArray solution;
  // This is exit status 1 when an instance is missing or a line cannot be interpreted, and 3 when
  // a conversion error ends the run with only the header on standard output.
  QByteArray out; // after the header row; "@DIR@" stands for the folder
  QByteArray err;
  int exitStatus;
};
// Cases print as their names in test output.
inline void PrintTo(const TBytesCase &c, std::ostream *os) { *os << c.name; }

class NulAndHighBytes : public FaultTest, public ::testing::WithParamInterface<TBytesCase> {};

TEST_P(NulAndHighBytes, InNamesAndFields) {
  const TBytesCase &c = GetParam();
  Write("tiny.txt", TinyInstance());
  // If a NUL cut the name short, this file would be found. The cases expect not-found, so this
  // file shows that the cut does not happen.
  Write("tiny", TinyInstance()); // what a name cut at its NUL would open
  // The NUL sits inside the second field of the surgery line, so BYTES is needed to keep it.
  Write("nul.txt", BYTES("i\nc\nc\n1\n5\n6\n7\n8\n9\n10\n1\t4.5\0\t0.25\t20\n"));
  Write("s.sol", c.solution);
  const TChildResult r = Check("s.sol");
  EXPECT_EQ(r.ExitStatus, c.exitStatus);
  // Both standard output and standard error are compared only after the folder placeholder has
  // been filled in.
  EXPECT_EQ(r.Out, kHeader + Replaced(c.out, "@DIR@", Dir()));
  EXPECT_EQ(r.Err, Replaced(c.err, "@DIR@", Dir()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NulAndHighBytes,
    ::testing::Values(
        // A NUL never reaches the file system: "tiny\0.txt" is not "tiny.txt".
        TBytesCase{"NulInsideTheInstanceName", BYTES("ti\0ny\t1 2\t3 4\n"),
                   BYTES("ERROR: Cannot find the instance @DIR@/ti\0ny.txt! Skipping solution.\n"), "", 1},
        TBytesCase{"NulAfterTheInstanceName", BYTES("tiny\0\t1 2\t3 4\n"),
                   BYTES("ERROR: Cannot find the instance @DIR@/tiny\0.txt! Skipping solution.\n"), "", 1},
        TBytesCase{"NulInAnORField", BYTES("tiny\t1\0 2\t3 4\n"), "",
                   BYTES("@DIR@/s.sol:1: varnolt-check: '1\0' is not a valid integer value.\n"), 3},
        TBytesCase{"NoBreakSpaceInAnORField", BYTES("tiny\t1\xA0 2\t3 4\n"), "",
                   BYTES("@DIR@/s.sol:1: varnolt-check: '1\xC2\xA0' is not a valid integer value.\n"), 3},
        // Bytes are code page characters, whatever UTF-8 would make of them.
        TBytesCase{"InvalidUtf8InTheInstanceName", BYTES("\xC3\x28\t1\n"),
                   BYTES("ERROR: Cannot find the instance @DIR@/\xC3\x83(.txt! Skipping solution.\n"), "", 1},
        TBytesCase{"ByteTheCodePageLeavesUndefined", BYTES("\x81\xFF\t1\n"),
                   BYTES("ERROR: Cannot find the instance @DIR@/\xC2\x81\xC3\xBF.txt! Skipping solution.\n"), "", 1},
        TBytesCase{"NulInASurgeryLine", BYTES("nul\t\n"),
                   BYTES("cannot interpret line: 1\t4.5\0\t0.25\t20\nnul\t0\t480\t0\t0\t0\t0\ts.sol\n"), "", 1}),
    [](const auto &c) { return std::string(c.param.name); });

// With --log, standard output stays empty. The log carries CRLF line ends, and the name's bytes,
// NUL included, appear unchanged.
TEST_F(FaultTest, HighBytesSurviveIntoTheLogFileUnchanged) {
  Write("s.sol", BYTES("\xC3\x28\x81\0\t1\n"));
  const TChildResult r = Check("s.sol", {"--log", PathOf("log.txt")});
  EXPECT_EQ(r.ExitStatus, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(Read("log.txt"), Replaced(kHeader, "\n", "\r\n") + "ERROR: Cannot find the instance " + Dir() +
                                 BYTES("/\xC3\x28\x81\0.txt! Skipping solution.\r\n"));
}

// tiny.txt exists only so that RowsOf can give the expected row, which is then renamed to the
// instance's UTF-8 name.
TEST_F(FaultTest, HighByteInTheInstanceNameFindsTheInstanceNamedInUtf8) {
  Write("tiny.txt", TinyInstance());
  const QByteArray rows = RowsOf("tiny\t1 2\t3 4\n");
  Write("caf\xC3\xA9.txt", TinyInstance());
  // The solution names the instance with a single high byte, while the file on disk carries the
  // two-byte form written above.
  Write("s.sol", "caf\xE9\t1 2\t3 4\n");
  const TChildResult r = Check("s.sol");
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Out, kHeader + Replaced(rows, "tiny", "caf\xC3\xA9"));
}

struct TORCountCase {
  const char *name;
  QByteArray orCount, solution;
  QByteArray out; // after the header row
  QByteArray err;
};
// Cases print as their names in test output.
inline void PrintTo(const TORCountCase &c, std::ostream *os) { *os << c.name; }

class HugeORCount : public FaultTest, public ::testing::WithParamInterface<TORCountCase> {};

// The schedule is built field by field, so the missing field fails before
// any per-OR storage exists.
TEST_P(HugeORCount, FailsAtOnceWithSmallMemory) {
  const TORCountCase &c = GetParam();
  // The instance declares the case's OR count, but the solution gives fewer OR fields than that.
  Write("tiny.txt", TinyInstance(c.orCount));
  Write("s.sol", c.solution);
  const TChildResult r = Check("s.sol");
  EXPECT_EQ(r.ExitStatus, 3);
  EXPECT_EQ(r.Out, kHeader + c.out);
  EXPECT_EQ(r.Err, PathOf("s.sol") + ":1: " + c.err);
  // The bound depends only on the solution's size, so a huge declared count must not cause any
  // storage to be allocated up front.
  ExpectMemoryProportional(r, c.solution.size());
}

// The index in each message is the first missing field. "tiny\t1 2" splits into fields 0 and 1, so
// reading field 2 fails with (2).
INSTANTIATE_TEST_SUITE_P(
    Table, HugeORCount,
    ::testing::Values(TORCountCase{"Int32MaxWithTwoFields", "2147483647", "tiny\t1 2\n", "",
                                   "varnolt-check: List index out of bounds (2)\n"},
                      TORCountCase{"Int32MaxWithTheNameOnly", "2147483647", "tiny\n", "",
                                   "varnolt-check: List index out of bounds (1)\n"},
                      TORCountCase{"TwoBillionWithFourFields", "2000000000", "tiny\t1\t2\t3\n", "",
                                   "varnolt-check: List index out of bounds (4)\n"},
                      // One past the range is unreadable; the digits read wrap to -2147483648.
                      TORCountCase{"Int32MaxPlusOne", "2147483648", "tiny\t1\n", "cannot interpret line: tiny\t1\n",
                                   "varnolt-check: Range check error.\n"},
                      TORCountCase{"Negative", "-1", "tiny\t1\n", "", "varnolt-check: Range check error.\n"}),
    [](const auto &c) { return std::string(c.param.name); });

struct TNumberCase {
  const char *name;
  // The field is 0 to 3, indexing the four fields that SurgeryOneWith replaces.
  int field;         // of surgery line 1 of "tiny"
  QByteArray text;   // what stands there
  QByteArray readAs; // the ordinary text it reads as; empty: unreadable
};
// Cases print as their names in test output.
inline void PrintTo(const TNumberCase &c, std::ostream *os) { *os << c.name; }

class LongNumbers : public FaultTest, public ::testing::WithParamInterface<TNumberCase> {};

// Swaps the instance's first surgery line, which is written here exactly as TinyInstance has it.
QByteArray TinyWithFirstSurgery(const QByteArray &line) {
  return Replaced(TinyInstance(), "1\t4.5\t0.25\t20\n", line + "\n");
}

// With field 3 and text "20", this gives "1\t4.5\t0.25\t20". Any other field index leaves the
// other three fields as they are.
QByteArray SurgeryOneWith(int field, const QByteArray &text) {
  QList<QByteArray> fields{"1", "4.5", "0.25", "20"};
  fields[field] = text;
  return fields.join('\t');
}

TEST_P(LongNumbers, InInstanceFields) {
  const TNumberCase &c = GetParam();
  // What an ordinary instance gives: the same number written plainly, or an
  // ordinary unreadable line in its place.
  const QByteArray ordinaryLine = c.readAs.isEmpty() ? QByteArray("1\tx\t0\t0") : SurgeryOneWith(c.field, c.readAs);
  // First run: the baseline that the long text must reproduce.
  Write("tiny.txt", TinyWithFirstSurgery(ordinaryLine));
  Write("s.sol", "tiny\t1 2\t3 4\n");
  // Both runs use variant A, so they differ only in the text of that one field.
  const TChildResult ordinary = Check("s.sol", {"--variant", "A"});

  const QByteArray line = SurgeryOneWith(c.field, c.text);
  Write("tiny.txt", TinyWithFirstSurgery(line));
  const TChildResult r = Check("s.sol", {"--variant", "A"});
  EXPECT_EQ(r.ExitStatus, ordinary.ExitStatus);
  EXPECT_EQ(r.Err, "");
  // The only difference allowed is the echoed line in a "cannot interpret line" message, since it
  // shows the field's actual text.
  EXPECT_EQ(r.Out, Replaced(ordinary.Out, "cannot interpret line: " + ordinaryLine, "cannot interpret line: " + line));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongNumbers,
    ::testing::Values(TNumberCase{"HugeExponent", 1, "4.5e999999999", ""},
                      TNumberCase{"HugeNegativeExponent", 1, "4.5e-999999999", "0"},
                      TNumberCase{"ExponentBeyond64Bits", 1, "4.5e99999999999999999999999999", ""},
                      TNumberCase{"NegativeExponentBeyond64Bits", 2, "1e-99999999999999999999999999", "0"},
                      TNumberCase{"ThousandsOfDigits", 3, "2" + QByteArray(5000, '0'), ""},
                      TNumberCase{"ThousandsOfLeadingZeros", 3, QByteArray(5000, '0') + "20", "20"},
                      TNumberCase{"ThousandsOfFractionDigits", 1, "0." + QByteArray(5000, '0') + "45e5001", "4.5"},
                      TNumberCase{"JustBelowTheSmallestReal", 3, "2e-324", "0"},
                      TNumberCase{"JustAboveTheLargestReal", 3, "1.8e308", ""}),
    [](const auto &c) { return std::string(c.param.name); });

TEST_F(FaultTest, ExpectedDurationBeyondTheRangeOfARealIsTheOverflowFailure) {
  // The value 1e200 reads as a valid real, but the expected duration computed from it goes beyond
  // the range of a real.
  Write("tiny.txt", TinyWithFirstSurgery("1\t4.5\t1e200\t20"));
  Write("s.sol", "tiny\t1 2\t3 4\n");
  const TChildResult r = Check("s.sol");
  EXPECT_EQ(r.ExitStatus, 3);
  EXPECT_EQ(r.Out, kHeader);
  EXPECT_EQ(r.Err, PathOf("s.sol") + ":1: varnolt-check: Floating point overflow.\n");
}

TEST_F(FaultTest, LongIntegersInTheORCountAndTheSchedule) {
  // Three thousand leading zeros still read as the OR count 2. The solution's OR number 1 with the
  // same zeros gives the row of the plain schedule.
  Write("tiny.txt", TinyInstance(QByteArray(3000, '0') + "2"));
  const QByteArray rows = RowsOf("tiny\t1 2\t3 4\n");
  Write("s.sol", "tiny\t" + QByteArray(3000, '0') + "1 2\t3 4\n");
  EXPECT_EQ(Check("s.sol").Out, kHeader + rows);

  // A 1 followed by 3000 zeros is beyond any integer, so this gives the conversion error with exit
  // status 3.
  const QByteArray tooLong = "1" + QByteArray(3000, '0');
  Write("s.sol", "tiny\t" + tooLong + " 2\t3 4\n");
  const TChildResult r = Check("s.sol");
  EXPECT_EQ(r.ExitStatus, 3);
  EXPECT_EQ(r.Err, PathOf("s.sol") + ":1: varnolt-check: '" + tooLong + "' is not a valid integer value.\n");
}

} // namespace
