/*
 * Tests that AppendDiagnostics turns a line outcome into compiler-style text: one "path:line:
 * error:" line followed by "note:" lines. Outcomes come from SamplesOfEveryKind or are built with
 * SampleBuilder, rendered through Explained, and compared byte for byte. The tests cover every
 * sample kind, number formatting, truncated and pluralised lists, escaping of control characters
 * and broken UTF-16, reasons a file cannot be found, and instance names that are never looked up.
 */
#include "support/OutcomeSamples.h"

#include "report/Diagnostics.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Each call writes into a fresh buffer, so an expectation sees only this outcome's text; an
// outcome with nothing to report yields "".
std::string Explained(const TLineOutcome &o) {
  QByteArray out;
  AppendDiagnostics(out, o);
  return out.toStdString();
}

TEST(Diagnostics, ErrorsAndNotes) {
  // Keyed by name through operator[], so a later sample with the same name would replace an
  // earlier one.
  std::map<std::string, std::unique_ptr<TSample>> samples;
  for (auto &s : SamplesOfEveryKind())
    samples[s->Name] = std::move(s);
  // An empty expected text means that kind writes no diagnostic at all.
  const struct {
    const char *sample;
    const char *text;
  } cases[] = {
      {"InvalidOvertime", "/data/run/verdicts.sol:1: error: invalid for variant A: overtime 32.75 (instance "
                          "\"crowded\")\n"
                          "/data/run/verdicts.sol:1: note: OR 1 planned 512.25, 32.25 over 480\n"
                          "/data/run/verdicts.sol:1: note: OR 3 planned 480.5, 0.5 over 480\n"},
      {"InvalidCancelled", "/data/run/verdicts.sol:2: error: invalid for variant B: 2 surgeries not scheduled "
                           "(instance \"crowded\")\n"
                           "/data/run/verdicts.sol:2: note: not scheduled: 1, 2\n"},
      {"Duplicate", "/data/run/twice.sol:1: error: a surgery is planned more than once (instance \"tiny\")\n"
                    "/data/run/twice.sol:1: note: surgery 17 is planned in OR 2 and OR 5\n"
                    "/data/run/twice.sol:1: note: surgery 3 is planned in OR 1 (twice) and OR 4\n"},
      {"MissingInstance", "/data/run/missing.sol:4: error: instance \"nowhere\" not found\n"
                          "/data/run/missing.sol:4: note: no file /data/instances/nowhere.txt\n"
                          "/data/run/missing.sol:4: note: no file /data/run/nowhere.txt\n"},
      {"Result", ""},
      {"UnreadableLine", ""},
      {"MissingSolutionFile", "/data/run/gone.sol: error: solution file \"/data/run/gone.sol\" cannot be found\n"},
      {"TooManyErrors", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sample);
    // ASSERT stops this case with the sample's name in the trace, before at() would throw
    // std::out_of_range for an unknown name.
    ASSERT_TRUE(samples.count(c.sample));
    EXPECT_EQ(Explained(samples.at(c.sample)->Outcome), c.text);
  }
  // A failure a line caused is an error there; what could not be read is the
  // command line's own test, end to end.
  EXPECT_EQ(Explained(FailureSample()->Outcome), "/data/run/s.sol:2: error: List index out of bounds (1)\n");
}

TEST(Diagnostics, NotesReadTheRowsFifteenDigitsWithADot) {
  // 1600/3 is about 533.33 planned in one OR, so the overtime over 480 is about 53.33. Both print
  // with 15 significant digits, and the double's rounding error shows in the last digit:
  // 533.333333333333 and 53.3333333333334.
  auto sample = SampleBuilder("Thirds", OutcomeKind::Invalid, u"s.sol"_qs, u"/d/s.sol"_qs, 3)
                    .Instance(u"i"_qs)
                    .Figures(0, 1600.0 / 3 - 480, 0, 1, 0, 1600.0 / 3, 0)
                    .OR({1}, 1600.0 / 3)
                    .ReasonOvertime(true)
                    .Separator(u',')
                    .Done();
  EXPECT_EQ(Explained(sample->Outcome), "/d/s.sol:3: error: invalid for variant A: overtime 53.3333333333334 "
                                        "(instance \"i\")\n"
                                        "/d/s.sol:3: note: OR 1 planned 533.333333333333, 53.3333333333334 over 480\n");
}

