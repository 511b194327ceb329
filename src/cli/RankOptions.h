#pragma once

#include "report/Ranking.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The command line's side of ranking: its options, the best-known file read
// before the run and the files written after it.

struct TRankOptions {
  bool On = false;
  QString KeysText; // --rank-by as given; empty: the variant's keys
  std::vector<TRankKeyChoice> Keys;
  int Variant = 1; // 0 = A, 1 = B
  std::optional<QString> BestKnown, WriteBestKnown, Standings;
  std::shared_ptr<const TBestKnown> BestKnownValues; // read from BestKnown
  bool NeedsRisk() const;
};

// Whether arg is one of the ranking's options; takesValue tells whether it has a value.
bool IsRankOption(QStringView arg, bool &takesValue);
// Applies one of them (each implies --rank). Returns what is wrong, or an empty string.
QString ApplyRankOption(TRankOptions &rank, QStringView arg, const QString &value);
// Once every argument is read: the keys, checked against --risk. Returns what is wrong, or an empty string.
QString ResolveRankKeys(TRankOptions &rank, int variant, bool withRisk);
// Reads the best-known file, when one is given. Returns what is wrong with
// it, naming the file and the line, or an empty string.
QString ReadBestKnown(TRankOptions &rank);
// Writes the standings file, and, when the run completed, the best-known
// file. Throws PlatformError when one cannot be written.
void WriteRankFiles(const Ranking &ranking, const TRankOptions &rank, bool completed);
