// A whole check run on arbitrary instance and solution bytes, both variants,
// both decimal separators. The same input is run in the pane, in file-only
// mode and, when asked, with a stop at an event point; the three must agree:
// the log file holds exactly the pane's lines, a stopped run's lines are a
// beginning of the full run's, and a run-ending failure is the same each time.
// The pane's run is also rendered as JSON lines: every object must parse, and
// their log arrays must be the pane's lines.
#include "FuzzSupport.h"

#include "check/CheckHost.h"
#include "check/CheckRun.h"
#include "check/LogText.h"
#include "io/TextFiles.h"
#include "report/OutcomeJson.h"
#include "support/FakeHost.h"
#include "utils/Failure.h"
#include "utils/UtilsU.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace {

const QByteArray kSplit = QByteArrayLiteral("\n--8<--\n");

using FuzzHost = FakeHost;

struct TOutcome {
  QStringList Lines;
  std::optional<QString> Failure;
};

// Renders every outcome of a run as JSON lines, the summary or the failure last.
class JsonLinesSink final : public OutcomeSink {
public:
  QByteArray jsonl;
  void Outcome(const TLineOutcome &outcome) override { AppendOutcomeJson(jsonl, outcome); }
  void RunEnded(const TRunTotals &totals) override {
    if (!totals.Failed)
      AppendSummaryJson(jsonl, totals, 2, 0);
  }
};

TOutcome Run(FuzzHost &host, OutcomeSink *sink = nullptr) {
  host.lines.clear();
  host.events = 0;
  TOutcome outcome;
  // No file watch: a run's lines are few, and an inotify instance for each
  // run would make the kernel retire one per execution, at a few dozen a second.
  struct TNoSink final : OutcomeSink {
    void Outcome(const TLineOutcome &) override {}
  } none;
  try {
    TInstanceCache cache(false);
    ProcessFile(host, sink ? *sink : none, cache);
  } catch (const PlatformError &e) {
    outcome.Failure = e.Message();
  } catch (const std::exception &e) {
    Fail("the run threw something else than PlatformError", QString::fromLocal8Bit(e.what()));
  }
  FUZZ_CHECK(host.caption == kIdleCaption, host.caption);
  outcome.Lines = host.lines;
  return outcome;
}

bool IsPlatformMessage(const QString &message) {
  static const QRegularExpression known(
      QStringLiteral("\\AList index out of bounds \\(\\d+\\)\\z|\\ARange check error\\z|\\AFloating point overflow\\z|"
                     "\\A'.*' is not a valid integer value\\z"),
      QRegularExpression::DotMatchesEverythingOption);
  return known.match(message).hasMatch();
}

// Each line one object of valid UTF-8 without raw control bytes; the log
// arrays, in order, the pane's lines after the header; the last object the
// summary, or the failure when one ended the run.
void CheckJsonLines(const QByteArray &jsonl, const TOutcome &pane) {
  FUZZ_CHECK(jsonl.endsWith('\n'), QString::fromUtf8(jsonl.right(80)));
  QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = strict(jsonl);
  FUZZ_CHECK(!strict.hasError(), QStringLiteral("the JSON lines are not valid UTF-8"));
  QStringList logLines;
  QString lastKind;
  for (const QByteArray &line : jsonl.chopped(1).split('\n')) {
    for (const char c : line)
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, Visible(QString::fromUtf8(line)));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && doc.isObject(),
               error.errorString() + u": "_qs + Visible(QString::fromUtf8(line)));
    const QJsonObject object = doc.object();
    FUZZ_CHECK(lastKind.isEmpty() || (lastKind != u"summary"_qs && lastKind != u"failure"_qs),
               QStringLiteral("an object after the ") + lastKind);
    lastKind = object.value(u"kind"_qs).toString();
    for (const QJsonValue &l : object.value(u"log"_qs).toArray())
      logLines.append(l.toString());
  }
  FUZZ_CHECK(lastKind == (pane.Failure ? u"failure"_qs : u"summary"_qs), lastKind);
  FUZZ_CHECK(logLines == pane.Lines.mid(1), QStringLiteral("the log arrays differ from the pane's lines"));
}

QString Describe(const TOutcome &o) {
  return QStringLiteral("%1 lines, failure: %2").arg(o.Lines.size()).arg(o.Failure ? Visible(*o.Failure) : u"none"_qs);
}

} // namespace

// Byte 0: bit 0 variant A, bit 1 the separator ",", bits 2 to 7 a stop at
// that event point (0: none). Then the instance's bytes, the line
// "--8<--", and the solution file's bytes. The instance is "tiny" in the
// instance directory and "fallback" in the solution directory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  static const bool made =
      QDir(PrivateTempDir()).mkpath(QStringLiteral("inst")) && QDir(PrivateTempDir()).mkpath(QStringLiteral("sol"));
  FUZZ_CHECK(made, PrivateTempDir());

  const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
  const qsizetype split = rest.indexOf(kSplit);
  const QByteArray instance = split < 0 ? QByteArray() : rest.left(split);
  const QByteArray solution = split < 0 ? rest : rest.mid(split + kSplit.size());
  WriteTempFile("inst/tiny.txt", instance);
  WriteTempFile("sol/fallback.txt", instance);
  WriteTempFile("sol/s.sol", solution);

  const QChar separator = (data[0] & 2) ? u',' : u'.';
  FormatSettings.DecimalSeparator = separator;
  FuzzHost host;
  host.instanceDir = PrivateTempDir() + QStringLiteral("/inst");
  host.solutionDir = PrivateTempDir() + QStringLiteral("/sol");
  host.entries = {QStringLiteral("s.sol"), QStringLiteral("absent.sol")};
  host.variant = (data[0] & 1) ? 0 : 1;
  host.separator = separator;

  JsonLinesSink json;
  const TOutcome pane = Run(host, &json);
  FUZZ_CHECK(!pane.Lines.isEmpty() && pane.Lines.front() == HeaderRow(), Describe(pane));
  FUZZ_CHECK(!pane.Failure || IsPlatformMessage(*pane.Failure), Visible(*pane.Failure));
  CheckJsonLines(json.jsonl, pane);

  host.fileOnly = true;
  host.dialogAnswer = PrivateTempDir() + QStringLiteral("/log.txt");
  const TOutcome file = Run(host);
  FUZZ_CHECK(file.Lines.isEmpty(), QStringLiteral("file-only mode wrote to the pane"));
  FUZZ_CHECK(file.Failure == pane.Failure, Describe(file) + QStringLiteral(" against ") + Describe(pane));
  QByteArray expected;
  for (const QString &line : pane.Lines) {
    AppendEncoded(expected, line);
    expected += "\r\n";
  }
  FUZZ_CHECK(ReadWholeFile(*host.dialogAnswer) == expected, QStringLiteral("the log file differs from the pane"));
  host.fileOnly = false;
  host.dialogAnswer.reset();

  if (const int stopAt = data[0] >> 2) {
    host.stopAtEvent = stopAt;
    const TOutcome stopped = Run(host);
    FUZZ_CHECK(stopped.Lines.size() <= pane.Lines.size() && stopped.Lines == pane.Lines.mid(0, stopped.Lines.size()),
               Describe(stopped) + QStringLiteral(" against ") + Describe(pane));
    FUZZ_CHECK(!stopped.Failure || (stopped.Failure == pane.Failure && stopped.Lines == pane.Lines),
               Describe(stopped) + QStringLiteral(" against ") + Describe(pane));
  }
  return 0;
}
