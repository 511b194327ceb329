#include "ui/VarnoltForm.h"

#include "check/CheckRun.h"
#include "check/Design.h"
#include "io/TextFiles.h"
#include "report/HtmlReport.h"
#include "report/ScheduleChart.h"
#include "risk/LineRisk.h"
#include "ui/Dialogs.h"
#include "ui/ListBoxes.h"
#include "ui/OutputMemo.h"
#include "ui/ScheduleChartWindow.h"
#include "utils/Failure.h"
#include "utils/UtilsU.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Varnolt - operating-room schedule checker");
// The error box is captioned with the program file's name, "varnolt".
const QString kErrorBoxCaption = QStringLiteral("Varnolt");
const QString kSaveFileName = QStringLiteral("logfile.txt");
const QString kSaveTitle = QStringLiteral("Save file as...");
const QString kReportFileName = QStringLiteral("report.html");
const QString kReportTitle = QStringLiteral("Save report as...");
// The report's chart limit, as varnolt-check writes it with --risk --report and its default limit.
constexpr int kReportCharts = 200;

const QString kSolutionHint = QStringLiteral("Select here the solution file(s) to evaluate");
const QString kInstanceHint = QStringLiteral(
    "Select the directory where the instances corresponding to the selected solution files can be found.");
const QString kOutputHint =
    QStringLiteral("Here the results of the solution validation process are displayed. Right-click to save to file.");

QFont PixelFont(const QString &family, int pixels, QFont::StyleHint hint = QFont::SansSerif) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setStyleHint(hint);
  return font;
}

QFrame *Panel(const QString &name, QWidget *parent) {
  auto *panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::NoFrame);
  return panel;
}

QFrame *Spacer(const QString &name, int height, QWidget *parent) {
  QFrame *spacer = Panel(name, parent);
  spacer->setFixedHeight(height);
  return spacer;
}

QVBoxLayout *Column(QWidget *panel, int border) {
  auto *layout = new QVBoxLayout(panel);
  layout->setContentsMargins(border, border, border, border);
  layout->setSpacing(0);
  return layout;
}

QLabel *StaticText(const QString &name, const QString &caption, int height, Qt::Alignment alignment,
                   const QString &hint, QWidget *parent) {
  auto *label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setFixedHeight(height);
  label->setAlignment(alignment | Qt::AlignVCenter);
  label->setFont(PixelFont(QStringLiteral("Tahoma"), 16));
  label->setToolTip(hint);
  return label;
}

