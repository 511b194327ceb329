#pragma once

#include "check/CheckHost.h"
#include "check/Instance.h"
#include "check/LineOutcome.h"
#include "report/ScheduleChart.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class TDirectoryListBox;
class TFileListBox;
class TOutputMemo;
class TScheduleChartWindow;
class HtmlReport;

// The program's one window, Form1. It is the check run's host: the run reads
// the controls and writes to the pane through the CheckHost operations.
class TForm1 : public QWidget, public CheckHost {
  Q_OBJECT
public:
  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  // CheckHost
  QString ButtonCaption() const override;
  void SetButtonCaption(const QString &caption) override;
  bool StopNow() const override { return stopNow_; }
  void SetStopNow(bool stop) override { stopNow_ = stop; }
  bool OutputToFileOnly() const override;
  std::optional<QString> RunSaveDialog(const QString &initialDir, const QString &fileName,
                                       const QString &title) override;
  QString SolutionDirectory(int k) const override;
  QString InstanceDirectory() const override;
  QString ProgramDirectory() const override;
  int EntryCount() const override;
  bool EntrySelected(int k) const override;
  QString EntryName(int k) const override;
  int VariantIndex() const override;
  QChar RowDecimalSeparator() const override { return rowDecimalSeparator_; }
  void AppendLine(const QString &line) override;
  // Processes pending events about every 20 milliseconds (SetEventInterval):
  // the run calls it after every surgery line, far more often than a window
  // needs.
  void ProcessEvents(EventPoint point) override;
  // Always processes them, so a STOP click during a file's last lines ends
  // the run before the next file starts.
  void ProcessEventsNow();

  // A run is active: the start button reads "STOP".
  bool Running() const;
  // What the window last told the user in its title (a count, a file name,
  // that a run was stopped); empty once the next action has cleared it.
  QString Note() const { return note_; }
  // What the rows in the pane keep for their charts.
  const TScheduleSources &RowSources() const { return sources_; }
  // Whether the last run's report is kept ("Save report..." can save it).
  bool HasReport() const { return report_ != nullptr; }
  // 0 processes events at every event point of the run.
  void SetEventInterval(int ms) { eventIntervalMs_ = ms; }

public slots:
  void SolutionBClick();
  void Selectall1Click();
  void Savetofile1Click();
  void Clear1Click();
  void Selectall2Click();
  // Opens the chart of the row the pane's menu was opened on.
  void Showschedule1Click();
  // Saves the HTML report of the last run made into the pane.
  void Savereport1Click();
  // Reads both file lists' folders again.
  void RefreshFileLists();
  void Action1Execute();

protected:
  void FormCreate();
  // Asks whether to save the pane; false when saving failed and the window
  // should stay open.
  bool FormClose();
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildControls();
  // Saves the pane through the save dialog; false when the file could not be
  // written. The chosen file, if any, goes to savedTo.
  bool SavePane(std::optional<QString> *savedTo = nullptr);
  // Writes the pane to path, and tells the user; false after an error box.
  bool WritePane(const QString &path);
  // Where a save dialog starts: `preferred` where this user may write there,
  // else the folder last saved to since the window opened, else the home folder.
  QString SaveFolder(const QString &preferred) const;
  std::optional<QString> AskSaveFile(const QString &preferred, const QString &fileName, const QString &title);
  // Shows text in the title until the next key or click in the window, or the next run.
  void ShowNote(const QString &text);
  void ClearNote();
  // After a run: what the user should know of how it ended.
  void TellRunEnded(const TRunTotals &totals, uint64_t linesToFile);
  void ShowErrorBox(const QString &message);
  // Before the pane's menu opens at `at`: the row there, and whether it has a chart.
  void PaneMenuAt(const QPoint &at);
  void UpdateReportCommand();

  QFrame *Panel1 = nullptr, *Panel2 = nullptr, *Panel3 = nullptr;
  QFrame *Panel5 = nullptr, *Panel6 = nullptr, *Panel7 = nullptr, *Panel9 = nullptr;
  QLabel *StaticText1 = nullptr, *StaticText2 = nullptr, *StaticText3 = nullptr;
  TDirectoryListBox *DirectoryListBox1 = nullptr, *DirectoryListBox2 = nullptr;
  TFileListBox *FileListBox1 = nullptr, *FileListBox2 = nullptr;
  QGroupBox *RadioGroup1 = nullptr;
  QButtonGroup *RadioGroup1Items = nullptr;
  QCheckBox *OutputToFileOnlyCB = nullptr;
  TOutputMemo *Memo1 = nullptr;
  QPushButton *SolutionB = nullptr;
  QMenu *PopupMenu1 = nullptr, *PopupMenu2 = nullptr;
  QAction *Selectall1 = nullptr, *Savetofile1 = nullptr, *Clear1 = nullptr, *Selectall2 = nullptr;
  QAction *Showschedule1 = nullptr, *Savereport1 = nullptr;
  QAction *Refresh1 = nullptr;
  QObject *ActionList1 = nullptr;
  QAction *Action1 = nullptr;

  bool stopNow_ = false;
  QChar rowDecimalSeparator_;
  int eventIntervalMs_ = 20;
  QElapsedTimer sinceEvents_;
  uint32_t eventCalls_ = 0;
  // The log file the running check writes to, once it has chosen one.
  std::optional<QString> runLogFile_;
  // Kept from run to run: its watches answer the next run's first lookups
  // afresh, and closing them at each run's end would hold the window while
  // the kernel retires them.
  std::unique_ptr<TInstanceCache> cache_;
  // Where the pane's rows came from, for their charts.
  TScheduleSources sources_;
  // The row the pane's menu was last opened on.
  std::optional<uint32_t> menuRow_;
  QPointer<TScheduleChartWindow> lastChart_;
  // The report of the last run made into the pane, and what its summary needs.
  std::unique_ptr<HtmlReport> report_;
  TRunTotals reportTotals_;
  int64_t reportFilesNamed_ = 0;
  int reportExitStatus_ = 0;
  // Closing was asked for during a run: the window closes when the run returns.
  bool closePending_ = false;
  bool closeAnswered_ = false;
  // The file the pane was saved to when closing was asked for during a run:
  // it is saved again once the run has ended, so it holds every line.
  std::optional<QString> closeSavedTo_;
  QString lastSaveFolder_;
  QString note_;
  bool centred_ = false;
};

// Makes the window's fonts available where the system lacks them (Tahoma).
void LoadWindowFonts();
