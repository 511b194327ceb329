#include "risk/ConvolvedRisk.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

// A surgery's cells reach this many spreads either side of its median: what lies beyond, 5e-17 a side, is dropped.
constexpr double kTailZ = 8.3;
// The grid's spacing against the sum's sd and against the widest surgery's peak.
constexpr double kPointsPerSd = 24, kPointsPerPeak = 6, kPointsPerPartSd = 4, kPointsPerLocalScale = 8;
// The quantiles' bounds against the difference of the two grids' quantiles.
constexpr double kQuantileSafety = 4;
// A surgery with at least this share of the sum's variance is resolved by the grid.
constexpr double kResolvedShare = 1e-3;
// A surgery whose variance is at most this many h^2 goes on the grid as three points of its mean and variance.
constexpr double kNarrowVariance = 0.75;

double Cdf(const TLogNormalPart &p, double x) {
  return x <= 0 ? 0 : 0.5 * std::erfc(-(std::log(x) - p.Mu) / p.S / std::numbers::sqrt2);
}
double PartMean(const TLogNormalPart &p) { return std::exp(p.Mu + 0.5 * p.S * p.S); }
double PartVariance(const TLogNormalPart &p) { return std::expm1(p.S * p.S) * std::exp(2 * p.Mu + p.S * p.S); }

// The figures of the sum on one grid, and what its error bound needs.
struct TGridFigures {
  TConvolvedFigures Figures;
  double Lumped = 0;  // sum of |split's variance - surgery's variance| over the surgeries put on as their means
  double Density = 0; // the sum's density at the capacity
  double Slope = 0;   // and its slope there
  double DensityP10 = 0, DensityP90 = 0;
  bool Ok = false;
};

