/*
 * Shows one schedule outcome as a stacked bar chart in its own top-level window, which deletes
 * itself when closed. Build lays out one stack per operating room made of one bar set per planned
 * position and kind of bar, then adds a dashed capacity line and a P10-to-P90 whisker for each
 * room that has surgeries, and sizes the window by the room count. The hover signals of the bar
 * sets and whiskers fill barTip_ and whiskerTip_, and ShowTip draws whichever applies as a label
 * inside the chart's viewport. Every figure shown goes through Figure, which trims trailing zeros
 * and uses the given decimal separator.
 */
#include "ui/ScheduleChartWindow.h"

#include <QBarCategoryAxis>
#include <QBarLegendMarker>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

// Two shades per kind of bar, alternated by a surgery's position in its stack so that neighbouring
// surgeries differ; shade 0 is also the one the legend shows.
const QColor TScheduleChartWindow::kWithin[2] = {QColor(0x4a, 0x78, 0xb5), QColor(0x8f, 0xb3, 0xe0)};
const QColor TScheduleChartWindow::kOver[2] = {QColor(0xc0, 0x39, 0x2b), QColor(0xe8, 0x8f, 0x80)};
const QColor TScheduleChartWindow::kTwice[2] = {QColor(0xf1, 0xc4, 0x0f), QColor(0xf7, 0xdc, 0x6f)};

namespace {

// The value axis reaches a little above the capacity and the tallest bar,
// and the whiskers up to four capacities; the ticks are a round number of
// minutes apart.
constexpr double kHeadroom = 1.15, kWhiskerReach = 4;
// Tick intervals are whole multiples of 60 and aim at about five intervals up the axis.
constexpr double kTickUnit = 60, kTicks = 5;
// The whisker's caps, in category widths, either side of its bar's centre.
constexpr double kWhiskerCap = 0.04;
// Room for the title's figures; beyond the widest, more ORs get narrower bars.
constexpr int kLeastWidth = 800, kMostWidth = 1400;

// The numeric value of a kind indexes legendNames and legendShown in Build.
enum class EBar { Within, Over, Twice };

// r is zero-based: ORName(0) is "OR 1".
QString ORName(size_t r) { return QStringLiteral("OR %1").arg(r + 1); }

} // namespace

TScheduleChartWindow::TScheduleChartWindow(std::shared_ptr<const TScheduleChart> schedule, QChar decimalSeparator,
                                           QWidget *parent, const QString &notice)
    : QWidget(parent, Qt::Window), schedule_(std::move(schedule)), separator_(decimalSeparator) {
  setObjectName(QStringLiteral("ScheduleChart"));
  // The window deletes itself when closed; until then schedule_ keeps the shared data alive for
  // the tips.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Schedule of %1, line %2").arg(schedule_->File).arg(schedule_->Line));
  Build(notice);
}

// view_ exists from construction on, because the constructor calls Build, which creates it.
QChart *TScheduleChartWindow::Chart() const { return view_->chart(); }

QString TScheduleChartWindow::Figure(double value, int decimals) const {
  // Examples: Figure(12.5, 2) goes "12.50" to "12.5"; Figure(3, 2) goes "3.00" to "3";
  // Figure(-0.001, 2) goes "-0.00" to "-0" and then "0".
  QString text = QString::number(value, 'f', decimals);
  // Zeros are stripped only after a decimal point, so Figure(100, 0) stays "100".
  if (text.contains(u'.')) {
    while (text.endsWith(u'0'))
      text.chop(1);
    if (text.endsWith(u'.'))
      text.chop(1);
  }
  if (text == QLatin1String("-0"))
    text = QStringLiteral("0");
  // The separator is swapped in last, so the trimming above can always look for '.'.
  text.replace(u'.', separator_);
  return text;
}

// p is a fraction: 0.125 shows as "12.5%".
QString TScheduleChartWindow::Percent(double p) const { return Figure(100 * p, 1) + u'%'; }

