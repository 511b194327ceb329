/*
 * Qt Test suite that drives the main form the way a user does and checks the schedule charts it
 * opens. Check points the list boxes at the example directory, selects solution files and a
 * variant, and clicks the run button. ChooseCommandOnRow and ChartOfRow then right-click a pane
 * row and pick the chart command. The resulting windows' bars, whiskers, axis labels and tips are
 * compared with the JSON lines varnolt-check prints for the same file and variant. Each test gets
 * a fresh form and example directory from init, and cleanup drops both, so no state carries from
 * one test to the next.
 */
#include "UiTestSupport.h"

#include "check/Instance.h"
#include "ui/Dialogs.h"
#include "ui/ListBoxes.h"
#include "ui/OutputMemo.h"
#include "ui/ScheduleChartWindow.h"
#include "ui/VarnoltForm.h"

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedBarSeries>
#include <QTextBlock>
#include <QTimer>
#include <QValueAxis>
#include <QtTest>

#include <functional>
#include <malloc.h>
#include <memory>

namespace {

// Bytes the allocator has handed out and not had back, in this process:
// from its arena, and the large blocks it maps on their own.
size_t HeapInUse() {
  // Lets pending events run first, so work queued by the last action is settled before the heap is
  // read.
  QCoreApplication::processEvents();
  // mallinfo2 has size_t fields, so the figures do not wrap above 2 GiB the way the int fields of
  // mallinfo do.
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

// One OR as varnolt-check --risk --format jsonl reports it.
struct TExpectedOR {
  // Surgery numbers of the OR in the order the tool lists them, which the chart stacks bottom up.
  QList<int> Surgeries;
  // P10 and P90 are the whisker's ends; POvertime is a probability from 0 to 1 (VerifyOR
  // multiplies it by 100 for the label).
  double PlannedTime = 0, P10 = 0, P90 = 0, POvertime = 0;
};

// A figure as the chart writes it: two decimals at most, no trailing zeros.
QString Rounded(double v) { return QString::number(v, 'f', 2).remove(QRegularExpression(u"\\.?0+$"_qs)); }

// The bars of category r, bottom up: each non-zero value with the name of its set.
QList<std::pair<QString, double>> Stack(const QStackedBarSeries *bars, int r) {
  // Each set holds one value per OR category, and a zero means that set has no bar in category r,
  // so the result holds only the bars actually drawn there.
  QList<std::pair<QString, double>> stack;
  for (const QBarSet *set : bars->barSets())
    if (set->at(r) != 0)
      stack.append({set->objectName(), set->at(r)});
  return stack;
}

} // namespace

// The schedule chart opened from the output pane's pop-up menu.
class ScheduleChartTest : public QObject {
  Q_OBJECT

private slots:
  // Keeps the application from quitting when a test closes the form or a chart window while later
  // tests still have to run.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
  void init();
  void cleanup();

  // Each _data slot supplies its test's rows; Qt Test runs the test once per row and the test
  // reads the columns with QFETCH.
  void chartShowsTheLine_data();
  void chartShowsTheLine();
  void chartOfUnusualLines_data();
  void chartOfUnusualLines();
  void chartOfARowAfterTheLinesAboveWereEdited();
  void openChartStaysWhenThePaneIsCleared();
  void chartOpensDuringARunWithoutHoldingIt();
  void commandDisabledOnRowsWithoutChart_data();
  void commandDisabledOnRowsWithoutChart();
  void noChartForRowsWrittenToTheLogFile();
  void tipNamesTheParametersAsUsersDo();
  void whiskerStandsOnItsBarAndLegendShowsLines();
  void newChartStandsOffsetFromTheLast();
  void rowsKeepAFewDozenBytesAndClearGivesThemBack();
  void chartReadsTheLineAgainAndSaysWhenItChanged();

private:
  // Looks controls up by object name under the current form, so it is usable only between init and
  // cleanup, while form_ is set.
  template <class T> T *Find(const QString &name) const { return FindControl<T>(form_.get(), name); }
  TOutputMemo *Pane() const { return Find<TOutputMemo>(u"Memo1"_qs); }
  QAction *Command() const { return Find<QAction>(u"Showschedule1"_qs); }
  // Chart windows are children of the form; the tests take the last entry as the newest window.
  QList<TScheduleChartWindow *> Charts() const { return form_->findChildren<TScheduleChartWindow *>(); }

