/*
 * Drives the checker window through its controls, keys and mouse as a user would, and compares
 * what it shows or writes with what varnolt-check prints for the same files. Before each test,
 * init provides a fresh copy of the examples and a fresh window whose dialogs are headless, so
 * every question, save dialog and error box is recorded in Dialogs::Asked and answered from values
 * set beforehand. An action that must happen during a run, or while a modal box is open, is
 * scheduled with TWhen and fires at an event point of that run or that box. cleanup destroys the
 * window before the folder and checks that no override cursor is left.
 */
#include "UiTestSupport.h"

#include "check/CheckRun.h"
#include "check/LogText.h"
#include "io/TextFiles.h"
#include "ui/Dialogs.h"
#include "ui/ListBoxes.h"
#include "ui/OutputMemo.h"
#include "ui/VarnoltForm.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using Dialogs::TKind;

namespace {

// The ampersand makes Alt+C the button's accelerator; during a run the caption reads "STOP"
// instead, as several tests check.
const QString kIdle = u"&Check solution"_qs;
// The exact question text, compared with the headless record and with the real message box alike.
const QString kQuestion = u"Do you want to save the messages in a logfile?"_qs;

// cleanPath normalises the folder so it compares equal with the paths that the lists and the
// recorded dialogs report.
QString ProgramDir() { return QDir::cleanPath(QCoreApplication::applicationDirPath()); }

// Counts the recorded dialogs of one kind since the last ClearAsked; e.g. a record of two save
// dialogs and one error box gives 1 for TKind::Error.
int CountAsked(TKind kind) {
  int n = 0;
  for (const Dialogs::TAsked &asked : Dialogs::Asked())
    n += asked.Kind == kind ? 1 : 0;
  return n;
}

// Runs action once, at the first event point at which ready() holds: while
// a check runs, at the run's event points; while a dialog is open, in its loop.
class TWhen {
public:
  // A zero-interval timer fires whenever any event loop handles events, so ready() is polled at
  // every event point of a running check, or inside a modal dialog's own loop, until it holds.
  TWhen(std::function<bool()> ready, std::function<void()> action)
      : ready_(std::move(ready)), action_(std::move(action)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (done_ || !ready_())
        return;
      // done_ is set and the timer stopped before action_ runs, so a nested event loop inside
      // action_ (a dialog, or the rest of a run) cannot fire it a second time.
      done_ = true;
      timer_.stop();
      action_();
    });
    // Started at once: the first poll comes at the next event point after construction, which is
    // normally inside the call that the test makes next.
    timer_.start(0);
  }
  // Tests assert Done() after the triggering call returns; false means the run or dialog ended
  // before ready() ever held, so the action never ran.
  bool Done() const { return done_; }

private:
  // Owned by the object, so polling stops when the TWhen goes out of scope; its lambdas capture
  // test locals by reference and must not outlive them.
  QTimer timer_;
  std::function<bool()> ready_;
  std::function<void()> action_;
  bool done_ = false;
};

} // namespace

// The window driven through its controls, as a user would.
class VarnoltFormTest : public QObject {
  Q_OBJECT

private slots:
  // QtTest calls initTestCase once, then init and cleanup around each test function, once per row
  // where a _data function supplies rows.
  void initTestCase();
  void init();
  void cleanup();

  void controlsByName_data();
  void controlsByName();
  void menuCommands_data();
  void menuCommands();
  void startState();
  void tabOrder();
  void enterOrSpaceStartsACheck_data();
  void enterOrSpaceStartsACheck();
  void extendedSelectionInSolutionList();

  void checkMatchesCommandLine_data();
  void checkMatchesCommandLine();
  void checkIntoFile();
  void cancelledDialogInFileOnlyModeEndsTheRun();
  void stopDuringLongRun();
  void nextRunMeetsAnInstanceChangedInBetween();
  void variantChangedDuringRun();
  void clearDuringRun();
  void errorBoxThenCleanRun_data();
  void errorBoxThenCleanRun();
  void errorBoxIsCriticalAndCaptioned();

  void closeQuestion_data();
  void closeQuestion();
  void closeQuestionBoxDefaultsToYes();
  void closingDuringRun_data();
  void closingDuringRun();
  void failedSaveOnCloseKeepsWindowOpen();
  void ctrlXInPaneClosesWindow();
  void shortcutsOnlyWhereTheyBelong_data();
  void shortcutsOnlyWhereTheyBelong();
  void saveWritesPaneByteForByte();
  void saveDialogOffersLogfileInProgramFolderEveryTime();

  void altOrCtrlKeysTypeNothingIntoThePane_data();
  void altOrCtrlKeysTypeNothingIntoThePane();
  void acceleratorWorksFromThePane();
  void altKeysDuringARunLeaveTheRowsAlone();
  void paneTabStopsAreEightCells_data();
  void paneTabStopsAreEightCells();
  void fileOnlyCheckBoxTogglesAnywhereInItsBox_data();
  void fileOnlyCheckBoxTogglesAnywhereInItsBox();
  void stopDuringAFilesLastLineStartsNoOtherFile();
  void fileNamedInLatin1IsChecked();
  void saveDialogNeverReadsTheFilesItLists();
  void savingToAFifoWithoutAReaderFailsAtOnce();

  void saveDialogsStartWhereTheUserMayWrite_data();
  void saveDialogsStartWhereTheUserMayWrite();
  void savedOnCloseDuringARunHoldsEveryLine();
  void windowTellsHowARunOrASaveEnded_data();
  void windowTellsHowARunOrASaveEnded();
  void fileListsFollowTheirFolders();
  void fileListsKeepTheirEntriesDuringARun();
  void savedReportEqualsTheCommandLines_data();
  void savedReportEqualsTheCommandLines();
  void saveReportOnlyAfterARunIntoThePane();

private:
  // A name with no matching control ends the whole program through FindControl's qFatal, not just
  // the current test.
  template <class T> T *Find(const QString &name) const { return FindControl<T>(form_.get(), name); }
  TDirectoryListBox *SolutionDirs() const { return Find<TDirectoryListBox>(u"DirectoryListBox1"_qs); }
  TDirectoryListBox *InstanceDirs() const { return Find<TDirectoryListBox>(u"DirectoryListBox2"_qs); }
  TFileListBox *Solutions() const { return Find<TFileListBox>(u"FileListBox1"_qs); }
  TOutputMemo *Pane() const { return Find<TOutputMemo>(u"Memo1"_qs); }
  QPushButton *Start() const { return Find<QPushButton>(u"SolutionB"_qs); }
  QCheckBox *FileOnly() const { return Find<QCheckBox>(u"OutputToFileOnlyCB"_qs); }
  // Indexes follow findChildren order inside the group box; startState and tabOrder check that
  // index 0 is variant A and 1 is variant B, matching VariantIndex.
  QRadioButton *VariantButton(int index) const {
    return Find<QGroupBox>(u"RadioGroup1"_qs)->findChildren<QRadioButton *>().at(index);
  }

  // Both directory lists in the examples' folder (or sub-folder).
  void OpenFolders(const QString &solutions, const QString &instances) {
    SolutionDirs()->SetDirectory(solutions);
    InstanceDirs()->SetDirectory(instances);
  }
  // Replaces the selection with exactly these names; a name without exactly one exact match
  // records a failure naming the file and returns from Select, leaving the caller to go on.
  void Select(const QStringList &names) {
    TFileListBox *list = Solutions();
    list->clearSelection();
    for (const QString &name : names) {
      const auto found = list->findItems(name, Qt::MatchExactly);
      QVERIFY2(found.size() == 1, qPrintable(name));
      found.front()->setSelected(true);
    }
  }
  // Only names ending in .sol are collected, so instance files and other examples in the same
  // folder stay unselected.
  QStringList SolutionFilesInList() const {
    QStringList names;
    for (int k = 0; k < Solutions()->count(); ++k)
      if (Solutions()->item(k)->text().endsWith(u".sol"_qs))
        names << Solutions()->item(k)->text();
    return names;
  }
  // TextWithCrLf joins the pane's lines with CR LF; turning them back into LF lets the text
  // compare directly with the checker's standard output.
  QString PaneText() const { return Pane()->TextWithCrLf().replace(u"\r\n"_qs, u"\n"_qs); }
  void ClickStart() { QTest::mouseClick(Start(), Qt::LeftButton); }
  // QTRY_COMPARE polls until focus arrives, since a focus change may only take effect once the
  // window handles events.
  void FocusOn(QWidget *widget) {
    widget->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), widget);
  }
  // What varnolt-check prints for these files of the solution folder.
  QString CommandLineOutput(int variant, const QString &solutionDir, const QString &instanceDir,
                            const QStringList &names, const QString &logFile = {}) {
    QStringList args{u"--variant"_qs, variant == 0 ? u"A"_qs : u"B"_qs, u"--instances"_qs, instanceDir};
    if (!logFile.isEmpty())
      args << u"--log"_qs << logFile;
    for (const QString &name : names)
      args << QDir(solutionDir).filePath(name);
    const TCheckOutput run = RunVarnoltCheck(args);
    if (run.ExitCode < 0 || run.ExitCode > 1)
      qWarning("varnolt-check failed (%d): %s", run.ExitCode, run.Err.constData());
    return QString::fromUtf8(run.Out);
  }
  // A solution file of n identical lines, in the examples' folder.
  void WriteLongSolutionFile(const QString &name, const QByteArray &line, int n) {
    examples_->Write(name, RepeatedLines(line, n));
  }

  std::unique_ptr<TExampleDir> examples_;
  std::unique_ptr<TForm1> form_;
};

// Without this, closing the window in closeQuestion and similar tests would leave the
// application's event loop to end.
void VarnoltFormTest::initTestCase() {
  // Closing the window must not end the test program.
  QApplication::setQuitOnLastWindowClosed(false);
}

// Fails the coming test when the window never becomes active, since most tests rely on keyboard
// focus inside it.
void VarnoltFormTest::init() { QVERIFY(OpenFreshWindow(examples_, form_)); }