// A check box that a click anywhere in its box toggles, not only on its
// mark and caption, which leave the right and bottom of the box dead.
class TWholeBoxCheckBox final : public QCheckBox {
public:
  using QCheckBox::QCheckBox;

protected:
  bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// The screen cursor is one setting, not a stack: a click during a run sets it
// back to the default when it has asked for the stop, while the run finishes
// its line.
void SetScreenCursor(bool busy) {
  while (QApplication::overrideCursor())
    QApplication::restoreOverrideCursor();
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

// Sets the default cursor again however the handler is left.
struct TWaitCursor {
  TWaitCursor() { SetScreenCursor(true); }
  ~TWaitCursor() { SetScreenCursor(false); }
  TWaitCursor(const TWaitCursor &) = delete;
  TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// What the window keeps of a run as it goes: where each row in the pane came
// from (for its chart), the report of a run into the pane, and how many
// lines went to the log file. Told by the window where the lines go.
class TWindowRecorder final : public OutcomeSink {
public:
  TWindowRecorder(TOutputMemo &pane, TScheduleSources &sources, const std::optional<QString> &logFile,
                  const CheckHost &host)
      : pane_(pane), sources_(sources), logFile_(logFile), host_(host) {}

  void Outcome(const TLineOutcome &outcome) override {
    if (outcome.Kind != OutcomeKind::Result && outcome.Kind != OutcomeKind::Failure)
      LoggedMoreThanRows = true;
    if (logFile_) {
      LinesToFile += outcome.LogLines.size();
      return;
    }
    if (!Report)
      Report = std::make_unique<HtmlReport>(kReportCharts, true);
    Report->Outcome(outcome, risk_.Of(outcome));
    if (outcome.LogLines.empty())
      return;
    if (const std::optional<uint32_t> row = sources_.Note(outcome, host_.RowDecimalSeparator()))
      pane_.NoteLastLines(int(outcome.LogLines.size()), *row);
  }
  void RunEnded(const TRunTotals &totals) override {
    Totals = totals;
    Ended = true;
  }

  std::unique_ptr<HtmlReport> Report;
  TRunTotals Totals;
  bool Ended = false;
  bool LoggedMoreThanRows = false;
  uint64_t LinesToFile = 1; // the header row

private:
  TOutputMemo &pane_;
  TScheduleSources &sources_;
  const std::optional<QString> &logFile_;
  const CheckHost &host_;
  TLineRiskMaker risk_{TRiskSettings{}};
};

QString FolderOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString Lines(uint64_t n) { return n == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(n); }

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent), rowDecimalSeparator_(SystemDecimalSeparator()) {
  BuildControls();
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(kTitle);
  setFont(PixelFont(QStringLiteral("Tahoma"), 11));
  resize(913, 441);

  auto *columns = new QHBoxLayout(this);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);

  Panel1 = Panel(QStringLiteral("Panel1"), this);
  Panel1->setFixedWidth(183);
  QVBoxLayout *left = Column(Panel1, 2);
  StaticText2 = StaticText(QStringLiteral("StaticText2"), QStringLiteral("Solution file"), 23, Qt::AlignHCenter,
                           kSolutionHint, Panel1);
  DirectoryListBox1 = new TDirectoryListBox(Panel1);
  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DirectoryListBox1->setFixedHeight(149);
  DirectoryListBox1->setToolTip(kSolutionHint);
  Panel5 = Spacer(QStringLiteral("Panel5"), 9, Panel1);
  StaticText1 = StaticText(QStringLiteral("StaticText1"), QStringLiteral("Instance directory"), 26, Qt::AlignHCenter,
                           kInstanceHint, Panel1);
  DirectoryListBox2 = new TDirectoryListBox(Panel1);
  DirectoryListBox2->setObjectName(QStringLiteral("DirectoryListBox2"));
  DirectoryListBox2->setToolTip(kInstanceHint);
  left->addWidget(StaticText2);
  left->addWidget(DirectoryListBox1);
  left->addWidget(Panel5);
  left->addWidget(StaticText1);
  left->addWidget(DirectoryListBox2, 1);

  Panel3 = Panel(QStringLiteral("Panel3"), this);
  Panel3->setFixedWidth(202);
  QVBoxLayout *middle = Column(Panel3, 3);
  FileListBox1 = new TFileListBox(Panel3);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setFixedHeight(171);
  FileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FileListBox1->setToolTip(kSolutionHint);
  Panel7 = Spacer(QStringLiteral("Panel7"), 36, Panel3);
  FileListBox2 = new TFileListBox(Panel3);
  FileListBox2->setObjectName(QStringLiteral("FileListBox2"));
  FileListBox2->setToolTip(kInstanceHint);
  FileListBox2->setEnabled(false);
  {
    // The inactive-caption colour of the classic Windows scheme.
    QPalette grey = FileListBox2->palette();
    grey.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
    FileListBox2->setPalette(grey);
  }
  middle->addWidget(FileListBox1);
  middle->addWidget(Panel7);
  middle->addWidget(FileListBox2, 1);

  Panel2 = Panel(QStringLiteral("Panel2"), this);
  QVBoxLayout *right = Column(Panel2, 4);
  RadioGroup1 = new QGroupBox(QStringLiteral("Variant selection"), Panel2);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->setFixedHeight(64);
  RadioGroup1->setFont(PixelFont(QStringLiteral("Tahoma"), 13));
  RadioGroup1->setToolTip(QStringLiteral(
      "Indicate here whether you A: disallow overtime (surgeries may be cancelled), or B: whether all surgeries "
      "must be scheduled (there may be overtime as a result)"));
  RadioGroup1Items = new QButtonGroup(RadioGroup1);
  auto *items = new QVBoxLayout(RadioGroup1);
  items->setContentsMargins(8, 0, 8, 2);
  items->setSpacing(0);
  const QString itemCaptions[] = {QStringLiteral("Variant A - no overtime allowed"),
                                  QStringLiteral("Variant B - all surgeries scheduled")};
  for (int i = 0; i < 2; ++i) {
    auto *item = new QRadioButton(itemCaptions[i], RadioGroup1);
    RadioGroup1Items->addButton(item, i);
    items->addWidget(item, 0, Qt::AlignLeft);
  }
  // Tab enters the group at its checked item only; the arrow keys move
  // between the items (and check them), as in a radio group.
  connect(RadioGroup1Items, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    RadioGroup1Items->button(id)->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
  });
  RadioGroup1Items->button(0)->setFocusPolicy(Qt::ClickFocus);
  RadioGroup1Items->button(1)->setChecked(true);
  Panel6 = Spacer(QStringLiteral("Panel6"), 8, Panel2);

