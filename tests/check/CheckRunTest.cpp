/*
 * Drives whole check runs through the RunTest fixture's fake host and pins down what they log. A
 * run goes through the selected solution entries in list order. It finds each line's instance file
 * in the instance directory, then in the solution directory, and writes one row or some error text
 * per line; after six errors it skips the rest of that file. The tests also cover where host
 * events fire, what a stop click, a variant change, a shrinking list or a changed instance does
 * during a run, the file-only log, and how TInstanceCache notices instance files that change
 * between lines.
 */
#include "support/RunFixture.h"

#include "check/CheckRun.h"
#include "utils/UtilsU.h"

#include <QFileInfo>

#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// The row for instance one planning its single surgery, whose duration is exp(0) + 99 = 100: name,
// overtime 0, idle 480 - 100 = 380, 1 scheduled, 0 cancelled, planned 100, cancelled 0, then the
// solution file named by %1.
const QString kRow100 = QStringLiteral("one\t0\t380\t1\t0\t100\t0\t%1");

// Each byte becomes the Latin-1 character of the same value, which is how the expected messages
// spell instance names taken from raw solution bytes, as the byte order mark test shows.
QString CodePageName(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

class CheckRun : public RunTest {
protected:
  // Every test starts with instance one, which has a single OR and surgery 1.
  void SetUp() override {
    RunTest::SetUp();
    WriteInstance(QStringLiteral("one"), "1", {"1\t0\t0\t99"}); // one OR, one surgery of 100
  }
  // The exact text logged when no instance file is found; path is the last path that was tried.
  QString Missing(const QString &path) const {
    return QStringLiteral("ERROR: Cannot find the instance %1! Skipping solution.").arg(path);
  }
};

// Only the header reaches the pane and no message is counted; Run returns just the lines after the
// header.
TEST_F(CheckRun, NoEntrySelectedLogsTheHeaderOnly) {
  WriteSolution(QStringLiteral("a.sol"), "one\t1\n");
  host.selected = {false};
  EXPECT_TRUE(Run().isEmpty());
  EXPECT_EQ(host.lines, QStringList{HeaderRow()});
  EXPECT_EQ(MessagesLoggedByLastRun(), 0);
}

TEST_F(CheckRun, OnlySelectedEntriesInListOrder) {
  WriteSolution(QStringLiteral("a.sol"), "one\t1\n");
  WriteSolution(QStringLiteral("b.sol"), "one\t1\n");
  WriteSolution(QStringLiteral("c.sol"), "one\t1\n");
  // The mask lines up with the entries: b.sol is skipped, and a.sol and c.sol keep their order.
  host.selected = {true, false, true};
  EXPECT_EQ(Run(), (QStringList{kRow100.arg(u"a.sol"), kRow100.arg(u"c.sol")}));
  EXPECT_EQ(MessagesLoggedByLastRun(), 0);
}

TEST_F(CheckRun, MissingSolutionFileIsReportedAndTheRunGoesOn) {
  // An entry with no file behind it gives one counted error, and the next entry is still checked.
  host.entries.append(QStringLiteral("gone.sol"));
  WriteSolution(QStringLiteral("b.sol"), "one\t1\n");
  EXPECT_EQ(Run(), (QStringList{QStringLiteral("ERROR: Selected solution file \"%1\" cannot be found.")
                                    .arg(PathOf(QStringLiteral("gone.sol"))),
                                kRow100.arg(u"b.sol")}));
  EXPECT_EQ(MessagesLoggedByLastRun(), 1);
}

// An empty file yields neither a row nor an error.
TEST_F(CheckRun, EmptySolutionFileGivesNoLine) {
  WriteSolution(QStringLiteral("empty.sol"), "");
  EXPECT_TRUE(Run().isEmpty());
}

TEST_F(CheckRun, MissingInstanceNamesTheLastPathTried) {
  // The blank second line reads as an instance with an empty name, so it looks for .txt.
  WriteSolution(QStringLiteral("a.sol"), "nowhere\t1\n\n");
  EXPECT_EQ(Run(),
            (QStringList{Missing(PathOf(QStringLiteral("nowhere.txt"))), Missing(PathOf(QStringLiteral(".txt")))}));

  // With an empty instance directory tried first, the message still names the solution directory's
  // path, the last one tried.
  QTemporaryDir instances;
  host.instanceDir = instances.path();
  EXPECT_EQ(Run().front(), Missing(PathOf(QStringLiteral("nowhere.txt")))) << "the solution directory is tried last";
}

// An instance missing from the instance directory is still found next to the solution file.
TEST_F(CheckRun, InstanceFoundInTheSolutionDirectoryWhenNotInTheInstanceDirectory) {
  QTemporaryDir instances;
  host.instanceDir = instances.path();
  WriteSolution(QStringLiteral("a.sol"), "one\t1\n");
  EXPECT_EQ(Run(), QStringList{kRow100.arg(u"a.sol")});
}

// Eight missing instances: the first six are logged, then the TOO MANY ERRORS line ends the file,
// so absent7 and absent8 are never reported. next.sol starts with no errors counted, so its own
// error and its row follow, making 6 + 1 + 1 = 8 messages.
TEST_F(CheckRun, SixErrorsSkipTheRestOfTheFileAndTheNextFileStartsAfresh) {
  QByteArray eight;
  for (int i = 1; i <= 8; ++i)
    eight += "absent" + QByteArray::number(i) + "\t1\n";
  WriteSolution(QStringLiteral("eight.sol"), eight);
  WriteSolution(QStringLiteral("next.sol"), "absent9\t1\none\t1\n");
  QStringList expected;
  for (int i = 1; i <= 6; ++i)
    expected.append(Missing(PathOf(QStringLiteral("absent%1.txt").arg(i))));
  expected.append(QStringLiteral("TOO MANY ERRORS. Skipping remainder of solution file \"eight.sol\"!"));
  expected.append(Missing(PathOf(QStringLiteral("absent9.txt"))));
  expected.append(kRow100.arg(u"next.sol"));
  EXPECT_EQ(Run(), expected);
  EXPECT_EQ(MessagesLoggedByLastRun(), 8);
}

// With no line left after the sixth error there is nothing to skip, so no TOO MANY ERRORS line is
// written.
TEST_F(CheckRun, SixthErrorOnTheLastLineWritesNothingMore) {
  QByteArray six;
  for (int i = 1; i <= 6; ++i)
    six += "absent\t1\n";
  WriteSolution(QStringLiteral("six.sol"), six);
  const QStringList lines = Run();
  EXPECT_EQ(lines.size(), 6);
  EXPECT_EQ(lines.back(), Missing(PathOf(QStringLiteral("absent.txt"))));
}

// Each duplicate line logs two lines, the instance heading and the error, and counts as one error.
// Six of them make 12 lines, the skip notice is the 13th, and the seventh line is never checked.
TEST_F(CheckRun, DuplicatesCountAsErrorsToo) {
  QByteArray lines;
  for (int i = 0; i < 7; ++i)
    lines += "one\t1 1\n";
  WriteSolution(QStringLiteral("dup.sol"), lines);
  const QStringList out = Run();
  ASSERT_EQ(out.size(), 13);
  EXPECT_EQ(out[0], QStringLiteral("Solutions for instance one, from file dup.sol:"));
  EXPECT_EQ(out[1], QStringLiteral("Error: Some surgeries are scheduled twice."));
  EXPECT_EQ(out.back(), QStringLiteral("TOO MANY ERRORS. Skipping remainder of solution file \"dup.sol\"!"));
}

// The same two lines in six forms: LF, CRLF, no final line end, lone CRs, an end-of-file mark
// 0x1A, and text after that mark. Each must give the row and the missing-instance error, so a lone
// CR neither ends a line nor stays in the name, and nothing after 0x1A is read.
TEST_F(CheckRun, LineEndsAndEndOfFileMarkGiveTheSameLines) {
  const QByteArray forms[] = {
      "one\t1\nabsent\t1\n",     "one\t1\r\nabsent\t1\r\n", "one\t1\nabsent\t1",
      "o\rne\t1\r\nabsent\t1\r", "one\t1\nabsent\t1\x1a",   "one\t1\nabsent\t1\n\x1aone\t1\n",
  };
  const QStringList expected{kRow100.arg(u"s.sol"), Missing(PathOf(QStringLiteral("absent.txt")))};
  // Creates the entry once; each form then only rewrites the file's bytes.
  WriteSolution(QStringLiteral("s.sol"), "");
  for (const QByteArray &form : forms) {
    WriteBytes(QStringLiteral("s.sol"), form);
    EXPECT_EQ(Run(), expected) << form.toStdString();
  }
}

// The three byte order mark bytes stay in front of the name as three Latin-1 characters, so no
// instance is found.
TEST_F(CheckRun, ByteOrderMarkBecomesPartOfTheInstanceName) {
  WriteSolution(QStringLiteral("bom.sol"), "\xEF\xBB\xBFone\t1\n");
  EXPECT_EQ(Run(), QStringList{Missing(PathOf(QStringLiteral("\u00EF\u00BB\u00BFone.txt")))});
}

// Names with .., a subfolder, a backslash or a NUL byte are not followed: each is reported missing
// in the solution directory and spelled as its bytes, even though the file it would reach exists.
TEST_F(CheckRun, InstanceNamesCannotLeaveTheChosenDirectories) {
  // dir/one.txt exists; the instances are in dir/sub, the solutions in dir/sol.
  QDir(dir.path()).mkpath(QStringLiteral("sub/inner"));
  QDir(dir.path()).mkpath(QStringLiteral("sol"));
  WriteInstance(QStringLiteral("sub/inner/one"), "1", {"1\t0\t0\t99"});
  // A file whose name really holds the backslash, so the name a\b matches it byte for byte.
  WriteInstance(QStringLiteral("sub/a\\b"), "1", {"1\t0\t0\t99"});
  // The file that one\0x.txt would reach if it were cut at the NUL byte: sub/one, without .txt.
  WriteBytes(QStringLiteral("sub/one"), "");
  host.instanceDir = PathOf(QStringLiteral("sub"));
  host.solutionDir = PathOf(QStringLiteral("sol"));
  host.entries = {QStringLiteral("s.sol")};
  // Each of these names reaches an existing file if it is taken as a path.
  const QByteArray names[] = {"../one", "inner/one", "a\\b", QByteArray("one\0x", 5), "../sub/inner/one"};
  for (const QByteArray &name : names) {
    WriteBytes(QStringLiteral("sol/s.sol"), name + "\t1\n");
    const QStringList out = Run();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], Missing(PathOf(QStringLiteral("sol/")) + CodePageName(name) + QStringLiteral(".txt")));
  }
}

