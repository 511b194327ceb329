// varnolt-check --risk end to end: where the keys go, what they hold for
// loads whose figures are known in closed form, reproducible samples, absurd
// parameters, the options' values, and the rows left as they were.
#include "support/CheckProcess.h"
#include "support/JsonlValidator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cfloat>
#include <cmath>
#include <set>

namespace {

QList<QJsonObject> Objects(const QByteArray &jsonl) {
  QList<QJsonObject> objects;
  for (const QByteArray &line : jsonl.split('\n')) {
    if (line.isEmpty())
      continue;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    objects.append(doc.object());
  }
  return objects;
}

std::set<QString> Keys(const QJsonObject &o) {
  const QStringList keys = o.keys();
  return {keys.begin(), keys.end()};
}

bool HasFigures(const QJsonObject &o) { return o[u"kind"_qs] == u"result"_qs || o[u"kind"_qs] == u"invalid"_qs; }

// An independent standard normal tail: 1 - Phi(x).
double UpperTail(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

class Risk : public CliTest {
protected:
  // An instance of `ors` ORs whose surgery lines are `surgeries` ("nr\tP1\tP2\tP3\n"...).
  void Instance(const QString &name, int ors, const QByteArray &surgeries) {
    Write(name + u".txt"_qs, "name\nc\nc\n" + QByteArray::number(ors) + "\tORs\n5\n6\n7\n8\n9\nnr\n" + surgeries);
  }
  TCheckResult Run(const QStringList &args) {
    return RunCheckInProcess(QStringList{u"--instances"_qs, dir.path()} + args, dir.path());
  }
  QList<QJsonObject> Json(const QStringList &args) {
    const TCheckResult r = Run(QStringList{u"--format"_qs, u"jsonl"_qs} + args);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err.toStdString();
    const TValidation v = ValidateJsonLines(r.out);
    EXPECT_EQ(v.Status, 0) << v.Findings;
    return Objects(r.out);
  }
};

const std::set<QString> kORRiskKeys{
    u"mean"_qs, u"sd"_qs,  u"p_overtime"_qs, u"expected_overtime"_qs, u"expected_idle_time"_qs,
    u"p10"_qs,  u"p90"_qs, u"at_risk"_qs};
const std::set<QString> kLineRiskKeys{u"p_any_overtime"_qs, u"expected_overtime"_qs, u"at_risk"_qs, u"method"_qs};

// The keys on every example outcome: risk objects on result and invalid
// lines and each of their ORs, mc objects with samples, none on other kinds;
// the three formats still agree, and the log arrays are the text log.
TEST(RiskKeys, WhereTheyGoOverTheExamples) {
  const QString examples = ExamplesDir();
  QStringList files;
  for (const char *name : {"clean.sol", "verdicts.sol", "twice.sol", "missing.sol", "unreadable.sol"})
    files.append(examples + u'/' + QString::fromLatin1(name));
  const QStringList base = QStringList{u"--instances"_qs, examples} + files;
  const TCheckResult text = RunCheckInProcess(base);
  for (const auto &[samples, method] :
       {std::pair{u"0"_qs, u"fw"_qs}, std::pair{u"500"_qs, u"fw"_qs}, std::pair{u"500"_qs, u"accurate"_qs}}) {
    SCOPED_TRACE(samples.toStdString() + " " + method.toStdString());
    const QStringList args = QStringList{u"--risk"_qs, u"--samples"_qs, samples, u"--risk-method"_qs, method} + base;
    const TCheckResult jsonl = RunCheckInProcess(QStringList{u"--format"_qs, u"jsonl"_qs} + args);
    const TCheckResult csv = RunCheckInProcess(QStringList{u"--format"_qs, u"csv"_qs} + args);
    const TCheckResult riskText = RunCheckInProcess(args);
    EXPECT_EQ(riskText.out, text.out);
    EXPECT_EQ(riskText.status, text.status);
    const TValidation v = ValidateJsonLines(jsonl.out, &text.out, &csv.out);
    EXPECT_EQ(v.Status, 0) << v.Findings;
    const bool sampled = samples != u"0"_qs;
    EXPECT_EQ(csv.out.startsWith("kind,file,line,instance,variant,overtime,idle_time,scheduled,cancelled,planned_"
                                 "time,cancelled_time,reason,message,p_any_overtime,expected_overtime,at_risk" +
                                 QByteArray(sampled ? ",mc_p_any_overtime,mc_p_any_overtime_se\r\n" : "\r\n")),
              true)
        << csv.out.left(300).toStdString();

    int figures = 0, others = 0;
    for (const QJsonObject &o : Objects(jsonl.out)) {
      if (!HasFigures(o)) {
        EXPECT_FALSE(o.contains(u"risk"_qs)) << o[u"kind"_qs].toString().toStdString();
        ++others;
        continue;
      }
      ++figures;
      const QJsonObject line = o[u"risk"_qs].toObject();
      std::set<QString> lineKeys = kLineRiskKeys, orKeys = kORRiskKeys;
      EXPECT_EQ(line[u"method"_qs].toString(), method);
      if (method == u"accurate"_qs)
        orKeys.insert(u"error"_qs); // the examples' ORs all fit the grid
      if (sampled) {
        lineKeys.insert(u"mc"_qs);
        orKeys.insert(u"mc"_qs);
        EXPECT_EQ(Keys(line[u"mc"_qs].toObject()), (std::set<QString>{u"p_any_overtime"_qs, u"p_any_overtime_se"_qs}));
      }
      EXPECT_EQ(Keys(line), lineKeys);
      for (const QJsonValue room : o[u"ors"_qs].toArray()) {
        const QJsonObject r = room.toObject()[u"risk"_qs].toObject();
        EXPECT_EQ(Keys(r), orKeys);
        if (sampled) {
          EXPECT_EQ(Keys(r[u"mc"_qs].toObject()),
                    (std::set<QString>{u"p_overtime"_qs, u"p_overtime_se"_qs, u"expected_overtime"_qs,
                                       u"expected_overtime_se"_qs}));
        }
      }
    }
    EXPECT_GE(figures, 3);
    EXPECT_GE(others, 3);
  }
  // Without --risk, none of it.
  const TCheckResult plain = RunCheckInProcess(QStringList{u"--format"_qs, u"jsonl"_qs} + base);
  EXPECT_FALSE(plain.out.contains("\"risk\":"));
}

// Loads whose figures follow in closed form, each in an OR of its own line.
TEST_F(Risk, FiguresOfKnownLoads) {
  Instance(u"known"_qs, 1,
           "1\t5.8\t0.35\t60\n"   // one random surgery
           "2\t-0.7\t0,25\t15\n"  // a small one
           "3\t5\t0\t100\n"       // fixed: exp(5) + 100
           "4\t0\t0\t300\n"       // fixed 301, twice below
           "4\t0\t0\t200\n"       // the same number on a second line counts too
           "5\t5.5\t-0.4\t10\n"); // a negative P2 is its absolute value
  Write(u"k.sol"_qs, "known\t1\n"
                     "known\t3\n"
                     "known\t4\n"
                     "known\t\n"
                     "known\t5 77\n"); // 77 is not in the instance: it adds nothing
  const QList<QJsonObject> objects = Json({u"--risk"_qs, u"--variant"_qs, u"A"_qs, u"k.sol"_qs});
  ASSERT_EQ(objects.size(), 6);
  const auto risk = [&](int line) { return objects[line][u"ors"_qs].toArray()[0].toObject()[u"risk"_qs].toObject(); };

  // One random surgery: the exact shifted log-normal tail, mean and deviation.
  {
    const double mu = 5.8, s = 0.35, shift = 60, k = 480 - shift;
    const QJsonObject r = risk(0);
    const double p = UpperTail((std::log(k) - mu) / s);
    EXPECT_NEAR(r[u"p_overtime"_qs].toDouble(), p, 1e-12 * p);
    EXPECT_NEAR(r[u"mean"_qs].toDouble(), shift + std::exp(mu + s * s / 2), 1e-9);
    EXPECT_NEAR(r[u"sd"_qs].toDouble(), std::sqrt(std::expm1(s * s) * std::exp(2 * mu + s * s)), 1e-9);
    // E[(X - k)+] of a log-normal X, and its quantiles.
    const double eo = std::exp(mu + s * s / 2) * UpperTail((std::log(k) - mu - s * s) / s) - k * p;
    EXPECT_NEAR(r[u"expected_overtime"_qs].toDouble(), eo, 1e-9 * eo);
    EXPECT_NEAR(r[u"p90"_qs].toDouble(), shift + std::exp(mu + s * 1.2815515655446004), 1e-9);
    EXPECT_NEAR(r[u"p10"_qs].toDouble(), shift + std::exp(mu - s * 1.2815515655446004), 1e-9);
    EXPECT_TRUE(r[u"at_risk"_qs].toBool()); // p is about 0.33
    EXPECT_EQ(objects[0][u"risk"_qs].toObject()[u"p_any_overtime"_qs].toDouble(), r[u"p_overtime"_qs].toDouble());
  }
  // Fixed loads: below capacity, then above it (the number's two lines add up).
  for (const auto &[line, over] : {std::pair{1, false}, std::pair{2, true}}) {
    SCOPED_TRACE(line);
    const QJsonObject r = risk(line);
    const double load = line == 1 ? std::exp(5.0) + 100 : 502;
    EXPECT_NEAR(r[u"mean"_qs].toDouble(), load, 1e-9);
    EXPECT_EQ(r[u"sd"_qs].toDouble(), 0);
    EXPECT_EQ(r[u"p_overtime"_qs].toDouble(), over ? 1 : 0);
    EXPECT_NEAR(r[u"expected_overtime"_qs].toDouble(), over ? load - 480 : 0, 1e-9);
    EXPECT_NEAR(r[u"expected_idle_time"_qs].toDouble(), over ? 0 : 480 - load, 1e-9);
    EXPECT_EQ(r[u"p10"_qs].toDouble(), r[u"p90"_qs].toDouble());
  }
  // An empty OR: nothing at all.
  const QJsonObject empty = risk(3);
  for (const QString &key : {u"mean"_qs, u"sd"_qs, u"p_overtime"_qs, u"expected_overtime"_qs})
    EXPECT_EQ(empty[key].toDouble(), 0) << key.toStdString();
  EXPECT_EQ(empty[u"expected_idle_time"_qs].toDouble(), 480);
  // |P2| and the unknown number.
  const QJsonObject negative = risk(4);
  EXPECT_NEAR(negative[u"mean"_qs].toDouble(), 10 + std::exp(5.5 + 0.08), 1e-9);
  EXPECT_EQ(objects[4][u"unknown_surgeries"_qs].toArray(), QJsonArray{77});
}

// The planned surgeries reach the figures through a table when the numbers
// are dense and each has one line, else by search or line by line: the same
// figures either way, unknown numbers (in a gap of the table, and beyond it) adding nothing.
TEST_F(Risk, EveryWayToTheTermsGivesTheSameFigures) {
  const char *lines = "1\t5.8\t0.35\t60\n"
                      "2\t4.1\t0.5\t15\n"
                      "3\t5\t0\t100\n"
                      "5\t5.5\t0.4\t10\n";
  Instance(u"dense"_qs, 2, lines);
  Instance(u"sparse"_qs, 2, QByteArray(lines) + "100000\t1\t0.1\t1\n");
  Instance(u"repeated"_qs, 2, QByteArray(lines) + "6\t1\t0.1\t1\n6\t1\t0.1\t1\n");
  QByteArray solution;
  for (const char *name : {"dense", "sparse", "repeated"})
    solution += QByteArray(name) + "\t1 4 2\t5 3 9\n";
  Write(u"ways.sol"_qs, solution);
  const QList<QJsonObject> objects = Json({u"--risk"_qs, u"--variant"_qs, u"B"_qs, u"ways.sol"_qs});
  ASSERT_EQ(objects.size(), 4);
  const auto figures = [&](int line) {
    QJsonArray ors;
    for (const QJsonValue OR : objects[line][u"ors"_qs].toArray())
      ors.append(OR.toObject()[u"risk"_qs]);
    return QJsonObject{{u"ors"_qs, ors}, {u"line"_qs, objects[line][u"risk"_qs]}};
  };
  EXPECT_GT(figures(0)[u"ors"_qs].toArray()[1].toObject()[u"sd"_qs].toDouble(), 0);
  EXPECT_EQ(figures(1), figures(0));
  EXPECT_EQ(figures(2), figures(0));
}

TEST_F(Risk, SameSeedSameBytesOtherSeedOtherSamples) {
  Instance(u"inst"_qs, 3, "1\t5\t0.3\t10\n2\t4.8\t0.5\t20\n3\t5.2\t0.2\t0\n4\t4\t0.4\t30\n5\t5.1\t0.3\t5\n");
  Write(u"a.sol"_qs, "inst\t1 2\t3\t4 5\ninst\t1 2 3\t4 5\t\ninst\t1\t2\t3 4 5\n");
  Write(u"b.sol"_qs, "inst\t1 2\t3\t4 5\ninst\t5\t4\t3 2 1\n");
  QDir(dir.path()).mkdir(u"sub"_qs);
  QFile::copy(dir.filePath(u"a.sol"_qs), dir.filePath(u"sub/a.sol"_qs));
  const auto run = [&](const QString &seed, const QStringList &files, const QString &jobs = u"1"_qs) {
    const TCheckResult r = Run(
        QStringList{u"--format"_qs, u"jsonl"_qs, u"--samples"_qs, u"2000"_qs, u"--seed"_qs, seed, u"--jobs"_qs, jobs} +
        files);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return r.out;
  };
  const QByteArray once = run(u"7"_qs, {u"a.sol"_qs, u"b.sol"_qs});
  EXPECT_EQ(run(u"7"_qs, {u"a.sol"_qs, u"b.sol"_qs}), once);
  EXPECT_EQ(run(u"7"_qs, {u"a.sol"_qs, u"b.sol"_qs}, u"2"_qs), once);

  // A line's figures follow from the seed, the file's bare name and the line alone.
  const auto byLine = [](const QByteArray &jsonl) {
    std::map<std::pair<QString, int>, QJsonObject> lines;
    for (const QJsonObject &o : Objects(jsonl))
      if (HasFigures(o))
        lines[{o[u"file"_qs].toString(), o[u"line"_qs].toInt()}] = o;
    return lines;
  };
  const auto first = byLine(once);
  const auto reordered = byLine(run(u"7"_qs, {u"b.sol"_qs, u"sub/a.sol"_qs}, u"2"_qs));
  ASSERT_EQ(first.size(), 5u);
  for (const auto &[key, o] : first) {
    QJsonObject moved = reordered.at(key);
    EXPECT_EQ(moved[u"ors"_qs], o[u"ors"_qs]) << key.first.toStdString() << ':' << key.second;
    EXPECT_EQ(moved[u"risk"_qs], o[u"risk"_qs]);
  }
  // Line 1 of a.sol and of b.sol plan the same: the same analytic figures, other samples.
  const QJsonObject a1 = first.at({u"a.sol"_qs, 1})[u"risk"_qs].toObject();
  const QJsonObject b1 = first.at({u"b.sol"_qs, 1})[u"risk"_qs].toObject();
  EXPECT_EQ(a1[u"p_any_overtime"_qs], b1[u"p_any_overtime"_qs]);
  EXPECT_NE(a1[u"mc"_qs], b1[u"mc"_qs]);

  // Another seed: the same analytic figures, other sampled ones.
  const auto other = byLine(run(u"8"_qs, {u"a.sol"_qs, u"b.sol"_qs}));
  for (const auto &[key, o] : first) {
    const QJsonObject mine = o[u"risk"_qs].toObject(), theirs = other.at(key)[u"risk"_qs].toObject();
    EXPECT_EQ(mine[u"p_any_overtime"_qs], theirs[u"p_any_overtime"_qs]);
    EXPECT_NE(mine[u"mc"_qs], theirs[u"mc"_qs]) << key.first.toStdString() << ':' << key.second;
  }
}

// Parameters far outside any instance's range: finite numbers the schema
// accepts, a note for what saturated, and the rows of the run without --risk.
TEST_F(Risk, AbsurdParametersGiveFiniteFiguresAndANote) {
  const struct {
    const char *name;
    QByteArray surgery;
    bool saturated;
  } cases[] = {
      {"variance beyond a double", "1\t0\t30\t5\n", true}, // sd = exp(900)
      {"spread 1e6", "1\t-5e11\t1e6\t5\n", true},          // mean 6, sd beyond any double
      {"underflowing scale", "1\t-800\t0.5\t5\n", false},  // exp(P1) is 0 in a double
      {"huge shift", "1\t0\t0.1\t1e307\n2\t0\t0.1\t1e307\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Instance(u"odd"_qs, 2, c.surgery + "9\t4\t0.2\t10\n");
    Write(u"o.sol"_qs, c.surgery.count('\n') == 2 ? "odd\t1 2\t9\n" : "odd\t1\t9\n");
    for (const QString &samples : {u"0"_qs, u"300"_qs}) {
      const QStringList args{u"--risk"_qs, u"--samples"_qs, samples, u"--explain"_qs, u"o.sol"_qs};
      const TCheckResult text = Run({u"o.sol"_qs});
      const TCheckResult riskText = Run(args);
      EXPECT_EQ(riskText.out, text.out);
      const TCheckResult r = Run(QStringList{u"--format"_qs, u"jsonl"_qs} + args);
      EXPECT_EQ(r.status, 0);
      const TValidation v = ValidateJsonLines(r.out, &text.out);
      EXPECT_EQ(v.Status, 0) << v.Findings;
      for (const char *word : {"null", "nan", "inf", "NaN", "Infinity"})
        EXPECT_FALSE(r.out.contains(word)) << word << " in " << r.out.toStdString();
      const QJsonObject risk = Objects(r.out)[0][u"ors"_qs].toArray()[0].toObject()[u"risk"_qs].toObject();
      EXPECT_EQ(risk[u"sd"_qs].toDouble() == DBL_MAX, c.saturated);
      EXPECT_EQ(r.err.contains("risk figures go beyond the range of a double: such figures are shown as "
                               "+-1.7976931348623157e+308"),
                c.saturated)
          << r.err.toStdString();
    }
  }
  // Beyond what the rows can add up, the run's own failure, with or without --risk.
  Instance(u"odd"_qs, 1, "1\t700\t30\t5\n");
  Write(u"o.sol"_qs, "odd\t1\n");
  const TCheckResult plain = Run({u"--format"_qs, u"jsonl"_qs, u"o.sol"_qs});
  const TCheckResult risky = Run({u"--format"_qs, u"jsonl"_qs, u"--risk"_qs, u"--samples"_qs, u"10"_qs, u"o.sol"_qs});
  EXPECT_EQ(plain.status, 3);
  EXPECT_EQ(risky.status, plain.status);
  EXPECT_EQ(risky.out, plain.out);
  EXPECT_EQ(risky.err, plain.err);
}

TEST_F(Risk, ExplainNotesEachORAtRiskAndLeavesTheOtherDiagnostics) {
  const QString examples = ExamplesDir();
  const QStringList base{u"--variant"_qs,
                         u"A"_qs,
                         u"--instances"_qs,
                         examples,
                         examples + u"/verdicts.sol"_qs,
                         examples + u"/twice.sol"_qs};
  const TCheckResult quiet = RunCheckInProcess(QStringList{u"--explain"_qs} + base);
  const TCheckResult noted = RunCheckInProcess(QStringList{u"--explain"_qs, u"--risk"_qs} + base);
  EXPECT_EQ(noted.out, quiet.out);
  EXPECT_EQ(noted.status, quiet.status);
  const QByteArray path = QFile::encodeName(QDir::cleanPath(examples)) + "/verdicts.sol";
  // The verdict's error and note, then the risk note of the same line.
  const QByteArray line1 = path +
                           ":1: error: invalid for variant A: overtime 110.760586713025 (instance \"crowded\")\n" +
                           path + ":1: note: OR 1 planned 590.760586713025, 110.760586713025 over 480\n";
  const QByteArray risk1 = path + ":1: note: OR 1 runs over 480 with probability 0.913 (expected overtime 113)\n";
  EXPECT_TRUE(quiet.err.startsWith(line1)) << quiet.err.toStdString();
  EXPECT_TRUE(noted.err.startsWith(line1 + risk1)) << noted.err.toStdString();
  // Every other line of the diagnostics is there as before, in order; what is added is risk notes.
  QList<QByteArray> added = noted.err.split('\n');
  for (const QByteArray &line : quiet.err.split('\n')) {
    const qsizetype at = added.indexOf(line);
    ASSERT_GE(at, 0) << line.toStdString();
    added.remove(at);
  }
  EXPECT_EQ(added.size(), 2); // line 1 and line 2 of verdicts.sol
  for (const QByteArray &line : added)
    EXPECT_TRUE(line.contains(": note: OR 1 runs over 480 with probability ")) << line.toStdString();

  // Above the risk level nothing is at risk: no note, at_risk false.
  const TCheckResult high = RunCheckInProcess(QStringList{u"--explain"_qs, u"--risk-level"_qs, u"0.95"_qs} + base);
  EXPECT_EQ(high.err, quiet.err);
  // Sampled: the note gives the sampled probability and its standard error.
  const TCheckResult sampled = RunCheckInProcess(QStringList{u"--explain"_qs, u"--samples"_qs, u"100000"_qs} + base);
  EXPECT_TRUE(sampled.err.contains(path + ":1: note: OR 1 runs over 480 with probability 0.923 +- 0.000842 (sampled; "
                                          "expected overtime 113 +- 0.266)\n"))
      << sampled.err.toStdString();
}

TEST(RiskOptions, ValuesAreCheckedAndImplyRisk) {
  const QString examples = ExamplesDir();
  const QString clean = examples + u"/clean.sol"_qs;
  const struct {
    QStringList args;
    const char *error; // nullptr: accepted
  } cases[] = {
      {{u"--samples"_qs, u"-1"_qs}, "--samples must be a number from 0 to 10000000, not \"-1\""},
      {{u"--samples"_qs, u"1e3"_qs}, "--samples must be a number from 0 to 10000000, not \"1e3\""},
      {{u"--samples"_qs, u"10000001"_qs}, "--samples must be a number from 0 to 10000000, not \"10000001\""},
      {{u"--samples="_qs}, "--samples must be a number"},
      {{u"--samples"_qs, u" 5"_qs}, "--samples must be a number"},
      {{u"--samples"_qs}, "--samples must be a number from 0 to 10000000, not \"/"}, // the next argument is its value
      {{u"--seed"_qs, u"-1"_qs}, "--seed must be a number from 0 to 18446744073709551615, not \"-1\""},
      {{u"--seed"_qs, u"18446744073709551616"_qs}, "--seed must be a number from 0 to 18446744073709551615"},
      {{u"--seed"_qs, u"99999999999999999999"_qs}, "--seed must be a number"},
      {{u"--risk-level"_qs, u"1.5"_qs}, "--risk-level must be a number from 0 to 1, not \"1.5\""},
      {{u"--risk-level"_qs, u"-0.1"_qs}, "--risk-level must be a number from 0 to 1"},
      {{u"--risk-level"_qs, u"nan"_qs}, "--risk-level must be a number from 0 to 1"},
      {{u"--risk-level"_qs, u"0,1"_qs}, "--risk-level must be a number from 0 to 1"},
      {{u"--risk=yes"_qs}, "--risk takes no value"},
      {{u"--samples"_qs, u"10000000"_qs, u"--risk-level"_qs, u"1"_qs}, nullptr},
      {{u"--seed=18446744073709551615"_qs, u"--risk-level=0"_qs}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    if (!c.error) {
      // Accepted (and not run: 10^7 samples take a while): checked by --help's exit below.
      const TCheckResult r = RunCheckInProcess(c.args + QStringList{u"--help"_qs});
      EXPECT_EQ(r.status, 0) << r.err.toStdString();
      continue;
    }
    const TCheckResult r = RunCheckInProcess(c.args + QStringList{clean});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith("varnolt-check: " + QByteArray(c.error))) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith("Try 'varnolt-check --help'.\n")) << r.err.toStdString();
  }
  // Each of --samples, --seed and --risk-level alone turns the figures on.
  for (const QStringList &alone :
       {QStringList{u"--samples"_qs, u"20"_qs}, {u"--seed"_qs, u"3"_qs}, {u"--risk-level"_qs, u"0.5"_qs}}) {
    const TCheckResult r = RunCheckInProcess(QStringList{u"--format"_qs, u"jsonl"_qs, u"--instances"_qs, examples} +
                                             alone + QStringList{clean});
    EXPECT_TRUE(r.out.contains("\"risk\":{\"p_any_overtime\"")) << alone.join(u' ').toStdString();
    EXPECT_EQ(r.out.contains("\"mc\":"), alone[0] == u"--samples"_qs);
  }
}

} // namespace
