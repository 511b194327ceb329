/*
 * Copies one solution line's outcome into a chart that outlives the run, expands each planned
 * surgery into its instance risk terms, and recomputes each OR's overtime risk from those terms.
 * The builder's vectors are reused across calls.
 */
#include "engine/ScheduleChart.h"

#include "engine/Instance.h"

#include <algorithm>

bool HasScheduleChart(const TLineOutcome &outcome) {
  const bool kind = outcome.Kind == OutcomeKind::Result || outcome.Kind == OutcomeKind::Invalid ||
                    outcome.Kind == OutcomeKind::Duplicate;
  return kind && outcome.InstanceData != nullptr;
}

TScheduleChart TScheduleChartBuilder::Build(const TLineOutcome &o) {
  const TInstanceData &instance = *o.InstanceData;
  const TInstanceRiskTerms &terms = instance.RiskTerms();
  TScheduleChart chart;
  chart.Kind = o.Kind;
  chart.File = o.File;
  chart.Instance = o.Instance.toString();
  chart.Line = o.Line;
  chart.Capacity = o.ORCapacity;
  // A duplicate line carries no summed figures, so its unknown surgeries and planned times are
  // derived here from the instance.
  const bool summed = o.Kind != OutcomeKind::Duplicate;
  if (summed) {
    chart.Variant = o.Variant;
    chart.Overtime = o.Overtime;
    chart.IdleTime = o.IdleTime;
    chart.PlannedTime = o.PlannedTime;
    chart.CancelledTime = o.CancelledTime;
    chart.Scheduled = o.Scheduled;
    chart.Cancelled = o.Cancelled;
    chart.ReasonOvertime = o.ReasonOvertime;
    chart.UnknownSurgeries.assign(o.UnknownSurgeries.begin(), o.UnknownSurgeries.end());
  }
  chart.Duplicates.assign(o.Duplicates.begin(), o.Duplicates.end());
  auto twice = [&chart](int32_t number) {
    return std::any_of(chart.Duplicates.begin(), chart.Duplicates.end(),
                       [number](const TDuplicateSurgery &d) { return d.Surgery == number; });
  };

  // The same terms, in the same order, as the risk figures of the structured outputs.
  planned_.clear();
  ends_.clear();
  chart.ORs.resize(o.ORs.size());
  for (size_t r = 0; r < o.ORs.size(); ++r) {
    TChartOR &OR = chart.ORs[r];
    double stacked = 0;
    for (const int32_t number : o.ORs[r].Surgeries) {
      const auto [first, last] = RiskTermsOf(instance, number);
      // An empty term range means the instance lacks the number; it is added once, in planned
      // order.
      if (first == last && !summed &&
          std::find(chart.UnknownSurgeries.begin(), chart.UnknownSurgeries.end(), number) ==
              chart.UnknownSurgeries.end())
        chart.UnknownSurgeries.push_back(number);
      // twice scans Duplicates linearly, and is skipped when there are none.
      const bool listedTwice = !chart.Duplicates.empty() && twice(number);
      for (uint32_t i = first; i < last; ++i) {
        planned_.push_back(i);
        const TSurgeryParams &p = terms.Terms[i].Params;
        const double duration = instance.Lines[terms.LineOf[i]].Duration;
        OR.Surgeries.push_back({number, listedTwice, duration, p.P1, p.P2, p.P3});
        stacked += duration;
      }
    }
    OR.PlannedTime = summed ? o.ORs[r].PlannedTime : stacked;
    ends_.push_back(planned_.size());
  }
  // The spans are made only once planned_ is complete, since a later push_back could move its
  // storage and leave earlier spans dangling.
  ors_.clear();
  size_t begin = 0;
  for (const size_t end : ends_) {
    ors_.emplace_back(planned_.data() + begin, end - begin);
    begin = end;
  }
  ComputeLineRisk(terms.Terms, ors_, double(o.ORCapacity), TRiskSettings{}, 0, risk_);
  // ORs are paired by index; if the two counts differ, the extra chart ORs keep a default Risk.
  for (size_t r = 0; r < chart.ORs.size() && r < risk_.ORs.size(); ++r)
    chart.ORs[r].Risk = risk_.ORs[r];
  chart.PAnyOvertime = risk_.PAnyOvertime;
  return chart;
}
