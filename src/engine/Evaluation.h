#pragma once

#include "engine/CheckHost.h"
#include "engine/Instance.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// Planned time of every OR of the current solution line.
extern std::vector<double> DurationArray;

// One solution line, as the run hands it to the evaluation.
struct TSolutionLine {
  CheckHost &Host;
  const QString &SF;
  const std::vector<QStringView> &SLF;
  QStringView TempString;
  int Entry; // index of the current solution file in the host's list
};

// Reads the instance's OR count, builds and checks the schedule, adds up the
// surgeries and writes the line's row or messages. Throws PlatformError for a
// run-ending failure; the caller then cleans up with EndSolutionLine().
void EvaluateSolutionLine(const TSolutionLine &line, const TInstanceData &instance);

// The line clean-up: the schedule and the per-OR durations are discarded.
void EndSolutionLine();
