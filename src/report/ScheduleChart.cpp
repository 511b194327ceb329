/*
 * Builds the chart of one solution line's schedule, both right after the run and later from the
 * files themselves. ScheduleLineOf copies a result, invalid or duplicate outcome into a flat
 * record that shares the instance, and ScheduleChartOf expands that record into per-OR surgery
 * stacks and works out their overtime risk. TScheduleSources keeps only a compact row per line
 * (shared path entries and a digest of what the line came to). ChartOf rereads that line, judges
 * it again in a one-line check run whose first outcome TFirstOutcome captures, and charts the
 * result. Row numbers from Note() stay valid only until Clear().
 */
#include "report/ScheduleChart.h"

#include "check/OneLineHost.h"

#include "check/CheckRun.h"
#include "check/Evaluation.h"
#include "check/Schedule.h"
#include "risk/InstanceRisk.h"
#include "utils/Failure.h"
#include "utils/UtilsU.h"

#include <algorithm>
#include <span>

std::optional<TScheduleLine> ScheduleLineOf(const TLineOutcome &o) {
  const bool kind = o.Kind == OutcomeKind::Result || o.Kind == OutcomeKind::Invalid || o.Kind == OutcomeKind::Duplicate;
  if (!kind || !o.InstanceData)
    return std::nullopt;
  // lock() yields null when the instance is not owned by a shared_ptr, so such a line gets no
  // record rather than a dangling reference.
  std::shared_ptr<const TInstanceData> instance = o.InstanceData->weak_from_this().lock();
  if (!instance)
    return std::nullopt;
  TScheduleLine line;
  line.Kind = o.Kind;
  line.File = o.File;
  line.Instance = o.Instance.toString();
  line.Line = o.Line;
  line.Capacity = o.ORCapacity;
  // A duplicate line is never judged, so its figures keep the record's defaults.
  if (o.Kind != OutcomeKind::Duplicate) {
    line.Variant = o.Variant;
    line.Overtime = o.Overtime;
    line.IdleTime = o.IdleTime;
    line.PlannedTime = o.PlannedTime;
    line.CancelledTime = o.CancelledTime;
    line.Scheduled = o.Scheduled;
    line.Cancelled = o.Cancelled;
    line.ReasonOvertime = o.ReasonOvertime;
  }
  // The ORs are flattened: Ends[r] is one past OR r's last number, so ORs planning {3, 5} and {7}
  // give Numbers {3, 5, 7} and Ends {2, 3}.
  size_t planned = 0;
  for (const TOROutcome &OR : o.ORs)
    planned += OR.Surgeries.size();
  line.Numbers.reserve(planned);
  line.Ends.reserve(o.ORs.size());
  line.ORPlanned.reserve(o.ORs.size());
  for (const TOROutcome &OR : o.ORs) {
    line.Numbers.insert(line.Numbers.end(), OR.Surgeries.begin(), OR.Surgeries.end());
    line.Ends.push_back(uint32_t(line.Numbers.size()));
    line.ORPlanned.push_back(OR.PlannedTime);
  }
  line.Duplicates.assign(o.Duplicates.begin(), o.Duplicates.end());
  line.UnknownSurgeries.assign(o.UnknownSurgeries.begin(), o.UnknownSurgeries.end());
  line.InstanceData = std::move(instance);
  return line;
}

