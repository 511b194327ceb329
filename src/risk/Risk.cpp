#include "risk/Risk.h"

#include "risk/RandomStream.h"
#include "risk/VectorExp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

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

// The same for a double that overflowed (a sum of finite doubles is never NaN).
double Saturate(double x, ERiskNote &note) {
  if (std::isinf(x)) {
    note = note | ERiskNote::Saturated;
    return x > 0 ? DBL_MAX : -DBL_MAX;
  }
  return x;
}

// Phi(x) and Phi(-x), each from erfc where it is the small one: tail = erfc(|x| / sqrt 2) / 2.
struct TCdfPair {
  double Below, Above;
};
TCdfPair CdfPair(double x, double tail) { return x < 0 ? TCdfPair{tail, 1 - tail} : TCdfPair{1 - tail, tail}; }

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
long double LogExpm1(long double x) { return x > 50 ? x + std::log1p(-std::exp(-x)) : std::log(std::expm1(x)); }

// log(exp(a_1) + exp(a_2) + ...), one term at a time.
struct TLogSum {
  long double Max = -kInf, Sum = 0;
  void Add(long double x) {
    if (x > Max) {
      Sum = Sum * std::exp(Max - x) + 1;
      Max = x;
    } else {
      Sum += std::exp(x - Max);
    }
  }
  long double Log() const { return Max + std::log(Sum); }
};

double Quantile90() {
  static const double z = NormalQuantile(0.9);
  return z;
}

// The figures of a fixed load (or of a random part whose spread a double cannot tell from none).
template <class Real> void FixedLoad(Real load, double capacity, TORRisk &out, ERiskNote &note) {
  out.POvertime = load > capacity ? 1 : 0;
  out.ExpectedOvertime = Saturate(std::max(Real(0), load - capacity), note);
  out.ExpectedIdleTime = Saturate(std::max(Real(0), capacity - load), note);
  out.P10 = out.P90 = Saturate(load, note);
}

// The figures of an OR in the common case, in plain doubles: a the fixed
// part, m and v the random part's mean and variance, all finite, with some
// random surgery, m and v well inside the range (Common below).
void PlainRandomORRisk(double a, double m, double v, double capacity, TORRisk &o) {
  ERiskNote note = ERiskNote::None;
  // The fitted log-normal: q^2 = log(1 + v / m^2), median e = exp(log m - q^2 / 2) = m / sqrt(1 + v / m^2).
  const double ratio = v / m / m;
  const double q = std::sqrt(std::log1p(ratio));
  const double median = m / std::sqrt(1 + ratio);
  const double spread90 = std::exp(q * Quantile90());
  o.Mean = Saturate(a + m, note);
  o.Sd = std::sqrt(v);
  o.P10 = a + median / spread90;
  o.P90 = Saturate(a + median * spread90, note);
  const double k = capacity - a;
  if (k <= 0) {
    o.POvertime = 1;
    o.ExpectedOvertime = Saturate(a + m - capacity, note);
    o.ExpectedIdleTime = 0;
  } else {
    // E[(X - k)+] = m Phi(d1) - k Phi(d2), E[(k - X)+] = k Phi(-d2) - m Phi(-d1), each
    // from its own terms: the difference of the two would cancel the smaller one's digits.
    const double d2 = std::log(median / k) / q, d1 = d2 + q;
    const TCdfPair c1 = CdfPair(d1, 0.5 * std::erfc(std::fabs(d1) / std::numbers::sqrt2));
    const TCdfPair c2 = CdfPair(d2, 0.5 * std::erfc(std::fabs(d2) / std::numbers::sqrt2));
    o.POvertime = c2.Below;
    o.ExpectedOvertime = std::max(0.0, m * c1.Below - k * c2.Below);
    o.ExpectedIdleTime = std::max(0.0, k * c2.Above - m * c1.Above);
  }
  o.Note = note;
}

