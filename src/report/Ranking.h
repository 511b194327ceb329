#pragma once

#include "check/LineOutcome.h"
#include "risk/OutcomeRisk.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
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
  // one "standing" object per file in rank order: JSON lines, each ending
  // in LF. objectDone, where given, is called after each object (to write
  // out what the output holds).
  void AppendJson(QByteArray &out, const std::function<void()> &objectDone = {}) const;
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
  // Entries are kept as they come, one after another: consecutive lines
  // are mostly of different instances, and appending to one array each
  // time costs less than reaching the instance's own.
  struct TEntry {
    int64_t Line = 0;
    uint32_t Group = 0;
    uint32_t FileAndClass = 0; // the file's index, shifted past the class
    uint32_t File() const { return FileAndClass >> 2; }
    TClass Class() const { return TClass(FileAndClass & 3); }
  };
  struct TGroup {
    QString Instance, InstancePath;
    uint64_t Hash = 0; // of InstancePath
    // Worked out by Finish(): where its entries are in order_, the best valid first key.
    size_t Begin = 0, End = 0;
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

  // The entry's value of rank key k.
  double Figure(uint32_t entry, size_t k) const { return figures_[size_t(entry) * keys_.size() + k]; }
  uint32_t GroupOf(QStringView instancePath, QStringView instance);
  // REQUIRES: distanceOf[i] is where entry i's distance is in distances_, for invalid ones
  void RankGroup(TGroup &g, const std::vector<uint32_t> &distanceOf);
  // True when the first key's value a is better than b.
  bool FirstBetter(double a, double b) const;
  double ScoreOf(double own, double best) const;
  // The score of the entry at place `at` of order_, in group g (after Finish()).
  double ScoreAt(const TGroup &g, size_t at) const {
    return entries_[order_[at]].Class() == TClass::Valid ? ScoreOf(Figure(order_[at], 0), *g.Best) : 0.0;
  }

  int variant_;
  std::vector<TRankKeyChoice> keys_;
  // Kept in blocks, which never move: a growing array copied from place to
  // place would touch twice the memory, and fresh memory costs more than
  // the copying.
  std::deque<TEntry> entries_;
  std::deque<double> figures_;   // per entry, the keys' values (0 for a duplicate)
  std::deque<double> distances_; // per invalid entry, in the order they came: its two of the distance to feasibility
  std::vector<TGroup> groups_;
  std::vector<uint64_t> hashes_; // each group's Hash, for looking up without reaching the group
  std::vector<uint32_t> slots_;  // the groups by their paths' hashes, open addressing: group + 1, 0 for none
  uint32_t last_ = UINT32_MAX;   // the group of the last entry
  // Worked out by Finish(): the entries group by group, each group's in rank
  // order, and each one's rank and score at the same place.
  std::vector<uint32_t> order_;
  std::vector<uint32_t> ranks_;
  std::vector<TRankedFile> files_;
  std::vector<TStanding> standings_; // in rank order
  std::vector<uint64_t> sortKeys_;   // RankGroup()'s room, kept from group to group
};