  // QVERIFY2 inside this helper returns only from the helper and marks the test failed; the caller
  // goes on unless it checks for the failure itself. The tests read the pane right after this
  // returns, and chartOpensDuringARunWithoutHoldingIt expects the run to be over by then while its
  // timer still fired during the run.
  void Check(const QStringList &names, int variant) {
    Find<TDirectoryListBox>(u"DirectoryListBox1"_qs)->SetDirectory(examples_->Path());
    Find<TDirectoryListBox>(u"DirectoryListBox2"_qs)->SetDirectory(examples_->Path());
    TFileListBox *list = Find<TFileListBox>(u"FileListBox1"_qs);
    list->clearSelection();
    for (const QString &name : names) {
      const auto found = list->findItems(name, Qt::MatchExactly);
      QVERIFY2(found.size() == 1, qPrintable(name));
      found.front()->setSelected(true);
    }
    // The variant is an index into the group's radio buttons: 0 for A and 1 for B, matching the
    // --variant flag that Outcomes passes.
    Find<QGroupBox>(u"RadioGroup1"_qs)->findChildren<QRadioButton *>().at(variant)->setChecked(true);
    // Starts the run of the selected files with the chosen variant.
    QTest::mouseClick(Find<QPushButton>(u"SolutionB"_qs), Qt::LeftButton);
  }
  // Opens the pane's menu with a right-click on the row of pane line `line`
  // (0-based) and chooses the command when it is enabled; returns whether it was.
  bool ChooseCommandOnRow(int line) {
    TOutputMemo *pane = Pane();
    // Flushes the pane before the lookup, so the block numbers match the rows the tests count.
    pane->Flush();
    QTextCursor at(pane->document()->findBlockByNumber(line));
    pane->setTextCursor(at);
    // Scrolls the row into view, because cursorRect is in viewport coordinates and the click has
    // to land on a visible row.
    pane->ensureCursorVisible();
    // Four pixels right of the cursor, so the point falls inside the row's text and not on its
    // left edge.
    const QPoint point = pane->cursorRect(at).center() + QPoint(4, 0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, pane->viewport()->mapToGlobal(point));
    QApplication::sendEvent(pane->viewport(), &event);
    auto *menu = Find<QMenu>(u"PopupMenu2"_qs);
    // qWaitFor polls for up to five seconds by default. qFatal stops the whole run here, since
    // every later step depends on the menu being open.
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
      qFatal("the pane's menu did not open");
    // Read before the click, because clicking a disabled action does nothing; the value returned
    // tells whether the command ran.
    const bool enabled = Command()->isEnabled();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(Command()).center());
    // Closes the menu in case the click left it open, which happens on a disabled item, so the
    // next right-click starts clean.
    menu->close();
    return enabled;
  }
  // Returns the window that was not there before the command ran. It returns null when the command
  // is disabled, or when the command ran but opened no chart, as with the error box in
  // chartReadsTheLineAgainAndSaysWhenItChanged.
  TScheduleChartWindow *ChartOfRow(int line) {
    const auto before = Charts();
    if (!ChooseCommandOnRow(line))
      return nullptr;
    for (TScheduleChartWindow *chart : Charts())
      if (!before.contains(chart))
        return chart;
    return nullptr;
  }
  // The surgery numbers of OR r, bottom up.
  static QList<int> ORNumbers(const TScheduleChartWindow *window, size_t r) {
    QList<int> numbers;
    for (const TChartSurgery &s : window->Schedule().ORs.at(r).Surgeries)
      numbers.append(s.Number);
    return numbers;
  }
  // What varnolt-check --risk says of the ORs of solution lines.
  QList<QJsonObject> Outcomes(const QString &file, int variant) {
    const TCheckOutput run =
        RunVarnoltCheck({u"--risk"_qs, u"--format"_qs, u"jsonl"_qs, u"--variant"_qs, variant ? u"B"_qs : u"A"_qs,
                         u"--instances"_qs, examples_->Path(), examples_->File(file)});
    QList<QJsonObject> outcomes;
    // Each non-empty output line is one JSON object; a line that does not parse becomes an empty
    // object.
    for (const QByteArray &line : run.Out.split('\n'))
      if (!line.isEmpty())
        outcomes.append(QJsonDocument::fromJson(line).object());
    return outcomes;
  }
  // Reads entry r of "ors". A missing key gives 0 or an empty list, so a missing OR fails later in
  // the comparisons, not here.
  TExpectedOR ExpectedOR(const QJsonObject &outcome, int r) {
    const QJsonObject OR = outcome[u"ors"_qs].toArray()[r].toObject();
    TExpectedOR e;
    for (const QJsonValue &s : OR[u"surgeries"_qs].toArray())
      e.Surgeries.append(s.toInt());
    e.PlannedTime = OR[u"planned_time"_qs].toDouble();
    const QJsonObject risk = OR[u"risk"_qs].toObject();
    e.P10 = risk[u"p10"_qs].toDouble();
    e.P90 = risk[u"p90"_qs].toDouble();
    e.POvertime = risk[u"p_overtime"_qs].toDouble();
    return e;
  }
  // The chart's OR r against what varnolt-check says of it.
  void VerifyOR(const TScheduleChartWindow &window, int r, const TExpectedOR &e, const QList<int> &twice);

  // Temporary directory of example instances and solutions that the form works on.
  std::unique_ptr<TExampleDir> examples_;
  // The main form under test, created fresh by OpenFreshWindow in init.
  std::unique_ptr<TForm1> form_;
};

void ScheduleChartTest::init() { QVERIFY(OpenFreshWindow(examples_, form_)); }

void ScheduleChartTest::cleanup() {
  // The form goes first, so it no longer refers to the example directory when that directory is
  // removed.
  form_.reset();
  examples_.reset();
}

