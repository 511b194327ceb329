/*
 * Ranks the judged lines of solution files instance by instance and writes the results as JSON
 * lines, CSV and an HTML leaderboard. Outcome records each result, invalid or duplicate line as a
 * packed entry, its rank-key figures and, for an invalid line, two distances to feasibility;
 * Absorb merges another Ranking's records into this one. Finish must run before any output: it
 * buckets entries by instance, sorts and ranks each bucket with RankGroup, and adds up per-file
 * standings. AppendJson, AppendStandingsCsv, BestKnownCsv and AppendLeaderboardHtml only read what
 * Finish built. The free functions parse a rank-key list and a best-known values CSV.
 */
#include "report/Ranking.h"

#include "report/HtmlReport.h"
#include "report/OutcomeCsv.h"
#include "report/OutcomeJson.h"
#include "utils/NumberFormat.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// Each rank key with its name; kKeyNames is the one table that both RankKeyName and ParseRankKeys
// search, so a key missing here can be neither named nor chosen.
struct TKeyName {
  TRankKey Key;
  const char16_t *Name;
};
constexpr TKeyName kKeyNames[] = {
    {TRankKey::Overtime, u"overtime"},           {TRankKey::IdleTime, u"idle_time"},
    {TRankKey::Scheduled, u"scheduled"},         {TRankKey::Cancelled, u"cancelled"},
    {TRankKey::PlannedTime, u"planned_time"},    {TRankKey::CancelledTime, u"cancelled_time"},
    {TRankKey::PAnyOvertime, u"p_any_overtime"}, {TRankKey::ExpectedOvertime, u"expected_overtime"},
};

// A key as written in a key list, with "-" for a descending key: {Overtime, Descending} gives
// "-overtime", the form ParseRankKeys reads back.
QString KeyText(const TRankKeyChoice &k) {
  return (k.Descending ? QStringLiteral("-") : QString()) + RankKeyName(k.Key).toString();
}

// A path's hash for finding its group: four 16-bit units at a time, multiplied and folded.
uint64_t PathHash(QStringView s) {
  // Seeded with the length, so paths that differ only in length start apart. memcpy reads four
  // 16-bit units as one 64-bit word with no alignment demand; the 0 to 3 units left are mixed in
  // one by one. A 10-unit path takes units 0-3 and 4-7 as words, then units 8 and 9 singly.
  const char16_t *p = s.utf16();
  const char16_t *const end = p + s.size();
  uint64_t h = uint64_t(s.size()) * 0x9E3779B97F4A7C15ull;
  for (; end - p >= 4; p += 4) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; p != end; ++p)
    h = (h ^ *p) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

// Whether two paths are the same: those of one folder differ near their
// ends, so the last units are compared first, then the rest four at a time.
bool SamePath(QStringView a, QStringView b) {
  // Different lengths never match, and fewer than 4 units are compared unit by unit.
  const qsizetype n = a.size();
  if (n != b.size())
    return false;
  const char16_t *const x = a.utf16(), *const y = b.utf16();
  if (n < 4)
    return std::equal(x, x + n, y);
  // The last four units as one word. For n = 6 this covers units 2-5 and the loop then covers 0-3,
  // so units after the last whole block of four are already checked here.
  uint64_t u, v;
  std::memcpy(&u, x + n - 4, sizeof u);
  std::memcpy(&v, y + n - 4, sizeof v);
  if (u != v)
    return false;
  for (qsizetype i = 0; i + 4 <= n; i += 4) {
    std::memcpy(&u, x + i, sizeof u);
    std::memcpy(&v, y + i, sizeof v);
    if (u != v)
      return false;
  }
  return true;
}

// A figure as an unsigned number that orders as the figure does (reversed
// for a descending key), -0 as 0 and NaN last either way, so that sorting
// stays sound whatever a figure holds.
uint64_t OrderedBits(double v, bool descending) {
  // NaN returns the largest value before any reversal, so it sorts last ascending and descending
  // alike.
  if (std::isnan(v))
    return UINT64_MAX;
  // v == 0 is true for -0, so both zeros give the same bits.
  const uint64_t b = std::bit_cast<uint64_t>(v == 0 ? 0.0 : v);
  // Positives get the sign bit set so they sort above every negative; negatives have all bits
  // flipped so that a larger magnitude gives a smaller number. -1.0 becomes 0x400F... and 1.0
  // becomes 0xBFF0..., so -1 orders before 1.
  const uint64_t ordered = b >> 63 ? ~b : b | (uint64_t(1) << 63);
  // A descending key flips every bit; a finite figure can never become all ones, so NaN stays
  // strictly last.
  return descending ? ~ordered : ordered;
}

// A total order on the figures, NaN last, so that sorting stays sound whatever a figure holds.
int Compare(double a, double b) {
  // When neither a < b nor a > b, the two are equal or at least one is NaN; the difference of the
  // NaN flags then gives 1 when only a is NaN, -1 when only b is, and 0 otherwise.
  if (a < b)
    return -1;
  if (a > b)
    return 1;
  const bool nanA = std::isnan(a), nanB = std::isnan(b);
  return int(nanA) - int(nanB);
}

void AppendInt(QByteArray &out, int64_t v) {
  // 24 bytes hold any int64_t: at most 19 digits and a sign.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end - buf);
}

