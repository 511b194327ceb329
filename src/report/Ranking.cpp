#include "report/Ranking.h"

#include "io/TextFiles.h"
#include "report/HtmlReport.h"
#include "report/OutcomeCsv.h"
#include "report/OutcomeJson.h"
#include "utils/NumberFormat.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace {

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

QString KeyText(const TRankKeyChoice &k) {
  return (k.Descending ? QStringLiteral("-") : QString()) + RankKeyName(k.Key).toString();
}

// A total order on the figures, NaN last, so that sorting stays sound whatever a figure holds.
int Compare(double a, double b) {
  if (a < b)
    return -1;
  if (a > b)
    return 1;
  const bool nanA = std::isnan(a), nanB = std::isnan(b);
  return int(nanA) - int(nanB);
}

void AppendInt(QByteArray &out, int64_t v) {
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

void AppendKey(QByteArray &out, const char *key) {
  out.append(",\"");
  out.append(key);
  out.append("\":");
}

QStringView Trimmed(QStringView s) {
  while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
    s = s.mid(1);
  while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
    s.chop(1);
  return s;
}

// Splits one line into RFC 4180 fields. Returns what is wrong, or an empty string.
QString SplitCsvLine(QStringView line, QStringList &fields) {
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
    ++i; // the comma
  }
}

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
var rows=Array.prototype.slice.call(body.rows).map(function(r,i){var s=r.cells[c].textContent;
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

const char *ClassName(int c) {
  static const char *const kNames[] = {"valid", "invalid", "duplicate"};
  return kNames[c];
}

} // namespace

QStringView RankKeyName(TRankKey key) {
  for (const TKeyName &k : kKeyNames)
    if (k.Key == key)
      return QStringView(k.Name);
  return {};
}

bool IsRiskKey(TRankKey key) { return key == TRankKey::PAnyOvertime || key == TRankKey::ExpectedOvertime; }

std::vector<TRankKeyChoice> DefaultRankKeys(int variant) {
  if (variant == 0)
    return {{TRankKey::Cancelled, false}, {TRankKey::CancelledTime, false}, {TRankKey::IdleTime, false}};
  return {{TRankKey::Overtime, false}, {TRankKey::IdleTime, false}};
}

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

int64_t Ranking::Entries() const {
  int64_t n = 0;
  for (const TGroup &g : groups_)
    n += int64_t(g.Entries.size());
  return n;
}

Ranking::TGroup &Ranking::GroupOf(QStringView instancePath, QStringView instance) {
  // Lines of one instance often come one after another.
  if (last_ < groups_.size() && SameText(groups_[last_].InstancePath, instancePath))
    return groups_[last_];
  lookup_.Path.resize(instancePath.size());
  std::copy(instancePath.begin(), instancePath.end(), lookup_.Path.begin());
  if (const auto it = groupOf_.constFind(lookup_); it != groupOf_.constEnd()) {
    last_ = it.value();
    return groups_[last_];
  }
  last_ = groups_.size();
  TGroup g;
  g.Instance = instance.toString();
  g.InstancePath = instancePath.toString();
  groupOf_.insert(TPathKey{g.InstancePath}, last_);
  groups_.push_back(std::move(g));
  return groups_[last_];
}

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
  TGroup &g = GroupOf(o.InstancePath, o.Instance);
  g.Entries.push_back({file, c, o.Line});
  const size_t at = g.Figures.size();
  g.Figures.resize(at + Stride(), 0.0);
  if (c == TClass::Duplicate)
    return; // such a line has no figures
  double *f = g.Figures.data() + at;
  for (const TRankKeyChoice &k : keys_) {
    switch (k.Key) {
    case TRankKey::Overtime:
      *f++ = o.Overtime;
      break;
    case TRankKey::IdleTime:
      *f++ = o.IdleTime;
      break;
    case TRankKey::Scheduled:
      *f++ = o.Scheduled;
      break;
    case TRankKey::Cancelled:
      *f++ = o.Cancelled;
      break;
    case TRankKey::PlannedTime:
      *f++ = o.PlannedTime;
      break;
    case TRankKey::CancelledTime:
      *f++ = o.CancelledTime;
      break;
    case TRankKey::PAnyOvertime:
      *f++ = risk ? risk->PAnyOvertime : std::nan("");
      break;
    case TRankKey::ExpectedOvertime:
      *f++ = risk ? risk->ExpectedOvertime : std::nan("");
      break;
    }
  }
  // The distance to feasibility: variant A allows no overtime, B no cancellation.
  if (variant_ == 0) {
    f[0] = o.Overtime;
  } else {
    f[0] = o.Cancelled;
    f[1] = o.CancelledTime;
  }
}

