#include "engine/Risk.h"

#include "engine/RandomStream.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Beyond these the model's figures no longer change in any digit a double
// shows (P1), or the log-normal fit cancels away all its digits (spread).
constexpr double kMaxLogScale = 1e300;
constexpr double kMaxSpread = 1e6;
// Sums of at least this size keep their digits when added in plain doubles;
// smaller ones (some terms underflowed) are redone in log space.
constexpr double kSmallestPlainSum = 1e-290;
// Below this argument erfc underflows; the tail's asymptotic series takes over.
constexpr double kLogCdfSeriesBelow = -35;

long double Clamped(long double x, ERiskNote &note) {
  if (std::isnan(x)) {
    note = note | ERiskNote::NoFigures;
    return 0;
  }
  if (x > DBL_MAX || x < -DBL_MAX) {
    note = note | ERiskNote::Saturated;
    return x > 0 ? DBL_MAX : -DBL_MAX;
  }
  return x;
}

double Saturate(long double x, ERiskNote &note) { return static_cast<double>(Clamped(x, note)); }

// log(Phi(x)), also where Phi(x) underflows.
double LogNormalCdf(double x) {
  if (x >= kLogCdfSeriesBelow)
    return std::log(NormalCdf(x));
  // Phi(x) = phi(x) / |x| * (1 - 1/x^2 + 3/x^4 - 15/x^6 + 105/x^8 - ...)
  const double t = 1 / (x * x);
  const double series = 1 - t * (1 - t * (3 - t * (15 - t * 105)));
  return -0.5 * x * x - std::log(-x) - 0.5 * std::log(2 * std::numbers::pi) + std::log(series);
}

// log(exp(x) - 1) for x > 0.
double LogExpm1(double x) { return x > 50 ? x + std::log1p(-std::exp(-x)) : std::log(std::expm1(x)); }

// log(exp(a_1) + exp(a_2) + ...), one term at a time.
struct TLogSum {
  double Max = -kInf, Sum = 0;
  void Add(double x) {
    if (x > Max) {
      Sum = Sum * std::exp(Max - x) + 1;
      Max = x;
    } else {
      Sum += std::exp(x - Max);
    }
  }
  double Log() const { return Max + std::log(Sum); }
};

// An OR's load as the tail figures see it: a fixed part and a log-normal
// with log-mean LnM and log-deviation Q (Q = 0: all fixed).
struct TLoadFit {
  long double Fixed = 0;  // a
  long double Random = 0; // M
  long double Sd = 0;
  double LnM = -kInf, Q = 0, Q2 = 0;
  bool LogSpace = false; // M only as LnM: products with M go through logarithms
  bool NoFigures = false;
};

// The spread's square from log(V / M^2): q^2 = log(1 + V / M^2), and q.
void SetSpread(double lnRatio, TLoadFit &fit) {
  if (lnRatio < -40) {
    fit.Q = std::exp(0.5 * lnRatio);
    fit.Q2 = std::exp(lnRatio);
  } else {
    fit.Q2 = lnRatio > 40 ? lnRatio + std::log1p(std::exp(-lnRatio)) : std::log1p(std::exp(lnRatio));
    fit.Q = std::sqrt(fit.Q2);
  }
}

// The moments in log space and extended range, for parameters a plain double
// cannot carry through.
TLoadFit FitInLogSpace(std::span<const TSurgeryParams> surgeries, ERiskNote &note) {
  TLoadFit fit;
  fit.LogSpace = true;
  TLogSum lnM, lnV;
  for (const TSurgeryParams &p : surgeries) {
    if (!std::isfinite(p.P1) || !std::isfinite(p.P2) || !std::isfinite(p.P3)) {
      fit.NoFigures = true;
      return fit;
    }
    double p1 = p.P1, s = std::fabs(p.P2);
    if (std::fabs(p1) > kMaxLogScale || s > kMaxSpread) {
      note = note | ERiskNote::Saturated;
      p1 = std::clamp(p1, -kMaxLogScale, kMaxLogScale);
      s = std::min(s, kMaxSpread);
    }
    const double s2 = s * s;
    fit.Fixed += p.P3;
    if (s2 > 0) {
      lnM.Add(p1 + 0.5 * s2);
      lnV.Add(LogExpm1(s2) + 2 * p1 + s2);
    } else {
      fit.Fixed += std::exp(static_cast<long double>(p1));
    }
  }
  if (lnM.Max == -kInf)
    return fit;
  fit.LnM = lnM.Log();
  fit.Random = std::exp(static_cast<long double>(fit.LnM));
  fit.Sd = std::exp(0.5L * lnV.Log());
  SetSpread(lnV.Log() - 2 * fit.LnM, fit);
  return fit;
}