QString TScheduleChartWindow::SurgeryTip(size_t r, size_t k) const {
  const TChartSurgery &s = schedule_->ORs[r].Surgeries[k];
  QString tip = QStringLiteral("Surgery %1 in %2: expected duration %3\nmu (P1) %4, sigma (P2) %5, shift (P3) %6")
                    .arg(s.Number)
                    .arg(ORName(r), Figure(s.Duration, 2), Figure(s.P1, 4), Figure(s.P2, 4), Figure(s.P3, 4));
  if (s.Twice)
    tip += QStringLiteral("\nplanned more than once");
  return tip;
}

QString TScheduleChartWindow::WhiskerTip(size_t r) const {
  const TORRisk &risk = schedule_->ORs[r].Risk;
  return QStringLiteral("%1: P10 %2, P90 %3, P(overtime) %4")
      .arg(ORName(r), Figure(risk.P10, 1), Figure(risk.P90, 1), Percent(risk.POvertime));
}

QString TScheduleChartWindow::Title() const {
  const TScheduleChart &c = *schedule_;
  QString head = QStringLiteral("%1 line %2, instance %3: ").arg(c.File).arg(c.Line).arg(c.Instance);
  QString figures;
  switch (c.Kind) {
  case OutcomeKind::Invalid:
    head += c.ReasonOvertime ? QStringLiteral("INVALID (there is overtime)")
                             : QStringLiteral("INVALID (surgeries cancelled)");
    break;
  case OutcomeKind::Duplicate:
    head += QStringLiteral("surgeries planned twice");
    break;
  default:
    head += QStringLiteral("result");
  }
  // Duplicate lists each surgery with its rooms, for example "surgery 7 in OR 1, OR 3; surgery 9
  // in OR 2"; every other kind, Invalid included, shows the time figures.
  if (c.Kind == OutcomeKind::Duplicate) {
    for (const TDuplicateSurgery &d : c.Duplicates) {
      figures += figures.isEmpty() ? QString() : QStringLiteral("; ");
      figures += QStringLiteral("surgery %1 in").arg(d.Surgery);
      for (size_t k = 0; k < d.ORs.size(); ++k)
        figures += (k ? QStringLiteral(", OR ") : QStringLiteral(" OR ")) + QString::number(d.ORs[k]);
    }
  } else {
    // The first arg fills %1 to %3 at once; the later ones fill %4, %5 and %6 in turn.
    figures = QStringLiteral("overtime %1, idle time %2, planned %3 (%4 scheduled), cancelled %5 (%6)")
                  .arg(Figure(c.Overtime, 2), Figure(c.IdleTime, 2), Figure(c.PlannedTime, 2))
                  .arg(c.Scheduled)
                  .arg(Figure(c.CancelledTime, 2))
                  .arg(c.Cancelled)
                  .toHtmlEscaped();
    // Each piece is escaped before the <br> joins them, so the line break stays markup while any
    // '<' or '&' in the figures shows as text.
    figures += QStringLiteral("<br>") + QStringLiteral("variant %1; P(any OR over) %2")
                                            .arg(QChar(c.Variant == 0 ? u'A' : u'B'))
                                            .arg(Percent(c.PAnyOvertime))
                                            .toHtmlEscaped();
    return QStringLiteral("<b>%1</b><br>%2").arg(head.toHtmlEscaped(), figures);
  }
  return QStringLiteral("<b>%1</b><br>%2").arg(head.toHtmlEscaped(), figures.toHtmlEscaped());
}

void TScheduleChartWindow::ShowTip() {
  // The whisker stands on its bar: on both, the whisker's figures show.
  const QString &text = whiskerTip_.isEmpty() ? barTip_ : whiskerTip_;
  if (text.isEmpty()) {
    tip_->hide();
    return;
  }
  tip_->setText(text);
  tip_->adjustSize();
  // Below and to the right of the pointer, as a tool tip stands, and inside the chart.
  QWidget *area = view_->viewport();
  // Offset 12 pixels right and 18 down from the pointer, in viewport coordinates because tip_ is a
  // child of the viewport.
  QPoint at = area->mapFromGlobal(QCursor::pos()) + QPoint(12, 18);
  // The clamp keeps the tip from leaving the viewport at the right or left edge.
  at.setX(std::max(0, std::min(at.x(), area->width() - tip_->width())));
  if (at.y() + tip_->height() > area->height())
    at.setY(std::max(0, at.y() - 18 - 6 - tip_->height()));
  tip_->move(at);
  tip_->show();
  tip_->raise();
}

