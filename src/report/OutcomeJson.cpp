#include "report/OutcomeJson.h"

#include "check/LogText.h"
#include "utils/Failure.h"
#include "utils/NumberFormat.h"
#include "utils/Utf8.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Longest escape of one 16-bit unit: "\u00XX".
constexpr qsizetype kLongestEscape = 6;
// Longest integer: "-9223372036854775808".
constexpr qsizetype kLongestInteger = 20;
// The output grows by at least this much at a time.
constexpr qsizetype kGrowth = 1 << 12;

// 0 to 1023 followed by a comma: each is one copy of eight bytes and a step,
// for the items of a list (the comma after the last one overwritten) and,
// the comma left out, for any small integer.
struct TSmallItems {
  static constexpr int kCount = 1024;
  char Text[kCount][8];
  uint8_t Length[kCount]; // with the comma
  constexpr TSmallItems() : Text(), Length() {
    for (int v = 0; v < kCount; ++v) {
      int n = 0;
      for (int p = v >= 1000 ? 1000 : v >= 100 ? 100 : v >= 10 ? 10 : 1; p > 0; p /= 10)
        Text[v][n++] = char('0' + v / p % 10);
      Text[v][n++] = ',';
      Length[v] = uint8_t(n);
    }
  }
};
constexpr TSmallItems kSmallItems;

// Surgery and OR numbers are mostly small: those copied from a table, without branches on their length.
// REQUIRES: room for kLongestInteger + 4 bytes at o
char *PutInteger(char *o, int64_t v) {
  if (uint64_t(v) >= uint64_t(TSmallItems::kCount))
    return std::to_chars(o, o + kLongestInteger, v).ptr;
  std::memcpy(o, kSmallItems.Text[v], 8);
  return o + kSmallItems.Length[v] - 1;
}

char HexDigit(unsigned v) { return "0123456789abcdef"[v & 0xF]; }

char *PutUnicodeEscape(char *o, char32_t c) {
  *o++ = '\\';
  *o++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4)
    *o++ = HexDigit(unsigned(c >> shift));
  return o;
}

// Room the list of n integers takes at most, brackets included.
constexpr qsizetype IntegersRoom(size_t n) { return qsizetype(n) * (kLongestInteger + 1) + 8; }

// A real beyond a double's range cannot be a JSON number; null keeps the line readable.
// REQUIRES: room for kLongestShortestReal bytes at o
char *PutJsonReal(char *o, double value) {
  // The overtime or idle time 0 of nearly every OR, told by its bits.
  if (std::bit_cast<uint64_t>(value) == 0) {
    *o = '0';
    return o + 1;
  }
  if (std::isfinite(value))
    return PutShortestReal(o, value);
  std::memcpy(o, "null", 4);
  return o + 4;
}

// REQUIRES: room for IntegersRoom(values.size()) bytes at o
template <typename Range> char *PutJsonIntegers(char *o, const Range &values) {
  *o++ = '[';
  const char *const open = o;
  for (const int32_t v : values) {
    if (uint32_t(v) < uint32_t(TSmallItems::kCount)) {
      std::memcpy(o, kSmallItems.Text[v], 8);
      o += kSmallItems.Length[v];
    } else {
      o = PutInteger(o, v);
      *o++ = ',';
    }
  }
  if (o != open) // the last comma
    --o;
  *o++ = ']';
  return o;
}

template <size_t N> char *PutLiteral(char *o, const char (&text)[N]) {
  std::memcpy(o, text, N - 1);
  return o + (N - 1);
}

// Writes through a cursor into the output's own buffer: an object has
// hundreds of small pieces, and appending each one to the byte array
// separately would cost more than formatting them.
class JsonWriter {
public:
  explicit JsonWriter(QByteArray &out) : out_(out), base_(out.data()), cur_(base_ + out.size()), end_(cur_) {}
  JsonWriter(const JsonWriter &) = delete;
  JsonWriter &operator=(const JsonWriter &) = delete;
  ~JsonWriter() { out_.resize(cur_ - base_); }

  // Room for n bytes at the cursor; Advance() moves the cursor past those written.
  // The cursor and the room's end are plain pointers between two growths,
  // so that asking is one comparison.
  char *Room(qsizetype n) {
    if (end_ - cur_ < n) [[unlikely]]
      Grow(n);
    return cur_;
  }
  void Advance(char *end) { cur_ = end; }