  // The check box lies over the right half of the caption's row, 288 pixels
  // from the area's left edge.
  auto *captionRow = new QWidget(Panel2);
  captionRow->setFixedHeight(23);
  auto *rowLayout = new QHBoxLayout(captionRow);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  StaticText3 = StaticText(QStringLiteral("StaticText3"), QStringLiteral(" Output messages (tab separated):"), 23,
                           Qt::AlignLeft, kOutputHint, captionRow);
  rowLayout->addWidget(StaticText3);
  OutputToFileOnlyCB = new TWholeBoxCheckBox(QStringLiteral("Output to file only"), captionRow);
  OutputToFileOnlyCB->setObjectName(QStringLiteral("OutputToFileOnlyCB"));
  OutputToFileOnlyCB->setGeometry(288 - 4, 3, 129, 17);
  OutputToFileOnlyCB->raise();
  connect(OutputToFileOnlyCB, &QCheckBox::toggled, this, [this] {
    if (Savereport1)
      UpdateReportCommand();
  });

  Memo1 = new TOutputMemo(Panel2);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setFont(PixelFont(QStringLiteral("Courier New"), 11, QFont::TypeWriter));
  Memo1->setToolTip(kOutputHint);

  SolutionB = new QPushButton(kIdleCaption.toString(), Panel2);
  SolutionB->setObjectName(QStringLiteral("SolutionB"));
  SolutionB->setFixedHeight(61);
  SolutionB->setFont(PixelFont(QStringLiteral("Tahoma"), 16));
  SolutionB->setToolTip(QStringLiteral("Click here to evaluate the selected solution file(s)"));
  // Enter clicks the focused button, as Space does.
  SolutionB->setAutoDefault(true);
  connect(SolutionB, &QPushButton::clicked, this, &TForm1::SolutionBClick);
  Panel9 = Spacer(QStringLiteral("Panel9"), 5, Panel2);

  right->addWidget(RadioGroup1);
  right->addWidget(Panel6);
  right->addWidget(captionRow);
  right->addWidget(Memo1, 1);
  right->addWidget(SolutionB);
  right->addWidget(Panel9);

  columns->addWidget(Panel1);
  columns->addWidget(Panel3);
  columns->addWidget(Panel2, 1);

  DirectoryListBox1->LinkFileList(FileListBox1);
  DirectoryListBox2->LinkFileList(FileListBox2);