TScheduleChart ScheduleChartOf(const TScheduleLine &line) {
  const TInstanceData &instance = *line.InstanceData;
  const TInstanceRiskTerms &terms = RiskTermsOf(instance);
  TScheduleChart chart;
  chart.Kind = line.Kind;
  chart.File = line.File;
  chart.Instance = line.Instance;
  chart.Line = line.Line;
  chart.Capacity = line.Capacity;
  chart.Variant = line.Variant;
  chart.Overtime = line.Overtime;
  chart.IdleTime = line.IdleTime;
  chart.PlannedTime = line.PlannedTime;
  chart.CancelledTime = line.CancelledTime;
  chart.Scheduled = line.Scheduled;
  chart.Cancelled = line.Cancelled;
  chart.ReasonOvertime = line.ReasonOvertime;
  chart.Duplicates = line.Duplicates;
  chart.UnknownSurgeries = line.UnknownSurgeries;
  const bool summed = line.Kind != OutcomeKind::Duplicate;
  // A linear scan of the duplicate list; a line has few duplicates.
  auto twice = [&line](int32_t number) {
    return std::any_of(line.Duplicates.begin(), line.Duplicates.end(),
                       [number](const TDuplicateSurgery &d) { return d.Surgery == number; });
  };

  // Every instance line of a planned number adds to its OR, as the rows add them up.
  std::vector<uint32_t> planned;
  std::vector<size_t> ends;
  chart.ORs.resize(line.Ends.size());
  uint32_t begin = 0;
  for (size_t r = 0; r < line.Ends.size(); ++r) {
    TChartOR &OR = chart.ORs[r];
    double stacked = 0;
    for (uint32_t k = begin; k < line.Ends[r]; ++k) {
      const int32_t number = line.Numbers[k];
      // The number's risk terms are the index range [first, last); an empty range means the
      // instance has no line for that number.
      const auto [first, last] = RiskTermsOf(instance, terms, number);
      // A duplicate line is not judged, so its unknown numbers are found here.
      if (first == last && !summed &&
          std::find(chart.UnknownSurgeries.begin(), chart.UnknownSurgeries.end(), number) ==
              chart.UnknownSurgeries.end())
        chart.UnknownSurgeries.push_back(number);
      // The emptiness test skips the scan for the usual line that has no duplicates.
      const bool listedTwice = !line.Duplicates.empty() && twice(number);
      for (uint32_t i = first; i < last; ++i) {
        planned.push_back(i);
        const TSurgeryParams &p = terms.Terms[i].Params;
        const double duration = instance.Lines[terms.LineOf[i]].Duration;
        OR.Surgeries.push_back({number, listedTwice, duration, p.P1, p.P2, p.P3});
        stacked += duration;
      }
    }
    begin = line.Ends[r];
    // Judged lines keep the run's own planned time; a duplicate line, which the run does not sum,
    // shows the sum of the stacked durations.
    OR.PlannedTime = summed ? line.ORPlanned[r] : stacked;
    ends.push_back(planned.size());
  }
  // The spans are made only after planned has stopped growing, because a push_back may move its
  // storage and leave earlier spans pointing at freed memory.
  std::vector<std::span<const uint32_t>> ors;
  size_t from = 0;
  for (const size_t end : ends) {
    ors.emplace_back(planned.data() + from, end - from);
    from = end;
  }
  TLineRisk risk;
  ComputeLineRisk(terms.Terms, ors, double(line.Capacity), TRiskSettings{}, 0, risk);
  // Only ORs present in both the chart and the risk result get figures copied.
  for (size_t r = 0; r < chart.ORs.size() && r < risk.ORs.size(); ++r)
    chart.ORs[r].Risk = risk.ORs[r];
  chart.PAnyOvertime = risk.PAnyOvertime;
  return chart;
}

uint64_t OutcomeDigest(const TLineOutcome &o) {
  // FNV-1a over the 16-bit units, each text ended by a unit no text holds.
  uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](QStringView text) {
    for (const QChar c : text)
      h = (h ^ c.unicode()) * 0x100000001b3ull;
    // 0x10000 lies above every 16-bit unit, so the end marker cannot match text; without it, the
    // lines "ab", "c" would hash the same as "a", "bc".
    h = (h ^ 0x10000u) * 0x100000001b3ull;
  };
  add(o.SolutionLine);
  for (const QString &line : o.LogLines)
    add(line);
  return h;
}

std::optional<uint32_t> TScheduleSources::Note(const TLineOutcome &o, QChar separator) {
  const bool kind = o.Kind == OutcomeKind::Result || o.Kind == OutcomeKind::Invalid || o.Kind == OutcomeKind::Duplicate;
  // Row numbers are returned as uint32_t, so no row is noted once the count reaches its limit.
  if (!kind || !o.InstanceData || rows_.size() >= UINT32_MAX)
    return std::nullopt;
  TRow row;
  // Consecutive lines mostly come from one file.
  if (sources_.empty() || sources_.back().Path != o.Path || sources_.back().Entry != o.File ||
      sources_.back().Capacity != o.ORCapacity)
    sources_.push_back({o.Path.toString(), o.File, o.ORCapacity});
  row.Source = uint32_t(sources_.size() - 1);
  const QString instance = o.InstancePath.toString();
  const auto found = instanceIndex_.constFind(instance);
  if (found != instanceIndex_.constEnd()) {
    row.Instance = *found;
  } else {
    row.Instance = uint32_t(instances_.size());
    instances_.push_back(instance);
    instanceIndex_.insert(instance, row.Instance);
  }
  row.Line = o.Line;
  row.Digest = OutcomeDigest(o);
  // A result line keeps the separator it was written with; the others take the caller's.
  row.Separator = (o.Kind == OutcomeKind::Result ? o.DecimalSeparator : separator).unicode();
  row.Variant = uint8_t(o.Variant);
  rows_.push_back(row);
  return uint32_t(rows_.size() - 1);
}

