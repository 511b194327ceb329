#pragma once

#include "cli/Options.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// What the workers of a run over several threads have read so far, for
// the one progress line.
struct TProgressCounters {
  std::atomic<int64_t> Bytes{0}, Lines{0};
};

// The one-line progress display on a terminal's standard error: the file
// being checked, the share of all input bytes done, the lines per second
// and the time left, e.g. "clean.sol (2 of 6)  41%  12,400 lines/s  about
// 35 s left". Redrawn at most ten times a second and erased before
// anything else is written to the terminal.
class TProgress {
public:
  struct TFile {
    QString Name;
    int64_t Bytes = 0; // 0 when unknown (not a regular file)
  };
  // Milliseconds from any fixed point.
  using TClock = std::function<int64_t()>;
  // Writes bytes to the terminal.
  using TScreen = std::function<void(const QByteArray &)>;

  // On standard error fd, shown only when enabled (fd is a terminal).
  TProgress(int errFd, bool enabled, std::vector<TFile> files);
  // On any screen columns wide (0: any width), with the given clock.
  TProgress(std::vector<TFile> files, int columns, TClock clock, TScreen screen);
  // Shows nothing: adds what one worker reads of its file of the given
  // size to the counters, now and then and all of it at the end.
  TProgress(TProgressCounters &counters, int64_t fileBytes);
  ~TProgress();
  TProgress(const TProgress &) = delete;
  TProgress &operator=(const TProgress &) = delete;

  bool Enabled() const { return enabled_; }
  void Disable() {
    Clear();
    enabled_ = false;
  }
  // The next file of the list starts; the one before is done.
  void EnteringFile();
  // The current file's lines read so far.
  void LineDone(int64_t line) { linesInFile_ = line; }
  // The current file's bytes read so far.
  void BytesRead(int64_t bytes);
  // Takes what the workers read from the counters.
  void UseCounters(const TProgressCounters *counters) { counters_ = counters; }
  // Redraws the line if it is time to, looking at the clock once in a
  // while: for the run's inner loops.
  void Tick();
  // Redraws the line if it is time to.
  void Refresh() {
    if (enabled_)
      DrawIfDue();
  }
  // Removes the line from the terminal.
  void Clear();

  // The line as drawn now, for elapsed milliseconds since the start.
  QString Text(int64_t elapsedMs) const;

private:
  void DrawIfDue();
  void AddToCounters(int64_t bytes, int64_t lines);
  int64_t Lines() const;

  std::vector<TFile> files_;
  int columns_;
  TClock clock_;
  TScreen screen_;
  bool enabled_;
  int64_t totalBytes_ = 0;
  int64_t startMs_;
  int64_t lastDrawnMs_;
  size_t file_ = 0; // 1-based, 0 before the first
  int64_t bytesBefore_ = 0, bytesInFile_ = 0;
  int64_t linesBefore_ = 0, linesInFile_ = 0;
  uint32_t ticks_ = 0;
  bool shown_ = false;
  const TProgressCounters *counters_ = nullptr; // the workers', shown here
  TProgressCounters *adds_ = nullptr;           // a worker's, added to
  int64_t bytesAdded_ = 0, linesAdded_ = 0;
};

// The files of a run as the progress line shows them, with their sizes
// when sized (a look at each file).
std::vector<TProgress::TFile> ProgressFilesOf(const std::vector<TSolutionArg> &files, bool sized);