// The figures for parameters a plain double cannot carry through: the
// moments in log space and the fixed part in extended range, as the rows
// work out the expected durations, so that `Mean` is their sum.
template <class Surgeries, class ParamsOf>
void LogSpaceORRisk(const Surgeries &surgeries, ParamsOf paramsOf, double capacity, TORRisk &out) {
  ERiskNote note = ERiskNote::None;
  long double fixed = 0;
  TLogSum lnM, lnV;
  for (const auto &surgery : surgeries) {
    const TSurgeryParams &p = paramsOf(surgery);
    if (!std::isfinite(p.P1) || !std::isfinite(p.P2) || !std::isfinite(p.P3)) {
      out = TORRisk{};
      out.Note = ERiskNote::NoFigures;
      return;
    }
    const long double p1 = p.P1, s2 = static_cast<long double>(p.P2) * p.P2;
    fixed += p.P3;
    if (s2 >= kLeastRandomSpreadSquared) {
      lnM.Add(p1 + 0.5L * s2);
      lnV.Add(LogExpm1(s2) + 2 * p1 + s2);
    } else {
      fixed += std::exp(p1 + 0.5L * s2);
    }
  }
  if (lnM.Max == -kInf) {
    out.Mean = Saturate(fixed, note);
    out.Sd = 0;
    FixedLoad(fixed, capacity, out, note);
    out.Note = note;
    return;
  }
  const long double logM = lnM.Log(), logV = lnV.Log();
  const long double m = std::exp(logM);
  out.Mean = Saturate(fixed + m, note);
  out.Sd = Saturate(std::exp(0.5L * logV), note);
  // q^2 = log(1 + V / M^2) from log(V / M^2), without overflow either way.
  const long double lnRatio = logV - 2 * logM;
  long double q, q2;
  if (lnRatio < -40) {
    q = std::exp(0.5L * lnRatio);
    q2 = std::exp(lnRatio);
  } else {
    q2 = lnRatio > 40 ? lnRatio + std::log1p(std::exp(-lnRatio)) : std::log1p(std::exp(lnRatio));
    q = std::sqrt(q2);
  }
  if (q == 0) {
    FixedLoad(fixed + m, capacity, out, note);
    out.Note = note;
    return;
  }
  const long double logMedian = logM - 0.5L * q2, z90 = Quantile90();
  out.P10 = Saturate(fixed + std::exp(logMedian - q * z90), note);
  out.P90 = Saturate(fixed + std::exp(logMedian + q * z90), note);
  const long double k = capacity - fixed;
  if (k <= 0) {
    out.POvertime = 1;
    out.ExpectedOvertime = Saturate(fixed - capacity + m, note);
    out.ExpectedIdleTime = 0;
  } else {
    // The arguments of Phi held to where it is 0 or 1 in any precision.
    const auto held = [](long double x) { return static_cast<double>(std::clamp(x, -1e300L, 1e300L)); };
    const long double d2 = (logMedian - std::log(k)) / q;
    const double d1 = held(d2 + q);
    // m Phi(x) as exp(log m + log Phi(x)): m alone may be beyond even the extended range.
    const auto mTimesCdf = [logM](double x) { return std::exp(logM + LogNormalCdf(x)); };
    out.POvertime = NormalCdf(held(d2));
    out.ExpectedOvertime = Saturate(std::max(0.0L, mTimesCdf(d1) - k * NormalCdf(held(d2))), note);
    out.ExpectedIdleTime = Saturate(std::max(0.0L, k * NormalCdf(held(-d2)) - mTimesCdf(held(-(d2 + q)))), note);
  }
  out.Note = note;
}

// Accessors as types, so that the loops below inline them.
constexpr auto ParamsOfTerms = [](const TSurgeryTerms &t) -> const TSurgeryParams & { return t.Params; };
constexpr auto ParamsOfParams = [](const TSurgeryParams &p) -> const TSurgeryParams & { return p; };
constexpr auto TermsOfTerms = [](const TSurgeryTerms &t) -> const TSurgeryTerms & { return t; };

// An OR's sums, in plain doubles.
template <class Surgeries, class TermsOf> TSurgerySums Sum(const Surgeries &surgeries, TermsOf termsOf) {
  TORSums sums;
  for (const auto &surgery : surgeries)
    sums.Add(termsOf(surgery));
  return sums.Total();
}

const TORRisk kNoFigures{};

