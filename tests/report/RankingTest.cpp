// The ranking collector on hand-made lines whose ranks are known: ties,
// classes, both variants, descending and risk keys, scores and gaps, the
// standings, best-known values, and collectors of single files absorbed into
// one giving what one collector of all gives.
#include "report/Ranking.h"
#include "support/QtPrinters.h"
#include "support/RankedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace {

// One judged line: its file (index), line, instance, kind and figures.
struct TLine {
  // Index into the fixture's files. Feed uses it to pick the outcome's name and path, and it is
  // also passed as the file number to Ranking::Outcome.
  uint32_t File;
  int64_t Line;
  const char *Instance;
  OutcomeKind Kind;
  // The figures default to zero, so a row can stop after the fields it needs, as the duplicate
  // rows like {0, 1, "x", D} do.
  double Overtime = 0, IdleTime = 0;
  int32_t Scheduled = 0, Cancelled = 0;
  double PlannedTime = 0, CancelledTime = 0;
  // These two go into the TLineRisk that Feed passes with every line, not into the outcome.
  double PAnyOvertime = 0, ExpectedOvertime = 0;
};

// Single-letter kinds keep each table row on one line.
constexpr OutcomeKind R = OutcomeKind::Result, I = OutcomeKind::Invalid, D = OutcomeKind::Duplicate;

class RankingTest : public ::testing::Test {
protected:
  // Four files, a to d. A file that no line names still gets a standing, as c and d show in
  // several tests. Standings strips the last four characters, so each name ends in ".sol".
  std::vector<TRankedFile> files{{u"a.sol"_qs, u"/s/a.sol"_qs},
                                 {u"b.sol"_qs, u"/s/b.sol"_qs},
                                 {u"c.sol"_qs, u"/s/c.sol"_qs},
                                 {u"d.sol"_qs, u"/s/d.sol"_qs}};
  // A deque keeps earlier elements in place when emplace_back adds one, so views into strings fed
  // earlier stay valid; a vector could reallocate and leave them dangling.
  std::deque<QString> strings; // what the outcomes' views point into

  // Turns a TLine into a TLineOutcome and a TLineRisk and hands both to the ranking, keeping the
  // path and instance strings it builds in strings.
  void Feed(Ranking &ranking, const TLine &l) {
    TLineOutcome o;
    o.Kind = l.Kind;
    o.File = files[l.File].Name;
    o.Path = strings.emplace_back(files[l.File].Path);
    o.Line = l.Line;
    o.Instance = strings.emplace_back(QString::fromLatin1(l.Instance));
    // The instance path is "/i/<instance>.txt", which the field test checks as "/i/z.txt".
    o.InstancePath = strings.emplace_back(u"/i/"_qs + QString::fromLatin1(l.Instance) + u".txt"_qs);
    o.Overtime = l.Overtime;
    o.IdleTime = l.IdleTime;
    o.Scheduled = l.Scheduled;
    o.Cancelled = l.Cancelled;
    o.PlannedTime = l.PlannedTime;
    o.CancelledTime = l.CancelledTime;
    TLineRisk risk;
    risk.PAnyOvertime = l.PAnyOvertime;
    risk.ExpectedOvertime = l.ExpectedOvertime;
    // The risk is passed for every line, and it is zero unless the row sets it.
    ranking.Outcome(l.File, o, &risk);
  }

  // The JSON lines of a ranking of these lines.
  QByteArray Rank(int variant, std::vector<TRankKeyChoice> keys, const std::vector<TLine> &lines,
                  const TBestKnown *bestKnown = nullptr) {
    // Variant 1 is B and 0 is A, as the JSON's "variant" field shows. Finish runs after every line
    // is fed and before the JSON is written.
    Ranking ranking(variant, std::move(keys));
    for (const TLine &l : lines)
      Feed(ranking, l);
    ranking.Finish(files, bestKnown);
    QByteArray out;
    ranking.AppendJson(out);
    return out;
  }

  // Splits on LF and skips the empty piece after the final LF, keeping the objects whose "kind"
  // matches. A line that does not parse fails the test but does not stop it.
  static std::vector<QJsonObject> Objects(const QByteArray &jsonl, const char *kind) {
    std::vector<QJsonObject> objects;
    for (const QByteArray &line : jsonl.split('\n')) {
      if (line.isEmpty())
        continue;
      QJsonParseError error;
      const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
      EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
      if (o[u"kind"].toString() == QLatin1String(kind))
        objects.push_back(o);
    }
    return objects;
  }

  // The rows of one instance's ranking, in the "file:line rank status" form the expectations use,
  // such as "a:2 1 valid".
  static QStringList Entries(const QByteArray &jsonl, const char *instance) {
    return RankedEntries(Objects(jsonl, "ranking"), instance);
  }