// The JSON lines' form of a real: the shortest text, null beyond a double's range.
void AppendJsonReal(QByteArray &out, double v) {
  if (std::isfinite(v))
    AppendShortestReal(out, v);
  else
    out.append("null");
}

// CSV and the report leave a field empty where the JSON lines would write null.
void AppendPlainReal(QByteArray &out, double v) {
  if (std::isfinite(v))
    AppendShortestReal(out, v);
}

// Starts with a comma, so it only follows an earlier member of the same object.
void AppendKey(QByteArray &out, const char *key) {
  out.append(",\"");
  out.append(key);
  out.append("\":");
}

// Strips only spaces and tabs at both ends; other white space stays.
QStringView Trimmed(QStringView s) {
  while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
    s = s.mid(1);
  while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
    s.chop(1);
  return s;
}

// Splits one line into RFC 4180 fields. Returns what is wrong, or an empty string.
QString SplitCsvLine(QStringView line, QStringList &fields) {
  // A quoted field unescapes "" as one quote and must be followed by a comma or the line's end. An
  // unquoted field runs to the next comma, untrimmed, and may hold no quote. a,"b""c", gives a,
  // b"c and an empty last field; an empty line gives one empty field.
  fields.clear();
  qsizetype i = 0;
  while (true) {
    QString field;
    if (i < line.size() && line[i] == u'"') {
      ++i;
      while (true) {
        if (i >= line.size())
          return QStringLiteral("a quoted field is not closed");
        if (line[i] == u'"') {
          if (i + 1 < line.size() && line[i + 1] == u'"') {
            field += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      if (i < line.size() && line[i] != u',')
        return QStringLiteral("text after a quoted field");
    } else {
      const qsizetype comma = line.indexOf(u',', i);
      const qsizetype end = comma < 0 ? line.size() : comma;
      field = line.mid(i, end - i).toString();
      if (field.contains(u'"'))
        return QStringLiteral("a quote inside an unquoted field");
      i = end;
    }
    fields.append(field);
    if (i >= line.size())
      return {};
    // Step past the comma; a comma at the very end leads to one more, empty, field.
    ++i; // the comma
  }
}

// from_chars needs narrow characters, so the trimmed text is copied into a 64-byte buffer: longer
// text and any non-ASCII unit are refused. The whole text must be consumed and the value finite,
// so "1.5x", "inf" and "nan" fail; from_chars also refuses a leading "+".
bool ParseReal(QStringView text, double &value) {
  const QStringView t = Trimmed(text);
  if (t.isEmpty() || t.size() > 64)
    return false;
  char buf[64];
  for (qsizetype k = 0; k < t.size(); ++k) {
    const char16_t u = t[k].unicode();
    if (u >= 0x80)
      return false;
    buf[k] = char(u);
  }
  const char *const end = buf + t.size();
  const auto [ptr, ec] = std::from_chars(buf, end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// The leaderboard's sortable standings table: a column header sorts by it,
// again the other way; equal keys keep their order. The table reads the same without it.
const char kStandingsScript[] = R"js(
(function(){
var t=document.getElementById("standings-table");if(!t)return;
var heads=t.tHead.rows[0].cells,body=t.tBodies[0];
function sortBy(c){var th=heads[c],dir=th.getAttribute("aria-sort")==="ascending"?-1:1,num=th.classList.contains("n");
var rows=Array.prototype.slice.call(body.rows).map(function(r,i){var s=r.cells[c].title||r.cells[c].textContent;
return{r:r,i:i,k:num?(s===""?Infinity:+s):s};});
rows.sort(function(a,b){return a.k<b.k?-dir:a.k>b.k?dir:a.i-b.i;});
Array.prototype.forEach.call(heads,function(h){h.removeAttribute("aria-sort");});
th.setAttribute("aria-sort",dir>0?"ascending":"descending");
rows.forEach(function(x){body.appendChild(x.r);});}
Array.prototype.forEach.call(heads,function(th,c){
var b=document.createElement("button");b.type="button";b.textContent=th.textContent;
th.textContent="";th.appendChild(b);b.addEventListener("click",function(){sortBy(c);});});
})();
)js";

// A number cell of the leaderboard, rounded for reading as the lines table
// rounds: counts whole, probabilities as percentages, the rest to a fixed
// number of decimals; the exact value in its title, which the standings'
// sorting reads.
enum class TShown { Count, Decimals2, Decimals3, Probability };
// The exact text is the shortest form of v, or empty when v is not finite. A title is written only
// when the rounded text differs, so the sort script falls back to the cell text. 12.5 as Decimals2
// shows "12.50" with title "12.5"; NaN gives an empty cell, which the script sorts as Infinity. No
// end tag is written; HTML closes the cell at the next cell or row end.
void AppendNumberCell(QByteArray &out, double v, TShown shown) {
  QByteArray exact, text;
  AppendPlainReal(exact, v);
  if (!std::isfinite(v)) {
    text = exact;
  } else if (shown == TShown::Probability) {
    // AppendProbability gets the magnitude only, so the sign is written here.
    if (v < 0)
      text.append('-'); // a gap on a key where larger is better
    AppendProbability(text, std::fabs(v));
  } else {
    text = QByteArray::number(v, 'f', shown == TShown::Count ? 0 : shown == TShown::Decimals2 ? 2 : 3);
  }
  out.append("<td class=\"n\"");
  if (text != exact) {
    out.append(" title=\"");
    out.append(exact);
    out.append('"');
  }
  out.append('>');
  out.append(text);
}

// How a key's values and gaps are shown.
TShown ShownAs(TRankKey key) {
  // Counts show as whole numbers, the probability key as a percentage, and every other key with
  // two decimals.
  switch (key) {
  case TRankKey::Scheduled:
  case TRankKey::Cancelled:
    return TShown::Count;
  case TRankKey::PAnyOvertime:
    return TShown::Probability;
  default:
    return TShown::Decimals2;
  }
}

// Indexed by the TClass value, so this order must match the class numbering; the same numbering
// puts valid before invalid before duplicate in RankGroup's sort.
const char *ClassName(int c) {
  static const char *const kNames[] = {"valid", "invalid", "duplicate"};
  return kNames[c];
}

} // namespace

// Linear search; an empty view for a key not in the table.
QStringView RankKeyName(TRankKey key) {
  for (const TKeyName &k : kKeyNames)
    if (k.Key == key)
      return QStringView(k.Name);
  return {};
}

bool IsRiskKey(TRankKey key) { return key == TRankKey::PAnyOvertime || key == TRankKey::ExpectedOvertime; }

// Both defaults are ascending: variant 0 ranks by cancellations, then cancelled time, then idle
// time; any other variant ranks by overtime, then idle time.
std::vector<TRankKeyChoice> DefaultRankKeys(int variant) {
  if (variant == 0)
    return {{TRankKey::Cancelled, false}, {TRankKey::CancelledTime, false}, {TRankKey::IdleTime, false}};
  return {{TRankKey::Overtime, false}, {TRankKey::IdleTime, false}};
}

// Items split on commas, and a leading "-" marks a descending key. "-scheduled,idle_time" gives
// Scheduled descending then IdleTime ascending. The first fault is returned and keys keeps the
// choices accepted before it. An empty list is one empty item and is refused; "overtime,-overtime"
// is a repeat because only keys are compared, not directions.
QString ParseRankKeys(QStringView list, bool withRisk, std::vector<TRankKeyChoice> &keys) {
  keys.clear();
  for (QStringView item : list.split(u',')) {
    TRankKeyChoice choice;
    if (item.startsWith(u'-')) {
      choice.Descending = true;
      item = item.mid(1);
    }
    if (item.isEmpty())
      return QStringLiteral("an empty key in \"%1\"").arg(list);
    const auto found = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                                    [&](const TKeyName &k) { return item == QStringView(k.Name); });
    if (found == std::end(kKeyNames)) {
      QStringList names;
      for (const TKeyName &k : kKeyNames)
        names.append(QStringView(k.Name).toString());
      return QStringLiteral("unknown key \"%1\"; the keys are %2").arg(item, names.join(QStringLiteral(", ")));
    }
    choice.Key = found->Key;
    if (IsRiskKey(choice.Key) && !withRisk)
      return QStringLiteral("the key \"%1\" needs --risk").arg(item);
    for (const TRankKeyChoice &k : keys)
      if (k.Key == choice.Key)
        return QStringLiteral("the key \"%1\" is named twice").arg(item);
    keys.push_back(choice);
  }
  return {};
}

// Line numbers in faults are 1-based. Blank lines are skipped anywhere, even before the header;
// the first non-blank line must be the header, trimmed. Each row needs exactly two fields, a
// non-empty instance name kept untrimmed and a value ParseReal accepts; a name given twice is a
// fault. On a fault values keeps the rows read so far.
std::optional<TBestKnownFault> ParseBestKnown(const QStringList &lines, TBestKnown &values) {
  values.clear();
  QStringList fields;
  bool header = true;
  for (qsizetype k = 0; k < lines.size(); ++k) {
    const int64_t number = k + 1;
    QStringView line = lines[k];
    if (k == 0 && line.startsWith(QChar(0xFEFF))) // a byte-order mark, as spreadsheets write one
      line = line.mid(1);
    if (Trimmed(line).isEmpty())
      continue;
    const QString fault = SplitCsvLine(line, fields);
    if (!fault.isEmpty())
      return TBestKnownFault{number, fault};
    if (header) {
      if (fields.size() != 2 || Trimmed(fields[0]) != u"instance" || Trimmed(fields[1]) != u"value")
        return TBestKnownFault{number, QStringLiteral("the header row must be \"instance,value\"")};
      header = false;
      continue;
    }
    if (fields.size() != 2)
      return TBestKnownFault{
          number, QStringLiteral("a row needs 2 fields, instance and value; this one has %1").arg(fields.size())};
    if (fields[0].isEmpty())
      return TBestKnownFault{number, QStringLiteral("no instance name")};
    double value = 0;
    if (!ParseReal(fields[1], value))
      return TBestKnownFault{number, QStringLiteral("the value \"%1\" is not a number").arg(fields[1])};
    if (!values.emplace(fields[0], value).second)
      return TBestKnownFault{number, QStringLiteral("the instance \"%1\" is named again").arg(fields[0])};
  }
  if (header)
    return TBestKnownFault{std::max<int64_t>(1, lines.size()), QStringLiteral("no header row \"instance,value\"")};
  return std::nullopt;
}

Ranking::Ranking(int variant, std::vector<TRankKeyChoice> keys) : variant_(variant), keys_(std::move(keys)) {}

int64_t Ranking::Entries() const { return int64_t(entries_.size()); }

// One group per distinct instance path, found through an open-addressing table whose slots hold
// group index + 1 (0 is empty), with linear probing over a power-of-two size starting at 64. The
// group keeps the instance name of the first line seen for its path.
uint32_t Ranking::GroupOf(QStringView instancePath, QStringView instance) {
  // Lines of one instance often come one after another.
  if (last_ < groups_.size() && SamePath(groups_[last_].InstancePath, instancePath))
    return last_;
  const uint64_t hash = PathHash(instancePath);
  if (slots_.empty())
    slots_.assign(64, 0);
  // The mask works as a modulo only because the table size is a power of two.
  size_t i = size_t(hash) & (slots_.size() - 1);
  for (; slots_[i] != 0; i = (i + 1) & (slots_.size() - 1)) {
    const uint32_t k = slots_[i] - 1;
    if (hashes_[k] == hash && SamePath(groups_[k].InstancePath, instancePath))
      return last_ = k;
  }
  // Not found: the empty slot that ended the probe takes the new group.
  last_ = uint32_t(groups_.size());
  slots_[i] = last_ + 1;
  TGroup &g = groups_.emplace_back();
  g.Instance = instance.toString();
  g.InstancePath = instancePath.toString();
  g.Hash = hash;
  hashes_.push_back(hash);
  // At most half full, so that a look-up meets few others.
  if (2 * groups_.size() > slots_.size()) {
    // Rebuilt from hashes_, which keeps every group's hash in index order. The 33rd group in 64
    // slots gives 66 > 64, so the table becomes 128 slots.
    slots_.assign(2 * slots_.size(), 0);
    for (size_t k = 0; k < groups_.size(); ++k) {
      size_t j = size_t(hashes_[k]) & (slots_.size() - 1);
      while (slots_[j] != 0)
        j = (j + 1) & (slots_.size() - 1);
      slots_[j] = uint32_t(k + 1);
    }
  }
  return last_;
}

// Only result, invalid and duplicate lines become entries; any other kind is ignored. Each entry
// gets one figure per key, duplicates included, so figures_ stays in step with entries_; an
// invalid entry also adds two distances, numbered by its place among invalid entries, which Finish
// rebuilds as distanceOf.
void Ranking::Outcome(uint32_t file, const TLineOutcome &o, const TLineRisk *risk) {
  TClass c;
  switch (o.Kind) {
  case OutcomeKind::Result:
    c = TClass::Valid;
    break;
  case OutcomeKind::Invalid:
    c = TClass::Invalid;
    break;
  case OutcomeKind::Duplicate:
    c = TClass::Duplicate;
    break;
  default:
    return;
  }
  // The file index shifted left by two, with the class in the low two bits, so a file index must
  // fit in 30 bits.
  entries_.push_back({o.Line, GroupOf(o.InstancePath, o.Instance), file << 2 | uint32_t(c)});
  if (c == TClass::Duplicate) {
    for (size_t k = 0; k < keys_.size(); ++k)
      figures_.push_back(0.0); // such a line has no figures
    return;
  }
  for (const TRankKeyChoice &k : keys_) {
    switch (k.Key) {
    case TRankKey::Overtime:
      figures_.push_back(o.Overtime);
      break;
    case TRankKey::IdleTime:
      figures_.push_back(o.IdleTime);
      break;
    case TRankKey::Scheduled:
      figures_.push_back(o.Scheduled);
      break;
    case TRankKey::Cancelled:
      figures_.push_back(o.Cancelled);
      break;
    case TRankKey::PlannedTime:
      figures_.push_back(o.PlannedTime);
      break;
    case TRankKey::CancelledTime:
      figures_.push_back(o.CancelledTime);
      break;
    case TRankKey::PAnyOvertime:
      // No risk figures gives NaN, which OrderedBits sorts last.
      figures_.push_back(risk ? risk->PAnyOvertime : std::nan(""));
      break;
    case TRankKey::ExpectedOvertime:
      figures_.push_back(risk ? risk->ExpectedOvertime : std::nan(""));
      break;
    }
  }
  if (c == TClass::Invalid) {
    // The distance to feasibility: variant A allows no overtime, B no cancellation.
    distances_.push_back(variant_ == 0 ? o.Overtime : o.Cancelled);
    distances_.push_back(variant_ == 0 ? 0.0 : o.CancelledTime);
  }
}

// Each group of next is found or created here by path, and its entries are remapped to it. The
// file offset is added above the class bits: file 3 with offset 5 becomes file 8. Figures and
// distances are appended unchanged, which keeps them in step only when both rankings hold the same
// keys. next is left empty with its variant and keys; both must be unfinished.
void Ranking::Absorb(Ranking &next, uint32_t fileOffset) {
  std::vector<uint32_t> group(next.groups_.size());
  for (size_t k = 0; k < next.groups_.size(); ++k)
    group[k] = GroupOf(next.groups_[k].InstancePath, next.groups_[k].Instance);
  for (TEntry e : next.entries_) {
    e.Group = group[e.Group];
    e.FileAndClass += fileOffset << 2;
    entries_.push_back(e);
  }
  figures_.insert(figures_.end(), next.figures_.begin(), next.figures_.end());
  distances_.insert(distances_.end(), next.distances_.begin(), next.distances_.end());
  next = Ranking(next.variant_, next.keys_);
}

// Judged by the first key's direction alone.
bool Ranking::FirstBetter(double a, double b) const {
  const int c = Compare(a, b);
  return keys_.front().Descending ? c > 0 : c < 0;
}

// Overtime with best 30 and own 60 scores 0.5; descending, own 8 against best 10 scores 0.8. A
// zero denominator scores 1 when both are 0, else 0.
double Ranking::ScoreOf(double own, double best) const {
  // best / own, ROADEF style; own / best for a key where larger is better.
  const double num = keys_.front().Descending ? own : best, den = keys_.front().Descending ? best : own;
  if (den == 0)
    return num == 0 ? 1.0 : 0.0;
  return num / den;
}

void Ranking::RankGroup(TGroup &g, const std::vector<uint32_t> &distanceOf) {
  // order points into order_ at this group's range, which Finish filled in arrival order.
  const size_t n = g.End - g.Begin, keys = keys_.size();
  uint32_t *const order = order_.data() + g.Begin;
  // Each entry's place as words compared in turn: its class, then its rank
  // keys (valid) or its distance to feasibility (invalid). Entry i of the
  // group is order[i] until the sort.
  const size_t words = 1 + std::max<size_t>(keys, 2);
  // A member buffer, reused for every group.
  std::vector<uint64_t> &key = sortKeys_;
  key.assign(n * words, 0);
  for (size_t i = 0; i < n; ++i) {
    uint64_t *const w = key.data() + i * words;
    const TClass c = entries_[order[i]].Class();
    w[0] = uint64_t(c);
    if (c == TClass::Valid) {
      for (size_t k = 0; k < keys; ++k)
        w[1 + k] = OrderedBits(Figure(order[i], k), keys_[k].Descending);
    } else if (c == TClass::Invalid) {
      const size_t d = 2 * size_t(distanceOf[order[i]]);
      w[1] = OrderedBits(distances_[d], false);
      w[2] = OrderedBits(distances_[d + 1], false);
    }
  }
  // Sorted are the places in the group; the entries follow.
  std::vector<uint32_t> place(n);
  std::iota(place.begin(), place.end(), 0u);
  // Ties on every word fall back to file, then line, then entry index, so the order never depends
  // on the sort's own tie handling.
  std::sort(place.begin(), place.end(), [&](uint32_t a, uint32_t b) {
    const uint64_t *const x = key.data() + a * words, *const y = key.data() + b * words;
    for (size_t k = 0; k < words; ++k)
      if (x[k] != y[k])
        return x[k] < y[k];
    // Equals: file order, then line order.
    const TEntry &p = entries_[order[a]], &q = entries_[order[b]];
    if (p.File() != q.File())
      return p.File() < q.File();
    if (p.Line != q.Line)
      return p.Line < q.Line;
    return order[a] < order[b];
  });
  // Equality on the key words only; file and line are not part of a rank.
  const auto same = [&](uint32_t a, uint32_t b) {
    return std::equal(key.data() + a * words, key.data() + (a + 1) * words, key.data() + b * words);
  };
  std::vector<uint32_t> entry(n);
  for (size_t i = 0; i < n; ++i)
    entry[i] = order[place[i]];
  g.Best.reset();
  // Valid entries sort first, so any valid entry would be at the top; with none, Best stays empty.
  if (n > 0 && entries_[entry[0]].Class() == TClass::Valid)
    g.Best = Figure(entry[0], 0);
  for (size_t i = 0; i < n; ++i) {
    order[i] = entry[i];
    const size_t at = g.Begin + i;
    // Equal entries share the rank of the first of them, and the next distinct one takes its place
    // number: keys 5, 5, 7 rank 1, 1, 3.
    ranks_[at] = i > 0 && same(place[i - 1], place[i]) ? ranks_[at - 1] : uint32_t(i + 1);
  }
}

// Every entry's file index must be below files.size().
void Ranking::Finish(std::vector<TRankedFile> files, const TBestKnown *bestKnown) {
  files_ = std::move(files);
  // The entries group by group, each group's in the order they came.
  for (TGroup &g : groups_)
    g.Begin = g.End = 0;
  // A counting sort: End first counts each group's entries, the prefix sums give each Begin, and
  // End then advances as entries are placed. Sizes 3 and 2 give Begins 0 and 3. Placing in
  // entries_ order keeps each group in arrival order.
  for (const TEntry &e : entries_)
    ++groups_[e.Group].End;
  size_t begin = 0;
  for (TGroup &g : groups_) {
    g.Begin = begin;
    begin += g.End;
    g.End = g.Begin;
  }
  order_.resize(entries_.size());
  std::vector<uint32_t> distanceOf(entries_.size());
  uint32_t invalid = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TEntry &e = entries_[i];
    order_[groups_[e.Group].End++] = uint32_t(i);
    // Invalid entries numbered in entries_ order, the order their distances were pushed.
    if (e.Class() == TClass::Invalid)
      distanceOf[i] = invalid++;
  }
  ranks_.assign(entries_.size(), 0);

  standings_.assign(files_.size(), {});
  for (size_t k = 0; k < files_.size(); ++k)
    standings_[k].File = uint32_t(k);
  // The last group each file was counted in, so only a file's first entry in rank order, its best,
  // adds to Answered, the rank and score sums and Best; Lines and Valid count every entry.
  std::vector<size_t> seenIn(files_.size(), SIZE_MAX);
  for (size_t gi = 0; gi < groups_.size(); ++gi) {
    TGroup &g = groups_[gi];
    RankGroup(g, distanceOf);
    g.BestKnown.reset();
    // Best-known values are looked up by instance name, not by path.
    if (bestKnown)
      if (const auto it = bestKnown->find(g.Instance); it != bestKnown->end())
        g.BestKnown = it->second;
    for (size_t at = g.Begin; at < g.End; ++at) {
      const TEntry &e = entries_[order_[at]];
      const uint32_t file = e.File();
      TStanding &s = standings_[file];
      ++s.Lines;
      s.Valid += e.Class() == TClass::Valid;
      if (seenIn[file] == gi)
        continue;
      // The file's best entry here: its first in rank order.
      seenIn[file] = gi;
      ++s.Answered;
      s.RankSum += ranks_[at];
      s.ScoreSum += ScoreAt(g, at);
      s.Best += ranks_[at] == 1;
    }
  }
  // A file's score is its score sum over all instances, answered or not.
  const double instances = double(groups_.size());
  const auto score = [&](const TStanding &s) { return instances > 0 ? s.ScoreSum / instances : 0.0; };
  // Higher score first; then files with a mean rank before those without, lower mean rank first;
  // then file index. Ranks are then 1 to n, never shared.
  std::sort(standings_.begin(), standings_.end(), [&](const TStanding &a, const TStanding &b) {
    if (const int c = Compare(score(a), score(b)); c != 0)
      return c > 0;
    const auto ma = a.MeanRank(), mb = b.MeanRank();
    if (ma.has_value() != mb.has_value())
      return ma.has_value();
    if (ma && *ma != *mb)
      return *ma < *mb;
    return a.File < b.File;
  });
  for (size_t k = 0; k < standings_.size(); ++k)
    standings_[k].Rank = int64_t(k + 1);
}

namespace {

// Writes an entry's pieces at a cursor into room made for the whole entry.
class TEntryWriter {
public:
  // No bounds are checked: the caller must make room for all that is written.
  explicit TEntryWriter(char *o) : o_(o) {}
  char *End() const { return o_; }
  template <size_t N> void Literal(const char (&text)[N]) {
    // N - 1 leaves out the literal's terminating zero.
    std::memcpy(o_, text, N - 1);
    o_ += N - 1;
  }
  void Put(const char *text) {
    const size_t n = std::strlen(text);
    std::memcpy(o_, text, n);
    o_ += n;
  }
  // Takes the 24 bytes as given, enough for any int64_t.
  void Integer(int64_t v) { o_ = std::to_chars(o_, o_ + 24, v).ptr; }
  void Real(double v) {
    if (std::isfinite(v)) {
      o_ = PutShortestReal(o_, v);
    } else {
      std::memcpy(o_, "null", 4);
      o_ += 4;
    }
  }

private:
  char *o_;
};

} // namespace

// One ranking object per instance, in group order, then one standing object per file, in standings
// order; each ends with a newline and is followed by objectDone, so a caller can pass on each
// finished object.
void Ranking::AppendJson(QByteArray &out, const std::function<void()> &objectDone) const {
  // Each file's names as JSON once, not once per entry.
  std::vector<QByteArray> fileJson(files_.size());
  for (size_t k = 0; k < files_.size(); ++k) {
    fileJson[k] = "{\"file\":";
    AppendJsonString(fileJson[k], files_[k].Name);
    AppendKey(fileJson[k], "path");
    AppendJsonString(fileJson[k], files_[k].Path);
  }
  // The most an entry's fixed part and one number take.
  constexpr qsizetype kFixedRoom = 256, kNumberRoom = kLongestShortestReal + 2;
  const char *const variant = variant_ == 0 ? "\"A\"" : "\"B\"";
  for (const TGroup &g : groups_) {
    out.append("{\"kind\":\"ranking\",\"instance\":");
    AppendJsonString(out, g.Instance);
    AppendKey(out, "instance_path");
    AppendJsonString(out, g.InstancePath);
    AppendKey(out, "variant");
    out.append(variant);
    AppendKey(out, "keys");
    out.append('[');
    for (size_t k = 0; k < keys_.size(); ++k) {
      if (k)
        out.append(',');
      AppendJsonString(out, KeyText(keys_[k]));
    }
    out.append(']');
    if (g.BestKnown) {
      AppendKey(out, "best_known");
      AppendJsonReal(out, *g.BestKnown);
    }
    AppendKey(out, "entries");
    out.append('[');
    for (size_t place = g.Begin; place < g.End; ++place) {
      const size_t i = place - g.Begin;
      const uint32_t idx = order_[place];
      const TEntry &e = entries_[idx];
      const TClass c = e.Class();
      const QByteArray &file = fileJson[e.File()];
      const qsizetype at = out.size();
      out.resize(at + 1 + file.size() + kFixedRoom + qsizetype(keys_.size() + 5) * kNumberRoom);
      char *const start = out.data() + at;
      if (i)
        *start = ',';
      // The file's object start is copied from the precomputed text; the entry's other members
      // close it.
      std::memcpy(start + (i ? 1 : 0), file.constData(), size_t(file.size()));
      TEntryWriter w(start + (i ? 1 : 0) + file.size());
      w.Literal(",\"line\":");
      w.Integer(e.Line);
      w.Literal(",\"rank\":");
      w.Integer(ranks_[place]);
      w.Literal(",\"class\":\"");
      w.Put(ClassName(int(c)));
      w.Literal("\"");
      if (c != TClass::Duplicate) {
        w.Literal(",\"values\":[");
        for (size_t k = 0; k < keys_.size(); ++k) {
          if (k)
            w.Literal(",");
          w.Real(Figure(idx, k));
        }
        w.Literal("]");
      }
      // A duplicate's first figure is the 0 Outcome stored; only its score uses it.
      const double first = Figure(idx, 0);
      if (c == TClass::Valid) {
        // A valid entry means Best is set. Best 30 and own 45 give gap 15 and gap_pct 50; gap_pct
        // is left out when the best is 0.
        const double gap = first - *g.Best;
        w.Literal(",\"gap\":");
        w.Real(gap);
        if (*g.Best != 0) {
          w.Literal(",\"gap_pct\":");
          w.Real(100 * gap / *g.Best);
        }
      }
      w.Literal(",\"score\":");
      w.Real(ScoreAt(g, place));
      if (c == TClass::Valid && g.BestKnown) {
        w.Literal(",\"gap_best_known\":");
        w.Real(first - *g.BestKnown);
        w.Literal(",\"beats_best_known\":");
        w.Put(FirstBetter(first, *g.BestKnown) ? "true" : "false");
      }
      w.Literal("}");
      out.resize(w.End() - out.constData());
    }
    out.append("]}\n");
    if (objectDone)
      objectDone();
  }
  // The same score as the standings sort uses.
  const double instances = double(groups_.size());
  for (const TStanding &s : standings_) {
    const TRankedFile &file = files_[s.File];
    out.append("{\"kind\":\"standing\",\"file\":");
    AppendJsonString(out, file.Name);
    AppendKey(out, "path");
    AppendJsonString(out, file.Path);
    AppendKey(out, "rank");
    AppendInt(out, s.Rank);
    AppendKey(out, "lines");
    AppendInt(out, s.Lines);
    AppendKey(out, "valid");
    AppendInt(out, s.Valid);
    AppendKey(out, "best");
    AppendInt(out, s.Best);
    if (const auto m = s.MeanRank()) {
      AppendKey(out, "mean_rank");
      AppendJsonReal(out, *m);
    }
    AppendKey(out, "score");
    AppendJsonReal(out, instances > 0 ? s.ScoreSum / instances : 0.0);
    out.append("}\n");
    if (objectDone)
      objectDone();
  }
}

void Ranking::AppendStandingsCsv(QByteArray &out) const {
  // Lines end in CRLF; mean_rank is left empty when there is none, and a non-finite figure gives
  // an empty field.
  out.append("rank,file,path,lines,valid,best,mean_rank,score\r\n");
  const double instances = double(groups_.size());
  for (const TStanding &s : standings_) {
    const TRankedFile &file = files_[s.File];
    AppendInt(out, s.Rank);
    out.append(',');
    AppendCsvTextCell(out, file.Name);
    out.append(',');
    AppendCsvTextCell(out, file.Path);
    for (const int64_t v : {s.Lines, s.Valid, s.Best}) {
      out.append(',');
      AppendInt(out, v);
    }
    out.append(',');
    if (const auto m = s.MeanRank())
      AppendPlainReal(out, *m);
    out.append(',');
    AppendPlainReal(out, instances > 0 ? s.ScoreSum / instances : 0.0);
    out.append("\r\n");
  }
}

// Each instance's best first-key value joins the given values, replacing a given one only when
// FirstBetter prefers it; instances with no valid line add nothing. The output has the header and
// two-field rows that ParseBestKnown reads.
QByteArray Ranking::BestKnownCsv(const TBestKnown &given) const {
  TBestKnown merged = given;
  for (const TGroup &g : groups_) {
    if (!g.Best)
      continue;
    auto [it, added] = merged.try_emplace(g.Instance, *g.Best);
    if (!added && FirstBetter(*g.Best, it->second))
      it->second = *g.Best;
  }
  QByteArray out("instance,value\r\n");
  for (const auto &[name, value] : merged) {
    AppendCsvField(out, name);
    out.append(',');
    AppendPlainReal(out, value);
    out.append("\r\n");
  }
  return out;
}

void Ranking::AppendLeaderboardHtml(QByteArray &out) const {
  QByteArray keyList;
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (k)
      keyList.append(", ");
    keyList.append("<code>");
    AppendHtml(keyList, RankKeyName(keys_[k].Key));
    keyList.append("</code>");
    if (keys_[k].Descending)
      keyList.append(" (larger is better)");
  }
  const double instances = double(groups_.size());
  // The text under the heading is built from the keys and the variant, so it states the rules the
  // ranking used.
  out.append("<h2 id=\"leaderboard\">Leaderboard</h2>\n<p>Every instance's lines ranked: valid lines first, by ");
  out.append(keyList);
  out.append(variant_ == 0 ? "; then invalid lines, the least overtime first; "
                           : "; then invalid lines, the fewest cancelled surgeries (then the least cancelled time) "
                             "first; ");
  out.append("then lines that plan a surgery twice. Equal lines share a rank. A line's score is the best valid "
             "value of the first key over its own (0 for an invalid line); a file's score is the mean over all ");
  AppendInt(out, int64_t(groups_.size()));
  out.append(" instances of its best line's score, 0 where it has none. A column header sorts the standings.</p>\n");
  out.append("<table id=\"standings-table\" class=\"sortable\">\n<thead>\n<tr><th scope=\"col\" class=\"n\">Rank</th>"
             "<th scope=\"col\">File</th><th scope=\"col\">Path</th><th scope=\"col\" class=\"n\">Lines</th>"
             "<th scope=\"col\" class=\"n\">Valid</th><th scope=\"col\" class=\"n\">Best</th>"
             "<th scope=\"col\" class=\"n\">Mean rank</th><th scope=\"col\" class=\"n\">Score</th></tr>\n"
             "</thead>\n<tbody>\n");
  // Cell and row end tags are left out, as HTML closes an open cell at the next cell and a row at
  // the next row.
  for (const TStanding &s : standings_) {
    const TRankedFile &file = files_[s.File];
    out.append("<tr><td class=\"n\">");
    AppendInt(out, s.Rank);
    out.append("<td>");
    AppendHtml(out, file.Name);
    out.append("<td>");
    AppendHtml(out, file.Path);
    for (const int64_t v : {s.Lines, s.Valid, s.Best}) {
      out.append("<td class=\"n\">");
      AppendInt(out, v);
    }
    // No mean rank: an empty cell keeps the columns under their headers.
    if (const auto m = s.MeanRank())
      AppendNumberCell(out, *m, TShown::Decimals2);
    else
      out.append("<td class=\"n\">");
    AppendNumberCell(out, instances > 0 ? s.ScoreSum / instances : 0.0, TShown::Decimals3);
    out.append("</tr>\n");
  }
  if (standings_.empty())
    out.append("<tr><td colspan=\"8\">No solution file was reached.</tr>\n");
  out.append("</tbody>\n</table>\n<script>");
  out.append(kStandingsScript);
  out.append("</script>\n");
  if (groups_.empty())
    out.append("<p>No line was judged.</p>\n");

  for (size_t gi = 0; gi < groups_.size(); ++gi) {
    const TGroup &g = groups_[gi];
    // Section ids count instances from 1.
    out.append("<section class=\"ranking\" id=\"ranking-");
    AppendInt(out, int64_t(gi + 1));
    out.append("\">\n<h3>Instance ");
    AppendHtml(out, g.Instance);
    out.append("</h3>\n<p class=\"path\">");
    AppendHtml(out, g.InstancePath);
    if (g.BestKnown) {
      out.append("; best known ");
      AppendPlainReal(out, *g.BestKnown);
    }
    out.append("</p>\n<table class=\"ranking\">\n<thead>\n<tr><th scope=\"col\" class=\"n\">Rank</th>"
               "<th scope=\"col\">File</th><th scope=\"col\" class=\"n\">Line</th><th scope=\"col\">Class</th>");
    for (const TRankKeyChoice &k : keys_) {
      out.append("<th scope=\"col\" class=\"n\">");
      AppendHtml(out, RankKeyName(k.Key));
      out.append("</th>");
    }
    out.append("<th scope=\"col\" class=\"n\">Gap</th><th scope=\"col\" class=\"n\">Gap %</th>"
               "<th scope=\"col\" class=\"n\">Score</th>");
    if (g.BestKnown)
      out.append("<th scope=\"col\" class=\"n\">Gap to best known</th><th scope=\"col\">Beats it</th>");
    out.append("</tr>\n</thead>\n<tbody>\n");
    // Every row has as many cells as the header, with empty cells for what a class lacks: no
    // figures for a duplicate, gaps only for a valid line, a gap percentage only when the best is
    // non-zero.
    for (size_t at = g.Begin; at < g.End; ++at) {
      const uint32_t idx = order_[at];
      const TClass c = entries_[idx].Class();
      const double first = Figure(idx, 0);
      out.append(c == TClass::Valid     ? "<tr><td class=\"n\">"
                 : c == TClass::Invalid ? "<tr class=\"invalid\"><td class=\"n\">"
                                        : "<tr class=\"duplicate\"><td class=\"n\">");
      AppendInt(out, ranks_[at]);
      out.append("<td>");
      AppendHtml(out, files_[entries_[idx].File()].Name);
      out.append("<td class=\"n\">");
      AppendInt(out, entries_[idx].Line);
      out.append("<td>");
      out.append(ClassName(int(c)));
      // Writes either a rounded number cell or an empty one.
      const auto cell = [&out](bool shown, double v, TShown how) {
        if (shown)
          AppendNumberCell(out, v, how);
        else
          out.append("<td class=\"n\">");
      };
      for (size_t k = 0; k < keys_.size(); ++k)
        cell(c != TClass::Duplicate, Figure(idx, k), ShownAs(keys_[k].Key));
      const TShown firstShown = ShownAs(keys_[0].Key);
      cell(c == TClass::Valid, first - *g.Best, firstShown);
      cell(c == TClass::Valid && *g.Best != 0, 100 * (first - *g.Best) / *g.Best, TShown::Decimals2);
      cell(true, ScoreAt(g, at), TShown::Decimals3);
      if (g.BestKnown) {
        cell(c == TClass::Valid, first - *g.BestKnown, firstShown);
        out.append("<td>");
        if (c == TClass::Valid)
          out.append(FirstBetter(first, *g.BestKnown) ? "beats it" : "no");
      }
      out.append("</tr>\n");
    }
    out.append("</tbody>\n</table>\n</section>\n");
  }
}