// Whether PlainRandomORRisk can take the OR with these sums.
bool Common(const TSurgerySums &sums) {
  const double a = sums.Fixed, m = sums.Mean, v = sums.Variance;
  if (!sums.Plain() || !sums.Random() || !std::isfinite(a))
    return false;
  // Within these v / m / m lies between 1e-300 and 1e300: no division needed to know.
  constexpr double kSure = 1e100;
  if (m >= 1 / kSure && m <= kSure && v >= 1 / kSure && v <= kSure)
    return true;
  const double ratio = v / m / m;
  return m >= kSmallestPlainSum && v >= kSmallestPlainSum && std::isfinite(m) && std::isfinite(v) &&
         std::isfinite(ratio) && ratio >= DBL_MIN;
}

// The ORs' figures, one by one: orAt(r) gives OR r's surgeries, out(r) its figures' place.
template <class ORAt, class TermsOf, class ParamsOf, class Out>
void ORRisks(size_t numORs, ORAt orAt, TermsOf termsOf, ParamsOf paramsOf, double capacity, Out out,
             const TORSums *given = nullptr) {
  for (size_t r = 0; r < numORs; ++r) {
    const TSurgerySums sums = given ? given[r].Total() : Sum(orAt(r), termsOf);
    TORRisk &o = out(r);
    o = kNoFigures; // copied: GCC clears a block of this size with rep stos, slow to start
    if (Common(sums)) {
      PlainRandomORRisk(sums.Fixed, sums.Mean, sums.Variance, capacity, o);
    } else if (sums.Plain() && !sums.Random() && std::isfinite(sums.Fixed)) {
      ERiskNote note = ERiskNote::None;
      o.Mean = Saturate(sums.Fixed + sums.Mean, note);
      FixedLoad(sums.Fixed, capacity, o, note);
      o.Note = note;
    } else {
      LogSpaceORRisk(orAt(r), paramsOf, capacity, o);
    }
  }
}

// One OR's surgeries as indices into the terms of its instance.
class TIndexedOR {
public:
  TIndexedOR(const TSurgeryTerms *terms, std::span<const uint32_t> indices) : Terms(terms), Indices(indices) {}
  class iterator {
  public:
    iterator(const TSurgeryTerms *terms, const uint32_t *at) : Terms(terms), At(at) {}
    const TSurgeryTerms &operator*() const { return Terms[*At]; }
    iterator &operator++() {
      ++At;
      return *this;
    }
    bool operator==(const iterator &other) const { return At == other.At; }

  private:
    const TSurgeryTerms *Terms;
    const uint32_t *At;
  };
  size_t size() const { return Indices.size(); }
  const TSurgeryTerms &operator[](size_t i) const { return Terms[Indices[i]]; }
  iterator begin() const { return {Terms, Indices.data()}; }
  iterator end() const { return {Terms, Indices.data() + Indices.size()}; }

private:
  const TSurgeryTerms *Terms;
  std::span<const uint32_t> Indices;
};

