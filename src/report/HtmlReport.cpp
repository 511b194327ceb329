/*
 * Builds a self-contained HTML report of a check run: a summary table, a sortable table with one
 * row per solution line, and SVG bar charts of selected lines. Outcome is called once per line; it
 * records a TRow and uses reference counts on shared TChart objects to decide which lines keep a
 * chart. Those are each invalid line up to the chart limit, plus the best and the worst line of
 * each instance. Absorb merges a report built for a later file into this one, shifting row numbers
 * and re-running the best/worst contest. Render then writes everything in one pass, numbering the
 * charts in row order.
 */
#include "report/HtmlReport.h"

#include "risk/Risk.h"
#include "utils/Failure.h"
#include "utils/NumberFormat.h"
#include "utils/Utf8.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <utility>

// Escapes text for both HTML content and attribute values. Printable ASCII other than the five
// markup characters is copied byte by byte; everything else is decoded as a code point first.
void AppendHtml(QByteArray &out, QStringView s) {
  for (qsizetype i = 0; i < s.size();) {
    const char16_t u = s[i].unicode();
    if (u >= 0x20 && u < 0x7F && u != u'&' && u != u'<' && u != u'>' && u != u'"' && u != u'\'') {
      out.append(char(u));
      ++i;
      continue;
    }
    // The loop relies on NextCodePoint to advance i past the code point it returns, since i is not
    // incremented on this path.
    char32_t c = NextCodePoint(s, i);
    switch (c) {
    case U'&':
      out.append("&amp;");
      continue;
    case U'<':
      out.append("&lt;");
      continue;
    case U'>':
      out.append("&gt;");
      continue;
    case U'"':
      out.append("&quot;");
      continue;
    case U'\'':
      out.append("&#39;");
      continue;
    default:
      break;
    }
    // Tab and newline are kept. Other C0 controls, DEL and C1 controls become the replacement
    // character.
    const bool control = (c < 0x20 && c != U'\t' && c != U'\n') || (c >= 0x7F && c < 0xA0);
    // Catches U+FDD0..U+FDEF and every code point whose low 16 bits are FFFE or FFFF. Example:
    // 0x1FFFF & 0xFFFE is 0xFFFE.
    const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
    if (control || nonCharacter)
      c = kReplacementCharacter;
    // Four bytes hold the longest UTF-8 sequence; PutUtf8 returns the end of what it wrote.
    char buf[4];
    out.append(buf, PutUtf8(buf, c) - buf);
  }
}