  // Menu shortcuts act only while their control has the focus.
  auto menuAction = [this](const QString &name, const QString &caption, const QKeySequence &shortcut, QWidget *owner,
                           void (TForm1::*handler)()) {
    auto *action = new QAction(caption, owner);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetShortcut);
    owner->addAction(action);
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  PopupMenu1 = new QMenu(FileListBox1);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  Selectall1 = menuAction(QStringLiteral("Selectall1"), QStringLiteral("&Select all"),
                          QKeySequence(QStringLiteral("Ctrl+A")), FileListBox1, &TForm1::Selectall1Click);
  PopupMenu1->addAction(Selectall1);
  PopupMenu2 = new QMenu(Memo1);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  Savetofile1 = menuAction(QStringLiteral("Savetofile1"), QStringLiteral("&Save to file..."),
                           QKeySequence(QStringLiteral("Ctrl+S")), Memo1, &TForm1::Savetofile1Click);
  Clear1 = menuAction(QStringLiteral("Clear1"), QStringLiteral("Clear"), QKeySequence(), Memo1, &TForm1::Clear1Click);
  Selectall2 = menuAction(QStringLiteral("Selectall2"), QStringLiteral("Select all"),
                          QKeySequence(QStringLiteral("Ctrl+A")), Memo1, &TForm1::Selectall2Click);
  Showschedule1 = menuAction(QStringLiteral("Showschedule1"), QStringLiteral("Show sc&hedule"), QKeySequence(), Memo1,
                             &TForm1::Showschedule1Click);
  Showschedule1->setEnabled(false);
  Savereport1 = menuAction(QStringLiteral("Savereport1"), QStringLiteral("Save &report..."), QKeySequence(), Memo1,
                           &TForm1::Savereport1Click);
  Savereport1->setEnabled(false);
  PopupMenu2->addActions({Savetofile1, Clear1, Selectall2, Showschedule1, Savereport1});
  // Connected first, so the command knows its row before the menu shows.
  connect(Memo1, &QWidget::customContextMenuRequested, this, &TForm1::PaneMenuAt);
  auto popupOn = [](QWidget *owner, QMenu *menu) {
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(owner, &QWidget::customContextMenuRequested, menu,
            [owner, menu](const QPoint &at) { menu->popup(owner->mapToGlobal(at)); });
  };
  popupOn(FileListBox1, PopupMenu1);
  popupOn(Memo1, PopupMenu2);

  // The exit action belongs to no control: only its shortcut reaches it,
  // anywhere in the window (the pane leaves Ctrl+X to it).
  ActionList1 = new QObject(this);
  ActionList1->setObjectName(QStringLiteral("ActionList1"));
  Action1 = new QAction(QStringLiteral("Exit program"), ActionList1);
  Action1->setObjectName(QStringLiteral("Action1"));
  Action1->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
  Action1->setShortcutContext(Qt::WindowShortcut);
  addAction(Action1);
  connect(Action1, &QAction::triggered, this, &TForm1::Action1Execute);
  // F5 reads the file lists' folders again, as they also follow them by themselves.
  Refresh1 = new QAction(QStringLiteral("Refresh"), this);
  Refresh1->setObjectName(QStringLiteral("Refresh1"));
  Refresh1->setShortcut(QKeySequence(Qt::Key_F5));
  Refresh1->setShortcutContext(Qt::WindowShortcut);
  addAction(Refresh1);
  connect(Refresh1, &QAction::triggered, this, &TForm1::RefreshFileLists);

  setTabOrder(SolutionB, RadioGroup1Items->button(0));
  setTabOrder(RadioGroup1Items->button(0), RadioGroup1Items->button(1));
  setTabOrder(RadioGroup1Items->button(1), Memo1);
  setTabOrder(Memo1, OutputToFileOnlyCB);
  setTabOrder(OutputToFileOnlyCB, FileListBox1);
  setTabOrder(FileListBox1, DirectoryListBox1);
  setTabOrder(DirectoryListBox1, DirectoryListBox2);
}

void TForm1::FormCreate() {
  DirectoryListBox1->SetDirectory(ProgramDirectory());
  DirectoryListBox2->SetDirectory(ProgramDirectory());
  Memo1->Clear();
  SolutionB->setFocus();
}

QString TForm1::ButtonCaption() const { return SolutionB->text(); }
void TForm1::SetButtonCaption(const QString &caption) { SolutionB->setText(caption); }
bool TForm1::OutputToFileOnly() const { return OutputToFileOnlyCB->isChecked(); }

