/*
 * Writes each line outcome, and the run's closing summary, as one JSON object per line. JsonObject
 * adds the braces and commas as members go in. The object closes when it leaves scope, which is
 * why the callers wrap it in a block before the newline. AppendJsonString escapes text into UTF-8
 * and works in place over a worst-case buffer. The "log" member repeats the outcome's text lines
 * through LogLineCount and AppendLogLine, so the JSON and the text log say the same thing.
 */
#include "engine/OutcomeJson.h"

#include "engine/LogText.h"
#include "utils/Failure.h"
#include "utils/NumberFormat.h"
#include "utils/Utf8.h"

#include <charconv>
#include <cmath>

namespace {

// Longest escape of one 16-bit unit: "\u00XX".
constexpr qsizetype kLongestEscape = 6;

// Only the low four bits are used, so any shift result maps to one hex digit.
char HexDigit(unsigned v) { return "0123456789abcdef"[v & 0xF]; }

char *PutUnicodeEscape(char *o, char32_t c) {
  *o++ = '\\';
  *o++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4)
    *o++ = HexDigit(unsigned(c >> shift));
  return o;
}

void AppendInteger(QByteArray &Out, int64_t value) {
  // 24 bytes are enough for any int64_t; the longest, -9223372036854775808, takes 20.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  Out.append(buf, end - buf);
}

// A real beyond a double's range cannot be a JSON number; null keeps the line readable.
void AppendJsonReal(QByteArray &Out, double value) {
  if (std::isfinite(value))
    AppendShortestReal(Out, value);
  else
    Out.append("null", 4);
}

// Writes the members of one object in order, commas and braces included.
class JsonObject {
public:
  explicit JsonObject(QByteArray &out) : out_(out) {}
  JsonObject(const JsonObject &) = delete;
  JsonObject &operator=(const JsonObject &) = delete;
  // An object with no members still comes out as "{}".
  ~JsonObject() { out_.append(first_ ? "{}" : "}"); }

  // Starts the member and returns the output for its value.
  QByteArray &Key(const char *key) {
    // The first member opens the brace and each later one starts with a comma. Keys are written
    // without escaping, so they must be literals that need none, as every key here is.
    out_.append(first_ ? "{\"" : ",\"");
    first_ = false;
    out_.append(key);
    out_.append("\":", 2);
    // The caller must write exactly one value after each Key before the next Key or the
    // destructor. Otherwise the JSON breaks.
    return out_;
  }
  void String(const char *key, QStringView value) { AppendJsonString(Key(key), value); }
  // The value is written without escaping, so it has to be plain ASCII with no quote or backslash.
  void Ascii(const char *key, const char *value) {
    Key(key).append('"');
    out_.append(value);
    out_.append('"');
  }
  void Integer(const char *key, int64_t value) { AppendInteger(Key(key), value); }
  void Real(const char *key, double value) { AppendJsonReal(Key(key), value); }
  void Bool(const char *key, bool value) { Key(key).append(value ? "true" : "false"); }
  template <typename Range> void Integers(const char *key, const Range &values) {
    QByteArray &o = Key(key);
    o.append('[');
    bool first = true;
    for (const auto v : values) {
      if (!first)
        o.append(',');
      first = false;
      AppendInteger(o, v);
    }
    o.append(']');
  }

private:
  QByteArray &out_;
  bool first_ = true;
};

// The log member is an array holding LogLineCount strings, each built by AppendLogLine in one
// reused QString.
void AppendLog(JsonObject &object, const TLineOutcome &outcome) {
  QByteArray &o = object.Key("log");
  o.append('[');
  const int count = LogLineCount(outcome);
  QString line;
  for (int k = 0; k < count; ++k) {
    if (k > 0)
      o.append(',');
    line.resize(0);
    AppendLogLine(line, outcome, k);
    AppendJsonString(o, line);
  }
  o.append(']');
}