  void Put(char c) {
    *Room(1) = c;
    ++cur_;
  }
  void Put(const char *text, qsizetype n) {
    std::memcpy(Room(n), text, size_t(n));
    cur_ += n;
  }
  template <size_t N> void Literal(const char (&text)[N]) { Put(text, qsizetype(N - 1)); }
  void Integer(int64_t value) { Advance(PutInteger(Room(kLongestInteger + 4), value)); }
  void Real(double value) { Advance(PutJsonReal(Room(kLongestShortestReal), value)); }
  void String(QStringView S);
  template <typename Range> void Integers(const Range &values) {
    Advance(PutJsonIntegers(Room(IntegersRoom(values.size())), values));
  }

private:
  void Grow(qsizetype n) {
    const qsizetype at = cur_ - base_;
    out_.resize(std::max(at + n + kGrowth, 2 * out_.size()));
    base_ = out_.data();
    cur_ = base_ + at;
    end_ = base_ + out_.size();
  }
  QByteArray &out_;
  char *base_; // the output's data, until it grows
  char *cur_;
  char *end_;
};

// The printable ASCII characters a JSON string takes as they are: nearly
// every character of a name, a path or a log line.
struct TPlainAscii {
  bool Plain[128] = {};
  constexpr TPlainAscii() {
    for (int c = 0x20; c < 0x7F; ++c)
      Plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
};
constexpr TPlainAscii kPlainAscii;

// The letter after the backslash of a two-character escape, or 0.
char ShortEscape(char16_t u) {
  switch (u) {
  case u'"':
    return '"';
  case u'\\':
    return '\\';
  case u'\b':
    return 'b';
  case u'\f':
    return 'f';
  case u'\n':
    return 'n';
  case u'\r':
    return 'r';
  case u'\t':
    return 't';
  default:
    return 0;
  }
}

// The other controls (C0, DEL and C1), markup's '<', '>' and '&', and the
// two line separators, which break JavaScript string literals.
bool EscapedAsUnicode(char16_t u) {
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == u'<' || u == u'>' || u == u'&' || u == 0x2028 || u == 0x2029;
}

void JsonWriter::String(QStringView S) {
  char *o = Room(kLongestEscape * S.size() + 2);
  *o++ = '"';
  for (qsizetype i = 0; i < S.size();) {
    const char16_t u = S[i].unicode();
    if (u < 0x80 && kPlainAscii.Plain[u]) {
      *o++ = char(u);
      ++i;
    } else if (const char letter = ShortEscape(u)) {
      *o++ = '\\';
      *o++ = letter;
      ++i;
    } else if (EscapedAsUnicode(u)) {
      o = PutUnicodeEscape(o, u);
      ++i;
    } else {
      o = PutUtf8(o, NextCodePoint(S, i));
    }
  }
  *o++ = '"';
  Advance(o);
}

// Writes the members of one object in order, commas and braces included.
class JsonObject {
public:
  explicit JsonObject(JsonWriter &out) : out_(out) {}
  JsonObject(const JsonObject &) = delete;
  JsonObject &operator=(const JsonObject &) = delete;
  ~JsonObject() {
    if (first_)
      out_.Put('{');
    out_.Put('}');
  }