// A directory named folder.txt does not count as the instance file.
TEST_F(CheckRun, InstanceThatIsAFolderIsNotFound) {
  QDir(dir.path()).mkpath(QStringLiteral("folder.txt"));
  WriteSolution(QStringLiteral("a.sol"), "folder\t1\n");
  EXPECT_EQ(Run(), QStringList{Missing(PathOf(QStringLiteral("folder.txt")))});
}

TEST_F(CheckRun, EventsBeforeEachFileAtLine100AndEvery101LinesAfter) {
  WriteInstance(QStringLiteral("none"), "1", {}); // no surgery lines: no events per surgery
  QByteArray lines;
  for (int i = 0; i < 302; ++i)
    lines += "none\t\n";
  WriteSolution(QStringLiteral("a.sol"), lines);
  QList<qsizetype> logged;
  // Records how many lines the pane holds at each event.
  host.onEvents = [&](FakeHost &h) { logged.append(h.lines.size()); };
  Run();
  // The header, then the rows written before each event point.
  EXPECT_EQ(logged, (QList<qsizetype>{1, 1 + 99, 1 + 200, 1 + 301}));
}

TEST_F(CheckRun, EventsAfterEachReadableSurgeryLine) {
  WriteInstance(QStringLiteral("three"), "1", {"1\t0\t0\t1", "bad", "2\t0\t0\t1", "3\t0\t0\t1"});
  WriteSolution(QStringLiteral("a.sol"), "three\t1 2 3\n");
  WriteSolution(QStringLiteral("b.sol"), "three\t1 2 3\n");
  Run();
  // Each entry gives one event before the file plus one per readable surgery line, and the line
  // bad gives none: 2 × (1 + 3) = 8.
  EXPECT_EQ(host.events, 2 * (1 + 3));
}