void ScheduleChartTest::VerifyOR(const TScheduleChartWindow &window, int r, const TExpectedOR &e,
                                 const QList<int> &twice) {
  QChart *chart = window.Chart();
  auto *bars = chart->findChild<QStackedBarSeries *>(u"Surgeries"_qs);
  QVERIFY(bars);
  // Durations come from the instance file named by the schedule, so the bars are checked against
  // the instance itself.
  const std::shared_ptr<const TInstanceData> tiny =
      ReadInstance(examples_->File(window.Schedule().Instance + u".txt"_qs));
  // The surgeries as planned, bottom up, each as tall as its expected duration.
  const QList<std::pair<QString, double>> stack = Stack(bars, r);
  QCOMPARE(stack.size(), e.Surgeries.size());
  double sum = 0;
  // 480 is the capacity. Bar sets are named "over k" or "within k" by whether the OR's planned
  // time exceeds it, or "twice k" for a surgery planned twice, where k is the 1-based position in
  // the stack. For example, an OR planned at 500 with two surgeries has "over 1" and "over 2".
  const QString kind = e.PlannedTime > 480 ? u"over"_qs : u"within"_qs;
  for (qsizetype k = 0; k < stack.size(); ++k) {
    // Stays -1 when the surgery is not in the instance, so the comparison below fails.
    double duration = -1;
    for (const TInstanceData::Line &line : tiny->Lines)
      if (line.SurgNum == e.Surgeries[k])
        duration = line.Duration;
    QCOMPARE(stack[k].second, duration);
    const QString setKind = twice.contains(e.Surgeries[k]) ? u"twice"_qs : kind;
    QCOMPARE(stack[k].first, setKind + u' ' + QString::number(k + 1));
    sum += stack[k].second;
  }
  // The relative tolerance is 1e-9 of the planned time. For a planned time of 0 the sum must be
  // exactly 0.
  QVERIFY2(qAbs(sum - e.PlannedTime) <= 1e-9 * e.PlannedTime, qPrintable(QString::number(sum)));
  // When a line plans a surgery twice, the expected ORs come from other lines without the
  // duplicate, so the chart's planned time is checked against the sum of its own bars instead.
  QCOMPARE(window.Schedule().ORs[size_t(r)].PlannedTime, twice.isEmpty() ? e.PlannedTime : sum);

  // The whisker from P10 to P90, and P(overtime) under the OR's name.
  auto *whisker = chart->findChild<QLineSeries *>(u"Whisker "_qs + QString::number(r + 1));
  QVERIFY(whisker);
  // Start beyond any real value, so the first point sets both the low and the high end.
  double low = 1e300, high = -1e300;
  for (const QPointF &p : whisker->points()) {
    low = std::min(low, p.y());
    high = std::max(high, p.y());
  }
  // QCOMPARE on doubles compares fuzzily, so the chart's endpoints must match the tool's P10 and
  // P90 to within that fuzz.
  QCOMPARE(low, e.P10);
  QCOMPARE(high, e.P90);
  const QString label = chart->findChild<QBarCategoryAxis *>(u"ORs"_qs)->at(r);
  QVERIFY2(label.contains(u"OR "_qs + QString::number(r + 1)), qPrintable(label));
  // One decimal, with a trailing ".0" dropped: 0.125 gives "12.5", and 0.3 gives "30.0" and then
  // "30".
  const QString percent = QString::number(100 * e.POvertime, 'f', 1).remove(QRegularExpression(u"\\.0$"_qs));
  QVERIFY2(label.contains(u"p "_qs + percent + u'%'), qPrintable(label));
  // The '!' marks exactly the ORs planned above capacity.
  QCOMPARE(label.contains(u'!'), e.PlannedTime > 480);
}

void ScheduleChartTest::chartShowsTheLine_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("variant");
  QTest::addColumn<int>("paneLine"); // 0 is the header row
  QTest::addColumn<int>("line");     // the solution line it shows
  QTest::addColumn<QString>("titleHas");
  // For a duplicate line varnolt-check gives no OR figures: these lines of
  // the same instance plan each of its ORs alike, without the duplicate.
  QTest::addColumn<QByteArray>("sameORs");
  QTest::addColumn<QList<int>>("twice");
  QTest::newRow("result row") << u"clean.sol"_qs << 1 << 2 << 2 << u"result"_qs << QByteArray() << QList<int>();
  QTest::newRow("verdict row, over capacity")
      << u"verdicts.sol"_qs << 0 << 1 << 1 << u"INVALID (there is overtime)"_qs << QByteArray() << QList<int>();
  QTest::newRow("verdict row, surgeries cancelled")
      << u"verdicts.sol"_qs << 1 << 2 << 2 << u"INVALID (surgeries cancelled)"_qs << QByteArray() << QList<int>();
  // Written to same-ors.sol in the duplicate rows. The k-th line that the tool reports with ORs
  // supplies the expected figures for OR k.
  const QByteArray sameORs = "tiny\t1 2\t3 4\ntiny\t1\t2 3 4\n";
  QTest::newRow("duplicate, first line") << u"twice.sol"_qs << 1 << 1 << 1 << u"surgery 2 in OR 1, OR 2"_qs << sameORs
                                         << QList<int>{2};
  QTest::newRow("duplicate, second line")
      << u"twice.sol"_qs << 1 << 2 << 1 << u"surgery 2 in OR 1, OR 2"_qs << sameORs << QList<int>{2};
}