void TScheduleSources::Clear() {
  // Swapping with empty containers gives the memory back, which clear() would keep reserved.
  std::vector<TRow>().swap(rows_);
  std::vector<TSource>().swap(sources_);
  std::vector<QString>().swap(instances_);
  instanceIndex_ = {};
}

size_t TScheduleSources::Footprint() const {
  size_t bytes = rows_.capacity() * sizeof(TRow) + sources_.capacity() * sizeof(TSource);
  for (const TSource &s : sources_)
    bytes += size_t(s.Path.capacity() + s.Entry.capacity()) * 2;
  for (const QString &path : instances_)
    bytes += size_t(path.capacity()) * 4 + 64; // the list's copy, the index's and the index's node
  return bytes;
}

namespace {

// Keeps the chart's record and the digest of the line's first outcome.
class TFirstOutcome final : public OutcomeSink {
public:
  void Outcome(const TLineOutcome &o) override {
    // Only the first outcome a line produces counts, matching what Note() digested; later ones are
    // ignored.
    if (seen_)
      return;
    seen_ = true;
    Digest = OutcomeDigest(o);
    Line = ScheduleLineOf(o);
    Kind = o.Kind;
  }
  uint64_t Digest = 0;
  std::optional<TScheduleLine> Line;
  OutcomeKind Kind = OutcomeKind::Result;

private:
  bool seen_ = false;
};

QString Quoted(const QString &path) { return u'"' + WithReplacementCharacters(path) + u'"'; }

} // namespace

TScheduleSources::TChartAgain TScheduleSources::ChartOf(uint32_t index) const {
  const TRow &row = rows_[index];
  const TSource &source = sources_[row.Source];
  const QString &instancePath = instances_[row.Instance];
  TChartAgain again;
  again.Separator = QChar(row.Separator);
  // A PlatformError from reading either file becomes the row's Problem text instead of escaping.
  try {
    if (!FileExists(source.Path)) {
      again.Problem = QStringLiteral("The solution file %1 is no longer there.").arg(Quoted(source.Path));
      return again;
    }
    QString SF;
    {
      TextReader file(source.Path);
      for (int64_t n = 1; n <= row.Line; ++n) {
        if (file.AtEnd()) {
          again.Problem =
              QStringLiteral("The solution file %1 no longer has a line %2.").arg(Quoted(source.Path)).arg(row.Line);
          return again;
        }
        file.ReadLine(SF);
      }
    }
    // The line is judged against the instance it names now, in the folder
    // its instance was found in.
    const QStringView name = InstanceNameOf(SF);
    const qsizetype slash = instancePath.lastIndexOf(u'/');
    QString path;
    // The instance is looked up under the name the line gives now, in the folder of the stored
    // instance path; at least one character is kept so that a path at the root keeps its "/".
    JoinPathInto(path, QStringView(instancePath).left(std::max<qsizetype>(slash, 1)), name, u".txt");
    if (!FileExists(path)) {
      again.Problem = QStringLiteral("The instance file %1 is no longer there.").arg(Quoted(path));
      return again;
    }
    const std::shared_ptr<const TInstanceData> instance = ReadInstance(path);
    TOneLineHost host;
    host.Entry = source.Entry;
    host.Variant = row.Variant;
    host.Separator = QChar(row.Separator);
    TFirstOutcome first;
    TInstanceCache cache(false);
    TCheckRun run(host, first, cache);
    run.ORCapacity = source.Capacity;
    run.FileNm = source.Path;
    run.EntryName = source.Entry;
    run.LineNumber = row.Line;
    TLineState state;
    EvaluateSolutionLine(run, state, {SF, name, 0, path}, *instance);
    // Any change to the line's text or to its log lines changes the digest, which flags the chart
    // as differing from the row.
    again.Changed = first.Digest != row.Digest;
    // Only result, invalid and duplicate outcomes, with a shared instance, produce a record; any
    // other verdict leaves no chart.
    if (!first.Line) {
      again.Changed = true;
      again.Problem =
          QStringLiteral("Line %1 of %2 no longer comes to a schedule.").arg(row.Line).arg(Quoted(source.Path));
      return again;
    }
    again.Chart = ScheduleChartOf(*first.Line);
  } catch (const PlatformError &failure) {
    again.Problem = ErrorBoxText(failure.Message());
    // Ensures no chart is ever returned together with a Problem.
    again.Chart.reset();
  }
  return again;
}