std::optional<QString> TForm1::RunSaveDialog(const QString &initialDir, const QString &fileName, const QString &title) {
  runLogFile_ = AskSaveFile(initialDir, fileName, title);
  return runLogFile_;
}

QString TForm1::SaveFolder(const QString &preferred) const {
  if (FolderIsWritable(preferred))
    return preferred;
  if (!lastSaveFolder_.isEmpty() && FolderIsWritable(lastSaveFolder_))
    return lastSaveFolder_;
  return QDir::cleanPath(QDir::homePath());
}

std::optional<QString> TForm1::AskSaveFile(const QString &preferred, const QString &fileName, const QString &title) {
  std::optional<QString> path = Dialogs::SaveFileName(this, SaveFolder(preferred), fileName, title);
  if (path)
    lastSaveFolder_ = FolderOf(QDir::cleanPath(*path));
  return path;
}

QString TForm1::SolutionDirectory(int) const { return DirectoryListBox1->Directory(); }
QString TForm1::InstanceDirectory() const { return DirectoryListBox2->Directory(); }
QString TForm1::ProgramDirectory() const { return QDir::cleanPath(QCoreApplication::applicationDirPath()); }
int TForm1::EntryCount() const { return FileListBox1->count(); }
bool TForm1::EntrySelected(int k) const { return FileListBox1->item(k)->isSelected(); }
QString TForm1::EntryName(int k) const { return FileListBox1->Name(k); }
int TForm1::VariantIndex() const { return RadioGroup1Items->checkedId(); }
// A byte of a file name that is not UTF-8 shows as U+FFFD.
void TForm1::AppendLine(const QString &line) { Memo1->AppendLine(WithReplacementCharacters(line)); }

void TForm1::ProcessEvents(EventPoint point) {
  // Reading the clock costs more than a surgery line here, so it is read at
  // every 64th call only; the point before an entry is never skipped.
  if (point != EventPoint::BeforeEntry && sinceEvents_.isValid() && eventIntervalMs_ > 0 &&
      ((++eventCalls_ & 63u) != 0 || sinceEvents_.elapsed() < eventIntervalMs_))
    return;
  ProcessEventsNow();
}

void TForm1::ProcessEventsNow() {
  // The pane shows the lines so far before anything the user does is handled.
  Memo1->Flush();
  QCoreApplication::processEvents();
  sinceEvents_.start();
}

bool TForm1::Running() const { return SolutionB->text() == kStopCaption; }

void TForm1::SolutionBClick() {
  // A click during a run comes through here too; ProcessFile then only asks
  // the running check to stop, and this call returns at once.
  const bool starting = !Running();
  std::optional<QString> failure;
  std::optional<TWindowRecorder> recorder;
  int64_t filesNamed = 0;
  {
    TWaitCursor wait;
    if (starting) {
      ClearNote();
      sinceEvents_.invalidate(); // the run's first event point always processes
      runLogFile_.reset();
      for (int k = 0; k < FileListBox1->count(); ++k)
        filesNamed += FileListBox1->item(k)->isSelected() ? 1 : 0;
      // The solution list keeps its entries while the run goes through them by position.
      FileListBox1->HoldRefresh(true);
      Savereport1->setEnabled(false);
    }
    try {
      recorder.emplace(*Memo1, sources_, runLogFile_, *this);
      if (!cache_)
        cache_ = std::make_unique<TInstanceCache>();
      ProcessFile(*this, *recorder, *cache_);
    } catch (const PlatformError &error) {
      failure = error.Message();
    } catch (const std::exception &error) {
      failure = QString::fromLocal8Bit(error.what());
    }
    Memo1->Flush();
    if (starting)
      FileListBox1->HoldRefresh(false);
  }
  if (starting && recorder->Ended) {
    const TRunTotals &totals = recorder->Totals;
    if (!runLogFile_) {
      // The report of this run takes the place of the last one.
      report_ = recorder->Report ? std::move(recorder->Report) : std::make_unique<HtmlReport>(kReportCharts, true);
      // As the command line's with --risk: what was checked, and when.
      report_->SetRunFacts({VariantIndex(), InstanceDirectory(), QStringLiteral(VARNOLT_VERSION), HtmlReport::TimeNow(),
                            true, TRiskSettings{}});
      reportTotals_ = totals;
      reportFilesNamed_ = filesNamed;
      reportExitStatus_ = totals.Failed ? kExitFailure : RunExitStatus(totals.Stopped, 0, recorder->LoggedMoreThanRows);
    } else {
      report_.reset();
    }
    if (!totals.Failed)
      TellRunEnded(totals, recorder->LinesToFile);
  }
  recorder.reset();
  UpdateReportCommand();
  if (failure)
    ShowErrorBox(*failure);
  if (starting && closePending_) {
    // The close question was asked when closing was requested; the run has
    // returned, so the window closes now, once the file saved then holds
    // every line the run wrote.
    closePending_ = false;
    if (closeSavedTo_) {
      const QString path = *std::exchange(closeSavedTo_, std::nullopt);
      if (!WritePane(path)) {
        ClearNote(); // the error box said why; the window stays open
        return;
      }
    }
    closeAnswered_ = true;
    close();
  }
}