  // place is the zero-based position in the entries array, not the rank, so tied entries have
  // distinct places. An unknown instance gives an empty object.
  static QJsonObject Entry(const QByteArray &jsonl, const char *instance, int place) {
    for (const QJsonObject &r : Objects(jsonl, "ranking"))
      if (r[u"instance"].toString() == QLatin1String(instance))
        return r[u"entries"].toArray()[place].toObject();
    return {};
  }

  // The standings in order as "file rank lines valid best mean_rank score".
  static QStringList Standings(const QByteArray &jsonl) {
    // chopped(4) drops ".sol". A standing without mean_rank, such as a file that answered nothing,
    // shows "-".
    QStringList out;
    for (const QJsonObject &s : Objects(jsonl, "standing"))
      out.append(QStringLiteral("%1 r%2 lines %3 valid %4 best %5 mean %6 score %7")
                     .arg(s[u"file"].toString().chopped(4))
                     .arg(s[u"rank"].toInteger())
                     .arg(s[u"lines"].toInteger())
                     .arg(s[u"valid"].toInteger())
                     .arg(s[u"best"].toInteger())
                     .arg(s.contains(u"mean_rank") ? QString::number(s[u"mean_rank"].toDouble()) : u"-"_qs)
                     .arg(s[u"score"].toDouble()));
    return out;
  }
};

// The default keys per variant. For A they are cancelled, cancelled_time and idle_time, as the
// field test shows.
const std::vector<TRankKeyChoice> kB = DefaultRankKeys(1), kA = DefaultRankKeys(0);

TEST_F(RankingTest, EqualLinesShareARankAndTheNextSkips) {
  // Variant B's keys: overtime, then idle time.
  const QByteArray json = Rank(1, kB,
                               {{0, 1, "x", R, 220, 180},
                                {1, 1, "x", R, 40, 0},
                                {2, 1, "x", R, 120, 80},
                                {3, 1, "x", R, 120, 80},
                                {3, 2, "x", R, 120, 90}, // equal overtime, more idle time
                                {0, 2, "x", R, 40, 0}});
  // Ties keep file order, not feed order: a:2 is fed last yet is listed before b:1, both at (40,
  // 0) and rank 1. c:1 and d:1 share rank 3, so there is no rank 4, and d:2 takes rank 5 on its
  // higher idle time.
  EXPECT_EQ(Entries(json, "x"), (QStringList{u"a:2 1 valid"_qs, u"b:1 1 valid"_qs, u"c:1 3 valid"_qs, u"d:1 3 valid"_qs,
                                             u"d:2 5 valid"_qs, u"a:1 6 valid"_qs}));
  // Gaps and scores on the first key, against the best valid line's 40.
  const QJsonObject c = Entry(json, "x", 2);
  // Worked from c:1: gap 120 - 40 = 80, gap_pct 80 / 40 * 100 = 200, and score best / own = 40 /
  // 120.
  EXPECT_EQ(c[u"values"].toArray(), (QJsonArray{120, 80}));
  EXPECT_EQ(c[u"gap"].toDouble(), 80);
  EXPECT_EQ(c[u"gap_pct"].toDouble(), 200);
  EXPECT_EQ(c[u"score"].toDouble(), 40.0 / 120);
  // The first entry is the best itself, so its score is 40 / 40.
  EXPECT_EQ(Entry(json, "x", 0)[u"score"].toDouble(), 1);
}

