/*
 * Builds hand-made outcomes of every kind, the text log they produce and risk figures for a line
 * of ORs. SampleBuilder fills one heap-held TSample through chained calls. Done() then copies the
 * sample's strings and lists into its Outcome and hands the sample over, so the outcome travels
 * with the storage its views and spans point into. SamplesOfEveryKind() builds ten fixed samples,
 * then seven more for each of HostileStrings(), putting the hostile text in every text an outcome
 * holds. TextLogOf() renders outcomes with the shared log-line functions, and RiskFor() makes risk
 * figures whose line totals agree with its ORs.
 */
#include "support/OutcomeSamples.h"

#include "check/LogText.h"
#include "utils/Utf8.h"

// The file name and line go into the outcome at once, while the path is kept in the sample and
// only reaches the outcome in Done(), like every other string and list.
SampleBuilder::SampleBuilder(std::string name, OutcomeKind kind, const QString &file, const QString &path, int64_t line)
    : s_(std::make_unique<TSample>()) {
  s_->Name = std::move(name);
  s_->Outcome.Kind = kind;
  s_->Outcome.File = file;
  s_->Path = path;
  s_->Outcome.Line = line;
}

SampleBuilder &SampleBuilder::Instance(const QString &name) {
  s_->Instance = name;
  return *this;
}

SampleBuilder &SampleBuilder::InstancePath(const QString &path) {
  s_->InstancePath = path;
  return *this;
}

SampleBuilder &SampleBuilder::Figures(int variant, double overtime, double idleTime, int32_t scheduled,
                                      int32_t cancelled, double plannedTime, double cancelledTime) {
  TLineOutcome &o = s_->Outcome;
  o.Variant = variant;
  o.Overtime = overtime;
  o.IdleTime = idleTime;
  o.Scheduled = scheduled;
  o.Cancelled = cancelled;
  o.PlannedTime = plannedTime;
  o.CancelledTime = cancelledTime;
  return *this;
}

// Each call adds one OR: its surgery numbers go to Lists and its planned time to ORs at the same
// index. Surgeries stays empty until Done(), since a later push_back may move the elements of
// Lists.
SampleBuilder &SampleBuilder::OR(std::vector<int32_t> surgeries, double plannedTime) {
  s_->Lists.push_back(std::move(surgeries));
  s_->ORs.push_back({{}, plannedTime});
  return *this;
}

SampleBuilder &SampleBuilder::CancelledSurgeries(std::vector<int32_t> numbers) {
  s_->Cancelled = std::move(numbers);
  return *this;
}

SampleBuilder &SampleBuilder::UnknownSurgeries(std::vector<int32_t> numbers) {
  s_->Unknown = std::move(numbers);
  return *this;
}

SampleBuilder &SampleBuilder::Separator(QChar separator) {
  s_->Outcome.DecimalSeparator = separator;
  return *this;
}

SampleBuilder &SampleBuilder::ReasonOvertime(bool overtime) {
  s_->Outcome.ReasonOvertime = overtime;
  return *this;
}

SampleBuilder &SampleBuilder::Duplicate(int32_t surgery, std::vector<int32_t> ORs) {
  s_->Duplicates.push_back({surgery, std::move(ORs)});
  return *this;
}

SampleBuilder &SampleBuilder::Tried(const QString &path) {
  s_->Tried.push_back(path);
  return *this;
}

// Sets both the instance line number and the text that could not be read; the text reaches the
// outcome only in Done().
SampleBuilder &SampleBuilder::Unreadable(int64_t instanceLine, const QString &text) {
  s_->Outcome.InstanceLine = instanceLine;
  s_->Text = text;
  return *this;
}

SampleBuilder &SampleBuilder::Errors(int32_t errors) {
  s_->Outcome.Errors = errors;
  return *this;
}

SampleBuilder &SampleBuilder::Message(const QString &message) {
  s_->Outcome.Message = message;
  return *this;
}

