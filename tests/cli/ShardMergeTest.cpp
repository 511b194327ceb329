// Shards joined again: a merge of a run's shards writes what the one run
// writes, byte for byte, in every format; a set of shards that is not one
// whole run is refused with nothing written.
#include "support/CheckProcess.h"
#include "support/InstanceFile.h"
#include "support/JsonlValidator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
}

// Where two outputs part, with a little of each from there, for a failure's message.
std::string Parting(const QByteArray &a, const QByteArray &b) {
  qsizetype k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k])
    ++k;
  const qsizetype from = std::max<qsizetype>(0, k - 80);
  return "at byte " + std::to_string(k) + ":\n  " + a.mid(from, 200).toStdString() + "\nvs\n  " +
         b.mid(from, 200).toStdString();
}

void WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A folder of instances (inst/) and solution files (sol/), and the run's files as given, relative to it.
class ShardMergeTest : public ::testing::Test {
public:
  QTemporaryDir dir;
  QStringList files;
  QStringList extra; // options the merge is given besides

  QString PathOf(const QString &name) const { return dir.filePath(name); }
  QString PathOf(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
  QString PathOfPublic(const char *name) const { return PathOf(name); }
  // Shard 2/3 of the same files with another seed: another run.
  TCheckResult RunCheckWithSeed() {
    return Check({QStringLiteral("--instances"), QStringLiteral("inst"), QStringLiteral("--seed"), QStringLiteral("9"),
                  QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--shard"),
                  QStringLiteral("2/3")});
  }
  TCheckResult RunWhole() {
    return Check(
        {QStringLiteral("--instances"), QStringLiteral("inst"), QStringLiteral("--format"), QStringLiteral("jsonl")});
  }

  // count files, each of a few lines over four instances: results, verdicts,
  // duplicates, missing instances, some files missing, and in file
  // failureAt a line whose OR field is no number (a failure).
  void Generate(int count, int failureAt) {
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("inst"));
    QDir(dir.path()).mkpath(QStringLiteral("sol"));
    // P2 of 2.5 in i3 gives its sampled figures the heavy-tail note.
    WriteAll(PathOf("inst/i0.txt"), InstanceFile(3, {"1\t3.9\t0.3\t5", "2\t4.1\t0.2\t10", "3\t4.3\t0.1\t0",
                                                     "4\t3.5\t0.4\t15", "5\t4.0\t0\t20", "6\t4.2\t0.25\t5"}));
    WriteAll(PathOf("inst/i1.txt"),
             InstanceFile(2, {"1\t4.6\t0.3\t5", "2\t4.4\t0.2\t10", "3\t4.8\t0.15\t0", "4\t4.5\t0.35\t15"}));
    WriteAll(PathOf("inst/i2.txt"), InstanceFile(3, {"1\t3.0\t0.5\t5", "2\t3.2\t0.1\t10", "3\t3.4\t0.3\t0"}));
    WriteAll(PathOf("inst/i3.txt"), InstanceFile(2, {"1\t2.0\t2.5\t5", "2\t4.9\t0.2\t60", "3\t5.0\t0.2\t0"}));
    const char *lines[][3] = {
        {"i0\t1 2\t3 4\t5 6\n", "i0\t1 2 3 4\t5\t6\n", "i0\t1 2\t3\t5 6\n"}, // B: a cancelled surgery
        {"i1\t1 2\t3 4\n", "i1\t1 2 3 4\t\n", "i1\t1 2 2\t3 4\n"},           // a duplicate
        {"i2\t1\t2\t3\n", "nosuch\t1\t2\t3\n", "i2\t1 2 3\t\t\textra\n"},    // missing, extra field
        {"i3\t1 2\t3\n", "i3\t1\t2 3\n", "\n"}};                             // an empty line
    for (int f = 0; f < count; ++f) {
      const QString name = QStringLiteral("sol/s%1.sol").arg(f, 3, 10, QLatin1Char('0'));
      files.append(name);
      if (f % 97 == 13)
        continue; // named, not there
      QByteArray text;
      for (int k = 0; k < 1 + f % 3; ++k)
        text += lines[(f + k) % 4][(f / 4 + k) % 3];
      if (f == failureAt)
        text += "i1\t1 x\t2\n";
      WriteAll(PathOf(name), text);
    }
  }