TLoadFit FitLoad(std::span<const TSurgeryParams> surgeries, ERiskNote &note) {
  // One pass in plain doubles; exp and expm1 are the whole cost of an OR.
  double fixed = 0, m = 0, v = 0;
  double probe = 0; // NaN once any parameter is NaN or infinite
  bool random = false;
  for (const TSurgeryParams &p : surgeries) {
    probe += p.P1 * 0 + p.P2 * 0 + p.P3 * 0; // x * 0 is NaN for NaN and the infinities alone
    const double s2 = p.P2 * p.P2;
    const double mi = std::exp(p.P1 + 0.5 * s2);
    fixed += p.P3;
    if (s2 > 0) {
      random = true;
      m += mi;
      v += std::expm1(s2) * mi * mi;
    } else {
      fixed += mi;
    }
  }
  const double ratio = random ? v / m / m : 0;
  const bool plain =
      std::isfinite(probe) && std::isfinite(fixed) && std::isfinite(m) &&
      (!random || (m >= kSmallestPlainSum && v >= kSmallestPlainSum && std::isfinite(ratio) && ratio >= DBL_MIN));
  if (!plain)
    return FitInLogSpace(surgeries, note);
  TLoadFit fit;
  fit.Fixed = fixed;
  fit.Random = m;
  fit.Sd = std::sqrt(v);
  if (random) {
    fit.LnM = std::log(m);
    fit.Q2 = std::log1p(ratio);
    fit.Q = std::sqrt(fit.Q2);
  }
  return fit;
}

// The tail figures of a fitted load.
void FinishORRisk(const TLoadFit &fit, double capacity, TORRisk &out) {
  ERiskNote note = out.Note;
  const long double c = capacity;
  out.Mean = Saturate(fit.Fixed + fit.Random, note);
  out.Sd = Saturate(fit.Sd, note);
  if (fit.Q > 0) {
    const long double k = c - fit.Fixed;
    const double m = fit.LnM - 0.5 * fit.Q2, q = fit.Q;
    static const double z90 = NormalQuantile(0.9), z10 = -z90;
    if (fit.LogSpace) {
      out.P10 = Saturate(fit.Fixed + std::exp(static_cast<long double>(m + q * z10)), note);
      out.P90 = Saturate(fit.Fixed + std::exp(static_cast<long double>(m + q * z90)), note);
    } else {
      out.P10 = Saturate(fit.Fixed + std::exp(m + q * z10), note);
      out.P90 = Saturate(fit.Fixed + std::exp(m + q * z90), note);
    }
    if (k <= 0) {
      out.POvertime = 1;
      out.ExpectedOvertime = Saturate(fit.Fixed - c + fit.Random, note);
      out.ExpectedIdleTime = 0;
    } else {
      // E[(X - k)+] = M Phi(d1) - k Phi(d2) and E[(k - X)+] = k Phi(-d2) - M Phi(-d1),
      // each from its own terms: the difference of the two would cancel away
      // the smaller one's digits.
      const double lnK = static_cast<double>(std::log(k));
      const double d2 = (m - lnK) / q, d1 = d2 + q;
      const auto mTimesCdf = [&](double x) -> long double {
        return fit.LogSpace ? std::exp(static_cast<long double>(fit.LnM + LogNormalCdf(x)))
                            : static_cast<long double>(fit.Random) * NormalCdf(x);
      };
      out.POvertime = NormalCdf(d2);
      out.ExpectedOvertime = Saturate(std::max(0.0L, mTimesCdf(d1) - k * NormalCdf(d2)), note);
      out.ExpectedIdleTime = Saturate(std::max(0.0L, k * NormalCdf(-d2) - mTimesCdf(-d1)), note);
    }
  } else {
    // A fixed load (or a random part whose spread a double cannot tell from none).
    const long double load = fit.Fixed + fit.Random;
    out.POvertime = load > c ? 1 : 0;
    out.ExpectedOvertime = Saturate(std::max(0.0L, load - c), note);
    out.ExpectedIdleTime = Saturate(std::max(0.0L, c - load), note);
    out.P10 = out.P90 = Saturate(load, note);
  }
  out.Note = note;
}

