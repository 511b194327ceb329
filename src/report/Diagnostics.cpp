/*
 * Turns one checked solution line's outcome into compiler-style diagnostic lines, appended as
 * UTF-8 to a byte buffer. AppendDiagnostics picks a helper by the outcome's kind. Each helper
 * writes through a DiagnosticWriter, which builds the "PATH:LINE:" prefix once and then emits
 * error, warning and note lines that all carry it. AppendRiskDiagnostics adds per-OR notes from a
 * separately computed risk result. Small helpers quote names with their control characters
 * escaped, join items as an English list and cut long surgery lists short.
 */
#include "report/Diagnostics.h"

#include "io/Descriptors.h"
#include "utils/NumberFormat.h"
#include "utils/Utf8.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cfloat>
#include <optional>

namespace {

// Beyond this many, a list of surgery numbers ends in "and N more".
constexpr size_t kListedSurgeries = 20;

// Appends S with every control character (C0, DEL, C1) shown as an escape.
void AppendPrintable(QString &Out, QStringView S) { AppendShownControls(Out, S, false); }

// Escapes the name before quoting it, so an empty name still shows as "" and a newline inside a
// name cannot end the diagnostic line early.
QString Quoted(QStringView S) {
  QString out = QStringLiteral("\"");
  AppendPrintable(out, S);
  out.append(u'"');
  return out;
}

// Takes the OR's number as given; callers holding a zero-based index pass index + 1.
QString ORName(int64_t r) { return QStringLiteral("OR %1").arg(r); }

// "A", "A and B", "A, B and C".
QString JoinedAsList(const QStringList &items) {
  // An empty list gives an empty string and one item gives that item alone; only the separator
  // before the last item is " and ".
  QString out;
  for (qsizetype k = 0; k < items.size(); ++k) {
    if (k > 0)
      out.append(k + 1 == items.size() ? QStringLiteral(" and ") : QStringLiteral(", "));
    out.append(items[k]);
  }
  return out;
}

// The ORs that list a surgery, each OR once, with how often it lists it.
QString ListingORs(std::span<const int32_t> ORs) {
  // ORs are listed in the order they first appear, and each distinct OR is counted over the whole
  // span, so {2, 5, 2} gives "OR 2 (twice) and OR 5".
  QStringList items;
  std::vector<int32_t> seen;
  for (const int32_t r : ORs) {
    // An OR already listed is skipped, so its count is not reported a second time.
    if (std::find(seen.begin(), seen.end(), r) != seen.end())
      continue;
    seen.push_back(r);
    const auto times = std::count(ORs.begin(), ORs.end(), r);
    QString item = ORName(r);
    // A count of one adds nothing, so an OR that lists the surgery once shows as its bare name.
    if (times == 2)
      item.append(QStringLiteral(" (twice)"));
    else if (times > 2)
      item.append(QStringLiteral(" (%1 times)").arg(times));
    items.append(item);
  }
  return JoinedAsList(items);
}

// Shows at most kListedSurgeries numbers: 23 numbers give the first 20, then " and 3 more". An
// empty span gives an empty string.
QString SurgeryList(std::span<const int32_t> numbers) {
  QString out;
  const size_t shown = std::min(numbers.size(), kListedSurgeries);
  for (size_t k = 0; k < shown; ++k) {
    if (k > 0)
      out.append(QStringLiteral(", "));
    out.append(QString::number(numbers[k]));
  }
  if (numbers.size() > shown)
    out.append(QStringLiteral(" and %1 more").arg(numbers.size() - shown));
  return out;
}

// ExplainMissingInstance uses this test to say why no file was tried, instead of listing paths.
bool NameIsLookedUp(QStringView name) {
  return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(u'\0'));
}

// Holds a reference to the output buffer, so a writer must not outlive that buffer. Every message
// it writes is one LF-ended line that starts with the same location.
class DiagnosticWriter {
public:
  DiagnosticWriter(QByteArray &out, const TLineOutcome &outcome) : DiagnosticWriter(out, outcome.Path, outcome.Line) {}
  // PATH:LINE:, or PATH: where no line applies.
  DiagnosticWriter(QByteArray &out, QStringView path, int64_t line) : out_(out) {
    AppendPrintable(location_, path);
    location_.append(u':');
    // A line of 0 or below means no line applies, so only "PATH:" is written.
    if (line > 0) {
      location_.append(QString::number(line));
      location_.append(u':');
    }
  }
  void Error(const QString &text) { Write(QStringLiteral(" error: "), text); }
  void Warning(const QString &text) { Write(QStringLiteral(" warning: "), text); }
  void Note(const QString &text) { Write(QStringLiteral(" note: "), text); }

private:
  // The severity strings begin with a space, which gives "PATH:LINE: error: text". The text is
  // appended as given, so names inside it are escaped by the callers through Quoted or
  // AppendPrintable.
  void Write(const QString &severity, const QString &text) {
    AppendUtf8(out_, location_);
    AppendUtf8(out_, severity);
    AppendUtf8(out_, text);
    out_.append('\n');
  }
  QByteArray &out_;
  QString location_;
};