TEST_F(CheckRun, NoEventsPerSurgeryForAHostWithNoUseForThem) {
  WriteInstance(QStringLiteral("three"), "1", {"1\t0\t0\t1", "bad", "2\t0\t0\t1", "3\t0\t0\t1"});
  WriteSolution(QStringLiteral("a.sol"), "three\t1 2 3\n");
  WriteSolution(QStringLiteral("b.sol"), "three\t1 2 3\n");
  const QStringList withEvents = Run();
  host.events = 0;
  // Without per-surgery events the rows stay the same, and only the event before each entry
  // remains.
  host.surgeryEvents = false;
  EXPECT_EQ(Run(), withEvents);
  EXPECT_EQ(host.events, 2) << "only the one before each entry";
}

// Calling ProcessFile again during a run acts as a stop click: it sets the stop flag and the STOP
// caption. The line being checked still gets its row, then the run ends without b.sol and puts the
// caption back.
TEST_F(CheckRun, StopEndsTheRunAfterTheCurrentLine) {
  QByteArray lines;
  for (int i = 0; i < 5; ++i)
    lines += "one\t1\n";
  WriteSolution(QStringLiteral("a.sol"), lines);
  WriteSolution(QStringLiteral("b.sol"), lines);
  // A click during the first surgery line's events: the run only notes the stop request.
  host.onEvents = [](FakeHost &h) {
    if (h.events == 2) { // the first surgery line of a.sol
      ProcessFile(h);
      EXPECT_TRUE(h.stop);
      EXPECT_EQ(h.caption, QStringLiteral("STOP"));
    }
  };
  EXPECT_EQ(Run(), QStringList{kRow100.arg(u"a.sol")});
  EXPECT_EQ(host.caption, QStringLiteral("&Check solution"));

  host.onEvents = nullptr;
  EXPECT_EQ(Run().size(), 10) << "the next run starts with the stop request cleared";
}

