#pragma once

#include "check/CheckHost.h"
#include "check/Design.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A front end the tests, fuzz targets and benchmarks set up and watch: a solution file list, two
// directories, the variant, the pane's lines and every event point.
class FakeHost : public CheckHost {
public:
  QString caption = kIdleCaption.toString();
  bool stop = false;
  bool fileOnly = false;
  std::optional<QString> dialogAnswer;
  QString dialogDir, dialogName, dialogTitle;
  QString solutionDir, instanceDir, programDir = QStringLiteral("/nonexistent-program-dir");
  QStringList entries;
  QList<bool> selected; // all selected when shorter than entries
  int variant = 1;
  QChar separator = u'.';
  QStringList lines;
  bool keepLines = true; // else only counted, in lineCount
  int64_t lineCount = 0;
  int events = 0;
  int stopAtEvent = 0;       // at this event point a click on STOP comes; 0: never
  bool surgeryEvents = true; // what ProcessesEventsPerSurgery() answers
  // Called at every event point, with the number of lines logged so far.
  std::function<void(FakeHost &)> onEvents;

  QString ButtonCaption() const override { return caption; }
  void SetButtonCaption(const QString &c) override { caption = c; }
  bool StopNow() const override { return stop; }
  void SetStopNow(bool s) override { stop = s; }
  bool OutputToFileOnly() const override { return fileOnly; }
  std::optional<QString> RunSaveDialog(const QString &dir, const QString &name, const QString &title) override {
    dialogDir = dir, dialogName = name, dialogTitle = title;
    return dialogAnswer;
  }
  QString SolutionDirectory(int) const override { return solutionDir; }
  QString InstanceDirectory() const override { return instanceDir; }
  QString ProgramDirectory() const override { return programDir; }
  int EntryCount() const override { return int(entries.size()); }
  bool EntrySelected(int k) const override { return k >= selected.size() || selected[k]; }
  QString EntryName(int k) const override { return entries[k]; }
  int VariantIndex() const override { return variant; }
  QChar RowDecimalSeparator() const override { return separator; }
  void AppendLine(const QString &line) override {
    ++lineCount;
    if (keepLines)
      lines.append(line);
  }
  bool ProcessesEventsPerSurgery() const override { return surgeryEvents; }
  void ProcessEvents(EventPoint) override {
    if (++events == stopAtEvent)
      stop = true;
    if (onEvents)
      onEvents(*this);
  }
};