  TCheckResult Check(const QStringList &args) { return RunCheckInProcess(args + files, dir.path()); }

  // The N shards' JSON lines, each in a file of its own; the names in reverse order, as any order will do.
  QStringList Shards(const QStringList &common, int n) {
    QStringList names;
    for (int k = 1; k <= n; ++k) {
      QStringList args = common;
      args << QStringLiteral("--format") << QStringLiteral("jsonl") << QStringLiteral("--shard")
           << QStringLiteral("%1/%2").arg(k).arg(n);
      if (n == 3)
        args << QStringLiteral("--jobs") << QStringLiteral("2");
      const TCheckResult r = Check(args);
      EXPECT_TRUE(r.out.endsWith("}\n")) << "shard " << k << "/" << n;
      const QString name = PathOf(QStringLiteral("shard-%1-of-%2.jsonl").arg(k).arg(n));
      WriteAll(name, r.out);
      names.prepend(name);
    }
    return names;
  }

  TCheckResult Merge(const QStringList &args, const QStringList &inputs) {
    return RunCheckInProcess(QStringList{QStringLiteral("--merge")} + args + inputs, dir.path());
  }

  // Every format, the diagnostics and the report of the merge equal the one run's.
  void ExpectMergesEqualTheRun(const QStringList &common, const QList<int> &shardCounts, bool savedRunToo) {
    const QStringList formats{QStringLiteral("jsonl"), QStringLiteral("csv"), QStringLiteral("text")};
    std::map<std::string, TCheckResult> one;
    for (const QString &format : formats)
      one[format.toStdString()] =
          Check(common + QStringList{QStringLiteral("--format"), format, QStringLiteral("--explain"),
                                     QStringLiteral("--report"),
                                     PathOf(QStringLiteral("one-") + format + QStringLiteral(".html"))});
    ASSERT_TRUE(one["jsonl"].err.contains("error:")) << "the workload shows no diagnostics";
    std::vector<std::pair<QString, QStringList>> sets;
    for (const int n : shardCounts)
      sets.emplace_back(QStringLiteral("%1 shards").arg(n), Shards(common, n));
    // Each shard's own lines hold together as the schema and the checks of a run's lines have it.
    for (const QString &shard : sets[std::min<size_t>(1, sets.size() - 1)].second) {
      const TValidation v = ValidateJsonLines(ReadAll(shard));
      EXPECT_EQ(v.Status, 0) << shard.toStdString() << ": " << v.Findings;
    }
    if (savedRunToo) {
      WriteAll(PathOf("saved.jsonl"), one["jsonl"].out);
      sets.emplace_back(QStringLiteral("the saved run"), QStringList{PathOf("saved.jsonl")});
    }
    for (const auto &[what, inputs] : sets)
      for (const QString &format : formats) {
        SCOPED_TRACE((what + u' ' + format).toStdString());
        const QString report = PathOf(QStringLiteral("merged-") + format + QStringLiteral(".html"));
        const TCheckResult m =
            Merge(common + QStringList{QStringLiteral("--format"), format, QStringLiteral("--explain"),
                                       QStringLiteral("--report"), report},
                  inputs);
        const TCheckResult &o = one[format.toStdString()];
        EXPECT_EQ(m.status, o.status) << m.err.right(400).toStdString();
        EXPECT_TRUE(m.out == o.out) << Parting(m.out, o.out);
        EXPECT_TRUE(m.err == o.err) << Parting(m.err, o.err);
        const QByteArray merged = ReadAll(report),
                         own = ReadAll(PathOf(QStringLiteral("one-") + format + QStringLiteral(".html")));
        EXPECT_TRUE(merged == own) << Parting(merged, own);
      }
  }
};

