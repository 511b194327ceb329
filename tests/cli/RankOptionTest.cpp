// varnolt-check --rank end to end, on hand-made solution files whose ranks
// are known in both variants: the JSON lines (checked against the schema and
// a ranking worked out afresh by the validator), the standings CSV and the
// report's leaderboard agree; the same with any --jobs; risk and descending
// keys; best-known files read, merged and written only after a run that
// completed; and bad input refused with exit status 2.
#include "support/CheckProcess.h"
#include "support/JsonlValidator.h"
#include "support/RankedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

std::vector<QJsonObject> Objects(const QByteArray &jsonl, const char *kind) {
  std::vector<QJsonObject> objects;
  for (const QByteArray &line : jsonl.split('\n')) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o[u"kind"].toString() == QLatin1String(kind))
      objects.push_back(o);
  }
  return objects;
}

QStringList Entries(const QByteArray &jsonl, const char *instance) {
  return RankedEntries(Objects(jsonl, "ranking"), instance);
}

// The same from the report: the rows of the instance's ranking table.
QStringList ReportEntries(const QByteArray &html, const char *instance) {
  const qsizetype start = html.indexOf(QByteArray("<h3>Instance ") + instance + "</h3>");
  const qsizetype end = html.indexOf("</table>", start);
  if (start < 0 || end < 0)
    return {u"no ranking table of "_qs + QString::fromLatin1(instance)};
  const QString table = QString::fromUtf8(html.mid(start, end - start));
  static const QRegularExpression row(QStringLiteral(
      "<tr(?: class=\"(\\w+)\")?><td class=\"n\">(\\d+)<td>([^<]*)\\.sol<td class=\"n\">(\\d+)<td>(\\w+)"));
  QStringList entries;
  for (auto it = row.globalMatch(table); it.hasNext();) {
    const auto m = it.next();
    // The row's colour and its word say the same.
    EXPECT_EQ(m.captured(1), m.captured(5) == u"valid"_qs ? QString() : m.captured(5)) << m.captured(0).toStdString();
    entries.append(QStringLiteral("%1:%2 %3 %4").arg(m.captured(3), m.captured(4), m.captured(2), m.captured(5)));
  }
  return entries;
}

// The standings as "file rank", from the JSON lines, the CSV and the report.
QStringList Standings(const QByteArray &jsonl) {
  QStringList out;
  for (const QJsonObject &s : Objects(jsonl, "standing"))
    out.append(QStringLiteral("%1 %2").arg(s[u"file"].toString().chopped(4)).arg(s[u"rank"].toInteger()));
  return out;
}
QStringList CsvStandings(const QByteArray &csv) {
  QStringList out;
  for (const QByteArray &line : csv.split('\n').mid(1))
    if (!line.isEmpty())
      out.append(QStringLiteral("%1 %2").arg(QString::fromUtf8(line.split(',')[1]).chopped(4),
                                             QString::fromUtf8(line.split(',')[0])));
  return out;
}
QStringList ReportStandings(const QByteArray &html) {
  const qsizetype start = html.indexOf("<table id=\"standings-table\"");
  const QString table = QString::fromUtf8(html.mid(start, html.indexOf("</table>", start) - start));
  static const QRegularExpression row(QStringLiteral("<tr><td class=\"n\">(\\d+)<td>([^<]*)\\.sol<td>"));
  QStringList out;
  for (auto it = row.globalMatch(table); it.hasNext();) {
    const auto m = it.next();
    out.append(m.captured(2) + u' ' + m.captured(1));
  }
  return out;
}

class Rank : public CliTest {
protected:
  QStringList files;

