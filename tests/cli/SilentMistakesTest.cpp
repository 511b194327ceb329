// Mistakes a newcomer makes that used to pass without a word: an instance
// folder that is not there, planned numbers the instance lacks, OR fields
// beyond its ORs, a byte-order mark, an empty line, a solution file that is
// not there, risk figures nothing shows. Each gets one line on standard
// error (the warnings of lines with --explain); the log stays as it was.
#include "support/CheckProcess.h"

namespace {

class SilentMistakes : public CliTest {
protected:
  void SetUp() override {
    Write(u"tiny.txt"_qs, "a\nb\nc\n2\n5\n6\n7\n8\n9\n10\n1\t0\t0\t99\n2\t0\t0\t199\n3\t0\t0\t49\n");
  }
  TCheckResult Run(QStringList args) { return RunCheckInProcess(args, dir.path()); }
};

TEST_F(SilentMistakes, AnInstanceFolderThatIsNotThereIsSaid) {
  Write(u"s.sol"_qs, "tiny\t1\t2 3\n");
  Write(u"afile"_qs, "x");
  const TCheckResult right = Run({u"--instances"_qs, dir.path(), u"s.sol"_qs});
  for (const auto &[folder, why] : {std::pair{u"exmaples"_qs, QByteArray("does not exist")},
                                    std::pair{u"afile"_qs, QByteArray("is not a folder")}}) {
    const TCheckResult r = Run({u"--instances"_qs, folder, u"s.sol"_qs});
    EXPECT_EQ(r.status, 0) << "the instances beside the solution files are still found";
    EXPECT_EQ(r.out, right.out);
    EXPECT_EQ(r.err, "varnolt-check: warning: instance folder \"" + Dir() + "/" + folder.toUtf8() + "\" " + why +
                         "; instances are looked for beside the solution files only\n");
  }
  EXPECT_EQ(right.err, "");
}

TEST_F(SilentMistakes, ExplainWarnsOfWhatALineHoldsInVain) {
  const QByteArray bom = "\xEF\xBB\xBF";
  Write(u"s.sol"_qs, "tiny\t1 5\t2 3\n"             // 1: surgery 5 is no surgery of tiny
                     "tiny\t1\t2\t3\n"              // 2: a third OR field, ignored
                     "tiny\t1 7 8\t2 3\t\t4\n"      // 3: both, the empty extra field is nothing
                         + bom + "tiny\t1\t2 3\n" + // 4: a byte-order mark
                         "\n"                       // 5: an empty line
                         "tiny\t1\t2 3\t\n");       // 6: a trailing tab is nothing
  const TCheckResult plain = Run({u"s.sol"_qs});
  const TCheckResult r = Run({u"--explain"_qs, u"s.sol"_qs});
  EXPECT_EQ(r.out, plain.out) << "the log as it was";
  EXPECT_EQ(plain.err, "");
  const QByteArray s = Dir() + "/s.sol";
  const QByteArray expected =
      s + ":1: warning: surgery 5 is not in instance \"tiny\"; it adds nothing\n" + s +
      ":2: error: invalid for variant B: 1 surgery not scheduled (instance \"tiny\")\n" + s +
      ":2: note: not scheduled: 3\n" + s +
      ":2: warning: 3 OR fields, instance \"tiny\" has 2 ORs: field 3 is ignored and its surgeries count as "
      "cancelled\n" +
      s + ":3: warning: surgeries 7, 8 are not in instance \"tiny\"; they add nothing\n" + s +
      ":3: warning: 4 OR fields, instance \"tiny\" has 2 ORs: field 4 is ignored and its surgeries count as "
      "cancelled\n" +
      s + ":4: error: instance \"\xC3\xAF\xC2\xBB\xC2\xBFtiny\" not found\n" + s +
      ":4: note: the line begins with a UTF-8 byte-order mark, which is read as part of the instance name: save "
      "the file without it\n" +
      s + ":4: note: no file " + Dir() + "/\xC3\xAF\xC2\xBB\xC2\xBFtiny.txt\n" + s +
      ":5: warning: the line is empty: it names no instance and counts as one not found\n" + s +
      ":5: error: instance \"\" not found\n" + s + ":5: note: no file " + Dir() + "/.txt\n";
  EXPECT_EQ(QString::fromUtf8(r.err), QString::fromUtf8(expected));
}

TEST_F(SilentMistakes, ASolutionFileThatIsNotThereIsSaidOnce) {
  Write(u"s.sol"_qs, "tiny\t1\t2 3\n");
  QDir(dir.path()).mkdir(u"folder.sol"_qs);
  const TCheckResult r = Run({u"gone.sol"_qs, u"folder.sol"_qs, u"s.sol"_qs});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.contains("ERROR: Selected solution file \"" + Dir() + "/gone.sol\" cannot be found.\n"))
      << "the log line as it was";
  EXPECT_EQ(r.err, "varnolt-check: solution file \"" + Dir() +
                       "/gone.sol\" cannot be found: No such file or "
                       "directory\nvarnolt-check: solution file \"" +
                       Dir() +
                       "/folder.sol\" cannot be found: it is a "
                       "folder\n");
  // With --explain the error diagnostic says it, and no other line.
  const TCheckResult explained = Run({u"--explain"_qs, u"gone.sol"_qs});
  EXPECT_TRUE(explained.err.contains(": error: solution file \"" + Dir() + "/gone.sol\" cannot be found\n"));
  EXPECT_FALSE(explained.err.contains("varnolt-check: solution file")) << explained.err.toStdString();
}

TEST_F(SilentMistakes, RiskFiguresNothingShowsGetAHint) {
  Write(u"s.sol"_qs, "tiny\t1\t2 3\n");
  const QByteArray hint = "varnolt-check: note: the text log shows no risk figures; --format jsonl or csv, "
                          "--report FILE or --explain shows them\n";
  const struct {
    QStringList args;
    bool hinted;
  } kCases[] = {
      {{u"--risk"_qs}, true},
      {{u"--samples"_qs, u"100"_qs}, true},
      {{u"--risk"_qs, u"--format"_qs, u"text"_qs}, true},
      {{u"--risk"_qs, u"--format"_qs, u"jsonl"_qs}, false},
      {{u"--risk"_qs, u"--explain"_qs}, false},
      {{u"--risk"_qs, u"--report"_qs, u"r.html"_qs}, false},
      {{}, false},
  };
  for (const auto &c : kCases) {
    const TCheckResult r = Run(c.args + QStringList{u"s.sol"_qs});
    EXPECT_EQ(r.status, 0) << c.args.join(u' ').toStdString();
    EXPECT_EQ(r.err.contains(hint), c.hinted) << c.args.join(u' ').toStdString() << ": " << r.err.toStdString();
  }
}

} // namespace