void AppendORRisk(QByteArray &Out, const TORRisk &risk) {
  JsonObject object(Out);
  object.Real("mean", risk.Mean);
  object.Real("sd", risk.Sd);
  object.Real("p_overtime", risk.POvertime);
  object.Real("expected_overtime", risk.ExpectedOvertime);
  object.Real("expected_idle_time", risk.ExpectedIdleTime);
  object.Real("p10", risk.P10);
  object.Real("p90", risk.P90);
  object.Bool("at_risk", risk.AtRisk);
  if (risk.Sampled) {
    // The nested object is the value of "mc". Its destructor closes it at the end of this block,
    // before the outer object's destructor runs.
    JsonObject mc(object.Key("mc"));
    mc.Real("p_overtime", risk.Sampled->POvertime);
    mc.Real("p_overtime_se", risk.Sampled->POvertimeSE);
    mc.Real("expected_overtime", risk.Sampled->ExpectedOvertime);
    mc.Real("expected_overtime_se", risk.Sampled->ExpectedOvertimeSE);
  }
}

void AppendLineRisk(QByteArray &Out, const TLineRisk &risk) {
  JsonObject object(Out);
  object.Real("p_any_overtime", risk.PAnyOvertime);
  object.Real("expected_overtime", risk.ExpectedOvertime);
  object.Bool("at_risk", risk.AtRisk);
  if (risk.Sampled) {
    JsonObject mc(object.Key("mc"));
    mc.Real("p_any_overtime", risk.Sampled->PAnyOvertime);
    mc.Real("p_any_overtime_se", risk.Sampled->PAnyOvertimeSE);
  }
}

// OR numbers in the JSON start at 1. Risk is attached only to ORs that have an entry in risk->ORs,
// so a shorter risk list leaves the later ORs without "risk".
void AppendORs(QByteArray &Out, const TLineOutcome &outcome, const TLineRisk *risk) {
  Out.append('[');
  for (size_t r = 0; r < outcome.ORs.size(); ++r) {
    if (r > 0)
      Out.append(',');
    const TOROutcome &OR = outcome.ORs[r];
    JsonObject object(Out);
    object.Integer("or", int64_t(r) + 1);
    object.Integers("surgeries", OR.Surgeries);
    object.Real("planned_time", OR.PlannedTime);
    object.Real("overtime", OR.Overtime(outcome.ORCapacity));
    object.Real("idle_time", OR.IdleTime(outcome.ORCapacity));
    if (risk && r < risk->ORs.size())
      AppendORRisk(object.Key("risk"), risk->ORs[r]);
  }
  Out.append(']');
}

void AppendFigures(JsonObject &object, const TLineOutcome &outcome, const TLineRisk *risk) {
  object.String("instance", outcome.Instance);
  object.String("instance_path", outcome.InstancePath);
  // Variant 0 is "A"; any other value is "B".
  object.Ascii("variant", outcome.Variant == 0 ? "A" : "B");
  object.Real("overtime", outcome.Overtime);
  object.Real("idle_time", outcome.IdleTime);
  object.Integer("scheduled", outcome.Scheduled);
  object.Integer("cancelled", outcome.Cancelled);
  object.Real("planned_time", outcome.PlannedTime);
  object.Real("cancelled_time", outcome.CancelledTime);
  AppendORs(object.Key("ors"), outcome, risk);
  object.Integers("cancelled_surgeries", outcome.CancelledSurgeries);
  object.Integers("unknown_surgeries", outcome.UnknownSurgeries);
  // over_capacity lists, counting from 1, the ORs whose planned time is strictly above capacity.
  // With capacity 480 and planned times 500, 480 and 490 it is [1,3].
  if (outcome.Kind == OutcomeKind::Invalid) {
    object.Ascii("reason", outcome.ReasonOvertime ? "overtime" : "cancelled");
    if (outcome.ReasonOvertime) {
      QByteArray &o = object.Key("over_capacity");
      o.append('[');
      bool first = true;
      for (size_t r = 0; r < outcome.ORs.size(); ++r) {
        if (outcome.ORs[r].PlannedTime > outcome.ORCapacity) {
          if (!first)
            o.append(',');
          first = false;
          AppendInteger(o, int64_t(r) + 1);
        }
      }
      o.append(']');
    }
  }
  if (risk)
    AppendLineRisk(object.Key("risk"), *risk);
}

