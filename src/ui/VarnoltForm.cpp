#include "ui/VarnoltForm.h"

#include "check/CheckRun.h"
#include "io/TextFiles.h"
#include "report/ScheduleChart.h"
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

// What a row's chart is drawn from, kept with the pane's lines of its outcome.
struct TScheduleNote final : TLineNote {
  TScheduleLine Schedule;
  QChar DecimalSeparator;
};

// Notes the pane's rows of every line that has a chart as the run writes
// them: a record of its own, since the outcome lasts only for the call.
class TScheduleRecorder final : public OutcomeSink {
public:
  TScheduleRecorder(TOutputMemo &pane, const uint64_t &linesAppended, const CheckHost &host)
      : pane_(pane), linesAppended_(linesAppended), host_(host), seen_(linesAppended) {}

  void Outcome(const TLineOutcome &outcome) override {
    const uint64_t appended = linesAppended_ - seen_;
    seen_ = linesAppended_;
    // In file-only mode the lines went to the log file: nothing to note.
    if (outcome.LogLines.empty() || appended < outcome.LogLines.size())
      return;
    std::optional<TScheduleLine> line = ScheduleLineOf(outcome);
    if (!line)
      return;
    auto note = std::make_shared<TScheduleNote>();
    note->Schedule = std::move(*line);
    note->DecimalSeparator =
        outcome.Kind == OutcomeKind::Result ? outcome.DecimalSeparator : host_.RowDecimalSeparator();
    pane_.NoteLastLines(int(outcome.LogLines.size()), std::move(note));
  }

private:
  TOutputMemo &pane_;
  const uint64_t &linesAppended_;
  const CheckHost &host_;
  uint64_t seen_;
};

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

  Memo1 = new TOutputMemo(Panel2);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setFont(PixelFont(QStringLiteral("Courier New"), 11, QFont::TypeWriter));
  Memo1->setToolTip(kOutputHint);

  SolutionB = new QPushButton(QStringLiteral("&Check solution"), Panel2);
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
  PopupMenu2->addActions({Savetofile1, Clear1, Selectall2, Showschedule1});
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
  return Dialogs::SaveFileName(this, initialDir, fileName, title);
}

QString TForm1::SolutionDirectory(int) const { return DirectoryListBox1->Directory(); }
QString TForm1::InstanceDirectory() const { return DirectoryListBox2->Directory(); }
QString TForm1::ProgramDirectory() const { return QDir::cleanPath(QCoreApplication::applicationDirPath()); }
int TForm1::EntryCount() const { return FileListBox1->count(); }
bool TForm1::EntrySelected(int k) const { return FileListBox1->item(k)->isSelected(); }
QString TForm1::EntryName(int k) const { return FileListBox1->Name(k); }
int TForm1::VariantIndex() const { return RadioGroup1Items->checkedId(); }
// A byte of a file name that is not UTF-8 shows as U+FFFD.
void TForm1::AppendLine(const QString &line) {
  Memo1->AppendLine(WithReplacementCharacters(line));
  ++linesAppended_;
}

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

bool TForm1::Running() const { return SolutionB->text() == QLatin1String("STOP"); }

void TForm1::SolutionBClick() {
  // A click during a run comes through here too; ProcessFile then only asks
  // the running check to stop, and this call returns at once.
  const bool starting = !Running();
  std::optional<QString> failure;
  {
    TWaitCursor wait;
    if (starting)
      sinceEvents_.invalidate(); // the run's first event point always processes
    try {
      TScheduleRecorder recorder(*Memo1, linesAppended_, *this);
      if (!cache_)
        cache_ = std::make_unique<TInstanceCache>();
      ProcessFile(*this, recorder, *cache_);
    } catch (const PlatformError &error) {
      failure = error.Message();
    } catch (const std::exception &error) {
      failure = QString::fromLocal8Bit(error.what());
    }
    Memo1->Flush();
  }
  if (failure)
    ShowErrorBox(*failure);
  if (starting && closePending_) {
    // The close question was asked when closing was requested; the run has
    // returned, so the window closes now.
    closePending_ = false;
    closeAnswered_ = true;
    close();
  }
}

void TForm1::Selectall1Click() { FileListBox1->selectAll(); }
void TForm1::Savetofile1Click() { SavePane(); }
void TForm1::Clear1Click() { Memo1->Clear(); }
void TForm1::Selectall2Click() { Memo1->selectAll(); }
void TForm1::Action1Execute() { close(); }

void TForm1::PaneMenuAt(const QPoint &at) {
  menuRow_ = Memo1->NoteOf(Memo1->cursorForPosition(at).block());
  Showschedule1->setEnabled(menuRow_ != nullptr);
}

void TForm1::Showschedule1Click() {
  const auto note = std::dynamic_pointer_cast<const TScheduleNote>(menuRow_);
  if (!note)
    return;
  // The window draws a chart of its own, not the pane: clearing or editing the pane, or a run, leaves it as it is.
  auto *chart = new TScheduleChartWindow(std::make_shared<const TScheduleChart>(ScheduleChartOf(note->Schedule)),
                                         note->DecimalSeparator, this);
  chart->show();
}

bool TForm1::SavePane() {
  const std::optional<QString> path = Dialogs::SaveFileName(this, ProgramDirectory(), kSaveFileName, kSaveTitle);
  if (!path)
    return true;
  try {
    TextWriter file(*path);
    file.WriteRaw(Memo1->TextWithCrLf());
    file.Close();
  } catch (const PlatformError &error) {
    ShowErrorBox(error.Message());
    return false;
  }
  return true;
}

void TForm1::ShowErrorBox(const QString &message) {
  Dialogs::ShowError(this, kErrorBoxCaption, ErrorBoxText(WithReplacementCharacters(message)));
}

bool TForm1::FormClose() {
  if (Memo1->LineCount() > 1 && Dialogs::Confirm(this, QStringLiteral("Confirm"),
                                                 QStringLiteral("Do you want to save the messages in a logfile?")))
    return SavePane();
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
    // closes when SolutionBClick returns.
    closePending_ = true;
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