// The window goes first, before the folder it may list or write into; then the dialogs go back to
// headless with an empty record, undoing tests that turned real boxes on. The final check catches
// a run or a stop that left a wait cursor in place.
void VarnoltFormTest::cleanup() {
  form_.reset();
  examples_.reset();
  Dialogs::SetHeadless(true);
  Dialogs::ClearAsked();
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// One row per named control: its class, its visible caption (empty where the control shows none)
// and its tooltip; each hint is shared by a label and the lists it describes.
void VarnoltFormTest::controlsByName_data() {
  const QString solutionHint = u"Select here the solution file(s) to evaluate"_qs;
  const QString instanceHint =
      u"Select the directory where the instances corresponding to the selected solution files can be found."_qs;
  const QString outputHint =
      u"Here the results of the solution validation process are displayed. Right-click to save to file."_qs;
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("className");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("tooltip");
  QTest::newRow("SolutionB") << u"SolutionB"_qs << u"QPushButton"_qs << kIdle
                             << u"Click here to evaluate the selected solution file(s)"_qs;
  QTest::newRow("RadioGroup1")
      << u"RadioGroup1"_qs << u"QGroupBox"_qs << u"Variant selection"_qs
      << u"Indicate here whether you A: disallow overtime (surgeries may be cancelled), "
         u"or B: whether all surgeries must be scheduled (there may be overtime as a result)"_qs;
  QTest::newRow("Memo1") << u"Memo1"_qs << u"TOutputMemo"_qs << QString() << outputHint;
  QTest::newRow("StaticText3") << u"StaticText3"_qs << u"QLabel"_qs << u" Output messages (tab separated):"_qs
                               << outputHint;
  QTest::newRow("OutputToFileOnlyCB") << u"OutputToFileOnlyCB"_qs << u"QCheckBox"_qs << u"Output to file only"_qs
                                      << QString();
  QTest::newRow("StaticText2") << u"StaticText2"_qs << u"QLabel"_qs << u"Solution file"_qs << solutionHint;
  QTest::newRow("DirectoryListBox1") << u"DirectoryListBox1"_qs << u"TDirectoryListBox"_qs << QString() << solutionHint;
  QTest::newRow("FileListBox1") << u"FileListBox1"_qs << u"TFileListBox"_qs << QString() << solutionHint;
  QTest::newRow("StaticText1") << u"StaticText1"_qs << u"QLabel"_qs << u"Instance directory"_qs << instanceHint;
  QTest::newRow("DirectoryListBox2") << u"DirectoryListBox2"_qs << u"TDirectoryListBox"_qs << QString() << instanceHint;
  QTest::newRow("FileListBox2") << u"FileListBox2"_qs << u"TFileListBox"_qs << QString() << instanceHint;
  // The plain frames carry neither caption nor tooltip.
  for (const char *panel : {"Panel1", "Panel2", "Panel3", "Panel5", "Panel6", "Panel7", "Panel9"})
    QTest::newRow(panel) << QString::fromLatin1(panel) << u"QFrame"_qs << QString() << QString();
}

void VarnoltFormTest::controlsByName() {
  QFETCH(QString, name);
  QFETCH(QString, className);
  QFETCH(QString, caption);
  QFETCH(QString, tooltip);
  // inherits compares by class name, so a subclass of the expected class passes too.
  auto *widget = form_->findChild<QWidget *>(name);
  QVERIFY(widget);
  QVERIFY(widget->inherits(className.toLatin1().constData()));
  // Read by kind: label text, button text or group title; any other widget, such as the pane, a
  // list or a frame, leaves the string empty, which its row expects.
  QString shown;
  if (auto *label = qobject_cast<QLabel *>(widget))
    shown = label->text();
  else if (auto *button = qobject_cast<QAbstractButton *>(widget))
    shown = button->text();
  else if (auto *group = qobject_cast<QGroupBox *>(widget))
    shown = group->title();
  QCOMPARE(shown, caption);
  QCOMPARE(widget->toolTip(), tooltip);
}

// Shortcuts are compared in PortableText form, an empty string meaning none; an empty menu means
// the action sits in no popup, as with Refresh1 and Action1, which still work by shortcut.
void VarnoltFormTest::menuCommands_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("menu");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("shortcut");
  QTest::newRow("Selectall1") << u"Selectall1"_qs << u"PopupMenu1"_qs << u"&Select all"_qs << u"Ctrl+A"_qs;
  QTest::newRow("Savetofile1") << u"Savetofile1"_qs << u"PopupMenu2"_qs << u"&Save to file..."_qs << u"Ctrl+S"_qs;
  QTest::newRow("Clear1") << u"Clear1"_qs << u"PopupMenu2"_qs << u"Clear"_qs << QString();
  QTest::newRow("Selectall2") << u"Selectall2"_qs << u"PopupMenu2"_qs << u"Select all"_qs << u"Ctrl+A"_qs;
  QTest::newRow("Showschedule1") << u"Showschedule1"_qs << u"PopupMenu2"_qs << u"Show sc&hedule"_qs << QString();
  QTest::newRow("Savereport1") << u"Savereport1"_qs << u"PopupMenu2"_qs << u"Save &report..."_qs << QString();
  QTest::newRow("Refresh1, in no menu") << u"Refresh1"_qs << QString() << u"Refresh"_qs << u"F5"_qs;
  QTest::newRow("Action1, in no menu") << u"Action1"_qs << QString() << u"Exit program"_qs << u"Ctrl+X"_qs;
}

void VarnoltFormTest::menuCommands() {
  QFETCH(QString, name);
  QFETCH(QString, menu);
  QFETCH(QString, caption);
  QFETCH(QString, shortcut);
  auto *action = form_->findChild<QAction *>(name);
  QVERIFY(action);
  QCOMPARE(action->text(), caption);
  QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcut);
  // Every popup is scanned, so an action found in a different menu fails the name comparison.
  bool inMenu = false;
  for (QMenu *popup : form_->findChildren<QMenu *>())
    if (popup->actions().contains(action)) {
      QCOMPARE(popup->objectName(), menu);
      inMenu = true;
    }
  // Checked both ways: a row naming a menu must find it, and a row naming none must find no popup
  // holding the action.
  QCOMPARE(inMenu, !menu.isEmpty());
  // The full order of the pane's popup is checked once, on the row of its first entry.
  if (name == u"Savetofile1"_qs) {
    const QList<QAction *> order = Find<QMenu>(u"PopupMenu2"_qs)->actions();
    QCOMPARE(order.size(), 5);
    QCOMPARE(order[0]->objectName(), u"Savetofile1"_qs);
    QCOMPARE(order[1]->objectName(), u"Clear1"_qs);
    QCOMPARE(order[2]->objectName(), u"Selectall2"_qs);
    QCOMPARE(order[3]->objectName(), u"Showschedule1"_qs);
    QCOMPARE(order[4]->objectName(), u"Savereport1"_qs);
  }
}

// The window as it first opens: fixed size, default variant B, an empty pane, focus on the start
// button and both folders set to the program's own.
void VarnoltFormTest::startState() {
  QCOMPARE(form_->objectName(), u"Form1"_qs);
  QCOMPARE(form_->windowTitle(), u"Varnolt - operating-room schedule checker"_qs);
  QCOMPARE(form_->size(), QSize(913, 441));
  QCOMPARE(Find<QFrame>(u"Panel2"_qs)->width(), 528);
  QCOMPARE(QApplication::focusWidget(), Start());
  QCOMPARE(Start()->text(), kIdle);
  QVERIFY(VariantButton(1)->isChecked());
  QVERIFY(!VariantButton(0)->isChecked());
  QCOMPARE(form_->VariantIndex(), 1);
  QVERIFY(!FileOnly()->isChecked());
  QCOMPARE(Pane()->LineCount(), 0);
  // Both lists start in the program's folder, and so do their file lists.
  QCOMPARE(SolutionDirs()->Directory(), ProgramDir());
  QCOMPARE(InstanceDirs()->Directory(), ProgramDir());
  QCOMPARE(Solutions()->Directory(), ProgramDir());
  // The program's executable is listed, so the file list is not limited to .sol files.
  QVERIFY(!Solutions()
               ->findItems(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), Qt::MatchExactly)
               .isEmpty());
  QCOMPARE(Solutions()->selectionMode(), QAbstractItemView::ExtendedSelection);
  auto *instances = Find<TFileListBox>(u"FileListBox2"_qs);
  // The instance file list is disabled; its disabled text colour is fixed so the names stay
  // readable.
  QVERIFY(!instances->isEnabled());
  QCOMPARE(instances->Directory(), ProgramDir());
  QCOMPARE(instances->palette().color(QPalette::Disabled, QPalette::Text), QColor(128, 128, 128));
}

// Records the focus after each Tab, starting from the start button that has focus at startup.
void VarnoltFormTest::tabOrder() {
  QList<QWidget *> visited{QApplication::focusWidget()};
  auto tab = [&] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget();
  };
  tab();
  tab();
  // Only the checked radio button takes a Tab stop, and the pane follows the group.
  QCOMPARE(visited, (QList<QWidget *>{Start(), VariantButton(1), Pane()}));
  // Back in the group, the arrow keys choose the other item, and Tab then
  // leaves the group from it.
  QTest::keyClick(Pane(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget(), VariantButton(1));
  QTest::keyClick(VariantButton(1), Qt::Key_Up);
  QCOMPARE(QApplication::focusWidget(), VariantButton(0));
  QCOMPARE(form_->VariantIndex(), 0);
  QTest::keyClick(VariantButton(0), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), Pane());
  // Cleared so that the Tab typed next is the pane's only character.
  Pane()->clear();
  // In the pane Tab is a character.
  tab();
  QCOMPARE(QApplication::focusWidget(), Pane());
  QCOMPARE(Pane()->toPlainText(), u"\t"_qs);

  // The second half walks the remaining stops from the check box back round to the start button,
  // closing the cycle.
  FocusOn(FileOnly());
  visited = {FileOnly()};
  for (int i = 0; i < 4; ++i)
    tab();
  QCOMPARE(visited, (QList<QWidget *>{FileOnly(), Solutions(), SolutionDirs(), InstanceDirs(), Start()}));
}

void VarnoltFormTest::enterOrSpaceStartsACheck_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Space") << int(Qt::Key_Space);
  QTest::newRow("Return") << int(Qt::Key_Return);
  QTest::newRow("Enter") << int(Qt::Key_Enter);
}