// Variant 1 rejects the first line because surgery 2 is cancelled. The switch to variant 0 during
// the second line makes that line a row with one cancelled surgery of 100.
TEST_F(CheckRun, VariantChangedDuringTheRunAppliesToLaterLines) {
  WriteInstance(QStringLiteral("two"), "1", {"1\t0\t0\t99", "2\t0\t0\t99"});
  WriteSolution(QStringLiteral("a.sol"), "two\t1\ntwo\t1\n");
  host.variant = 1;
  host.onEvents = [](FakeHost &h) {
    if (h.lines.size() == 2)
      h.variant = 0;
  };
  EXPECT_EQ(Run(), (QStringList{QStringLiteral("a.sol\tINVALID (surgeries cancelled)"),
                                QStringLiteral("two\t0\t380\t1\t1\t100\t100\ta.sol")}));
}

// After a.sol the run asks for entry 1 of a list that now holds one name, which ends the run with
// this failure as returned by RunFailing.
TEST_F(CheckRun, ListShrinkingDuringTheRunIsTheListIndexFailure) {
  WriteSolution(QStringLiteral("a.sol"), "one\t1\n");
  WriteSolution(QStringLiteral("b.sol"), "one\t1\n");
  WriteSolution(QStringLiteral("c.sol"), "one\t1\n");
  host.onEvents = [](FakeHost &h) { h.entries = {QStringLiteral("x.sol")}; };
  EXPECT_EQ(RunFailing(), QStringLiteral("List index out of bounds (1)"));
}