void TScheduleChartWindow::Build(const QString &notice) {
  const TScheduleChart &c = *schedule_;
  const size_t n = c.ORs.size();
  auto *chart = new QChart;
  chart->setTitle(Title());
  chart->setAnimationOptions(QChart::NoAnimation);

  // Surgery k of every OR is the k-th set of its kind, so the stacks keep
  // the planned order; a set with nothing to show is left out.
  size_t deepest = 0;
  // Example: capacity 480 starts top at 552; a room with 600 planned raises it to 612, while a P90
  // counts only up to 1920.
  double top = c.Capacity * kHeadroom;
  for (const TChartOR &OR : c.ORs) {
    // deepest is the longest stack, the number of positions k to go through.
    deepest = std::max(deepest, OR.Surgeries.size());
    double stacked = 0;
    for (const TChartSurgery &s : OR.Surgeries)
      stacked += s.Duration;
    top = std::max({top, OR.PlannedTime * 1.02, stacked * 1.02, std::min(OR.Risk.P90, kWhiskerReach * c.Capacity)});
  }
  auto *bars = new QStackedBarSeries;
  bars->setObjectName(QStringLiteral("Surgeries"));
  bars->setBarWidth(0.5);
  bool legendShown[3] = {false, false, false};
  const QString legendNames[3] = {QStringLiteral("surgeries, OR within capacity"),
                                  QStringLiteral("surgeries, OR over capacity"),
                                  QStringLiteral("surgery planned twice")};
  std::vector<std::pair<QBarSet *, bool>> legend; // a set, and whether its marker shows
  for (size_t k = 0; k < deepest; ++k) {
    // Each set holds one value per room, zero where the room has no surgery k or it is of another
    // kind; the k-th sets of all kinds together make up position k of every stack.
    for (const EBar kind : {EBar::Within, EBar::Over, EBar::Twice}) {
      QList<qreal> values(qsizetype(n), 0.0);
      bool any = false;
      for (size_t r = 0; r < n; ++r) {
        const TChartOR &OR = c.ORs[r];
        if (k >= OR.Surgeries.size())
          continue;
        const TChartSurgery &s = OR.Surgeries[k];
        // A surgery planned twice counts as Twice even in a room over capacity.
        const EBar is = s.Twice ? EBar::Twice : OR.OverCapacity(c.Capacity) ? EBar::Over : EBar::Within;
        if (is != kind)
          continue;
        values[qsizetype(r)] = s.Duration;
        any = true;
      }
      if (!any)
        continue;
      const int which = int(kind);
      // Even positions use shade 0 and odd positions shade 1.
      const QColor &colour = (kind == EBar::Within ? kWithin : kind == EBar::Over ? kOver : kTwice)[k % 2];
      auto *set = new QBarSet(legendNames[which]);
      // The object name starts with the kind, which the legend loop below reads back to pick the
      // marker's colour.
      set->setObjectName(QStringLiteral("%1 %2")
                             .arg(kind == EBar::Within ? QStringLiteral("within")
                                  : kind == EBar::Over ? QStringLiteral("over")
                                                       : QStringLiteral("twice"))
                             .arg(k + 1));
      set->append(values);
      set->setColor(colour);
      set->setBorderColor(kind == EBar::Twice ? QColor(Qt::black) : QColor(Qt::white));
      QPen pen = set->pen();
      pen.setWidthF(kind == EBar::Twice ? 2.5 : 1);
      set->setPen(pen);
      // index is the category, that is the room, and k is captured, so the tip names surgery k of
      // that room; leaving the bar (status false) clears the tip.
      connect(set, &QBarSet::hovered, this, [this, k](bool status, int index) {
        const size_t r = size_t(index);
        const bool valid = status && r < schedule_->ORs.size() && k < schedule_->ORs[r].Surgeries.size();
        barTip_ = valid ? SurgeryTip(r, k) : QString();
        ShowTip();
      });
      bars->append(set);
      // Only the first set of each kind gets a visible legend marker.
      legend.emplace_back(set, !legendShown[which]);
      legendShown[which] = true;
    }
  }
  chart->addSeries(bars);

  QStringList categories;
  for (size_t r = 0; r < n; ++r) {
    const TChartOR &OR = c.ORs[r];
    const bool over = OR.OverCapacity(c.Capacity);
    // A room over capacity gets " !" and bold; the <br> puts its P(overtime) on a second line.
    QString label = ORName(r) + (over ? QStringLiteral(" !") : QString());
    label += QStringLiteral("<br>p ") + Percent(OR.Risk.POvertime);
    categories << (over ? QStringLiteral("<b>%1</b>").arg(label) : label);
  }
  auto *xAxis = new QBarCategoryAxis;
  xAxis->setObjectName(QStringLiteral("ORs"));
  xAxis->append(categories);
  xAxis->setTitleText(QStringLiteral("Operating room (p: P(overtime))"));
  chart->addAxis(xAxis, Qt::AlignBottom);
  bars->attachAxis(xAxis);

  // Example: top 612 gives 612 / 5 / 60 = 2.04, rounded up to 3, so step 180 and top 720; the step
  // never falls below 60.
  const double step = std::max(kTickUnit, std::ceil(top / kTicks / kTickUnit) * kTickUnit);
  top = std::ceil(top / step) * step;
  auto *yAxis = new QValueAxis;
  yAxis->setObjectName(QStringLiteral("Time"));
  yAxis->setRange(0, top);
  yAxis->setTickType(QValueAxis::TicksDynamic);
  yAxis->setTickAnchor(0);
  yAxis->setTickInterval(step);
  // Whole minutes; a figure of absurd parameters in three digits and a power of ten.
  yAxis->setLabelFormat(top < 1e7 ? QStringLiteral("%.0f") : QStringLiteral("%.3g"));
  yAxis->setTitleText(QStringLiteral("Expected duration, stacked"));
  chart->addAxis(yAxis, Qt::AlignLeft);
  bars->attachAxis(yAxis);

  auto *capacity = new QLineSeries;
  capacity->setObjectName(QStringLiteral("Capacity"));
  capacity->setName(QStringLiteral("capacity %1").arg(c.Capacity));
  // Room r sits at x = r, so a line from -0.5 to n - 0.5 spans the full width of the category
  // axis.
  capacity->append(-0.5, c.Capacity);
  capacity->append(double(n) - 0.5, c.Capacity);
  // Dashes as the report draws them, short enough that the legend's sample
  // of the line shows them too.
  QPen dashed(Qt::black, 2, Qt::CustomDashLine);
  dashed.setDashPattern({3, 1.5});
  capacity->setPen(dashed);
  chart->addSeries(capacity);
  capacity->attachAxis(xAxis);
  capacity->attachAxis(yAxis);

  bool whiskerNamed = false;
  for (size_t r = 0; r < n; ++r) {
    const TORRisk &risk = c.ORs[r].Risk;
    // A room with no surgeries has no bar, so it gets no whisker.
    if (c.ORs[r].Surgeries.empty())
      continue;
    auto *whisker = new QLineSeries;
    whisker->setObjectName(QStringLiteral("Whisker %1").arg(r + 1));
    whisker->setName(QStringLiteral("P10 to P90 of the OR's load"));
    // On its bar, as the report draws it.
    const double x = double(r);
    // Drawn up to the top of the axis at most (the tip gives the figures).
    const double p10 = std::min(risk.P10, top), p90 = std::min(risk.P90, top);
    // An I drawn in one stroke: the lower cap, up the stem, the upper cap.
    whisker->append(x - kWhiskerCap, p10);
    // Points one and two draw the lower cap, the third returns to the centre where the stem
    // starts, the fourth reaches P90 and the last two draw the upper cap; each cap is 0.08
    // category widths wide.
    whisker->append(x + kWhiskerCap, p10);
    whisker->append(x, p10);
    whisker->append(x, p90);
    whisker->append(x - kWhiskerCap, p90);
    whisker->append(x + kWhiskerCap, p90);
    whisker->setPen(QPen(QColor(0x22, 0x22, 0x22), 2));
    // r is captured per whisker; leaving it clears whiskerTip_, and ShowTip falls back to a bar's
    // tip, if any.
    connect(whisker, &QLineSeries::hovered, this, [this, r](const QPointF &, bool state) {
      whiskerTip_ = state ? WhiskerTip(r) : QString();
      ShowTip();
    });
    chart->addSeries(whisker);
    whisker->attachAxis(xAxis);
    whisker->attachAxis(yAxis);
    // All whiskers share one name, so only the first one's legend marker stays and the legend
    // shows a single entry for them.
    if (whiskerNamed)
      for (QLegendMarker *marker : chart->legend()->markers(whisker))
        marker->setVisible(false);
    whiskerNamed = true;
  }

  // One legend entry per kind of bar, in its first colour.
  for (QLegendMarker *marker : chart->legend()->markers(bars)) {
    const QBarSet *set = static_cast<QBarLegendMarker *>(marker)->barset();
    const auto found = std::find_if(legend.begin(), legend.end(), [set](const auto &l) { return l.first == set; });
    // A set that is not the first of its kind is hidden from the legend.
    if (found == legend.end() || !found->second) {
      marker->setVisible(false);
      continue;
    }
    // The kind is the first word of the set's object name, so renaming the sets changes the
    // colours chosen here.
    const QString kind = set->objectName().section(u' ', 0, 0);
    // The first set of a kind may sit at an odd position with shade 1; the marker is set to shade
    // 0 regardless.
    marker->setBrush(kind == QLatin1String("within") ? kWithin[0]
                     : kind == QLatin1String("over") ? kOver[0]
                                                     : kTwice[0]);
  }
  // The capacity and the whisker are lines, and their legend shows them so.
  for (QLegendMarker *marker : chart->legend()->markers())
    if (auto *line = qobject_cast<QLineSeries *>(marker->series())) {
      // The capacity line and whiskers get a line sample drawn with their own pen, dashes
      // included.
      marker->setShape(QLegend::MarkerShapeFromSeries);
      marker->setPen(line->pen());
    }
  chart->legend()->setAlignment(Qt::AlignBottom);

  view_ = new QChartView(chart, this);
  view_->setObjectName(QStringLiteral("ChartView"));
  view_->setRenderHint(QPainter::Antialiasing);

  tip_ = new QLabel(view_->viewport());
  tip_->setObjectName(QStringLiteral("Tip"));
  // The tip lets mouse events through, so hover events keep reaching the chart under it.
  tip_->setAttribute(Qt::WA_TransparentForMouseEvents);
  tip_->setForegroundRole(QPalette::ToolTipText);
  tip_->setBackgroundRole(QPalette::ToolTipBase);
  tip_->setAutoFillBackground(true);
  tip_->setFrameShape(QFrame::Box);
  tip_->setMargin(3);
  // Plain text, so file names and figures in the tips are never read as markup.
  tip_->setTextFormat(Qt::PlainText);
  tip_->hide();

  auto *layout = new QVBoxLayout(this);
  if (!notice.isEmpty()) {
    auto *changed = new QLabel(notice, this);
    changed->setObjectName(QStringLiteral("Changed"));
    changed->setWordWrap(true);
    changed->setStyleSheet(QStringLiteral("QLabel { background: #fff3cd; border: 1px solid #c9a227; padding: 4px; }"));
    layout->addWidget(changed);
  }
  // The chart takes all spare height, between the optional notice above and the optional note
  // below.
  layout->addWidget(view_, 1);
  if (!c.UnknownSurgeries.empty()) {
    QStringList numbers;
    for (const int32_t number : c.UnknownSurgeries)
      numbers << QString::number(number);
    note_ =
        new QLabel(QStringLiteral("Planned but not in the instance: %1").arg(numbers.join(QStringLiteral(", "))), this);
    note_->setObjectName(QStringLiteral("Unknown"));
    layout->addWidget(note_);
  }
  // 110 pixels per room plus 200, counting at most 100 rooms, then clamped: 3 rooms give 530 and
  // so 800, 8 give 1080, and 12 give 1520 and so 1400.
  resize(std::clamp(200 + int(std::min<size_t>(n, 100)) * 110, kLeastWidth, kMostWidth), 600);
}