// Reals in messages always use '.' as the decimal separator.
QString Real(double value) { return FormatReal(value, u'.'); }

// An invalid line has one of two reasons. Overtime is explained per OR under variant A; otherwise
// the reason is surgeries left unscheduled under variant B.
void ExplainInvalid(DiagnosticWriter &d, const TLineOutcome &outcome) {
  const QString instance = Quoted(outcome.Instance);
  if (outcome.ReasonOvertime) {
    d.Error(QStringLiteral("invalid for variant A: overtime %1 (instance %2)").arg(Real(outcome.Overtime), instance));
    const QString capacity = QString::number(outcome.ORCapacity);
    for (size_t r = 0; r < outcome.ORs.size(); ++r) {
      const TOROutcome &OR = outcome.ORs[r];
      // The comparison is strict, so an OR planned exactly at capacity gets no note. ORs are named
      // by their position plus one.
      if (OR.PlannedTime > outcome.ORCapacity)
        d.Note(QStringLiteral("%1 planned %2, %3 over %4")
                   .arg(ORName(int64_t(r) + 1), Real(OR.PlannedTime), Real(OR.Overtime(outcome.ORCapacity)), capacity));
    }
    // Returns here because an overtime verdict never also reports cancelled surgeries.
    return;
  }
  const int32_t cancelled = outcome.Cancelled;
  // The count picks singular or plural: 1 gives "1 surgery" and 3 gives "3 surgeries".
  d.Error(
      QStringLiteral("invalid for variant B: %1 not scheduled (instance %2)")
          .arg(cancelled == 1 ? QStringLiteral("1 surgery") : QStringLiteral("%1 surgeries").arg(cancelled), instance));
  // The note is left out when no numbers were recorded, even if the count is above zero.
  if (!outcome.CancelledSurgeries.empty())
    d.Note(QStringLiteral("not scheduled: %1").arg(SurgeryList(outcome.CancelledSurgeries)));
}

// Writes one error for the line, then one note for each duplicated surgery, naming the ORs that
// list it.
void ExplainDuplicate(DiagnosticWriter &d, const TLineOutcome &outcome) {
  d.Error(QStringLiteral("a surgery is planned more than once (instance %1)").arg(Quoted(outcome.Instance)));
  for (const TDuplicateSurgery &s : outcome.Duplicates)
    d.Note(QStringLiteral("surgery %1 is planned in %2").arg(QString::number(s.Surgery), ListingORs(s.ORs)));
}

// The three bytes of a UTF-8 byte-order mark, read as the code page reads them.
constexpr char16_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

void ExplainMissingInstance(DiagnosticWriter &d, const TLineOutcome &outcome) {
  // A line with neither text nor instance name first gets a warning, so the error that follows has
  // a visible cause.
  if (outcome.SolutionLine.isEmpty() && outcome.Instance.isEmpty())
    d.Warning(QStringLiteral("the line is empty: it names no instance and counts as one not found"));
  d.Error(QStringLiteral("instance %1 not found").arg(Quoted(outcome.Instance)));
  // A name that starts with the mark gets a note, because the lookup failed on the mark and not on
  // the name the user sees.
  if (outcome.Instance.startsWith(QStringView(kByteOrderMark, 3)))
    d.Note(QStringLiteral("the line begins with a UTF-8 byte-order mark, which is read as part of the instance "
                          "name: save the file without it"));
  // For a name that is never looked up, the tried paths are not listed.
  if (!NameIsLookedUp(outcome.Instance)) {
    d.Note(QStringLiteral("an instance name with \"/\", \"\\\" or a NUL character is never looked up"));
    return;
  }
  for (const QString &path : outcome.Tried) {
    QString shown;
    AppendPrintable(shown, path);
    // A path the system cannot take is flagged, so a "no file" note is not read as a simple
    // absence.
    if (PathTooLong(path))
      shown.append(QStringLiteral(" (the path is longer than the system takes)"));
    d.Note(QStringLiteral("no file %1").arg(shown));
  }
}