void ScheduleChartTest::chartShowsTheLine() {
  QFETCH(QString, file);
  QFETCH(int, variant);
  QFETCH(int, paneLine);
  QFETCH(int, line);
  QFETCH(QString, titleHas);
  QFETCH(QByteArray, sameORs);
  QFETCH(QList<int>, twice);
  Check({file}, variant);
  TScheduleChartWindow *window = ChartOfRow(paneLine);
  QVERIFY(window);
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QCOMPARE(window->Schedule().File, file);
  QCOMPARE(window->Schedule().Line, line);
  const QString title = window->Chart()->title();
  QVERIFY2(title.contains(file + u" line "_qs + QString::number(line)), qPrintable(title));
  QVERIFY2(title.contains(titleHas), qPrintable(title));

  QList<TExpectedOR> expected;
  // Usual case: the last outcome of the charted line that has OR figures wins, because the loop
  // assigns every match.
  if (sameORs.isEmpty()) {
    const QList<QJsonObject> outcomes = Outcomes(file, variant);
    QJsonObject outcome;
    for (const QJsonObject &o : outcomes)
      if (o[u"line"_qs].toInt() == line && o.contains(u"ors"_qs))
        outcome = o;
    QVERIFY(!outcome.isEmpty());
    // One expected entry per OR, in the tool's order.
    for (qsizetype r = 0; r < outcome[u"ors"_qs].toArray().size(); ++r)
      expected.append(ExpectedOR(outcome, int(r)));
    // The line's figures, as the chart rounds them.
    for (const char *figure : {"overtime", "idle_time", "planned_time"}) {
      // Turns the JSON key into the title's wording: "idle_time" becomes "idle time", and
      // "planned_time" becomes "planned". The title must then hold, for example, "planned 112.5",
      // since Rounded turns 112.50 into "112.5" and 100.00 into "100".
      const QString name = QString::fromLatin1(figure).replace(u'_', u' ').replace(u"planned time"_qs, u"planned"_qs);
      QVERIFY2(title.contains(name + u' ' + Rounded(outcome[QLatin1String(figure)].toDouble())), qPrintable(title));
    }
    QVERIFY2(title.contains(variant ? u"variant B"_qs : u"variant A"_qs), qPrintable(title));
  } else {
    // Duplicate case: takes the outcomes that have OR figures, in order, and reads OR k from the
    // k-th of them.
    examples_->Write(u"same-ors.sol"_qs, sameORs);
    const QList<QJsonObject> outcomes = Outcomes(u"same-ors.sol"_qs, variant);
    for (qsizetype r = 0; r < outcomes.size(); ++r)
      if (outcomes[r].contains(u"ors"_qs))
        expected.append(ExpectedOR(outcomes[r], int(expected.size())));
  }
  QCOMPARE(window->Schedule().ORs.size(), size_t(expected.size()));
  for (qsizetype r = 0; r < expected.size(); ++r)
    VerifyOR(*window, int(r), expected[r], twice);

  // The capacity line spans the chart at 480.
  auto *capacity = window->Chart()->findChild<QLineSeries *>(u"Capacity"_qs);
  QVERIFY(capacity);
  // The capacity line runs from the left edge of the first category to the right edge of the last
  // one. With 2 ORs it goes from -0.5 to 1.5.
  QCOMPARE(capacity->points(), (QList<QPointF>{{-0.5, 480}, {double(expected.size()) - 0.5, 480}}));

  // Hovering over the lowest surgery of OR 1 names it.
  QBarSet *lowest = nullptr;
  for (QBarSet *set : window->Chart()->findChild<QStackedBarSeries *>(u"Surgeries"_qs)->barSets())
    if (set->objectName().endsWith(u" 1"_qs) && set->at(0) != 0)
      lowest = set;
  QVERIFY(lowest);
  // Emits the hover signals directly, standing in for the mouse, so the tip can be checked without
  // moving the pointer.
  emit lowest->hovered(true, 0);
  QVERIFY(window->Tip()->isVisible());
  const QString tip = window->Tip()->text();
  QCOMPARE(tip, window->SurgeryTip(0, 0));
  QVERIFY2(
      tip.startsWith(u"Surgery "_qs + QString::number(expected[0].Surgeries[0]) + u" in OR 1: expected duration "_qs),
      qPrintable(tip));
  QVERIFY2(tip.contains(u"\nmu (P1) "_qs) && tip.contains(u", sigma (P2) "_qs) && tip.contains(u", shift (P3) "_qs),
           qPrintable(tip));
  emit lowest->hovered(false, 0);
  QVERIFY(!window->Tip()->isVisible());
}