void Ranking::Absorb(Ranking &next, uint32_t fileOffset) {
  for (TGroup &from : next.groups_) {
    const auto it = groupOf_.constFind(TPathKey{from.InstancePath});
    if (it == groupOf_.constEnd()) {
      groupOf_.insert(TPathKey{from.InstancePath}, groups_.size());
      for (TEntry &e : from.Entries)
        e.File += fileOffset;
      groups_.push_back(std::move(from));
      continue;
    }
    TGroup &to = groups_[it.value()];
    for (TEntry e : from.Entries) {
      e.File += fileOffset;
      to.Entries.push_back(e);
    }
    to.Figures.insert(to.Figures.end(), from.Figures.begin(), from.Figures.end());
  }
  next.groups_.clear();
  next.groupOf_.clear();
  next.last_ = SIZE_MAX;
  last_ = SIZE_MAX;
}

bool Ranking::FirstBetter(double a, double b) const {
  const int c = Compare(a, b);
  return keys_.front().Descending ? c > 0 : c < 0;
}

double Ranking::ScoreOf(double own, double best) const {
  // best / own, ROADEF style; own / best for a key where larger is better.
  const double num = keys_.front().Descending ? own : best, den = keys_.front().Descending ? best : own;
  if (den == 0)
    return num == 0 ? 1.0 : 0.0;
  return num / den;
}

void Ranking::RankGroup(TGroup &g) {
  const size_t n = g.Entries.size(), keys = keys_.size();
  // Negative when entry a ranks before b, 0 when they share a rank.
  const auto order = [&](uint32_t a, uint32_t b) {
    const TEntry &x = g.Entries[a], &y = g.Entries[b];
    if (x.Class != y.Class)
      return x.Class < y.Class ? -1 : 1;
    const double *fx = FiguresOf(g, a), *fy = FiguresOf(g, b);
    if (x.Class == TClass::Valid) {
      for (size_t k = 0; k < keys; ++k)
        if (const int c = Compare(fx[k], fy[k]); c != 0)
          return keys_[k].Descending ? -c : c;
    } else if (x.Class == TClass::Invalid) {
      for (size_t k = keys; k < keys + 2; ++k)
        if (const int c = Compare(fx[k], fy[k]); c != 0)
          return c;
    }
    return 0;
  };
  g.Order.resize(n);
  std::iota(g.Order.begin(), g.Order.end(), 0u);
  std::sort(g.Order.begin(), g.Order.end(), [&](uint32_t a, uint32_t b) {
    if (const int c = order(a, b); c != 0)
      return c < 0;
    const TEntry &x = g.Entries[a], &y = g.Entries[b];
    if (x.File != y.File)
      return x.File < y.File;
    if (x.Line != y.Line)
      return x.Line < y.Line;
    return a < b;
  });
  g.Best.reset();
  if (n > 0 && g.Entries[g.Order[0]].Class == TClass::Valid)
    g.Best = FiguresOf(g, g.Order[0])[0];
  for (size_t i = 0; i < n; ++i) {
    TEntry &e = g.Entries[g.Order[i]];
    e.Rank = i > 0 && order(g.Order[i - 1], g.Order[i]) == 0 ? g.Entries[g.Order[i - 1]].Rank : int64_t(i + 1);
    e.Score = e.Class == TClass::Valid ? ScoreOf(FiguresOf(g, g.Order[i])[0], *g.Best) : 0.0;
  }
}