// What a judged line holds that counts for nothing: planned numbers the
// instance lacks, OR fields beyond the instance's ORs that plan something.
void WarnOfIgnored(DiagnosticWriter &d, const TLineOutcome &outcome) {
  // With one unknown surgery the bare number is shown; with more, SurgeryList shows them, capped
  // at kListedSurgeries.
  const QString instance = Quoted(outcome.Instance);
  const size_t unknown = outcome.UnknownSurgeries.size();
  if (unknown == 1)
    d.Warning(QStringLiteral("surgery %1 is not in instance %2; it adds nothing")
                  .arg(QString::number(outcome.UnknownSurgeries[0]), instance));
  else if (unknown > 1)
    d.Warning(QStringLiteral("surgeries %1 are not in instance %2; they add nothing")
                  .arg(SurgeryList(outcome.UnknownSurgeries), instance));
  // Field 0 is the instance name, so the OR fields are 1 to given. Example: an instance with 3 ORs
  // and a line with 5 OR fields checks fields 4 and 5.
  const QList<QStringView> fields = outcome.SolutionLine.split(u'\t');
  const qsizetype ors = qsizetype(outcome.ORs.size()), given = fields.size() - 1;
  QStringList ignored;
  // Only non-empty extra fields are reported, so trailing tabs alone raise no warning.
  for (qsizetype j = ors + 1; j <= given; ++j)
    if (!fields[j].isEmpty())
      ignored.append(QString::number(j));
  if (!ignored.isEmpty())
    d.Warning(QStringLiteral("%1 OR fields, instance %2 has %3 ORs: %4 %5 ignored and %6 surgeries count as cancelled")
                  .arg(QString::number(given), instance, QString::number(ors),
                       ignored.size() == 1 ? QStringLiteral("field ") + ignored[0]
                                           : QStringLiteral("fields ") + JoinedAsList(ignored),
                       ignored.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                       ignored.size() == 1 ? QStringLiteral("its") : QStringLiteral("their")));
}

// Spells the count in singular or plural: 1 gives "1 OR field" and 2 gives "2 OR fields".
QString Fields(int32_t n) { return n == 1 ? QStringLiteral("1 OR field") : QStringLiteral("%1 OR fields").arg(n); }

// Indexed by a zero-based instance field; the field number shown to the user is that index plus
// one.
const char16_t *const kParameterNames[] = {u"surgery number", u"P1", u"P2", u"P3"};

// A failure a line caused: the message as an error, then what could not be
// read; a note on the instance's own line where that is where it stands.
void ExplainFailure(QByteArray &Out, const TLineOutcome &outcome) {
  // The failure message always comes first as an error on the solution line. The notes that follow
  // depend on the recorded cause.
  DiagnosticWriter d(Out, outcome);
  d.Error(outcome.Message);
  const TFailureCause &c = outcome.Cause;
  switch (c.What) {
  case TFailureCause::Kind::None:
    break;
  case TFailureCause::Kind::ORNumber:
    d.Note(QStringLiteral("OR field %1 %2 cannot be read: %3")
               .arg(QString::number(c.OR), Quoted(c.Text),
                    c.Piece.isEmpty() ? QStringLiteral("two blanks in a row, or a blank at its start or end, leave "
                                                       "an empty surgery number between them")
                                      : QStringLiteral("%1 is not a surgery number").arg(Quoted(c.Piece))));
    break;
  case TFailureCause::Kind::MissingORField:
    d.Note(QStringLiteral("the line has %1, instance %2 has %3 ORs: OR field %4 is missing (an editor may have "
                          "dropped the tab before an empty last OR)")
               .arg(Fields(c.Fields), Quoted(c.Text), QString::number(c.ORs), QString::number(c.OR)));
    break;
  case TFailureCause::Kind::NegativeORCount:
    // This note and the next two are written at the instance file's own path and line, where the
    // bad data stands, not at the solution line.
    DiagnosticWriter(Out, c.InstancePath, c.InstanceLine).Note(QStringLiteral("the OR count %1 is below 0").arg(c.ORs));
    break;
  case TFailureCause::Kind::InstanceField:
    DiagnosticWriter(Out, c.InstancePath, c.InstanceLine)
        .Note(QStringLiteral("this surgery line has no field %1 (%2)")
                  .arg(QString::number(c.InstanceField + 1),
                       QString::fromUtf16(kParameterNames[std::clamp(c.InstanceField, 0, 3)])));
    break;
  case TFailureCause::Kind::InstanceDuration:
    DiagnosticWriter(Out, c.InstancePath, c.InstanceLine)
        .Note(QStringLiteral("this surgery's expected duration exp(P1 + P2^2/2) + P3 is beyond the range of a double"));
    break;
  case TFailureCause::Kind::Sum:
    // An OR number above 0 names that OR's sum; otherwise the cause's Text names which total
    // overflowed.
    d.Note(c.OR > 0 ? QStringLiteral("the planned time of OR %1 goes beyond the range of a double").arg(c.OR)
                    : QStringLiteral("the %1 goes beyond the range of a double").arg(c.Text));
    break;
  }
}