namespace {

using TRow = HtmlReport::TRow;
using TChart = HtmlReport::TChart;
using TChartOR = HtmlReport::TChartOR;

// A line is better with less overtime, then less idle time; ties keep the earlier line.
bool Better(const TRow &a, const TRow &b) {
  return a.Overtime < b.Overtime || (a.Overtime == b.Overtime && a.IdleTime < b.IdleTime);
}
// The mirror of Better: two rows with equal overtime and idle time are neither better nor worse,
// so the earlier row stays.
bool Worse(const TRow &a, const TRow &b) {
  return a.Overtime > b.Overtime || (a.Overtime == b.Overtime && a.IdleTime > b.IdleTime);
}

void AppendInt(QByteArray &out, int64_t v) {
  char buf[24];
  char *const end = buf + sizeof buf;
  char *p = end;
  // Takes the magnitude in unsigned arithmetic, so the most negative int64 still converts: its
  // magnitude fits a uint64 but not an int64.
  uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  // The do-while writes "0" for zero. The 24-byte buffer holds the 20 digits of the largest uint64
  // plus a sign.
  do {
    *--p = char('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0)
    *--p = '-';
  out.append(p, end - p);
}

// Non-finite values are written as 0, so the output never holds "inf" or "nan".
void AppendReal(QByteArray &out, double v) { AppendShortestReal(out, std::isfinite(v) ? v : 0.0); }

// A figure for people to read in a chart: at most `decimals` decimals (up
// to 4), trailing zeros dropped; beyond 1e12 the shortest text.
void AppendRounded(QByteArray &out, double v, int decimals) {
  static constexpr int64_t kScale[] = {1, 10, 100, 1000, 10000};
  // Non-finite values go through AppendReal as 0; magnitudes of 1e12 or more get the shortest
  // text, since scaling them could overflow int64.
  if (!std::isfinite(v) || std::fabs(v) >= 1e12) {
    AppendReal(out, v);
    return;
  }
  const int64_t scale = kScale[std::clamp(decimals, 0, 4)];
  // The magnitude is rounded and the sign added afterwards, and only for nonzero units, so -0.001
  // at two decimals gives "0", not "-0". Example: -3.25 at one decimal gives units 33, written as
  // "-3.3".
  int64_t units = std::llround(std::fabs(v) * double(scale));
  if (units != 0 && v < 0)
    out.append('-');
  AppendInt(out, units / scale);
  int64_t fraction = units % scale;
  if (fraction == 0)
    return;
  char buf[8];
  int n = 0;
  // Writes exactly log10(scale) fraction digits, zero-padded. Example: 1.5 at two decimals gives
  // units 150, fraction 50, digits "50", which are then trimmed to "1.5".
  for (int64_t d = scale / 10; d > 0; d /= 10) {
    buf[n++] = char('0' + fraction / d);
    fraction %= d;
  }
  // The fraction is nonzero here, so at least one nonzero digit remains and the trim stops.
  while (buf[n - 1] == '0')
    --n;
  out.append('.');
  out.append(buf, n);
}

void AppendPercent(QByteArray &out, double p) {
  // A probability of 0.1234 becomes "12.3%".
  AppendRounded(out, 100 * p, 1);
  out.append('%');
}

// A time in the lines table: two decimals, never in e-notation.
void AppendTime(QByteArray &out, double v) { out += QByteArray::number(std::isfinite(v) ? v : 0.0, 'f', 2); }

// A probability in the lines table: a percentage to three significant
// digits, never in e-notation; below a millionth, an upper bound.
void AppendProbability(QByteArray &out, double p) {
  const double percent = 100 * p;
  // Also catches negative values and NaN, which all show as "0%".
  if (!(percent > 0)) {
    out += "0%";
    return;
  }
  // Written with the entity, since the text goes straight into HTML.
  if (percent < 0.0001) {
    out += "&lt;0.0001%";
    return;
  }
  // Values at or above 0.0001 percent and capped at 100 always format without an exponent under
  // 'g' with three digits, which keeps the promise of no e-notation.
  out += QByteArray::number(std::min(percent, 100.0), 'g', 3);
  out += '%';
}

// A table cell showing a rounded real, with the exact value kept in its
// title for sorting and for hovering; the title is left out where the text
// shown is the exact value.
void AppendRealCell(QByteArray &out, double v, void (*shown)(QByteArray &, double)) {
  // The sorting script reads a cell's title before its text, so numeric sorts use the exact value
  // even when the cell shows a rounded one.
  QByteArray exact, text;
  AppendReal(exact, v);
  shown(text, v);
  bool plain = false;
  // The title is also skipped when the shown text parses back to the same double, as with 2.50 for
  // 2.5.
  if (text == exact || (text.toDouble(&plain) == v && plain)) {
    // The cell's end tag is omitted, like every cell in the lines table.
    out += "<td>";
  } else {
    out += "<td title=\"";
    out += exact;
    out += "\">";
  }
  out += text;
}

QString StatusText(const TRow &row) { return OutcomeKindName(row.Kind).toString(); }

// The lines table is laid out as blocks of rows with fixed column widths
// (a browser keeps the table's meaning), so a browser lays out and paints
// only the blocks of rows near the screen, and of the charts only those near
// it (their captions and titles always): a table of 20,000 rows laid out as
// a table costs seconds on opening and on every sort.
const char kStyle[] = R"css(
body{font-family:"DejaVu Sans",Arial,sans-serif;margin:1.5em;color:#111;background:#fff}
h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.5em}
table{border-collapse:collapse;margin:.5em 0}
th,td{border:1px solid #bbb;padding:.2em .5em;text-align:left}
td.n{text-align:right;font-variant-numeric:tabular-nums}
#lines-table{display:block;width:max-content;font-size:.85em;line-height:1.35;border-top:1px solid #bbb}
#lines-table thead{display:block;position:sticky;top:0;z-index:1;background:#e8e8e8}
#lines-table tbody{display:block;--rows:250;content-visibility:auto;contain-intrinsic-block-size:auto calc(var(--rows) * (1.75em + 1px))}
#lines-table tr{display:flex;border-left:1px solid #bbb}
#lines-table th,#lines-table td{flex:none;box-sizing:border-box;width:6.3em;padding:.2em .35em;border:0;border-right:1px solid #bbb;border-bottom:1px solid #bbb;text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
#lines-table th{white-space:normal;overflow-wrap:normal}
#lines-table tr>:nth-child(1){width:7.5em}#lines-table tr>:nth-child(2){width:3.6em}#lines-table tr>:nth-child(3){width:6.2em}
#lines-table tr>:nth-child(4){width:7.6em}#lines-table tr>:nth-child(7),#lines-table tr>:nth-child(8),#lines-table tr>:nth-child(10){width:6.9em}
#lines-table tr>:nth-child(12):not(:nth-last-child(-n+2)){width:6.4em}
#lines-table tr>:nth-child(11){width:3.2em}#lines-table tr>:nth-last-child(2){width:10.5em}#lines-table tr>:last-child{width:4.6em}
#lines-table tr>:nth-child(1),#lines-table tr>:nth-child(3),#lines-table tr>:nth-child(4),#lines-table tr>:nth-last-child(-n+2){text-align:left;white-space:normal;overflow-wrap:anywhere}
#lines-table tbody tr.invalid{background:#fde2d3}
#lines-table tbody tr.message{background:#f0f0f0}
table.ranking tr.invalid{background:#fde2d3}table.ranking tr.duplicate{background:#e4e4e4}
section.ranking{content-visibility:auto;contain-intrinsic-block-size:auto 12em}
section.ranking h3{font-size:1em;margin:1.2em 0 .2em}p.path{margin:0;font-size:.85em;color:#444}
thead th button{font:inherit;font-weight:bold;text-align:inherit;background:none;border:0;padding:0;cursor:pointer}
thead th[aria-sort=ascending] button::after{content:" \25B2"}
thead th[aria-sort=descending] button::after{content:" \25BC"}
p.failure{border:2px solid #a00;padding:.5em;background:#fee}
p.no-chart{border:1px dashed #888;padding:.5em}
figure{margin:1em 0;page-break-inside:avoid}
figure>svg{content-visibility:auto;max-width:100%;height:auto}
#summary-table th{font-weight:normal;color:#333}#summary-table td{overflow-wrap:anywhere}
figcaption{font-weight:bold;margin-bottom:.3em}
svg text{font-family:"DejaVu Sans",Arial,sans-serif;font-size:11px;fill:#111}
svg .s>rect{fill:#4a78b5}svg .s>rect:nth-child(even){fill:#8fb3e0}
svg .o>rect{fill:#c0392b}svg .o>rect:nth-child(even){fill:#e8a08f}
svg .s>rect,svg .o>rect{stroke:#fff;stroke-width:1}
svg .cap{stroke:#000;stroke-width:1.5;stroke-dasharray:6 3}
svg .w{stroke:#000;stroke-width:1.5;fill:none}
svg .ax{stroke:#666;stroke-width:1}
svg .grid{stroke:#ddd;stroke-width:1;fill:none}
.legend span{display:inline-block;margin-right:1.2em}
.sw{display:inline-block;width:1em;height:1em;vertical-align:middle;border:1px solid #333;margin-right:.3em}
)css";

// Sorting by a column's header: optional, the table reads the same without
// it. Each column's keys are read once; a sort orders row numbers, then puts
// the rows back into the same blocks, taken off the page meanwhile, so the
// browser lays the page out once per sort. Equal keys keep their order.
const char kScript[] = R"js(
(function(){
var t=document.getElementById("lines-table");if(!t)return;
var heads=t.tHead.rows[0].cells,bodies=Array.prototype.slice.call(t.tBodies),rows=[],sizes=[];
bodies.forEach(function(b){sizes.push(b.rows.length);for(var i=0;i<b.rows.length;++i)rows.push(b.rows[i]);});
var n=rows.length,order=[],keys=[];for(var i=0;i<n;++i)order.push(i);
function key(c){if(keys[c])return keys[c];
var num=heads[c].classList.contains("n"),k=new Array(n);
for(var i=0;i<n;++i){var e=rows[i].cells[c],s=e.title||e.textContent;k[i]=num?(s===""?-Infinity:+s):s;}
return keys[c]=k;}
function sortBy(c){var th=heads[c],dir=th.getAttribute("aria-sort")==="ascending"?-1:1,k=key(c),pos=new Array(n);
order.forEach(function(r,i){pos[r]=i;});
order.sort(function(a,b){var x=k[a],y=k[b];return x<y?-dir:x>y?dir:pos[a]-pos[b];});
Array.prototype.forEach.call(heads,function(h){h.removeAttribute("aria-sort");});
th.setAttribute("aria-sort",dir>0?"ascending":"descending");
var f=document.createDocumentFragment(),j=0;
bodies.forEach(function(b,m){t.removeChild(b);b.textContent="";
for(var e=j+sizes[m];j<e;++j)b.appendChild(rows[order[j]]);f.appendChild(b);});
t.appendChild(f);}
Array.prototype.forEach.call(heads,function(th,c){
var b=document.createElement("button");b.type="button";b.textContent=th.textContent;
th.textContent="";th.appendChild(b);b.addEventListener("click",function(){sortBy(c);});});
// A link ending in #sort=N opens the page sorted by column N.
var m=/^#sort=(\d+)$/.exec(location.hash);
if(m&&heads[+m[1]])sortBy(+m[1]);
})();
)js";

// Must match the style sheet's --rows default; a shorter last block states its own --rows instead.
constexpr size_t kBlockRows = 250;

} // namespace

HtmlReport::HtmlReport(int chartLimit, bool withRisk, ERiskMethod method)
    : chartLimit_(std::max(0, chartLimit)), withRisk_(withRisk), method_(method) {}

HtmlReport::~HtmlReport() = default;

int64_t HtmlReport::TimeNow() {
  bool fixed = false;
  // A SOURCE_DATE_EPOCH that parses as an integer replaces the clock, so two runs on the same
  // input can give identical reports.
  const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&fixed);
  return fixed ? epoch : QDateTime::currentSecsSinceEpoch();
}

void HtmlReport::Lookup(const TLineOutcome &o) {
  // The cache is keyed by the instance data pointer and its path, so consecutive lines of the same
  // instance reuse it.
  if (o.InstanceData == lookupOf_ && o.InstancePath == lookupPath_)
    return;
  lookupOf_ = o.InstanceData;
  lookupPath_ = o.InstancePath.toString();
  lookup_.clear();
  const auto &lines = o.InstanceData->Lines;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].What == TInstanceData::Kind::Surgery)
      lookup_.emplace_back(lines[i].SurgNum, uint32_t(i));
  std::sort(lookup_.begin(), lookup_.end());
}

// Each OR's surgeries in planned order, with what the instance says of them:
// every instance line that carries the number adds to the OR, as in its sum.
std::vector<HtmlReport::TChartOR> HtmlReport::ChartORs(const TLineOutcome &o) {
  Lookup(o);
  std::vector<TChartOR> ors(o.ORs.size());
  const auto &lines = o.InstanceData->Lines;
  for (size_t r = 0; r < o.ORs.size(); ++r) {
    ors[r].PlannedTime = o.ORs[r].PlannedTime;
    for (int32_t number : o.ORs[r].Surgeries) {
      // Searching for (number, 0) finds the first pair for the number, since no line index is
      // below 0.
      auto it = std::lower_bound(lookup_.begin(), lookup_.end(), std::pair<int32_t, uint32_t>(number, 0));
      // A planned number the instance lacks still gets a segment, holding only its number, so the
      // chart's description can name it.
      if (it == lookup_.end() || it->first != number) {
        TChartSurgery s;
        s.Number = number;
        ors[r].Surgeries.push_back(s);
        continue;
      }
      // A number carried by several instance lines adds one known segment for each of them.
      for (; it != lookup_.end() && it->first == number; ++it) {
        const TInstanceData::Line &l = lines[it->second];
        ors[r].Surgeries.push_back({number, true, l.Duration, l.P1, l.P2, l.P3});
      }
    }
  }
  return ors;
}

void HtmlReport::Unref(size_t row) {
  // A row without a chart holds -1.
  const int64_t k = rows_[row].Chart;
  if (k < 0)
    return;
  TChart &c = *charts_[size_t(k)];
  // A chart kept for an invalid line survives a reference count of 0. Freed slots stay in charts_
  // as null, so the other charts' indices do not change.
  if (--c.Refs == 0 && !c.ForInvalid) {
    charts_[size_t(k)].reset();
    rows_[row].Chart = -1;
  }
}

void HtmlReport::Ref(size_t row, const TLineOutcome *o) {
  // The chart is built on the first reference. Without instance data it holds the current no-chart
  // reason, which is only valid during the Outcome call that set noChart_.
  if (rows_[row].Chart < 0) {
    auto c = std::make_unique<TChart>();
    c->Row = row;
    c->Capacity = o->ORCapacity;
    if (o->InstanceData)
      c->ORs = ChartORs(*o);
    else
      c->NoChart = noChart_.toString();
    rows_[row].Chart = int64_t(charts_.size());
    charts_.push_back(std::move(c));
  }
  ++charts_[size_t(rows_[row].Chart)]->Refs;
}

void HtmlReport::Outcome(const TLineOutcome &o, const TLineRisk *risk) { Outcome(o, risk, {}); }

void HtmlReport::Outcome(const TLineOutcome &o, const TLineRisk *risk, QStringView noChart) {
  // Stores a view of the caller's text; it is read only by Ref during this call.
  noChart_ = noChart;
  // A failure that ends the whole run adds no row; it becomes the report's failure box. A failure
  // that ends only its file falls through and becomes a row.
  if (o.Kind == OutcomeKind::Failure && !o.RunGoesOn) {
    failed_ = true;
    failure_ = ErrorBoxText(o.Message); // as the error box and the other formats show it
    return;
  }
  TRow row;
  row.Kind = o.Kind;
  // Consecutive lines share their file's and instance's names.
  const QString instance = o.Instance.toString();
  // A name equal to the previous row's is taken from that row, so runs of lines from one file or
  // one instance share one implicitly shared QString.
  row.File = !rows_.empty() && rows_.back().File == o.File ? rows_.back().File : o.File;
  row.Instance = !rows_.empty() && rows_.back().Instance == instance ? rows_.back().Instance : instance;
  row.Line = o.Line;
  const bool judged = o.Kind == OutcomeKind::Result || o.Kind == OutcomeKind::Invalid;
  switch (o.Kind) {
  case OutcomeKind::Invalid:
    row.Note = o.ReasonOvertime ? QStringLiteral("there is overtime") : QStringLiteral("surgeries cancelled");
    break;
  case OutcomeKind::Duplicate:
    for (const TDuplicateSurgery &d : o.Duplicates) {
      row.Note += row.Note.isEmpty() ? QStringLiteral("planned twice: ") : QStringLiteral("; ");
      row.Note += QStringLiteral("surgery %1 in OR").arg(d.Surgery);
      for (size_t k = 0; k < d.ORs.size(); ++k)
        row.Note += (k ? QStringLiteral(", ") : QStringLiteral(" ")) + QString::number(d.ORs[k]);
    }
    break;
  case OutcomeKind::UnreadableLine:
    row.Note = QStringLiteral("instance line %1 cannot be read").arg(o.InstanceLine);
    break;
  case OutcomeKind::MissingInstance:
    row.Note = QStringLiteral("no instance file ");
    for (size_t k = 0; k < o.Tried.size(); ++k)
      row.Note += (k ? QStringLiteral(" or ") : QString()) + o.Tried[k];
    break;
  case OutcomeKind::MissingSolutionFile:
    row.Note = QStringLiteral("the file is gone");
    break;
  case OutcomeKind::TooManyErrors:
    row.Note = QStringLiteral("more than the error limit: %1 errors").arg(o.Errors);
    break;
  case OutcomeKind::Failure: // one that ended its file only
    row.Note = QStringLiteral("the file ends here: ") + ErrorBoxText(o.Message);
    ++failures_;
    break;
  default:
    break;
  }
  if (judged) {
    row.Overtime = o.Overtime;
    row.IdleTime = o.IdleTime;
    row.PlannedTime = o.PlannedTime;
    row.CancelledTime = o.CancelledTime;
    row.Scheduled = o.Scheduled;
    row.Cancelled = o.Cancelled;
    row.ORCount = int32_t(o.ORs.size());
  }
  const size_t index = rows_.size();
  rows_.push_back(std::move(row));
  // Only judged lines with instance data, or with a reason for showing no chart, take part in risk
  // figures and charts.
  if (!judged || (!o.InstanceData && noChart.isEmpty()))
    return;

  if (withRisk_ && risk)
    rows_[index].PAnyOvertime = risk->PAnyOvertime;

  // The chart is referenced and the count undone at once, so its life depends on ForInvalid alone
  // and Unref never frees it.
  if (o.Kind == OutcomeKind::Invalid && invalidCharts_ < chartLimit_) {
    Ref(index, &o);
    --charts_[size_t(rows_[index].Chart)]->Refs;
    charts_[size_t(rows_[index].Chart)]->ForInvalid = true;
    ++invalidCharts_;
  }
  auto found = extremes_.find(rows_[index].Instance);
  if (found == extremes_.end()) {
    // Once chartLimit_ instances are tracked, a new instance gets no best or worst chart.
    if (int64_t(instanceOrder_.size()) >= chartLimit_)
      return;
    instanceOrder_.push_back(rows_[index].Instance);
    extremes_.emplace(rows_[index].Instance, TExtremes{index, index});
    // Two references, one for the row as its instance's best and one as its worst, so replacing
    // either one frees nothing while the other still holds it.
    Ref(index, &o);
    Ref(index, &o);
    return;
  }
  TExtremes &e = found->second;
  // The new row is referenced before the old one is released. Better and Worse can never both hold
  // for one pair, so the row takes at most one new role per call.
  if (Better(rows_[index], rows_[e.Best])) {
    Ref(index, &o);
    Unref(e.Best);
    e.Best = index;
  }
  if (Worse(rows_[index], rows_[e.Worst])) {
    Ref(index, &o);
    Unref(e.Worst);
    e.Worst = index;
  }
}

void HtmlReport::Absorb(HtmlReport &next) {
  const size_t offset = rows_.size();
  // Rows are appended after this report's, so every row index from next shifts by offset. Chart
  // links are cleared and set again below for the charts that move.
  for (TRow &row : next.rows_) {
    row.Chart = -1;
    rows_.push_back(std::move(row));
  }
  std::vector<int64_t> moved(next.charts_.size(), -1);
  for (size_t k = 0; k < next.charts_.size(); ++k) {
    if (!next.charts_[k])
      continue;
    std::unique_ptr<TChart> c = std::move(next.charts_[k]);
    c->Row += offset;
    // Counts restart at 0 and are rebuilt only from this report's references. A chart that was for
    // an invalid line keeps that role only while this report is under its own limit.
    c->Refs = 0;
    if (c->ForInvalid) {
      c->ForInvalid = invalidCharts_ < chartLimit_;
      invalidCharts_ += c->ForInvalid;
    }
    moved[k] = int64_t(charts_.size());
    rows_[c->Row].Chart = moved[k];
    charts_.push_back(std::move(c));
  }
  for (const QString &name : next.instanceOrder_) {
    const TExtremes e{next.extremes_[name].Best + offset, next.extremes_[name].Worst + offset};
    auto found = extremes_.find(name);
    if (found == extremes_.end()) {
      if (int64_t(instanceOrder_.size()) >= chartLimit_)
        continue;
      instanceOrder_.push_back(name);
      extremes_.emplace(name, e);
      // Both rows hold charts, because next had referenced them as its best and worst.
      charts_[size_t(rows_[e.Best].Chart)]->Refs++;
      charts_[size_t(rows_[e.Worst].Chart)]->Refs++;
      continue;
    }
    TExtremes &mine = found->second;
    // A tie keeps this report's row, since Better is strict and this report's lines came first.
    if (Better(rows_[e.Best], rows_[mine.Best])) {
      charts_[size_t(rows_[e.Best].Chart)]->Refs++;
      Unref(mine.Best);
      mine.Best = e.Best;
    }
    if (Worse(rows_[e.Worst], rows_[mine.Worst])) {
      charts_[size_t(rows_[e.Worst].Chart)]->Refs++;
      Unref(mine.Worst);
      mine.Worst = e.Worst;
    }
  }
  // What the later file kept for instances this report had seen before, and did not take, goes.
  for (size_t k = 0; k < moved.size(); ++k) {
    if (moved[k] < 0)
      continue;
    TChart &c = *charts_[size_t(moved[k])];
    if (c.Refs == 0 && !c.ForInvalid) {
      rows_[c.Row].Chart = -1;
      charts_[size_t(moved[k])].reset();
    }
  }
  if (next.failed_) {
    failed_ = true;
    failure_ = next.failure_;
  }
  // Zeroes next's count while adding it, so a second merge of the same report adds nothing.
  failures_ += std::exchange(next.failures_, 0);
  // Leaves next empty; its chart slots are already null after the moves above.
  next.rows_.clear();
  next.charts_.clear();
  next.extremes_.clear();
  next.instanceOrder_.clear();
}

namespace {

// The chart's title: the line, its status and figures.
QByteArray ChartTitle(const TRow &row) {
  // Text pieces are escaped here, so the title can go into both the figure caption and the SVG
  // title.
  QByteArray title;
  AppendHtml(title, row.File);
  title += " line ";
  AppendInt(title, row.Line);
  title += ", instance ";
  AppendHtml(title, row.Instance);
  title += ": ";
  AppendHtml(title, StatusText(row));
  if (!row.Note.isEmpty()) {
    title += " (";
    AppendHtml(title, row.Note);
    title += ')';
  }
  title += "; overtime ";
  AppendRounded(title, row.Overtime, 2);
  title += ", idle time ";
  AppendRounded(title, row.IdleTime, 2);
  title += ", planned ";
  AppendRounded(title, row.PlannedTime, 2);
  title += ", cancelled ";
  AppendInt(title, row.Cancelled);
  return title;
}

void AppendChart(QByteArray &out, const TChart &c, const TRow &row, int number, ERiskMethod method) {
  if (!c.NoChart.isEmpty()) {
    // Bars drawn from other durations than the line's would be a wrong chart: a note stands in their place.
    out += "<figure id=\"chart-" + QByteArray::number(number) + "\"><figcaption>" + ChartTitle(row) +
           "</figcaption>\n<p class=\"no-chart\">No chart: ";
    AppendHtml(out, c.NoChart);
    out += "</p></figure>\n";
    return;
  }
  // Pixel layout: each OR takes a 38-wide bar plus a 26-wide gap, and the plot area is 260 high.
  constexpr double kBar = 38, kGap = 26, kLeft = 56, kRight = 40, kTop = 16, kPlot = 260, kBottom = 44;
  const size_t n = c.ORs.size();
  std::vector<TORRisk> risk(n);
  std::vector<TSurgeryParams> params;
  // Starting the scale at 115% of capacity keeps the capacity line below the top of the plot.
  double top = c.Capacity * 1.15;
  for (size_t r = 0; r < n; ++r) {
    params.clear();
    double stacked = 0;
    // Only surgeries the instance knows add risk parameters and bar height.
    for (const auto &s : c.ORs[r].Surgeries)
      if (s.Known) {
        params.push_back({s.P1, s.P2, s.P3});
        stacked += s.Duration;
      }
    risk[r] = AnalyticORRisk(params, c.Capacity, method);
    // The scale grows to fit the planned time, the drawn stack and P90. P90 is capped at four
    // times capacity, so a long tail cannot squash the bars.
    top = std::max({top, c.ORs[r].PlannedTime, stacked, std::min(risk[r].P90, 4.0 * c.Capacity)});
  }
  // The step is whole multiples of 60 giving about five gridlines. Example: capacity 480 alone
  // gives top 552, step ceil(1.84) × 60 = 120, and a rounded top of 600.
  const double step = std::ceil(top / 5 / 60) * 60;
  top = std::ceil(top / step) * step;
  // Maps a value to a y coordinate, clamped to the plot: 0 lands at 276, the bottom, and top lands
  // at 16.
  auto y = [&](double v) { return kTop + kPlot - std::clamp(v, 0.0, top) / top * kPlot; };
  // Example: three ORs give a width of 56 + 3 × 64 + 40 = 288.
  const double width = kLeft + double(n) * (kBar + kGap) + kRight;
  const double height = kTop + kPlot + kBottom;
  const QByteArray id = "chart-" + QByteArray::number(number);
  const QByteArray title = ChartTitle(row);

  out += "<figure id=\"" + id + "\"><figcaption>" + title + "</figcaption>\n";
  out += "<svg role=\"img\" width=\"";
  AppendRounded(out, width, 0);
  out += "\" height=\"";
  AppendRounded(out, height, 0);
  out += "\" viewBox=\"0 0 ";
  AppendRounded(out, width, 0);
  out += ' ';
  AppendRounded(out, height, 0);
  out += "\"><title>" + title + "</title><desc>";
  for (size_t r = 0; r < n; ++r) {
    out += "OR ";
    AppendInt(out, int64_t(r + 1));
    out += ": planned ";
    AppendRounded(out, c.ORs[r].PlannedTime, 2);
    out += c.ORs[r].PlannedTime > c.Capacity ? " (over capacity)" : "";
    out += ", P10 ";
    AppendRounded(out, risk[r].P10, 1);
    out += ", P90 ";
    AppendRounded(out, risk[r].P90, 1);
    out += ", P(overtime) ";
    AppendPercent(out, risk[r].POvertime);
    out += ", surgeries";
    for (const auto &s : c.ORs[r].Surgeries) {
      out += ' ';
      AppendInt(out, s.Number);
      if (!s.Known)
        out += " (not in the instance)";
    }
    out += r + 1 < n ? ". " : ".";
  }
  out += "</desc>";
  // The pattern id is prefixed with the chart's id, so each chart's hatch fill stays distinct
  // within the one page.
  out += "<defs><pattern id=\"" + id +
         "-h\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"
         "<rect width=\"2\" height=\"6\" fill=\"#000\" fill-opacity=\"0.55\"/></pattern></defs>";

  // The value axis and its grid: the grid one path, fewer elements to build.
  out += "<path class=\"grid\" d=\"";
  // The small epsilon keeps the top gridline when repeated additions of step land just above top.
  for (double v = 0; v <= top + 1e-9; v += step) {
    out += 'M';
    AppendRounded(out, kLeft, 0);
    out += ' ';
    AppendRounded(out, y(v), 1);
    out += 'H';
    AppendRounded(out, width - kRight, 0);
  }
  out += "\"/>";
  for (double v = 0; v <= top + 1e-9; v += step) {
    out += "<text x=\"";
    AppendRounded(out, kLeft - 6, 0);
    out += "\" y=\"";
    AppendRounded(out, y(v) + 4, 1);
    out += "\" text-anchor=\"end\">";
    AppendRounded(out, v, 0);
    out += "</text>";
  }
  out += "<line class=\"ax\" x1=\"";
  AppendRounded(out, kLeft, 0);
  out += "\" x2=\"";
  AppendRounded(out, kLeft, 0);
  out += "\" y1=\"";
  AppendRounded(out, kTop, 0);
  out += "\" y2=\"";
  AppendRounded(out, kTop + kPlot, 0);
  out += "\"/>";

  for (size_t r = 0; r < n; ++r) {
    const TChartOR &o = c.ORs[r];
    const bool over = o.PlannedTime > c.Capacity;
    // Centres the bar in its slot: the left margin, half a gap, then one bar and gap per earlier
    // OR.
    const double x = kLeft + kGap / 2 + double(r) * (kBar + kGap);
    // An OR's segments share their group's place and colours, two shades by turns.
    double sum = 0;
    bool open = false;
    for (const auto &s : o.Surgeries) {
      if (!s.Known)
        continue;
      if (!open) {
        // The group class picks the colour pair in the style sheet; within a group the segments
        // alternate two shades.
        out += over ? "<g class=\"o\" transform=\"translate(" : "<g class=\"s\" transform=\"translate(";
        AppendRounded(out, x, 0);
        out += ")\">";
        open = true;
      }
      // Segments stack from the bottom in planned order; y0 is the lower edge, so y0 - y1 is the
      // positive height.
      const double y0 = y(sum), y1 = y(sum + s.Duration);
      sum += s.Duration;
      out += "<rect y=\"";
      AppendRounded(out, y1, 1);
      out += "\" width=\"38\" height=\"";
      AppendRounded(out, y0 - y1, 1);
      out += "\"><title>Surgery ";
      AppendInt(out, s.Number);
      out += ", expected ";
      AppendRounded(out, s.Duration, 1);
      out += "; P1 ";
      AppendRounded(out, s.P1, 3);
      out += " P2 ";
      AppendRounded(out, s.P2, 3);
      out += " P3 ";
      AppendRounded(out, s.P3, 3);
      out += "</title></rect>";
    }
    if (open)
      out += "</g>";
    // For over-capacity ORs with drawn segments, a hatch overlay covers the whole stack. Its
    // pointer events are off, so hovering still reaches each segment's title.
    if (over && sum > 0) {
      out += "<rect x=\"";
      AppendRounded(out, x, 1);
      out += "\" y=\"";
      AppendRounded(out, y(sum), 2);
      out += "\" width=\"";
      AppendRounded(out, kBar, 0);
      out += "\" height=\"";
      AppendRounded(out, y(0) - y(sum), 2);
      out += "\" fill=\"url(#" + id + "-h)\" stroke=\"#000\" stroke-width=\"1.5\" pointer-events=\"none\"/>";
    }
    // The P10-P90 whisker, beside the bar's centre line.
    const double wx = x + kBar * 0.75;
    // The whisker is drawn only when P90 is above 0; two short ticks mark P10 and P90.
    if (risk[r].P90 > 0) {
      out += "<path class=\"w\" d=\"M";
      AppendRounded(out, wx, 1);
      out += ' ';
      AppendRounded(out, y(risk[r].P10), 2);
      out += 'V';
      AppendRounded(out, y(risk[r].P90), 2);
      for (double p : {risk[r].P10, risk[r].P90}) {
        out += 'M';
        AppendRounded(out, wx - 5, 1);
        out += ' ';
        AppendRounded(out, y(p), 2);
        out += "h10";
      }
      out += "\"><title>OR ";
      AppendInt(out, int64_t(r + 1));
      out += ": P10 ";
      AppendRounded(out, risk[r].P10, 1);
      out += ", P90 ";
      AppendRounded(out, risk[r].P90, 1);
      out += "</title></path>";
    }
    out += "<text x=\"";
    AppendRounded(out, x + kBar / 2, 1);
    out += "\" y=\"";
    AppendRounded(out, kTop + kPlot + 16, 0);
    out += "\" text-anchor=\"middle\">OR ";
    AppendInt(out, int64_t(r + 1));
    // A "!" after the OR's label marks a planned time over capacity, matching the legend.
    out += over ? "!" : "";
    out += "</text><text x=\"";
    AppendRounded(out, x + kBar / 2, 1);
    out += "\" y=\"";
    AppendRounded(out, kTop + kPlot + 32, 0);
    out += "\" text-anchor=\"middle\">p ";
    AppendPercent(out, risk[r].POvertime);
    out += "</text>";
  }
  // The dashed capacity line spans the plot, with its value written just past the right end.
  out += "<line class=\"cap\" x1=\"";
  AppendRounded(out, kLeft, 0);
  out += "\" x2=\"";
  AppendRounded(out, width - kRight, 0);
  out += "\" y1=\"";
  AppendRounded(out, y(c.Capacity), 2);
  out += "\" y2=\"";
  AppendRounded(out, y(c.Capacity), 2);
  out += "\"/><text x=\"";
  AppendRounded(out, width - kRight + 4, 0);
  out += "\" y=\"";
  AppendRounded(out, y(c.Capacity) + 4, 2);
  out += "\">";
  AppendInt(out, c.Capacity);
  out += "</text></svg></figure>\n";
}

void AppendSummaryRow(QByteArray &out, const char *label, int64_t value) {
  out += "<tr><th scope=\"row\">";
  // The label is written as given; the value is always an integer.
  out += label;
  out += "</th><td class=\"n\">";
  AppendInt(out, value);
  out += "</td></tr>\n";
}

void AppendSummaryText(QByteArray &out, const char *label, const QString &value) {
  out += "<tr><th scope=\"row\">";
  out += label;
  out += "</th><td>";
  // The value is escaped, since it may hold paths and other text from the run.
  AppendHtml(out, value);
  out += "</td></tr>\n";
}

// The options that shape the figures, as they would be given again.
QString RiskOptions(const HtmlReport::TRunFacts &facts) {
  // Example: risk on with level 0.95, 10000 samples and seed 7 gives "--risk --risk-level 0.95
  // --samples 10000 --seed 7". With 0 samples the sampling options are left out.
  if (!facts.Risk)
    return QStringLiteral("none");
  QByteArray level;
  AppendReal(level, facts.RiskSettings.RiskLevel);
  QString options = QStringLiteral("--risk --risk-level ") + QString::fromLatin1(level);
  if (facts.RiskSettings.Samples > 0)
    options += QStringLiteral(" --samples %1 --seed %2").arg(facts.RiskSettings.Samples).arg(facts.RiskSettings.Seed);
  return options;
}

} // namespace

// One row of the lines table, without the end tags of its cells.
void HtmlReport::AppendLine(QByteArray &out, const TRow &row, const std::vector<int> &chartNumber) const {
  const bool judged = row.Kind == OutcomeKind::Result || row.Kind == OutcomeKind::Invalid;
  // Results are plain rows, invalid lines get the "invalid" class and every other kind the
  // "message" class, which the style sheet colours.
  out += row.Kind == OutcomeKind::Result ? "<tr><td>"
         : judged                        ? "<tr class=\"invalid\"><td>"
                                         : "<tr class=\"message\"><td>";
  AppendHtml(out, row.File);
  out += "<td>";
  if (row.Line > 0)
    AppendInt(out, row.Line);
  out += "<td>";
  AppendHtml(out, row.Instance);
  out += "<td>";
  AppendHtml(out, StatusText(row));
  // The cell count must match the header: seven figure columns, plus P(any OR over) when the
  // report has risk figures.
  if (judged) {
    AppendRealCell(out, row.Overtime, AppendTime);
    AppendRealCell(out, row.IdleTime, AppendTime);
    out += "<td>";
    AppendInt(out, row.Scheduled);
    out += "<td>";
    AppendInt(out, row.Cancelled);
    AppendRealCell(out, row.PlannedTime, AppendTime);
    AppendRealCell(out, row.CancelledTime, AppendTime);
    out += "<td>";
    AppendInt(out, row.ORCount);
    if (withRisk_) {
      // A negative probability means no figure, and it gives an empty cell, which the script sorts
      // as -Infinity.
      if (row.PAnyOvertime >= 0)
        AppendRealCell(out, row.PAnyOvertime, AppendProbability);
      else
        out += "<td>";
    }
  } else {
    // Non-judged rows get the same number of empty cells, so the Note and Chart columns stay in
    // place.
    out += withRisk_ ? "<td><td><td><td><td><td><td><td>" : "<td><td><td><td><td><td><td>";
  }
  out += "<td>";
  // A path in a note may break after each "/".
  for (qsizetype from = 0; from < row.Note.size();) {
    const qsizetype slash = row.Note.indexOf(u'/', from);
    const qsizetype end = slash < 0 ? row.Note.size() : slash + 1;
    AppendHtml(out, QStringView(row.Note).sliced(from, end - from));
    // A <wbr> follows a slash that is not the first character, not the last, and not right after a
    // space. So "file /data/a.txt" may break only after "data/".
    if (slash > 0 && end < row.Note.size() && row.Note[slash - 1] != u' ')
      out += "<wbr>";
    from = end;
  }
  out += "<td>";
  // The link uses the chart's display number, not its slot in charts_.
  if (row.Chart >= 0) {
    QByteArray k;
    AppendInt(k, chartNumber[size_t(row.Chart)]);
    out += "<a href=\"#chart-" + k + "\">chart " + k + "</a>";
  }
  // The row's end tag keeps the line break out of its last cell.
  out += "</tr>\n";
}

QByteArray HtmlReport::Render(const TRunTotals &totals, int64_t filesNamed, int exitStatus,
                              QByteArrayView leaderboard) const {
  QByteArray out;
  // Reserves about 260 bytes per row plus room for the style, script and charts, to cut down on
  // reallocations.
  out.reserve(qsizetype(rows_.size()) * 260 + 65536);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Varnolt check report</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<h1>Varnolt check report</h1>\n";

  out += "<h2 id=\"summary\">Summary</h2>\n<table id=\"summary-table\">\n<tbody>\n";
  // Variant 0 is A; any other value is shown as B.
  AppendSummaryText(out, "Variant",
                    facts_.Variant == 0 ? QStringLiteral("A (no overtime allowed; surgeries may be cancelled)")
                                        : QStringLiteral("B (every surgery scheduled; overtime allowed)"));
  AppendSummaryText(out, "Instance folder", facts_.InstanceDir);
  AppendSummaryText(out, "Risk options", RiskOptions(facts_));
  AppendSummaryText(
      out, "Checked",
      QDateTime::fromSecsSinceEpoch(facts_.Time, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")));
  AppendSummaryText(out, "Varnolt version", facts_.Version);
  AppendSummaryRow(out, "Solution files named", filesNamed);
  AppendSummaryRow(out, "Solution files reached", totals.Files);
  AppendSummaryRow(out, "Lines read", totals.Lines);
  AppendSummaryRow(out, "Result rows", totals.Results);
  AppendSummaryRow(out, "Verdicts", totals.Invalid);
  AppendSummaryRow(out, "Messages", totals.Messages);
  if (failures_ > 0)
    AppendSummaryRow(out, "Files ended by a failure", failures_);
  AppendSummaryRow(out, "Exit status", exitStatus);
  out += "<tr><th scope=\"row\">Run</th><td>";
  // A failure that ended the run takes precedence over a stop.
  out += failed_ ? "ended by a failure" : totals.Stopped ? "stopped" : "complete";
  out += "</td></tr>\n</tbody>\n</table>\n";
  if (failed_) {
    out += "<p class=\"failure\" id=\"failure\">Failure: ";
    AppendHtml(out, failure_);
    out += "</p>\n";
  }

  // The leaderboard is inserted as given, already in HTML.
  out += leaderboard;

  int number = 0;
  // Charts are numbered 1, 2, … in row order. Slot order in charts_ can differ after Absorb and
  // after charts are freed.
  std::vector<int> chartNumber(charts_.size(), 0);
  for (const TRow &row : rows_)
    if (row.Chart >= 0)
      chartNumber[size_t(row.Chart)] = ++number;

  out += "<h2 id=\"lines\">Lines</h2>\n<p>Each solution line's figures; a column header sorts by it. "
         "Times are in the instance files' unit, in which each OR holds 480.</p>\n<table id=\"lines-table\" "
         "class=\"sortable\">\n<thead>\n<tr>"
         "<th scope=\"col\">File</th><th scope=\"col\" class=\"n\">Line</th><th scope=\"col\">Instance</th>"
         "<th scope=\"col\">Status</th><th scope=\"col\" class=\"n\">Overtime</th>"
         "<th scope=\"col\" class=\"n\">Idle time</th><th scope=\"col\" class=\"n\">Scheduled</th>"
         "<th scope=\"col\" class=\"n\">Cancelled</th><th scope=\"col\" class=\"n\">Planned time</th>"
         "<th scope=\"col\" class=\"n\">Cancelled time</th><th scope=\"col\" class=\"n\">ORs</th>";
  if (withRisk_)
    out += "<th scope=\"col\" class=\"n\">P(any OR over)</th>";
  out += "<th scope=\"col\">Note</th><th scope=\"col\">Chart</th></tr>\n</thead>\n";
  // Rows in blocks of kBlockRows (the style sheet's --rows), the cells' end
  // tags left out as HTML allows: a sixth less to read for the same table.
  for (size_t first = 0; first < rows_.size(); first += kBlockRows) {
    const size_t last = std::min(rows_.size(), first + kBlockRows);
    // A full block uses the style sheet's default --rows; a shorter last block sets its own, so
    // the height reserved for it matches its rows.
    if (last - first == kBlockRows) {
      out += "<tbody>\n";
    } else {
      out += "<tbody style=\"--rows:";
      AppendInt(out, int64_t(last - first));
      out += "\">\n";
    }
    for (size_t r = first; r < last; ++r)
      AppendLine(out, rows_[r], chartNumber);
    out += "</tbody>\n";
  }
  // Keeps a tbody in an empty table.
  if (rows_.empty())
    out += "<tbody></tbody>\n";
  // The script right after the table: the headers sort before the charts are read.
  out += "</table>\n<script>";
  out += kScript;
  out += "</script>\n";

  out += "<h2 id=\"charts\">Charts</h2>\n<p>Every invalid line up to the limit, and the best and the worst line "
         "of each instance (least and most overtime, then idle time). One bar per OR, its surgeries stacked in "
         "planned order; the dashed line is the capacity; the whisker spans P10 to P90 of the OR's load; p is "
         "P(overtime).</p>\n<p class=\"legend\"><span><span class=\"sw\" style=\"background:#4a78b5\">&nbsp;</span>"
         "within capacity</span><span><span class=\"sw\" style=\"background:repeating-linear-gradient(45deg,"
         "#c0392b 0 3px,#555 3px 5px)\">&nbsp;</span>over capacity (hatched, marked !)</span></p>\n";
  // number counts the charts linked from rows, so 0 means no chart will follow.
  if (number == 0)
    out += "<p>No line to chart.</p>\n";
  // Charts are written in row order, the same order that numbered them.
  for (const TRow &row : rows_)
    if (row.Chart >= 0)
      AppendChart(out, *charts_[size_t(row.Chart)], row, chartNumber[size_t(row.Chart)], method_);
  out += "</body>\n</html>\n";
  return out;
}