// Each key must run a check from the focused button; the caption is idle again when keyClick
// returns, so the whole run took place inside the key event.
void VarnoltFormTest::enterOrSpaceStartsACheck() {
  QFETCH(int, key);
  QTest::keyClick(Start(), Qt::Key(key));
  // Nothing is selected in the program's folder: the header row alone.
  QCOMPARE(PaneText(), HeaderRow() + u'\n');
  QCOMPARE(Start()->text(), kIdle);
}

// A click, a Shift-click and a Ctrl-click build the selection 0 to 2 plus 4; reading it back
// through EntrySelected shows the window sees the same selection the list shows.
void VarnoltFormTest::extendedSelectionInSolutionList() {
  OpenFolders(examples_->Path(), examples_->Path());
  TFileListBox *list = Solutions();
  QVERIFY(list->count() >= 5);
  // Points are item centres in viewport coordinates, where the list receives its mouse events.
  auto at = [list](int k) { return list->visualItemRect(list->item(k)).center(); };
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(2));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at(4));
  QList<int> selected;
  for (int k = 0; k < list->count(); ++k)
    if (form_->EntrySelected(k))
      selected << k;
  QCOMPARE(selected, (QList<int>{0, 1, 2, 4}));
}

void VarnoltFormTest::checkMatchesCommandLine_data() {
  QTest::addColumn<int>("variant");
  QTest::addColumn<QString>("solutionFolder"); // inside the examples' folder; "" for the folder itself
  QTest::addColumn<QStringList>("chosen");     // empty: every solution file
  QTest::newRow("variant A, every solution file") << 0 << QString() << QStringList();
  QTest::newRow("variant B, every solution file") << 1 << QString() << QStringList();
  QTest::newRow("variant B, some files") << 1 << QString()
                                         << QStringList{u"missing.sol"_qs, u"twice.sol"_qs, u"verdicts.sol"_qs};
  // This row moves the .sol files into a sub-folder, so the solution and instance folders differ.
  QTest::newRow("variant A, solutions apart from instances") << 0 << u"sols"_qs << QStringList();
}

// The pane must equal varnolt-check's output for the same files and variant, and a second run must
// append an identical copy.
void VarnoltFormTest::checkMatchesCommandLine() {
  QFETCH(int, variant);
  QFETCH(QString, solutionFolder);
  QFETCH(QStringList, chosen);
  QString solutions = examples_->Path();
  // Every .sol file leaves the examples folder for the sub-folder, while the instances stay
  // behind, so the window must read instances from the other list's folder.
  if (!solutionFolder.isEmpty()) {
    solutions = examples_->File(solutionFolder);
    QVERIFY(QDir().mkpath(solutions));
    for (const QString &name : QDir(examples_->Path()).entryList({u"*.sol"_qs}, QDir::Files))
      QVERIFY(QFile::rename(examples_->File(name), QDir(solutions).filePath(name)));
  }
  OpenFolders(solutions, examples_->Path());
  if (chosen.isEmpty())
    chosen = SolutionFilesInList();
  // At least three files keep the comparison from passing with almost nothing in it.
  QVERIFY(chosen.size() >= 3);
  Select(chosen);
  // A real click on the radio button, so the variant changes the way a user changes it.
  QTest::mouseClick(VariantButton(variant), Qt::LeftButton);
  QCOMPARE(form_->VariantIndex(), variant);

  ClickStart();
  // The run is complete when the click returns: the caption is back to idle.
  QCOMPARE(Start()->text(), kIdle);
  const QString expected = CommandLineOutput(variant, solutions, examples_->Path(), chosen);
  // More line breaks than files means the header plus at least one line per file, so a header-only
  // output cannot match by accident.
  QVERIFY(expected.count(u'\n') > chosen.size());
  QCOMPARE(PaneText(), expected);

  // A second run appends after what the pane holds.
  ClickStart();
  QCOMPARE(PaneText(), expected + expected);
}

// With Output to file only, each run asks for a log file name and writes there instead of the
// pane. The expected log comes from varnolt-check --log with variant B, the window's default.
void VarnoltFormTest::checkIntoFile() {
  OpenFolders(examples_->Path(), examples_->Path());
  const QStringList chosen = SolutionFilesInList();
  Select(chosen);
  FileOnly()->click();
  QVERIFY(form_->OutputToFileOnly());
  const QString expectedLog = examples_->File(u"expected.log"_qs);
  CommandLineOutput(1, examples_->Path(), examples_->Path(), chosen, expectedLog);
  const QByteArray expected = ReadBytes(expectedLog);
  // The log starts with the header and uses CR LF line ends, unlike the checker's standard output.
  QVERIFY(expected.startsWith(HeaderRow().toLatin1() + "\r\n"));

  // An existing, longer file is replaced without a question.
  const QString first = examples_->File(u"first.log"_qs);
  // The filler is twice the expected size, so any byte left past the new end would fail the
  // comparison.
  WriteBytes(first, QByteArray(expected.size() * 2, 'x'));
  const QString second = examples_->File(u"second.log"_qs);
  // Each run gets its file name set just before its click.
  Dialogs::SetNextFileName(first);
  ClickStart();
  Dialogs::SetNextFileName(second);
  ClickStart();

  QCOMPARE(ReadBytes(first), expected);
  QCOMPARE(ReadBytes(second), expected);
  // Nothing reaches the pane in this mode, and both save dialogs opened in the program folder
  // offering logfile.txt under the same title.
  QCOMPARE(Pane()->LineCount(), 0);
  QCOMPARE(Start()->text(), kIdle);
  QCOMPARE(Dialogs::Asked().size(), size_t(2));
  for (const Dialogs::TAsked &asked : Dialogs::Asked()) {
    QCOMPARE(asked.Kind, TKind::SaveFile);
    QCOMPARE(asked.Directory, ProgramDir());
    QCOMPARE(asked.FileName, u"logfile.txt"_qs);
    QCOMPARE(asked.Title, u"Save file as..."_qs);
  }
}

// Cancelling the log-file dialog (answer nullopt) ends the run quietly: no error box, nothing in
// the pane, the caption idle.
void VarnoltFormTest::cancelledDialogInFileOnlyModeEndsTheRun() {
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"clean.sol"_qs});
  FileOnly()->click();
  Dialogs::SetNextFileName(std::nullopt);
  ClickStart();
  QCOMPARE(CountAsked(TKind::SaveFile), 1);
  QCOMPARE(CountAsked(TKind::Error), 0);
  QCOMPARE(Pane()->LineCount(), 0);
  QCOMPARE(Start()->text(), kIdle);

  // The next run into the pane is a whole one.
  FileOnly()->click();
  ClickStart();
  QCOMPARE(PaneText(), CommandLineOutput(1, examples_->Path(), examples_->Path(), {u"clean.sol"_qs}));
}

void VarnoltFormTest::stopDuringLongRun() {
  // The window's own pacing: events every few milliseconds, not per line.
  constexpr int kLines = 200000;
  // At 200000 lines the file outlasts the stop trigger by far, so reaching idle with few rows
  // proves the stop ended the run.
  WriteLongSolutionFile(u"long.sol"_qs, "tiny\t1 2\t3 4", kLines);
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"long.sol"_qs});

  int rowsAtStop = -1;
  QString captionAfterStop;
  bool waitCursorDuringRun = false;
  bool defaultCursorAfterStop = false;
  // The action clicks the button again from inside the run's event point, as a user's stop
  // arrives, and records the cursor before and after that click.
  TWhen stop([&] { return form_->Running() && Pane()->LineCount() > 50; },
             [&] {
               rowsAtStop = Pane()->LineCount();
               waitCursorDuringRun =
                   QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
               ClickStart();
               captionAfterStop = Start()->text();
               defaultCursorAfterStop = QApplication::overrideCursor() == nullptr;
             });
  ClickStart();

  QVERIFY(stop.Done());
  QVERIFY(waitCursorDuringRun);
  QVERIFY(defaultCursorAfterStop);        // the stop click sets the cursor back while the run finishes its line
  QCOMPARE(captionAfterStop, u"STOP"_qs); // the stop click only asks; the run ends on its own
  QCOMPARE(Start()->text(), kIdle);
  // The line being evaluated when the click came may still finish.
  const int rows = Pane()->LineCount();
  QVERIFY2(rows == rowsAtStop || rows == rowsAtStop + 1, qPrintable(u"%1 after %2"_qs.arg(rows).arg(rowsAtStop)));
  // kLines + 1 would be the header plus every row: a run that ignored the stop.
  QVERIFY(rows < kLines + 1);
}

// The window keeps what it read from run to run; a run after a change, even
// one that leaves the file's size and times as they were, reads it afresh.
void VarnoltFormTest::nextRunMeetsAnInstanceChangedInBetween() {
  // A one-OR instance; the replacement below changes its last field, and the expected row changes
  // from 380 to 390 and from 100 to 90.
  const QByteArray before = "Instance one\nc\nc\n1\tORs\n-\n-\n-\n-\n-\nnr\tmu\tsigma\tshift\n1\t0\t0\t99\n";
  examples_->Write(u"one/one.txt"_qs, before);
  examples_->Write(u"one/a.sol"_qs, "one\t1\n");
  OpenFolders(examples_->File(u"one"_qs), examples_->File(u"one"_qs));
  Select({u"a.sol"_qs});
  ClickStart();
  QCOMPARE(PaneText(), HeaderRow() + u"\none\t0\t380\t1\t0\t100\t0\ta.sol\n"_qs);

  // The new digits keep the file's length, and utimensat puts back the old access and modification
  // times, so size and times match the first read and only the content differs.
  const QByteArray path = QFile::encodeName(examples_->File(u"one/one.txt"_qs));
  struct stat st {};
  QCOMPARE(::stat(path.constData(), &st), 0);
  examples_->Write(u"one/one.txt"_qs, QByteArray(before).replace("\t99\n", "\t89\n"));
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
  // Cleared so that the second output stands alone.
  Pane()->clear();
  ClickStart();
  QCOMPARE(PaneText(), HeaderRow() + u"\none\t0\t390\t1\t0\t90\t0\ta.sol\n"_qs);
}