// Writes the error, plus a note with the stored read failure when there is one.
void ExplainMissingSolutionFile(DiagnosticWriter &d, const TLineOutcome &outcome) {
  d.Error(QStringLiteral("solution file %1 cannot be found").arg(Quoted(outcome.Path)));
  if (!outcome.NotReadable.isEmpty())
    d.Note(outcome.NotReadable);
}

// Three significant digits: a probability or a time, for people to read.
QString Figure(double value) { return QString::number(value, 'g', 3); }

} // namespace

void AppendRiskDiagnostics(QByteArray &Out, const TLineOutcome &outcome, const TLineRisk &risk) {
  // Only judged lines carry per-OR risk, so every other kind writes nothing.
  if (outcome.Kind != OutcomeKind::Result && outcome.Kind != OutcomeKind::Invalid)
    return;
  // The writer is built on first need, so a line with nothing to note never builds its location
  // string.
  std::optional<DiagnosticWriter> d;
  const QString capacity = QString::number(outcome.ORCapacity);
  for (size_t r = 0; r < risk.ORs.size(); ++r) {
    const TORRisk &o = risk.ORs[r];
    if (!o.AtRisk && o.Note == ERiskNote::None)
      continue;
    if (!d)
      d.emplace(Out, outcome);
    const QString name = ORName(int64_t(r) + 1);
    // An OR without figures gets only this note; the continue skips its other notes.
    if (HasNote(o.Note, ERiskNote::NoFigures)) {
      d->Note(QStringLiteral("%1 has a surgery whose parameters are not finite numbers: no risk figures").arg(name));
      continue;
    }
    // When the OR was sampled, its sampled figures and their standard errors are shown instead of
    // the analytic ones.
    if (o.AtRisk && o.HasMc)
      d->Note(QStringLiteral("%1 runs over %2 with probability %3 +- %4 (sampled; expected overtime %5 +- %6)")
                  .arg(name, capacity, Figure(o.Mc.POvertime), Figure(o.Mc.POvertimeSe), Figure(o.Mc.ExpectedOvertime),
                       Figure(o.Mc.ExpectedOvertimeSe)));
    else if (o.AtRisk)
      d->Note(QStringLiteral("%1 runs over %2 with probability %3 (expected overtime %4)")
                  .arg(name, capacity, Figure(o.POvertime), Figure(o.ExpectedOvertime)));
    if (HasNote(o.Note, ERiskNote::Saturated))
      d->Note(QStringLiteral("%1's risk figures go beyond the range of a double: such figures are shown as +-%2")
                  .arg(name, QString::number(DBL_MAX, 'g', 17)));
    // A positive sampled probability here is read as every sample running over; otherwise none
    // did.
    if (HasNote(o.Note, ERiskNote::NoSampledEvent))
      d->Note(QStringLiteral("%1 ran over in %2 of the samples: its sampled standard errors of 0 are no error bars")
                  .arg(name, o.Mc.POvertime > 0 ? QStringLiteral("all") : QStringLiteral("none")));
    if (HasNote(o.Note, ERiskNote::HeavyTail))
      d->Note(QStringLiteral("%1 has a surgery whose spread is above %2: its sampled expected overtime and its "
                             "standard error fall far short of the true ones at any practical number of samples")
                  .arg(name)
                  .arg(kHeavyTailSpread));
    if (HasNote(o.Note, ERiskNote::NoErrorBound))
      d->Note(QStringLiteral("%1's sum does not fit the accurate method's grid: its risk figures are "
                             "Fenton-Wilkinson's, without error bounds")
                  .arg(name));
  }
}

void AppendDiagnostics(QByteArray &Out, const TLineOutcome &outcome) {
  // Result lines get only the warnings about ignored content; invalid lines get their explanation
  // first, then those warnings.
  switch (outcome.Kind) {
  case OutcomeKind::Invalid: {
    DiagnosticWriter d(Out, outcome);
    ExplainInvalid(d, outcome);
    WarnOfIgnored(d, outcome);
    break;
  }
  case OutcomeKind::Result: {
    DiagnosticWriter d(Out, outcome);
    WarnOfIgnored(d, outcome);
    break;
  }
  case OutcomeKind::Duplicate: {
    DiagnosticWriter d(Out, outcome);
    ExplainDuplicate(d, outcome);
    break;
  }
  case OutcomeKind::MissingInstance: {
    DiagnosticWriter d(Out, outcome);
    ExplainMissingInstance(d, outcome);
    break;
  }
  case OutcomeKind::MissingSolutionFile: {
    DiagnosticWriter d(Out, outcome);
    ExplainMissingSolutionFile(d, outcome);
    break;
  }
  case OutcomeKind::Failure:
    if (outcome.Line > 0)
      ExplainFailure(Out, outcome);
    break;
  default:
    break;
  }
}
