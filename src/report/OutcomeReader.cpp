/*
 * Reads back the JSON lines the outcome writer produces: an outcome object into a TLineOutcome
 * with its optional line and OR risk, and a summary or shard object into saved totals. Every
 * member goes through TReader, which keeps only the first problem in a caller's message and lets
 * reading go on with default values. Each read function therefore returns whether its message
 * stayed empty. TSavedOutcome::Read keeps the strings and lists it reads in its own members and
 * then assigns them to Outcome, so each call clears them first. Risk notes are not among the
 * written members and are worked out again from the figures read.
 */
#include "report/OutcomeReader.h"

#include <cmath>
#include <limits>

namespace {

// Reads the members of one object, keeping the first thing found wrong.
class TReader {
public:
  // Several readers may share one message. The first Wrong() among them sets it, so Ok() on any of
  // them turns false once any one has failed.
  TReader(const JsonValue &object, QString &why) : object_(object), why_(why) {}

  bool Ok() const { return why_.isEmpty(); }
  bool Has(const char *key) const { return object_.Find(key) != nullptr; }

  // Returns null after recording "is missing" or the given what, and the caller then skips the
  // member.
  const JsonValue *Get(const char *key, JsonValue::Type type, const char *what) {
    const JsonValue *v = object_.Find(key);
    if (!v)
      return Wrong(key, "is missing"), nullptr;
    if (v->Kind() != type)
      return Wrong(key, what), nullptr;
    return v;
  }
  QString String(const char *key) {
    const JsonValue *v = Get(key, JsonValue::Type::String, "is not a string");
    return v ? v->String().toString() : QString();
  }
  // Bounds are inclusive, so Integer("line", 1) rejects 0. A missing member gives 0. A value out
  // of range is reported but still returned, so it counts only if the message stays empty.
  int64_t Integer(const char *key, int64_t least = std::numeric_limits<int64_t>::min(),
                  int64_t most = std::numeric_limits<int64_t>::max()) {
    const JsonValue *v = object_.Find(key);
    int64_t value = 0;
    if (!v)
      Wrong(key, "is missing");
    else if (!v->ToInteger(value) || value < least || value > most)
      Wrong(key, "is not an integer in range");
    return value;
  }
  // A real; null stands for a value beyond a double's range.
  double Real(const char *key) {
    // The writer puts null for any non-finite double, so both infinities and NaN come back as a
    // quiet NaN. A missing member reads as 0, with the problem recorded.
    const JsonValue *v = object_.Find(key);
    double value = 0;
    if (!v)
      Wrong(key, "is missing");
    else if (v->IsNull())
      value = std::numeric_limits<double>::quiet_NaN();
    else if (!v->ToReal(value))
      Wrong(key, "is not a number");
    return value;
  }
  bool Bool(const char *key) {
    const JsonValue *v = Get(key, JsonValue::Type::Bool, "is not true or false");
    return v && v->Bool();
  }
  // Stops at the first item that is not an integer within int32's range, such as 3000000000, and
  // keeps the items read before it in out.
  void Integers(const char *key, std::vector<int32_t> &out) {
    out.clear();
    const JsonValue *v = Get(key, JsonValue::Type::Array, "is not a list");
    if (!v)
      return;
    out.reserve(v->Size());
    for (const JsonValue &item : v->Children()) {
      int64_t n = 0;
      if (!item.ToInteger(n) || n < INT32_MIN || n > INT32_MAX) {
        Wrong(key, "holds something other than 32-bit integers");
        return;
      }
      out.push_back(int32_t(n));
    }
  }
  void Strings(const char *key, std::vector<QString> &out) {
    out.clear();
    const JsonValue *v = Get(key, JsonValue::Type::Array, "is not a list");
    if (!v)
      return;
    for (const JsonValue &item : v->Children()) {
      if (item.Kind() != JsonValue::Type::String) {
        Wrong(key, "holds something other than strings");
        return;
      }
      out.push_back(item.String().toString());
    }
  }
  // Returns false so a caller can write return in.Wrong(...). The message is the quoted key
  // followed by what, as in "variant" is not "A" or "B".
  bool Wrong(const char *key, const char *what) {
    if (why_.isEmpty())
      why_ = QStringLiteral("\"%1\" %2").arg(QLatin1String(key), QLatin1String(what));
    return false;
  }

private:
  const JsonValue &object_;
  QString &why_;
};

// Compares name with OutcomeKindName() of each kind from Result through Failure in enum order. A
// name matching none leaves kind unchanged and returns false.
bool KindOf(QStringView name, OutcomeKind &kind) {
  for (int k = int(OutcomeKind::Result); k <= int(OutcomeKind::Failure); ++k)
    if (OutcomeKindName(OutcomeKind(k)) == name) {
      kind = OutcomeKind(k);
      return true;
    }
  return false;
}

// The OR's risk members are read against a message of their own, which the error and mc readers
// share. Any number of faults inside therefore collapse into one "risk" fault on the OR's reader.
// An error or mc object sets HasError or HasMc just by being present.
void ReadORRisk(TReader &in, const JsonValue &object, TORRisk &risk) {
  QString why;
  TReader r(object, why);
  risk.Mean = r.Real("mean");
  risk.Sd = r.Real("sd");
  risk.POvertime = r.Real("p_overtime");
  risk.ExpectedOvertime = r.Real("expected_overtime");
  risk.ExpectedIdleTime = r.Real("expected_idle_time");
  risk.P10 = r.Real("p10");
  risk.P90 = r.Real("p90");
  risk.AtRisk = r.Bool("at_risk");
  if (const JsonValue *error = object.Find("error")) {
    TReader e(*error, why);
    risk.HasError = true;
    risk.Error.POvertime = e.Real("p_overtime");
    risk.Error.ExpectedOvertime = e.Real("expected_overtime");
    risk.Error.ExpectedIdleTime = e.Real("expected_idle_time");
    risk.Error.P10 = e.Real("p10");
    risk.Error.P90 = e.Real("p90");
  }
  if (const JsonValue *mc = object.Find("mc")) {
    TReader m(*mc, why);
    risk.HasMc = true;
    risk.Mc.POvertime = m.Real("p_overtime");
    risk.Mc.POvertimeSe = m.Real("p_overtime_se");
    risk.Mc.ExpectedOvertime = m.Real("expected_overtime");
    risk.Mc.ExpectedOvertimeSe = m.Real("expected_overtime_se");
  }
  if (!why.isEmpty())
    in.Wrong("risk", "of an OR is not as the checker writes it");
}

} // namespace

