#pragma once

#include "check/LineOutcome.h"
#include "risk/Risk.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Appends text for an HTML text node or a quoted attribute value. Characters
// an HTML parser reports as errors (NUL, other controls, noncharacters) and
// lone surrogates show as U+FFFD, so any name reads as text and the page stays valid.
void AppendHtml(QByteArray &out, QStringView s);

// The run as one self-contained HTML page: the summary, a table of every
// line and, for the lines that matter most, each OR's planned surgeries as an
// inline SVG chart. It keeps a compact record per line and the chart data of
// a bounded number of lines: every invalid line up to the chart limit, and
// the best and the worst line (least and most overtime, then idle time) of
// each of the first instances up to the same limit.
class HtmlReport final : public OutcomeSink {
public:
  // What the run was asked to check, and when, for the summary.
  struct TRunFacts {
    int Variant = 1; // 0 = A, 1 = B
    QString InstanceDir;
    QString Version;
    int64_t Time = 0; // seconds since 1970, shown in UTC
    bool Risk = false;
    TRiskSettings RiskSettings;
  };

  // withRisk adds P(any OR over) to each line of the table; the charts' risk
  // figures are the method's.
  HtmlReport(int chartLimit, bool withRisk, ERiskMethod method = kDefaultRiskMethod);
  ~HtmlReport() override;
  HtmlReport(const HtmlReport &) = delete;
  HtmlReport &operator=(const HtmlReport &) = delete;

  void Outcome(const TLineOutcome &outcome) override { Outcome(outcome, nullptr); }
  // With the line's risk figures, as the other formats write them: its
  // P(any OR over) goes into the table (without, that cell stays empty).
  void Outcome(const TLineOutcome &outcome, const TLineRisk *risk);
  // The same for a line whose instance data is not at hand (a saved line
  // whose instance file is gone or changed): where the line would be
  // charted, its chart is noChart, a note, in place of the bars.
  void Outcome(const TLineOutcome &outcome, const TLineRisk *risk, QStringView noChart);

  // Takes what a report of the next solution file collected, as if its
  // outcomes had come here after this one's.
  void Absorb(HtmlReport &next);

  void SetRunFacts(TRunFacts facts) { facts_ = std::move(facts); }
  // The time a report names: now, or SOURCE_DATE_EPOCH where it is set, so
  // that two reports of the same files can be the same bytes.
  static int64_t TimeNow();

  // The page, from what was collected and the run's totals; a leaderboard
  // section, when given, follows the summary.
  QByteArray Render(const TRunTotals &totals, int64_t filesNamed, int exitStatus,
                    QByteArrayView leaderboard = {}) const;

  // One surgery of a charted OR.
  struct TChartSurgery {
    int32_t Number = 0;
    bool Known = false; // the instance has it
    double Duration = 0, P1 = 0, P2 = 0, P3 = 0;
  };
  struct TChartOR {
    double PlannedTime = 0;
    std::vector<TChartSurgery> Surgeries;
  };
  struct TRow {
    OutcomeKind Kind = OutcomeKind::Result;
    QString File, Instance;
    int64_t Line = 0;
    double Overtime = 0, IdleTime = 0, PlannedTime = 0, CancelledTime = 0;
    int32_t Scheduled = 0, Cancelled = 0, ORCount = 0;
    double PAnyOvertime = -1; // below 0: not worked out
    QString Note;             // what a message line is about
    int64_t Chart = -1;       // index into charts_ or -1
  };
  struct TChart {
    size_t Row = 0; // index into rows_
    int32_t Capacity = 480;
    std::vector<TChartOR> ORs;
    bool ForInvalid = false; // one of the first invalid lines
    QString NoChart;         // why there are no bars, where there are none
    int Refs = 0;            // how many instances' best or worst line it is
  };

private:
  struct TExtremes {
    size_t Best = 0, Worst = 0; // rows_ indices
  };
  void Unref(size_t row);
  void Ref(size_t row, const TLineOutcome *outcome);
  void Lookup(const TLineOutcome &outcome);
  std::vector<TChartOR> ChartORs(const TLineOutcome &outcome);
  void AppendLine(QByteArray &out, const TRow &row, const std::vector<int> &chartNumber) const;

  int chartLimit_;
  bool withRisk_;
  TRunFacts facts_;
  ERiskMethod method_;
  std::vector<TRow> rows_;
  std::vector<std::unique_ptr<TChart>> charts_; // null where dropped
  int64_t invalidCharts_ = 0;
  std::map<QString, TExtremes> extremes_; // per instance name, the first chartLimit_ instances
  std::vector<QString> instanceOrder_;
  QString failure_;
  bool failed_ = false;
  int64_t failures_ = 0; // failures that ended their file only, each a line of the table
  // The instance the last line was judged with: its surgery numbers, sorted, with their line indices.
  const TInstanceData *lookupOf_ = nullptr;
  QStringView noChart_; // the outcome's, while it is taken
  QString lookupPath_;
  std::vector<std::pair<int32_t, uint32_t>> lookup_;
};
