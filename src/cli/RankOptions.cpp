/*
 * Connects command-line parsing to ranking. IsRankOption and ApplyRankOption fill TRankOptions as
 * arguments are read, and ResolveRankKeys settles the keys once every argument is in.
 * ReadBestKnown loads the best-known values before the run, and WriteRankFiles writes the
 * standings and best-known files after it. The reading steps report problems as returned messages,
 * and an empty string means success.
 */
#include "cli/RankOptions.h"

#include "io/TextFiles.h"
#include "utils/Failure.h"

#include <QStringList>

bool TRankOptions::NeedsRisk() const {
  // True only when ranking is on and at least one chosen key is a risk key.
  if (!On)
    return false;
  for (const TRankKeyChoice &k : Keys)
    if (IsRiskKey(k.Key))
      return true;
  return false;
}

bool IsRankOption(QStringView arg, bool &takesValue) {
  // takesValue is set on every call: false for --rank and for anything that is not a ranking
  // option.
  takesValue = arg == u"--rank-by" || arg == u"--best-known" || arg == u"--write-best-known" || arg == u"--standings";
  return takesValue || arg == u"--rank";
}

QString ApplyRankOption(TRankOptions &rank, QStringView arg, const QString &value) {
  // Any ranking option turns ranking on, even one whose missing value is reported below.
  rank.On = true;
  if (arg == u"--rank")
    return {};
  if (value.isEmpty())
    return arg == u"--rank-by" ? QStringLiteral("--rank-by needs a list of keys")
                               : arg.toString() + QStringLiteral(" needs a file name");
  if (arg == u"--rank-by")
    rank.KeysText = value;
  else if (arg == u"--best-known")
    rank.BestKnown = value;
  else if (arg == u"--write-best-known")
    rank.WriteBestKnown = value;
  else
    rank.Standings = value;
  return {};
}

QString ResolveRankKeys(TRankOptions &rank, int variant, bool withRisk) {
  if (!rank.On)
    return {};
  rank.Variant = variant;
  // Without --rank-by, the variant's default keys are used and nothing can fail.
  if (rank.KeysText.isEmpty()) {
    rank.Keys = DefaultRankKeys(variant);
    return {};
  }
  const QString why = ParseRankKeys(rank.KeysText, withRisk, rank.Keys);
  // The prefix is added only to a real message, so success still returns an empty string.
  return why.isEmpty() ? why : QStringLiteral("--rank-by: ") + why;
}

QString ReadBestKnown(TRankOptions &rank) {
  if (!rank.BestKnown)
    return {};
  QStringList lines;
  try {
    TextReader reader(*rank.BestKnown);
    QString line;
    QByteArray bytes;
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
      // The reader gives each byte as one character of the code page: back to the bytes, read as UTF-8.
      bytes.resize(0);
      AppendEncoded(bytes, line);
      lines.append(QString::fromUtf8(bytes));
    }
  } catch (const PlatformError &e) {
    return e.Message();
  }
  // Parsed into a fresh object and stored only on success, so a faulty file leaves BestKnownValues
  // untouched.
  auto values = std::make_shared<TBestKnown>();
  if (const auto fault = ParseBestKnown(lines, *values))
    return QStringLiteral("%1:%2: %3")
        .arg(WithReplacementCharacters(*rank.BestKnown))
        .arg(fault->Line)
        .arg(fault->What);
  rank.BestKnownValues = std::move(values);
  return {};
}

void WriteRankFiles(const Ranking &ranking, const TRankOptions &rank, bool completed) {
  if (rank.Standings) {
    QByteArray csv;
    ranking.AppendStandingsCsv(csv);
    TextWriter file(*rank.Standings);
    file.WriteEncoded(csv);
    file.Close();
  }
  // Last, so that a run that could not write all else leaves the best-known file as it was.
  if (rank.WriteBestKnown && completed) {
    // With no values read, the file is built from an empty TBestKnown.
    const QByteArray csv = ranking.BestKnownCsv(rank.BestKnownValues ? *rank.BestKnownValues : TBestKnown());
    TextWriter file(*rank.WriteBestKnown);
    file.WriteEncoded(csv);
    file.Close();
  }
}