  void SetUp() override {
    // Expected durations exp(0) + shift: 100, 200, 300, 400 exactly.
    Write(u"i1.txt"_qs, "i1\nc\nc\n2\tORs\n5\n6\n7\n8\n9\nnr\n1\t0\t0\t99\n2\t0\t0\t199\n3\t0\t0\t299\n4\t0\t0\t399\n");
    Write(u"i2.txt"_qs, "i2\nc\nc\n1\tORs\n5\n6\n7\n8\n9\nnr\n1\t0\t0\t99\n2\t0\t0\t199\n");
    // In variant B: a:1 overtime 220 idle 180; a:2 cancels 3 and 4 (700); b:1 overtime 40;
    // b:2 plans 1 twice; c:1 and d:1 overtime 120 idle 80; c:2 cancels 4 (400); d:2
    // cancels 3 (300); d:3 overtime 520; d:4 names no instance; i2 answered by a and c alike.
    Solution(u"a.sol"_qs, "i1\t1 2\t3 4\ni1\t1\t2\ni2\t1 2\n");
    Solution(u"b.sol"_qs, "i1\t1 4\t2 3\ni1\t1 1\t2 3 4\n");
    Solution(u"c.sol"_qs, "i1\t1 3\t2 4\ni1\t1 2 3\t\ni2\t2 1\n");
    Solution(u"d.sol"_qs, "i1\t4\t1 2 3\ni1\t4\t1 2\ni1\t1 2 3 4\t\nnowhere\t1\n");
  }
  void Solution(const QString &name, const QByteArray &bytes) { files.append(Write(name, bytes)); }
  TCheckResult Run(const QStringList &args, const std::atomic<bool> *stop = nullptr) {
    return RunCheckInProcess(QStringList{u"--instances"_qs, dir.path()} + args + files, dir.path(), stop);
  }
  // A run in jsonl that must succeed, its output checked by the validator (with its standings CSV).
  QByteArray Json(const QStringList &args) {
    const QString standings = dir.filePath(u"standings-check.csv"_qs);
    const TCheckResult r = Run(QStringList{u"--format"_qs, u"jsonl"_qs, u"--standings"_qs, standings} + args);
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    const QByteArray csv = Read(u"standings-check.csv"_qs);
    const TValidation v = ValidateJsonLines(r.out, nullptr, nullptr, &csv);
    EXPECT_EQ(v.Status, 0) << v.Findings;
    return r.out;
  }
};

TEST_F(Rank, KnownRanksInBothVariants) {
  const QByteArray b = Json({u"--rank"_qs});
  EXPECT_EQ(Entries(b, "i1"),
            (QStringList{u"b:1 1 valid"_qs, u"c:1 2 valid"_qs, u"d:1 2 valid"_qs, u"a:1 4 valid"_qs, u"d:3 5 valid"_qs,
                         u"d:2 6 invalid"_qs, u"c:2 7 invalid"_qs, u"a:2 8 invalid"_qs, u"b:2 9 duplicate"_qs}));
  EXPECT_EQ(Entries(b, "i2"), (QStringList{u"a:3 1 valid"_qs, u"c:3 1 valid"_qs}));
  // Two instances: a file's score is the mean of its best entries' over both.
  EXPECT_EQ(Standings(b), (QStringList{u"c 1"_qs, u"a 2"_qs, u"b 3"_qs, u"d 4"_qs}));
  const QJsonObject a = Objects(b, "standing")[1];
  EXPECT_EQ(a[u"score"].toDouble(), (40.0 / 220 + 1) / 2);
  EXPECT_EQ(a[u"mean_rank"].toDouble(), 2.5);
  EXPECT_EQ(a[u"best"].toInteger(), 1);
  EXPECT_EQ(a[u"lines"].toInteger(), 3);
  EXPECT_EQ(a[u"valid"].toInteger(), 2);
  // The rankings and standings sit between the last outcome and the summary.
  const QList<QByteArray> lines = b.trimmed().split('\n');
  ASSERT_GE(lines.size(), 8);
  EXPECT_TRUE(lines[lines.size() - 8].startsWith("{\"kind\":\"missing-instance\"")) << lines[lines.size() - 8].data();
  EXPECT_TRUE(lines[lines.size() - 7].startsWith("{\"kind\":\"ranking\""));
  EXPECT_TRUE(lines.back().startsWith("{\"kind\":\"summary\""));

  // Variant A: overtime makes a line invalid, cancelling does not.
  const QByteArray a2 = Json({u"--rank"_qs, u"--variant"_qs, u"A"_qs});
  EXPECT_EQ(Entries(a2, "i1"), (QStringList{u"d:2 1 valid"_qs, u"a:2 2 valid"_qs, u"b:1 3 invalid"_qs,
                                            u"c:1 4 invalid"_qs, u"c:2 4 invalid"_qs, u"d:1 4 invalid"_qs,
                                            u"a:1 7 invalid"_qs, u"d:3 8 invalid"_qs, u"b:2 9 duplicate"_qs}));
  EXPECT_EQ(Objects(a2, "ranking")[0][u"keys"].toArray(),
            (QJsonArray{u"cancelled"_qs, u"cancelled_time"_qs, u"idle_time"_qs}));
}