void VarnoltFormTest::variantChangedDuringRun() {
  // Under A this line is a verdict, under B a result row.
  constexpr int kLines = 2000;
  WriteLongSolutionFile(u"long.sol"_qs, "crowded\t1 2 3", kLines);
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"long.sol"_qs});
  // An interval of 0 lets the run handle events at every chance, so TWhen fires soon after the
  // pane passes its line count.
  form_->SetEventInterval(0);
  // The line after the header is what one line of long.sol produces: a verdict under A, a result
  // row under B.
  const QString verdict =
      CommandLineOutput(0, examples_->Path(), examples_->Path(), {u"long.sol"_qs}).section(u'\n', 1, 1);
  const QString result =
      CommandLineOutput(1, examples_->Path(), examples_->Path(), {u"long.sol"_qs}).section(u'\n', 1, 1);
  QCOMPARE(verdict, u"long.sol\tINVALID (there is overtime)"_qs);
  QVERIFY(result.startsWith(u"crowded\t"_qs));

  // Clicking the A button mid-run changes the variant for the lines still to come.
  TWhen toA([&] { return form_->Running() && Pane()->LineCount() > 200; },
            [&] { QTest::mouseClick(VariantButton(0), Qt::LeftButton); });
  ClickStart();
  QVERIFY(toA.Done());

  QStringList rows = PaneText().split(u'\n');
  QCOMPARE(rows.takeFirst(), HeaderRow());
  // split leaves an empty last piece after the final LF.
  QCOMPARE(rows.takeLast(), QString());
  QCOMPARE(rows.size(), kLines);
  // Every line reads the variant anew: results up to the change, verdicts after it.
  const qsizetype firstVerdict = rows.indexOf(verdict);
  // The switch came after 200 rows, so the first verdict cannot appear earlier.
  QVERIFY(firstVerdict >= 200);
  // Rows before the first verdict are all B results and every row from it on is an A verdict, so
  // no line goes back to B.
  QCOMPARE(rows.mid(0, firstVerdict), QStringList(int(firstVerdict), result));
  QCOMPARE(rows.mid(firstVerdict), QStringList(int(rows.size() - firstVerdict), verdict));
}

void VarnoltFormTest::clearDuringRun() {
  constexpr int kLines = 1000;
  WriteLongSolutionFile(u"long.sol"_qs, "tiny\t1 2\t3 4", kLines);
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"long.sol"_qs});
  form_->SetEventInterval(0);
  // Every line of long.sol gives this same row, so the rows left after a clear are identical.
  const QString row = CommandLineOutput(1, examples_->Path(), examples_->Path(), {u"long.sol"_qs}).section(u'\n', 1, 1);

  int linesAtClear = -1;
  TWhen clear([&] { return form_->Running() && Pane()->LineCount() > 100; },
              [&] {
                linesAtClear = Pane()->LineCount();
                Find<QAction>(u"Clear1"_qs)->trigger();
              });
  ClickStart();
  QVERIFY(clear.Done());
  // The header and the rows written before the clear are gone, the rest is there.
  const int left = kLines + 1 - linesAtClear;
  QCOMPARE(Pane()->LineCount(), left);
  QCOMPARE(PaneText(), QString(row + u'\n').repeated(left));
}

// Each row makes the run fail a different way: an unreadable number, a line short of a field, a
// log file in a folder that does not exist, or a folder change mid-run that leaves fewer files
// than were selected. message is the exact text of the error box.
void VarnoltFormTest::errorBoxThenCleanRun_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QByteArray>("solutionLine");
  QTest::addColumn<QString>("message"); // %1: the examples' folder
  QTest::newRow("number in a schedule unreadable")
      << u"line"_qs << QByteArray("tiny\t1 x\t3") << u"'x' is not a valid integer value."_qs;
  QTest::newRow("OR field missing, no full stop after ')'")
      << u"line"_qs << QByteArray("tiny\t1 2") << u"List index out of bounds (2)"_qs;
  QTest::newRow("log file cannot be created")
      << u"log"_qs << QByteArray("tiny\t1 2\t3 4")
      << u"Cannot create file \"%1/no/such/folder/x.log\". "_qs + QString::fromLocal8Bit(std::strerror(ENOENT)) + u'.';
  QTest::newRow("fewer files after the folder changed")
      << u"folder"_qs << QByteArray("tiny\t1 2\t3 4") << u"List index out of bounds (1)"_qs;
}

void VarnoltFormTest::errorBoxThenCleanRun() {
  QFETCH(QString, how);
  QFETCH(QByteArray, solutionLine);
  QFETCH(QString, message);
  message.replace(u"%1"_qs, examples_->Path());

  // a.sol has 300 lines so a folder change has time to land mid-run; the "few" folder holds a
  // single file, against two selected entries.
  examples_->Write(u"sols/a.sol"_qs, RepeatedLines(solutionLine, 300));
  examples_->Write(u"sols/b.sol"_qs, RepeatedLines(solutionLine, 1));
  examples_->Write(u"few/z.sol"_qs, RepeatedLines(solutionLine, 1));
  OpenFolders(examples_->File(u"sols"_qs), examples_->Path());
  Select({u"a.sol"_qs, u"b.sol"_qs});
  std::unique_ptr<TWhen> during;
  // The log row aims the file-only dialog at a missing folder; the folder row switches the
  // solution list to "few" once 100 lines are out.
  if (how == u"log"_qs) {
    FileOnly()->click();
    Dialogs::SetNextFileName(examples_->File(u"no/such/folder/x.log"_qs));
  } else if (how == u"folder"_qs) {
    form_->SetEventInterval(0);
    during = std::make_unique<TWhen>([&] { return form_->Running() && Pane()->LineCount() > 100; },
                                     [&] { SolutionDirs()->SetDirectory(examples_->File(u"few"_qs)); });
  }
  ClickStart();

  // Exactly one error box, and it is the last thing asked; afterwards the run is idle with no wait
  // cursor left.
  QCOMPARE(CountAsked(TKind::Error), 1);
  QCOMPARE(Dialogs::Asked().back().Kind, TKind::Error);
  QCOMPARE(Dialogs::Asked().back().Title, u"Varnolt"_qs);
  QCOMPARE(Dialogs::Asked().back().Text, message);
  QCOMPARE(Start()->text(), kIdle);
  QCOMPARE(QApplication::overrideCursor(), nullptr);

  // The next click starts a whole new run.
  if (FileOnly()->isChecked())
    FileOnly()->click();
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"clean.sol"_qs});
  const QString before = PaneText();
  ClickStart();
  // The new output follows whatever the failed run left, and no second error box appears.
  QCOMPARE(PaneText(), before + CommandLineOutput(1, examples_->Path(), examples_->Path(), {u"clean.sol"_qs}));
  QCOMPARE(CountAsked(TKind::Error), 1);
}

// With real dialogs, TWhen reads the error box's title, text and icon inside its own modal loop,
// then accepts it so the run can return.
void VarnoltFormTest::errorBoxIsCriticalAndCaptioned() {
  Dialogs::SetHeadless(false);
  examples_->Write(u"bad.sol"_qs, "tiny\t1 x\t3\n");
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"bad.sol"_qs});
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  TWhen answer([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; },
               [&] {
                 auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                 title = box->windowTitle();
                 text = box->text();
                 icon = box->icon();
                 box->accept();
               });
  ClickStart();
  QVERIFY(answer.Done());
  QCOMPARE(title, u"Varnolt"_qs);
  QCOMPARE(text, u"'x' is not a valid integer value."_qs);
  QCOMPARE(icon, QMessageBox::Critical);
}

// The question comes only when the pane holds more than one line: a header alone, or one typed
// line with or without its break, closes silently, while result rows or a second line, even an
// empty one, ask first.
void VarnoltFormTest::closeQuestion_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<bool>("asks");
  QTest::newRow("empty pane") << u"nothing"_qs << false;
  QTest::newRow("after a run that wrote the header only") << u"header"_qs << false;
  QTest::newRow("after a run that wrote rows") << u"rows"_qs << true;
  QTest::newRow("one typed line") << u"typed:x"_qs << false;
  QTest::newRow("one typed line and its break") << u"typed:x\n"_qs << false;
  QTest::newRow("two typed lines") << u"typed:x\ny"_qs << true;
  QTest::newRow("two empty lines typed") << u"typed:\n\n"_qs << true;
}

void VarnoltFormTest::closeQuestion() {
  QFETCH(QString, setup);
  QFETCH(bool, asks);
  OpenFolders(examples_->Path(), examples_->Path());
  if (setup == u"header"_qs) {
    ClickStart();
  } else if (setup == u"rows"_qs) {
    Select({u"clean.sol"_qs});
    ClickStart();
  } else if (setup.startsWith(u"typed:"_qs)) {
    FocusOn(Pane());
    const QString typed = setup.mid(6);
    for (const QChar c : typed) {
      if (c == u'\n')
        QTest::keyClick(Pane(), Qt::Key_Return);
      else
        QTest::keyClicks(Pane(), QString(c));
    }
    QCOMPARE(Pane()->toPlainText(), typed);
  }
  // Taken before closing to show that closing, without a save, leaves the pane unchanged.
  const QByteArray before = Pane()->TextWithCrLf().toLatin1();
  form_->close();
  QCOMPARE(CountAsked(TKind::Question), asks ? 1 : 0);
  if (asks) {
    QCOMPARE(Dialogs::Asked().front().Title, u"Confirm"_qs);
    QCOMPARE(Dialogs::Asked().front().Text, kQuestion);
  }
  // The headless answer is No: nothing saved, the window closed.
  QCOMPARE(CountAsked(TKind::SaveFile), 0);
  QVERIFY(!form_->isVisible());
  QCOMPARE(Pane()->TextWithCrLf().toLatin1(), before);
}

// With a real box, Return presses the default button; the saved file matching the pane proves the
// default is Yes and that the save used the name set beforehand.
void VarnoltFormTest::closeQuestionBoxDefaultsToYes() {
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"clean.sol"_qs});
  ClickStart();
  Dialogs::SetHeadless(false);
  const QString saved = examples_->File(u"saved.txt"_qs);
  Dialogs::SetNextFileName(saved);
  QString title, text;
  QStringList buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  TWhen answer([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; },
               [&] {
                 auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                 title = box->windowTitle();
                 text = box->text();
                 icon = box->icon();
                 // Sorted so the comparison ignores the platform's button order.
                 for (QAbstractButton *button : box->buttons())
                   buttons << button->text();
                 buttons.sort();
                 // Enter presses the default button.
                 QTest::keyClick(box, Qt::Key_Return);
               });
  form_->close();
  QVERIFY(answer.Done());
  QCOMPARE(title, u"Confirm"_qs);
  QCOMPARE(text, kQuestion);
  QCOMPARE(icon, QMessageBox::Question);
  QCOMPARE(buttons, (QStringList{u"&No"_qs, u"&Yes"_qs}));
  QCOMPARE(ReadBytes(saved), Pane()->TextWithCrLf().toLatin1());
  QVERIFY(!form_->isVisible());
}