void AppendDuplicates(QByteArray &Out, const TLineOutcome &outcome) {
  Out.append('[');
  bool first = true;
  for (const TDuplicateSurgery &d : outcome.Duplicates) {
    if (!first)
      Out.append(',');
    first = false;
    JsonObject object(Out);
    object.Integer("surgery", d.Surgery);
    object.Integers("ors", d.ORs);
  }
  Out.append(']');
}

void AppendStrings(QByteArray &Out, std::span<const QString> values) {
  Out.append('[');
  for (size_t k = 0; k < values.size(); ++k) {
    if (k > 0)
      Out.append(',');
    AppendJsonString(Out, values[k]);
  }
  Out.append(']');
}

// The name goes in without JSON escaping, so OutcomeKindName has to give plain ASCII names, as the
// comment at the call notes.
void AppendKindName(JsonObject &object, OutcomeKind kind) {
  QByteArray &o = object.Key("kind");
  o.append('"');
  AppendUtf8(o, OutcomeKindName(kind)); // plain ASCII names
  o.append('"');
}

} // namespace

void AppendJsonString(QByteArray &Out, QStringView S) {
  const qsizetype base = Out.size();
  Out.resize(base + kLongestEscape * S.size() + 2);
  char *const begin = Out.data() + base;
  char *o = begin;
  *o++ = '"';
  for (qsizetype i = 0; i < S.size();) {
    const char16_t u = S[i].unicode();
    if (u >= 0x20 && u < 0x7F) {
      ++i;
      switch (u) {
      case u'"':
      case u'\\':
        *o++ = '\\';
        *o++ = char(u);
        break;
      case u'<':
      case u'>':
      case u'&':
        o = PutUnicodeEscape(o, u);
        break;
      default:
        *o++ = char(u);
      }
      continue;
    }
    if (u < 0x20) {
      ++i;
      const char *shortForm = nullptr;
      switch (u) {
      case u'\b':
        shortForm = "\\b";
        break;
      case u'\f':
        shortForm = "\\f";
        break;
      case u'\n':
        shortForm = "\\n";
        break;
      case u'\r':
        shortForm = "\\r";
        break;
      case u'\t':
        shortForm = "\\t";
        break;
      default:
        break;
      }
      if (shortForm) {
        *o++ = shortForm[0];
        *o++ = shortForm[1];
      } else {
        o = PutUnicodeEscape(o, u);
      }
      continue;
    }
    // DEL and the C1 controls are escaped like the C0 ones; the two line
    // separators break JavaScript string literals.
    if (u <= 0x9F || u == 0x2028 || u == 0x2029) {
      ++i;
      o = PutUnicodeEscape(o, u);
      continue;
    }
    // Only NextCodePoint moves i on along this path, past one unit or a whole surrogate pair.
    o = PutUtf8(o, NextCodePoint(S, i));
  }
  *o++ = '"';
  Out.resize(base + (o - begin));
}

void AppendOutcomeJson(QByteArray &Out, const TLineOutcome &outcome, const TLineRisk *risk) {
  {
    JsonObject object(Out);
    AppendKindName(object, outcome.Kind);
    // Every kind other than Failure always gets "file" and "path", even when they are empty.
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
    // "line" appears only for a positive line number.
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
      // The message goes through ErrorBoxText, so it reads as the error box's text.
      object.String("message", ErrorBoxText(outcome.Message));
      break;
    }
  }
  Out.append('\n');
}

// Writes one summary line with the totals and the exit status the caller passes; it is built in
// the same block pattern as AppendOutcomeJson.
void AppendSummaryJson(QByteArray &Out, const TRunTotals &totals, int64_t filesNamed, int exitStatus) {
  {
    JsonObject object(Out);
    object.Ascii("kind", "summary");
    object.Integer("files", filesNamed);
    object.Integer("lines", totals.Lines);
    object.Integer("results", totals.Results);
    object.Integer("invalid", totals.Invalid);
    object.Integer("messages", totals.Messages);
    object.Integer("exit_status", exitStatus);
  }
  Out.append('\n');
}