TEST_F(Rank, TheSameWithAnyJobsInTheJsonLinesTheCsvAndTheReport) {
  QByteArray out[2], standings[2], best[2], report[2];
  for (int k = 0; k < 2; ++k) {
    const TCheckResult r = Run({u"--format"_qs, u"jsonl"_qs, u"--jobs"_qs, k == 0 ? u"1"_qs : u"3"_qs,
                                u"--standings"_qs, dir.filePath(u"s.csv"_qs), u"--write-best-known"_qs,
                                dir.filePath(u"best.csv"_qs), u"--report"_qs, dir.filePath(u"r.html"_qs)});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    out[k] = r.out;
    standings[k] = Read(u"s.csv"_qs);
    best[k] = Read(u"best.csv"_qs);
    report[k] = Read(u"r.html"_qs);
  }
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(standings[1], standings[0]);
  EXPECT_EQ(best[1], best[0]);
  EXPECT_EQ(report[1], report[0]);
  EXPECT_EQ(best[0], QByteArray("instance,value\r\ni1,40\r\ni2,0\r\n"));
  // The report and the CSV show the ranks the JSON lines give.
  EXPECT_EQ(CsvStandings(standings[0]), Standings(out[0]));
  EXPECT_EQ(ReportStandings(report[0]), Standings(out[0]));
  for (const char *instance : {"i1", "i2"})
    EXPECT_EQ(ReportEntries(report[0], instance), Entries(out[0], instance)) << instance;
  EXPECT_TRUE(report[0].contains("<h2 id=\"leaderboard\">Leaderboard</h2>"));
  // The text log is left as it was.
  const TCheckResult plain = Run({});
  EXPECT_EQ(Run({u"--rank"_qs}).out, plain.out);
}

TEST_F(Rank, RiskAndDescendingKeys) {
  // Surgery 3 now random: lines planning it with more in its OR run over more often.
  Write(u"i1.txt"_qs, "i1\nc\nc\n2\tORs\n5\n6\n7\n8\n9\nnr\n1\t0\t0\t99\n2\t0\t0\t199\n3\t5\t0.5\t150\n4\t0\t0\t399\n");
  const TCheckResult refused = Run({u"--rank-by"_qs, u"p_any_overtime"_qs});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.err.startsWith("varnolt-check: --rank-by: the key \"p_any_overtime\" needs --risk\n"))
      << refused.err.toStdString();
  const QByteArray json = Json({u"--risk"_qs, u"--rank-by=-scheduled,p_any_overtime"_qs});
  const auto rankings = Objects(json, "ranking");
  ASSERT_FALSE(rankings.empty());
  EXPECT_EQ(rankings[0][u"keys"].toArray(), (QJsonArray{u"-scheduled"_qs, u"p_any_overtime"_qs}));
  // Every valid line of i1 schedules all four: P(any OR over) alone orders them.
  double last = -1;
  for (const QJsonValue &e : rankings[0][u"entries"].toArray()) {
    if (e[u"class"] != u"valid"_qs)
      continue;
    EXPECT_EQ(e[u"values"][0].toDouble(), 4);
    EXPECT_GE(e[u"values"][1].toDouble(), last);
    last = e[u"values"][1].toDouble();
  }
  Json({u"--risk"_qs, u"--rank-by"_qs, u"expected_overtime,-idle_time"_qs, u"--jobs"_qs, u"2"_qs});
}

TEST_F(Rank, BestKnownValuesAreReadAndTheBetterOnesWritten) {
  const QString best = Write(u"best.csv"_qs, "instance,value\r\ni1,30\r\n\"other, kept\",5\r\ni2,10\r\n");
  const QByteArray json = Json({u"--best-known"_qs, best, u"--write-best-known"_qs, best});
  const QJsonObject i1 = Objects(json, "ranking")[0];
  EXPECT_EQ(i1[u"best_known"].toDouble(), 30);
  const QJsonObject first = i1[u"entries"][0].toObject();
  EXPECT_EQ(first[u"gap_best_known"].toDouble(), 10);
  EXPECT_FALSE(first[u"beats_best_known"].toBool(true));
  const QJsonObject i2first = Objects(json, "ranking")[1][u"entries"][0].toObject();
  EXPECT_TRUE(i2first[u"beats_best_known"].toBool(false));
  // i1 keeps the file's 30, i2 takes this run's 0, the other instance stays; sorted by name.
  EXPECT_EQ(Read(u"best.csv"_qs), QByteArray("instance,value\r\ni1,30\r\ni2,0\r\n\"other, kept\",5\r\n"));
}