TEST_F(RankingTest, ValidThenInvalidByDistanceToFeasibilityThenDuplicates) {
  // Variant B: invalid lines by cancelled surgeries, then cancelled time, whatever their rank keys say.
  const std::vector<TLine> b = {{0, 1, "x", D},
                                {0, 2, "x", I, 0, 500, 2, 2, 0, 700},
                                {1, 1, "x", I, 0, 100, 3, 1, 0, 400},
                                {1, 2, "x", R, 300, 0},
                                {2, 1, "x", I, 0, 0, 3, 1, 0, 300},
                                {2, 2, "x", D},
                                {3, 1, "x", I, 0, 999, 3, 1, 0, 300}};
  // c:1 and d:1 both have one cancelled surgery and 300 of cancelled time, so they tie at rank 2
  // though d:1 has 999 of idle time. b:1's 400 puts it at rank 4 and a:2's two cancelled at rank
  // 5. Both duplicates share rank 6 at the end.
  const QByteArray json = Rank(1, kB, b);
  EXPECT_EQ(Entries(json, "x"),
            (QStringList{u"b:2 1 valid"_qs, u"c:1 2 invalid"_qs, u"d:1 2 invalid"_qs, u"b:1 4 invalid"_qs,
                         u"a:2 5 invalid"_qs, u"a:1 6 duplicate"_qs, u"c:2 6 duplicate"_qs}));
  const QJsonObject invalid = Entry(json, "x", 1), duplicate = Entry(json, "x", 5);
  // values still hold the rank keys' figures, here overtime 0 and idle time 0, yet the entry
  // scores 0 and has no gap.
  EXPECT_EQ(invalid[u"values"].toArray(), (QJsonArray{0, 0}));
  // The default of -1 makes a missing score fail instead of reading as 0.
  EXPECT_EQ(invalid[u"score"].toDouble(-1), 0);
  for (const char *key : {"gap", "gap_pct"})
    EXPECT_FALSE(invalid.contains(QLatin1String(key))) << key;
  for (const char *key : {"values", "gap", "gap_pct"})
    EXPECT_FALSE(duplicate.contains(QLatin1String(key))) << key;
  EXPECT_EQ(duplicate[u"score"].toDouble(-1), 0);

  // Variant A: invalid lines by their overtime alone.
  const QByteArray a = Rank(0, kA,
                            {{0, 1, "x", I, 120, 0, 4, 0, 600, 0},
                             {1, 1, "x", I, 40, 0, 4, 0, 520, 0},
                             {2, 1, "x", R, 0, 260, 3, 1, 700, 300},
                             {3, 1, "x", I, 120, 30, 4, 0, 600, 0},
                             {3, 2, "x", R, 0, 660, 2, 2, 300, 700}});
  // Among the invalid lines b:1 comes first with overtime 40. a:1 and d:1 both have 120 and tie at
  // rank 4, though d:1 has 30 of idle time.
  EXPECT_EQ(Entries(a, "x"), (QStringList{u"c:1 1 valid"_qs, u"d:2 2 valid"_qs, u"b:1 3 invalid"_qs,
                                          u"a:1 4 invalid"_qs, u"d:1 4 invalid"_qs}));
  // d:2's values are its cancelled 2, cancelled time 700 and idle time 660, the three keys of
  // variant A.
  EXPECT_EQ(Entry(a, "x", 1)[u"values"].toArray(), (QJsonArray{2, 700, 660}));
  EXPECT_EQ(Entry(a, "x", 1)[u"score"].toDouble(), 0.5); // one cancelled against two
}

TEST_F(RankingTest, AllInvalidAndOneValid) {
  // Instance "none" has only invalid lines and "one" has one valid line. b ranks 1 in both, so its
  // mean rank is 1 and its score is (0 + 1) / 2 = 0.5, because its invalid line scores 0.
  const QByteArray json = Rank(1, kB,
                               {{0, 1, "none", I, 0, 0, 1, 2, 0, 50},
                                {1, 1, "none", I, 0, 0, 1, 1, 0, 90},
                                {0, 2, "one", I, 0, 0, 1, 1, 0, 10},
                                {1, 2, "one", R, 0, 0, 3, 0, 480, 0}});
  // With no valid line the fewer cancelled surgeries win: b:1 has one against a:1's two.
  EXPECT_EQ(Entries(json, "none"), (QStringList{u"b:1 1 invalid"_qs, u"a:1 2 invalid"_qs}));
  EXPECT_EQ(Entries(json, "one"), (QStringList{u"b:2 1 valid"_qs, u"a:2 2 invalid"_qs}));
  // Best 0 and own 0: score 1, no gap_pct.
  const QJsonObject valid = Entry(json, "one", 0);
  EXPECT_EQ(valid[u"score"].toDouble(), 1);
  EXPECT_EQ(valid[u"gap"].toDouble(-1), 0);
  EXPECT_FALSE(valid.contains(u"gap_pct"));
  // The least infeasible line of "none" holds rank 1, so counts as b's best there.
  EXPECT_EQ(Standings(json), (QStringList{u"b r1 lines 2 valid 1 best 2 mean 1 score 0.5"_qs,
                                          u"a r2 lines 2 valid 0 best 0 mean 2 score 0"_qs,
                                          u"c r3 lines 0 valid 0 best 0 mean - score 0"_qs,
                                          u"d r4 lines 0 valid 0 best 0 mean - score 0"_qs}));
}

TEST_F(RankingTest, ScoresWhereTheBestIsZero) {
  // Best 0, own above it: score 0; both 0: 1.
  const QByteArray json = Rank(1, kB, {{0, 1, "x", R, 0, 10}, {1, 1, "x", R, 5, 0}, {2, 1, "x", R, 0, 20}});
  // c:1 ranks second on its idle time, but it matches the best's overtime of 0, and the score
  // looks only at the first key.
  EXPECT_EQ(Entry(json, "x", 1)[u"score"].toDouble(-1), 1);
  EXPECT_EQ(Entry(json, "x", 2)[u"score"].toDouble(-1), 0);
  // b:1 comes last with overtime 5, so its gap is 5 - 0.
  EXPECT_EQ(Entry(json, "x", 2)[u"gap"].toDouble(), 5);
}

