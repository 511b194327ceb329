#pragma once

#include "cli/Options.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The most shards a run may be split into.
constexpr int64_t kMaxShards = 1'000'000;

// Reads "K/N" (1 <= K <= N <= kMaxShards); false for anything else.
bool ParseShardSpec(const QString &text, int64_t &shard, int64_t &shards);

// Shard K of N over F files checks the files i (0-based) with
// floor(i N / F) + 1 = K: the block from ceil((K - 1) F / N) to
// ceil(K F / N) - 1, empty when N > F leaves it none.
void ShardBlock(int64_t shard, int64_t shards, int64_t files, int64_t &first, int64_t &last);

// The run's name, the same for all its shards and for no other run: 16 hex
// digits of FNV-1a-64 over the UTF-8 of what defines the run, joined by NUL:
// the variant ("A" or "B"), the instance folder, "--risk" or "", the
// samples, the seed, the risk level (the shortest text of the double), the
// number of shards and every solution file as given.
QString RunId(int variant, const QString &instanceDir, bool risk, const TRiskSettings &settings, int64_t shards,
              const QStringList &filesGiven);

// FNV-1a-64 of the bytes, from the given start.
uint64_t Fnv1a64(QByteArrayView bytes, uint64_t hash = 0xCBF29CE484222325u);