void ScheduleChartTest::tipNamesTheParametersAsUsersDo() {
  Check({u"clean.sol"_qs}, 1);
  TScheduleChartWindow *window = ChartOfRow(1); // tiny: OR 1 plans 1 then 2
  QVERIFY(window);
  QCOMPARE(window->SurgeryTip(0, 0),
           u"Surgery 1 in OR 1: expected duration 112.87\nmu (P1) 4.5, sigma (P2) 0.25, shift (P3) 20"_qs);
  QCOMPARE(window->SurgeryTip(0, 1),
           u"Surgery 2 in OR 1: expected duration 142.1\nmu (P1) 4.8, sigma (P2) 0.3, shift (P3) 15"_qs);
  // On the whisker, which stands on the bar, its figures show; off it, the bar's again.
  auto *whisker = window->Chart()->findChild<QLineSeries *>(u"Whisker 1"_qs);
  QBarSet *lowest = window->Chart()->findChild<QStackedBarSeries *>(u"Surgeries"_qs)->barSets().at(0);
  emit lowest->hovered(true, 0);
  // The bar stays hovered while the whisker is entered and left, so leaving the whisker must bring
  // back the bar's tip, not hide it.
  emit whisker->hovered(QPointF(0, 300), true);
  QCOMPARE(window->Tip()->text(), window->WhiskerTip(0));
  emit whisker->hovered(QPointF(0, 300), false);
  QVERIFY(window->Tip()->isVisible());
  QCOMPARE(window->Tip()->text(), window->SurgeryTip(0, 0));
}

void ScheduleChartTest::whiskerStandsOnItsBarAndLegendShowsLines() {
  Check({u"clean.sol"_qs}, 1);
  TScheduleChartWindow *window = ChartOfRow(1);
  QVERIFY(window);
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QChart *chart = window->Chart();
  auto *bars = chart->findChild<QStackedBarSeries *>(u"Surgeries"_qs);
  const size_t n = window->Schedule().ORs.size();
  QVERIFY(n >= 2);
  for (size_t r = 0; r < n; ++r) {
    auto *whisker = chart->findChild<QLineSeries *>(u"Whisker "_qs + QString::number(r + 1));
    QVERIFY(whisker);
    // The stem on the category's centre, where its bar stands, the caps either side alike.
    const QList<QPointF> points = whisker->points();
    // Six points per whisker: points 2 and 3 form the stem at x = r, and points 0 and 1 form a cap
    // whose x values average to r.
    QCOMPARE(points.size(), 6);
    QCOMPARE(points[2].x(), double(r));
    QCOMPARE(points[3].x(), double(r));
    QCOMPARE(points[0].x() + points[1].x(), 2.0 * double(r));
    // Drawn there too: the stem's pixel column is the bar's centre.
    const QPointF stem = chart->mapToPosition(points[3], whisker);
    const QPointF barCentre = chart->mapToPosition(QPointF(double(r), 0), bars);
    QCOMPARE(stem.x(), barCentre.x());
  }
  // The capacity and the whisker appear in the legend as lines, the bars as squares.
  QList<QLegendMarker *> capacity = chart->legend()->markers(chart->findChild<QLineSeries *>(u"Capacity"_qs));
  QCOMPARE(capacity.size(), 1);
  QCOMPARE(capacity[0]->shape(), QLegend::MarkerShapeFromSeries);
  QCOMPARE(capacity[0]->pen().style(), Qt::CustomDashLine);
  QCOMPARE(capacity[0]->pen(), chart->findChild<QLineSeries *>(u"Capacity"_qs)->pen());
  QCOMPARE(chart->legend()->markers(chart->findChild<QLineSeries *>(u"Whisker 1"_qs))[0]->shape(),
           QLegend::MarkerShapeFromSeries);
  for (QLegendMarker *marker : chart->legend()->markers(bars))
    QCOMPARE(marker->shape(), QLegend::MarkerShapeDefault);
}

void ScheduleChartTest::newChartStandsOffsetFromTheLast() {
  Check({u"clean.sol"_qs}, 1);
  TScheduleChartWindow *first = ChartOfRow(1);
  QVERIFY(first);
  QVERIFY(QTest::qWaitForWindowExposed(first));
  TScheduleChartWindow *second = ChartOfRow(2);
  QVERIFY(second);
  QVERIFY(QTest::qWaitForWindowExposed(second));
  // Each new chart opens 32 pixels right and down from the last one opened, even when the same row
  // is opened again.
  QCOMPARE(second->pos(), first->pos() + QPoint(32, 32));
  TScheduleChartWindow *third = ChartOfRow(1);
  QVERIFY(third);
  QCOMPARE(third->pos(), second->pos() + QPoint(32, 32));
}

