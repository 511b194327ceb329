#pragma once

#include "risk/ConvolvedRisk.h"

#include <QStringView>

#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// Overtime risk of a schedule under the instances' duration model. Surgery i
// lasts D = P3 + exp(P1 + s Z), s = |P2|, Z standard normal, all independent;
// an OR's load L is the sum of D over the surgeries it plans, against the
// capacity C.
//
// Analytic figures: `Mean` and `Sd` are exact. The tail figures keep the fixed
// part a (P3 of every surgery, and exp(P1) of those with s = 0) and replace
// the random rest by one log-normal of the same mean M and variance V
// (Fenton-Wilkinson). `ExpectedIdleTime` is E[(C - L)+], which equals
// `ExpectedOvertime` - (`Mean` - C), worked out from its own terms so that
// it keeps its digits when one of the two is small. A line's `PAnyOvertime`
// is 1 - prod(1 - p) over its ORs. Monte Carlo figures, when asked for,
// sample the model itself, jointly over the ORs of a line.
//
// `ERiskMethod::Accurate` replaces the tail figures of each OR by those of
// the true model of the sum: exact for one random surgery, from numerical
// convolution (ConvolvedRisk.h) for more, each with an error bound. Where the
// grid cannot hold the sum (a spread above kMaxConvolvedSpread, say), the OR
// keeps the Fenton-Wilkinson figures, without bounds, and carries
// `ERiskNote::NoErrorBound`.
//
// Parameters far outside any instance's range. The figures stay finite:
// - a surgery counts as random when s^2 >= 2^-60 (P2 = -0.5 is s = 0.5); a
//   smaller spread changes no figure a double shows, and counts as fixed;
// - sums and the log-normal fit move to log space and extended range when a
//   double would overflow or underflow, so P2 = 30 (exp(s^2) overflows)
//   still gives the exact tail figures of one surgery, and `Mean` is the sum
//   of the expected durations the rows add up, whatever P1 and P2;
// - a figure whose value lies beyond the range of a double (an `Sd` of
//   exp(1369), say) is reported as +-DBL_MAX, and the OR and its line carry
//   `ERiskNote::Saturated`. So does a sampled expected overtime (and its
//   standard error) when some sample's load is beyond that range;
// - an OR with a parameter that is NaN or infinite (the instance reader
//   never yields one) has no figures: all are 0, it is not at risk, and it
//   carries `ERiskNote::NoFigures`; its line's figures are those of its
//   other ORs and the line carries the note too.
// No figure is ever NaN or infinite. Sampled figures carry notes where their
// standard errors mean less than they seem: `NoSampledEvent` when no sample
// (or every one) ran over, so that p (1 - p) / N is 0, and `HeavyTail` when
// some random surgery has a spread above 2, where the sampled expected
// overtime (and its standard error) stays far below the true one at any
// practical N.

// Below this s^2 a surgery counts as fixed.
constexpr double kLeastRandomSpreadSquared = 0x1p-60;
// Above this spread the sampled expected overtime is not to be trusted.
constexpr double kHeavyTailSpread = 2;

struct TSurgeryParams {
  double P1, P2, P3; // one instance surgery line
};

// What one surgery adds to its OR's sums.
struct TSurgerySums {
  double Fixed = 0;                        // P3, plus exp(P1) when s = 0
  double Mean = 0;                         // exp(P1 + s^2/2) when s > 0
  double Variance = 0;                     // (exp(s^2) - 1) exp(2 P1 + s^2)
  double Kind = 0;                         // 1 when Random(), else 0; NaN when not Plain(): an OR's sum of it says both
  bool Random() const { return Kind > 0; } // s^2 >= kLeastRandomSpreadSquared
  bool Plain() const { return !std::isnan(Kind); } // every term a finite double: the OR can be summed as it stands
};

// The sums with the parameters they come from, worked out once per instance
// line, so that a solution line's analytic figures are sums alone.
struct TSurgeryTerms : TSurgerySums {
  TSurgeryParams Params;
};

TSurgeryTerms SurgeryTerms(const TSurgeryParams &p);

// An OR's sums, added one surgery at a time in the order of its plan, as
// ComputeLineRisk adds them from the same terms: the same bits either way.
// The surgeries go to two chains of additions by turns, joined at the end;
// the sampled loads start from this fixed part, so the order is part of the
// output (summed another way, `mean`, `sd` and the sampled figures move in
// their last bits).
class TORSums {
public:
  void Add(const TSurgerySums &t) {
    std::swap(chains_[0], chains_[1]);
    TSurgerySums &c = chains_[0];
    c.Fixed += t.Fixed;
    c.Mean += t.Mean;
    c.Variance += t.Variance;
    c.Kind += t.Kind;
  }
  // Its Kind is the count of random surgeries, exact up to 2^53, or NaN.
  TSurgerySums Total() const {
    const TSurgerySums &a = chains_[0], &b = chains_[1];
    return {a.Fixed + b.Fixed, a.Mean + b.Mean, a.Variance + b.Variance, a.Kind + b.Kind};
  }

private:
  TSurgerySums chains_[2];
};

enum class ERiskMethod : uint8_t {
  FentonWilkinson, // one log-normal of the same mean and variance for the random part
  Accurate,        // the true model's figures, with error bounds
};
constexpr ERiskMethod kDefaultRiskMethod = ERiskMethod::FentonWilkinson;

