/*
 * Reads a "K/N" shard choice, gives each shard a contiguous block of the file list, and names a
 * run by hashing the settings that define it, so every shard of one run computes the same name.
 */
#include "cli/Shard.h"

#include "io/TextFiles.h"
#include "utils/NumberFormat.h"

namespace {

bool ParsePositive(QStringView text, int64_t &value) {
  // At most 7 digits keeps the value below 10,000,000, so it cannot overflow. Signs and zero are
  // rejected, and values above kMaxShards are refused by the caller.
  if (text.isEmpty() || text.size() > 7)
    return false;
  value = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9')
      return false;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value >= 1;
}

} // namespace

bool ParseShardSpec(const QString &text, int64_t &shard, int64_t &shards) {
  // A second slash falls into the N text and fails there as a non-digit.
  const qsizetype slash = text.indexOf(u'/');
  if (slash < 0)
    return false;
  return ParsePositive(QStringView(text).left(slash), shard) &&
         ParsePositive(QStringView(text).mid(slash + 1), shards) && shard <= shards && shards <= kMaxShards;
}

void ShardBlock(int64_t shard, int64_t shards, int64_t files, int64_t &first, int64_t &last) {
  // ceil(a / b) for a >= 0; files < 2^31 and shards <= kMaxShards keep the products in range.
  const auto ceilDiv = [](int64_t a, int64_t b) { return (a + b - 1) / b; };
  // Ten files in three shards give the blocks 0–3, 4–6 and 7–9. Two files in three shards give
  // 0–0, 1–1 and then first 2 with last 1, an empty block.
  first = ceilDiv((shard - 1) * files, shards);
  last = ceilDiv(shard * files, shards) - 1;
}

uint64_t Fnv1a64(QByteArrayView bytes, uint64_t hash) {
  for (const char c : bytes) {
    hash ^= uint8_t(c);
    hash *= 0x100000001B3u;
  }
  return hash;
}

QString RunId(int variant, const QString &instanceDir, bool risk, const TRiskSettings &settings, int64_t shards,
              const QStringList &filesGiven) {
  char level[kLongestShortestReal];
  const char *levelEnd = PutShortestReal(level, settings.RiskLevel);
  QList<QByteArray> parts = {variant == 0 ? QByteArray("A") : QByteArray("B"),
                             EncodeFileName(instanceDir),
                             risk ? QByteArray("--risk") : QByteArray(),
                             QByteArray::number(qlonglong(settings.Samples)),
                             QByteArray::number(qulonglong(settings.Seed)),
                             QByteArray(level, levelEnd - level),
                             QByteArray::number(qlonglong(shards))};
  for (const QString &file : filesGiven)
    parts.append(EncodeFileName(file));
  uint64_t hash = 0xCBF29CE484222325u;
  for (qsizetype k = 0; k < parts.size(); ++k) {
    // Parts are separated by a NUL, so "ab","c" and "a","bc" hash apart, and an empty part still
    // shifts the result.
    if (k > 0)
      hash = Fnv1a64(QByteArrayView("\0", 1), hash);
    hash = Fnv1a64(parts[k], hash);
  }
  // Zero-padded, so the name is always 16 hex digits.
  return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}