const QStringList kCommon{
    QStringLiteral("--instances"), QStringLiteral("inst"),   QStringLiteral("--risk"), QStringLiteral("--samples"),
    QStringLiteral("50"),          QStringLiteral("--seed"), QStringLiteral("7")};

// The failure in file 300 ends the one run there: a merge ends where it does.
TEST_F(ShardMergeTest, MergedShardsAreTheOneRunByteForByte) {
  Generate(500, 300);
  ExpectMergesEqualTheRun(kCommon, {1, 2, 3, 7, 64}, false);
  const TCheckResult one = Check(kCommon + QStringList{QStringLiteral("--format"), QStringLiteral("jsonl")});
  EXPECT_EQ(one.status, 3);
  EXPECT_TRUE(one.out.endsWith("\"message\":\"'x' is not a valid integer value.\"}\n")) << one.out.right(200).data();
}

// Going on after the failure, each shard goes on too; a saved run's lines make the same outputs again.
TEST_F(ShardMergeTest, MergedShardsAreTheOneRunWithKeepGoing) {
  Generate(500, 300);
  ExpectMergesEqualTheRun(kCommon + QStringList{QStringLiteral("--keep-going")}, {1, 3, 64}, true);
}

// Variant A and the risk options given as the run's.
TEST_F(ShardMergeTest, MergedShardsOfVariantAWithoutFailure) {
  Generate(60, -1);
  ExpectMergesEqualTheRun(QStringList{QStringLiteral("--instances"), QStringLiteral("inst"),
                                      QStringLiteral("--variant"), QStringLiteral("A"), QStringLiteral("--risk-level"),
                                      QStringLiteral("0.2")},
                          {2, 7}, true);
}

// More shards than files: the empty ones still say where they stand.
TEST_F(ShardMergeTest, EmptyShardsHoldOnlyTheirObject) {
  Generate(3, -1);
  const QStringList shards = Shards({QStringLiteral("--instances"), QStringLiteral("inst")}, 5);
  const QByteArray empty = ReadAll(shards[2]); // shard 3 of 5: files 2 to 1
  EXPECT_TRUE(empty.startsWith("{\"kind\":\"shard\",\"shard\":3,\"shards\":5,\"run_id\":\"")) << empty.data();
  EXPECT_TRUE(empty.endsWith(",\"first_file\":2,\"last_file\":1,\"complete\":true,\"files\":0,\"lines\":0,"
                             "\"results\":0,\"invalid\":0,\"messages\":0,\"exit_status\":0}\n"))
      << empty.data();
  const TCheckResult one = Check({QStringLiteral("--instances"), QStringLiteral("inst")});
  const TCheckResult m = Merge({QStringLiteral("--instances"), QStringLiteral("inst")}, shards);
  EXPECT_EQ(m.status, one.status);
  EXPECT_EQ(m.out, one.out);
}

// The run's name: FNV-1a-64 of its defining arguments joined by NUL, as
// given; a change in any of them makes another run.
TEST_F(ShardMergeTest, RunIdIsTheHashOfTheDefiningArguments) {
  Generate(2, -1);
  const QByteArray line = Check({QStringLiteral("--shard"), QStringLiteral("1/1"), QStringLiteral("--format"),
                                 QStringLiteral("jsonl"), QStringLiteral("--instances"), QStringLiteral("inst")})
                              .out;
  QByteArray defining = QByteArray("B\0", 2) + QDir::cleanPath(PathOf("inst")).toUtf8() +
                        QByteArray("\0\0"
                                   "0\0"
                                   "1\0"
                                   "0.05\0"
                                   "1",
                                   12);
  for (const QString &file : files)
    defining += '\0' + file.toUtf8();
  uint64_t h = 0xCBF29CE484222325u;
  for (const char c : defining) {
    h ^= uint8_t(c);
    h *= 0x100000001B3u;
  }
  EXPECT_TRUE(line.contains("\"run_id\":\"" + QByteArray::number(qulonglong(h), 16).rightJustified(16, '0') + "\""))
      << line.data();
}

