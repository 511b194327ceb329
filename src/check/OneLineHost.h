#pragma once

#include "check/CheckHost.h"

#include <QString>

#include <optional>

// What judging one line in memory asks of a host: the entry's name, the
// variant and the rows' separator. Nothing is shown, no event processed,
// no directory searched.
class TOneLineHost : public CheckHost {
public:
  QString Entry;
  int Variant = 1; // 0 = variant A, 1 = variant B
  QChar Separator = u'.';

  QString ButtonCaption() const override { return {}; }
  void SetButtonCaption(const QString &) override {}
  bool StopNow() const override { return false; }
  void SetStopNow(bool) override {}
  bool OutputToFileOnly() const override { return false; }
  std::optional<QString> RunSaveDialog(const QString &, const QString &, const QString &) override {
    return std::nullopt;
  }
  QString SolutionDirectory(int) const override { return {}; }
  QString InstanceDirectory() const override { return {}; }
  QString ProgramDirectory() const override { return {}; }
  int EntryCount() const override { return 1; }
  bool EntrySelected(int) const override { return true; }
  QString EntryName(int) const override { return Entry; }
  int VariantIndex() const override { return Variant; }
  QChar RowDecimalSeparator() const override { return Separator; }
  void AppendLine(const QString &) override {}
  void ProcessEvents(EventPoint) override {}
  bool ProcessesEventsPerSurgery() const override { return false; }
};
