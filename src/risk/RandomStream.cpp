#include "risk/RandomStream.h"

#include <cmath>
#include <numbers>

namespace {

double Density(double x) { return std::exp(-0.5 * x * x); }

// The area under the density from r on, plus the rectangle r * f(r): the common layer area.
double LayerArea(double r) {
  return r * Density(r) + std::sqrt(std::numbers::pi / 2) * std::erfc(r / std::numbers::sqrt2);
}

// Stacks the layers for a base at r. Positive when the area runs out before
// the top (r too small), negative when some is left over (r too large).
double StackLayers(double r, TZiggurat &z) {
  const double v = LayerArea(r);
  z.R = r;
  z.V = v;
  z.X[0] = v / Density(r);
  z.X[1] = r;
  for (int i = 1; i < TZiggurat::kLayers - 1; ++i) {
    const double top = Density(z.X[i]) + v / z.X[i];
    if (top >= 1)
      return 1;
    z.X[i + 1] = std::sqrt(-2 * std::log(top));
  }
  return Density(z.X[TZiggurat::kLayers - 1]) + v / z.X[TZiggurat::kLayers - 1] - 1;
}

TZiggurat BuildZiggurat() {
  TZiggurat z;
  // The base abscissa that makes the 256 layers close exactly at the top, by bisection.
  double low = 3, high = 4;
  for (int step = 0; step < 200 && high - low > 0; ++step) {
    const double mid = 0.5 * (low + high);
    if (mid == low || mid == high)
      break;
    (StackLayers(mid, z) > 0 ? low : high) = mid;
  }
  StackLayers(high, z);
  z.X[TZiggurat::kLayers] = 0;
  for (int i = 0; i <= TZiggurat::kLayers; ++i)
    z.F[i] = i == 0 ? 0 : Density(z.X[i]);
  for (int i = 0; i < TZiggurat::kLayers; ++i) {
    z.Scale[i] = z.X[i] * 0x1p-52;
    z.Inner[i] = static_cast<uint64_t>(std::floor(z.X[i + 1] / z.X[i] * 0x1p52));
  }
  return z;
}

} // namespace

const TZiggurat &ZigguratTables() {
  static const TZiggurat tables = BuildZiggurat();
  return tables;
}