void TForm1::TellRunEnded(const TRunTotals &totals, uint64_t linesToFile) {
  if (runLogFile_) {
    const QString where = WithReplacementCharacters(*runLogFile_);
    ShowNote(totals.Stopped ? QStringLiteral("Stopped: %1 written to %2").arg(Lines(linesToFile), where)
                            : QStringLiteral("%1 written to %2").arg(Lines(linesToFile), where));
  } else if (totals.Stopped) {
    ShowNote(QStringLiteral("Stopped after %1 of the selected files")
                 .arg(totals.Lines == 1 ? QStringLiteral("1 solution line")
                                        : QStringLiteral("%1 solution lines").arg(totals.Lines)));
  }
}

void TForm1::Selectall1Click() { FileListBox1->selectAll(); }
void TForm1::Savetofile1Click() { SavePane(); }
void TForm1::Clear1Click() {
  Memo1->Clear();
  // The rows are gone, and with them what the charts and the report were made of.
  sources_.Clear();
  menuRow_.reset();
  if (!Running())
    report_.reset();
  UpdateReportCommand();
}
void TForm1::Selectall2Click() { Memo1->selectAll(); }
void TForm1::Action1Execute() { close(); }

void TForm1::PaneMenuAt(const QPoint &at) {
  menuRow_ = Memo1->NoteOf(Memo1->cursorForPosition(at).block());
  Showschedule1->setEnabled(menuRow_.has_value());
  UpdateReportCommand();
}

void TForm1::UpdateReportCommand() {
  // The report is of a run that has ended, into the pane.
  Savereport1->setEnabled(report_ != nullptr && !Running() && !OutputToFileOnlyCB->isChecked());
}

void TForm1::Showschedule1Click() {
  if (!menuRow_ || *menuRow_ >= sources_.Rows())
    return;
  // The line is read again from its file; the window draws a chart of its
  // own: clearing or editing the pane, or a run, leaves it as it is.
  TScheduleSources::TChartAgain again = sources_.ChartOf(*menuRow_);
  if (!again.Chart) {
    ShowErrorBox(again.Problem);
    return;
  }
  const QString notice =
      again.Changed ? QStringLiteral("The files changed since this row was written: the chart shows the line as it "
                                     "reads now, which the row no longer matches.")
                    : QString();
  auto *chart = new TScheduleChartWindow(std::make_shared<const TScheduleChart>(std::move(*again.Chart)),
                                         again.Separator, this, notice);
  // Each new chart stands a little below and to the right of the one before,
  // as one application's windows do; back at the screen's top left once its
  // title bar would come near the screen's edge.
  if (lastChart_ && lastChart_->isVisible()) {
    constexpr int kCascade = 32, kKeepOnScreen = 160;
    QPoint at = lastChart_->pos() + QPoint(kCascade, kCascade);
    if (const QScreen *where = lastChart_->screen()) {
      const QRect room = where->availableGeometry();
      if (at.x() > room.right() - kKeepOnScreen || at.y() > room.bottom() - kKeepOnScreen)
        at = room.topLeft();
    }
    chart->move(at);
  }
  lastChart_ = chart;
  chart->show();
}

