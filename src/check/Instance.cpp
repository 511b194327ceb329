#include "check/Instance.h"

#include "check/Extended.h"
#include "utils/UtilsU.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "check/Exponential.h"
#include "utils/Failure.h"

double ExpectedDuration(double P1, double P2, double P3) {
  Extended x = Extended(P2) * Extended(P2);
  x = x / 2;
  x = Extended(P1) + x;
  x = ExpRoundedToNearest(x);
  x = x + Extended(P3);
  return StoreReal(x);
}

size_t TInstanceData::Footprint() const {
  size_t bytes = sizeof(*this) + Lines.size() * sizeof(Line) + SortedNumbers.size() * sizeof(int32_t);
  // What is derived later (the risk terms, only with risk figures) is
  // counted here all the same, so the cache's budget holds either way.
  bytes += Lines.size() * kDerivedBytesPerLine;
  for (const QString &text : Texts)
    bytes += sizeof(QString) + size_t(text.size()) * sizeof(QChar);
  return bytes;
}

void ReadORCountLine(TInstanceData &data, const QString &S) {
  QString repaired;
  std::vector<QStringView> SL;
  BreakApartViews(S, u'\t', SL);
  data.ORCountReadable = IsInteger(RepairFloat(SL[0], repaired), data.NumORs);
}

bool ReadSurgeryLine(TInstanceData &data, const QString &S, std::vector<QStringView> &SL, QString &repaired) {
  BreakApartViews(S, u'\t', SL);
  int32_t SurgNum = 0;
  double P[3] = {0, 0, 0};
  bool readable = IsInteger(RepairFloat(SL[0], repaired), SurgNum);
  for (size_t field = 1; readable && field <= 3; ++field) {
    if (field >= SL.size()) {
      data.Lines.push_back({TInstanceData::Kind::MissingField, 0, 0, 0, 0, 0, static_cast<int32_t>(field)});
      return false;
    }
    readable = IsDouble(RepairFloat(SL[field], repaired), P[field - 1]);
  }
  if (!readable) {
    data.Lines.push_back({TInstanceData::Kind::Unreadable, 0, 0, 0, 0, 0, static_cast<int32_t>(data.Texts.size())});
    data.Texts.push_back(S);
    return true;
  }
  try {
    const double Duration = ExpectedDuration(P[0], P[1], P[2]);
    data.Lines.push_back({TInstanceData::Kind::Surgery, SurgNum, Duration, P[0], P[1], P[2], 0});
  } catch (const PlatformError &) {
    data.Lines.push_back({TInstanceData::Kind::Overflow, SurgNum, 0, P[0], P[1], P[2], 0});
    return false;
  }
  return true;
}

void IndexSurgeryNumbers(TInstanceData &data) {
  std::vector<int32_t> &numbers = data.SortedNumbers;
  numbers.clear();
  for (const TInstanceData::Line &line : data.Lines)
    if (line.What == TInstanceData::Kind::Surgery)
      numbers.push_back(line.SurgNum);
  std::sort(numbers.begin(), numbers.end());
  const auto last = std::unique(numbers.begin(), numbers.end());
  data.NumbersUnique = last == numbers.end();
  numbers.erase(last, numbers.end());
  std::vector<double> durations;
  for (const TInstanceData::Line &line : data.Lines)
    if (line.What == TInstanceData::Kind::Surgery)
      durations.push_back(line.Duration);
  data.SumsExactInDoubles = SumsExactInDoubles(durations);
}

bool SumsExactInDoubles(std::span<const double> durations) {
  // Adding b to a partial sum a (both doubles, a = 0 or a >= the smallest
  // duration, a at most the total) needs at most ilogb(a) - ilogb(b) + 54
  // bits when b is the smaller, and ilogb(b) - ilogb(a) + 54 when a is. With
  // ilogb(total) - ilogb(smallest) <= 10 both are at most 64: the extended
  // sum is exact, and rounding it to a double is the double sum.
  long double smallest = 0, total = 0;
  for (const double d : durations) {
    if (!(d >= DBL_MIN) || !std::isfinite(d)) // zero, negative, subnormal or NaN
      return false;
    smallest = smallest == 0 ? d : std::min<long double>(smallest, d);
    total += d;
  }
  if (durations.empty())
    return true;
  // The stored partial sums may round above the exact ones by n half-ulps of a double.
  const long double bound = total * (1 + (long double)(durations.size() + 1) * 0x1p-50L);
  return bound < DBL_MAX && std::ilogb(bound) - std::ilogb(smallest) <= 10;
}