// Ranked on the merge: the rankings, the standings and the leaderboard are the one run's.
TEST_F(ShardMergeTest, MergedShardsRankAsTheOneRun) {
  Generate(120, -1);
  const QStringList common{QStringLiteral("--instances"),
                           QStringLiteral("inst"),
                           QStringLiteral("--risk"),
                           QStringLiteral("--rank-by"),
                           QStringLiteral("overtime,-p_any_overtime"),
                           QStringLiteral("--format"),
                           QStringLiteral("jsonl")};
  const TCheckResult one = Check(common + QStringList{QStringLiteral("--report"), PathOf("one.html"),
                                                      QStringLiteral("--standings"), PathOf("one.csv")});
  ASSERT_EQ(one.status, 1);
  ASSERT_TRUE(one.out.contains("{\"kind\":\"standing\","));
  ASSERT_TRUE(ReadAll(PathOf("one.csv")).startsWith("rank,")) << "no standings written";
  for (const int n : {1, 3, 64}) {
    SCOPED_TRACE(n);
    QStringList shardArgs = common;
    shardArgs.removeAll(QStringLiteral("--rank-by"));
    shardArgs.removeAll(QStringLiteral("overtime,-p_any_overtime"));
    const TCheckResult m = Merge(common + QStringList{QStringLiteral("--report"), PathOf("merged.html"),
                                                      QStringLiteral("--standings"), PathOf("merged.csv")},
                                 Shards(shardArgs, n));
    EXPECT_EQ(m.status, one.status) << m.err.data();
    EXPECT_TRUE(m.out == one.out) << Parting(m.out, one.out);
    EXPECT_EQ(m.err, one.err);
    EXPECT_EQ(ReadAll(PathOf("merged.csv")), ReadAll(PathOf("one.csv")));
    const QByteArray merged = ReadAll(PathOf("merged.html")), own = ReadAll(PathOf("one.html"));
    EXPECT_TRUE(merged == own) << Parting(merged, own);
  }
}

// A solution file without a line leaves no outcome, so a merge cannot stand it in the standings: it says so.
TEST_F(ShardMergeTest, MergeRefusesToRankAFileWithoutLines) {
  Generate(6, -1);
  WriteAll(PathOf("sol/s002.sol"), "");
  const QStringList args{QStringLiteral("--instances"), QStringLiteral("inst")};
  const TCheckResult m = Merge(
      args + QStringList{QStringLiteral("--rank"), QStringLiteral("--format"), QStringLiteral("csv")}, Shards(args, 2));
  EXPECT_EQ(m.status, 2);
  EXPECT_TRUE(m.err.contains("shard-1-of-2.jsonl\" holds the lines of 2 solution files, but its last line counts 3 "
                             "reached: a file without lines"))
      << m.err.data();
  // Without --rank the same shards merge.
  EXPECT_EQ(Merge(args, Shards(args, 2)).status, Check(args).status);
}

struct TRefusal {
  const char *name;
  // Makes the inputs from the three good shards; returns them.
  std::function<QStringList(const QStringList &good, ShardMergeTest &test)> make;
  const char *message; // what standard error says, after "varnolt-check: "
  bool quiet;          // nothing at all on standard output
};
void PrintTo(const TRefusal &r, std::ostream *os) { *os << r.name; }

class Refusals : public ShardMergeTest, public ::testing::WithParamInterface<TRefusal> {
public:
  QString Changed(const QString &from, const char *name, const std::function<QByteArray(QByteArray)> &change) {
    WriteAll(PathOf(name), change(ReadAll(from)));
    return PathOf(name);
  }
};

