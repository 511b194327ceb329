#pragma once

#include "check/LineOutcome.h"
#include "io/TextFiles.h"
#include "risk/OutcomeRisk.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Ranking the judged lines of a run per instance, and the solution files by
// how they did over all instances.
//
// Entries are the result, invalid and duplicate lines, grouped by the
// instance file they were judged with. Within an instance: valid (result)
// entries first, ordered by the rank keys; then invalid ones by their
// distance to feasibility (variant A: the overtime; B: the cancelled
// surgeries, then their time); then duplicates. Entries equal in all that
// share a rank and the next rank skips (1, 2, 2, 4); among equals the earlier
// file, then the earlier line, comes first.

// The figures a ranking can be ordered by.
enum class TRankKey : uint8_t {
  Overtime,
  IdleTime,
  Scheduled,
  Cancelled,
  PlannedTime,
  CancelledTime,
  PAnyOvertime,     // the line's risk figures, with --risk
  ExpectedOvertime, // the same
};

struct TRankKeyChoice {
  TRankKey Key = TRankKey::Overtime;
  bool Descending = false; // larger is better
  bool operator==(const TRankKeyChoice &) const = default;
};

// The key's name as the structured formats spell it ("idle_time").
QStringView RankKeyName(TRankKey key);
// Whether the key is one of the line's risk figures.
bool IsRiskKey(TRankKey key);
// The keys a variant ranks by unless told otherwise: A (0) cancelled,
// cancelled_time, idle_time; B (1) overtime, idle_time.
std::vector<TRankKeyChoice> DefaultRankKeys(int variant);
// Reads a comma list such as "overtime,-idle_time" (a leading "-": descending)
// into keys. Returns what is wrong with it, or an empty string.
QString ParseRankKeys(QStringView list, bool withRisk, std::vector<TRankKeyChoice> &keys);

// Best known values of the first rank key, by instance name.
using TBestKnown = std::map<QString, double>;

struct TBestKnownFault {
  int64_t Line = 0; // 1-based line of the file
  QString What;
};
// Reads a best-known file given as its lines (UTF-8 decoded, without line
// ends): the header row "instance,value", then one row per instance name,
// RFC 4180 fields, the value a real with "." decimals. Blank lines are
// skipped. Returns the first fault, or nothing when values holds the file.
std::optional<TBestKnownFault> ParseBestKnown(const QStringList &lines, TBestKnown &values);

// A solution file of the run, as its standing names it.
struct TRankedFile {
  QString Name; // the entry's name
  QString Path; // the solution file's path
};

class Ranking {
public:
  // REQUIRES: keys not empty
  Ranking(int variant, std::vector<TRankKeyChoice> keys);

  // Takes a judged line's figures (other kinds are ignored); file is the
  // index of its solution file among the run's.
  // REQUIRES: risk != nullptr for a result or invalid line where a key is a risk key
  void Outcome(uint32_t file, const TLineOutcome &outcome, const TLineRisk *risk);
  // Takes what a ranking of later solution files collected, as if its
  // outcomes had come here after this one's, their file indices moved up by
  // fileOffset.
  void Absorb(Ranking &next, uint32_t fileOffset);

  // Ranks the entries and the files: files are the run's solution files
  // reached, in order; bestKnown (may be null) adds the gaps to it. Call it
  // once, after the last outcome, before the renderings below.
  // REQUIRES: every entry's file index < files.size()
  void Finish(std::vector<TRankedFile> files, const TBestKnown *bestKnown);

  // One "ranking" object per instance in order of first appearance, then
  // one "standing" object per file in rank order: JSON lines, each ending in LF.
  void AppendJson(QByteArray &out) const;
  // The standings as RFC 4180 CSV, header row first.
  void AppendStandingsCsv(QByteArray &out) const;
  // The report's "Leaderboard" section.
  void AppendLeaderboardHtml(QByteArray &out) const;
  // The best-known file after this run: every value of given, each
  // instance's replaced by this run's best valid first key where that is
  // better, and those of instances given lacks added; sorted by name.
  QByteArray BestKnownCsv(const TBestKnown &given) const;

  // Entries collected so far.
  int64_t Entries() const;

private:
  enum class TClass : uint8_t { Valid, Invalid, Duplicate };
  struct TEntry {
    uint32_t File = 0;
    TClass Class = TClass::Valid;
    int64_t Line = 0;
    // Worked out by Finish().
    int64_t Rank = 0;
    double Score = 0;
  };
  struct TGroup {
    QString Instance, InstancePath;
    std::vector<TEntry> Entries;
    // Per entry, the keys' values, then the two of its distance to feasibility.
    std::vector<double> Figures;
    // Worked out by Finish(): the entries in rank order, the best valid first key.
    std::vector<uint32_t> Order;
    std::optional<double> Best, BestKnown;
  };
  struct TStanding {
    uint32_t File = 0;
    int64_t Lines = 0, Valid = 0, Best = 0, Answered = 0, RankSum = 0;
    double ScoreSum = 0;
    int64_t Rank = 0;
    std::optional<double> MeanRank() const {
      return Answered > 0 ? std::optional<double>(double(RankSum) / double(Answered)) : std::nullopt;
    }
  };

  size_t Stride() const { return keys_.size() + 2; }
  const double *FiguresOf(const TGroup &g, size_t entry) const { return g.Figures.data() + entry * Stride(); }
  TGroup &GroupOf(QStringView instancePath, QStringView instance);
  void RankGroup(TGroup &g);
  // True when the first key's value a is better than b.
  bool FirstBetter(double a, double b) const;
  double ScoreOf(double own, double best) const;

  int variant_;
  std::vector<TRankKeyChoice> keys_;
  std::vector<TGroup> groups_;
  QHash<TPathKey, size_t> groupOf_; // by instance path
  TPathKey lookup_;                 // the path looked up, its room kept from line to line
  size_t last_ = SIZE_MAX;          // the group of the last entry
  std::vector<TRankedFile> files_;
  std::vector<TStanding> standings_; // in rank order, after Finish()
};