void Ranking::Finish(std::vector<TRankedFile> files, const TBestKnown *bestKnown) {
  files_ = std::move(files);
  standings_.assign(files_.size(), {});
  for (size_t k = 0; k < files_.size(); ++k)
    standings_[k].File = uint32_t(k);
  std::vector<size_t> seenIn(files_.size(), SIZE_MAX);
  for (size_t gi = 0; gi < groups_.size(); ++gi) {
    TGroup &g = groups_[gi];
    RankGroup(g);
    g.BestKnown.reset();
    if (bestKnown)
      if (const auto it = bestKnown->find(g.Instance); it != bestKnown->end())
        g.BestKnown = it->second;
    for (const uint32_t i : g.Order) {
      const TEntry &e = g.Entries[i];
      TStanding &s = standings_[e.File];
      ++s.Lines;
      s.Valid += e.Class == TClass::Valid;
      if (seenIn[e.File] == gi)
        continue;
      // The file's best entry here: its first in rank order.
      seenIn[e.File] = gi;
      ++s.Answered;
      s.RankSum += e.Rank;
      s.ScoreSum += e.Score;
      s.Best += e.Rank == 1;
    }
  }
  const double instances = double(groups_.size());
  const auto score = [&](const TStanding &s) { return instances > 0 ? s.ScoreSum / instances : 0.0; };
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

void Ranking::AppendJson(QByteArray &out) const {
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
    for (size_t i = 0; i < g.Order.size(); ++i) {
      const uint32_t idx = g.Order[i];
      const TEntry &e = g.Entries[idx];
      const TRankedFile &file = files_[e.File];
      out.append(i ? ",{\"file\":" : "{\"file\":");
      AppendJsonString(out, file.Name);
      AppendKey(out, "path");
      AppendJsonString(out, file.Path);
      AppendKey(out, "line");
      AppendInt(out, e.Line);
      AppendKey(out, "rank");
      AppendInt(out, e.Rank);
      AppendKey(out, "class");
      out.append('"');
      out.append(ClassName(int(e.Class)));
      out.append('"');
      const double *f = FiguresOf(g, idx);
      if (e.Class != TClass::Duplicate) {
        AppendKey(out, "values");
        out.append('[');
        for (size_t k = 0; k < keys_.size(); ++k) {
          if (k)
            out.append(',');
          AppendJsonReal(out, f[k]);
        }
        out.append(']');
      }
      if (e.Class == TClass::Valid) {
        const double gap = f[0] - *g.Best;
        AppendKey(out, "gap");
        AppendJsonReal(out, gap);
        if (*g.Best != 0) {
          AppendKey(out, "gap_pct");
          AppendJsonReal(out, 100 * gap / *g.Best);
        }
      }
      AppendKey(out, "score");
      AppendJsonReal(out, e.Score);
      if (e.Class == TClass::Valid && g.BestKnown) {
        AppendKey(out, "gap_best_known");
        AppendJsonReal(out, f[0] - *g.BestKnown);
        AppendKey(out, "beats_best_known");
        out.append(FirstBetter(f[0], *g.BestKnown) ? "true" : "false");
      }
      out.append('}');
    }
    out.append("]}\n");
  }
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
  }
}

void Ranking::AppendStandingsCsv(QByteArray &out) const {
  out.append("rank,file,path,lines,valid,best,mean_rank,score\r\n");
  const double instances = double(groups_.size());
  for (const TStanding &s : standings_) {
    const TRankedFile &file = files_[s.File];
    AppendInt(out, s.Rank);
    out.append(',');
    AppendCsvField(out, file.Name);
    out.append(',');
    AppendCsvField(out, file.Path);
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
    out.append("<td class=\"n\">");
    if (const auto m = s.MeanRank())
      AppendPlainReal(out, *m);
    out.append("<td class=\"n\">");
    AppendPlainReal(out, instances > 0 ? s.ScoreSum / instances : 0.0);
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
    for (const uint32_t idx : g.Order) {
      const TEntry &e = g.Entries[idx];
      const double *f = FiguresOf(g, idx);
      out.append(e.Class == TClass::Valid     ? "<tr><td class=\"n\">"
                 : e.Class == TClass::Invalid ? "<tr class=\"invalid\"><td class=\"n\">"
                                              : "<tr class=\"duplicate\"><td class=\"n\">");
      AppendInt(out, e.Rank);
      out.append("<td>");
      AppendHtml(out, files_[e.File].Name);
      out.append("<td class=\"n\">");
      AppendInt(out, e.Line);
      out.append("<td>");
      out.append(ClassName(int(e.Class)));
      for (size_t k = 0; k < keys_.size(); ++k) {
        out.append("<td class=\"n\">");
        if (e.Class != TClass::Duplicate)
          AppendPlainReal(out, f[k]);
      }
      out.append("<td class=\"n\">");
      if (e.Class == TClass::Valid)
        AppendPlainReal(out, f[0] - *g.Best);
      out.append("<td class=\"n\">");
      if (e.Class == TClass::Valid && *g.Best != 0)
        AppendPlainReal(out, 100 * (f[0] - *g.Best) / *g.Best);
      out.append("<td class=\"n\">");
      AppendPlainReal(out, e.Score);
      if (g.BestKnown) {
        out.append("<td class=\"n\">");
        if (e.Class == TClass::Valid)
          AppendPlainReal(out, f[0] - *g.BestKnown);
        out.append("<td>");
        if (e.Class == TClass::Valid)
          out.append(FirstBetter(f[0], *g.BestKnown) ? "beats it" : "no");
      }
      out.append("</tr>\n");
    }
    out.append("</tbody>\n</table>\n</section>\n");
  }
}