QByteArray ReplacedFirst(QByteArray text, const QByteArray &what, const QByteArray &with) {
  const qsizetype at = text.indexOf(what);
  return at < 0 ? QByteArray("(not found)") : text.replace(at, what.size(), with);
}

// The reversed order of Shards(): good[2] is shard 1, good[1] shard 2, good[0] shard 3.
const TRefusal kRefusals[] = {
    {"Missing",
     [](const QStringList &g, ShardMergeTest &) {
       return QStringList{g[0], g[2]};
     },
     "shard 2/3 is missing", true},
    {"Repeated",
     [](const QStringList &g, ShardMergeTest &) {
       return QStringList{g[0], g[1], g[1], g[2]};
     },
     "shard 2/3 is given twice", true},
    {"Foreign",
     [](const QStringList &g, ShardMergeTest &t) {
       const TCheckResult other = t.RunCheckWithSeed();
       WriteAll(t.PathOfPublic("other.jsonl"), other.out);
       return QStringList{g[0], t.PathOfPublic("other.jsonl"), g[2]};
     },
     "it belongs to another run", true},
    {"StoppedBeforeItsEnd",
     [](const QStringList &g, ShardMergeTest &t) {
       return QStringList{g[0],
                          static_cast<Refusals &>(t).Changed(
                              g[1], "stopped.jsonl",
                              [](QByteArray b) { return ReplacedFirst(b, "\"complete\":true", "\"complete\":false"); }),
                          g[2]};
     },
     "stopped.jsonl\" is shard 2/3, which a stop ended before its last file", true},
    {"WithoutItsShardObject",
     [](const QStringList &g, ShardMergeTest &t) {
       return QStringList{g[0],
                          static_cast<Refusals &>(t).Changed(g[1], "killed.jsonl",
                                                             [](QByteArray b) {
                                                               b.chop(1);
                                                               return b.left(b.lastIndexOf('\n') + 1);
                                                             }),
                          g[2]};
     },
     "without its shard object", true},
    {"CutOff",
     [](const QStringList &g, ShardMergeTest &t) {
       return QStringList{
           g[0], static_cast<Refusals &>(t).Changed(g[1], "cut.jsonl", [](QByteArray b) { return b.chopped(9); }),
           g[2]};
     },
     "the last line is cut off", true},
    {"Empty",
     [](const QStringList &g, ShardMergeTest &t) {
       return QStringList{
           g[0], static_cast<Refusals &>(t).Changed(g[1], "empty.jsonl", [](QByteArray) { return QByteArray(); }),
           g[2]};
     },
     "empty.jsonl\" is empty", true},
    {"SavedRunAmongShards",
     [](const QStringList &g, ShardMergeTest &t) {
       WriteAll(t.PathOfPublic("whole.jsonl"), t.RunWhole().out);
       return QStringList{g[0], t.PathOfPublic("whole.jsonl")};
     },
     "is one whole run's JSON lines (it ends with its summary), not a shard", true},
    {"NotJson",
     [](const QStringList &g, ShardMergeTest &t) {
       return QStringList{
           g[0],
           static_cast<Refusals &>(t).Changed(
               g[1], "bad.jsonl", [](QByteArray b) { return ReplacedFirst(b, "{\"kind\":", "{\"kind\" "); }),
           g[2]};
     },
     "bad.jsonl:1: not a JSON line (\":\" should follow a member's name, at byte 9)", false},
    {"EditedFigure",
     [](const QStringList &g, ShardMergeTest &t) {
       return QStringList{g[0],
                          static_cast<Refusals &>(t).Changed(
                              g[1], "edited.jsonl",
                              [](QByteArray b) { return ReplacedFirst(b, "\"scheduled\":", "\"scheduled\":1"); }),
                          g[2]};
     },
     "edited.jsonl:", false},
    {"LineLeftOut",
     [](const QStringList &g, ShardMergeTest &t) {
       return QStringList{g[0],
                          static_cast<Refusals &>(t).Changed(g[1], "short.jsonl",
                                                             [](QByteArray b) { return b.mid(b.indexOf('\n') + 1); }),
                          g[2]};
     },
     "lines are missing or were added", false},
    {"OtherVariantGiven",
     [](const QStringList &g, ShardMergeTest &t) {
       t.extra = {QStringLiteral("--variant"), QStringLiteral("A")};
       return QStringList{g[0], g[1], g[2]};
     },
     "the line was checked with --variant B (give the merge the run's options)", false},
};

