#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// What a check run needs from the front end that starts it: the window, the
// command-line checker or a test. The run reads every value at the moment it
// uses it, so a front end that processes events during a run may change them.
class CheckHost {
public:
  virtual ~CheckHost() = default;

  virtual QString ButtonCaption() const = 0;
  virtual void SetButtonCaption(const QString &caption) = 0;
  // The stop request; held by the front end so a click during a run can set it.
  virtual bool StopNow() const = 0;
  virtual void SetStopNow(bool stop) = 0;

  virtual bool OutputToFileOnly() const = 0;
  // The save dialog; nullopt when the user cancels.
  virtual std::optional<QString> RunSaveDialog(const QString &initialDir, const QString &fileName,
                                               const QString &title) = 0;

  // The directory of entry k's solution file (the window has one for all).
  // Absolute, clean, no trailing separator except at the root.
  // REQUIRES: 0 <= k < EntryCount()
  virtual QString SolutionDirectory(int k) const = 0;
  virtual QString InstanceDirectory() const = 0;
  virtual QString ProgramDirectory() const = 0;

  virtual int EntryCount() const = 0;
  // REQUIRES: 0 <= k < EntryCount()
  virtual bool EntrySelected(int k) const = 0;
  // REQUIRES: 0 <= k < EntryCount()
  virtual QString EntryName(int k) const = 0;

  // 0 = variant A, 1 = variant B.
  virtual int VariantIndex() const = 0;
  // The decimal separator for the reals of result rows, read for every row.
  virtual QChar RowDecimalSeparator() const = 0;

  // Appends one line to the output pane (not used in file-only mode).
  virtual void AppendLine(const QString &line) = 0;
  // Where the run lets the front end process its events: before each
  // selected entry (a stop request that came during the last file must be
  // seen there, so a host that skips some points never skips this one), at
  // the paced line iterations, and after each readable surgery line.
  enum class EventPoint { BeforeEntry, Line, Surgery };
  virtual void ProcessEvents(EventPoint point) = 0;
  // Whether the point after each readable surgery line does anything here;
  // a host with no window to keep responsive and nothing to show between
  // two lines answers false, and the run then leaves out those calls, which
  // outnumber all the others. Read once per solution line.
  virtual bool ProcessesEventsPerSurgery() const { return true; }
  // Whether an event point may run anything (a window's event loop), so
  // that files may have changed when it returns. A host whose event points
  // reach the outside only through the program's own reads and writes,
  // which count for themselves, answers false.
  virtual bool EventPointsReachOutside() const { return true; }
  // How many bytes of the solution file being checked its lines read so
  // far, told just before each paced line iteration's events.
  virtual void SolutionFileRead(int64_t bytes) { (void)bytes; }
  // Whether a failure inside a solution file ends only that file, the run
  // going on with the next one; read when such a failure happens.
  virtual bool KeepsGoing() const { return false; }
};