// Rows planned at 100, 200 and 300, with idle 380, 280 and 180, show that each change was picked
// up.
TEST_F(CheckRun, ChangedInstanceIsReadAgain) {
  WriteInstance(QStringLiteral("var"), "1", {"1\t0\t0\t99"});
  for (const char *name : {"a.sol", "b.sol", "c.sol"})
    WriteSolution(QString::fromLatin1(name), "var\t1\n");
  int step = 0;
  // Before b.sol: another size. Before c.sol: the same size, another time.
  host.onEvents = [&](FakeHost &h) {
    if (h.lines.size() == 2 && step == 0) {
      ++step;
      // Going from 99 to 199 makes the file one byte longer.
      WriteInstance(QStringLiteral("var"), "1", {"1\t0\t0\t199"});
    } else if (h.lines.size() == 3 && step == 1) {
      ++step;
      WriteInstance(QStringLiteral("var"), "1", {"1\t0\t0\t299"});
      const QByteArray path = QFile::encodeName(PathOf(QStringLiteral("var.txt")));
      // The file keeps its size; the fixed time differs from the one the write just set, so only
      // the time tells the change.
      const struct utimbuf times { 1000000000, 1000000000 };
      ASSERT_EQ(utime(path.constData(), &times), 0);
    }
  };
  EXPECT_EQ(Run(), (QStringList{QStringLiteral("var\t0\t380\t1\t0\t100\t0\ta.sol"),
                                QStringLiteral("var\t0\t280\t1\t0\t200\t0\tb.sol"),
                                QStringLiteral("var\t0\t180\t1\t0\t300\t0\tc.sol")}));
}

TEST_F(CheckRun, InstanceDirectoryChangedBetweenLinesOfOneInstance) {
  QDir(dir.path()).mkpath(QStringLiteral("other"));
  // An instance file written by hand: the OR count sits on the fourth line and surgery lines start
  // on the eleventh. Here surgery 1 lasts exp(0) + 199 = 200.
  WriteBytes(QStringLiteral("other/one.txt"), "n\nc\nc\n1\tORs\n5\n6\n7\n8\n9\nnr\n1\t0\t0\t199\n");
  WriteSolution(QStringLiteral("a.sol"), "one\t1\none\t1\none\t1\n");
  host.onEvents = [&](FakeHost &h) {
    if (h.lines.size() == 2) // during the second line: the third finds the instance in the other folder
      h.instanceDir = PathOf(QStringLiteral("other"));
  };
  EXPECT_EQ(Run(), (QStringList{kRow100.arg(u"a.sol"), kRow100.arg(u"a.sol"),
                                QStringLiteral("one\t0\t280\t1\t0\t200\t0\ta.sol")}));
}