void ScheduleChartTest::rowsKeepAFewDozenBytesAndClearGivesThemBack() {
  // Half the lines use one instance and half another, so the rows do not all share one source.
  constexpr int kLines = 20000;
  examples_->Write(u"long.sol"_qs,
                   RepeatedLines("tiny\t1 2\t3 4", kLines / 2) + RepeatedLines("crowded\t1 2 3", kLines / 2));
  const size_t before = HeapInUse();
  Check({u"long.sol"_qs}, 1);
  QCOMPARE(Pane()->LineCount(), kLines + 1);
  const size_t during = HeapInUse();
  // Every row can show its chart; what it keeps for it is its source and a note.
  QCOMPARE(form_->RowSources().Rows(), size_t(kLines));
  QCOMPARE(Pane()->NotedLines(), size_t(kLines));
  // Per-row chart cost is the sources' footprint plus 8 bytes for each noted pane line. For
  // example, a footprint of 800000 over 20000 rows gives (800000 + 160000) / 20000 = 48 bytes,
  // under the 64 allowed.
  const double chartBytes = double(form_->RowSources().Footprint() + 8 * Pane()->NotedLines()) / kLines;
  const double heapBytes = double(during - before) / kLines;
  qInfo("per row: %.1f bytes for its chart, %.1f bytes of heap in all (the pane's text and the report included)",
        chartBytes, heapBytes);
  QVERIFY2(chartBytes <= 64, qPrintable(QString::number(chartBytes)));
  QVERIFY(ChartOfRow(kLines));
  QCOMPARE(Charts().back()->Schedule().Line, kLines);
  // Closes the chart windows, so their memory does not count against what Clear has to give back.
  for (TScheduleChartWindow *chart : Charts())
    delete chart;

  Find<QAction>(u"Clear1"_qs)->trigger();
  QCoreApplication::processEvents();
  QCOMPARE(form_->RowSources().Rows(), size_t(0));
  QCOMPARE(Pane()->NotedLines(), size_t(0));
  QVERIFY(!form_->HasReport());
  const size_t after = HeapInUse();
  // A reading of zero during the run means the allocator reports nothing, so the heap check cannot
  // be made.
  if (during == 0)
    QSKIP("this allocator does not tell how much heap is in use (a sanitizer's)");
  qInfo("after Clear: %.1f bytes per row still held", (double(after) - double(before)) / kLines);
  // After Clear the heap must be back within a tenth of the growth. With 10 MB before and 30 MB
  // during, it must end under 12 MB.
  QVERIFY2(after < before + (during - before) / 10, qPrintable(u"%1 %2 %3"_qs.arg(before).arg(during).arg(after)));
}

void ScheduleChartTest::chartReadsTheLineAgainAndSaysWhenItChanged() {
  examples_->Write(u"again.sol"_qs, "tiny\t1 2\t3 4\ntiny\t2 1\t4 3\n");
  Check({u"again.sol"_qs}, 1);
  // Unchanged: no notice.
  TScheduleChartWindow *same = ChartOfRow(2);
  QVERIFY(same);
  QVERIFY(!same->findChild<QLabel *>(u"Changed"_qs));
  // The second line plans OR 1 in the order 2 then 1, and the chart keeps that order bottom up.
  QCOMPARE(ORNumbers(same, 0), (QList<int>{2, 1}));

  // The second line now plans otherwise: the chart shows it as it reads now, and says so.
  examples_->Write(u"again.sol"_qs, "tiny\t1 2\t3 4\ntiny\t4\t1 2 3\n");
  TScheduleChartWindow *changed = ChartOfRow(2);
  QVERIFY(changed);
  auto *notice = changed->findChild<QLabel *>(u"Changed"_qs);
  QVERIFY(notice);
  QVERIFY2(notice->text().contains(u"changed since this row was written"_qs), qPrintable(notice->text()));
  QCOMPARE(ORNumbers(changed, 0), QList<int>{4});
  QCOMPARE(ORNumbers(changed, 1), (QList<int>{1, 2, 3}));
  // The first line is as it was.
  TScheduleChartWindow *first = ChartOfRow(1);
  QVERIFY(first);
  QVERIFY(!first->findChild<QLabel *>(u"Changed"_qs));

  // An instance changed under a row is a change too.
  QByteArray tiny = ReadBytes(examples_->File(u"tiny.txt"_qs));
  // Changes surgery 1's shift (P3) from 20 to 21, the figure shown in the tip test, so row 1 now
  // charts an instance that differs from the one its row was written with.
  tiny.replace("1\t4.5\t0.25\t20", "1\t4.5\t0.25\t21");
  examples_->Write(u"tiny.txt"_qs, tiny);
  TScheduleChartWindow *instance = ChartOfRow(1);
  QVERIFY(instance);
  QVERIFY(instance->findChild<QLabel *>(u"Changed"_qs));
  QCOMPARE(instance->Schedule().ORs[0].Surgeries[0].P3, 21.0);

  // A line no longer there: no chart, and the error box says why.
  examples_->Write(u"again.sol"_qs, "tiny\t1 2\t3 4\n");
  const auto charts = Charts().size();
  QVERIFY(!ChartOfRow(2));
  QCOMPARE(Charts().size(), charts);
  // Dialogs records each box shown; the last entry must be the error that names the missing line.
  QVERIFY(!Dialogs::Asked().empty());
  QCOMPARE(Dialogs::Asked().back().Kind, Dialogs::TKind::Error);
  QVERIFY2(Dialogs::Asked().back().Text.contains(u"no longer has a line 2"_qs),
           qPrintable(Dialogs::Asked().back().Text));
}