void VarnoltFormTest::closingDuringRun_data() {
  QTest::addColumn<bool>("yes");
  QTest::newRow("answered No") << false;
  QTest::newRow("answered Yes: saves the lines so far") << true;
}

// Ctrl+X in the pane mid-run asks at once, yet the window stays until the run ends; on Yes the
// file is written at the question and again when the run is over.
void VarnoltFormTest::closingDuringRun() {
  QFETCH(bool, yes);
  constexpr int kLines = 1000;
  WriteLongSolutionFile(u"long.sol"_qs, "tiny\t1 2\t3 4", kLines);
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"long.sol"_qs});
  form_->SetEventInterval(0);
  const QString saved = examples_->File(u"saved.txt"_qs);

  int questionsAtClose = -1;
  bool visibleAfterClose = false;
  QString captionAfterClose, titleAfterClose;
  QByteArray paneAtClose;
  TWhen closing([&] { return form_->Running() && Pane()->LineCount() > 100; },
                [&] {
                  // Set just before the key, inside the run, so they answer this close question
                  // and its save dialog.
                  Dialogs::SetNextAnswer(yes);
                  if (yes)
                    Dialogs::SetNextFileName(saved);
                  QTest::keyClick(Pane(), Qt::Key_X, Qt::ControlModifier);
                  questionsAtClose = CountAsked(TKind::Question);
                  visibleAfterClose = form_->isVisible();
                  captionAfterClose = Start()->text();
                  titleAfterClose = form_->windowTitle();
                  paneAtClose = Pane()->TextWithCrLf().toLatin1();
                });
  ClickStart();

  QVERIFY(closing.Done());
  QCOMPARE(questionsAtClose, 1); // asked at once
  QVERIFY(visibleAfterClose);    // the window stays while the run goes on
  QCOMPARE(captionAfterClose, u"STOP"_qs);
  // The window says why it stays.
  QVERIFY2(titleAfterClose.contains(u"the window closes when the run ends"_qs, Qt::CaseInsensitive),
           qPrintable(titleAfterClose));
  QCOMPARE(Pane()->LineCount(), kLines + 1); // closing does not stop the run
  QVERIFY(!form_->isVisible());              // it closes once the run has returned
  QCOMPARE(CountAsked(TKind::Question), 1);
  QCOMPARE(QFile::exists(saved), yes);
  // Saved again once the run has ended: nothing it wrote after the question is lost.
  if (yes) {
    QCOMPARE(ReadBytes(saved), Pane()->TextWithCrLf().toLatin1());
    QVERIFY(ReadBytes(saved).size() > paneAtClose.size());
  }
  // One save dialog only: the write after the run reuses the name chosen at the question.
  QCOMPARE(CountAsked(TKind::SaveFile), yes ? 1 : 0);
}

// A Yes answer with a path in a missing folder makes the save fail: one error box starting with
// the create-file message, and the window stays open.
void VarnoltFormTest::failedSaveOnCloseKeepsWindowOpen() {
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"clean.sol"_qs});
  ClickStart();
  Dialogs::SetNextAnswer(true);
  Dialogs::SetNextFileName(examples_->File(u"no/such/folder/x.txt"_qs));
  form_->close();
  QCOMPARE(CountAsked(TKind::Error), 1);
  QVERIFY(Dialogs::Asked().back().Text.startsWith(u"Cannot create file \""_qs));
  QVERIFY(form_->isVisible());
  // Asked again, answered No: now it closes.
  form_->close();
  QCOMPARE(CountAsked(TKind::Question), 2);
  QVERIFY(!form_->isVisible());
}

// Selecting everything first shows that Ctrl+X reaches the Exit program action even when the pane
// holds a selection it could cut.
void VarnoltFormTest::ctrlXInPaneClosesWindow() {
  FocusOn(Pane());
  QTest::keyClicks(Pane(), u"abc"_qs);
  QTest::keyClick(Pane(), Qt::Key_A, Qt::ControlModifier);
  QVERIFY(Pane()->textCursor().hasSelection());
  QTest::keyClick(Pane(), Qt::Key_X, Qt::ControlModifier);
  QVERIFY(!form_->isVisible());
  QCOMPARE(Pane()->toPlainText(), u"abc"_qs); // not cut
  QCOMPARE(CountAsked(TKind::Question), 0);   // one line: nothing to ask
}

// Ctrl+A selects every file only in the solution file list and all text only in the pane, and
// Ctrl+S saves only from the pane; elsewhere both keys do nothing, and no row closes the window.
void VarnoltFormTest::shortcutsOnlyWhereTheyBelong_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<bool>("selectsFiles");
  QTest::addColumn<bool>("selectsText");
  QTest::addColumn<bool>("saves");
  QTest::newRow("solution file list") << u"FileListBox1"_qs << true << false << false;
  QTest::newRow("output pane") << u"Memo1"_qs << false << true << true;
  QTest::newRow("solution directory list") << u"DirectoryListBox1"_qs << false << false << false;
  QTest::newRow("instance directory list") << u"DirectoryListBox2"_qs << false << false << false;
  QTest::newRow("variant group") << u"RadioGroup1"_qs << false << false << false;
  QTest::newRow("start button") << u"SolutionB"_qs << false << false << false;
  QTest::newRow("check box") << u"OutputToFileOnlyCB"_qs << false << false << false;
}

void VarnoltFormTest::shortcutsOnlyWhereTheyBelong() {
  QFETCH(QString, focus);
  QFETCH(bool, selectsFiles);
  QFETCH(bool, selectsText);
  QFETCH(bool, saves);
  OpenFolders(examples_->Path(), examples_->Path());
  Pane()->setPlainText(u"some text\nmore"_qs);
  // The group box takes no focus itself, so its row focuses the checked button.
  QWidget *target = focus == u"RadioGroup1"_qs ? VariantButton(1) : Find<QWidget>(focus);
  FocusOn(target);

  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);

  // Selections compare with the whole list or the whole text; e.g. "some text\nmore" is 14
  // characters, all of which the pane's row must select.
  QCOMPARE(Solutions()->selectedItems().size(), selectsFiles ? Solutions()->count() : 0);
  QCOMPARE(Pane()->textCursor().selectedText().size(), selectsText ? Pane()->toPlainText().size() : 0);
  QCOMPARE(CountAsked(TKind::SaveFile), saves ? 1 : 0);
  QVERIFY(form_->isVisible());
}

void VarnoltFormTest::saveWritesPaneByteForByte() {
  // Typed text without a final break, then a line of the program's own.
  Pane()->setPlainText(u"caf\u00E9\t\u20AC\u00A0\u03A9\nno break"_qs);
  // AppendLine starts a new line after the typed text, although it has no final break, and the
  // last line gets no break in the file.
  form_->AppendLine(u"row"_qs);
  form_->AppendLine(u"next"_qs);
  const QString path = examples_->File(u"pane.txt"_qs);
  // The 100-byte filler is longer than the result, so truncation is checked as well.
  WriteBytes(path, QByteArray(100, 'x'));
  FocusOn(Pane());
  Dialogs::SetNextFileName(path);
  QTest::keyClick(Pane(), Qt::Key_S, Qt::ControlModifier);
  // Windows-1252, CR LF, no byte-order mark; a character it lacks is "?".
  QCOMPARE(ReadBytes(path), QByteArray("caf\xE9\t\x80\xA0?\r\nno break\r\nrow\r\nnext"));
}

// With a real dialog, two rounds: the first moves to another folder and name and accepts, the
// second only looks and cancels. Both must open in the program folder offering logfile.txt, so a
// usable program folder is preferred over the last choice.
void VarnoltFormTest::saveDialogOffersLogfileInProgramFolderEveryTime() {
  Dialogs::SetHeadless(false);
  Pane()->setPlainText(u"x\n"_qs);
  const QString chosen = examples_->File(u"elsewhere.txt"_qs);
  for (int round = 0; round < 2; ++round) {
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    FocusOn(Pane());
    QString title, directory, file;
    bool confirmsOverwrite = true;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    TWhen answer([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
                 [&] {
                   auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                   title = dialog->windowTitle();
                   directory = dialog->directory().absolutePath();
                   file = dialog->selectedFiles().value(0);
                   // The option must be set: the dialog replaces a file without asking.
                   confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
                   mode = dialog->acceptMode();
                   // The first time the user picks another folder and name.
                   if (round == 0) {
                     dialog->setDirectory(examples_->Path());
                     dialog->selectFile(chosen);
                     // Called by name because QFileDialog declares accept as protected.
                     QMetaObject::invokeMethod(dialog, "accept");
                   } else {
                     dialog->reject();
                   }
                 });
    QTest::keyClick(Pane(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(answer.Done());
    QCOMPARE(title, u"Save file as..."_qs);
    QCOMPARE(directory, ProgramDir());
    QCOMPARE(file, QDir(ProgramDir()).filePath(u"logfile.txt"_qs));
    QVERIFY(!confirmsOverwrite);
    QCOMPARE(mode, QFileDialog::AcceptSave);
  }
  // Only the first round saved, writing the pane's single line with CR LF.
  QCOMPARE(ReadBytes(chosen), QByteArray("x\r\n"));
}

// Alt, Ctrl and Meta combinations, with or without Shift, on keys that are no command of the
// window.
void VarnoltFormTest::altOrCtrlKeysTypeNothingIntoThePane_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::newRow("Alt+Q") << int(Qt::Key_Q) << int(Qt::AltModifier);
  QTest::newRow("Alt+V") << int(Qt::Key_V) << int(Qt::AltModifier);
  QTest::newRow("Alt+Shift+Q") << int(Qt::Key_Q) << int(Qt::AltModifier | Qt::ShiftModifier);
  QTest::newRow("Alt+1") << int(Qt::Key_1) << int(Qt::AltModifier);
  QTest::newRow("Ctrl+Alt+V") << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::AltModifier);
  QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier);
  QTest::newRow("Ctrl+Shift+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier | Qt::ShiftModifier);
  QTest::newRow("Meta+Q") << int(Qt::Key_Q) << int(Qt::MetaModifier);
}

void VarnoltFormTest::altOrCtrlKeysTypeNothingIntoThePane() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  Pane()->setPlainText(u"row\n"_qs);
  FocusOn(Pane());
  // Each must leave the pane unchanged and keep the window open and idle.
  QTest::keyClick(Pane(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QCOMPARE(Pane()->toPlainText(), u"row\n"_qs);
  // Plain keys still type, and Ctrl+V still pastes.
  QTest::keyClicks(Pane(), u"ab"_qs);
  QApplication::clipboard()->setText(u"p"_qs);
  QTest::keyClick(Pane(), Qt::Key_V, Qt::ControlModifier);
  // The cursor stayed at the start, so the typed "ab" and the pasted "p" land before "row".
  QCOMPARE(Pane()->toPlainText(), u"abprow\n"_qs);
  QVERIFY(form_->isVisible());
  QCOMPARE(Start()->text(), kIdle);
}

void VarnoltFormTest::acceleratorWorksFromThePane() {
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"clean.sol"_qs});
  FocusOn(Pane());
  // Alt+C is the start button's "&Check solution"; the button shows the
  // press for a moment before it clicks.
  QTest::keyClick(Pane(), Qt::Key_C, Qt::AltModifier);
  const QString expected = CommandLineOutput(1, examples_->Path(), examples_->Path(), {u"clean.sol"_qs});
  // Polled, because the run starts only after the key event has returned.
  QTRY_COMPARE(PaneText(), expected);
}

