#include "engine/Instance.h"

#include "engine/Extended.h"
#include "utils/UtilsU.h"

#include <QHash>

// Rounding happens once, at StoreReal. For example, P1 = 1, P2 = 2 and P3 = 0 give exp(1 + 4/2) =
// exp(3), about 20.09.
double ExpectedDuration(double P1, double P2, double P3) {
  Extended x = Extended(P2) * Extended(P2);
  x = x / 2;
  x = Extended(P1) + x;
  x = std::exp(x); // the long double overload: expl
  x = x + Extended(P3);
  return StoreReal(x);
}

size_t TInstanceData::Footprint() const {
  size_t bytes = sizeof(*this) + Lines.size() * sizeof(Line);
  for (const QString &text : Texts)
    bytes += sizeof(QString) + size_t(text.size()) * sizeof(QChar);
  return bytes;
}

std::shared_ptr<const TInstanceData> ReadInstance(const QString &path) {
  auto data = std::make_shared<TInstanceData>();
  TextReader FF(path);
  QString S, repaired;
  std::vector<QStringView> SL;

  for (int line = 1; line <= 3; ++line)
    FF.ReadLine(S);
  FF.ReadLine(S);
  BreakApartViews(S, u'\t', SL);
  data->ORCountReadable = IsInteger(RepairFloat(SL[0], repaired), data->NumORs);

  for (int line = 5; line <= 10; ++line)
    FF.ReadLine(S);
  while (!FF.AtEnd()) {
    FF.ReadLine(S);
    BreakApartViews(S, u'\t', SL);
    int32_t SurgNum = 0;
    double P[3] = {0, 0, 0};
    bool readable = IsInteger(RepairFloat(SL[0], repaired), SurgNum);
    // Fields are checked in order and the loop stops at the first unreadable one. A line with
    // fewer than four fields stores the index it lacks in Aux, and the data ends there.
    for (size_t field = 1; readable && field <= 3; ++field) {
      if (field >= SL.size()) {
        data->Lines.push_back({TInstanceData::Kind::MissingField, 0, 0, static_cast<int32_t>(field)});
        return data;
      }
      readable = IsDouble(RepairFloat(SL[field], repaired), P[field - 1]);
    }
    if (!readable) {
      // Aux is the index that the text is about to get in Texts.
      data->Lines.push_back({TInstanceData::Kind::Unreadable, 0, 0, static_cast<int32_t>(data->Texts.size())});
      data->Texts.push_back(S);
      continue;
    }
    try {
      data->Lines.push_back({TInstanceData::Kind::Surgery, SurgNum, ExpectedDuration(P[0], P[1], P[2]), 0});
    } catch (const PlatformError &) {
      // The overflow is stored as a line rather than thrown, so the failure only comes up when the
      // evaluation reaches this point.
      data->Lines.push_back({TInstanceData::Kind::Overflow, SurgNum, 0, 0});
      return data;
    }
  }
  return data;
}

namespace {

struct TCacheEntry {
  TFileStamp Stamp;
  std::shared_ptr<const TInstanceData> Data;
};

// Bounded so that memory stays small whatever the instances hold.
constexpr size_t kCacheBudget = 16u << 20;
QHash<QString, TCacheEntry> Cache;
size_t CacheBytes = 0;

} // namespace

// A stale entry is dropped before the new read is counted. A read larger than the 16 MiB budget is
// returned but not cached. A read that would push the total past the budget clears the whole cache
// first: 15 MiB held plus 2 MiB new leaves only the new 2 MiB.
std::shared_ptr<const TInstanceData> CachedInstance(const QString &path, const TFileStamp &stamp) {
  auto it = Cache.find(path);
  if (it != Cache.end() && it->Stamp == stamp)
    return it->Data;
  auto data = ReadInstance(path);
  if (it != Cache.end()) {
    CacheBytes -= it->Data->Footprint();
    Cache.erase(it);
  }
  const size_t bytes = data->Footprint();
  if (bytes <= kCacheBudget) {
    if (CacheBytes + bytes > kCacheBudget)
      ClearInstanceCache();
    Cache.insert(path, {stamp, data});
    CacheBytes += bytes;
  }
  return data;
}

void ClearInstanceCache() {
  Cache.clear();
  CacheBytes = 0;
}
