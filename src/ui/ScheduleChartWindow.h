#pragma once

#include "report/ScheduleChart.h"

#include <QWidget>

#include <memory>

class QChart;
class QChartView;
class QLabel;

// The chart of one solution line's schedule, in a window of its own: one bar
// per OR with its surgeries stacked in planned order, the capacity line, each
// OR's P10-P90 whisker and P(overtime), ORs over capacity in a warning
// colour and surgeries planned twice marked wherever they stand. It draws a
// copy of the line's data, so it stays as it is whatever happens to the pane
// or to a run.
class TScheduleChartWindow final : public QWidget {
  Q_OBJECT
public:
  // decimalSeparator: for the figures, as the rows write them; notice, when
  // not empty, stands above the chart (that the files changed since the row).
  TScheduleChartWindow(std::shared_ptr<const TScheduleChart> schedule, QChar decimalSeparator,
                       QWidget *parent = nullptr, const QString &notice = {});

  const TScheduleChart &Schedule() const { return *schedule_; }
  QChart *Chart() const;
  // What hovering shows for surgery k of OR r (both 0-based), and for OR r's whisker.
  // REQUIRES: r < Schedule().ORs.size(), k < its Surgeries.size().
  QString SurgeryTip(size_t r, size_t k) const;
  QString WhiskerTip(size_t r) const;
  // The hover tip as it shows now; hidden when the pointer is on nothing.
  const QLabel *Tip() const { return tip_; }

  // The colours, so that tests and legends agree with the bars.
  static const QColor kWithin[2], kOver[2], kTwice[2];

private:
  void Build(const QString &notice);
  QString Figure(double value, int decimals) const;
  QString Percent(double p) const;
  QString Title() const;
  void ShowTip();

  std::shared_ptr<const TScheduleChart> schedule_;
  QChar separator_;
  QChartView *view_ = nullptr;
  QLabel *note_ = nullptr;
  // A label inside the chart rather than a tool tip window, so that it stays
  // for as long as the pointer is on what it describes, whatever a window
  // manager does with windows that appear under the pointer.
  QLabel *tip_ = nullptr;
  QString barTip_, whiskerTip_; // what the pointer is on
};