// Lets a caller tell an outcome line from a summary or shard line before choosing a reader. A
// missing or non-string kind gives an empty QString.
QString SavedKind(const JsonValue &object) {
  const JsonValue *kind = object.Find("kind");
  return kind && kind->Kind() == JsonValue::Type::String ? kind->String().toString() : QString();
}

// One TSavedOutcome is read line after line, so Outcome and every member the kinds below fill are
// reset. Otherwise a kind that skips a member would keep the previous line's value.
bool TSavedOutcome::Read(const JsonValue &object, QString &why) {
  why.clear();
  Outcome = TLineOutcome();
  hasRisk_ = false;
  path_.clear();
  instance_.clear();
  instancePath_.clear();
  text_.clear();
  TReader in(object, why);
  TLineOutcome &o = Outcome;
  if (object.Kind() != JsonValue::Type::Object)
    return in.Wrong("kind", "is missing: the line is not an object");
  if (!KindOf(in.String("kind"), o.Kind))
    return in.Wrong("kind", "is not an outcome's kind");
  // A failure may lie outside any solution file, so its file, path and line are read only when
  // present. Other kinds require them, and a missing solution file has no line.
  const bool failure = o.Kind == OutcomeKind::Failure;
  if (!failure || in.Has("file"))
    o.File = in.String("file");
  if (!failure || in.Has("path"))
    path_ = in.String("path");
  o.Path = path_;
  if (o.Kind != OutcomeKind::MissingSolutionFile && (!failure || in.Has("line")))
    o.Line = in.Integer("line", 1);
  in.Strings("log", log_);
  o.LogLines = log_;

  switch (o.Kind) {
  case OutcomeKind::Result:
  case OutcomeKind::Invalid: {
    instance_ = in.String("instance");
    instancePath_ = in.String("instance_path");
    const QString variant = in.String("variant");
    if (variant != u"A" && variant != u"B")
      in.Wrong("variant", "is not \"A\" or \"B\"");
    // Any value other than "A" is recorded as a fault and still read as variant 1, so reading goes
    // on.
    o.Variant = variant == u"A" ? 0 : 1;
    o.Overtime = in.Real("overtime");
    o.IdleTime = in.Real("idle_time");
    o.Scheduled = int32_t(in.Integer("scheduled", 0, INT32_MAX));
    o.Cancelled = int32_t(in.Integer("cancelled", 0, INT32_MAX));
    o.PlannedTime = in.Real("planned_time");
    o.CancelledTime = in.Real("cancelled_time");
    // A result row's reals show the separator it was written with.
    if (o.Kind == OutcomeKind::Result && !log_.empty() && log_[0].section(u'\t', 1, 1).contains(u','))
      o.DecimalSeparator = u',';
    const JsonValue *ors = in.Get("ors", JsonValue::Type::Array, "is not a list");
    const JsonValue *lineRisk = object.Find("risk");
    // Once the line has a risk object, every OR must carry one too, and risk_.ORs then lines up
    // with ors_ by position.
    hasRisk_ = lineRisk != nullptr;
    ors_.clear();
    risk_.ORs.clear();
    if (ors) {
      // Resized, not cleared: each OR's list keeps its room from line to line.
      surgeries_.resize(ors->Size());
      size_t r = 0;
      for (const JsonValue &item : ors->Children()) {
        // Stops at the first line-level fault, including one carried up from an earlier OR, so a
        // bad line reports a single OR.
        if (!in.Ok())
          break;
        QString orWhy;
        TReader one(item, orWhy);
        // ORs are numbered from 1 in list order, so the third item must hold "or":3.
        if (one.Integer("or") != int64_t(r) + 1)
          one.Wrong("or", "is not the OR's place");
        one.Integers("surgeries", surgeries_[r]);
        // Only planned_time is read here. The surgeries are filled in after the loop from
        // surgeries_, whose inner vectors keep their room.
        ors_.push_back({{}, one.Real("planned_time")});
        if (const JsonValue *risk = item.Find("risk"))
          ReadORRisk(one, *risk, risk_.ORs.emplace_back());
        else if (hasRisk_)
          one.Wrong("risk", "is missing");
        // Prefixes the OR's first fault with its number, as in OR 2: "surgeries" is not a list.
        // The loop checked why at its start, so nothing earlier is overwritten.
        if (!orWhy.isEmpty())
          why = QStringLiteral("OR %1: %2").arg(r + 1).arg(orWhy);
        ++r;
      }
      // If the loop broke early, only the ORs already read get their surgeries.
      for (size_t k = 0; k < ors_.size(); ++k)
        ors_[k].Surgeries = surgeries_[k];
    }
    o.ORs = ors_;
    in.Integers("cancelled_surgeries", cancelled_);
    in.Integers("unknown_surgeries", unknown_);
    o.CancelledSurgeries = cancelled_;
    o.UnknownSurgeries = unknown_;
    if (o.Kind == OutcomeKind::Invalid) {
      const QString reason = in.String("reason");
      if (reason != u"overtime" && reason != u"cancelled")
        in.Wrong("reason", "is not \"overtime\" or \"cancelled\"");
      o.ReasonOvertime = reason == u"overtime";
    }
    if (hasRisk_) {
      // The line's risk reader shares why, so its faults carry no prefix. An unknown method is
      // reported and read as ERiskMethod::FentonWilkinson.
      TReader r(*lineRisk, why);
      risk_.PAnyOvertime = r.Real("p_any_overtime");
      risk_.ExpectedOvertime = r.Real("expected_overtime");
      risk_.AtRisk = r.Bool("at_risk");
      const QString method = r.String("method");
      if (method != u"fw" && method != u"accurate")
        r.Wrong("method", "is not \"fw\" or \"accurate\"");
      risk_.Method = method == u"accurate" ? ERiskMethod::Accurate : ERiskMethod::FentonWilkinson;
      risk_.HasMc = false;
      if (const JsonValue *mc = lineRisk->Find("mc")) {
        TReader m(*mc, why);
        risk_.HasMc = true;
        risk_.McPAnyOvertime = m.Real("p_any_overtime");
        risk_.McPAnyOvertimeSe = m.Real("p_any_overtime_se");
      }
    }
    break;
  }
  case OutcomeKind::Duplicate: {
    instance_ = in.String("instance");
    instancePath_ = in.String("instance_path");
    duplicates_.clear();
    if (const JsonValue *list = in.Get("surgeries", JsonValue::Type::Array, "is not a list"))
      for (const JsonValue &item : list->Children()) {
        // Each duplicate's reader shares why, and an entry is added even when it is faulty, so
        // Duplicates holds one entry per list item.
        TReader d(item, why);
        TDuplicateSurgery &s = duplicates_.emplace_back();
        s.Surgery = int32_t(d.Integer("surgery", INT32_MIN, INT32_MAX));
        d.Integers("ors", s.ORs);
      }
    o.Duplicates = duplicates_;
    break;
  }
  case OutcomeKind::MissingInstance:
    instance_ = in.String("instance");
    in.Strings("tried", tried_);
    o.Tried = tried_;
    break;
  case OutcomeKind::UnreadableLine:
    instancePath_ = in.String("instance_path");
    o.InstanceLine = in.Integer("instance_line", 1);
    text_ = in.String("text");
    o.Text = text_;
    break;
  case OutcomeKind::MissingSolutionFile:
    break;
  case OutcomeKind::TooManyErrors:
    o.Errors = int32_t(in.Integer("errors", 0, INT32_MAX));
    break;
  case OutcomeKind::Failure:
    // The error box text: writing it again as a message gives the same text.
    o.Message = in.String("message");
    break;
  }
  // Kinds that read no instance get the empty values set at the start.
  o.Instance = instance_;
  o.InstancePath = instancePath_;
  // The notes come from the figures alone. A figure of magnitude exactly DBL_MAX sets Saturated, a
  // sampled p_overtime of 0 or 1 sets NoSampledEvent, and an accurate line whose OR has no error
  // object sets NoErrorBound. The line's note is the union over its ORs. A NaN read from null does
  // not count as saturated.
  if (hasRisk_) {
    risk_.Note = ERiskNote::None;
    for (TORRisk &r : risk_.ORs) {
      // What the figures themselves tell of their notes.
      auto saturated = [](double x) { return std::fabs(x) == std::numeric_limits<double>::max(); };
      r.Note = ERiskNote::None;
      if (saturated(r.Mean) || saturated(r.Sd) || saturated(r.ExpectedOvertime) || saturated(r.ExpectedIdleTime) ||
          saturated(r.P10) || saturated(r.P90) ||
          (r.HasMc && (saturated(r.Mc.ExpectedOvertime) || saturated(r.Mc.ExpectedOvertimeSe))))
        r.Note = r.Note | ERiskNote::Saturated;
      if (r.HasMc && (r.Mc.POvertime == 0 || r.Mc.POvertime == 1))
        r.Note = r.Note | ERiskNote::NoSampledEvent;
      if (risk_.Method == ERiskMethod::Accurate && !r.HasError)
        r.Note = r.Note | ERiskNote::NoErrorBound;
      risk_.Note = risk_.Note | r.Note;
    }
  }
  return why.isEmpty();
}

