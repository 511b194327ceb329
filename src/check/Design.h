#pragma once

#include <QStringView>

#include <cstdint>

// The constants and literals the checker's results and its window rest on.

// Every OR holds this many time units; overtime and idle time are measured against it.
constexpr int32_t kORCapacity = 480;
// Variant A allows overtime up to this, so that rounding noise in the sums is no verdict.
constexpr long double kOvertimeTolerance = 0.0000001L;
// More errors than this in one solution file skip the rest of it: its lines are likely all wrong.
constexpr int32_t kErrorLimit = 5;
// Events are processed at the 100th line iteration of a file, then every 101st, so that a
// long file never freezes the window (the line counter starts at 1 and restarts at 0).
constexpr int32_t kRefreshStart = 1;
constexpr int32_t kRefreshLimit = 100;

// A run's exit status, which the command line ends with and the report shows.
constexpr int kExitClean = 0;
constexpr int kExitLogged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;
constexpr int kExitInterrupted = 130;
// The exit status of a run that no failure ended: a stop first, then the
// failures it went on after, then anything logged besides result rows.
constexpr int RunExitStatus(bool stopped, int64_t failures, bool loggedMoreThanRows) {
  return stopped ? kExitInterrupted : failures > 0 ? kExitFailure : loggedMoreThanRows ? kExitLogged : kExitClean;
}

// The start button's caption while no run is active, and while one is.
inline constexpr QStringView kIdleCaption = u"&Check solution";
inline constexpr QStringView kStopCaption = u"STOP";
// The file-only mode's save dialog: its file name and title.
inline constexpr QStringView kLogFileName = u"logfile.txt";
inline constexpr QStringView kLogFileDialogTitle = u"Save file as...";
