// A failure that ends the run says where: standard error's line begins with
// the solution file's PATH:LINE: where a line caused it, and --explain gives
// it as an error with a note on what could not be read, on the instance's own
// line where that is where it stands. The log and the JSON lines stay as
// they were.
#include "support/CheckProcess.h"

namespace {

const QByteArray kHeader = "FileNm\tOvertime\tIdleTime\t# jobs scheduled\t# jobs cancelled\tTotal time "
                           "planned\tTotal time cancelled\tSolution file\n";

// An instance of two ORs with the OR count and surgery lines given.
QByteArray Instance(const QByteArray &orCount, const QByteArray &surgeries) {
  return "a\nb\nc\n" + orCount + "\n5\n6\n7\n8\n9\n10\n" + surgeries;
}

class ExplainFailures : public CliTest {};

TEST_F(ExplainFailures, SayWhereAndWhatCouldNotBeRead) {
  const QByteArray good = "1\t0\t0\t99\n2\t0\t0\t199\n3\t0\t0\t49\n";
  const struct {
    const char *name;
    QByteArray instance, line;
    QByteArray failure; // standard error's line after PATH:2:
    QByteArray notes;   // what --explain adds after its error; @S@ the solution, @I@ the instance
  } kCases[] = {
      {"TwoBlanksInARow", Instance("2", good), "t\t1  2\t3", "varnolt-check: '' is not a valid integer value.",
       "@S@:2: note: OR field 1 \"1  2\" cannot be read: two blanks in a row, or a blank at its start or end, "
       "leave an empty surgery number between them\n"},
      {"ABlankAtTheEnd", Instance("2", good), "t\t1\t3 ", "varnolt-check: '' is not a valid integer value.",
       "@S@:2: note: OR field 2 \"3 \" cannot be read: two blanks in a row, or a blank at its start or end, "
       "leave an empty surgery number between them\n"},
      {"ALetter", Instance("2", good), "t\t1 x\t3", "varnolt-check: 'x' is not a valid integer value.",
       "@S@:2: note: OR field 1 \"1 x\" cannot be read: \"x\" is not a surgery number\n"},
      {"FewerORFieldsThanORs", Instance("2", good), "t\t1 2", "varnolt-check: List index out of bounds (2)",
       "@S@:2: note: the line has 1 OR field, instance \"t\" has 2 ORs: OR field 2 is missing (an editor may "
       "have dropped the tab before an empty last OR)\n"},
      {"NoORFieldAtAll", Instance("2", good), "t", "varnolt-check: List index out of bounds (1)",
       "@S@:2: note: the line has 0 OR fields, instance \"t\" has 2 ORs: OR field 1 is missing (an editor may "
       "have dropped the tab before an empty last OR)\n"},
      {"ASurgeryLineWithoutP3", Instance("2", "1\t0\t0\t99\n2\t0\t0\n"), "t\t1\t2",
       "varnolt-check: List index out of bounds (3)", "@I@:12: note: this surgery line has no field 4 (P3)\n"},
      {"AnExpectedDurationBeyondTheRange", Instance("2", "1\t0\t0\t99\n2\t4.5\t1e200\t20\n"), "t\t1\t2",
       "varnolt-check: Floating point overflow.",
       "@I@:12: note: this surgery's expected duration exp(P1 + P2^2/2) + P3 is beyond the range of a double\n"},
      {"ANegativeORCount", Instance("-1", good), "t\t1\t2", "varnolt-check: Range check error.",
       "@I@:4: note: the OR count -1 is below 0\n"},
      {"AnORsPlannedTimeBeyondTheRange", Instance("2", "1\t709\t0\t0\n2\t709\t0\t0\n3\t709\t0\t0\n"), "t\t\t1 2 3",
       "varnolt-check: Floating point overflow.",
       "@S@:2: note: the planned time of OR 2 goes beyond the range of a double\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    Write(u"g.txt"_qs, Instance("2", good));
    Write(u"t.txt"_qs, c.instance);
    // The first line is fine; the second ends the run, the third is never read.
    const QString solution = Write(u"s.sol"_qs, "g\t1\t2 3\n" + c.line + "\ng\t1\t2\n");
    const QByteArray s = QFile::encodeName(solution), i = Dir() + "/t.txt";
    const QByteArray failure = s + ":2: " + c.failure + "\n";
    const TCheckResult plain = RunCheckInProcess({u"--instances"_qs, dir.path(), solution});
    EXPECT_EQ(plain.status, 3);
    EXPECT_EQ(plain.err, failure);
    EXPECT_TRUE(plain.out.startsWith(kHeader + "g\t")) << plain.out.toStdString();
    EXPECT_EQ(plain.out.count('\n'), 2) << "the log holds the header and the first line's row";

    const TCheckResult explained = RunCheckInProcess({u"--explain"_qs, u"--instances"_qs, dir.path(), solution});
    EXPECT_EQ(explained.status, 3);
    EXPECT_EQ(explained.out, plain.out) << "--explain leaves the log as it is";
    // The JSON lines' failure object is as it was: the message, the line, no more.
    const TCheckResult json = RunCheckInProcess({u"--format"_qs, u"jsonl"_qs, u"--instances"_qs, dir.path(), solution});
    const QByteArray key = "\"line\":2,\"log\":[],\"message\":\"";
    const qsizetype at = json.out.lastIndexOf(key);
    ASSERT_GT(at, 0) << json.out.toStdString();
    EXPECT_EQ(json.out.mid(at + key.size()), c.failure.mid(15) + "\"}\n");
    // The error names the message as the failure object has it, without its full stop.
    QByteArray message = c.failure.mid(15);
    if (message.endsWith('.'))
      message.chop(1);
    QByteArray notes = c.notes;
    notes.replace("@S@", s).replace("@I@", i);
    EXPECT_EQ(QString::fromUtf8(explained.err),
              QString::fromUtf8(s + ":2: error: " + message + "\n" + notes + failure));
  }
}

// A failure no line causes has no place to name: the log file that cannot be created.
TEST_F(ExplainFailures, AFailureOfTheOutputNamesNoLine) {
  Write(u"t.txt"_qs, Instance("1", "1\t0\t0\t99\n"));
  const QString solution = Write(u"s.sol"_qs, "t\t1\n");
  const TCheckResult r =
      RunCheckInProcess({u"--explain"_qs, u"--log"_qs, dir.filePath(u"no/such/x.log"_qs), solution}, dir.path());
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.err.startsWith("varnolt-check: Cannot create file \"")) << r.err.toStdString();
  EXPECT_EQ(r.err.count('\n'), 1);
}

} // namespace