TEST(Diagnostics, ListsAndCounts) {
  std::vector<int32_t> many;
  for (int32_t k = 1; k <= 25; ++k)
    many.push_back(k);
  // 25 cancelled surgeries: the note lists the first 20 and sums up the remaining 25 - 20 = 5 as
  // "and 5 more".
  auto longList = SampleBuilder("Many", OutcomeKind::Invalid, u"s.sol"_qs, u"/d/s.sol"_qs, 1)
                      .Instance(u"i"_qs)
                      .Figures(1, 0, 480, 0, 25, 0, 250)
                      .CancelledSurgeries(many)
                      .Done();
  EXPECT_EQ(Explained(longList->Outcome),
            "/d/s.sol:1: error: invalid for variant B: 25 surgeries not scheduled (instance \"i\")\n"
            "/d/s.sol:1: note: not scheduled: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 "
            "and 5 more\n");
  // A count of one takes the singular "surgery", and a negative id is printed as it stands.
  auto one = SampleBuilder("One", OutcomeKind::Invalid, u"s.sol"_qs, u"/d/s.sol"_qs, 1)
                 .Instance(u"i"_qs)
                 .Figures(1, 0, 480, 0, 1, 0, 10)
                 .CancelledSurgeries({-7})
                 .Done();
  EXPECT_EQ(Explained(one->Outcome), "/d/s.sol:1: error: invalid for variant B: 1 surgery not scheduled (instance "
                                     "\"i\")\n"
                                     "/d/s.sol:1: note: not scheduled: -7\n");
  // Three placements in OR 3 collapse to "(3 times)"; three different ORs are joined with ", " and
  // a final " and ".
  auto thrice = SampleBuilder("Thrice", OutcomeKind::Duplicate, u"s.sol"_qs, u"/d/s.sol"_qs, 2)
                    .Instance(u"i"_qs)
                    .Duplicate(5, {3, 3, 3})
                    .Duplicate(6, {1, 2, 4})
                    .Done();
  EXPECT_EQ(Explained(thrice->Outcome), "/d/s.sol:2: error: a surgery is planned more than once (instance \"i\")\n"
                                        "/d/s.sol:2: note: surgery 5 is planned in OR 3 (3 times)\n"
                                        "/d/s.sol:2: note: surgery 6 is planned in OR 1, OR 2 and OR 4\n");
}

TEST(Diagnostics, HostileNamesStayOnTheirLine) {
  const QString path = QStringLiteral("/d/a\nb\x1b[31m\u0085.sol");
  // The lone surrogate 0xD800 in the instance name is written as the replacement character, while
  // the valid emoji in the tried path passes through as UTF-8.
  auto sample = SampleBuilder("Hostile", OutcomeKind::MissingInstance, u"s.sol"_qs, path, 2)
                    .Instance(QStringLiteral("x\ry%1").arg(QChar(0xD800)))
                    .Tried(u"/i/x\ry\U0001F600.txt"_qs)
                    .Done();
  EXPECT_EQ(Explained(sample->Outcome),
            "/d/a\\nb\\x1B[31m\\u0085.sol:2: error: instance \"x\\ry\xef\xbf\xbd\" not found\n"
            "/d/a\\nb\\x1B[31m\\u0085.sol:2: note: no file /i/x\\ry\xf0\x9f\x98\x80.txt\n");
}

TEST(Diagnostics, SayWhyAFileCannotBeFound) {
  // The 300-character component makes the note add its reason in parentheses after the path.
  const QString tooLong = u"/d/"_qs + QString(300, u'x') + u".txt"_qs;
  auto instance = SampleBuilder("Long", OutcomeKind::MissingInstance, u"s.sol"_qs, u"/d/s.sol"_qs, 1)
                      .Instance(u"i"_qs)
                      .Tried(tooLong)
                      .Done();
  EXPECT_EQ(Explained(instance->Outcome), "/d/s.sol:1: error: instance \"i\" not found\n"
                                          "/d/s.sol:1: note: no file " +
                                              tooLong.toStdString() + " (the path is longer than the system takes)\n");
  for (const QString &why : {u"it is a folder"_qs, u"the path is longer than the system takes"_qs}) {
    auto file = SampleBuilder("Gone", OutcomeKind::MissingSolutionFile, u"s.sol"_qs, u"/d/s.sol"_qs, 0).Done();
    file->Outcome.NotReadable = why;
    EXPECT_EQ(Explained(file->Outcome), "/d/s.sol: error: solution file \"/d/s.sol\" cannot be found\n"
                                        "/d/s.sol: note: " +
                                            why.toStdString() + "\n");
  }
}

TEST(Diagnostics, NamesThatAreNeverLookedUp) {
  // The third name holds an embedded NUL; the explicit length of 3 keeps it, where a C-string
  // constructor would stop at it.
  const QString names[] = {u"../etc/passwd"_qs, u"a\\b"_qs, QStringView(u"a\0b", 3).toString()};
  for (const QString &name : names) {
    auto sample = SampleBuilder("Confined", OutcomeKind::MissingInstance, u"s.sol"_qs, u"/d/s.sol"_qs, 1)
                      .Instance(name)
                      .Tried(u"/i/"_qs + name + u".txt"_qs)
                      .Done();
    QString shown = name;
    // The error line shows NUL as \0, and the note explains the refusal instead of naming the
    // tried path.
    shown.replace(QChar(u'\0'), u"\\0"_qs);
    EXPECT_EQ(Explained(sample->Outcome),
              "/d/s.sol:1: error: instance \"" + shown.toStdString() +
                  "\" not found\n"
                  "/d/s.sol:1: note: an instance name with \"/\", \"\\\" or a NUL character is never looked up\n");
  }
}

} // namespace