void VarnoltFormTest::altKeysDuringARunLeaveTheRowsAlone() {
  // During a run the button reads "STOP", which has no accelerator: Alt+C is
  // no command then, and must not become text in a row.
  constexpr int kLines = 1000;
  WriteLongSolutionFile(u"long.sol"_qs, "tiny\t1 2\t3 4", kLines);
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"long.sol"_qs});
  form_->SetEventInterval(0);
  FocusOn(Pane());
  TWhen press([&] { return form_->Running() && Pane()->LineCount() > 100; },
              [&] {
                // Two Alt+C presses and an Alt+Q land while the button reads STOP; output equal to
                // the checker's shows no key became text and no key stopped the run.
                for (const Qt::Key key : {Qt::Key_C, Qt::Key_C, Qt::Key_Q})
                  QTest::keyClick(Pane(), key, Qt::AltModifier);
              });
  ClickStart();
  QVERIFY(press.Done());
  QCOMPARE(PaneText(), CommandLineOutput(1, examples_->Path(), examples_->Path(), {u"long.sol"_qs}));
}

// Fields of 1 to 17 cells cross the stops at 8 and 16; the last two rows use field texts of the
// kind verdict and error rows show.
void VarnoltFormTest::paneTabStopsAreEightCells_data() {
  QTest::addColumn<QString>("field"); // the text before the tab
  for (int n = 1; n <= 17; ++n)
    QTest::newRow(qPrintable(u"%1 cells"_qs.arg(n))) << QString(n, u'x');
  QTest::newRow("verdict row") << u"verdicts.sol"_qs;
  QTest::newRow("unreadable line") << u"cannot interpret line: 2"_qs;
}

void VarnoltFormTest::paneTabStopsAreEightCells() {
  QFETCH(QString, field);
  QVERIFY(QFontInfo(Pane()->font()).fixedPitch());
  const qreal cell = QFontMetricsF(Pane()->font()).horizontalAdvance(u' ');
  QVERIFY(cell > 0);
  // Stops lie every eight space widths of the fixed-pitch font.
  QCOMPARE(Pane()->tabStopDistance(), 8 * cell);

  Pane()->setPlainText(field + u"\tINVALID"_qs);
  const QTextBlock block = Pane()->document()->firstBlock();
  // Forces the layout so that lineAt(0) exists.
  Pane()->document()->documentLayout()->blockBoundingRect(block); // lays the block out
  const QTextLine line = block.layout()->lineAt(0);
  const qreal start = line.cursorToX(0);
  const qreal afterField = line.cursorToX(int(field.size())) - start;
  const qreal afterTab = line.cursorToX(int(field.size()) + 1) - start;
  const int cells = int(field.size());
  // Half a pixel of tolerance throughout; the field must span exactly one cell per character.
  QVERIFY2(qAbs(afterField - cells * cell) < 0.5, "the font is not of fixed pitch");
  // The next stop after the field, a whole stop on at a stop: never less than a cell.
  const qreal expected = 8 * cell * (cells / 8 + 1);
  // E.g. a 7-cell field ends its tab at 8 * (0 + 1) = 8 cells, an 8-cell field at 16, a 17-cell
  // field at 24.
  QVERIFY2(qAbs(afterTab - expected) < 0.5, qPrintable(u"the tab ends at %1, not %2"_qs.arg(afterTab).arg(expected)));
  // The gap stays at least one cell even where the field ends on a stop, as with 8 or 16 cells.
  QVERIFY(afterTab - afterField >= cell - 0.5);
}

void VarnoltFormTest::fileOnlyCheckBoxTogglesAnywhereInItsBox_data() {
  QTest::addColumn<QPoint>("at"); // in the window's client area
  // The box lies 288 pixels into the right area (385 + 4 + 288 = 677 minus the
  // area's 4-pixel border: 673), 3 pixels into the caption row (76 + 3 = 79).
  QTest::newRow("top left corner") << QPoint(673, 79);
  QTest::newRow("on the caption") << QPoint(720, 87);
  QTest::newRow("right of the caption") << QPoint(790, 87);
  // The box is 129 by 17 pixels, so +128 and +16 reach its last column and row.
  QTest::newRow("top right corner") << QPoint(673 + 128, 79);
  QTest::newRow("bottom right corner") << QPoint(673 + 128, 79 + 16);
  QTest::newRow("bottom left corner") << QPoint(673, 79 + 16);
}

void VarnoltFormTest::fileOnlyCheckBoxTogglesAnywhereInItsBox() {
  QFETCH(QPoint, at);
  QCheckBox *box = FileOnly();
  QCOMPARE(box->size(), QSize(129, 17));
  QCOMPARE(box->mapTo(Find<QFrame>(u"Panel2"_qs), QPoint(0, 0)), QPoint(288, 76 + 3 - 4 + 4));
  QCOMPARE(box->mapTo(form_.get(), QPoint(0, 0)), QPoint(673, 79));
  // childAt proves that no other widget covers the point.
  QCOMPARE(form_->childAt(at), box);
  const QPoint local = box->mapFrom(form_.get(), at);
  // Clicked in the box's own coordinates; every point, even far to the right of the caption text,
  // must toggle it on and then off.
  QTest::mouseClick(box, Qt::LeftButton, {}, local);
  QVERIFY(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton, {}, local);
  QVERIFY(!box->isChecked());
}

namespace {

// The window with a look at every line the run appends.
class TWatchedForm : public TForm1 {
public:
  std::function<void()> afterLine;
  // The callback runs after the base class has appended, so it sees the pane with that line
  // already in it.
  void AppendLine(const QString &line) override {
    TForm1::AppendLine(line);
    if (afterLine)
      afterLine();
  }
};

} // namespace

void VarnoltFormTest::stopDuringAFilesLastLineStartsNoOtherFile() {
  // The watched window takes the place of the one init made; reset destroys that one.
  auto *watched = new TWatchedForm;
  form_.reset(watched);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  examples_->Write(u"a.sol"_qs, RepeatedLines("tiny\t1 2\t3 4", 3));
  examples_->Write(u"b.sol"_qs, RepeatedLines("tiny\t1 2\t3 4", 3));
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"a.sol"_qs, u"b.sol"_qs});
  // Events are processed only where they must be: at the start of the run
  // and before each file.
  form_->SetEventInterval(3'600'000);
  // Shared with the queued lambda; empty means the click was never delivered, true that it came
  // while the run was still going.
  const auto arrivedDuringRun = std::make_shared<std::optional<bool>>();
  int lines = 0;
  watched->afterLine = [&] {
    // The header and a.sol's second row are out: its last line is next. The
    // click waits in the queue as a user's would.
    if (++lines == 3)
      QMetaObject::invokeMethod(
          Start(),
          [this, arrivedDuringRun] {
            *arrivedDuringRun = form_->Running();
            if (form_->Running())
              ClickStart();
          },
          Qt::QueuedConnection);
  };
  // Returns when the run has ended; the hook is cleared before handling events, so no later line
  // posts another click.
  ClickStart();
  watched->afterLine = nullptr;
  // Delivers a click the run never handled; it then records false and clicks nothing, which the
  // comparison below catches.
  QCoreApplication::processEvents();

  QCOMPARE(*arrivedDuringRun, std::optional<bool>(true));
  QCOMPARE(Start()->text(), kIdle);
  // a.sol's last line finishes; b.sol is not started.
  QCOMPARE(PaneText(), CommandLineOutput(1, examples_->Path(), examples_->Path(), {u"a.sol"_qs}));
}

// The name is written as raw bytes that are not valid UTF-8; the list shows the undecodable byte
// as U+FFFD, Select finds it under that name, and the run must still open the real file.
void VarnoltFormTest::fileNamedInLatin1IsChecked() {
  const QByteArray dir = QFile::encodeName(examples_->Path());
  WriteFileAt(dir + "/lat\xE9.sol", "tiny\t1 2\t3 4\n");
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"lat\uFFFD.sol"_qs});
  ClickStart();
  // The row of clean.sol's first line, under the name as shown.
  const QString row = CommandLineOutput(1, examples_->Path(), examples_->Path(), {u"clean.sol"_qs})
                          .section(u'\n', 1, 1)
                          .replace(u"clean.sol"_qs, u"lat\uFFFD.sol"_qs);
  QCOMPARE(PaneText(), HeaderRow() + u'\n' + row + u'\n');
}