void ScheduleChartTest::chartOfUnusualLines_data() {
  QTest::addColumn<QByteArray>("instance"); // line 4 and the surgery lines
  QTest::addColumn<QByteArray>("solution");
  QTest::addColumn<int>("ors");
  QTest::addColumn<QString>("unknown"); // the note of numbers the instance lacks
  QTest::newRow("no OR") << QByteArray("0\tORs\n-\n-\n-\n-\n-\n-\n1\t4\t0.1\t10\n") << QByteArray("odd\n") << 0
                         << QString();
  QTest::newRow("many ORs, numbers the instance lacks")
      << QByteArray("40\tORs\n-\n-\n-\n-\n-\n-\n1\t4\t0.1\t10\n")
      << QByteArray("odd\t1 9" + QByteArray(39, '\t') + "\n") << 40 << u"Planned but not in the instance: 9"_qs;
  QTest::newRow("a spread beyond any range") << QByteArray("1\tOR\n-\n-\n-\n-\n-\n-\n1\t4\t26\t10\n2\t5\t0.2\t1\n")
                                             << QByteArray("odd\t1 2\n") << 1 << QString();
}

void ScheduleChartTest::chartOfUnusualLines() {
  QFETCH(QByteArray, instance);
  QFETCH(QByteArray, solution);
  QFETCH(int, ors);
  QFETCH(QString, unknown);
  // Every row is checked with variant A, and row 1 is charted.
  examples_->Write(u"odd.txt"_qs, "odd\n-\n-\n" + instance);
  examples_->Write(u"odd.sol"_qs, solution);
  Check({u"odd.sol"_qs}, 0);
  TScheduleChartWindow *window = ChartOfRow(1);
  QVERIFY(window);
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QCOMPARE(window->Chart()->findChild<QBarCategoryAxis *>(u"ORs"_qs)->count(), ors);
  // Even 40 ORs must fit in a window at most 1400 pixels wide.
  QVERIFY(window->width() <= 1400);
  auto *note = window->findChild<QLabel *>(u"Unknown"_qs);
  QCOMPARE(note ? note->text() : QString(), unknown);
  // Every whisker within the value axis, whatever its figures.
  auto *axis = window->Chart()->findChild<QValueAxis *>(u"Time"_qs);
  // This loop covers every line series, the capacity line included, and none may leave the value
  // axis.
  for (QLineSeries *whisker : window->Chart()->findChildren<QLineSeries *>())
    for (const QPointF &p : whisker->points())
      QVERIFY2(p.y() >= 0 && p.y() <= axis->max(), qPrintable(whisker->objectName()));
}

void ScheduleChartTest::chartOfARowAfterTheLinesAboveWereEdited() {
  Check({u"clean.sol"_qs}, 1);
  QCOMPARE(Pane()->LineCount(), 3);
  // The header and the first row removed, a line typed at the top, and an
  // empty line put in before the second row with Enter at its start.
  QTextCursor edit(Pane()->document());
  // Selects from the start of the pane to the start of its third block, removing the header and
  // the first row. The second row becomes block 0 until the typed line pushes it to block 1.
  edit.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 2);
  edit.removeSelectedText();
  edit.insertText(u"typed above\n"_qs);
  QVERIFY(Pane()->document()->findBlockByNumber(1).text().startsWith(u"tiny\t"_qs));
  Pane()->setTextCursor(QTextCursor(Pane()->document()->findBlockByNumber(1)));
  Pane()->setFocus();
  // Enter at the start of the row pushes it to block 2 and leaves block 1 empty.
  QTest::keyClick(Pane(), Qt::Key_Return);
  QCOMPARE(Pane()->document()->findBlockByNumber(1).text(), QString());

  // Neither the typed line nor the empty line is a written row, so the command is disabled on
  // both.
  QVERIFY(!ChooseCommandOnRow(0));
  QVERIFY(!ChooseCommandOnRow(1));
  TScheduleChartWindow *window = ChartOfRow(2);
  QVERIFY(window);
  QCOMPARE(window->Schedule().Line, 2);
  const QJsonObject outcome = Outcomes(u"clean.sol"_qs, 1).at(1);
  QCOMPARE(outcome[u"line"_qs].toInt(), 2);
  for (int r = 0; r < 2; ++r)
    VerifyOR(*window, r, ExpectedOR(outcome, r), {});

  // A row edited is no longer the row written.
  QTextCursor end(Pane()->document()->findBlockByNumber(2));
  end.movePosition(QTextCursor::EndOfBlock);
  // Appending one character makes the row differ from the text that was written, so it loses its
  // chart.
  end.insertText(u"x"_qs);
  QVERIFY(!ChooseCommandOnRow(2));
}

void ScheduleChartTest::openChartStaysWhenThePaneIsCleared() {
  Check({u"verdicts.sol"_qs}, 0);
  TScheduleChartWindow *window = ChartOfRow(1);
  QVERIFY(window);
  const QList<std::pair<QString, double>> before =
      Stack(window->Chart()->findChild<QStackedBarSeries *>(u"Surgeries"_qs), 0);
  Find<QAction>(u"Clear1"_qs)->trigger();
  // The new run's rows take the pane lines the old rows had; the open window must keep its own
  // schedule.
  Check({u"clean.sol"_qs}, 1); // another run writes other rows where it stood
  QCoreApplication::processEvents();
  // The open chart is still the only chart window, and it still shows verdicts.sol.
  QCOMPARE(Charts(), QList<TScheduleChartWindow *>{window});
  QCOMPARE(window->Schedule().File, u"verdicts.sol"_qs);
  QCOMPARE(Stack(window->Chart()->findChild<QStackedBarSeries *>(u"Surgeries"_qs), 0), before);
  QCOMPARE(before.size(), 3);
}

