#pragma once

#include <cstdint>

// The one-line progress display on a terminal's standard error: which file
// of how many, how many lines done. Redrawn at most five times a second and
// erased before anything else is written to the terminal.
class TProgress {
public:
  // Shown only when enabled (standard error is a terminal).
  TProgress(int errFd, bool enabled, int64_t files) : errFd_(errFd), enabled_(enabled), files_(files) {}
  ~TProgress() { Clear(); }
  TProgress(const TProgress &) = delete;
  TProgress &operator=(const TProgress &) = delete;

  bool Enabled() const { return enabled_; }
  void Disable() {
    Clear();
    enabled_ = false;
  }
  void EnteringFile() { ++file_; }
  void LineDone(int64_t line) { lines_ = line; }
  // Redraws the line if it is time to.
  void Tick();
  // Removes the line from the terminal.
  void Clear();

private:
  int errFd_;
  bool enabled_;
  int64_t files_;
  int64_t file_ = 0;
  int64_t lines_ = 0;
  uint32_t ticks_ = 0;
  int64_t lastDrawnMs_ = 0;
  bool shown_ = false;
};