TEST_F(Rank, TheBestKnownFileIsWrittenOnlyAfterARunThatCompleted) {
  const QByteArray before = "instance,value\r\ni1,300\r\n";
  const QString best = Write(u"best.csv"_qs, before);
  const QStringList args{u"--best-known"_qs, best, u"--write-best-known"_qs, best};
  // Interrupted before the first file.
  const std::atomic<bool> stop{true};
  EXPECT_EQ(Run(args, &stop).status, 130);
  EXPECT_EQ(Read(u"best.csv"_qs), before);
  // The standings cannot be written: the run fails, and the best-known file is left alone.
  const TCheckResult unwritable = Run(args + QStringList{u"--standings"_qs, dir.filePath(u"no/such/dir.csv"_qs)});
  EXPECT_EQ(unwritable.status, 3);
  EXPECT_TRUE(unwritable.err.startsWith("varnolt-check: Cannot create file")) << unwritable.err.toStdString();
  EXPECT_EQ(Read(u"best.csv"_qs), before);
  // A line with fewer OR fields than its instance has ORs ends the run.
  Solution(u"e.sol"_qs, "i1\t1 2 3 4\n");
  EXPECT_EQ(Run(args + QStringList{u"--format"_qs, u"jsonl"_qs}).status, 3);
  EXPECT_EQ(Read(u"best.csv"_qs), before);
  files.removeLast();
  EXPECT_EQ(Run(args).status, 1);
  EXPECT_EQ(Read(u"best.csv"_qs), QByteArray("instance,value\r\ni1,40\r\ni2,0\r\n"));
}

TEST_F(Rank, BadInputIsRefusedWithExitStatus2) {
  const QString bk = dir.filePath(u"bk.csv"_qs);
  const struct {
    const char *name;
    QByteArray bestKnown; // written to bk.csv when not empty
    QStringList args;
    QByteArray error; // what standard error starts with, after "varnolt-check: "
  } cases[] = {
      {"unknown key", {}, {u"--rank-by=overtime,speed"_qs}, "--rank-by: unknown key \"speed\"; the keys are "},
      {"empty key list", {}, {u"--rank-by="_qs}, "--rank-by needs a list of keys\n"},
      {"rank with a value", {}, {u"--rank=yes"_qs}, "--rank takes no value\n"},
      {"no file name", {}, {u"--standings"_qs, u""_qs}, "--standings needs a file name\n"},
      {"missing column",
       "instance,value\ni1,40\ni2\n",
       {u"--best-known"_qs, bk},
       ":3: a row needs 2 fields, instance and value; this one has 1\n"},
      {"not a number", "instance,value\ni1,4O\n", {u"--best-known"_qs, bk}, ":2: the value \"4O\" is not a number\n"},
      {"decimal comma",
       "instance,value\ni1,\"40,5\"\n",
       {u"--best-known"_qs, bk},
       ":2: the value \"40,5\" is not a number\n"},
      {"instance twice",
       "instance,value\ni1,40\ni2,1\ni1,41\n",
       {u"--best-known"_qs, bk},
       ":4: the instance \"i1\" is named again\n"},
      {"no header", "i1,40\n", {u"--best-known"_qs, bk}, ":1: the header row must be \"instance,value\"\n"},
      {"no file", {}, {u"--best-known"_qs, dir.filePath(u"none.csv"_qs)}, "Cannot open file"},
  };
  for (const auto &c : cases) {
    QFile::remove(bk);
    if (!c.bestKnown.isEmpty())
      Write(u"bk.csv"_qs, c.bestKnown);
    const QString written = dir.filePath(u"written.csv"_qs);
    const TCheckResult r = Run(c.args + QStringList{u"--write-best-known"_qs, written, u"--format"_qs, u"jsonl"_qs});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.out, QByteArray()) << c.name;
    QByteArray error = c.error;
    if (error.startsWith(':'))
      error = QFile::encodeName(bk) + error; // the file and the line
    EXPECT_TRUE(r.err.startsWith("varnolt-check: " + error)) << c.name << ": " << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(written)) << c.name;
  }
}

TEST_F(Rank, OutputsThatWouldOverwriteASolutionFileAreRefused) {
  for (const char *option : {"--standings", "--write-best-known"}) {
    const TCheckResult r = Run({QString::fromLatin1(option), files[0]});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_TRUE(r.err.contains("it would be overwritten")) << r.err.toStdString();
    EXPECT_TRUE(Read(u"a.sol"_qs).startsWith("i1\t1 2")) << option;
  }
}

} // namespace