// Call this last and once: it moves s_ out and leaves the builder empty. Every string and list is
// assigned to the outcome here, after all verbs have run, and each OR's Surgeries is taken from
// Lists by index. The TSample lives on the heap, so moving the returned pointer into a vector
// keeps its address and the storage the outcome points into.
std::unique_ptr<TSample> SampleBuilder::Done() {
  TSample &s = *s_;
  TLineOutcome &o = s.Outcome;
  o.Path = s.Path;
  o.Instance = s.Instance;
  o.InstancePath = s.InstancePath;
  o.Text = s.Text;
  for (size_t r = 0; r < s.ORs.size(); ++r)
    s.ORs[r].Surgeries = s.Lists[r];
  o.ORs = s.ORs;
  o.CancelledSurgeries = s.Cancelled;
  o.UnknownSurgeries = s.Unknown;
  o.Duplicates = s.Duplicates;
  o.Tried = s.Tried;
  return std::move(s_);
}

std::vector<std::pair<std::string, QString>> HostileStrings() {
  // The char16_t counter can go past 0xFF, so the loop ends; latin1 holds the 128 characters
  // U+0080 through U+00FF.
  QString latin1;
  for (char16_t u = 0x80; u <= 0xFF; ++u)
    latin1.append(QChar(u));
  // U+0000 to U+001F here and U+007F below, 33 characters in all.
  QString controls;
  for (char16_t u = 0; u < 0x20; ++u)
    controls.append(QChar(u));
  controls.append(QChar(0x7F));
  // The names are appended to sample names, so each must be unique. "Nul" is built with an
  // explicit length of 10 (3 for "nul", 1 for the NUL, 6 for "inside") so that the NUL and what
  // follows stay in the string. "Empty" is a null QString.
  return {
      {"QuoteAndBackslash", QStringLiteral("say \"hi\" \\ back\\slash\\")},
      {"Nul", QStringView(u"nul\0inside", 10).toString()},
      {"Controls", controls},
      {"LoneHighSurrogate", u"high "_qs + QChar(0xD800) + u" alone"_qs},
      {"LoneLowSurrogate", u"low "_qs + QChar(0xDC00) + u" alone"_qs},
      {"ReversedPair", QString(QChar(0xDC00)) + QChar(0xD800)},
      {"HighSurrogateAtEnd", u"end "_qs + QChar(0xDBFF)},
      {"ValidPair", QStringLiteral("emoji \U0001F600 and \u00E9")},
      {"Latin1Range", latin1},
      {"Markup", QStringLiteral("<script>alert('x&y')</script>")},
      {"LineSeparators", QStringLiteral("a\u2028b\u2029c")},
      {"CsvBreakers", QStringLiteral("a,b;\"c\"\r\nd")},
      {"Empty", QString()},
  };
}