// Draws N joint samples of the line's loads; ORs without figures take no part.
// orAt(r): the terms OR r plans.
template <class ORAt>
void SampleLine(size_t numORs, ORAt orAt, double capacity, int64_t samples, uint64_t streamKey, TLineRisk &out) {
  TLineRisk::TScratch &w = out.Scratch;
  w.Mu.clear();
  w.S.clear();
  w.Ends.assign(numORs, 0);
  w.Fixed.assign(numORs, 0);
  for (size_t r = 0; r < numORs; ++r) {
    if (!HasNote(out.ORs[r].Note, ERiskNote::NoFigures)) {
      // The fixed part as the analytic figures sum it; in extended range where that overflows.
      const TSurgerySums sums = Sum(orAt(r), TermsOfTerms);
      long double extended = 0;
      for (const TSurgeryTerms &t : orAt(r)) {
        const double p1 = t.Params.P1, s = std::fabs(t.Params.P2);
        const long double s2 = static_cast<long double>(s) * s;
        extended += t.Params.P3;
        if (s2 >= kLeastRandomSpreadSquared) {
          w.Mu.push_back(p1);
          w.S.push_back(s);
          if (s > kHeavyTailSpread)
            out.ORs[r].Note = out.ORs[r].Note | ERiskNote::HeavyTail;
        } else {
          extended += std::exp(p1 + 0.5L * s2);
        }
      }
      ERiskNote ignored = ERiskNote::None; // the analytic figures noted it already
      w.Fixed[r] = sums.Plain() && std::isfinite(sums.Fixed) ? sums.Fixed : Saturate(extended, ignored);
    }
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
  const double *mu = w.Mu.data(), *spread = w.S.data();
  double *values = w.Draws.data();
  for (int64_t j = 0; j < samples; ++j) {
    for (size_t i = 0; i < draws; ++i)
      values[i] = mu[i] + spread[i] * normal.Next(random);
    ExpInPlace(w.Draws);
    bool any = false;
    size_t begin = 0;
    for (size_t r = 0; r < numORs; ++r) {
      // Four partial sums in a fixed order: the same bits every time, without one long chain of additions.
      const size_t end = w.Ends[r];
      double part[4] = {0, 0, 0, 0};
      size_t i = begin;
      for (; i + 4 <= end; i += 4)
        for (size_t lane = 0; lane < 4; ++lane)
          part[lane] += values[i + lane];
      for (size_t lane = 0; i < end; ++i, ++lane)
        part[lane] += values[i];
      const double load = w.Fixed[r] + ((part[0] + part[1]) + (part[2] + part[3]));
      begin = end;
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
    if (w.Over[r] == 0 || w.Over[r] == samples)
      note = note | ERiskNote::NoSampledEvent;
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

TSurgeryTerms SurgeryTerms(const TSurgeryParams &p) {
  TSurgeryTerms t;
  t.Params = p;
  const double s2 = p.P2 * p.P2;
  const double e = std::exp(p.P1 + 0.5 * s2);
  const bool random = s2 >= kLeastRandomSpreadSquared;
  if (random) {
    t.Fixed = p.P3;
    t.Mean = e;
    t.Variance = std::expm1(s2) * e * e;
  } else {
    t.Fixed = p.P3 + e;
  }
  const bool plain = std::isfinite(p.P1) && std::isfinite(p.P2) && std::isfinite(p.P3) && std::isfinite(t.Fixed) &&
                     std::isfinite(t.Mean) && std::isfinite(t.Variance);
  t.Kind = !plain ? std::numeric_limits<double>::quiet_NaN() : random ? 1 : 0;
  return t;
}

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

namespace {

// Relative rounding bound of the exact figures of one random surgery (the fitted log-normal is then the sum itself).
constexpr double kExactRounding = 1e-12;

// Accurate's tail figures in place of the Fenton-Wilkinson ones o holds.
template <class Surgeries>
void AccurateORRisk(const Surgeries &surgeries, double capacity, TORRisk &o, TLineRisk::TScratch &w) {
  if (HasNote(o.Note, ERiskNote::NoFigures))
    return;
  const TSurgerySums sums = Sum(surgeries, TermsOfTerms);
  if (!sums.Plain() || !std::isfinite(sums.Fixed)) {
    o.Note = o.Note | ERiskNote::NoErrorBound;
    return;
  }
  w.Parts.clear();
  for (const TSurgeryTerms &t : surgeries)
    if (t.Random())
      w.Parts.push_back({t.Params.P1, std::fabs(t.Params.P2)});
  o.HasError = true;
  o.Error = {};
  if (w.Parts.size() <= 1) {
    // A fixed load, or one log-normal beside it: Fenton-Wilkinson's figures are the exact ones.
    const auto r = [](double x) { return kExactRounding * std::fabs(x); };
    o.Error = {r(o.POvertime) + 1e-300, r(o.ExpectedOvertime), r(o.ExpectedIdleTime), r(o.P10), r(o.P90)};
    return;
  }
  TConvolvedFigures value, error;
  if (!ConvolvedTail(sums.Fixed, w.Parts, capacity, value, error, w.Convolved)) {
    o.HasError = false;
    o.Note = o.Note | ERiskNote::NoErrorBound;
    return;
  }
  o.POvertime = value.POvertime;
  o.ExpectedOvertime = value.ExpectedOvertime;
  o.ExpectedIdleTime = value.ExpectedIdleTime;
  o.P10 = value.P10;
  o.P90 = value.P90;
  o.Error = {error.POvertime, error.ExpectedOvertime, error.ExpectedIdleTime, error.P10, error.P90};
}

} // namespace

TORRisk AnalyticORRisk(std::span<const TSurgeryTerms> surgeries, double capacity, ERiskMethod method) {
  TORRisk out;
  ORRisks(
      1, [surgeries](size_t) { return surgeries; }, TermsOfTerms, ParamsOfTerms, capacity,
      [&out](size_t) -> TORRisk & { return out; });
  if (method == ERiskMethod::Accurate) {
    TLineRisk::TScratch scratch;
    AccurateORRisk(surgeries, capacity, out, scratch);
  }
  return out;
}

TORRisk AnalyticORRisk(std::span<const TSurgeryParams> surgeries, double capacity, ERiskMethod method) {
  std::vector<TSurgeryTerms> terms;
  terms.reserve(surgeries.size());
  for (const TSurgeryParams &p : surgeries)
    terms.push_back(SurgeryTerms(p));
  return AnalyticORRisk(std::span<const TSurgeryTerms>(terms), capacity, method);
}

namespace {

template <class ORAt>
void LineRisk(size_t numORs, ORAt orAt, double capacity, const TRiskSettings &settings, uint64_t streamKey,
              TLineRisk &out, const TORSums *given = nullptr) {
  out.ORs.resize(numORs);
  ORRisks(
      numORs, orAt, TermsOfTerms, ParamsOfTerms, capacity, [&out](size_t r) -> TORRisk & { return out.ORs[r]; }, given);
  out.Method = settings.Method;
  if (settings.Method == ERiskMethod::Accurate)
    for (size_t r = 0; r < numORs; ++r)
      AccurateORRisk(orAt(r), capacity, out.ORs[r], out.Scratch);
  out.HasMc = false;
  out.McPAnyOvertime = out.McPAnyOvertimeSe = 0;
  if (settings.Samples > 0)
    SampleLine(numORs, orAt, capacity, settings.Samples, streamKey, out);

  // 1 - prod(1 - p) as P + p (1 - P), OR by OR: no cancellation for small p.
  double pAny = 0;
  double expectedOvertime = 0; // overflows to infinity at worst, which saturates
  ERiskNote note = ERiskNote::None;
  bool atRisk = false;
  for (TORRisk &o : out.ORs) {
    note = note | o.Note;
    if (HasNote(o.Note, ERiskNote::NoFigures))
      continue;
    o.AtRisk = (o.HasMc ? o.Mc.POvertime : o.POvertime) > settings.RiskLevel;
    atRisk |= o.AtRisk;
    pAny += o.POvertime * (1 - pAny);
    expectedOvertime += o.ExpectedOvertime;
  }
  out.PAnyOvertime = std::min(pAny, 1.0);
  out.ExpectedOvertime = Saturate(expectedOvertime, note);
  out.AtRisk = atRisk;
  out.Note = note;
}

} // namespace

void ComputeLineRisk(std::span<const TSurgeryTerms> terms, std::span<const std::span<const uint32_t>> ors,
                     double capacity, const TRiskSettings &settings, uint64_t streamKey, TLineRisk &out) {
  LineRisk(
      ors.size(), [&](size_t r) { return TIndexedOR(terms.data(), ors[r]); }, capacity, settings, streamKey, out);
}

void ComputeLineRisk(std::span<const TSurgeryTerms> terms, std::span<const std::span<const uint32_t>> ors,
                     std::span<const TORSums> sums, double capacity, const TRiskSettings &settings, uint64_t streamKey,
                     TLineRisk &out) {
  LineRisk(
      ors.size(), [&](size_t r) { return TIndexedOR(terms.data(), ors[r]); }, capacity, settings, streamKey, out,
      sums.data());
}

void ComputeLineRisk(std::span<const std::span<const TSurgeryParams>> ors, double capacity,
                     const TRiskSettings &settings, uint64_t streamKey, TLineRisk &out) {
  TLineRisk::TScratch &w = out.Scratch;
  w.Terms.clear();
  for (const std::span<const TSurgeryParams> &o : ors)
    for (const TSurgeryParams &p : o)
      w.Terms.push_back(SurgeryTerms(p));
  w.TermViews.clear();
  size_t begin = 0;
  for (const std::span<const TSurgeryParams> &o : ors) {
    w.TermViews.emplace_back(w.Terms.data() + begin, o.size());
    begin += o.size();
  }
  LineRisk(
      ors.size(), [&w](size_t r) { return w.TermViews[r]; }, capacity, settings, streamKey, out);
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