void VarnoltFormTest::saveDialogNeverReadsTheFilesItLists() {
  // Qt's own file dialog reads the first bytes of a file to tell its type;
  // a file that never answers (/proc/kmsg) would then hold the window for good.
  Dialogs::SetHeadless(false);
  const QString folder = examples_->File(u"listed"_qs);
  QVERIFY(QDir().mkpath(folder));
  WriteBytes(QDir(folder).filePath(u"noname"_qs), "%PDF-1.4\n"); // no extension: only its bytes tell
  // A FIFO would block any reader that opened it.
  QCOMPARE(::mkfifo(QFile::encodeName(QDir(folder).filePath(u"pipe"_qs)).constData(), 0600), 0);
  // inotify records every open and read inside the folder while the dialog lists it; events about
  // the folder itself carry no name and are skipped below, so only listed files count.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  QVERIFY(watch >= 0);
  QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS) >= 0);

  Pane()->setPlainText(u"x\n"_qs);
  FocusOn(Pane());
  bool listed = false;
  TWhen look([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
             [&] {
               auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
               auto *model = dialog->findChild<QFileSystemModel *>();
               QVERIFY(model);
               // directoryLoaded reports that the model has finished listing the folder; only then
               // does the second TWhen close the dialog.
               connect(model, &QFileSystemModel::directoryLoaded, dialog, [&](const QString &path) {
                 if (QDir::cleanPath(path) == QDir::cleanPath(folder))
                   listed = true;
               });
               dialog->setDirectory(folder);
             });
  TWhen close([&] { return listed; }, [] { QApplication::activeModalWidget()->close(); });
  QTest::keyClick(Pane(), Qt::Key_S, Qt::ControlModifier);
  QVERIFY(look.Done());
  QVERIFY(close.Done());

  QStringList opened;
  alignas(inotify_event) char buffer[4096];
  // Non-blocking, so read returns -1 once the queue is empty and the loop ends; each record is a
  // header followed by len bytes of name.
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char *p = buffer; p < buffer + got;) {
      const auto *event = reinterpret_cast<const inotify_event *>(p);
      if (event->len > 0)
        opened << QFile::decodeName(event->name);
      p += sizeof(inotify_event) + event->len;
    }
  ::close(watch);
  QCOMPARE(opened, QStringList());
}

// A non-blocking write-only open of a FIFO with no reader fails with ENXIO, so the expected error
// shows the save did not wait for a reader.
void VarnoltFormTest::savingToAFifoWithoutAReaderFailsAtOnce() {
  const QString fifo = examples_->File(u"pane.fifo"_qs);
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  Pane()->setPlainText(u"x\n"_qs);
  FocusOn(Pane());
  Dialogs::SetNextFileName(fifo);
  ::alarm(60); // a hang ends the test program instead of holding it
  QTest::keyClick(Pane(), Qt::Key_S, Qt::ControlModifier);
  ::alarm(0);
  QCOMPARE(CountAsked(TKind::Error), 1);
  QCOMPARE(Dialogs::Asked().back().Text,
           u"Cannot create file \"%1\". "_qs.arg(fifo) + QString::fromLocal8Bit(std::strerror(ENXIO)) + u'.');
}

namespace {

// The window as installed: its program folder given, where the user may not write.
class TInstalledForm : public TForm1 {
public:
  explicit TInstalledForm(QString programDir) : programDir_(std::move(programDir)) {}
  // Replaces the folder the window treats as its own, so tests can make it read-only, missing or
  // /proc/self.
  QString ProgramDirectory() const override { return programDir_; }

private:
  QString programDir_;
};

} // namespace

void VarnoltFormTest::saveDialogsStartWhereTheUserMayWrite_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("program folder read-only") << u"read-only"_qs;
  QTest::newRow("program folder gone") << u"gone"_qs;
  QTest::newRow("program folder on the kernel's own file system") << u"proc"_qs;
}

// The "gone" row never creates lib/varnolt, so that folder does not exist.
void VarnoltFormTest::saveDialogsStartWhereTheUserMayWrite() {
  QFETCH(QString, kind);
  QString program = examples_->File(u"lib/varnolt"_qs);
  if (kind == u"read-only"_qs) {
    if (::geteuid() == 0)
      QSKIP("a folder's mode does not keep root from writing there");
    QVERIFY(QDir().mkpath(program));
    QVERIFY(::chmod(QFile::encodeName(program).constData(), 0555) == 0);
  } else if (kind == u"proc"_qs) {
    // /proc/self exists, but no file can be created in it.
    program = u"/proc/self"_qs;
  }
  // A second window on the stack beside the one from init; its controls are found with
  // FindControl.
  TInstalledForm form(program);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto *pane = FindControl<TOutputMemo>(&form, u"Memo1"_qs);
  pane->setPlainText(u"row\n"_qs);
  const QString home = QDir::cleanPath(QDir::homePath());

  // The first dialog starts in the home folder, the file name as ever.
  const QString elsewhere = examples_->File(u"mine/saved.txt"_qs);
  QVERIFY(QDir().mkpath(examples_->File(u"mine"_qs)));
  Dialogs::SetNextFileName(elsewhere);
  // The save slot is invoked by name through the meta-object.
  QMetaObject::invokeMethod(&form, "Savetofile1Click");
  QCOMPARE(Dialogs::Asked().back().Directory, home);
  QCOMPARE(Dialogs::Asked().back().FileName, u"logfile.txt"_qs);
  QCOMPARE(ReadBytes(elsewhere), QByteArray("row\r\n"));
  QCOMPARE(CountAsked(TKind::Error), 0);

  // Then where the user last saved, also the log file's dialog of a file-only run.
  Dialogs::SetNextFileName(std::nullopt);
  // A cancelled dialog is still recorded with the folder it opened in: that of the last save.
  QMetaObject::invokeMethod(&form, "Savetofile1Click");
  QCOMPARE(Dialogs::Asked().back().Directory, examples_->File(u"mine"_qs));
  FindControl<TDirectoryListBox>(&form, u"DirectoryListBox1"_qs)->SetDirectory(examples_->Path());
  FindControl<TDirectoryListBox>(&form, u"DirectoryListBox2"_qs)->SetDirectory(examples_->Path());
  FindControl<QCheckBox>(&form, u"OutputToFileOnlyCB"_qs)->setChecked(true);
  const QString log = examples_->File(u"mine/log.txt"_qs);
  Dialogs::SetNextFileName(log);
  // Called directly; nothing is selected in this window, so the log holds only the header row.
  form.SolutionBClick();
  QCOMPARE(Dialogs::Asked().back().Directory, examples_->File(u"mine"_qs));
  QCOMPARE(Dialogs::Asked().back().Title, u"Save file as..."_qs);
  QCOMPARE(ReadBytes(log), HeaderRow().toLatin1() + "\r\n");
  // The mode is put back so the folder can be removed in cleanup.
  if (kind == u"read-only"_qs)
    ::chmod(QFile::encodeName(program).constData(), 0755);
}

void VarnoltFormTest::savedOnCloseDuringARunHoldsEveryLine() {
  // The same once more with the user's own edit in the pane while the run goes on.
  constexpr int kLines = 600;
  WriteLongSolutionFile(u"long.sol"_qs, "tiny\t1 2\t3 4", kLines);
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"long.sol"_qs});
  form_->SetEventInterval(0);
  const QString saved = examples_->File(u"saved.txt"_qs);
  // Closing with Yes at 100 lines, then, past 300 lines, inserting a line at the top as a user
  // edit; the saved file must equal the final pane: the typed line, the header and 600 rows, 602
  // line breaks.
  TWhen closing([&] { return form_->Running() && Pane()->LineCount() > 100; },
                [&] {
                  Dialogs::SetNextAnswer(true);
                  Dialogs::SetNextFileName(saved);
                  form_->close();
                });
  TWhen typing([&] { return closing.Done() && Pane()->LineCount() > 300; },
               [&] {
                 // A cursor of its own inserts at the document start without moving the pane's
                 // cursor.
                 QTextCursor top(Pane()->document());
                 top.insertText(u"typed\n"_qs);
               });
  ClickStart();
  QVERIFY(typing.Done());
  QVERIFY(!form_->isVisible());
  const QByteArray pane = Pane()->TextWithCrLf().toLatin1();
  QVERIFY(pane.startsWith("typed\r\n"));
  QCOMPARE(pane.count("\r\n"), kLines + 2);
  QCOMPARE(ReadBytes(saved), pane);
}

void VarnoltFormTest::windowTellsHowARunOrASaveEnded_data() {
  QTest::addColumn<QString>("what");
  QTest::addColumn<QString>("note"); // FILE: the file; LINES: the lines written; ROWS: the rows
  QTest::newRow("a file-only run") << u"file-only"_qs << u"3 lines written to FILE"_qs;
  QTest::newRow("a file-only run stopped") << u"file-only stopped"_qs << u"Stopped: LINES lines written to FILE"_qs;
  QTest::newRow("a run into the pane stopped")
      << u"stopped"_qs << u"Stopped after ROWS solution lines of the selected files"_qs;
  QTest::newRow("a save") << u"save"_qs << u"3 lines saved to FILE"_qs;
  QTest::newRow("a run into the pane") << u"pane"_qs << QString();
}