TEST_F(RankingTest, DescendingAndRiskKeys) {
  // Most scheduled first, then least P(any OR over).
  const std::vector<TRankKeyChoice> keys{{TRankKey::Scheduled, true}, {TRankKey::PAnyOvertime, false}};
  const QByteArray json = Rank(1, keys,
                               {{0, 1, "x", R, 0, 0, 8, 0, 0, 0, 0.5, 3},
                                {1, 1, "x", R, 0, 0, 10, 0, 0, 0, 0.25, 9},
                                {2, 1, "x", R, 0, 0, 10, 0, 0, 0, 0.125, 1},
                                {3, 1, "x", R, 0, 0, 8, 0, 0, 0, 0.5, 0}});
  // c and b both schedule 10 and split on P(any) 0.125 against 0.25. a and d both schedule 8 with
  // 0.5 and tie at rank 3; their expected overtime of 3 and 0 is no key here.
  EXPECT_EQ(Entries(json, "x"),
            (QStringList{u"c:1 1 valid"_qs, u"b:1 2 valid"_qs, u"a:1 3 valid"_qs, u"d:1 3 valid"_qs}));
  const QJsonObject a = Entry(json, "x", 2);
  // values list only the chosen keys: a's scheduled 8 and its P(any) 0.5.
  EXPECT_EQ(a[u"values"].toArray(), (QJsonArray{8, 0.5}));
  EXPECT_EQ(a[u"gap"].toDouble(), -2); // first key minus the best one's
  // -2 / 10 * 100.
  EXPECT_EQ(a[u"gap_pct"].toDouble(), -20);
  EXPECT_EQ(a[u"score"].toDouble(), 0.8); // own / best for a descending key
  // A descending key is named with a leading minus.
  EXPECT_EQ(Objects(json, "ranking")[0][u"keys"].toArray(), (QJsonArray{u"-scheduled"_qs, u"p_any_overtime"_qs}));

  // Expected overtime as the only key.
  const QByteArray e = Rank(1, {{TRankKey::ExpectedOvertime, false}},
                            {{0, 1, "x", R, 0, 0, 8, 0, 0, 0, 0.5, 3}, {1, 1, "x", R, 0, 0, 10, 0, 0, 0, 0.25, 1.5}});
  // b's expected overtime of 1.5 beats a's 3, so a's score is 1.5 / 3.
  EXPECT_EQ(Entries(e, "x"), (QStringList{u"b:1 1 valid"_qs, u"a:1 2 valid"_qs}));
  EXPECT_EQ(Entry(e, "x", 1)[u"score"].toDouble(), 0.5);
}

TEST_F(RankingTest, StandingsOverFilesAnsweringSomeInstances) {
  // a answers x and y, b only x, c only y, d nothing.
  const QByteArray json = Rank(1, kB,
                               {{0, 1, "x", R, 220, 0},
                                {0, 2, "x", R, 40, 0}, // a's best entry of x
                                {0, 3, "y", R, 0, 180},
                                {1, 1, "x", R, 40, 0},
                                {1, 2, "x", I, 0, 0, 0, 1, 0, 100},
                                {2, 1, "y", R, 0, 180}});
  // a's lines on x rank 1 (a:2, tied with b:1) and 3 (a:1), and only the better counts toward best
  // and mean. b's score is (1 + 0) / 2, because an unanswered instance counts 0, while its mean
  // rank covers x alone. Its invalid b:2 counts in lines but not in valid.
  EXPECT_EQ(Entries(json, "y"), (QStringList{u"a:3 1 valid"_qs, u"c:1 1 valid"_qs}));
  // a: rank 1 in both; b: rank 1 in x; c: rank 1 in y; scores are means over both instances.
  EXPECT_EQ(Standings(json), (QStringList{u"a r1 lines 3 valid 3 best 2 mean 1 score 1"_qs,
                                          u"b r2 lines 2 valid 1 best 1 mean 1 score 0.5"_qs,
                                          u"c r3 lines 1 valid 1 best 1 mean 1 score 0.5"_qs,
                                          u"d r4 lines 0 valid 0 best 0 mean - score 0"_qs}));

  // Equal scores: the lower mean rank first; equal in both: file order. a ranks second in x
  // on its idle time, with the score of the best (the first key's).
  const QByteArray tie =
      Rank(1, kB, {{1, 1, "x", R, 10, 0}, {0, 1, "x", R, 10, 5}, {2, 1, "y", R, 10}, {3, 1, "y", R, 20}});
  // On x, b ranks 1 and a ranks 2, both scoring 10 / 10. On y, c ranks 1 and d ranks 2 with 10 /
  // 20. Each answers one instance of two, so b, c and a score 0.5 and d scores 0.25.
  EXPECT_EQ(Standings(tie), (QStringList{u"b r1 lines 1 valid 1 best 1 mean 1 score 0.5"_qs,
                                         u"c r2 lines 1 valid 1 best 1 mean 1 score 0.5"_qs,
                                         u"a r3 lines 1 valid 1 best 0 mean 2 score 0.5"_qs,
                                         u"d r4 lines 1 valid 1 best 0 mean 2 score 0.25"_qs}));
}

