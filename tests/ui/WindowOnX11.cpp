// Opens the real window on whatever display QT_QPA_PLATFORM names (an X
// server under xvfb-run), checks the bundled examples, optionally saves a
// picture of the window, and closes it with the exit shortcut.
//
//   ui_window_on_x11 --examples DIR [--screenshot FILE] [--chart-screenshot FILE] [--tip-stays]
//
// With --chart-screenshot it then right-clicks the first row of instance crowded
// and chooses "Show schedule" with real input through the X server
// (xdotool), hovers over a surgery and saves what the screen shows of the
// chart window. With --tip-stays (under a window manager) it also checks
// that the surgery's tip is still there a good while after it appeared,
// the pointer not having moved.

#include "ui/Dialogs.h"
#include "ui/ListBoxes.h"
#include "ui/OutputMemo.h"
#include "ui/VarnoltForm.h"
#include "utils/UtilsU.h"

#include "ui/ScheduleChartWindow.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QValueAxis>

#include <cstdio>

namespace {

int Fail(const char *why) {
  std::fprintf(stderr, "ui_window_on_x11: %s\n", why);
  return 1;
}

// Real input, through the X server: xdotool moves the pointer and clicks.
bool Xdotool(const QStringList &args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }

bool ClickAt(const QPoint &global, int button) {
  return Xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}) &&
         Xdotool({QStringLiteral("click"), QString::number(button)});
}