// Draws N joint samples of the line's loads; ORs without figures take no part.
void SampleLine(std::span<const std::span<const TSurgeryParams>> ors, double capacity, int64_t samples,
                uint64_t streamKey, TLineRisk &out) {
  TLineRisk::TScratch &w = out.Scratch;
  const size_t numORs = ors.size();
  w.Mu.clear();
  w.S.clear();
  w.Ends.assign(numORs, 0);
  w.Fixed.assign(numORs, 0);
  for (size_t r = 0; r < numORs; ++r) {
    if (HasNote(out.ORs[r].Note, ERiskNote::NoFigures)) {
      w.Ends[r] = w.Mu.size();
      continue;
    }
    long double fixed = 0;
    for (const TSurgeryParams &p : ors[r]) {
      const double p1 = std::clamp(p.P1, -kMaxLogScale, kMaxLogScale);
      const double s = std::min(std::fabs(p.P2), kMaxSpread);
      fixed += p.P3;
      if (s * s > 0) {
        w.Mu.push_back(p1);
        w.S.push_back(s);
      } else {
        fixed += std::exp(static_cast<long double>(p1));
      }
    }
    ERiskNote ignored = ERiskNote::None; // the analytic figures already noted it
    w.Fixed[r] = Saturate(fixed, ignored);
    w.Ends[r] = w.Mu.size();
  }
  const size_t draws = w.Mu.size();
  w.Draws.resize(draws);
  w.Over.assign(numORs, 0);
  w.Sum.assign(numORs, 0);
  w.SumSq.assign(numORs, 0);
  w.Shift.assign(numORs, 0);
  w.Clipped.assign(numORs, 0);
  int64_t anyOver = 0;

  TXoshiro256StarStar random(streamKey);
  const TNormalSampler normal;
  for (int64_t j = 0; j < samples; ++j) {
    for (size_t i = 0; i < draws; ++i)
      w.Draws[i] = std::exp(w.Mu[i] + w.S[i] * normal.Next(random));
    bool any = false;
    size_t begin = 0;
    for (size_t r = 0; r < numORs; ++r) {
      double load = w.Fixed[r];
      for (size_t i = begin; i < w.Ends[r]; ++i)
        load += w.Draws[i];
      begin = w.Ends[r];
      const bool over = load > capacity;
      double excess = over ? load - capacity : 0;
      if (excess > DBL_MAX) {
        excess = DBL_MAX;
        w.Clipped[r] = 1;
      }
      if (j == 0)
        w.Shift[r] = excess;
      // Differences from the first sample's excess: a constant load adds nothing, exactly.
      const long double d = excess - w.Shift[r];
      if (d != 0) {
        w.Sum[r] += d;
        w.SumSq[r] += d * d;
      }
      w.Over[r] += over;
      any |= over;
    }
    anyOver += any;
  }

  const double n = static_cast<double>(samples);
  const auto se = [n](double p) { return std::sqrt(p * (1 - p) / n); };
  for (size_t r = 0; r < numORs; ++r) {
    TORRisk &o = out.ORs[r];
    if (HasNote(o.Note, ERiskNote::NoFigures))
      continue;
    ERiskNote note = o.Note;
    o.HasMc = true;
    o.Mc.POvertime = static_cast<double>(w.Over[r]) / n;
    o.Mc.POvertimeSe = se(o.Mc.POvertime);
    if (w.Clipped[r]) {
      // A sample beyond a double's range: so is the mean it belongs to.
      note = note | ERiskNote::Saturated;
      o.Mc.ExpectedOvertime = o.Mc.ExpectedOvertimeSe = DBL_MAX;
    } else {
      o.Mc.ExpectedOvertime = Saturate(w.Shift[r] + w.Sum[r] / n, note);
      long double variance = 0;
      if (samples > 1)
        variance = std::max(0.0L, (w.SumSq[r] - w.Sum[r] * w.Sum[r] / n) / (n - 1));
      o.Mc.ExpectedOvertimeSe = Saturate(std::sqrt(variance / n), note);
    }
    o.Note = note;
  }
  out.HasMc = true;
  out.McPAnyOvertime = static_cast<double>(anyOver) / n;
  out.McPAnyOvertimeSe = se(out.McPAnyOvertime);
}

} // namespace