// The sum's masses at spacing h, then the figures of a + sum against capacity.
TGridFigures OnGrid(double fixed, std::span<const TLogNormalPart> parts, double capacity, double mean, double top,
                    double h, TConvolvedScratch &w) {
  TGridFigures out;
  // The grid starts at the sum of the parts' first points, each on a multiple of h.
  double origin = 0;
  for (const TLogNormalPart &p : parts) {
    const bool narrow = PartVariance(p) <= kNarrowVariance * h * h;
    origin += narrow ? (std::round(PartMean(p) / h) - 1) * h : std::floor(std::exp(p.Mu - kTailZ * p.S) / h) * h;
  }
  const double span = std::ceil((top - origin) / h) + 2;
  if (!(span <= double(kMaxConvolvedPoints)))
    return out;
  const size_t n = size_t(span);
  w.Sum.assign(n, 0);
  w.Next.assign(n, 0);
  w.Sum[0] = 1;
  size_t used = 1;   // Sum is 0 from here on
  double beyond = 0; // mass pushed past the last grid point
  for (const TLogNormalPart &p : parts) {
    const double variance = PartVariance(p);
    const bool narrow = variance <= kNarrowVariance * h * h;
    std::vector<double> &k = w.Kernel;
    double start;
    if (narrow) {
      // Three grid points around the mean with its mean and variance, where they can carry them; else two.
      const double m = PartMean(p), nearest = std::round(m / h), d = m / h - nearest, v = variance / (h * h);
      start = (nearest - 1) * h;
      if (v >= std::fabs(d) * (1 - std::fabs(d))) {
        k.assign({(v + d * d - d) / 2, 1 - v - d * d, (v + d * d + d) / 2});
      } else {
        const double t = d < 0 ? 1 + d : d; // the upper point's share, counted from nearest - 1 or nearest
        k = d < 0 ? std::vector<double>{1 - t, t, 0} : std::vector<double>{0, 1 - t, t};
        out.Lumped += (std::fabs(d) * (1 - std::fabs(d)) - v) * h * h;
      }
    } else {
      start = std::floor(std::exp(p.Mu - kTailZ * p.S) / h) * h;
      const double high = std::exp(p.Mu + kTailZ * p.S);
      const size_t width = size_t(std::min(double(n), std::ceil((high - start) / h) + 1));
      k.resize(width);
      double below = 0;
      for (size_t t = 0; t < width; ++t) {
        const double edge = Cdf(p, start + (double(t) + 0.5) * h);
        k[t] = edge - below;
        below = edge;
      }
      // The mass above the last cell (at most 5e-17, or past the grid's top whatever the rest) is counted as past it.
      const double z = (std::log(start + (double(width) - 0.5) * h) - p.Mu) / p.S;
      double mass = 0;
      for (size_t i = 0; i < used; ++i)
        mass += w.Sum[i];
      beyond += mass * 0.5 * std::erfc(z / std::numbers::sqrt2);
    }
    // Convolve, keeping the first n points; what goes past them is counted in beyond.
    const size_t width = k.size();
    const size_t reach = std::min(n, used + width - 1);
    for (size_t j = 0; j < reach; ++j) {
      const size_t from = j + 1 > used ? j + 1 - used : 0, to = std::min(j, width - 1);
      double s = 0;
      for (size_t t = from; t <= to; ++t)
        s += k[t] * w.Sum[j - t];
      w.Next[j] = s;
    }
    // Mass of Sum[i] that kernel cells push to n or past: the cells from n - i on.
    if (used + width - 1 > n) {
      double tail = 0;
      size_t cell = width;
      for (size_t i = 0; i < used; ++i) {
        for (; cell > n - i; --cell)
          tail += k[cell - 1];
        beyond += w.Sum[i] * tail;
      }
    }
    used = reach;
    std::swap(w.Sum, w.Next);
  }

  // The CDF G and its integral I at the grid points, the density read as the line through p_j / h.
  const std::vector<double> &p = w.Sum;
  const double k = capacity - fixed;
  const double u = (k - origin) / h;
  double below = 0, integral = 0; // sum of p_i for i < j, and I(x_j)
  const auto cdfAt = [&](size_t j, double g, double t) {
    const double next = j + 1 < n ? p[j + 1] : 0;
    return g + p[j] * t + (next - p[j]) * t * t / 2;
  };
  bool haveK = u < 0, have10 = false, have90 = false;
  double gk = 0, ik = 0;
  if (u < 0)
    out.Figures.POvertime = 1;
  for (size_t j = 0; j < n; ++j) {
    const double g = below + p[j] / 2;
    const double next = j + 1 < n ? p[j + 1] : 0;
    const double gNext = g + (p[j] + next) / 2;
    if (!haveK && u < double(j + 1)) {
      const double t = std::max(0.0, u - double(j));
      gk = cdfAt(j, g, t);
      ik = integral + h * (g * t + p[j] * t * t / 2 + (next - p[j]) * t * t * t / 6);
      out.Density = (p[j] + (next - p[j]) * t) / h;
      out.Slope = (next - p[j]) / (h * h);
      haveK = true;
    }
    for (const double level : {0.1, 0.9}) {
      bool &have = level < 0.5 ? have10 : have90;
      if (have || gNext <= level)
        continue;
      // G(x_j + t h) = level on the quadratic piece: Newton from the chord, clamped to the piece.
      double t = gNext > g ? std::clamp((level - g) / (gNext - g), 0.0, 1.0) : 0;
      for (int step = 0; step < 4; ++step) {
        const double slope = p[j] + (next - p[j]) * t;
        if (!(slope > 0))
          break;
        t = std::clamp(t - (cdfAt(j, g, t) - level) / slope, 0.0, 1.0);
      }
      const double x = fixed + origin + (double(j) + t) * h;
      (level < 0.5 ? out.Figures.P10 : out.Figures.P90) = x;
      (level < 0.5 ? out.DensityP10 : out.DensityP90) = (p[j] + (next - p[j]) * t) / h;
      have = true;
    }
    integral += h * (g + p[j] / 2 + (next - p[j]) / 6);
    below += p[j];
  }
  if (!haveK || !have10 || !have90)
    return out;
  // Above the capacity from the top down where that is the small side: the mass past the grid counts too.
  // 1 - G(k): the mass above k, from the top down where that is the small side, the mass past the grid included.
  if (u >= 0) {
    const size_t j = size_t(u);
    const double t = u - double(j), next = j + 1 < n ? p[j + 1] : 0;
    double above = beyond + p[j] / 2 - (p[j] * t + (next - p[j]) * t * t / 2);
    for (size_t i = j + 1; i < n; ++i)
      above += p[i];
    out.Figures.POvertime = gk > 0.5 ? 1 - gk : above;
  }
  // Unclamped, so that the two grids' difference bounds the error; the extrapolation is clamped.
  out.Figures.ExpectedIdleTime = ik;
  out.Figures.ExpectedOvertime = mean - k + ik;
  out.Ok = true;
  return out;
}

} // namespace