  // Starts the member and returns the output for its value.
  template <size_t N> JsonWriter &Key(const char (&key)[N]) {
    char *o = out_.Room(N + 3);
    *o++ = first_ ? '{' : ',';
    *o++ = '"';
    std::memcpy(o, key, N - 1);
    o += N - 1;
    *o++ = '"';
    *o++ = ':';
    out_.Advance(o);
    first_ = false;
    return out_;
  }
  template <size_t N> void String(const char (&key)[N], QStringView value) { Key(key).String(value); }
  template <size_t N, size_t M> void Ascii(const char (&key)[N], const char (&value)[M]) {
    JsonWriter &o = Key(key);
    o.Put('"');
    o.Literal(value);
    o.Put('"');
  }
  template <size_t N> void Integer(const char (&key)[N], int64_t value) { Key(key).Integer(value); }
  template <size_t N> void Real(const char (&key)[N], double value) { Key(key).Real(value); }
  template <size_t N> void Bool(const char (&key)[N], bool value) {
    if (value)
      Key(key).Literal("true");
    else
      Key(key).Literal("false");
  }
  template <size_t N, typename Range> void Integers(const char (&key)[N], const Range &values) {
    Key(key).Integers(values);
  }

private:
  JsonWriter &out_;
  bool first_ = true;
};

void AppendLog(JsonObject &object, const TLineOutcome &outcome) {
  JsonWriter &o = object.Key("log");
  o.Put('[');
  const int count = LogLineCount(outcome);
  const bool rendered = outcome.LogLines.size() == size_t(count);
  QString line;
  for (int k = 0; k < count; ++k) {
    if (k > 0)
      o.Put(',');
    if (rendered) {
      o.String(outcome.LogLines[size_t(k)]);
      continue;
    }
    line.resize(0);
    AppendLogLine(line, outcome, k);
    o.String(line);
  }
  o.Put(']');
}

void AppendORRisk(JsonWriter &out, const TORRisk &risk) {
  JsonObject object(out);
  object.Real("mean", risk.Mean);
  object.Real("sd", risk.Sd);
  object.Real("p_overtime", risk.POvertime);
  object.Real("expected_overtime", risk.ExpectedOvertime);
  object.Real("expected_idle_time", risk.ExpectedIdleTime);
  object.Real("p10", risk.P10);
  object.Real("p90", risk.P90);
  object.Bool("at_risk", risk.AtRisk);
  if (risk.HasError) {
    JsonObject error(object.Key("error"));
    error.Real("p_overtime", risk.Error.POvertime);
    error.Real("expected_overtime", risk.Error.ExpectedOvertime);
    error.Real("expected_idle_time", risk.Error.ExpectedIdleTime);
    error.Real("p10", risk.Error.P10);
    error.Real("p90", risk.Error.P90);
  }
  if (risk.HasMc) {
    JsonObject mc(object.Key("mc"));
    mc.Real("p_overtime", risk.Mc.POvertime);
    mc.Real("p_overtime_se", risk.Mc.POvertimeSe);
    mc.Real("expected_overtime", risk.Mc.ExpectedOvertime);
    mc.Real("expected_overtime_se", risk.Mc.ExpectedOvertimeSe);
  }
}

void AppendLineRisk(JsonWriter &out, const TLineRisk &risk) {
  JsonObject object(out);
  object.Real("p_any_overtime", risk.PAnyOvertime);
  object.Real("expected_overtime", risk.ExpectedOvertime);
  object.Bool("at_risk", risk.AtRisk);
  if (risk.Method == ERiskMethod::Accurate)
    object.Ascii("method", "accurate");
  else
    object.Ascii("method", "fw");
  if (risk.HasMc) {
    JsonObject mc(object.Key("mc"));
    mc.Real("p_any_overtime", risk.McPAnyOvertime);
    mc.Real("p_any_overtime_se", risk.McPAnyOvertimeSe);
  }
}

void AppendORs(JsonWriter &out, const TLineOutcome &outcome, const TLineRisk *risk) {
  out.Put('[');
  for (size_t r = 0; r < outcome.ORs.size(); ++r) {
    const TOROutcome &OR = outcome.ORs[r];
    // The lines' bulk, so written through a cursor of its own after one
    // check for room: through the writer's, every byte stored (which may be
    // anything to the compiler) would have the cursor read back.
    constexpr qsizetype kKeysAndNumbers = 96 + kLongestInteger + 3 * kLongestShortestReal;
    char *o = out.Room(kKeysAndNumbers + IntegersRoom(OR.Surgeries.size()));
    if (r > 0)
      *o++ = ',';
    o = PutLiteral(o, "{\"or\":");
    o = PutInteger(o, int64_t(r) + 1);
    o = PutLiteral(o, ",\"surgeries\":");
    o = PutJsonIntegers(o, OR.Surgeries);
    o = PutLiteral(o, ",\"planned_time\":");
    o = PutJsonReal(o, OR.PlannedTime);
    o = PutLiteral(o, ",\"overtime\":");
    o = PutJsonReal(o, OR.Overtime(outcome.ORCapacity));
    o = PutLiteral(o, ",\"idle_time\":");
    o = PutJsonReal(o, OR.IdleTime(outcome.ORCapacity));
    if (risk && r < risk->ORs.size()) {
      o = PutLiteral(o, ",\"risk\":");
      out.Advance(o);
      AppendORRisk(out, risk->ORs[r]);
      o = out.Room(1);
    }
    *o++ = '}';
    out.Advance(o);
  }
  out.Put(']');
}

void AppendFigures(JsonObject &object, const TLineOutcome &outcome, const TLineRisk *risk) {
  object.String("instance", outcome.Instance);
  object.String("instance_path", outcome.InstancePath);
  if (outcome.Variant == 0)
    object.Ascii("variant", "A");
  else
    object.Ascii("variant", "B");
  object.Real("overtime", outcome.Overtime);
  object.Real("idle_time", outcome.IdleTime);
  object.Integer("scheduled", outcome.Scheduled);
  object.Integer("cancelled", outcome.Cancelled);
  object.Real("planned_time", outcome.PlannedTime);
  object.Real("cancelled_time", outcome.CancelledTime);
  AppendORs(object.Key("ors"), outcome, risk);
  object.Integers("cancelled_surgeries", outcome.CancelledSurgeries);
  object.Integers("unknown_surgeries", outcome.UnknownSurgeries);
  if (outcome.Kind == OutcomeKind::Invalid) {
    if (outcome.ReasonOvertime) {
      object.Ascii("reason", "overtime");
      std::vector<int32_t> over;
      for (size_t r = 0; r < outcome.ORs.size(); ++r)
        if (outcome.ORs[r].PlannedTime > outcome.ORCapacity)
          over.push_back(int32_t(r) + 1);
      object.Integers("over_capacity", over);
    } else {
      object.Ascii("reason", "cancelled");
    }
  }
  if (risk)
    AppendLineRisk(object.Key("risk"), *risk);
}

void AppendDuplicates(JsonWriter &out, const TLineOutcome &outcome) {
  out.Put('[');
  bool first = true;
  for (const TDuplicateSurgery &d : outcome.Duplicates) {
    if (!first)
      out.Put(',');
    first = false;
    JsonObject object(out);
    object.Integer("surgery", d.Surgery);
    object.Integers("ors", d.ORs);
  }
  out.Put(']');
}

void AppendStrings(JsonWriter &out, std::span<const QString> values) {
  out.Put('[');
  for (size_t k = 0; k < values.size(); ++k) {
    if (k > 0)
      out.Put(',');
    out.String(values[k]);
  }
  out.Put(']');
}

} // namespace