TEST_F(RankingTest, InstancesInOrderOfFirstAppearanceWithTheirFields) {
  // "a" appears only as a duplicate, yet it still gets a ranking of its own.
  const QByteArray json = Rank(0, kA, {{0, 1, "z", R}, {0, 2, "m", R}, {1, 1, "z", R}, {1, 2, "a", D}});
  const auto rankings = Objects(json, "ranking");
  ASSERT_EQ(rankings.size(), 3u);
  QStringList order;
  for (const QJsonObject &r : rankings)
    order.append(r[u"instance"].toString());
  EXPECT_EQ(order, (QStringList{u"z"_qs, u"m"_qs, u"a"_qs}));
  EXPECT_EQ(rankings[0][u"instance_path"].toString(), u"/i/z.txt"_qs);
  EXPECT_EQ(rankings[0][u"variant"].toString(), u"A"_qs);
  EXPECT_EQ(rankings[0][u"keys"].toArray(), (QJsonArray{u"cancelled"_qs, u"cancelled_time"_qs, u"idle_time"_qs}));
  // z's two results tie on all-zero figures, so entry 1 is b's by file order and carries b's path.
  EXPECT_EQ(rankings[0][u"entries"].toArray()[1].toObject()[u"path"].toString(), u"/s/b.sol"_qs);
  EXPECT_FALSE(rankings[0].contains(u"best_known"));
  // Rankings first, then standings, each object on its own line.
  EXPECT_TRUE(json.startsWith("{\"kind\":\"ranking\""));
  // Three rankings, plus one standing for each of the four files, each ending in LF.
  EXPECT_EQ(json.count('\n'), 3 + 4);
  EXPECT_TRUE(json.endsWith("}\n"));
}

TEST_F(RankingTest, ManyInstancesEachRankedApart) {
  // Enough instances that their table grows several times; each file answers them in an order of its own.
  constexpr int kInstances = 700;
  std::vector<std::string> names;
  for (int k = 0; k < kInstances; ++k)
    names.push_back("inst" + std::to_string(k));
  std::vector<TLine> lines;
  for (uint32_t f = 0; f < 3; ++f)
    for (int k = 0; k < kInstances; ++k) {
      // File b answers in reverse. a and c step by 3 modulo 700, which is a permutation since 3
      // and 700 share no factor, and c is offset by 2. For k = 1, a answers inst3 and c answers
      // inst5.
      const int i = f == 1 ? kInstances - 1 - k : (k * 3 + int(f)) % kInstances;
      // Overtime equals the file index, so in every instance a beats b and b beats c, giving ranks
      // 1, 2, 3. The c_str pointers stay valid because names is no longer changed.
      lines.push_back({f, k + 1, names[size_t(i)].c_str(), R, double(f), 0});
    }
  const QByteArray json = Rank(1, kB, lines);
  const auto rankings = Objects(json, "ranking");
  ASSERT_EQ(rankings.size(), size_t(kInstances));
  for (int k = 0; k < kInstances; ++k) {
    // First seen in file a's order.
    const QJsonObject &r = rankings[size_t(k)];
    // All of a's lines are fed first, so the k-th instance seen is names[k * 3 % 700].
    ASSERT_EQ(r[u"instance"].toString(), QString::fromStdString(names[size_t(k * 3 % kInstances)]));
    const QJsonArray entries = r[u"entries"].toArray();
    ASSERT_EQ(entries.size(), 3);
    for (int e = 0; e < 3; ++e)
      EXPECT_EQ(entries[e][u"rank"].toInteger(), e + 1);
  }
}