void TForm1::Savereport1Click() {
  if (!report_ || Running())
    return;
  const std::optional<QString> path = AskSaveFile(ProgramDirectory(), kReportFileName, kReportTitle);
  if (!path)
    return;
  try {
    TextWriter file(*path);
    file.WriteEncoded(report_->Render(reportTotals_, reportFilesNamed_, reportExitStatus_));
    file.Close();
  } catch (const PlatformError &error) {
    ShowErrorBox(error.Message());
    return;
  }
  ShowNote(QStringLiteral("Report saved to %1").arg(WithReplacementCharacters(*path)));
}

void TForm1::RefreshFileLists() {
  FileListBox1->Refresh();
  FileListBox2->Refresh();
}

bool TForm1::SavePane(std::optional<QString> *savedTo) {
  const std::optional<QString> path = AskSaveFile(ProgramDirectory(), kSaveFileName, kSaveTitle);
  if (!path)
    return true;
  if (savedTo)
    *savedTo = path;
  return WritePane(*path);
}

bool TForm1::WritePane(const QString &path) {
  try {
    TextWriter file(path);
    file.WriteRaw(Memo1->TextWithCrLf());
    file.Close();
  } catch (const PlatformError &error) {
    ShowErrorBox(error.Message());
    return false;
  }
  ShowNote(QStringLiteral("%1 saved to %2").arg(Lines(uint64_t(Memo1->LineCount())), WithReplacementCharacters(path)));
  return true;
}

void TForm1::ShowNote(const QString &text) {
  note_ = text;
  // After the title, so the program's name stays where it is.
  setWindowTitle(kTitle + QStringLiteral(" \u2014 ") + text);
  qApp->installEventFilter(this);
}

void TForm1::ClearNote() {
  if (note_.isEmpty())
    return;
  note_.clear();
  setWindowTitle(kTitle);
  qApp->removeEventFilter(this);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
  // The next key or click in the window clears the note.
  const QEvent::Type type = event->type();
  if (!note_.isEmpty() && !closePending_ && (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) &&
      watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this)
    ClearNote();
  return QWidget::eventFilter(watched, event);
}

void TForm1::ShowErrorBox(const QString &message) {
  Dialogs::ShowError(this, kErrorBoxCaption, ErrorBoxText(WithReplacementCharacters(message)));
}

bool TForm1::FormClose() {
  if (Memo1->LineCount() > 1 && Dialogs::Confirm(this, QStringLiteral("Confirm"),
                                                 QStringLiteral("Do you want to save the messages in a logfile?")))
    return SavePane(Running() ? &closeSavedTo_ : nullptr);
  return true;
}

void TForm1::closeEvent(QCloseEvent *event) {
  if (closeAnswered_) {
    event->accept();
    return;
  }
  if (closePending_ || !FormClose()) {
    // Already waiting for the run, or the messages could not be saved: a
    // failed save keeps the window open so nothing is lost.
    event->ignore();
    return;
  }
  if (Running()) {
    // The run goes on to its end; the window answers events meanwhile and
    // closes when SolutionBClick returns, saving again to the file chosen
    // now, if any, so that it holds the lines written meanwhile too.
    closePending_ = true;
    ShowNote(closeSavedTo_ ? QStringLiteral("Saved so far; the window closes when the run ends, and saves "
                                            "every line to %1 then")
                                 .arg(WithReplacementCharacters(*closeSavedTo_))
                           : QStringLiteral("The window closes when the run ends"));
    event->ignore();
    return;
  }
  event->accept();
}

void TForm1::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LocaleChange)
    rowDecimalSeparator_ = SystemDecimalSeparator();
  QWidget::changeEvent(event);
}

void TForm1::showEvent(QShowEvent *event) {
  if (!centred_) {
    centred_ = true;
    if (const QScreen *where = screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(where->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QWidget::showEvent(event);
}