// No file is written; every path lies under /data/run. Names are unique: ten fixed ones, then
// seven per hostile string with that string's name appended, which makes 101 with the 13 strings.
std::vector<std::unique_ptr<TSample>> SamplesOfEveryKind() {
  std::vector<std::unique_ptr<TSample>> all;
  const QString dir = QStringLiteral("/data/run");
  // The figures agree as if each OR held 480. Planned 300.5 is the sum of the ORs, idle 659.5 is 2
  // × 480 − 300.5, and two scheduled and one cancelled match {1, 2} and {3}. The double 0.1 + 0.2
  // is 0.30000000000000004, so the cancelled time needs 17 digits.
  all.push_back(SampleBuilder("Result", OutcomeKind::Result, u"clean.sol"_qs, dir + u"/clean.sol"_qs, 2)
                    .Instance(u"tiny"_qs)
                    .InstancePath(dir + u"/tiny.txt"_qs)
                    .Figures(0, 0, 659.5, 2, 1, 300.5, 0.1 + 0.2)
                    .OR({1, 2}, 300.5)
                    .OR({}, 0)
                    .CancelledSurgeries({3})
                    .Done());
  // Overtime 20.25 is 500.25 − 480 for the single OR. The unknown numbers include a negative one,
  // and the decimal separator is a comma.
  all.push_back(SampleBuilder("ResultWithDecimalComma", OutcomeKind::Result, u"clean.sol"_qs, dir + u"/clean.sol"_qs, 3)
                    .Instance(u"tiny"_qs)
                    .InstancePath(dir + u"/tiny.txt"_qs)
                    .Figures(1, 20.25, 0, 3, 0, 500.25, 0)
                    .OR({1, 2, 3}, 500.25)
                    .UnknownSurgeries({99, -4})
                    .Separator(u',')
                    .Done());
  // The three ORs plan 512.25 + 300 + 480.5 = 1292.75 for four surgeries. Against 480 each,
  // overtime is 32.25 + 0.5 = 32.75, and the idle time of 180 comes from the second OR alone.
  all.push_back(SampleBuilder("InvalidOvertime", OutcomeKind::Invalid, u"verdicts.sol"_qs, dir + u"/verdicts.sol"_qs, 1)
                    .Instance(u"crowded"_qs)
                    .InstancePath(dir + u"/crowded.txt"_qs)
                    .Figures(0, 32.75, 180, 4, 0, 1292.75, 0)
                    .OR({4, 5}, 512.25)
                    .OR({6}, 300)
                    .OR({7}, 480.5)
                    .ReasonOvertime(true)
                    .Done());
  // Nothing is scheduled and two surgeries totalling 224.5 are cancelled, so the one empty OR is
  // idle for all 480. UnknownSurgeries is given an empty list on purpose.
  all.push_back(
      SampleBuilder("InvalidCancelled", OutcomeKind::Invalid, u"verdicts.sol"_qs, dir + u"/verdicts.sol"_qs, 2)
          .Instance(u"crowded"_qs)
          .InstancePath(dir + u"/crowded.txt"_qs)
          .Figures(1, 0, 480, 0, 2, 0, 224.5)
          .OR({}, 0)
          .CancelledSurgeries({1, 2})
          .UnknownSurgeries({})
          .ReasonOvertime(false)
          .Done());
  // Surgery 3 lists OR 1 twice, so the OR list of a duplicate may itself repeat.
  all.push_back(SampleBuilder("Duplicate", OutcomeKind::Duplicate, u"twice.sol"_qs, dir + u"/twice.sol"_qs, 1)
                    .Instance(u"tiny"_qs)
                    .InstancePath(dir + u"/tiny.txt"_qs)
                    .Duplicate(17, {2, 5})
                    .Duplicate(3, {1, 1, 4})
                    .Done());
  // Two tried paths, one outside the run folder; no InstancePath is set.
  all.push_back(
      SampleBuilder("MissingInstance", OutcomeKind::MissingInstance, u"missing.sol"_qs, dir + u"/missing.sol"_qs, 4)
          .Instance(u"nowhere"_qs)
          .Tried(u"/data/instances/nowhere.txt"_qs)
          .Tried(dir + u"/nowhere.txt"_qs)
          .Done());
  all.push_back(
      SampleBuilder("UnreadableLine", OutcomeKind::UnreadableLine, u"unreadable.sol"_qs, dir + u"/unreadable.sol"_qs, 1)
          .InstancePath(dir + u"/broken.txt"_qs)
          .Unreadable(12, u"2\tabc\t0.3\t15"_qs)
          .Done());
  all.push_back(SampleBuilder("UnreadableORCount", OutcomeKind::UnreadableLine, u"unreadable.sol"_qs,
                              dir + u"/unreadable.sol"_qs, 2)
                    .InstancePath(dir + u"/broken.txt"_qs)
                    .Unreadable(4, u"broken\t1 2"_qs)
                    .Done());
  all.push_back(
      SampleBuilder("MissingSolutionFile", OutcomeKind::MissingSolutionFile, u"gone.sol"_qs, dir + u"/gone.sol"_qs, 0)
          .Done());
  all.push_back(SampleBuilder("TooManyErrors", OutcomeKind::TooManyErrors, u"too-many-errors.sol"_qs,
                              dir + u"/too-many-errors.sol"_qs, 6)
                    .Errors(6)
                    .Done());

  // Every text an outcome carries, hostile.
  for (const auto &[name, text] : HostileStrings()) {
    // The hostile text becomes the file name, the last path component and the instance name. For
    // "Empty" the path ends in a slash.
    const QString path = dir + u'/' + text;
    all.push_back(SampleBuilder("Result" + name, OutcomeKind::Result, text, path, 7)
                      .Instance(text)
                      .InstancePath(path + u".txt"_qs)
                      .Figures(1, 0, 480, 0, 0, 0, 0)
                      .OR({}, 0)
                      .Done());
    all.push_back(SampleBuilder("Invalid" + name, OutcomeKind::Invalid, text, path, 8)
                      .Instance(text)
                      .InstancePath(path + u".txt"_qs)
                      .Figures(1, 0, 380, 1, 1, 100, 100)
                      .OR({1}, 100)
                      .CancelledSurgeries({2})
                      .Done());
    all.push_back(SampleBuilder("Duplicate" + name, OutcomeKind::Duplicate, text, path, 9)
                      .Instance(text)
                      .InstancePath(path + u".txt"_qs)
                      .Duplicate(1, {1, 2})
                      .Done());
    all.push_back(SampleBuilder("MissingInstance" + name, OutcomeKind::MissingInstance, text, path, 10)
                      .Instance(text)
                      .Tried(path + u".txt"_qs)
                      .Done());
    // Here the hostile text is also the unreadable instance line.
    all.push_back(SampleBuilder("UnreadableLine" + name, OutcomeKind::UnreadableLine, text, path, 11)
                      .InstancePath(path + u".txt"_qs)
                      .Unreadable(13, text)
                      .Done());
    all.push_back(SampleBuilder("MissingSolutionFile" + name, OutcomeKind::MissingSolutionFile, text, path, 0).Done());
    all.push_back(SampleBuilder("TooManyErrors" + name, OutcomeKind::TooManyErrors, text, path, 12).Errors(6).Done());
  }
  return all;
}