TEST_F(RankingTest, GapsToTheBestKnownValue) {
  const TBestKnown known{{u"x"_qs, 100}, {u"other"_qs, 1}};
  // x's results give 90, 100 and 130 against the known 100. d's invalid line and instance y, which
  // has no known value, get no comparison. "other" names no instance that is fed.
  const QByteArray json = Rank(
      1, kB, {{0, 1, "x", R, 90}, {1, 1, "x", R, 100}, {2, 1, "x", R, 130}, {3, 1, "x", I}, {0, 2, "y", R, 5}}, &known);
  const auto rankings = Objects(json, "ranking");
  EXPECT_EQ(rankings[0][u"best_known"].toDouble(), 100);
  EXPECT_FALSE(rankings[1].contains(u"best_known")); // no value for y
  const struct {
    int place;
    double gap;
    bool beats;
  } cases[] = {{0, -10, true}, {1, 0, false}, {2, 30, false}};
  for (const auto &c : cases) {
    const QJsonObject e = Entry(json, "x", c.place);
    EXPECT_EQ(e[u"gap_best_known"].toDouble(), c.gap) << c.place;
    // The default is the opposite of the expected value, so a missing field fails.
    EXPECT_EQ(e[u"beats_best_known"].toBool(!c.beats), c.beats) << c.place;
  }
  EXPECT_FALSE(Entry(json, "x", 3).contains(u"gap_best_known")); // invalid
  EXPECT_FALSE(Entry(json, "y", 0).contains(u"gap_best_known"));

  // A descending first key beats the value by being above it.
  const QByteArray d = Rank(1, {{TRankKey::Scheduled, true}}, {{0, 1, "x", R, 0, 0, 120}}, &known);
  EXPECT_TRUE(Entry(d, "x", 0)[u"beats_best_known"].toBool());
}

TEST_F(RankingTest, BestKnownFileKeepsTheBetterValueSortedByName) {
  Ranking ranking(1, kB);
  for (const TLine &l : std::vector<TLine>{{0, 1, "x", R, 90}, {1, 1, "y", R, 50}, {0, 2, "w", I}, {1, 2, "b,c", R, 7}})
    Feed(ranking, l);
  // Finish runs with no best-known values, and BestKnownCsv merges the given ones afterwards.
  ranking.Finish(files, nullptr);
  const TBestKnown given{{u"x"_qs, 100}, {u"y"_qs, 20}, {u"a"_qs, 1.5}};
  // x improves, y keeps the file's, w has no valid line, a is kept, "b,c" is added (quoted).
  EXPECT_EQ(ranking.BestKnownCsv(given), QByteArray("instance,value\r\na,1.5\r\n\"b,c\",7\r\nx,90\r\ny,20\r\n"));
  Ranking descending(1, {{TRankKey::Overtime, true}});
  Feed(descending, {0, 1, "x", R, 90});
  Feed(descending, {0, 1, "y", R, 50});
  descending.Finish(files, nullptr);
  // With overtime descending the higher value is kept: x keeps the given 100 over the file's 90,
  // and y keeps the file's 50 over 20.
  EXPECT_EQ(descending.BestKnownCsv(given), QByteArray("instance,value\r\na,1.5\r\nx,100\r\ny,50\r\n"));
}

TEST_F(RankingTest, StandingsCsvHoldsTheStandings) {
  Ranking ranking(1, kB);
  Feed(ranking, {1, 1, "x", R, 10});
  Feed(ranking, {0, 1, "x", R, 30});
  // The rename comes after feeding and before Finish, and the CSV shows the new name, quoted and
  // with its quotes doubled.
  files[0].Name = u"with \"quote\".sol"_qs;
  ranking.Finish(files, nullptr);
  QByteArray csv;
  ranking.AppendStandingsCsv(csv);
  // a ranks 2 on x with 30 against b's 10, scoring 10 / 30. c and d answered nothing and leave
  // mean_rank empty.
  EXPECT_EQ(csv, QByteArray("rank,file,path,lines,valid,best,mean_rank,score\r\n"
                            "1,b.sol,/s/b.sol,1,1,1,1,1\r\n"
                            "2,\"with \"\"quote\"\".sol\",/s/a.sol,1,1,0,2,0.3333333333333333\r\n"
                            "3,c.sol,/s/c.sol,0,0,0,,0\r\n"
                            "4,d.sol,/s/d.sol,0,0,0,,0\r\n"));
}

