/*
 * Builds a whole run's JSON lines and text log from sample outcomes of every kind, then checks
 * that the JSONL validator accepts the run whether it ends in a summary or in a failure. RunOf
 * writes each outcome's object, attaches line risk to some figures lines, tallies the totals the
 * summary reports, and takes the text log from the same outcomes. The second test cuts a good run
 * into body and summary and breaks it one way per case. It expects status 1 with a finding that
 * names the fault.
 */
#include "support/JsonlValidator.h"
#include "support/OutcomeSamples.h"

#include "report/OutcomeJson.h"

#include <gtest/gtest.h>

namespace {

// textLog may be null, but both tests here pass one, so the logs are compared.
TValidation Validate(const QByteArray &jsonl, const QByteArray *textLog = nullptr) {
  return ValidateJsonLines(jsonl, textLog);
}

// A whole run's JSON lines and text log from the samples, with risk on every
// figures line, ended by a summary or by a failure.
struct TRunOutput {
  QByteArray jsonl, textLog;
};

TRunOutput RunOf(bool endsInFailure) {
  const auto samples = SamplesOfEveryKind();
  TRunOutput run;
  std::vector<const TLineOutcome *> outcomes;
  TRunTotals totals;
  for (size_t k = 0; k < samples.size(); ++k) {
    const TLineOutcome &o = samples[k]->Outcome;
    outcomes.push_back(&o);
    const bool figures = o.Kind == OutcomeKind::Result || o.Kind == OutcomeKind::Invalid;
    const TSampleRisk risk = RiskFor(o.ORs.size(), k % 2 == 0);
    // Risk goes only on result and invalid lines and skips every third sample, so the stream holds
    // figures lines both with and without it. RiskFor's flag alternates with k's parity.
    AppendOutcomeJson(run.jsonl, o, figures && k % 3 != 0 ? &risk.Line : nullptr);
    totals.Results += o.Kind == OutcomeKind::Result;
    totals.Invalid += o.Kind == OutcomeKind::Invalid;
    totals.Messages += IsMessageKind(o.Kind);
    // Each bool adds 0 or 1. Lines counts only outcomes with a positive line number.
    totals.Lines += o.Line > 0;
  }
  // The failure object is not added to outcomes, so the text log holds only the samples.
  if (endsInFailure)
    AppendOutcomeJson(run.jsonl, FailureSample()->Outcome);
  else
    AppendSummaryJson(run.jsonl, totals, 3, 1);
  run.textLog = TextLogOf(outcomes);
  return run;
}

TEST(Schema, EveryKindOfObjectIsValidAndTheLogsAreTheTextLog) {
  for (const bool failure : {false, true}) {
    SCOPED_TRACE(failure ? "ends in a failure" : "ends in a summary");
    const TRunOutput run = RunOf(failure);
    const TValidation v = Validate(run.jsonl, &run.textLog);
    EXPECT_EQ(v.Status, 0) << v.Findings;
    EXPECT_EQ(v.Findings, "");
  }
}

// The validator is only worth its pass if it fails these.
TEST(Schema, ValidatorRejectsBrokenStreams) {
  const TRunOutput run = RunOf(false);
  // Searching back from size - 2 skips the final LF, so summary is the last line with its LF, and
  // body is everything before it.
  const QByteArray summary = run.jsonl.mid(run.jsonl.lastIndexOf('\n', run.jsonl.size() - 2) + 1);
  const QByteArray body = run.jsonl.left(run.jsonl.size() - summary.size());
  QByteArray otherLog = run.textLog;
  // A decimal comma makes the log differ from the figures in the JSON.
  otherLog.replace("659.5", "659,5");
  const struct {
    const char *name;
    QByteArray jsonl;
    QByteArray textLog;
    const char *finding;
  } cases[] = {
      {"extra key", QByteArray(body).replace(R"j("kind":"result",)j", R"j("kind":"result","colour":"red",)j") + summary,
       run.textLog, "colour"},
      {"missing key", QByteArray(body).replace(R"j("instance_line":12,)j", "") + summary, run.textLog, "instance_line"},
      {"wrong kind", QByteArray(body).replace(R"j("kind":"duplicate")j", R"j("kind":"twice")j") + summary, run.textLog,
       "schema"},
      {"over capacity with a cancelled verdict",
       QByteArray(body).replace(R"j("reason":"cancelled")j", R"j("reason":"cancelled","over_capacity":[1])j") + summary,
       run.textLog, "schema"},
      {"real as a string", QByteArray(body).replace(R"j("idle_time":659.5)j", R"j("idle_time":"659.5")j") + summary,
       run.textLog, "schema"},
      {"null risk figure", QByteArray(body).replace(R"j("sd":1,)j", R"j("sd":null,)j") + summary, run.textLog,
       "schema"},
      {"line risk not that of its ORs",
       QByteArray(body).replace(R"j("p_any_overtime":0.25,)j", R"j("p_any_overtime":0.75,)j") + summary, run.textLog,
       "not that of the ORs"},
      {"NaN", QByteArray(body).replace(R"j("idle_time":659.5)j", R"j("idle_time":NaN)j") + summary, run.textLog,
       "not one JSON value"},
      {"duplicate key", QByteArray(body).replace(R"j("line":2,)j", R"j("line":2,"line":3,)j") + summary, run.textLog,
       "twice"},
      {"raw invalid UTF-8", QByteArray(body).replace("tiny", "ti\xffny") + summary, run.textLog, "not UTF-8"},
      {"escaped lone surrogate", QByteArray(body).replace("tiny", "ti\\ud800ny") + summary, run.textLog,
       "lone surrogate"},
      {"no summary", body, run.textLog, "ends without"},
      {"summary counts", body + QByteArray(summary).replace(R"j("results":)j", R"j("results":1)j"), run.textLog,
       "results is"},
      {"no final LF", body + summary.chopped(1), run.textLog, "LF"},
      {"CR LF", QByteArray(run.jsonl).replace("\n", "\r\n"), run.textLog, "CR LF"},
      {"log differs", run.jsonl, otherLog, "differ from the text log"},
      {"line missing from the log", run.jsonl, run.textLog + "one more line\n", "differ from the text log"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // replace leaves the text untouched when the pattern is missing, so this catches a case that
    // would only test the valid run.
    ASSERT_TRUE(c.jsonl != run.jsonl || c.textLog != run.textLog) << "the case changes nothing";
    const TValidation v = Validate(c.jsonl, &c.textLog);
    EXPECT_EQ(v.Status, 1);
    // Each case names a substring that the validator's findings must contain.
    EXPECT_NE(v.Findings.find(c.finding), std::string::npos) << v.Findings;
  }
}

} // namespace
