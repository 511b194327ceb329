#pragma once

#include "io/TextFiles.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

// exp(P1 + P2*P2/2) + P3 in extended precision, each step rounded to
// nearest (the exponential correctly rounded), stored once as a 64-bit real;
// throws the overflow failure beyond the range of a 64-bit real.
double ExpectedDuration(double P1, double P2, double P3);

// What one instance file says, in the order the two passes meet it. Read
// instances are held by shared ownership, which a consumer of a line's
// outcome may take a share of (weak_from_this()) to keep it.
struct TInstanceData : std::enable_shared_from_this<TInstanceData> {
  bool ORCountReadable = false;
  int32_t NumORs = 0;

  enum class Kind : int32_t { Surgery, Unreadable, MissingField, Overflow };
  struct Line {
    Kind What;
    int32_t SurgNum;   // Surgery, Overflow
    double Duration;   // Surgery
    double P1, P2, P3; // Surgery, Overflow
    int32_t Aux;       // Unreadable: index into Texts; MissingField: the missing index
  };
  // The surgery lines from line 11 on; a MissingField or Overflow line ends them.
  std::vector<Line> Lines;
  std::vector<QString> Texts;
  // The surgery numbers of the readable lines, sorted, once each; and
  // whether no number stands on two lines.
  std::vector<int32_t> SortedNumbers;
  bool NumbersUnique = true;
  // Whether every sum of a line (an OR's planned time, the totals planned
  // and cancelled) is the same added in doubles as in extended precision:
  // true when the durations are positive and the total of them all is less
  // than 2^11 times the smallest, so that each step's exact sum fits in a
  // 64-bit significand and is rounded once (see SumsExactInDoubles()).
  bool SumsExactInDoubles = false;

  // What the risk model works out of these lines (the only user), the
  // first time a run asks for it (only runs with risk figures do), once,
  // whichever thread asks first; kept for as long as the instance.
  template <class T, class Make> const T &Derived(Make make) const {
    if (!derivedBuilt_.load(std::memory_order_acquire)) {
      std::call_once(derivedOnce_, [&] { derived_ = std::make_shared<const T>(make(*this)); });
      derivedBuilt_.store(true, std::memory_order_release);
    }
    return *static_cast<const T *>(derived_.get());
  }

  // The instance file's line number of Lines[i].
  static int64_t FileLineOf(size_t i) { return int64_t(i) + kFirstSurgeryLine; }
  static constexpr int64_t kORCountLine = 4;
  static constexpr int64_t kFirstSurgeryLine = 11;

  size_t Footprint() const;
  // What Derived() may hold per surgery line, counted in Footprint().
  static constexpr size_t kDerivedBytesPerLine = 160;

private:
  mutable std::once_flag derivedOnce_;
  mutable std::atomic<bool> derivedBuilt_{false}; // set after derivedOnce_'s call: the common case skips it
  mutable std::shared_ptr<const void> derived_;
};

// The reader's steps, for a caller that has the instance's lines as text:
// line 4 (the OR count); one line from line 11 on, false when it ends the
// surgery lines (a missing field or an overflow); and, after the last, the
// sorted numbers. SL and repaired are working storage.
void ReadORCountLine(TInstanceData &data, const QString &S);
bool ReadSurgeryLine(TInstanceData &data, const QString &S, std::vector<QStringView> &SL, QString &repaired);
void IndexSurgeryNumbers(TInstanceData &data);
// Whether every sum of any subset of these durations, added one at a time in
// any order, rounds the same in doubles as in extended precision.
bool SumsExactInDoubles(std::span<const double> durations);

// Reads the instance afresh: both passes, nothing reported yet.
std::shared_ptr<const TInstanceData> ReadInstance(const QString &path);