// The leaderboard shows figures rounded for reading, as the lines table
// does, and keeps the exact value in the title, which its sorting reads.
TEST_F(RankingTest, LeaderboardRoundsFiguresAndKeepsTheExactValue) {
  Ranking ranking(1, {{TRankKey::Scheduled, true}, {TRankKey::PAnyOvertime, false}});
  Feed(ranking, {0, 1, "x", R, 0, 441.3703924235905, 8, 0, 0, 0, 0.0833333333333333, 0});
  Feed(ranking, {1, 1, "x", R, 0, 0, 10, 0, 0, 0, 0.5, 0});
  Feed(ranking, {1, 1, "y", R, 0, 0, 3, 0, 0, 0, 1e-9, 0});
  Feed(ranking, {2, 1, "y", R, 0, 0, 9, 0, 0, 0, 0, 0});
  ranking.Finish(files, nullptr);
  QByteArray html;
  ranking.AppendLeaderboardHtml(html);
  // b's standing: mean rank (1 + 2) / 2 = 1.5 and score (1 + 3 / 9) / 2. c answered only y, so its
  // score is 1 / 2.
  for (const char *cell : {
           // a's line on x: a count, a probability, the gaps, the score
           "<td class=\"n\">8<td class=\"n\" title=\"0.0833333333333333\">8.33%"
           "<td class=\"n\">-2<td class=\"n\" title=\"-20\">-20.00<td class=\"n\" title=\"0.8\">0.800</tr>",
           // b's line on y, with a probability below a millionth
           "<td class=\"n\">3<td class=\"n\" title=\"1e-09\">&lt;0.0001%"
           "<td class=\"n\">-6<td class=\"n\" title=\"-66.66666666666667\">-66.67"
           "<td class=\"n\" title=\"0.3333333333333333\">0.333</tr>",
           // c's standing: one instance of two, at rank 1
           "<td>c.sol<td>/s/c.sol<td class=\"n\">1<td class=\"n\">1<td class=\"n\">1"
           "<td class=\"n\" title=\"1\">1.00<td class=\"n\" title=\"0.5\">0.500</tr>",
           // b's: ranks 1 and 2, scores 1 and 1/3
           "<td class=\"n\" title=\"1.5\">1.50<td class=\"n\" title=\"0.6666666666666666\">0.667</tr>",
       })
    EXPECT_TRUE(html.contains(cell)) << cell << "\n" << html.toStdString();
  // The pattern looks for an e right after a run of digits that follows '>', that is, in shown
  // text. The exact values in title attributes may use e-notation, as "1e-09" does.
  EXPECT_FALSE(QRegularExpression(u">-?[0-9.]+e"_qs).match(QString::fromUtf8(html)).hasMatch())
      << "no e-notation shown";
  // Checks that the sorting script falls back to a cell's shown text when the cell has no title.
  EXPECT_TRUE(html.contains("r.cells[c].title||r.cells[c].textContent"));
}

TEST_F(RankingTest, FilesCollectedApartAndAbsorbedInOrderRankAsOne) {
  // The lines mix results, invalid lines and a duplicate over three instances, and every file has
  // a line on x.
  const std::vector<TLine> lines = {{0, 1, "x", R, 30}, {0, 2, "y", I, 0, 0, 0, 2, 0, 9},
                                    {1, 1, "y", R, 5},  {1, 2, "x", R, 30},
                                    {2, 1, "z", D},     {2, 2, "x", R, 10},
                                    {3, 1, "y", R, 5},  {3, 2, "x", I, 0, 0, 0, 1, 0, 1}};
  const QByteArray whole = Rank(1, kB, lines);
  Ranking first(1, kB);
  std::vector<std::unique_ptr<Ranking>> later;
  for (uint32_t f = 1; f < 4; ++f)
    later.push_back(std::make_unique<Ranking>(1, kB));
  // l is taken by value, so changing its File leaves lines as they were fed to whole.
  for (TLine l : lines) {
    if (l.File == 0) {
      Feed(first, l);
      continue;
    }
    const uint32_t k = l.File;
    l.File = 0; // each file's own collector counts from 0
    Feed(*later[k - 1], l);
  }
  for (uint32_t f = 1; f < 4; ++f)
    first.Absorb(*later[f - 1], f);
  first.Finish(files, nullptr);
  QByteArray absorbed;
  first.AppendJson(absorbed);
  // Byte-for-byte equality covers the ranks, the tie order, the instance order and the standings.
  EXPECT_EQ(absorbed, whole);
  // Entries counts every line fed, the invalid and duplicate ones included: 8 here.
  EXPECT_EQ(first.Entries(), int64_t(lines.size()));
}