TEST_P(Refusals, SayWhichShardAndWriteNothing) {
  Generate(12, -1);
  const QStringList good = Shards({QStringLiteral("--instances"), QStringLiteral("inst")}, 3);
  const QStringList inputs = GetParam().make(good, *this);
  const TCheckResult m = Merge(QStringList{QStringLiteral("--instances"), QStringLiteral("inst"),
                                           QStringLiteral("--format"), QStringLiteral("jsonl")} +
                                   extra,
                               inputs);
  EXPECT_EQ(m.status, 2);
  EXPECT_TRUE(m.err.startsWith("varnolt-check: ")) << m.err.data();
  EXPECT_TRUE(m.err.contains(GetParam().message)) << m.err.data();
  if (GetParam().quiet) {
    EXPECT_EQ(m.out, "");
  }
  EXPECT_EQ(m.err.count('\n'), 1) << m.err.data();
}

INSTANTIATE_TEST_SUITE_P(Shards, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto &c) { return std::string(c.param.name); });

// A saved run's report when its instances have changed since: the lines
// whose instance is gone or gives other durations have a note in place of
// their chart; the others keep theirs.
TEST_F(ShardMergeTest, SavedReportLeavesOutChartsOfChangedInstances) {
  Generate(16, -1);
  const QStringList args{QStringLiteral("--instances"), QStringLiteral("inst"), QStringLiteral("--format"),
                         QStringLiteral("jsonl")};
  const TCheckResult one = Check(args + QStringList{QStringLiteral("--report"), PathOf("one.html")});
  WriteAll(PathOf("saved.jsonl"), one.out);
  ASSERT_TRUE(QFile::remove(PathOf("inst/i2.txt")));
  WriteAll(PathOf("inst/i1.txt"),
           InstanceFile(2, {"1\t4.6\t0.3\t6", "2\t4.4\t0.2\t10", "3\t4.8\t0.15\t0", "4\t4.5\t0.35\t15"}));
  const TCheckResult m =
      Merge(args + QStringList{QStringLiteral("--report"), PathOf("merged.html")}, {PathOf("saved.jsonl")});
  EXPECT_EQ(m.status, one.status);
  EXPECT_EQ(m.out, one.out);
  const QByteArray before = ReadAll(PathOf("one.html")), after = ReadAll(PathOf("merged.html"));
  const QByteArray gone =
      "No chart: the instance file &quot;" + QDir::cleanPath(PathOf("inst/i2.txt")).toUtf8() + "&quot; is gone</p>";
  const QByteArray changed = "No chart: the instance file &quot;" + QDir::cleanPath(PathOf("inst/i1.txt")).toUtf8() +
                             "&quot; has changed: its durations no longer give the line&#39;s planned times</p>";
  EXPECT_TRUE(after.contains(gone)) << "no note on the gone instance";
  EXPECT_TRUE(after.contains(changed)) << "no note on the changed instance: "
                                       << after.mid(after.indexOf("No chart"), 300).data();
  // Every chart is still there, by number, and those of i0 and i3 are drawn as before.
  EXPECT_EQ(after.count("<figure id=\"chart-"), before.count("<figure id=\"chart-"));
  EXPECT_EQ(after.count("<svg role=\"img\""),
            before.count("<svg role=\"img\"") - (after.count("<p class=\"no-chart\">")));
  EXPECT_GT(after.count("<svg role=\"img\""), 0);
}

} // namespace
