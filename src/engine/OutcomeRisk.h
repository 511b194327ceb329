#pragma once

#include <optional>
#include <span>

// The overtime-risk figures that the structured outputs add to a result or
// invalid line, as whoever computes them hands them over. Plain numbers, no
// model: rendering only writes them.

struct TORRiskSampled {
  double POvertime = 0, POvertimeSE = 0;
  double ExpectedOvertime = 0, ExpectedOvertimeSE = 0;
};

struct TORRisk {
  double Mean = 0, Sd = 0;
  double POvertime = 0, ExpectedOvertime = 0, ExpectedIdleTime = 0;
  double P10 = 0, P90 = 0;
  bool AtRisk = false;
  std::optional<TORRiskSampled> Sampled; // the Monte Carlo estimate, when sampled
};

struct TLineRiskSampled {
  double PAnyOvertime = 0, PAnyOvertimeSE = 0;
};

struct TLineRisk {
  double PAnyOvertime = 0, ExpectedOvertime = 0;
  bool AtRisk = false;
  std::optional<TLineRiskSampled> Sampled;
  std::span<const TORRisk> ORs; // one per OR of the line, in order
};