TEST(RankKeys, ParsedOrRefusedWithTheReason) {
  // A leading minus makes a key descending. Names are case-sensitive, and a lone minus is an empty
  // key. The risk keys need risk set, and a key named twice is refused even with opposite
  // directions.
  const struct {
    const char *list;
    bool risk;
    const char *error; // empty when accepted
    std::vector<TRankKeyChoice> keys;
  } cases[] = {
      {"overtime", false, "", {{TRankKey::Overtime, false}}},
      {"-scheduled,cancelled_time", false, "", {{TRankKey::Scheduled, true}, {TRankKey::CancelledTime, false}}},
      {"p_any_overtime,-expected_overtime",
       true,
       "",
       {{TRankKey::PAnyOvertime, false}, {TRankKey::ExpectedOvertime, true}}},
      {"idle_time,planned_time,cancelled",
       false,
       "",
       {{TRankKey::IdleTime, false}, {TRankKey::PlannedTime, false}, {TRankKey::Cancelled, false}}},
      {"overtime,idle",
       false,
       "unknown key \"idle\"; the keys are overtime, idle_time, scheduled, cancelled, planned_time, cancelled_time, "
       "p_any_overtime, expected_overtime",
       {}},
      {"Overtime",
       false,
       "unknown key \"Overtime\"; the keys are overtime, idle_time, scheduled, cancelled, "
       "planned_time, cancelled_time, p_any_overtime, expected_overtime",
       {}},
      {"overtime,", false, "an empty key in \"overtime,\"", {}},
      {"-", false, "an empty key in \"-\"", {}},
      {"p_any_overtime", false, "the key \"p_any_overtime\" needs --risk", {}},
      {"overtime,-overtime", false, "the key \"overtime\" is named twice", {}},
  };
  for (const auto &c : cases) {
    std::vector<TRankKeyChoice> keys;
    // ParseRankKeys returns the refusal text, empty on success, and fills keys.
    EXPECT_EQ(ParseRankKeys(QString::fromLatin1(c.list), c.risk, keys), QString::fromLatin1(c.error)) << c.list;
    // keys are compared only for the accepted lists.
    if (!*c.error) {
      EXPECT_EQ(keys, c.keys) << c.list;
    }
  }
}

TEST(BestKnownFile, ReadOrRefusedNamingTheLine) {
  const struct {
    QStringList lines;
    int64_t faultLine; // 0: read
    const char *fault;
  } cases[] = {
      {{u"instance,value"_qs, u"x,12.5"_qs, u"\"y,z\",-3e2"_qs, u""_qs, u"w, 7 "_qs}, 0, ""},
      {{u"\uFEFFinstance,value"_qs, u"x,1"_qs}, 0, ""},
      {{u"instance,value"_qs}, 0, ""},
      {{}, 1, "no header row \"instance,value\""},
      {{u""_qs, u""_qs}, 2, "no header row \"instance,value\""},
      {{u"name,value"_qs, u"x,1"_qs}, 1, "the header row must be \"instance,value\""},
      {{u"instance,value,note"_qs}, 1, "the header row must be \"instance,value\""},
      {{u"instance,value"_qs, u"x,1"_qs, u"y"_qs}, 3, "a row needs 2 fields, instance and value; this one has 1"},
      {{u"instance,value"_qs, u"x,abc"_qs}, 2, "the value \"abc\" is not a number"},
      {{u"instance,value"_qs, u"x,1,5"_qs}, 2, "a row needs 2 fields, instance and value; this one has 3"},
      {{u"instance,value"_qs, u"x,\"1,5\""_qs}, 2, "the value \"1,5\" is not a number"},
      {{u"instance,value"_qs, u"x,"_qs}, 2, "the value \"\" is not a number"},
      {{u"instance,value"_qs, u"x,inf"_qs}, 2, "the value \"inf\" is not a number"},
      {{u"instance,value"_qs, u"x,nan"_qs}, 2, "the value \"nan\" is not a number"},
      {{u"instance,value"_qs, u"x,1e999"_qs}, 2, "the value \"1e999\" is not a number"},
      {{u"instance,value"_qs, u",4"_qs}, 2, "no instance name"},
      {{u"instance,value"_qs, u"x,1"_qs, u"y,2"_qs, u"x,3"_qs}, 4, "the instance \"x\" is named again"},
      {{u"instance,value"_qs, u"\"x,1"_qs}, 2, "a quoted field is not closed"},
      {{u"instance,value"_qs, u"\"x\"y,1"_qs}, 2, "text after a quoted field"},
      {{u"instance,value"_qs, u"x\"y,1"_qs}, 2, "a quote inside an unquoted field"},
  };
  for (const auto &c : cases) {
    TBestKnown values;
    // The result is an optional fault, and no value means the lines were read.
    const auto fault = ParseBestKnown(c.lines, values);
    const std::string shown = c.lines.join(u"|"_qs).toStdString();
    if (c.faultLine == 0) {
      EXPECT_FALSE(fault.has_value()) << shown << ": " << fault->What.toStdString();
      continue;
    }
    ASSERT_TRUE(fault.has_value()) << shown;
    EXPECT_EQ(fault->Line, c.faultLine) << shown;
    EXPECT_EQ(fault->What, QString::fromLatin1(c.fault)) << shown;
  }
  TBestKnown values;
  // The quoted name loses its quotes and keeps its comma, -3e2 reads as -300, and " 7 " reads as
  // 7.
  ASSERT_FALSE(ParseBestKnown({u"instance,value"_qs, u"x,12.5"_qs, u"\"y,z\",-3e2"_qs, u"w, 7 "_qs}, values));
  EXPECT_EQ(values, (TBestKnown{{u"x"_qs, 12.5}, {u"y,z"_qs, -300}, {u"w"_qs, 7}}));
}

} // namespace