// Instances read before, reused while their file is unchanged (same path
// and stamp), so a row is always what reading the file afresh would give.
// Several caches on several threads may share one store: each instance is
// then read once, and the budget holds for all of them together.
class TInstanceStore {
public:
  // ReadInstance(), or what it gave before for the same unchanged file.
  std::shared_ptr<const TInstanceData> Get(const QString &path, const TFileStamp &stamp);
  void Clear();

private:
  struct TEntry {
    TFileStamp Stamp;
    std::shared_ptr<const TInstanceData> Data;
  };
  // Shared for lookups: runs on other threads find their instances side by side.
  std::shared_mutex mutex_;
  QHash<TPathKey, TEntry> entries_;
  size_t bytes_ = 0;
};

class TInstanceCache;

// The instances runs on one cache found before in the instance directory,
// by name, so that a line naming one again takes it without joining,
// hashing and looking up its path, while the cache's watch has seen nothing
// since that could change it. For one run at a time: TInstanceCache lends it.
class TRecentInstances {
public:
  struct TEntry {
    QString Directory; // the instance directory, as the host gave it
    QString Path;
    uint64_t Revision = 0;
    std::shared_ptr<const TInstanceData> Data;
  };

  // The entry for name, when it was found in directory and still holds.
  const TEntry *Find(TInstanceCache &cache, QStringView name, const QString &directory);

  // REQUIRES: revision != 0
  void Keep(QStringView name, const QString &directory, const QString &path, uint64_t revision,
            std::shared_ptr<const TInstanceData> data);

private:
  static constexpr size_t kBudget = 4u << 20;
  QHash<TPathKey, TEntry> entries_;
  size_t bytes_ = 0;
};

// A run's way to its instances: where they are (with the stamps that tell
// whether they changed) and what they say. Safe to share between runs on
// several threads; runs that check side by side do better with a cache each
// over one shared store, as every line asks for its instance's freshness.
class TInstanceCache {
public:
  // watchFiles: FindFile() asks the file system only when inotify reports a
  // change (TFileWatch), once it has asked askedBeforeWatching times;
  // without, it asks every time.
  explicit TInstanceCache(bool watchFiles = true) : TInstanceCache(std::make_shared<TInstanceStore>(), watchFiles) {}
  TInstanceCache(std::shared_ptr<TInstanceStore> store, bool watchFiles = true, int64_t askedBeforeWatching = 0)
      : store_(std::move(store)), watch_(watchFiles, askedBeforeWatching) {}
  // For a program that ends after its check: below this many lookups,
  // asking the file system each time costs less than a watch.
  static constexpr int64_t kShortRunLookups = 256;
  // FileExists(path, &stamp), without a call to the file system while the
  // file is watched and nothing happened to it.
  // With revision, also what lets a caller take the same answer again
  // cheaply: the watch's revision when it remembers the file, else 0.
  bool FindFile(const QString &path, TFileStamp &stamp, uint64_t *revision = nullptr);
  // Whether the answers FindFile() gave at revision (not 0) still hold: the
  // watch has seen nothing since that could change them. Its events are read
  // again only after a contact with the outside (NoteOutsideContact()):
  // nothing can tell those answers from ones asked afresh until then.
  bool Unchanged(uint64_t revision);
  // ReadInstance(), or what it gave before for the same unchanged file.
  std::shared_ptr<const TInstanceData> Get(const QString &path, const TFileStamp &stamp) {
    return store_->Get(path, stamp);
  }
  void Clear() { store_->Clear(); }
  // What the last run to end on this cache found by name, for the next run
  // to start from; a run holds it while it goes on (one beside it starts
  // empty), and gives it back at its end.
  std::unique_ptr<TRecentInstances> LendRecent();
  void GiveBackRecent(std::unique_ptr<TRecentInstances> recent);

private:
  std::shared_ptr<TInstanceStore> store_;
  std::unique_ptr<TRecentInstances> recent_; // guarded by watchMutex_
  std::mutex watchMutex_;
  TFileWatch watch_;
  uint64_t drainedAt_ = UINT64_MAX; // OutsideContacts() when the watch's events were last read
};