namespace {

// Each count must be at least 0. The summary and shard readers both call this, so both kinds of
// line need "files".
void ReadTotals(TReader &in, TSavedTotals &totals) {
  totals.Files = in.Integer("files", 0);
  totals.Lines = in.Integer("lines", 0);
  totals.Results = in.Integer("results", 0);
  totals.Invalid = in.Integer("invalid", 0);
  totals.Messages = in.Integer("messages", 0);
}

} // namespace

bool ReadSavedSummary(const JsonValue &object, TSavedTotals &totals, QString &why) {
  why.clear();
  TReader in(object, why);
  ReadTotals(in, totals);
  totals.Failures.reset();
  // Failures is optional, so when it is absent Failures stays empty rather than 0.
  if (in.Has("failures"))
    totals.Failures = in.Integer("failures", 0);
  // An exit status outside 0 to 255 is a fault.
  totals.ExitStatus = in.Integer("exit_status", 0, 255);
  return why.isEmpty();
}

bool ReadSavedShard(const JsonValue &object, TSavedShard &shard, QString &why) {
  why.clear();
  TReader in(object, why);
  shard.Place.Shard = in.Integer("shard", 1);
  shard.Place.Shards = in.Integer("shards", 1);
  shard.Place.RunId = in.String("run_id");
  shard.Place.FirstFile = in.Integer("first_file", 0);
  shard.Place.LastFile = in.Integer("last_file", -1);
  shard.Complete = in.Bool("complete");
  ReadTotals(in, shard.Totals);
  shard.Totals.ExitStatus = in.Integer("exit_status", 0, 255);
  // The order check runs only when everything else read cleanly, so a missing count is reported on
  // its own. For example, "shard":3 with "shards":2 fails.
  if (in.Ok() && shard.Place.Shard > shard.Place.Shards)
    in.Wrong("shard", "is above \"shards\"");
  return why.isEmpty();
}