double NormalCdf(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }

double NormalQuantile(double p) {
  // Upper half by symmetry: 1 - p is exact there, and the lower tail keeps its digits.
  if (p > 0.5)
    return -NormalQuantile(1 - p);
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01, -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  constexpr double kLowRegion = 0.02425;
  double x;
  if (p < kLowRegion) {
    const double q = std::sqrt(-2 * std::log(p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else {
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  }
  // One Halley step on Phi(x) - p brings the 1e-9 of the approximation to full precision.
  const double e = NormalCdf(x) - p;
  const double u = e * std::sqrt(2 * std::numbers::pi) * std::exp(0.5 * x * x);
  return x - u / (1 + 0.5 * x * u);
}

TORRisk AnalyticORRisk(std::span<const TSurgeryParams> surgeries, double capacity) {
  TORRisk out;
  const TLoadFit fit = FitLoad(surgeries, out.Note);
  if (fit.NoFigures) {
    out.Note = ERiskNote::NoFigures;
    return out;
  }
  FinishORRisk(fit, capacity, out);
  return out;
}

void ComputeLineRisk(std::span<const std::span<const TSurgeryParams>> ors, double capacity,
                     const TRiskSettings &settings, uint64_t streamKey, TLineRisk &out) {
  out.ORs.resize(ors.size());
  for (size_t r = 0; r < ors.size(); ++r)
    out.ORs[r] = AnalyticORRisk(ors[r], capacity);
  out.HasMc = false;
  out.McPAnyOvertime = out.McPAnyOvertimeSe = 0;
  if (settings.Samples > 0)
    SampleLine(ors, capacity, settings.Samples, streamKey, out);

  double logNoOvertime = 0;
  long double expectedOvertime = 0;
  ERiskNote note = ERiskNote::None;
  bool atRisk = false;
  for (TORRisk &o : out.ORs) {
    note = note | o.Note;
    if (HasNote(o.Note, ERiskNote::NoFigures))
      continue;
    o.AtRisk = (o.HasMc ? o.Mc.POvertime : o.POvertime) > settings.RiskLevel;
    atRisk |= o.AtRisk;
    // 1 - prod(1 - p) through logarithms keeps the digits of small p.
    logNoOvertime += std::log1p(-o.POvertime);
    expectedOvertime += o.ExpectedOvertime;
  }
  out.PAnyOvertime = -std::expm1(logNoOvertime);
  out.ExpectedOvertime = Saturate(expectedOvertime, note);
  out.AtRisk = atRisk;
  out.Note = note;
}

uint64_t LineStreamKey(uint64_t seed, QStringView fileName, int64_t line) {
  constexpr uint64_t kFnvOffset = 0xCBF29CE484222325u, kFnvPrime = 0x100000001B3u;
  uint64_t h = kFnvOffset;
  const auto add = [&h](uint32_t byte) {
    h ^= byte;
    h *= kFnvPrime;
  };
  const qsizetype n = fileName.size();
  for (qsizetype i = 0; i < n; ++i) {
    uint32_t c = fileName[i].unicode();
    if (c >= 0xD800 && c < 0xE000) {
      const bool pair =
          c < 0xDC00 && i + 1 < n && fileName[i + 1].unicode() >= 0xDC00 && fileName[i + 1].unicode() < 0xE000;
      if (pair)
        c = 0x10000 + ((c - 0xD800) << 10) + (fileName[++i].unicode() - 0xDC00u);
      else
        c = 0xFFFD;
    }
    if (c < 0x80) {
      add(c);
    } else if (c < 0x800) {
      add(0xC0 | (c >> 6));
      add(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      add(0xE0 | (c >> 12));
      add(0x80 | ((c >> 6) & 0x3F));
      add(0x80 | (c & 0x3F));
    } else {
      add(0xF0 | (c >> 18));
      add(0x80 | ((c >> 12) & 0x3F));
      add(0x80 | ((c >> 6) & 0x3F));
      add(0x80 | (c & 0x3F));
    }
  }
  return Mix64(Mix64(Mix64(seed) ^ h) ^ static_cast<uint64_t>(line));
}