void AppendJsonString(QByteArray &Out, QStringView S) {
  JsonWriter out(Out);
  out.String(S);
}

void AppendOutcomeJson(QByteArray &Out, const TLineOutcome &outcome, const TLineRisk *risk) {
  JsonWriter out(Out);
  {
    JsonObject object(out);
    object.Key("kind").String(OutcomeKindName(outcome.Kind));
    if (outcome.Kind == OutcomeKind::Failure) {
      // A failure outside any solution file (the log file, the file list) names none.
      if (!outcome.File.isEmpty())
        object.String("file", outcome.File);
      if (!outcome.Path.isEmpty())
        object.String("path", outcome.Path);
    } else {
      object.String("file", outcome.File);
      object.String("path", outcome.Path);
    }
    if (outcome.Line > 0)
      object.Integer("line", outcome.Line);
    AppendLog(object, outcome);

    switch (outcome.Kind) {
    case OutcomeKind::Result:
    case OutcomeKind::Invalid:
      AppendFigures(object, outcome, risk);
      break;
    case OutcomeKind::Duplicate:
      object.String("instance", outcome.Instance);
      object.String("instance_path", outcome.InstancePath);
      AppendDuplicates(object.Key("surgeries"), outcome);
      break;
    case OutcomeKind::MissingInstance:
      object.String("instance", outcome.Instance);
      AppendStrings(object.Key("tried"), outcome.Tried);
      break;
    case OutcomeKind::UnreadableLine:
      object.String("instance_path", outcome.InstancePath);
      object.Integer("instance_line", outcome.InstanceLine);
      object.String("text", outcome.Text);
      break;
    case OutcomeKind::MissingSolutionFile:
      break;
    case OutcomeKind::TooManyErrors:
      object.Integer("errors", outcome.Errors);
      break;
    case OutcomeKind::Failure:
      object.String("message", ErrorBoxText(outcome.Message));
      break;
    }
  }
  out.Put('\n');
}

void AppendSummaryJson(QByteArray &Out, const TRunTotals &totals, int64_t filesNamed, int exitStatus,
                       bool withFailures) {
  JsonWriter out(Out);
  {
    JsonObject object(out);
    object.Ascii("kind", "summary");
    object.Integer("files", filesNamed);
    object.Integer("lines", totals.Lines);
    object.Integer("results", totals.Results);
    object.Integer("invalid", totals.Invalid);
    object.Integer("messages", totals.Messages);
    if (withFailures)
      object.Integer("failures", totals.Failures);
    object.Integer("exit_status", exitStatus);
  }
  out.Put('\n');
}

void AppendShardJson(QByteArray &Out, const TShardPlace &place, bool complete, const TRunTotals &totals,
                     int exitStatus) {
  JsonWriter out(Out);
  {
    JsonObject object(out);
    object.Ascii("kind", "shard");
    object.Integer("shard", place.Shard);
    object.Integer("shards", place.Shards);
    object.String("run_id", place.RunId);
    object.Integer("first_file", place.FirstFile);
    object.Integer("last_file", place.LastFile);
    object.Bool("complete", complete);
    object.Integer("files", totals.Files);
    object.Integer("lines", totals.Lines);
    object.Integer("results", totals.Results);
    object.Integer("invalid", totals.Invalid);
    object.Integer("messages", totals.Messages);
    object.Integer("exit_status", exitStatus);
  }
  out.Put('\n');
}