namespace {

void ReadLines(TInstanceData &data, const QString &path) {
  TextReader FF(path);
  QString S, repaired;
  std::vector<QStringView> SL;

  for (int line = 1; line < TInstanceData::kORCountLine; ++line)
    FF.ReadLine(S);
  FF.ReadLine(S);
  ReadORCountLine(data, S);

  for (int64_t line = TInstanceData::kORCountLine + 1; line < TInstanceData::kFirstSurgeryLine; ++line)
    FF.ReadLine(S);
  while (!FF.AtEnd()) {
    FF.ReadLine(S);
    if (!ReadSurgeryLine(data, S, SL, repaired))
      return;
  }
}

} // namespace

std::shared_ptr<const TInstanceData> ReadInstance(const QString &path) {
  auto data = std::make_shared<TInstanceData>();
  ReadLines(*data, path);
  IndexSurgeryNumbers(*data);
  return data;
}

namespace {

// Bounded so that memory stays small whatever the instances hold.
constexpr size_t kCacheBudget = 16u << 20;

} // namespace

std::shared_ptr<const TInstanceData> TInstanceStore::Get(const QString &path, const TFileStamp &stamp) {
  {
    std::shared_lock lock(mutex_);
    const auto it = std::as_const(entries_).constFind(TPathKey{path});
    if (it != entries_.cend() && it->Stamp == stamp)
      return it->Data;
  }
  // Read outside the lock, so runs on other threads are not held up.
  auto data = ReadInstance(path);
  const size_t bytes = data->Footprint();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(TPathKey{path});
  if (it != entries_.end()) {
    bytes_ -= it->Data->Footprint();
    entries_.erase(it);
  }
  if (bytes <= kCacheBudget) {
    if (bytes_ + bytes > kCacheBudget) {
      entries_.clear();
      bytes_ = 0;
    }
    // A key of its own: the caller's path is a buffer it reuses, and sharing
    // it would hand the cache's copy back and forth between threads.
    entries_.insert(TPathKey{QString(path.constData(), path.size())}, {stamp, data});
    bytes_ += bytes;
  }
  return data;
}

bool TInstanceCache::FindFile(const QString &path, TFileStamp &stamp, uint64_t *revision) {
  std::lock_guard lock(watchMutex_);
  const bool found = watch_.Exists(path, stamp);
  if (revision)
    *revision = found && watch_.Remembered(path) ? watch_.Revision() : 0;
  return found;
}

const TRecentInstances::TEntry *TRecentInstances::Find(TInstanceCache &cache, QStringView name,
                                                       const QString &directory) {
  const auto it = entries_.constFind(TPathKey{QString::fromRawData(name.data(), name.size())});
  if (it == entries_.cend() || it->Directory != directory || !cache.Unchanged(it->Revision))
    return nullptr;
  return &*it;
}

void TRecentInstances::Keep(QStringView name, const QString &directory, const QString &path, uint64_t revision,
                            std::shared_ptr<const TInstanceData> data) {
  const TPathKey key{name.toString()};
  const auto it = entries_.constFind(key);
  if (it != entries_.cend())
    bytes_ -= it->Data->Footprint();
  const size_t bytes = data->Footprint();
  if (bytes_ + bytes > kBudget) { // instances the cache let go are not kept alive here beyond this
    entries_.clear();
    bytes_ = 0;
  }
  // The path's own characters: the caller's buffer is reused for the next line.
  entries_.insert(key, {directory, QString(path.constData(), path.size()), revision, std::move(data)});
  bytes_ += bytes;
}

std::unique_ptr<TRecentInstances> TInstanceCache::LendRecent() {
  std::lock_guard lock(watchMutex_);
  return recent_ ? std::move(recent_) : std::make_unique<TRecentInstances>();
}

void TInstanceCache::GiveBackRecent(std::unique_ptr<TRecentInstances> recent) {
  std::lock_guard lock(watchMutex_);
  recent_ = std::move(recent);
}

bool TInstanceCache::Unchanged(uint64_t revision) {
  std::lock_guard lock(watchMutex_);
  // Read before the events, so that a contact made while they are read
  // makes the next call read them again.
  const uint64_t contacts = OutsideContacts();
  if (contacts != drainedAt_) {
    watch_.Drain();
    drainedAt_ = contacts;
  }
  return revision != 0 && watch_.Revision() == revision;
}

void TInstanceStore::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  bytes_ = 0;
}