class FileOnly : public CheckRun {
protected:
  // Reads the log file, or gives a marker text when the file is absent.
  QByteArray LogBytes() {
    QFile f(PathOf(QStringLiteral("log.txt")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no log file>");
  }
};

// In file-only mode the run asks for a log path (program directory, logfile.txt, Save file as...).
// It empties the file first and writes everything there with CRLF line ends, while the pane gets
// nothing, not even the header.
TEST_F(FileOnly, WritesTheLogInTheCodePageWithCrLfAndNothingToThePane) {
  host.fileOnly = true;
  host.dialogAnswer = PathOf(QStringLiteral("log.txt"));
  WriteBytes(QStringLiteral("log.txt"), QByteArray(5000, 'x')); // an existing file is truncated
  // All 128 high bytes as an instance name: the log gives them back byte for byte, in the same
  // single-byte encoding they came in.
  QByteArray high;
  for (int b = 0x80; b <= 0xFF; ++b)
    high.append(char(b));
  WriteSolution(QStringLiteral("a.sol"), "one\t1\n" + high + "\t1\n");
  // Cleared so that the check below sees only what this run adds.
  host.lines.clear();
  ProcessFile(host);
  EXPECT_TRUE(host.lines.isEmpty());
  EXPECT_EQ(host.dialogDir, host.programDir);
  EXPECT_EQ(host.dialogName, QStringLiteral("logfile.txt"));
  EXPECT_EQ(host.dialogTitle, QStringLiteral("Save file as..."));
  const QByteArray dirBytes = QFile::encodeName(QDir::cleanPath(dir.path()));
  EXPECT_EQ(LogBytes(), HeaderRow().toLatin1() + "\r\n" + "one\t0\t380\t1\t0\t100\t0\ta.sol\r\n" +
                            "ERROR: Cannot find the instance " + dirBytes + "/" + high +
                            ".txt! Skipping solution.\r\n");
}

// With the dialog cancelled nothing is written, no event fires, and the caption is back at once.
TEST_F(FileOnly, CancelledDialogEndsTheRunAtOnce) {
  host.fileOnly = true;
  host.dialogAnswer.reset();
  WriteSolution(QStringLiteral("a.sol"), "one\t1\n");
  host.lines.clear();
  ProcessFile(host);
  EXPECT_TRUE(host.lines.isEmpty());
  EXPECT_EQ(host.caption, QStringLiteral("&Check solution"));
  EXPECT_EQ(host.events, 0);
}

// The second line, one without a tab, ends the run, but the rows logged before stay in the file.
// The later good run rewrites the log from the start, so no earlier text remains.
TEST_F(FileOnly, LinesBeforeAFailureAreKeptAndTheNextRunIsClean) {
  host.fileOnly = true;
  host.dialogAnswer = PathOf(QStringLiteral("log.txt"));
  WriteSolution(QStringLiteral("a.sol"), "one\t1\none\n");
  EXPECT_EQ(RunFailing(), QStringLiteral("List index out of bounds (1)"));
  EXPECT_EQ(LogBytes(), HeaderRow().toLatin1() + "\r\none\t0\t380\t1\t0\t100\t0\ta.sol\r\n");

  WriteBytes(QStringLiteral("a.sol"), "one\t1\n");
  ProcessFile(host);
  EXPECT_EQ(LogBytes(), HeaderRow().toLatin1() + "\r\none\t0\t380\t1\t0\t100\t0\ta.sol\r\n");
}

// A log path that cannot be opened ends the run with a message quoting the path and the system's
// error text.
TEST_F(FileOnly, LogFileThatCannotBeCreated) {
  host.fileOnly = true;
  host.dialogAnswer = PathOf(QStringLiteral("no/such/dir/log.txt"));
  WriteSolution(QStringLiteral("a.sol"), "one\t1\n");
  EXPECT_EQ(RunFailing(), QStringLiteral("Cannot create file \"%1\". No such file or directory")
                              .arg(PathOf(QStringLiteral("no/such/dir/log.txt"))));
}

} // namespace

// Between two lines of one file, with the cache watching the files and without.
struct TBetweenLines {
  // Test name suffix, also the printed label.
  const char *name;
  // Passed to the TInstanceCache constructor, choosing whether it watches the files.
  bool watch;
};

// Lets GoogleTest print a case by its name.
void PrintTo(const TBetweenLines &c, std::ostream *os) { *os << c.name; }

class InstanceChangedBetweenLines : public CheckRun, public ::testing::WithParamInterface<TBetweenLines> {};

// Uses a cache of its own, passed to ProcessFile. The first two solution lines show 100, the third
// meets 89 + 1 = 90, the fourth the renamed file's 80, and the fifth the removed file.
TEST_P(InstanceChangedBetweenLines, EachLineIsWhatReadingAfreshGives) {
  TInstanceCache own(GetParam().watch);
  WriteInstance(QStringLiteral("var"), "1", {"1\t0\t0\t99"});
  const QByteArray path = QFile::encodeName(PathOf(QStringLiteral("var.txt")));
  // Each change is made while a line is evaluated, so the next line meets it.
  WriteSolution(QStringLiteral("a.sol"), "var\t1\nvar\t1\nvar\t1\nvar\t1\nvar\t1\n");
  // Stat of the first version; the rewrite below puts its times back.
  struct stat first {};
  ASSERT_EQ(::stat(path.constData(), &first), 0);
  int step = 0;
  host.onEvents = [&](FakeHost &h) {
    if (h.lines.size() == 2 && step == 0) {
      // The same size and the same modification time: only the bytes differ.
      ++step;
      WriteInstance(QStringLiteral("var"), "1", {"1\t0\t0\t89"});
      // 89 has as many digits as 99, and both times are reset, so size and times match the first
      // version exactly.
      const struct timespec times[2] = {first.st_atim, first.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    } else if (h.lines.size() == 3 && step == 1) {
      ++step; // replaced by a rename
      // A whole new file moved over the old path, with surgery 1 lasting 80.
      WriteBytes(QStringLiteral("new.tmp"), QByteArray("n\nc\nc\n1\tORs\n5\n6\n7\n8\n9\nnr\n1\t0\t0\t79\n"));
      ASSERT_EQ(::rename(QFile::encodeName(PathOf(QStringLiteral("new.tmp"))).constData(), path.constData()), 0);
    } else if (h.lines.size() == 4 && step == 2) {
      ++step;
      // Removed, so the fifth line must report the instance missing.
      ASSERT_EQ(::unlink(path.constData()), 0);
    }
  };
  host.lines.clear();
  ProcessFile(host, sink, own);
  // mid(1) skips the header.
  EXPECT_EQ(host.lines.mid(1), (QStringList{QStringLiteral("var\t0\t380\t1\t0\t100\t0\ta.sol"),
                                            QStringLiteral("var\t0\t380\t1\t0\t100\t0\ta.sol"),
                                            QStringLiteral("var\t0\t390\t1\t0\t90\t0\ta.sol"),
                                            QStringLiteral("var\t0\t400\t1\t0\t80\t0\ta.sol"),
                                            QStringLiteral("ERROR: Cannot find the instance %1! Skipping solution.")
                                                .arg(QDir::cleanPath(dir.path()) + QStringLiteral("/var.txt"))}));
}

// Runs the test with a watching cache and with one that asks at every line; the test names come
// from the cases.
INSTANTIATE_TEST_SUITE_P(CheckRun, InstanceChangedBetweenLines,
                         ::testing::Values(TBetweenLines{"Watched", true}, TBetweenLines{"AskedEveryLine", false}),
                         [](const ::testing::TestParamInfo<TBetweenLines> &p) { return std::string(p.param.name); });

// Runs side by side keep a cache each over one store: an instance read by
// one is not read again by the other, and a change seen by one is seen by both.
TEST_F(CheckRun, CachesOverOneStoreShareWhatTheyReadAndSeeChanges) {
  // One store shared by both caches.
  const auto store = std::make_shared<TInstanceStore>();
  TInstanceCache first(store), second(store);
  WriteInstance(QStringLiteral("var"), "1", {"1\t0\t0\t99"});
  const QString path = PathOf(QStringLiteral("var.txt"));
  TFileStamp stampA, stampB;
  ASSERT_TRUE(first.FindFile(path, stampA));
  ASSERT_TRUE(second.FindFile(path, stampB));
  // Both caches hand back equal results for the same file.
  EXPECT_EQ(first.Get(path, stampA), second.Get(path, stampB));

  WriteSolution(QStringLiteral("a.sol"), "var\t1\n");
  const QString row99 = QStringLiteral("var\t0\t380\t1\t0\t100\t0\ta.sol");
  const QString row89 = QStringLiteral("var\t0\t390\t1\t0\t90\t0\ta.sol");
  // Each cache checks the line in turn and sees the first version, planned 100.
  for (TInstanceCache *each : {&first, &second}) {
    host.lines.clear();
    ProcessFile(host, sink, *each);
    EXPECT_EQ(host.lines.value(1), row99);
  }
  WriteInstance(QStringLiteral("var"), "1", {"1\t0\t0\t89"});
  // The order is reversed after the rewrite, so the cache that read second before is now the first
  // to meet the change; both must show 90.
  for (TInstanceCache *each : {&second, &first}) {
    host.lines.clear();
    ProcessFile(host, sink, *each);
    EXPECT_EQ(host.lines.value(1), row89);
  }
}

// A remembered answer stands until the process next deals with the outside:
// then the watch's news is read, and a change made before shows. Each way
// of dealing with it counts, on this thread or any other.
struct TContact {
  // Case name.
  const char *name;
  // Makes one kind of outside contact in the given folder.
  std::function<void(const QString &dir)> make;
};

void PrintTo(const TContact &c, std::ostream *os) { *os << c.name; }

class OutsideContact : public CheckRun, public ::testing::WithParamInterface<TContact> {};

// The file is read through a cache, then changed, then one contact is made; after that contact,
// Unchanged must report the change.
TEST_P(OutsideContact, ShowsAChangeMadeBeforeIt) {
  TInstanceCache own;
  WriteInstance(QStringLiteral("var"), "1", {"1\t0\t0\t99"});
  WriteBytes(QStringLiteral("other.txt"), "x\n");
  const QString path = PathOf(QStringLiteral("var.txt"));
  TFileStamp stamp;
  uint64_t revision = 0;
  // A nonzero revision means the cache holds the file under a watch; Unchanged takes it back to
  // ask whether anything changed since.
  ASSERT_TRUE(own.FindFile(path, stamp, &revision));
  ASSERT_NE(revision, 0u) << "the file is watched";
  ASSERT_TRUE(own.Unchanged(revision));
  WriteInstance(QStringLiteral("var"), "1", {"1\t0\t0\t89"});
  GetParam().make(QDir::cleanPath(dir.path()));
  EXPECT_FALSE(own.Unchanged(revision));
}

// Five contacts: reading a file, writing one, listing a folder, asking whether a file exists, and
// the same question from another thread.
INSTANTIATE_TEST_SUITE_P(
    CheckRun, OutsideContact,
    ::testing::Values(TContact{"ReadingAFile",
                               [](const QString &dir) {
                                 TextReader reader(dir + QStringLiteral("/other.txt"));
                                 QString line;
                                 reader.ReadLine(line);
                               }},
                      TContact{"WritingAFile",
                               [](const QString &dir) {
                                 TextWriter writer(dir + QStringLiteral("/written.txt"));
                                 writer.WriteLine(u"x");
                                 writer.Close();
                               }},
                      TContact{"ListingAFolder", [](const QString &dir) { FolderEntries(dir, TEntryKind::Files); }},
                      TContact{"AskingAboutAFile",
                               [](const QString &dir) { FileExists(dir + QStringLiteral("/other.txt")); }},
                      TContact{"OnAnotherThread",
                               [](const QString &dir) {
                                 // The thread is joined before make returns, so the contact has
                                 // finished before Unchanged is asked.
                                 std::thread([&] { FileExists(dir + QStringLiteral("/other.txt")); }).join();
                               }}),
    [](const ::testing::TestParamInfo<TContact> &p) { return std::string(p.param.name); });
