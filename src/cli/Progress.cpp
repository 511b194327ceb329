/*
 * Draws the one-line progress display and keeps the counts behind it. The constructors fix the
 * file list, the total bytes and the start time. The run then reports EnteringFile, LineDone and
 * BytesRead, and Tick or Refresh call DrawIfDue, which throttles redraws by the injected clock and
 * writes Text through the injected screen. In runs over several threads, each worker's
 * display-less instance adds only the growth of its counts to shared atomic counters, and the
 * drawing instance reads them after UseCounters. Clear erases a drawn line, and a worker's
 * destructor adds its whole file.
 */
#include "cli/Progress.h"

#include "io/Descriptors.h"
#include "io/TextFiles.h"
#include "utils/Failure.h"
#include "utils/Utf8.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

// Measured from construction, so a quick run never draws at all.
constexpr int64_t kFirstDrawMs = 100; // a run done sooner shows nothing
constexpr int64_t kRedrawMs = 100;    // at most ten times a second
// Put before every drawn line and sent alone by Clear, so each draw replaces the last one in
// place.
constexpr QByteArrayView kErase = "\r\x1b[K";

int64_t SteadyMs() {
  using namespace std::chrono;
  // A steady clock, so a change of the wall clock cannot make elapsed times jump or go negative.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// 12,400: three significant digits from a thousand on, grouped by commas.
QString Rate(double perSecond) {
  // Trace for 12,437: unit grows 1, 10, 100 while n / unit is at least 1000, rounding gives (12437
  // + 50) / 100 * 100 = 12400, and a comma goes in at index 2, giving "12,400"; below 1000 unit
  // stays 1 and n is exact.
  int64_t n = std::llround(perSecond);
  int64_t unit = 1;
  while (n / unit >= 1000)
    unit *= 10;
  n = (n + unit / 2) / unit * unit;
  QString digits = QString::number(n);
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
    digits.insert(at, u',');
  return digits;
}

// "about 35 s left", "about 4 min left", "about 2 h 5 min left".
QString TimeLeft(double seconds) {
  // Rounded up and at least 1, so a nearly done run says "about 1 s" rather than 0.
  const int64_t s = std::max<int64_t>(1, int64_t(std::ceil(seconds)));
  if (s < 60)
    return QStringLiteral("about %1 s left").arg(s);
  // Rounds to the nearest minute: 150 s gives 3 min, 7530 s gives 126 min, shown as "about 2 h 6
  // min left", and 3599 s reaches 60 and so takes the hour form.
  const int64_t minutes = (s + 30) / 60;
  if (minutes < 60)
    return QStringLiteral("about %1 min left").arg(minutes);
  return QStringLiteral("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

} // namespace

// Columns stay 0 when disabled. Write failures are swallowed in the screen. enabled_ is set after
// delegating, because the delegated constructor sets it to true.
TProgress::TProgress(int errFd, bool enabled, std::vector<TFile> files)
    : TProgress(std::move(files), enabled ? TerminalColumns(errFd) : 0, SteadyMs, [errFd](const QByteArray &text) {
        try {
          WriteAllBytes(errFd, text.constData(), size_t(text.size()), QStringLiteral("standard error"));
        } catch (const PlatformError &) {
          // A progress line that cannot be shown is no failure of the check.
        }
      }) {
  enabled_ = enabled;
}

TProgress::TProgress(std::vector<TFile> files, int columns, TClock clock, TScreen screen)
    : files_(std::move(files)), columns_(columns), clock_(std::move(clock)), screen_(std::move(screen)),
      enabled_(true) {
  for (const TFile &f : files_)
    totalBytes_ += f.Bytes;
  startMs_ = clock_();
  // One redraw interval back, so only kFirstDrawMs holds back the first draw.
  lastDrawnMs_ = startMs_ - kRedrawMs;
}

// Worker form: file_ is 1, so it counts as inside its single file from the start. enabled_ is
// false, so Tick and Refresh never draw.
TProgress::TProgress(TProgressCounters &counters, int64_t fileBytes)
    : TProgress(
          {{QString(), fileBytes}}, 0, [] { return int64_t(0); }, [](const QByteArray &) {}) {
  enabled_ = false;
  adds_ = &counters;
  file_ = 1;
}

TProgress::~TProgress() {
  Clear();
  // Adds the full size even if the last BytesRead reported less, so the shared bytes reach every
  // file's total.
  if (adds_)
    AddToCounters(files_[0].Bytes, linesInFile_); // the whole file is done
}

void TProgress::BytesRead(int64_t bytes) {
  // An absolute count for the current file, not an increment.
  bytesInFile_ = bytes;
  if (adds_)
    AddToCounters(bytes, linesInFile_);
}

void TProgress::AddToCounters(int64_t bytes, int64_t lines) {
  // Capped at the size taken when the list was built, so a file that grew since adds no more than
  // that. Only growth is passed on: with 300 bytes added before and 500 now, std::exchange records
  // 500 and 200 is added.
  bytes = std::min(bytes, files_[0].Bytes);
  if (bytes > bytesAdded_)
    adds_->Bytes.fetch_add(bytes - std::exchange(bytesAdded_, bytes), std::memory_order_relaxed);
  if (lines > linesAdded_)
    adds_->Lines.fetch_add(lines - std::exchange(linesAdded_, lines), std::memory_order_relaxed);
}

int64_t TProgress::Lines() const {
  // With counters in use, the lines come from the workers and not from this instance's own counts.
  return counters_ ? counters_->Lines.load(std::memory_order_relaxed) : linesBefore_ + linesInFile_;
}

void TProgress::EnteringFile() {
  // The first call moves file_ from 0 to 1 with nothing to fold in; calls past the list end fold
  // in nothing either.
  if (file_ > 0 && file_ <= files_.size()) {
    bytesBefore_ += files_[file_ - 1].Bytes;
    linesBefore_ += linesInFile_;
  }
  bytesInFile_ = linesInFile_ = 0;
  ++file_;
  Refresh();
}

void TProgress::Tick() {
  // The clock is read only once every 1024 calls, and the wrap of ticks_ keeps that pattern.
  if (enabled_ && (++ticks_ & 1023u) == 0)
    DrawIfDue();
}

void TProgress::DrawIfDue() {
  const int64_t now = clock_();
  if (now - startMs_ < kFirstDrawMs || now - lastDrawnMs_ < kRedrawMs)
    return;
  lastDrawnMs_ = now;
  QByteArray text = kErase.toByteArray();
  text += Text(now - startMs_).toUtf8();
  screen_(text);
  shown_ = true;
}

// k is clamped to 1 through the list size, so the count shows a position inside the list both
// before the first file and after the last.
QString TProgress::Text(int64_t elapsedMs) const {
  const size_t k = std::clamp<size_t>(file_, 1, std::max<size_t>(files_.size(), 1));
  // At least 1 ms, so the rates never divide by zero.
  const double seconds = double(std::max<int64_t>(elapsedMs, 1)) / 1000;
  // What the line says after the name, most wanted first.
  QStringList parts{QStringLiteral(" (%1 of %2)").arg(k).arg(files_.size())};
  if (totalBytes_ > 0) {
    const int64_t fileBytes = k <= files_.size() ? files_[k - 1].Bytes : 0;
    const int64_t done = std::min(counters_ ? counters_->Bytes.load(std::memory_order_relaxed)
                                            : bytesBefore_ + std::min(bytesInFile_, fileBytes),
                                  totalBytes_);
    parts << QStringLiteral("  %1%").arg(done * 100 / totalBytes_); // rounded down: 100% is all read
    parts << QStringLiteral("  %1 lines/s").arg(Rate(double(Lines()) / seconds));
    // Remaining time is elapsed time scaled by the bytes left over the bytes done: 10 s at 41%
    // gives 10 × 59 / 41 ≈ 14.4, shown as "about 15 s left".
    if (done > 0 && elapsedMs >= 1000)
      parts << QStringLiteral("  ") + TimeLeft(seconds * double(totalBytes_ - done) / double(done));
  } else {
    parts << QStringLiteral("  %1 lines/s").arg(Rate(double(Lines()) / seconds));
  }
  QString name;
  if (k <= files_.size())
    AppendShownControls(name, files_[k - 1].Name, false);
  QString tail = parts.join(QString());
  // A line wider than the terminal would wrap, and the erase would leave
  // its first rows behind: the last parts go first, then the name gives
  // way from its start.
  if (columns_ > 0) {
    // One column short of the terminal width.
    const qsizetype width = columns_ - 1;
    constexpr qsizetype kShortestName = 12;
    // The "(k of n)" part always stays; later parts drop while the tail plus up to 12 characters
    // of name would not fit.
    while (parts.size() > 1 && tail.size() + std::min(name.size(), kShortestName) > width) {
      parts.removeLast();
      tail = parts.join(QString());
    }
    const qsizetype room = width - tail.size();
    // The name keeps its end behind "...": with room 9, a 20-character name becomes "..." plus its
    // last 6. With room 3 or less, no name is shown.
    if (name.size() > room)
      name = room > 3 ? QStringLiteral("...") + name.right(room - 3) : QString();
    // The cut to the width covers a tail that is too wide even alone.
    return (name + tail).left(width);
  }
  return name + tail;
}

void TProgress::Clear() {
  if (shown_)
    screen_(kErase.toByteArray());
  shown_ = false;
}

std::vector<TProgress::TFile> ProgressFilesOf(const std::vector<TSolutionArg> &files, bool sized) {
  std::vector<TProgress::TFile> shown;
  shown.reserve(files.size());
  for (const TSolutionArg &f : files)
    shown.push_back({f.Name, sized ? RegularFileSize(JoinPath(f.Directory, f.Name)) : 0});
  return shown;
}