// The file name is a null QString; only the path and the message carry text.
std::unique_ptr<TSample> FailureSample() {
  return SampleBuilder("Failure", OutcomeKind::Failure, QString(), u"/data/run/s.sol"_qs, 2)
      .Message(u"List index out of bounds (1)"_qs)
      .Done();
}

// The header row comes first and only once, then each outcome's LogLineCount(*o) lines in order,
// so an outcome with no log lines adds nothing. line is emptied before each AppendLogLine call so
// nothing of the previous line remains.
QByteArray TextLogOf(const std::vector<const TLineOutcome *> &outcomes) {
  QByteArray log;
  AppendUtf8(log, HeaderRow());
  log.append('\n');
  QString line;
  for (const TLineOutcome *o : outcomes) {
    for (int k = 0; k < LogLineCount(*o); ++k) {
      line.resize(0);
      AppendLogLine(line, *o, k);
      AppendUtf8(log, line);
      log.append('\n');
    }
  }
  return log;
}

// For OR r the base is r + 1, so every field differs from one OR to the next. POvertime is 0.25 ×
// base / n, which reaches 0.25 on the last OR. Only the first OR is at risk, so the line is at
// risk whenever n > 0. With n = 0 no OR is made and the line keeps TLineRisk's defaults.
TSampleRisk RiskFor(size_t n, bool sampled) {
  TSampleRisk risk;
  for (size_t r = 0; r < n; ++r) {
    const double base = double(r) + 1;
    TORRisk OR;
    OR.Mean = base * 100;
    OR.Sd = base;
    OR.POvertime = 0.25 * base / double(n);
    OR.ExpectedOvertime = base / 8;
    OR.ExpectedIdleTime = base / 4;
    OR.P10 = base * 90;
    OR.P90 = base * 110;
    OR.AtRisk = r == 0;
    if (sampled) {
      OR.HasMc = true;
      // Two constants and two values scaled by base, all exact binary fractions.
      OR.Mc = {0.125, 0.0625, base / 16, base / 32};
    }
    risk.Line.ORs.push_back(OR);
  }
  // The line's figures are its ORs' (as the validator checks): for two ORs 0.34375 and 0.375.
  for (const TORRisk &OR : risk.Line.ORs) {
    // Combines the ORs as independent chances, P += p(1 − P), which equals 1 − ∏(1 − p); for two
    // ORs this is 0.125, then 0.125 + 0.25 × 0.875.
    risk.Line.PAnyOvertime += OR.POvertime * (1 - risk.Line.PAnyOvertime);
    risk.Line.ExpectedOvertime += OR.ExpectedOvertime;
    risk.Line.AtRisk = risk.Line.AtRisk || OR.AtRisk;
  }
  // The sampled line figures are fixed constants and are not derived from the ORs.
  if (sampled) {
    risk.Line.HasMc = true;
    risk.Line.McPAnyOvertime = 0.375;
    risk.Line.McPAnyOvertimeSe = 0.03125;
  }
  return risk;
}