struct TRiskSettings {
  double RiskLevel = 0.05; // at risk: P(overtime) above this
  int64_t Samples = 0;     // Monte Carlo samples per line; 0 is none
  uint64_t Seed = 1;       // for LineStreamKey; ComputeLineRisk takes the key itself
  ERiskMethod Method = kDefaultRiskMethod;
};

enum class ERiskNote : uint8_t {
  None = 0,
  Saturated = 1,      // some figure was beyond the range of a double: +-DBL_MAX
  NoFigures = 2,      // an OR had a NaN or infinite parameter (line: some OR)
  NoSampledEvent = 4, // no sample ran over, or every one did: the sampled P(overtime)'s standard error is 0
  HeavyTail = 8,      // a spread above kHeavyTailSpread: the sampled expected overtime is far from the truth
  NoErrorBound = 16,  // Accurate kept the Fenton-Wilkinson figures: the sum did not fit the grid
};
constexpr ERiskNote operator|(ERiskNote a, ERiskNote b) { return ERiskNote(uint8_t(a) | uint8_t(b)); }
constexpr bool HasNote(ERiskNote notes, ERiskNote which) { return (uint8_t(notes) & uint8_t(which)) != 0; }

struct TORRiskMc {
  double POvertime = 0, POvertimeSe = 0;               // se = sqrt(p (1 - p) / N)
  double ExpectedOvertime = 0, ExpectedOvertimeSe = 0; // se = sample sd (with N - 1) / sqrt(N); 0 when N = 1
};

// Absolute bounds on the error of the tail figures.
struct TORRiskError {
  double POvertime = 0, ExpectedOvertime = 0, ExpectedIdleTime = 0, P10 = 0, P90 = 0;
};

struct TORRisk {
  double Mean = 0, Sd = 0;
  double POvertime = 0, ExpectedOvertime = 0, ExpectedIdleTime = 0;
  double P10 = 0, P90 = 0;
  bool HasError = false; // Accurate's figures, with their bounds
  TORRiskError Error;
  bool AtRisk = false; // Mc.POvertime when sampled, else POvertime, above the risk level
  bool HasMc = false;
  TORRiskMc Mc;
  ERiskNote Note = ERiskNote::None;
};

struct TLineRisk {
  std::vector<TORRisk> ORs;
  ERiskMethod Method = kDefaultRiskMethod;
  double PAnyOvertime = 0, ExpectedOvertime = 0;
  bool AtRisk = false; // some OR at risk
  bool HasMc = false;
  double McPAnyOvertime = 0, McPAnyOvertimeSe = 0;
  ERiskNote Note = ERiskNote::None; // every note of its ORs

  // Working storage of ComputeLineRisk, kept so that later lines reuse it.
  struct TScratch {
    std::vector<TSurgeryTerms> Terms;
    std::vector<std::span<const TSurgeryTerms>> TermViews;
    std::vector<double> Mu, S, Draws, Fixed;
    std::vector<size_t> Ends;
    std::vector<int64_t> Over;
    std::vector<long double> Sum, SumSq, Shift;
    std::vector<uint8_t> Clipped; // some sample's excess was beyond a double's range
    std::vector<TLogNormalPart> Parts;
    TConvolvedScratch Convolved;
  } Scratch;
};

// The standard normal distribution function, accurate in both tails.
double NormalCdf(double x);
// Its inverse (Acklam's rational approximation, refined by one Halley step).
// REQUIRES: 0 < p < 1.
double NormalQuantile(double p);

// The analytic figures of one OR of capacity `capacity` (AtRisk and Mc left unset).
TORRisk AnalyticORRisk(std::span<const TSurgeryTerms> surgeries, double capacity,
                       ERiskMethod method = kDefaultRiskMethod);
TORRisk AnalyticORRisk(std::span<const TSurgeryParams> surgeries, double capacity,
                       ERiskMethod method = kDefaultRiskMethod);

// The figures of one line: ors[r] holds the parameters of the surgeries OR r
// plans. Sampled when settings.Samples > 0, from the stream streamKey names.
// Reuses out's storage: no allocation in steady state. Works out the terms
// of every surgery first: two exponentials each.
void ComputeLineRisk(std::span<const std::span<const TSurgeryParams>> ors, double capacity,
                     const TRiskSettings &settings, uint64_t streamKey, TLineRisk &out);
// The same from the terms worked out once per instance: ors[r] lists the
// indices into terms of the surgeries OR r plans. The analytic figures are
// then sums and a few functions per OR.
// REQUIRES: every index < terms.size().
void ComputeLineRisk(std::span<const TSurgeryTerms> terms, std::span<const std::span<const uint32_t>> ors,
                     double capacity, const TRiskSettings &settings, uint64_t streamKey, TLineRisk &out);

// The same when the caller has added up each OR's terms as it handed them on:
// sums[r] holds the terms of ors[r], added in that order.
// REQUIRES: sums.size() == ors.size().
void ComputeLineRisk(std::span<const TSurgeryTerms> terms, std::span<const std::span<const uint32_t>> ors,
                     std::span<const TORSums> sums, double capacity, const TRiskSettings &settings, uint64_t streamKey,
                     TLineRisk &out);

// The random stream of one solution line, from the seed, the solution file's
// bare name and the 1-based line number alone:
//   Mix64(Mix64(Mix64(seed) ^ FNV-1a-64(UTF-8 of fileName)) ^ line),
// Mix64 being SplitMix64's output function (a lone surrogate counts as U+FFFD).
uint64_t LineStreamKey(uint64_t seed, QStringView fileName, int64_t line);