bool ConvolvedTail(double fixed, std::span<const TLogNormalPart> parts, double capacity, TConvolvedFigures &value,
                   TConvolvedFigures &error, TConvolvedScratch &scratch) {
  double mean = 0, variance = 0, peak = 0;
  for (const TLogNormalPart &p : parts) {
    if (!(p.S > 0 && p.S <= kMaxConvolvedSpread))
      return false;
    mean += PartMean(p);
    variance += PartVariance(p);
    peak = std::max(peak, std::exp(p.Mu - p.S * p.S) * p.S);
  }
  // Every surgery that adds a share of the variance worth resolving gets a few points across its sd.
  double narrowest = peak;
  for (const TLogNormalPart &p : parts)
    if (PartVariance(p) >= kResolvedShare * variance)
      narrowest = std::min(narrowest, std::sqrt(PartVariance(p)));
  const double sd = std::sqrt(variance);
  if (!std::isfinite(mean) || !std::isfinite(variance) || !(sd > 0) || !std::isfinite(fixed))
    return false;
  const double k = capacity - fixed;
  if (k <= 0) {
    // The fixed part fills the capacity: overtime for sure, by a + M - C exactly.
    value = {1, fixed + mean - capacity, 0, 0, 0};
    error = {};
  }
  // Cantelli: P(S >= mean + 3 sd) <= 1/10, so the sum's 90% point lies below mean + 3 sd.
  const double top = std::max(k, mean + 3 * sd);
  // Near the capacity the grid follows the density's own scale there, f / |f'|, as the fitted log-normal
  // has it (x / |1 + (ln x - m) / q^2|): in the far tails it is well below the sd.
  double local = sd;
  if (k > 0) {
    const double q2 = std::log1p(variance / mean / mean), m = std::log(mean) - q2 / 2;
    local = k / std::max(1e-300, std::fabs(1 + (std::log(k) - m) / q2));
  }
  const double h =
      std::min({sd / kPointsPerSd, peak / kPointsPerPeak, narrowest / kPointsPerPartSd, local / kPointsPerLocalScale});
  const TGridFigures fine = OnGrid(fixed, parts, capacity, mean, top, h, scratch);
  if (!fine.Ok)
    return false;
  const TGridFigures coarse = OnGrid(fixed, parts, capacity, mean, top, 2 * h, scratch);
  if (!coarse.Ok)
    return false;
  const TConvolvedFigures &a = fine.Figures, &b = coarse.Figures;
  const auto extrapolate = [](double x, double y) { return (4 * x - y) / 3; };
  const auto bound = [](double x, double y) { return std::fabs(x - y); };
  // The means' split variances are no h^2 error: their part of the bound, at most 5/3 of the larger grid's.
  const double lumped = 5.0 / 3 * std::max(fine.Lumped, coarse.Lumped);
  // Rounding in the sums of up to kMaxConvolvedPoints masses.
  const double rounding = DBL_EPSILON * double(kMaxConvolvedPoints);
  const double scale = std::max(std::fabs(mean), std::fabs(k)) + std::fabs(fixed);
  if (k > 0) {
    value.POvertime = std::clamp(extrapolate(a.POvertime, b.POvertime), 0.0, 1.0);
    value.ExpectedOvertime = std::max(0.0, extrapolate(a.ExpectedOvertime, b.ExpectedOvertime));
    value.ExpectedIdleTime = std::max(0.0, extrapolate(a.ExpectedIdleTime, b.ExpectedIdleTime));
    error.POvertime = bound(a.POvertime, b.POvertime) + 0.5 * std::fabs(fine.Slope) * lumped + rounding +
                      1e-16 * double(parts.size());
    const double idle = bound(a.ExpectedIdleTime, b.ExpectedIdleTime) + 0.5 * fine.Density * lumped + rounding * scale;
    error.ExpectedIdleTime = idle;
    error.ExpectedOvertime = bound(a.ExpectedOvertime, b.ExpectedOvertime) + 0.5 * fine.Density * lumped +
                             rounding * scale + 4 * DBL_EPSILON * scale;
  }
  value.P10 = extrapolate(a.P10, b.P10);
  value.P90 = extrapolate(a.P90, b.P90);
  const auto quantileError = [&](double x, double y, double density) {
    // A variance off by D moves a quantile by about D |f'| / (2 f), and |f'| / f stays within 3 / sd in the body.
    (void)density;
    const double slopeBound = 1.5 * lumped / sd;
    // The point where a piece of the CDF crosses a level moves less smoothly with h than the CDF itself.
    return kQuantileSafety * bound(x, y) + slopeBound + 4 * DBL_EPSILON * (std::fabs(fixed) + std::fabs(x));
  };
  error.P10 = quantileError(a.P10, b.P10, fine.DensityP10);
  error.P90 = quantileError(a.P90, b.P90, fine.DensityP90);
  return true;
}