void VarnoltFormTest::windowTellsHowARunOrASaveEnded() {
  QFETCH(QString, what);
  QFETCH(QString, note);
  const QString title = form_->windowTitle();
  const QString file = examples_->File(u"out.txt"_qs);
  // Only the stopped rows use long.sol, so there is a run to stop; the others check clean.sol.
  const bool stopped = what.endsWith(u"stopped"_qs);
  WriteLongSolutionFile(u"long.sol"_qs, "tiny\t1 2\t3 4", 2000);
  OpenFolders(examples_->Path(), examples_->Path());
  if (stopped) {
    Select({u"long.sol"_qs});
  } else {
    Select({u"clean.sol"_qs});
  }
  form_->SetEventInterval(0);
  if (what.startsWith(u"file-only"_qs)) {
    FileOnly()->click();
    Dialogs::SetNextFileName(file);
  }
  int64_t linesAtStop = 0;
  int eventPoints = 0;
  // Counts event points during the run, not lines, and stops at the 51st; ready() is evaluated at
  // each one, so its increment does the counting.
  TWhen stop([&] { return stopped && form_->Running() && ++eventPoints > 50; }, [&] { ClickStart(); });
  ClickStart();
  // The save row saves the pane after its run through the Save to file action.
  if (what == u"save"_qs) {
    Dialogs::SetNextFileName(file);
    Find<QAction>(u"Savetofile1"_qs)->trigger();
  }
  QCOMPARE(stop.Done(), stopped);
  if (stopped) {
    // How far it got: the rows in the pane, or in the file.
    const qsizetype rows =
        what.startsWith(u"file-only"_qs) ? ReadBytes(file).count("\r\n") - 1 : Pane()->LineCount() - 1;
    // E.g. a stopped file-only log with 121 CR LF lines gives 120 rows, and the note then reads
    // 121 lines written.
    linesAtStop = rows;
    QVERIFY(rows > 0 && rows < 2000);
  }
  const QString expected = QString(note)
                               .replace(u"FILE"_qs, file)
                               .replace(u"LINES"_qs, QString::number(linesAtStop + 1))
                               .replace(u"ROWS"_qs, QString::number(linesAtStop));
  QCOMPARE(form_->Note(), expected);
  // A note is joined to the title by a space, an em dash and a space; an empty note leaves the
  // title as it was.
  QCOMPARE(form_->windowTitle(), expected.isEmpty() ? title : title + u" \u2014 "_qs + expected);
  // The log file holds only what the run wrote.
  if (what.startsWith(u"file-only"_qs))
    QVERIFY(ReadBytes(file).startsWith(HeaderRow().toLatin1() + "\r\n"));
  // The next click in the window clears it.
  QTest::mouseClick(Pane()->viewport(), Qt::LeftButton);
  QCOMPARE(form_->Note(), QString());
  QCOMPARE(form_->windowTitle(), title);
}

// Both lists watch their folder: a new file appears in case-insensitive name order, a removed one
// disappears, and the selection and current item survive each refresh.
void VarnoltFormTest::fileListsFollowTheirFolders() {
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"clean.sol"_qs, u"verdicts.sol"_qs});
  // NoUpdate moves the current item without changing the selection.
  Solutions()->setCurrentRow(Solutions()->row(Solutions()->findItems(u"verdicts.sol"_qs, Qt::MatchExactly)[0]),
                             QItemSelectionModel::NoUpdate);
  auto names = [](const TFileListBox *list) {
    QStringList shown;
    for (int k = 0; k < list->count(); ++k)
      shown << list->Name(k);
    return shown;
  };
  auto selected = [this] {
    QStringList chosen;
    for (const QListWidgetItem *item : Solutions()->selectedItems())
      chosen << item->text();
    chosen.sort();
    return chosen;
  };
  auto *instances = Find<TFileListBox>(u"FileListBox2"_qs);
  // A file made in the folder shows up in both lists, the selection kept.
  examples_->Write(u"a-new.sol"_qs, "tiny\t1 2\t3 4\n");
  // Polled until the folder watch brings the new file in.
  QTRY_VERIFY(names(Solutions()).contains(u"a-new.sol"_qs));
  QTRY_VERIFY(names(instances).contains(u"a-new.sol"_qs));
  QCOMPARE(names(Solutions()).first(), u"a-new.sol"_qs);
  QCOMPARE(selected(), (QStringList{u"clean.sol"_qs, u"verdicts.sol"_qs}));
  QCOMPARE(Solutions()->currentItem()->text(), u"verdicts.sol"_qs);
  // A file removed goes, the others keep their selection.
  QVERIFY(QFile::remove(examples_->File(u"clean.sol"_qs)));
  QTRY_VERIFY(!names(Solutions()).contains(u"clean.sol"_qs));
  QCOMPARE(selected(), QStringList{u"verdicts.sol"_qs});
  // The whole list must equal the folder's files in the same case-insensitive order.
  QCOMPARE(names(Solutions()), [&] {
    QStringList all = FolderEntries(examples_->Path(), TEntryKind::Files);
    SortNamesIgnoringCase(all);
    return all;
  }());
  // F5 reads them at once.
  examples_->Write(u"b-new.sol"_qs, "tiny\t1 2\t3 4\n");
  // F5 is Refresh1's shortcut; it works with the start button focused, and both lists are updated
  // before keyClick returns.
  QTest::keyClick(Start(), Qt::Key_F5);
  QVERIFY(names(Solutions()).contains(u"b-new.sol"_qs));
  QVERIFY(names(instances).contains(u"b-new.sol"_qs));
}

void VarnoltFormTest::fileListsKeepTheirEntriesDuringARun() {
  // The run goes through the entries by position: a file made before them
  // during the run (the log file, say) shows only once the run has ended.
  constexpr int kLines = 600;
  WriteLongSolutionFile(u"m.sol"_qs, "tiny\t1 2\t3 4", kLines);
  WriteLongSolutionFile(u"n.sol"_qs, "tiny\t2 1\t3 4", kLines);
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"m.sol"_qs, u"n.sol"_qs});
  form_->SetEventInterval(0);
  const QStringList before = [this] {
    QStringList shown;
    for (int k = 0; k < Solutions()->count(); ++k)
      shown << Solutions()->Name(k);
    return shown;
  }();
  bool sameDuringRun = true;
  // Mid-run, a.sol, which sorts before m.sol and n.sol, is written and F5 is pressed; later, while
  // n.sol runs, the list must still hold its old count.
  TWhen make([&] { return form_->Running() && Pane()->LineCount() > 100; },
             [&] {
               examples_->Write(u"a.sol"_qs, "tiny\t1 2\t3 4\n");
               QTest::keyClick(Start(), Qt::Key_F5);
             });
  TWhen look([&] { return make.Done() && Pane()->LineCount() > kLines + 100; },
             [&] { sameDuringRun = Solutions()->count() == before.size(); });
  ClickStart();
  QVERIFY(look.Done());
  QVERIFY(sameDuringRun);
  // Output equal to the checker's for m.sol and n.sol shows the run kept its entries.
  QCOMPARE(PaneText(), CommandLineOutput(1, examples_->Path(), examples_->Path(), {u"m.sol"_qs, u"n.sol"_qs}));
  // After the run the deferred refresh brings a.sol in at the top.
  QTRY_COMPARE(Solutions()->count(), before.size() + 1);
  QCOMPARE(Solutions()->Name(0), u"a.sol"_qs);
}

void VarnoltFormTest::savedReportEqualsTheCommandLines_data() {
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<int>("variant");
  QTest::newRow("every example, variant B")
      << QStringList{u"clean.sol"_qs, u"missing.sol"_qs,    u"too-many-errors.sol"_qs,
                     u"twice.sol"_qs, u"unreadable.sol"_qs, u"verdicts.sol"_qs}
      << 1;
  QTest::newRow("rows only, variant A") << QStringList{u"clean.sol"_qs} << 0;
}

void VarnoltFormTest::savedReportEqualsTheCommandLines() {
  // Both reports name the same time.
  qputenv("SOURCE_DATE_EPOCH", "1797465600");
  QFETCH(QStringList, files);
  QFETCH(int, variant);
  OpenFolders(examples_->Path(), examples_->Path());
  Select(files);
  VariantButton(variant)->setChecked(true);
  ClickStart();
  const QString saved = examples_->File(u"window-report.html"_qs);
  Dialogs::SetNextFileName(saved);
  // The report action is available after a run into the pane.
  QVERIFY(Find<QAction>(u"Savereport1"_qs)->isEnabled());
  Find<QAction>(u"Savereport1"_qs)->trigger();
  QVERIFY(!Dialogs::Asked().empty());
  QCOMPARE(Dialogs::Asked().back().Kind, TKind::SaveFile);
  QCOMPARE(Dialogs::Asked().back().Title, u"Save report as..."_qs);
  QCOMPARE(Dialogs::Asked().back().FileName, u"report.html"_qs);
  QCOMPARE(Dialogs::Asked().back().Directory, ProgramDir());
  QCOMPARE(form_->Note(), u"Report saved to "_qs + saved);

  const QString cli = examples_->File(u"cli-report.html"_qs);
  // The checker writes its own HTML report for the same files and variant with --risk and
  // --report; it must contain the risk line, and the window's saved report must equal it byte for
  // byte.
  QStringList args{u"--risk"_qs,      u"--report"_qs,   cli, u"--variant"_qs, variant ? u"B"_qs : u"A"_qs,
                   u"--instances"_qs, examples_->Path()};
  for (const QString &name : files)
    args << examples_->File(name);
  const TCheckOutput run = RunVarnoltCheck(args);
  // Exit codes 0 and 1 are both normal finishes; any other shows the checker's standard error.
  QVERIFY2(run.ExitCode == 0 || run.ExitCode == 1, run.Err.constData());
  const QByteArray expected = ReadBytes(cli);
  QVERIFY(expected.contains("P(any OR over)"));
  QCOMPARE(ReadBytes(saved), expected);
}

void VarnoltFormTest::saveReportOnlyAfterARunIntoThePane() {
  // Opens the pane's context menu by emitting its request signal, closes it again, and reads the
  // action's state, so the window may update the action when the menu is requested.
  auto enabledOnMenu = [this] {
    emit Pane()->customContextMenuRequested(QPoint(4, 4));
    Find<QMenu>(u"PopupMenu2"_qs)->close();
    return Find<QAction>(u"Savereport1"_qs)->isEnabled();
  };
  QVERIFY(!enabledOnMenu()); // before the first run
  OpenFolders(examples_->Path(), examples_->Path());
  Select({u"clean.sol"_qs});
  ClickStart();
  QVERIFY(enabledOnMenu());
  FileOnly()->click();
  QVERIFY(!enabledOnMenu()); // in file-only mode
  Dialogs::SetNextFileName(examples_->File(u"log.txt"_qs));
  ClickStart();
  FileOnly()->click();
  QVERIFY(!enabledOnMenu()); // the last run wrote to a file: no report of it
  ClickStart();
  QVERIFY(enabledOnMenu());
  const QList<QAction *> order = Find<QMenu>(u"PopupMenu2"_qs)->actions();
  // The report entry sits directly after Show schedule.
  QCOMPARE(order.indexOf(Find<QAction>(u"Savereport1"_qs)), order.indexOf(Find<QAction>(u"Showschedule1"_qs)) + 1);
  QCOMPARE(Find<QAction>(u"Savereport1"_qs)->text(), u"Save &report..."_qs);
}

QTEST_MAIN(VarnoltFormTest)
#include "VarnoltFormTest.moc"
