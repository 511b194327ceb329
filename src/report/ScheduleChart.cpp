#include "report/ScheduleChart.h"

#include "risk/InstanceRisk.h"

#include <algorithm>
#include <span>

std::optional<TScheduleLine> ScheduleLineOf(const TLineOutcome &o) {
  const bool kind = o.Kind == OutcomeKind::Result || o.Kind == OutcomeKind::Invalid || o.Kind == OutcomeKind::Duplicate;
  if (!kind || !o.InstanceData)
    return std::nullopt;
  std::shared_ptr<const TInstanceData> instance = o.InstanceData->weak_from_this().lock();
  if (!instance)
    return std::nullopt;
  TScheduleLine line;
  line.Kind = o.Kind;
  line.File = o.File;
  line.Instance = o.Instance.toString();
  line.Line = o.Line;
  line.Capacity = o.ORCapacity;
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
      const auto [first, last] = RiskTermsOf(instance, terms, number);
      // A duplicate line is not judged, so its unknown numbers are found here.
      if (first == last && !summed &&
          std::find(chart.UnknownSurgeries.begin(), chart.UnknownSurgeries.end(), number) ==
              chart.UnknownSurgeries.end())
        chart.UnknownSurgeries.push_back(number);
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
    OR.PlannedTime = summed ? line.ORPlanned[r] : stacked;
    ends.push_back(planned.size());
  }
  std::vector<std::span<const uint32_t>> ors;
  size_t from = 0;
  for (const size_t end : ends) {
    ors.emplace_back(planned.data() + from, end - from);
    from = end;
  }
  TLineRisk risk;
  ComputeLineRisk(terms.Terms, ors, double(line.Capacity), TRiskSettings{}, 0, risk);
  for (size_t r = 0; r < chart.ORs.size() && r < risk.ORs.size(); ++r)
    chart.ORs[r].Risk = risk.ORs[r];
  chart.PAnyOvertime = risk.PAnyOvertime;
  return chart;
}