void ScheduleChartTest::chartOpensDuringARunWithoutHoldingIt() {
  constexpr int kLines = 600;
  examples_->Write(u"long.sol"_qs, RepeatedLines("crowded\t1 2 3", kLines));
  // The event interval is set to 0 before the run starts.
  form_->SetEventInterval(0);
  TScheduleChartWindow *opened = nullptr;
  bool cleared = false;
  QTimer poll;
  // The timer fires whenever the event loop turns during the run. Once the run has written at
  // least 50 pane lines, it opens row 10's chart once and clears the pane, and the cleared flag
  // keeps the handler from acting again.
  connect(&poll, &QTimer::timeout, [&] {
    if (cleared || !form_->Running() || Pane()->LineCount() < 50)
      return;
    poll.stop();
    opened = ChartOfRow(10);
    // Then the pane is cleared while the run goes on.
    Find<QAction>(u"Clear1"_qs)->trigger();
    cleared = true;
  });
  // Interval 0, so the poll is checked on every turn of the event loop.
  poll.start(0);
  Check({u"long.sol"_qs}, 0);
  QVERIFY(cleared);
  QVERIFY(opened);
  QVERIFY(!form_->Running());
  QCOMPARE(opened->Schedule().Line, 10);
  QCOMPARE(opened->Schedule().Kind, OutcomeKind::Invalid);
  QVERIFY(opened->Schedule().ORs.at(0).OverCapacity(480));
  // The run went on to the last line: its rows after the clear are there, and have charts.
  QVERIFY(Pane()->LineCount() > 0);
  QVERIFY(Pane()->LineCount() < kLines);
  const int last = Pane()->LineCount() - 1;
  TScheduleChartWindow *lastChart = ChartOfRow(last);
  QVERIFY(lastChart);
  QCOMPARE(lastChart->Schedule().Line, kLines);
}

void ScheduleChartTest::commandDisabledOnRowsWithoutChart_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("paneLine");
  QTest::addColumn<QString>("typed"); // typed at the end of the pane before the right-click
  QTest::newRow("header row") << u"clean.sol"_qs << 0 << QString();
  QTest::newRow("missing-instance message") << u"missing.sol"_qs << 1 << QString();
  QTest::newRow("unreadable-line message") << u"unreadable.sol"_qs << 1 << QString();
  // -1 stands for the pane's last line and is resolved after the run, since the line count is
  // known only then.
  QTest::newRow("too-many-errors message") << u"too-many-errors.sol"_qs << -1 << QString();
  QTest::newRow("a line the user typed") << u"clean.sol"_qs << 3 << u"my own line"_qs;
  QTest::newRow("a copy of a row, typed") << u"clean.sol"_qs << 3 << u"copy"_qs;
}

void ScheduleChartTest::commandDisabledOnRowsWithoutChart() {
  QFETCH(QString, file);
  QFETCH(int, paneLine);
  QFETCH(QString, typed);
  Check({file}, 1);
  if (!typed.isEmpty()) {
    QTextCursor end(Pane()->document());
    end.movePosition(QTextCursor::End);
    end.insertText(typed == u"copy"_qs ? Pane()->document()->findBlockByNumber(1).text() : typed);
  }
  if (paneLine < 0)
    paneLine = Pane()->LineCount() - 1;
  // Guards the lookup and prints the pane's text on failure.
  QVERIFY2(paneLine < Pane()->document()->blockCount(), qPrintable(Pane()->toPlainText()));
  QVERIFY(!ChooseCommandOnRow(paneLine));
  QVERIFY(Charts().isEmpty());
  // The row above it, when the window wrote one with a chart, has it.
  if (file == u"clean.sol"_qs && paneLine > 1)
    QVERIFY(ChooseCommandOnRow(paneLine - 1));
}

void ScheduleChartTest::noChartForRowsWrittenToTheLogFile() {
  // The pane's own lines stay without a chart while the rows go to the file.
  Pane()->setPlainText(u"one\ntwo\nthree\n"_qs);
  // With output to file only, the rows go to the log file named by the next file dialog, and the
  // pane keeps its three preset lines.
  Find<QCheckBox>(u"OutputToFileOnlyCB"_qs)->setChecked(true);
  Dialogs::SetNextFileName(examples_->File(u"log.txt"_qs));
  Check({u"clean.sol"_qs}, 1);
  // The log gets the three lines the pane would have shown, each ending in CRLF.
  QCOMPARE(ReadBytes(examples_->File(u"log.txt"_qs)).count("\r\n"), 3);
  QCOMPARE(Pane()->LineCount(), 3);
  for (int line = 0; line < 3; ++line)
    QVERIFY(!ChooseCommandOnRow(line));
}

// QTEST_MAIN creates the QApplication and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ScheduleChartTest)
#include "ScheduleChartTest.moc"