// Opens the chart of the first row of `instance` as a user does and saves the
// screen's pixels of its window.
int ChartScreenshot(TForm1 &form, TOutputMemo &memo, const QString &instance, const QString &screenshot,
                    bool tipStays) {
  memo.Flush();
  QTextBlock row = memo.document()->begin();
  while (row.isValid() && !row.text().startsWith(instance + u'\t'))
    row = row.next();
  if (!row.isValid())
    return Fail("no row of the instance to chart");
  QTextCursor at(row);
  memo.setTextCursor(at);
  memo.ensureCursorVisible();
  QTest::qWait(50);
  const QPoint point = memo.cursorRect(at).center() + QPoint(40, 0);
  if (!ClickAt(memo.viewport()->mapToGlobal(point), 3))
    return Fail("xdotool could not right-click the row");
  auto *menu = form.findChild<QMenu *>(QStringLiteral("PopupMenu2"));
  auto *command = form.findChild<QAction *>(QStringLiteral("Showschedule1"));
  if (!menu || !command || !QTest::qWaitFor([menu] { return menu->isVisible(); }))
    return Fail("the pane's menu did not open");
  if (!command->isEnabled())
    return Fail("\"Show schedule\" is disabled on a result row");
  QTest::qWait(100);
  if (!ClickAt(menu->mapToGlobal(menu->actionGeometry(command).center()), 1))
    return Fail("xdotool could not choose the command");
  TScheduleChartWindow *chart = nullptr;
  const bool opened = QTest::qWaitFor([&] {
    const auto charts = form.findChildren<TScheduleChartWindow *>();
    chart = charts.isEmpty() ? nullptr : charts.front();
    return chart && chart->isVisible();
  });
  if (!opened || !QTest::qWaitForWindowExposed(chart))
    return Fail("the chart window did not open");
  chart->move(24, 24);
  chart->raise();
  QTest::qWait(400);
  // The pointer over the first OR's second surgery, so the picture shows its tip.
  auto *view = chart->findChild<QChartView *>(QStringLiteral("ChartView"));
  const QRectF plot = chart->Chart()->plotArea();
  const TChartOR &first = chart->Schedule().ORs.front();
  const QList<QAbstractAxis *> axes = chart->Chart()->axes(Qt::Vertical);
  double top = 0;
  if (!axes.isEmpty())
    top = static_cast<QValueAxis *>(axes.front())->max();
  if (first.Surgeries.size() >= 2 && top > 0) {
    const double middle = first.Surgeries[0].Duration + first.Surgeries[1].Duration / 2;
    const double x = plot.left() + plot.width() / double(2 * chart->Schedule().ORs.size()) - plot.width() * 0.05;
    const double y = plot.bottom() - plot.height() * middle / top;
    const QPoint over = view->mapToGlobal(view->mapFromScene(chart->Chart()->mapToScene(QPointF(x, y))));
    Xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y())});
    const QLabel *tip = chart->Tip();
    if (!QTest::qWaitFor([tip] { return tip->isVisible(); }, 3000)) {
      if (tipStays)
        return Fail("no tip over the surgery");
      std::fprintf(stderr, "ui_window_on_x11: no tip over the surgery\n");
    }
    if (tipStays) {
      // A tool tip window used to go after about a second under a window
      // manager, the pointer still on the segment.
      if (chart->frameGeometry() == chart->geometry())
        return Fail("no window manager framed the chart");
      QTest::qWait(2500);
      if (!tip->isVisible())
        return Fail("the tip went while the pointer stayed on the surgery");
      if (tip->text() != chart->SurgeryTip(0, 1))
        return Fail("the tip does not name the surgery under the pointer");
      std::puts("ui_window_on_x11: the tip stays while the pointer is on the surgery");
    }
    QTest::qWait(200);
  } else if (tipStays) {
    return Fail("the first OR plans fewer than two surgeries");
  }
  if (!screenshot.isEmpty()) {
    const QRect frame = chart->frameGeometry();
    const QPixmap pixels = chart->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (pixels.isNull() || !pixels.save(screenshot))
      return Fail("cannot save the chart's screenshot");
  }
  chart->close();
  return 0;
}

} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  InitFormatSettings();
  LoadWindowFonts();
  // A question the program asks is answered No, never left waiting.
  Dialogs::SetHeadless(true);

  const QStringList args = QCoreApplication::arguments();
  auto option = [&args](const QString &name) {
    const qsizetype at = args.indexOf(name);
    return at > 0 && at + 1 < args.size() ? args[at + 1] : QString();
  };
  const QString screenshot = option(QStringLiteral("--screenshot"));
  const QString chartScreenshot = option(QStringLiteral("--chart-screenshot"));
  const bool tipStays = args.contains(QStringLiteral("--tip-stays"));
  // The folder the picture shows; the program's own folder holds test programs.
  const QString examples = option(QStringLiteral("--examples"));
  if (examples.isEmpty())
    return Fail("usage: ui_window_on_x11 --examples DIR [--screenshot FILE] [--chart-screenshot FILE]");

  TForm1 form;
  form.show();
  form.activateWindow();
  if (!QTest::qWaitForWindowExposed(&form) || !QTest::qWaitForWindowActive(&form))
    return Fail("the window did not open");

  auto *solutions = form.findChild<TDirectoryListBox *>(QStringLiteral("DirectoryListBox1"));
  auto *instances = form.findChild<TDirectoryListBox *>(QStringLiteral("DirectoryListBox2"));
  auto *files = form.findChild<TFileListBox *>(QStringLiteral("FileListBox1"));
  auto *memo = form.findChild<TOutputMemo *>(QStringLiteral("Memo1"));
  auto *start = form.findChild<QPushButton *>(QStringLiteral("SolutionB"));
  if (!solutions || !instances || !files || !memo || !start)
    return Fail("a control is missing");
  solutions->SetDirectory(QDir(examples).absolutePath());
  instances->SetDirectory(QDir(examples).absolutePath());
  for (int k = 0; k < files->count(); ++k)
    if (files->item(k)->text().endsWith(QLatin1String(".sol")))
      files->item(k)->setSelected(true);
  if (files->selectedItems().isEmpty())
    return Fail("no example solution files");

  QTest::mouseClick(start, Qt::LeftButton);
  if (memo->LineCount() <= files->selectedItems().size())
    return Fail("the check wrote no rows");
  if (start->text() != QLatin1String("&Check solution"))
    return Fail("the button did not return to its caption");

  if (!screenshot.isEmpty()) {
    QTest::qWait(50); // let the window paint once after the run
    if (!form.grab().save(screenshot))
      return Fail("cannot save the screenshot");
  }

  if (!chartScreenshot.isEmpty() || tipStays) {
    if (const int failed = ChartScreenshot(form, *memo, QStringLiteral("crowded"), chartScreenshot, tipStays))
      return failed;
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
      return Fail("the window did not come back");
  }

  QTest::keyClick(memo, Qt::Key_X, Qt::ControlModifier);
  if (form.isVisible())
    return Fail("Ctrl+X did not close the window");
  if (Dialogs::Asked().size() != 1 || Dialogs::Asked().front().Kind != Dialogs::TKind::Question)
    return Fail("closing did not ask whether to save the messages");
  std::puts("ui_window_on_x11: opened, checked the examples and closed");
  return 0;
}
